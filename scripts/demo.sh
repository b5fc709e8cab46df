#!/usr/bin/env bash
# Runs the walkthroughs of the deliverables end to end against the stand-ins,
# printing each command and the rows it loaded:
#
#   bash scripts/demo.sh [emis] [bespoke] [setup]     (all three by default)
#
#   emis     an EMIS search extraction through the data service, the EMIS
#            plug-in and the EMIS API stand-in
#   bespoke  a bespoke extraction through the data service, the bespoke
#            plug-in, the MUMPS bridge and the MSM client stand-in
#   setup    the set-up library installing a database from a script
#
#   bash scripts/demo.sh --stage <walkthrough>
#
# builds and stages one walkthrough's folder (below) without running it, and
# prints the shell lines that set RUN and ORVA_WINDIR to it, so that the
# README's commands can be run by hand:
#
#   eval "$(bash scripts/demo.sh --stage emis)"
#
# The inputs are in demo/<walkthrough>/; each run copies them to a folder of
# its own under $TMPDIR, with that folder in place of @RUN@, the build's
# library folder in place of @LIB@, a free port in place of @PORT@ and fresh
# secrets in place of @KEY@ and @WORD@. The reporting databases are SQLite
# files. The folder is removed after a run that passed (kept with
# ORVA_DEMO_KEEP=1) and kept after one that failed.
#
# Builds what it runs into build/ (or $ORVA_BUILD_DIR) first; the set-up
# command (scripts/run.sh or scripts/test.sh) has installed what is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${ORVA_BUILD_DIR:-$ROOT/build}
BIN=$BUILD/bin
LIB=$BUILD/lib

