#!/usr/bin/env bash
# Prints a TCP port that nothing listens on at 127.0.0.1, from a random
# start, for the scripts that start the data service.
set -euo pipefail
for p in $(seq $((20000 + RANDOM % 20000)) 65000); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
    echo "$p"
    exit 0
  fi
done
exit 1
