#!/usr/bin/env bash
# Builds and runs the system for a look by hand: the development backend in the background and
# the agent in the foreground, for the current user, with private data, pipe and session table
# under .demo/. (The desktop client joins here once it exists.)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target qor_agent qor-dev-backend fake_singbox

demo=$(pwd)/.demo
mkdir -p "$demo/programdata" "$demo/home" "$demo/backend"
cat >"$demo/sessions.json" <<JSON
{"console": 1, "sessions": [{"id": 1, "state": "active", "uid": $(id -u), "gid": $(id -g), "home": "$demo/home"}]}
JSON
chmod 0644 "$demo/sessions.json"  # an agent run as root trusts only a table root alone can change

backend_port=${QOR_DEMO_BACKEND_PORT:-8443}
build/tools/dev-backend/qor-dev-backend --port "$backend_port" --state-dir "$demo/backend" \
  --seed tools/dev-backend/seed.example.json >"$demo/backend.log" 2>&1 &
backend_pid=$!
trap 'kill "$backend_pid" 2>/dev/null; wait "$backend_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q '^listening on' "$demo/backend.log" 2>/dev/null && break
  kill -0 "$backend_pid" 2>/dev/null || { cat "$demo/backend.log"; exit 1; }
  sleep 0.1
done

export PROGRAMDATA=$demo/programdata
export QOR_AGENT_PIPE=$demo/agent.sock
export QOR_SESSION_TABLE=$demo/sessions.json
# The demo tunnel is the stand-in program, and the kill switch works on the in-memory engine:
# a demo never rewrites this machine's firewall.
export QOR_SINGBOX_EXE=$(pwd)/build/bin/fake-singbox
export QOR_FILTER_ENGINE=memory

cat <<TEXT
QOR demo
  backend: $(head -n 1 "$demo/backend.log" | sed 's/^listening on //')   (log: $demo/backend.log)
           $(sed -n 2p "$demo/backend.log")
           seeded access codes: grep '^seeded key' $demo/backend.log
  agent:   runs in the foreground below; Ctrl+C stops the agent and the backend.
Talk to the agent from another terminal:
  export QOR_AGENT_PIPE=$QOR_AGENT_PIPE LOCALAPPDATA=$demo/home/.local/share
  python3 scripts/agent-call.py ping
  python3 scripts/agent-call.py version
  python3 scripts/agent-call.py connect '{"profile": {"inbounds": [{"type": "tun", "interface_name": "qor-tun-000001"}]}}'
  python3 scripts/agent-call.py state
  python3 scripts/agent-call.py logs '{"tail": 5}'
  python3 scripts/agent-call.py kill_switch_engage
  python3 scripts/agent-call.py disconnect
TEXT
build/bin/QOR.Agent --foreground
