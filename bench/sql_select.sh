#!/usr/bin/env bash
# 1,000 small selects through the SQL facility against the sqlite3 tool,
# measured at the native level (the facility host called directly, without
# the web view and its bridge); prints the ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build build >/dev/null
exec build/bench/sql_select_roundtrip
