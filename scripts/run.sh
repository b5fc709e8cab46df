#!/usr/bin/env bash
# Installs what is missing, builds (no sanitizers) into build/, writes a
# default settings folder under ./run/ on first use (an SQLite reporting
# database reached through the ADO driver; see scripts/prepare-run.sh), and
# runs OrvaDataService in the foreground. Stop it with Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DORVA_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The build's parallelism is CMake's: $CMAKE_BUILD_PARALLEL_LEVEL, else the tool's default.
cmake --build build --target OrvaDataService orva-client

RUN="$ROOT/run"
export ORVA_WINDIR="$RUN/windows"
DB="$RUN/data/reporting.db"
bash scripts/prepare-run.sh "$RUN" "${ORVA_PORT:-8000}"

source scripts/ini-value.sh
PORT=$(ini_value "$ORVA_WINDIR/OrvaDataServer.INI" Server Port)
# The settings of the first run stand: a later ORVA_PORT does not change them.
if [ -n "${ORVA_PORT:-}" ] && [ "$ORVA_PORT" != "$PORT" ]; then
  echo "Warning: ORVA_PORT=$ORVA_PORT is ignored: $ORVA_WINDIR/OrvaDataServer.INI names" \
    "port $PORT ([Server] Port; change it there)" >&2
fi
LOG=$(ini_value "$ORVA_WINDIR/OrvaDataServer.INI" Server LogFile)
echo "Settings: $ORVA_WINDIR/OrvaDataServer.INI"
echo "Database: $DB"
# Without a log dispatcher the logs are plain text files: LogFile's name with ".log".
echo "Log:      ${LOG%.*}.log (plug-ins: VrEMISOrvaServerIF.log, VrBespokeCOMServer.log beside it)"
# The service starts in the background; once it says it listens, the
# addresses are printed and the script waits on it. Ctrl-C reaches the
# service too (it is in the terminal's foreground group), which then stops
# cleanly; a stop signal sent to the script alone is passed on.
exec 3< <(exec build/bin/OrvaDataService)
SERVICE_PID=$!
trap 'kill -TERM "$SERVICE_PID" 2>/dev/null || true' INT TERM
listening=""
while IFS= read -r line <&3; do
  case $line in
    *"Listening on port "*)
      # The port the service listens on, whatever the settings seemed to say.
      PORT=${line#*Listening on port }
      PORT=${PORT%% *}
      listening=1 && break
      ;;
    *) printf '%s\n' "$line" ;;
  esac
done
if [ -n "$listening" ]; then
  echo "Listening on http://localhost:$PORT/Bin (description: http://localhost:$PORT/rodl)"
  echo "Try:  ORVA_WINDIR=$ORVA_WINDIR build/bin/orva-client GetDataAndSchema Reporting 'select * from PATIENTS' -1"
  cat <&3 &
fi
# A signal ends the wait, not the service: wait again until it has ended.
while :; do
  status=0
  wait "$SERVICE_PID" || status=$?
  kill -0 "$SERVICE_PID" 2>/dev/null || break
done
exit "$status"
