#!/usr/bin/env bash
# Cross-builds QOR.Agent.exe, qor-updater.exe, the fake tunnel program and the installer for Windows
# with MinGW-w64 and runs the Windows tests under Wine (headless, in a Wine prefix inside the build
# folder). When the Qt for Windows that scripts/windows/build-qt.sh makes is in its cache, the
# desktop app's core is built too, and its tests run under Wine against the Windows agent and the
# Linux build's development backend. scripts/test.sh calls this twice: with --build-only in the
# background from its start, and once the sanitizer build is done to run the tests (beside the
# sanitizer tests).
#   QOR_WINDOWS_APP=1   build that Qt first when it is not cached (about an hour on two cores)
#   --build-only        builds and leaves the tests for a later call
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=
[[ ${1:-} == --build-only ]] && build_only=1

bash scripts/bootstrap-windows.sh

export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_DEPEND=true
build_dir=${QOR_WINDOWS_BUILD_DIR:-build-windows}

qt_prefix=$(bash scripts/windows/build-qt.sh --print-prefix)
if [[ ${QOR_WINDOWS_APP:-} == 1 ]]; then
  bash scripts/windows/build-qt.sh
fi
if [[ -f $qt_prefix/.complete ]]; then
  app=(-DQOR_WINDOWS_QT_PREFIX="$qt_prefix" "-DQOR_EXCLUDE_DIRS=tools/dev-backend;tools/release;tools/client-tour")
  dev_backend=$PWD/${QOR_BUILD_DIR:-build}/tools/dev-backend/qor-dev-backend
  [[ -x $dev_backend ]] && app+=(-DQOR_DEV_BACKEND_EXE="$dev_backend")
else
  app=(-DQOR_WINDOWS_QT_PREFIX= "-DQOR_EXCLUDE_DIRS=tools/dev-backend;tools/release;client;tools/client-tour")
  echo "windows: no Qt for Windows in $qt_prefix: the desktop app's Windows side is left out" \
       "(QOR_WINDOWS_APP=1 or scripts/test.sh --windows-app builds it)"
fi
cmake --preset windows -B "$build_dir" -DQOR_UNITY_BUILD=ON "${app[@]}" >/dev/null
cmake --build "$build_dir"
[[ -n $build_only ]] && exit 0
ctest --test-dir "$build_dir" --output-on-failure --timeout 600
