#!/usr/bin/env bash
# Installs what is missing, builds (no sanitizers) into build/, writes a
# default settings folder under ./run/ on first use (an SQLite reporting
# database reached through the ADO driver), and runs OrvaDataService in the
# foreground. Stop it with Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DORVA_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The build's parallelism is CMake's: $CMAKE_BUILD_PARALLEL_LEVEL, else the tool's default.
cmake --build build --target OrvaDataService orva-client

RUN="$ROOT/run"
export ORVA_WINDIR="$RUN/windows"
PORT="${ORVA_PORT:-8000}"
DB="$RUN/data/reporting.db"
mkdir -p "$ORVA_WINDIR" "$RUN/data" "$RUN/log" "$RUN/filecache"

if [ ! -f "$ORVA_WINDIR/OrvaDataServer.INI" ]; then
  cat >"$ORVA_WINDIR/OrvaDataServer.INI" <<INI
[Databases]
Count=1
1=Reporting

[Reporting]
ConnectionString=ADO?AuxDriver=MSDASQL;Driver=SQLite3;Database=$DB;StepAPI=1;

[HostInterface]
ClassName=VrEMISOrvaServerIF.LVOrvaServerIF

[Server]
Port=$PORT
LogFile=$RUN/log/OrvaDataService.csl
MaxPoolSize=300
PoolTimeoutSeconds=60

[Paths]
SQLScriptPath=$RUN/filecache

[Security]
MessageKey=5C19E07A
IdentifierPassPhrase="zxbvnmqwe;o[plgtrhwbnmzx154k[uvh;hmqbv 2641fx7kpw;tyxbrehwqbd gzmrt;"
INI
  chmod 600 "$ORVA_WINDIR/OrvaDataServer.INI"
fi

if [ ! -f "$ORVA_WINDIR/VarnelLogging.ini" ]; then
  printf '[Logging]\r\nLevel=2\r\nTCP=\r\nHTTP=\r\n' >"$ORVA_WINDIR/VarnelLogging.ini"
fi

# The set-up library's shipped settings (login templates, web-extension
# manager password); an existing file or link is kept.
if [ ! -e "$ORVA_WINDIR/VrBriskZeosLib.ini" ] && [ ! -L "$ORVA_WINDIR/VrBriskZeosLib.ini" ]; then
  install -m 600 setup/VrBriskZeosLib.ini "$ORVA_WINDIR/VrBriskZeosLib.ini"
fi

if [ ! -f "$DB" ]; then
  sqlite3 "$DB" <<'SQL'
CREATE TABLE PATIENTS (ID INTEGER PRIMARY KEY, SURNAME VARCHAR(40), FORENAME VARCHAR(40),
                       DOB DATE, POSTCODE VARCHAR(10));
INSERT INTO PATIENTS VALUES (1, 'SMITH', 'JOHN', '1961-04-12', 'AB1 2CD');
INSERT INTO PATIENTS VALUES (2, 'JONES', 'MARY', '1975-11-30', 'EF3 4GH');
INSERT INTO PATIENTS VALUES (3, 'BROWN', 'DAVID', '1990-07-01', 'IJ5 6KL');
CREATE TABLE VRINPUTFILES (FILENAME VARCHAR(255) PRIMARY KEY, CONTENT TEXT);
SQL
fi

PORT=$(sed -n 's/^Port=//p' "$ORVA_WINDIR/OrvaDataServer.INI" | tr -d '\r' | head -1)
# The settings of the first run stand: a later ORVA_PORT does not change them.
if [ -n "${ORVA_PORT:-}" ] && [ "$ORVA_PORT" != "$PORT" ]; then
  echo "Warning: ORVA_PORT=$ORVA_PORT is ignored: $ORVA_WINDIR/OrvaDataServer.INI names" \
    "port $PORT ([Server] Port; change it there)" >&2
fi
LOG=$(sed -n 's/^LogFile=//p' "$ORVA_WINDIR/OrvaDataServer.INI" | tr -d '\r' | head -1)
echo "Settings: $ORVA_WINDIR/OrvaDataServer.INI"
echo "Database: $DB"
# Without a log dispatcher the logs are plain text files: LogFile's name with ".log".
echo "Log:      ${LOG%.*}.log (plug-ins: VrEMISOrvaServerIF.log, VrBespokeCOMServer.log beside it)"
echo "Listening on http://localhost:$PORT/Bin (description: http://localhost:$PORT/rodl)"
echo "Try:  ORVA_WINDIR=$ORVA_WINDIR build/bin/orva-client GetDataAndSchema Reporting 'select * from PATIENTS' -1"
exec build/bin/OrvaDataService
