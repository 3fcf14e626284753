#!/usr/bin/env bash
# Runs a window test (the command after the options) in a network namespace
# of its own, so the program's local API server can take its fixed port and
# the program can sweep that port without touching anything else on the
# machine; the display and files stay shared. With --keyring the test also
# gets a session bus (dbus-run-session) with an unlocked keyring daemon on it,
# whose keyring files live in a temporary folder of their own.
#
#   isolated-run.sh [--keyring] command...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
self="$here/$(basename "$0")"

keyring=0
if [ "${1:-}" = "--keyring" ]; then
  keyring=1
  shift
fi

if [ -z "${LUMENDESK_TEST_NETNS:-}" ]; then
  if unshare --net true 2>/dev/null; then
    export LUMENDESK_TEST_NETNS=private
    args=("$@")
    ((keyring)) && args=(--keyring "${args[@]}")
    exec unshare --net bash -c 'ip link set lo up && exec "$0" "$@"' "$self" "${args[@]}"
  fi
  # No namespace to be had (not root, or a container that forbids it): the
  # test runs on the machine's own loopback.
  echo "[isolated-run] no private network namespace; using the machine's loopback" >&2
  export LUMENDESK_TEST_NETNS=shared
fi

if ((keyring)) && [ -z "${LUMENDESK_TEST_KEYRING:-}" ]; then
  export LUMENDESK_TEST_KEYRING=1
  exec dbus-run-session -- "$self" --keyring "$@"
fi

if ((keyring)); then
  keyring_home=$(mktemp -d)
  trap 'rm -rf "$keyring_home"' EXIT
  # The daemon keeps its keyrings under its data folder, not the user's.
  printf 'window-test' | HOME="$keyring_home" XDG_DATA_HOME="$keyring_home" \
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # It forks before it owns its name on the bus: ten seconds, times the
  # tests' time factor.
  tries=$(awk -v factor="${LUMENDESK_TEST_TIME_FACTOR:-1}" 'BEGIN { n = int(100 * factor); print (n > 0 ? n : 100) }')
  for _ in $(seq "$tries"); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      break
    fi
    sleep 0.1
  done
  "$@"
  exit $?
fi

exec "$@"
