#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then builds the agent, the
# updater and their tests once more under AddressSanitizer and UndefinedBehaviorSanitizer and runs
# their unit and integration tests there, and beside them the tests of the Windows cross build
# under Wine.
# Tests labelled "root" need root and network namespaces; elsewhere they skip themselves.
# Arguments go to both Linux ctest runs (for example -R Name), except:
#   --windows-app   build the Qt for Windows first when it is not cached (about an hour), so that
#                   the desktop app's Windows side is built and tested too (QOR_WINDOWS_APP=1 says the same)
set -euo pipefail
cd "$(dirname "$0")/.."

ctest_args=()
for argument in "$@"; do
  if [[ $argument == --windows-app ]]; then export QOR_WINDOWS_APP=1; else ctest_args+=("$argument"); fi
done
set -- "${ctest_args[@]}"

bash scripts/bootstrap.sh

# How long each part took, for the CI log.
part_started=$SECONDS
part_done() {
  echo "== $1 took $((SECONDS - part_started)) s"
  part_started=$SECONDS
}

# Let clones in other folders share compiled objects: ccache hashes paths relative to here. In its
# depend mode ccache keys a compilation on the dependency list the compiler writes anyway, rather
# than running the preprocessor once more for every file it has not seen.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_DEPEND=true

build_dir=${QOR_BUILD_DIR:-build}
asan_dir=${QOR_ASAN_BUILD_DIR:-build-asan}
windows_dir=${QOR_WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$build_dir" "$asan_dir" "$windows_dir"

# Work that can go on beside the foreground runs in the background, each job in a session (and
# process group) of its own, stopped with the script.
background_jobs=()
stop_background_jobs() {
  local job
  for job in "${background_jobs[@]}"; do kill -- -"$job" 2>/dev/null || true; done
}
trap stop_background_jobs EXIT
start_in_background() {  # LOG COMMAND...: the job's process group id in $started
  local log=$1
  shift
  setsid "$@" >"$log" 2>&1 &
  started=$!
  background_jobs+=("$started")
}
# A job that would compete for the processors runs at the lowest priority: it takes only what the
# foreground leaves, such as the processor time the tests spend waiting on processes, pipes and
# sockets. A new session is also a new scheduling group (autogroup), and against the foreground
# it is the group's nice value that counts.
start_at_lowest_priority() {  # LOG COMMAND...
  local log=$1
  shift
  start_in_background "$log" bash -c \
    'if [[ -w /proc/self/autogroup ]]; then echo 19 >/proc/self/autogroup; fi; exec nice -n 19 "$@"' lowest "$@"
}
# Waits for the background job $1; when it failed, shows its log ($2) and stops.
wait_for_background() {
  if ! wait "$1"; then
    cat "$2" >&2
    echo "failed: see $2" >&2
    exit 1
  fi
}

# The installed-system walk boots a Debian root that is made once and cached outside the checkout.
# Where it is still missing (a fresh machine), it is made now, while the build compiles: it waits on
# the network and the disk, the build on the processors. The walk waits for it on the same lock.
root_maker=
if [[ $# -eq 0 && $EUID -eq 0 ]] && command -v debootstrap >/dev/null && command -v systemd-nspawn >/dev/null; then
  start_in_background "$build_dir/debian-root.out" python3 packaging/linux/tests/booted/debian_root.py \
    "$PWD/$build_dir/debian-root.log"
  root_maker=$started
fi

# The Windows cross build goes on in the background from the start: first the C libraries its
# programs link, built from Debian's source packages (downloads, and configure scripts that use one
# processor), then the programs and their tests, which run beside the sanitizer tests.
windows_builder=
if [[ -z ${QOR_SKIP_WINDOWS:-} ]]; then
  bash scripts/bootstrap-windows.sh
  start_at_lowest_priority "$windows_dir/build.log" bash scripts/test-windows.sh --build-only
  windows_builder=$started
fi

# Every build here compiles from batches of sources (QOR_UNITY_BUILD): half the time from scratch.
# Debug information is line tables only (-g1): what a failing test's backtrace needs, a quarter
# less compile time than full debug information, and the same code.
# The Linux builds link with LLVM's linker, a fraction of the time of the GNU one for the tests'
# programs.
linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_UNITY_BUILD=ON "${linker[@]}" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build "$build_dir"

# The sanitizer build compiles while the Linux tests run. It leaves out the desktop client and the
# development backend, which the agent's tests do not use, and the root tests, which it does not
# run. Unoptimised with line tables only: what the sanitizers need for exact reports, at less than
# two thirds of the compile time of -O1.
cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_UNITY_BUILD=ON "${linker[@]}" \
  -DQOR_SANITIZE=ON -DQOR_BUILD_BENCH=OFF -DQOR_ROOT_TESTS=OFF \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" \
  "-DQOR_EXCLUDE_DIRS=client;tools/dev-backend" >/dev/null
start_at_lowest_priority "$asan_dir/build.log" cmake --build "$asan_dir"
asan_builder=$started

ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j "$(nproc)" "$@"
if [[ -n $root_maker ]]; then
  wait "$root_maker" || cat "$build_dir/debian-root.out"
fi
part_done "Linux build and tests"

wait_for_background "$asan_builder" "$asan_dir/build.log"
part_done "sanitizer build (the rest of it, begun beside the Linux tests)"

# The sanitizer tests run in the background beside the Wine tests: both wait on processes, pipes
# and services most of the time. Every process the tests start (the agent, the updater, the fake
# tunnel program) writes its reports into one folder, so that a finding in a process whose exit
# nobody checks still counts.
reports=$PWD/$asan_dir/sanitizer-reports
rm -rf "$reports" && mkdir -p "$reports"
start_in_background "$asan_dir/tests.log" \
  env ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1" UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1" \
  ctest --test-dir "$asan_dir" --output-on-failure --timeout 600 -j "$(nproc)" -L 'unit|integration' "$@"
asan_tester=$started

# --- Windows: the MinGW-w64 cross build and its tests under Wine (QOR_SKIP_WINDOWS=1 skips) ---
failed_parts=()
if [[ -z ${QOR_SKIP_WINDOWS:-} ]]; then
  wait_for_background "$windows_builder" "$windows_dir/build.log"
  bash scripts/test-windows.sh || failed_parts+=("the Wine tests")
  part_done "Windows cross build (the rest of it) and Wine tests, beside the sanitizer tests"
  if [[ -f "$(bash scripts/windows/build-qt.sh --print-prefix)/.complete" ]]; then
    echo "== Windows app core: built and tested under Wine"
  else
    echo "== Windows app core: SKIPPED, no Qt for Windows is cached (scripts/test.sh --windows-app builds it, about an hour)"
  fi
else
  echo "== Windows: SKIPPED (QOR_SKIP_WINDOWS is set)"
fi

wait "$asan_tester" || failed_parts+=("the sanitizer tests")
cat "$asan_dir/tests.log"
if [ -n "$(ls -A "$reports")" ]; then
  cat "$reports"/* >&2
  echo "sanitizer reports above (in $reports)" >&2
  failed_parts+=("the sanitizer reports")
fi
part_done "sanitizer tests (the rest of them)"
if ((${#failed_parts[@]} > 0)); then
  echo "failed: ${failed_parts[*]}" >&2
  exit 1
fi
