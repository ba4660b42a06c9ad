#!/usr/bin/env bash
# Builds the .deb from a build folder and checks it as an installation would see it: control data
# and maintainer scripts, the files and their modes, lintian (when installed), and the tree unpacked
# into a temporary root, where the programs must run.
# usage: check-package.sh BUILD_DIR VERSION CLIENT_EXPECTED(yes|no)
set -euo pipefail
build=$1
version=$2
client_expected=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  exit 1
fi
deb=$(echo "$work"/out/qor_*.deb)
echo "package: $(basename "$deb")"

# --- control data and maintainer scripts ---
field() { dpkg-deb --field "$deb" "$1"; }
check "package name" test "$(field Package)" = qor
check "version $version" test "$(field Version)" = "$version"
check "architecture of this machine" test "$(field Architecture)" = "$(dpkg --print-architecture)"
depends=$(field Depends)
wanted_dependencies=(systemd libsystemd0 libnftables1 libcurl4 libsodium23)
# What the app loads at run time besides its linked libraries: its font, its QML modules and the
# X11 platform plugin's package; OpenSSL's library, which it links for the Secret Service.
if [[ $client_expected == yes ]]; then
  wanted_dependencies+=(fonts-inter libssl3 qml6-module-qtquick qml6-module-qtquick-layouts libqt6gui6)
fi
for dependency in "${wanted_dependencies[@]}"; do
  check "depends on $dependency" grep -qE "(^|, )$dependency( |,|$)" <<<"$depends"
done
if [[ $client_expected == yes ]]; then
  check "recommends a Secret Service" grep -q "gnome-keyring" <<<"$(field Recommends)"
fi
dpkg-deb --info "$deb" >"$work/info"
for script in postinst prerm postrm; do
  check "maintainer script $script, executable" grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script +#!/bin/sh" "$work/info"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work" ./postinst ./prerm ./postrm
for script in postinst prerm postrm; do
  check "$script is valid shell" sh -n "$work/$script"
done

# --- contents: exactly these files, owned by root, with these modes ---
expected=(
  "-rwxr-xr-x ./opt/QOR/agent/QOR.Agent"
  "-rwxr-xr-x ./opt/QOR/agent/qor-updater"
  "-rw-r--r-- ./opt/QOR/assets/tray_icon.png"
  "-rw-r--r-- ./lib/systemd/system/qor-agent.service"
  "-rw-r--r-- ./usr/lib/sysusers.d/qor.conf"
  "-rw-r--r-- ./usr/lib/tmpfiles.d/qor.conf"
  "-rw-r--r-- ./usr/share/applications/qor-client.desktop"
  "-rw-r--r-- ./usr/share/doc/qor/changelog.gz"
  "-rw-r--r-- ./usr/share/doc/qor/copyright"
  "-rw-r--r-- ./usr/share/lintian/overrides/qor"
)
if [[ $client_expected == yes ]]; then expected+=("-rwxr-xr-x ./opt/QOR/qor_client" "-rw-r--r-- ./opt/QOR/release.json"); fi
dpkg-deb --contents "$deb" >"$work/contents"
actual=$(awk '$1 ~ /^-/ {print $1, $6}' "$work/contents" | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
check "files and modes" test "$actual" = "$wanted"
[[ $actual == "$wanted" ]] || diff <(echo "$wanted") <(echo "$actual") || true
check "everything owned by root" test -z "$(awk '$2 != "root/root"' "$work/contents")"

# --- lintian: no errors ---
if command -v lintian >/dev/null 2>&1; then
  check "lintian finds no errors" lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"
else
  echo "lintian is not installed: skipped"
fi

# --- unpacked into a temporary root ---
root=$work/root
dpkg-deb -x "$deb" "$root"
check "agent in agent/ of the installation folder" test -x "$root/opt/QOR/agent/QOR.Agent"
check "updater beside the agent" test -x "$root/opt/QOR/agent/qor-updater"
if [[ $client_expected == yes ]]; then
  check "desktop app at the top of the installation folder" test -x "$root/opt/QOR/qor_client"
fi
check "agent reports its version" test "$("$root/opt/QOR/agent/QOR.Agent" --version)" = "QOR.Agent $version"
# Run without its hand-off file, the updater only writes why it stops into its log.
check "updater runs" env PROGRAMDATA="$work/data" "$root/opt/QOR/agent/qor-updater"
check "updater logs" grep -q "FATAL: no breadcrumb path argument" "$work/data/QOR/logs/updater.log"
unit=$root/lib/systemd/system/qor-agent.service
check "unit starts the installed agent" grep -q "exec /opt/QOR/agent/QOR.Agent'$" "$unit"
check "unit names the group the sysusers entry makes" \
  grep -q "getent group $(awk '$1 == "g" {print $2}' "$root/usr/lib/sysusers.d/qor.conf")" "$unit"
check "socket link points into the unit's runtime folder" \
  grep -q "/run/qor-agent.sock - - - - $(sed -n 's/^Environment=QOR_AGENT_PIPE=//p' "$unit")$" "$root/usr/lib/tmpfiles.d/qor.conf"
desktop=$root/usr/share/applications/qor-client.desktop
for key in Exec Icon; do
  target=$(sed -n "s/^$key=\([^ ]*\).*/\1/p" "$desktop" | head -n 1)
  if [[ $key == Exec && $client_expected != yes ]]; then continue; fi
  check "desktop entry's $key is in the package" test -e "$root$target"
done

finish
