#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: packages already present are not touched, apt is not called at all then.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git lld
  # agent and updater
  libasio-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libsodium-dev
  libcurl4-openssl-dev libzip-dev libnftables-dev nftables libsystemd-dev
  # development backend
  libcpp-httplib-dev libssl-dev openssl
  # desktop client
  qt6-base-dev qcoro-qt6-dev libqrencode-dev
  qt6-declarative-dev qt6-declarative-dev-tools qt6-qpa-plugins
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtquick-shapes
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript fonts-inter fonts-dejavu-core
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev iproute2 procps python3
  gnome-keyring libsecret-tools dbus-daemon desktop-file-utils
  # the Linux package and its unit: systemd-analyze, systemd-sysusers, deb-systemd-helper,
  # CPack's shared-library dependencies (file, dpkg-shlibdeps), lintian
  systemd init-system-helpers file dpkg-dev lintian
  # the desktop client driven from outside: X server, accessibility bus and client, pointer events
  xvfb xauth at-spi2-core python3-pyatspi xdotool
  # the package installed on a booted Debian system: a root made by debootstrap, booted by
  # systemd-nspawn (its network looked at with nft)
  debootstrap systemd-container
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
