#!/usr/bin/env bash
# Runs a window test (the command after it) on a display of its own: a new
# Xvfb that picks a free display number itself (-displayfd), so several
# window tests can run at once without seeing each other's windows. With a
# display already given (LUMENDESK_TEST_DISPLAY=shared) it runs the command as
# it is.
#
#   own-display.sh command...
set -uo pipefail
if [ "${LUMENDESK_TEST_DISPLAY:-}" = "shared" ] && [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb writes its display number once it accepts connections.
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "[own-display] Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '\n' < "$work/display")"
"$@"
