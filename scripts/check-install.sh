#!/usr/bin/env bash
# Follows the README's "Installing the service" to a working prefix: runs
# the commands of that section's code blocks as they are written there, in
# order, with these differences only:
#
#   - folders of its own in place of /opt/orva, /etc/orva, /etc/logrotate.d
#     and (in the settings, as the editing step) /var/lib/orva and
#     /var/log/orva, outside /tmp, which the unit hides;
#   - an existing service user in place of orva (nobody as root, else the
#     caller; no user is made) and a unit folder of its own (--unit-dir);
#   - the editing step fills in a fresh MessageKey and a free port;
#   - systemctl: daemon-reload does nothing, and enable --now starts the
#     program of the unit as its user, with the unit's environment.
#
# Then it checks that the installed service answers orva-client, that the
# plug-ins are registered, that the installed programs and libraries are
# stripped, and that every library they link comes with a package that
# install-deps.sh --runtime installs. Reuses build-release/ as the README's
# build step does.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "check-install.sh: $*" >&2
  exit 1
}

if [ "$(id -u)" = 0 ]; then
  BASE_PARENT=/var/lib/orva-tests
  SERVICE_USER=nobody
else
  BASE_PARENT=$HOME/.cache/orva-tests
  SERVICE_USER=$(id -un)
fi
mkdir -p "$BASE_PARENT"
chmod 755 "$BASE_PARENT"
BASE=$(mktemp -d "$BASE_PARENT/install.XXXXXX")
chmod 755 "$BASE"
PREFIX=$BASE/prefix
SETTINGS=$BASE/etc
UNITS=$BASE/units
mkdir -p "$UNITS" "$BASE/logrotate.d"
SERVICE_PID=""
finish() {
  local status=$?
  if [ -n "$SERVICE_PID" ]; then
    kill -TERM "$SERVICE_PID" 2>/dev/null || true
    wait "$SERVICE_PID" 2>/dev/null || true
  fi
  if [ $status -eq 0 ]; then
    rm -rf "$BASE"
  else
    echo "check-install.sh: the installation is in $BASE" >&2
  fi
}
trap finish EXIT

PORT=$(bash scripts/free-port.sh) || fail "no free port"

# The operator's edit: the message key, the port, and folders of this run.
editor() {
  local key
  key=$(od -An -tx1 -N4 /dev/urandom | tr -d ' \n')
  sed -i -e "s|^MessageKey=.*|MessageKey=$key|" -e "s|^Port=.*|Port=$PORT|" \
    -e "s|/var/lib/orva|$BASE/lib|g" -e "s|/var/log/orva|$BASE/log|g" "$1"
}

# Starts the unit's program as its user, with its environment, in the
# background, and waits until it listens.
start_unit() {
  local unit=$UNITS/OrvaData.service exe user
  exe=$(sed -n 's/^ExecStart="\(.*\)"$/\1/p' "$unit")
  user=$(sed -n 's/^User=//p' "$unit")
  [ "$exe" = "$PREFIX/bin/OrvaDataService" ] || fail "the unit runs '$exe', not the prefix's program"
  local -a env=()
  while IFS= read -r line; do env+=("$line"); done < <(sed -n 's/^Environment="\(.*\)"$/\1/p' "$unit")
  # runuser passes the stop signal on to the program.
  if [ "$(id -u)" = 0 ]; then
    command runuser -u "$user" -- env "${env[@]}" "$exe" >"$BASE/service.out" 2>&1 &
  else
    env "${env[@]}" "$exe" >"$BASE/service.out" 2>&1 &
  fi
  SERVICE_PID=$!
  local i
  for i in $(seq 600); do
    grep -q "Listening on port $PORT" "$BASE/service.out" && return 0
    kill -0 "$SERVICE_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$BASE/service.out" >&2
  fail "the installed service did not start"
}

as_user() {
  local user=$1
  shift
  if [ "$(id -u)" = 0 ]; then
    command runuser -u "$user" -- "$@"
  else
    "$@"
  fi
}

systemctl() {
  case "$*" in
    daemon-reload) ;;
    "enable --now OrvaData") start_unit ;;
    *) fail "unexpected systemctl $*" ;;
  esac
}

runuser() {
  [ "$1" = -u ] && [ "$3" = -- ] || fail "unexpected runuser $*"
  local user=$2
  shift 3
  as_user "$user" "$@"
}

# The section's code lines, in order.
mapfile -t COMMANDS < <(awk '/^## Installing the service$/ {on = 1; next}
                             /^## / {on = 0}
                             on && /^    [^ ]/ {sub(/^    /, ""); print}' README.md)
[ ${#COMMANDS[@]} -gt 0 ] || fail "no commands in the README's install section"
for command in "${COMMANDS[@]}"; do
  command=$(sed -e "s|/opt/orva|$PREFIX|g" -e "s|/etc/orva|$SETTINGS|g" \
    -e "s|/etc/logrotate.d/|$BASE/logrotate.d/|g" \
    -e "s|OrvaDataService --install\$|OrvaDataService --install --unit-dir $UNITS --user $SERVICE_USER|" \
    -e "s|runuser -u orva |runuser -u $SERVICE_USER |" <<<"$command")
  printf '$ %s\n' "$command"
  eval "$command" || fail "failed: $command"
done

[ -n "$SERVICE_PID" ] || fail "the service was not started"
out=$(ORVA_WINDIR=$SETTINGS "$PREFIX/bin/orva-client" GetDataAndSchema Reporting \
  "select 'installed' as x" -1) || fail "the installed service did not answer: $out"
grep -q '^installed' <<<"$out" || fail "unexpected answer: $out"
for class in VrEMISOrvaServerIF.LVOrvaServerIF VrBespokeCOMServer.VrBespokeDataIF hbwfunctions; do
  grep -rqi "$class" "$SETTINGS/registry" || fail "$class is not registered in $SETTINGS/registry"
done
[ -f "$BASE/logrotate.d/orva" ] || fail "the log rotation rule was not copied"

# The package a library file comes with, its path tried with and without
# /usr (the dpkg database names some under /lib, some under /usr/lib).
package_of() {
  local candidate out
  for candidate in "$1" "/usr${1#/usr}" "${1#/usr}"; do
    out=$(dpkg -S "$candidate" 2>/dev/null | head -1) || continue
    [ -n "$out" ] || continue
    echo "${out%%:*}"
    return 0
  done
  return 1
}
mapfile -t RUNTIME_PACKAGES < <(bash scripts/install-deps.sh --runtime --list)
for file in "$PREFIX"/bin/* "$PREFIX"/lib/*.so; do
  if readelf -S --wide "$file" | grep -qE ' \.(symtab|debug_[a-z]+) '; then
    fail "$file is not stripped"
  fi
  links=$(ldd "$file") || fail "ldd $file failed"
  if grep -q "not found" <<<"$links"; then fail "$file links a library not installed: $links"; fi
  # The libraries the file names itself; theirs come with their packages.
  while read -r needed; do
    # "name => path", or "path" alone for the dynamic loader.
    lib=$(awk -v n="$needed" '$1 == n && $2 == "=>" {print $3}
                              substr($1, length($1) - length(n)) == "/" n {print $1}' <<<"$links")
    [ -n "$lib" ] || fail "$file links $needed, which ldd does not find"
    pkg=$(package_of "$lib") || fail "$file links $lib, which no package installed"
    [[ " ${RUNTIME_PACKAGES[*]} " == *" $pkg "* ]] ||
      fail "$file links $lib of $pkg, which install-deps.sh --runtime does not install"
  done < <(readelf -d --wide "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
done
echo "The README's installation: a working prefix in $PREFIX"
