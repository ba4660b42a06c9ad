#!/usr/bin/env bash
# The package's maintainer scripts run as dpkg runs them, on a system of the test's own: a private
# mount namespace with its own /run (where systemd seems to run), /var/lib, /tmp, a copy of /etc
# and the unit in /lib/systemd/system. systemd-sysusers, systemd-tmpfiles and deb-systemd-helper
# are the real ones; systemctl (except its offline file work) and deb-systemd-invoke are stand-ins
# that record what they are asked, since no systemd runs here to start or stop anything.
# usage: check-maintainer-scripts.sh PACKAGING_DIR       (needs root)
set -euo pipefail
packaging=$(cd "$1" && pwd)

if [[ ${2:-} != --inside ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: needs root (a private mount namespace)"
    exit 77
  fi
  # A process namespace too: the removal ends the app's processes, and only the test's own are seen.
  if ! unshare --mount --propagation private --pid --fork --mount-proc true 2>/dev/null; then
    echo "SKIP: no private mount and process namespace here"
    exit 77
  fi
  exec unshare --mount --propagation private --pid --fork --mount-proc -- bash "$0" "$packaging" --inside
fi

source "$(dirname "$0")/checks.sh"

# The packaging folder may itself live below one of the folders about to be replaced (a clone in
# /tmp): it comes along as an archive held in memory.
packaging_archive=$(tar -C "$packaging" -czf - . | base64 -w0)
for folder in /run /var/lib /tmp; do mount -t tmpfs qor-test "$folder"; done
mkdir -p /tmp/packaging
base64 -d <<<"$packaging_archive" | tar -C /tmp/packaging -xzf -
packaging=/tmp/packaging
mkdir -p /run/systemd/system /tmp/etc /tmp/bin
cp -a /etc/. /tmp/etc/
mount --bind /tmp/etc /etc
cp /lib/systemd/system/multi-user.target /tmp/
mount -t tmpfs qor-test /lib/systemd/system
install -m 644 "$packaging/qor-agent.service" /tmp/multi-user.target /lib/systemd/system/
install -D -m 644 "$packaging/qor.sysusers" /etc/sysusers.d/qor.conf
install -D -m 644 "$packaging/qor.tmpfiles" /etc/tmpfiles.d/qor.conf
journal=/tmp/journal
real_systemctl=$(command -v systemctl)
cat >/tmp/bin/systemctl <<STANDIN
#!/bin/sh
case "\$*" in *--root=*) exec $real_systemctl "\$@" ;; esac
echo "systemctl \$*" >> $journal
STANDIN
printf '#!/bin/sh\necho "deb-systemd-invoke $*" >> %s\n' "$journal" >/tmp/bin/deb-systemd-invoke
chmod 755 /tmp/bin/*
export PATH=/tmp/bin:$PATH

# Runs a maintainer script as dpkg does; the journal then holds what it asked of systemd.
run() {
  : >"$journal"
  DPKG_MAINTSCRIPT_PACKAGE=qor DPKG_MAINTSCRIPT_NAME=$1 sh "$packaging/debian/$1" "${@:2}"
}
group_exists() { getent group qor-tunnel >/dev/null; }
tunnel_user_without_login() { getent passwd qor-tunnel | grep -q ':[^:]*nologin$'; }
journal_is() { test "$(cat "$journal")" = "$(printf '%s\n' "$@")"; }
wants=/etc/systemd/system/multi-user.target.wants/qor-agent.service

run postinst configure ""
check "install: the tunnel group exists" group_exists
gid=$(getent group qor-tunnel | cut -d: -f3)
check "install: the tunnel user exists, with the tunnel group" test "$(getent passwd qor-tunnel | cut -d: -f4)" = "$gid"
check "install: the tunnel user is no login account" tunnel_user_without_login
check "install: clients' socket path links to the agent's" test "$(readlink /run/qor-agent.sock)" = /run/qor-agent/agent.sock
check "install: the agent starts at boot" test "$(readlink "$wants")" = /lib/systemd/system/qor-agent.service
check "install: the agent is started" journal_is "systemctl --system daemon-reload" "deb-systemd-invoke start qor-agent.service"

run postinst configure 0.1.0
check "upgrade: the group keeps its number" test "$(getent group qor-tunnel | cut -d: -f3)" = "$gid"
check "upgrade: the agent is restarted" journal_is "systemctl --system daemon-reload" "deb-systemd-invoke restart qor-agent.service"

# A running desktop app of the installation, and another program.
mount -t tmpfs qor-test /opt
mkdir -p /opt/QOR
cp "$(command -v sleep)" /opt/QOR/qor_client
/opt/QOR/qor_client 300 &
app=$!
sleep 300 &
other=$!
running() { kill -0 "$1" 2>/dev/null && ! grep -q '^State:.*zombie' "/proc/$1/status"; }
ended() {  # within 5 s
  for _ in $(seq 50); do running "$1" || return 0; sleep 0.1; done
  return 1
}

run prerm upgrade 0.1.2
check "upgrade: prerm leaves the agent running" journal_is
check "upgrade: the app keeps running" running "$app"
run prerm remove
check "removal: the agent is stopped" journal_is "deb-systemd-invoke stop qor-agent.service"
check "removal: the app has ended" ended "$app"
check "removal: other programs run on" running "$other"
kill "$other" "$app" 2>/dev/null || true

mkdir -p /var/lib/QOR/logs
echo "a line" >/var/lib/QOR/logs/agent.log.2026-01-01
run postrm remove
check "removal: the data folder stays" test -f /var/lib/QOR/logs/agent.log.2026-01-01
check "removal: the socket link goes" test ! -L /run/qor-agent.sock
run postrm purge
check "purge: the data folder goes" test ! -e /var/lib/QOR
check "purge: nothing starts it at boot" test ! -L "$wants"
check "purge: the group stays" group_exists

finish
