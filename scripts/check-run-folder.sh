#!/usr/bin/env bash
# Checks the run command's folder: made anew, and over the folder of an
# earlier run made with open modes, its folders are the owner's only (0700)
# and its database and settings readable by their owner only (0600), and the
# run command reads its settings as the service does.
set -euo pipefail
cd "$(dirname "$0")/.."
TMP=$(mktemp -d "${TMPDIR:-/tmp}/orva-run-check.XXXXXX")
trap 'rm -rf "$TMP"' EXIT
failed=0
check() {
  local mode
  mode=$(stat -c %a "$2")
  if [ "$mode" != "$1" ]; then
    echo "check-run-folder.sh: $2 has mode $mode, not $1" >&2
    failed=1
  fi
}
check_folder() {
  local d
  for d in "$1" "$1/windows" "$1/data" "$1/log" "$1/filecache"; do check 700 "$d"; done
  check 600 "$1/data/reporting.db"
  check 600 "$1/windows/OrvaDataServer.INI"
}
(umask 022 && bash scripts/prepare-run.sh "$TMP/new" 8000)
check_folder "$TMP/new"
# An earlier run's folder, left readable by all.
(umask 022 && mkdir -p "$TMP/old/windows" "$TMP/old/data" && touch "$TMP/old/data/reporting.db" &&
  chmod 644 "$TMP/old/data/reporting.db")
(umask 022 && bash scripts/prepare-run.sh "$TMP/old" 8000)
check_folder "$TMP/old"
# The run command reads the settings as the service does: the first of a
# key given twice, a repeated section read as the first.
source scripts/ini-value.sh
printf '[server]\r\nPort = 18811\r\n' >>"$TMP/new/windows/OrvaDataServer.INI"
printf '[Server]\nLogFile="/other/log.csl"\n[Paths]\nPort=1\n' >"$TMP/repeated.INI"
expect_value() {
  local value
  value=$(ini_value "$1" "$2" "$3")
  if [ "$value" != "$4" ]; then
    echo "check-run-folder.sh: [$2] $3 of $1 reads as '$value', not '$4'" >&2
    failed=1
  fi
}
expect_value "$TMP/new/windows/OrvaDataServer.INI" Server Port 8000
expect_value "$TMP/repeated.INI" Server LogFile /other/log.csl
expect_value "$TMP/repeated.INI" server port ""
[ "$failed" = 0 ] && echo "The run folder's modes and settings reading: as they should be"
exit "$failed"