STAGE_ONLY=""
if [ "${1:-}" = --stage ]; then
  STAGE_ONLY=1
  shift
  if [ $# -ne 1 ]; then
    echo "demo.sh: --stage takes one walkthrough (emis, bespoke or setup)" >&2
    exit 2
  fi
  ORVA_DEMO_KEEP=1
fi
WALKTHROUGHS=("$@")
[ ${#WALKTHROUGHS[@]} -eq 0 ] && WALKTHROUGHS=(emis bespoke setup)
for w in "${WALKTHROUGHS[@]}"; do
  case $w in
    emis | bespoke | setup) ;;
    *)
      echo "demo.sh: no walkthrough $w (emis, bespoke or setup)" >&2
      exit 2
      ;;
  esac
done

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DORVA_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The build's progress shows as it goes (a first build takes minutes), on
# stderr, which leaves stdout to what --stage prints.
echo "Building the programs of the walkthroughs in $BUILD" >&2
cmake --build "$BUILD" --target OrvaDataService orva-client orva-register \
  orva-setup VrBriskZeosLib VrEMISOrvaServerIF emis_api_standin VrBespokeCOMServer \
  hbwfunctions msm_client_standin >&2

DEMO_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/orva-demo.XXXXXX")
SERVICE_PID=""
finish() {
  local status=$?
  if [ -n "$SERVICE_PID" ]; then stop_service; fi
  if [ $status -eq 0 ] && [ "${ORVA_DEMO_KEEP:-0}" != 1 ]; then
    rm -rf "$DEMO_ROOT"
  else
    echo "The demo's files are in $DEMO_ROOT" >&2
  fi
}
trap finish EXIT

say() { printf '\n==> %s\n' "$*"; }
# Prints a command as it would be typed (on stderr, so that its output can be
# captured), then runs it.
run() {
  local a line="$"
  for a in "$@"; do
    if [[ $a =~ ^[A-Za-z0-9_./:=@%+,-]+$ ]]; then
      line+=" $a"
    else
      line+=" '${a//\'/\'\\\'\'}'"
    fi
  done
  printf '%s\n' "$line" >&2
  "$@"
}
fail() {
  echo "demo.sh: $*" >&2
  exit 1
}

free_port() { bash "$ROOT/scripts/free-port.sh"; }

hex() { od -An -tx1 -N"$1" /dev/urandom | tr -d ' \n'; }

# stage <walkthrough>: the run folder of a walkthrough, its inputs copied
# with the placeholders filled in. Sets RUN and ORVA_WINDIR.
stage() {
  RUN=$DEMO_ROOT/$1
  mkdir -p "$RUN/log" "$RUN/filecache"
  cp -r "demo/$1/." "$RUN/"
  local port key word
  port=$(free_port) || fail "no free port"
  key=$(hex 8)
  word=$(hex 6)
  find "$RUN" -type f -exec sed -i -e "s|@RUN@|$RUN|g" -e "s|@LIB@|$LIB|g" \
    -e "s|@PORT@|$port|g" -e "s|@KEY@|$key|g" -e "s|@WORD@|$word|g" {} +
  find "$RUN/windows" -type f -exec chmod 600 {} +
  export ORVA_WINDIR=$RUN/windows
  echo "Settings folder: ORVA_WINDIR=$ORVA_WINDIR (from demo/$1/windows)"
}

# Starts the data service in the background and waits until it answers.
start_service() {
  printf '$ %s &\n' "$BIN/OrvaDataService" >&2
  "$BIN/OrvaDataService" >"$RUN/log/service.out" 2>&1 &
  SERVICE_PID=$!
  local i
  for i in $(seq 300); do
    if "$BIN/orva-client" CheckConnection >/dev/null 2>&1; then return 0; fi
    kill -0 "$SERVICE_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$RUN/log/service.out" >&2
  fail "the data service did not start"
}

stop_service() {
  kill -TERM "$SERVICE_PID" 2>/dev/null || true
  wait "$SERVICE_PID" 2>/dev/null || true
  SERVICE_PID=""
}

# poll <operation> <id>: calls the status operation until the request has
# ended; fails unless it ended with status 1.
poll() {
  local i out status
  printf '$ %s\n' "$BIN/orva-client $1 $2   (until it answers 1)" >&2
  for i in $(seq 600); do
    out=$("$BIN/orva-client" "$1" "$2")
    status=$(head -1 <<<"$out")
    if [ "$status" != 0 ]; then
      echo "$out"
      [ "$status" = 1 ] || fail "$1 answered $status"
      return 0
    fi
    sleep 0.1
  done
  fail "$1 $2 did not end"
}

# rows <table> <count>: prints the table through the service and checks its
# row count.
rows() {
  local out
  out=$(run "$BIN/orva-client" GetDataAndSchema Reporting "SELECT * FROM $1" -1)
  echo "$out"
  local count="($2 rows)"
  [ "$2" = 1 ] && count="(1 row)"
  grep -qx "$count" <<<"$out" || fail "$1 holds other than $2 rows"
}

# The service's log names nothing in the walkthrough's settings.
settings_named_nothing() {
  if grep -E 'Settings: |IdentifierPassPhrase is not set' "$RUN/log/OrvaDataService.log" >&2; then
    fail "the service named the walkthrough's settings (above)"
  fi
}

logs() {
  echo "Logs written:"
  find "$RUN/log" -type f ! -name service.out | sort | sed 's/^/  /'
}

emis() {
  say "EMIS search extraction (inputs: demo/emis)"
  stage emis
  say "The target table, created first"
  run sqlite3 "$RUN/reporting.db" ".read $RUN/tables.sql"
  say "Registering the EMIS plug-in and the EMIS API stand-in"
  run "$BIN/VrEMISOrvaServerIF" /regserver
  run "$BIN/emis_api_standin" /regserver
  say "The service, with the stand-in's scenario (the plug-ins it starts inherit it)"
  export ORVA_EMIS_SCENARIO=$RUN/scenario.ini
  start_service
  say "Starting the search extraction and polling it"
  local id
  id=$(echo dbpw | run "$BIN/orva-client" ExternalDataInit Reporting '1~EMIS~~~~0~~JS~' dbuser - \
    "@$RUN/request.xml")
  echo "$id"
  poll ExternalDataStatus "$id"
  say "The rows of result.xml in SEARCH1"
  rows SEARCH1 3
  stop_service
  settings_named_nothing
  unset ORVA_EMIS_SCENARIO
  echo "The stand-in's journal ($RUN/scenario.ini.journal):"
  sed 's/^[0-9]* /  /' "$RUN/scenario.ini.journal"
  logs
}

bespoke() {
  say "Bespoke extraction through the MUMPS bridge (inputs: demo/bespoke)"
  stage bespoke
  mkdir -p "$RUN/out"
  say "The target tables, created first"
  run sqlite3 "$RUN/reporting.db" ".read $RUN/tables.sql"
  # Without $ProgramFiles the bridge's product folder is under the settings
  # folder: windows/VarnelSoft/Tessavo/ with the alias settings and bespoke.ini.
  unset ProgramFiles
  say "Registering the bespoke plug-in and the MUMPS bridge library"
  run "$BIN/VrBespokeCOMServer" /regserver
  run "$BIN/orva-register" "$LIB/libhbwfunctions.so"
  say "The service, with the simulated MSM server's scenario"
  export ORVA_MSM_SCENARIO=$RUN/msm_scenario.ini
  start_service
  say "Starting the bespoke extraction and polling it"
  local id
  id=$(echo 'MSM~server~user~uci' | run "$BIN/orva-client" BespokeDataInit hbwfunctions.mumps \
    Site Reporting - "@$RUN/request.xml")
  echo "$id"
  poll BespokeDataStatus "$id"
  say "The rows of extract.bdx in PATIENTS and CODES"
  rows PATIENTS 2
  rows CODES 1
  stop_service
  settings_named_nothing
  unset ORVA_MSM_SCENARIO
  echo "The extract the routine wrote: $(ls "$RUN"/out/*.bdx)"
  echo "The MSM stand-in's journal ($RUN/msm_scenario.ini.journal):"
  sed 's/^/  /' "$RUN/msm_scenario.ini.journal"
  logs
}

setup() {
  say "Set-up library installing a database (inputs: demo/setup)"
  stage setup
  say "SQLite's stand-in for the server catalogue"
  run sqlite3 "$RUN/reporting.db" ".read $RUN/catalogue.sql"
  say "Running the install script and reading a value back"
  local out
  out=$(cd "$RUN" && TMPDIR=$RUN run "$BIN/orva-setup" --vars vars.txt DoSQL GetSQLValue)
  grep -E '^(LOGGEDIN|SCRIPTSUCCESS|SQLVALUE|ADO_DBERROR|ADO_ERRORMSG)=' <<<"$out"
  grep -qx 'SCRIPTSUCCESS=Yes' <<<"$out" || fail "the script did not run"
  grep -qx "SQLVALUE=St. Mary's Health Centre" <<<"$out" || fail "the value was not read"
  say "The installed rows"
  run sqlite3 -header "$RUN/reporting.db" "SELECT * FROM PRACTICE"
  echo "The script's log ($RUN/install.log):"
  sed 's/^/  /' "$RUN/install.log"
  echo "The library's log: $(ls "$RUN"/BriskInst.*)"
}

if [ -n "$STAGE_ONLY" ]; then
  stage "${WALKTHROUGHS[0]}" >&2
  printf 'export RUN=%q ORVA_WINDIR=%q\n' "$RUN" "$ORVA_WINDIR"
  exit 0
fi
for w in "${WALKTHROUGHS[@]}"; do "$w"; done
say "Passed: ${WALKTHROUGHS[*]}"
