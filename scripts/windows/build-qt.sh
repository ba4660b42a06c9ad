#!/usr/bin/env bash
# Builds what the desktop app's Windows side needs and Debian ships no MinGW build of, from
# Debian's own source packages: Qt's base modules (Core, Gui, Widgets, Network, Test) as DLLs, and
# libqrencode as a static library. Debian's host Qt (the same version) provides moc, rcc and the
# other build tools. Everything goes into a cache folder outside the checkout, built once and
# reused: its name is derived from the source versions and this script, so a new version or a
# changed recipe builds anew beside the old one.
#
# Usage: build-qt.sh [--print-prefix]
#   QOR_WINDOWS_QT_CACHE  the cache folder (default: ~/.cache/qor/windows-qt)
#   --print-prefix        prints the install prefix this script builds into and exits
#
# Sources the mirror refuses (Qt Quick's qt6-declarative, qcoro, qtkeychain) are not tried here:
# the app's Windows side does without them (see README, "Windows").
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=$(realpath -m "${QOR_WINDOWS_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qor/windows-qt}")
triplet=x86_64-w64-mingw32
toolchain=$(realpath "$here/../../cmake/toolchains/mingw-w64-x86_64-compilers.cmake")
jobs=$(nproc)

# The Windows Qt is the version of the host Qt that runs its tools.
qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null || true)
qrencode_version=4.1.1-1
recipe_hash=$(cat "$0" "$toolchain" | sha256sum | cut -c1-12)
key=qt-${qt_version:-unknown}_qrencode-${qrencode_version}_${recipe_hash}
prefix=$cache/$key/prefix

if [[ ${1:-} == --print-prefix ]]; then
  echo "$prefix"
  exit 0
fi
if [[ -z $qt_version ]]; then
  echo "build-qt: the host Qt (qt6-base-dev) is not installed; run scripts/bootstrap.sh" >&2
  exit 1
fi
if [[ -f $prefix/.complete ]]; then
  echo "build-qt: cached in $prefix"
  exit 0
fi

# shellcheck source=scripts/windows/source-index.sh
. "$here/source-index.sh"
apt_options=()
work=$cache/work
logs=$cache/$key/logs
mkdir -p "$work" "$logs" "$prefix"

fail_with_log() {
  tail -n 60 "$1" >&2
  echo "build-qt: failed (whole log: $1)" >&2
  exit 1
}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# With Direct2D left out, Gui has no DirectWrite font database, but the Windows platform plugin
# still creates one whenever DirectWrite 3 is available; guard its use with Direct2D as well.
patch_windows_plugin() {
  local file=$1/src/plugins/platforms/windows/qwindowsintegration.cpp
  grep -q 'QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)' "$file" && return 0
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' "$file"
  grep -q 'QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)' "$file" ||
    { echo "build-qt: the DirectWrite guard in $file was not found" >&2; exit 1; }
}

build_qtbase() {
  local src=$work/qt6-base-$qt_version
  if [[ ! -d $src ]]; then
    prepare_source_index "$work/apt"
    echo "build-qt: fetching qt6-base $qt_version"
    fetch_debian_source qt6-base "$qt_version" "$src" "$work/downloads"
  fi
  patch_windows_plugin "$src"
  local build=$work/build-qtbase
  echo "build-qt: building Qt $qt_version for $triplet (log: $logs/qtbase.log)"
  {
    cmake -S "$src" -B "$build" -G Ninja -Wno-dev "${launcher[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
      -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
      -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
      -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DFEATURE_pkg_config=OFF \
      -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF \
      -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
      -DFEATURE_system_freetype=OFF -DFEATURE_system_libpng=OFF -DFEATURE_system_jpeg=OFF \
      -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF -DFEATURE_system_md4c=OFF \
      -DFEATURE_system_sqlite=OFF -DFEATURE_system_proxies=ON \
      -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF -DFEATURE_glib=OFF &&
      cmake --build "$build" --parallel "$jobs" &&
      cmake --install "$build"
  } >"$logs/qtbase.log" 2>&1 || fail_with_log "$logs/qtbase.log"
  rm -rf "$build"
}

# libqrencode draws the Telegram sign-in's QR code. The mirror serves its upstream tarball but
# refuses Debian's packaging, so it is built from the upstream sources as they are.
build_qrencode() {
  local upstream=${qrencode_version%-*}
  local src=$work/qrencode-$upstream
  if [[ ! -d $src ]]; then
    prepare_source_index "$work/apt"
    mkdir -p "$work/downloads"
    (cd "$work/downloads" && apt-get "${apt_options[@]}" source --download-only -qq "qrencode=$qrencode_version" >/dev/null 2>&1) || true
    local tarball=$work/downloads/qrencode_$upstream.orig.tar.bz2
    [[ -f $tarball ]] || { echo "build-qt: the mirror refused qrencode's sources" >&2; exit 1; }
    mkdir -p "$src" && tar -xjf "$tarball" -C "$src" --strip-components=1
  fi
  local build=$work/build-qrencode
  {
    cmake -S "$src" -B "$build" -G Ninja -Wno-dev "${launcher[@]}" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
      -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DWITHOUT_PNG=ON &&
      cmake --build "$build" && cmake --install "$build"
  } >"$logs/qrencode.log" 2>&1 || fail_with_log "$logs/qrencode.log"
  rm -rf "$build"
}

start=$SECONDS
[[ -f $prefix/lib/libQt6Core.dll.a ]] || build_qtbase
[[ -f $prefix/lib/libqrencode.a ]] || build_qrencode
touch "$prefix/.complete"
echo "build-qt: done in $((SECONDS - start)) s, installed in $prefix ($(du -sh "$prefix" | cut -f1))"
