#!/usr/bin/env bash
# Builds and runs the system for a look by hand. For now that is the agent, in the foreground,
# for the current user, with a private data folder, pipe and session table under .demo/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target qor_agent

demo=$(pwd)/.demo
mkdir -p "$demo/programdata" "$demo/home"
cat >"$demo/sessions.json" <<JSON
{"console": 1, "sessions": [{"id": 1, "state": "active", "uid": $(id -u), "gid": $(id -g), "home": "$demo/home"}]}
JSON

export PROGRAMDATA=$demo/programdata
export QOR_AGENT_PIPE=$demo/agent.sock
export QOR_SESSION_TABLE=$demo/sessions.json

cat <<TEXT
QOR demo: the agent runs in the foreground below; Ctrl+C stops it.
Talk to it from another terminal:
  export QOR_AGENT_PIPE=$QOR_AGENT_PIPE LOCALAPPDATA=$demo/home/.local/share
  python3 scripts/agent-call.py ping
  python3 scripts/agent-call.py version
  python3 scripts/agent-call.py logs '{"tail": 5}'
TEXT
exec build/bin/QOR.Agent --foreground
