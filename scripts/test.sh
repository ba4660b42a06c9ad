#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Tests labelled "root" need root and network namespaces; elsewhere they skip themselves.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh

# Let clones in other folders share compiled objects: ccache hashes paths relative to here.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1

build_dir=${QOR_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j "$(nproc)" "$@"

# --- Windows: the MinGW-w64 cross build and its tests under Wine (QOR_SKIP_WINDOWS=1 skips) ---
if [[ -z ${QOR_SKIP_WINDOWS:-} ]]; then
  bash scripts/test-windows.sh
fi
