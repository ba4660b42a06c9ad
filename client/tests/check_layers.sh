#!/usr/bin/env bash
# Keeps the client's dependencies one way, app -> features/ui -> core: fails, naming each file and
# line, when a folder includes a layer above its own.
set -euo pipefail
client=${1:?usage: check_layers.sh CLIENT_SOURCE_DIR}

status=0
# forbid LAYER ABOVE...: no source under LAYER includes a header under any of ABOVE.
forbid() {
  local layer=$1
  shift
  local above
  above=$(IFS='|' && echo "$*")
  local hits
  if hits=$(grep -rnE --include='*.h' --include='*.cpp' --include='*.h.in' \
      "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<](\.\./)*($above)/" "$client/$layer"); then
    echo "client/$layer must not include client/{${above//|/,}}:" >&2
    echo "$hits" >&2
    status=1
  fi
}

forbid core features app
forbid ui features app
forbid features app
exit $status
