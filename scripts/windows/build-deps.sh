#!/usr/bin/env bash
# Builds the C libraries the Windows programs link that Debian ships no MinGW build of
# (libsodium, libzip), from Debian's own source packages, as static libraries into DEPS_DIR/prefix.
# zlib comes from Debian's libz-mingw-w64-dev. A stamp per library keeps reruns instant.
# Usage: build-deps.sh DEPS_DIR
set -euo pipefail

deps_dir=$(realpath -m "${1:?usage: build-deps.sh DEPS_DIR}")
prefix=$deps_dir/prefix
triplet=x86_64-w64-mingw32
toolchain=$(realpath "$(dirname "$0")/../../cmake/toolchains/mingw-w64-x86_64.cmake")
jobs=$(nproc)

# Source package versions of Debian 12; a new version means a new build.
sodium_version=1.0.18-1+deb12u1
libzip_version=1.7.3-1

launcher=()
if command -v ccache >/dev/null; then launcher=(ccache); fi

# shellcheck source=scripts/windows/source-index.sh
. "$(dirname "$0")/source-index.sh"
apt_options=()
fetch_source() {
  [[ -d $3 ]] && return 0
  ((${#apt_options[@]})) || prepare_source_index "$deps_dir/apt"
  fetch_debian_source "$1" "$2" "$3" "$deps_dir/src"
}

# Shows a failed build's log and stops.
fail_with_log() {
  cat "$1" >&2
  echo "windows deps: build failed (log: $1)" >&2
  exit 1
}

# True (and prints what it builds) when NAME at VERSION is not built yet; fetches its source to
# $deps_dir/src/NAME-VERSION.
needs_build() {
  local name=$1 version=$2
  [[ -f $prefix/.$name-$version ]] && return 1
  echo "windows deps: building $name $version for $triplet"
  fetch_source "$name" "$version" "$deps_dir/src/$name-$version"
}

built() { touch "$prefix/.$1-$2"; }

build_sodium() {
  needs_build libsodium "$sodium_version" || return 0
  local src=$deps_dir/src/libsodium-$sodium_version
  # Debian's source is the upstream tree without the generated configure script.
  [[ -x $src/configure ]] || (cd "$src" && autoreconf -fi >/dev/null 2>&1)
  local build=$deps_dir/build/libsodium
  rm -rf "$build" && mkdir -p "$build"
  (cd "$build" &&
    CC="${launcher[*]} $triplet-gcc-posix" CFLAGS="-O2" \
      "$src/configure" --host=$triplet --prefix="$prefix" --disable-shared --enable-static \
      --disable-pie --disable-dependency-tracking &&
    make -s -j"$jobs" && make -s install) >"$deps_dir/libsodium.log" 2>&1 || fail_with_log "$deps_dir/libsodium.log"
  built libsodium "$sodium_version"
}

build_libzip() {
  needs_build libzip "$libzip_version" || return 0
  local src=$deps_dir/src/libzip-$libzip_version
  local build=$deps_dir/build/libzip
  rm -rf "$build"
  local cmake_launcher=()
  if ((${#launcher[@]})); then cmake_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
  {
    cmake -S "$src" -B "$build" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      "${cmake_launcher[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
      -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
      -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
      -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF &&
      cmake --build "$build" && cmake --install "$build"
  } >"$deps_dir/libzip.log" 2>&1 || fail_with_log "$deps_dir/libzip.log"
  built libzip "$libzip_version"
}

mkdir -p "$prefix"
build_sodium
build_libzip
