#!/bin/sh
# Runs the program named by LUMENDESK_PROGRAM with the given arguments and
# writes its exit code to LUMENDESK_EXIT_FILE (and its process id to
# LUMENDESK_EXIT_FILE.pid), so a test can end and check a program that
# WebKitWebDriver started. Signals are passed on to it.
"$LUMENDESK_PROGRAM" "$@" &
child=$!
echo "$child" > "$LUMENDESK_EXIT_FILE.pid"
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
status=0
while kill -0 "$child" 2>/dev/null; do
  wait "$child"
  status=$?
done
echo "$status" > "$LUMENDESK_EXIT_FILE.tmp" && mv "$LUMENDESK_EXIT_FILE.tmp" "$LUMENDESK_EXIT_FILE"
exit "$status"
