#!/usr/bin/env bash
# Makes the run command's folder on first use: the settings folder
# (RUN/windows), an SQLite reporting database reached through the ADO driver
# (RUN/data/reporting.db), the log folder and the file cache.
#
#   bash scripts/prepare-run.sh RUN PORT
#
# The folders are the owner's only (0700) and the database, with its patient
# tables, is readable by its owner only (0600); a folder of an earlier run
# is brought to these modes as well. Existing settings and data are kept.
set -euo pipefail
cd "$(dirname "$0")/.."
RUN=$1
PORT=$2
WINDIR="$RUN/windows"
DB="$RUN/data/reporting.db"
umask 077
mkdir -p "$WINDIR" "$RUN/data" "$RUN/log" "$RUN/filecache"
chmod 700 "$RUN" "$WINDIR" "$RUN/data" "$RUN/log" "$RUN/filecache"

if [ ! -f "$WINDIR/OrvaDataServer.INI" ]; then
  cat >"$WINDIR/OrvaDataServer.INI" <<INI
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
fi
chmod 600 "$WINDIR/OrvaDataServer.INI"

if [ ! -f "$WINDIR/VarnelLogging.ini" ]; then
  printf '[Logging]\r\nLevel=2\r\nTCP=\r\nHTTP=\r\n' >"$WINDIR/VarnelLogging.ini"
fi

# The set-up library's shipped settings (login templates, web-extension
# manager password); an existing file or link is kept.
if [ ! -e "$WINDIR/VrBriskZeosLib.ini" ] && [ ! -L "$WINDIR/VrBriskZeosLib.ini" ]; then
  install -m 600 setup/VrBriskZeosLib.ini "$WINDIR/VrBriskZeosLib.ini"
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
chmod 600 "$DB"
