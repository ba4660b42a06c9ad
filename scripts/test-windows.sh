#!/usr/bin/env bash
# Cross-builds QOR.Agent.exe, qor-updater.exe and the fake tunnel program for Windows with
# MinGW-w64 and runs the Windows tests under Wine (headless, in a Wine prefix inside the build
# folder). scripts/test.sh calls this after the Linux tests.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap-windows.sh

export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
build_dir=${QOR_WINDOWS_BUILD_DIR:-build-windows}
cmake --preset windows -B "$build_dir" >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure --timeout 600
