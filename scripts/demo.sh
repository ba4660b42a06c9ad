#!/usr/bin/env bash
# Builds and runs the whole system for a look by hand: the development backend, the agent (in the
# foreground mode, for the current user, with private data, pipe and session table under .demo/)
# and the desktop app, which trusts the backend's development CA and talks to that agent.
#
# With a display (DISPLAY or WAYLAND_DISPLAY) the app's window opens; sign in with one of the seeded
# codes printed below and press "Подключить". Without one, the app runs offscreen through a scripted
# tour (sign in, connect, no traffic and its recovery, disconnect, profile, settings) and saves a
# picture of each step under .demo/screens/. Ctrl+C ends everything the demo started.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target qor_agent qor-dev-backend fake_singbox qor_client qor-client-tour

demo=$(pwd)/.demo
rm -rf "$demo/screens"
mkdir -p "$demo/programdata" "$demo/home" "$demo/backend" "$demo/config"
cat >"$demo/sessions.json" <<JSON
{"console": 1, "sessions": [{"id": 1, "state": "active", "uid": $(id -u), "gid": $(id -g), "home": "$demo/home"}]}
JSON
chmod 0644 "$demo/sessions.json"  # an agent run as root trusts only a table root alone can change

started=()
stop_all() {
  local pid
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_all EXIT
trap 'exit 130' INT TERM

wait_for() {  # wait_for WHAT PID CONDITION...
  local what=$1 pid=$2
  shift 2
  for _ in $(seq 100); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || { echo "demo: $what did not start" >&2; return 1; }
    sleep 0.1
  done
  echo "demo: $what did not start in time" >&2
  return 1
}

# The backend, with its development CA kept in .demo/backend/tls.
backend_port=${QOR_DEMO_BACKEND_PORT:-8443}
build/tools/dev-backend/qor-dev-backend --port "$backend_port" --state-dir "$demo/backend" \
  --seed tools/dev-backend/seed.example.json >"$demo/backend.log" 2>&1 &
started+=($!)
wait_for backend $! grep -q '^listening on' "$demo/backend.log" || { cat "$demo/backend.log"; exit 1; }
origin=$(head -n 1 "$demo/backend.log" | sed 's/^listening on //')
ca_file=$(sed -n 's/^ca-file //p' "$demo/backend.log")

# The agent: the tunnel is the stand-in program and the kill switch works on the in-memory engine,
# so a demo never rewrites this machine's network or firewall.
export PROGRAMDATA=$demo/programdata
export QOR_AGENT_PIPE=$demo/agent.sock
export QOR_SESSION_TABLE=$demo/sessions.json
export LOCALAPPDATA=$demo/home/.local/share
QOR_SINGBOX_EXE=$(pwd)/build/bin/fake-singbox QOR_FILTER_ENGINE=memory \
  build/bin/QOR.Agent --foreground >"$demo/agent.log" 2>&1 &
started+=($!)
wait_for agent $! test -S "$QOR_AGENT_PIPE" || { cat "$demo/agent.log"; exit 1; }

codes=$(sed -n 's/^seeded key \(QOR-[A-Z0-9-]*\).*status=active.*/\1/p' "$demo/backend.log")
first_code=$(head -n 1 <<<"$codes")

cat <<TEXT
QOR demo
  backend: $origin   (log: $demo/backend.log)
  agent:   pipe $QOR_AGENT_PIPE   (log: $demo/agent.log)
  seeded access codes:
$(sed 's/^/    /' <<<"$codes")
TEXT

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  # The app keeps its session in the keyring of the D-Bus session; without one, a private session
  # with its own keyring stands in.
  if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
    dbus-daemon --session --nofork --print-address=1 >"$demo/dbus.address" 2>/dev/null &
    started+=($!)
    wait_for "D-Bus session" $! test -s "$demo/dbus.address"
    export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$demo/dbus.address")
    printf 'qor-demo' | HOME=$demo/home gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$demo/keyring.log" 2>&1 &
    started+=($!)
    sleep 0.5
  fi
  echo "  app:     the window is open; sign in with $first_code, then press «Подключить». Ctrl+C ends the demo."
  XDG_CONFIG_HOME=$demo/config QOR_DEV_BACKEND_ORIGIN=$origin QOR_DEV_BACKEND_CA_FILE=$ca_file \
    build/bin/qor_client >"$demo/client.log" 2>&1 &
  started+=($!)
  wait "$!" || true
else
  echo "  app:     no display: an offscreen tour signs in with $first_code; pictures of each step:"
  build/bin/qor-client-tour --origin "$origin" --ca-file "$ca_file" --code "$first_code" --screens "$demo/screens" \
    2>"$demo/tour.log" &
  started+=($!)
  if ! wait "$!"; then
    echo "demo: the tour failed (log: $demo/tour.log)" >&2
    tail -n 20 "$demo/tour.log" >&2
    exit 1
  fi
fi
