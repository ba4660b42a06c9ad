#!/usr/bin/env bash
# The agent's systemd unit: `systemd-analyze verify` accepts it without a word, and its exposure
# (`systemd-analyze security`, tenths of the 0-10 scale) stays at or below the given limit.
# usage: check-unit.sh UNIT_FILE EXPOSURE_LIMIT
set -euo pipefail
unit=$1
limit=$2

if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "SKIP: systemd-analyze is not installed (Debian package systemd)"
  exit 77
fi

messages=$(systemd-analyze verify "$unit" 2>&1) || { echo "$messages"; exit 1; }
if [[ -n $messages ]]; then
  echo "systemd-analyze verify complains:"
  echo "$messages"
  exit 1
fi
echo "systemd-analyze verify: no complaints"

systemd-analyze security --offline=yes --threshold="$limit" "$unit" | tail -n 1
