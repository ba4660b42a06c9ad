#!/usr/bin/env bash
# A build folder configured for development, then reconfigured for a release: the development
# overrides of the app and the development update key must each stop the configure, with a
# message that names the setting; without them the release configure goes through.
#   check-release-guards.sh <source folder>
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
release_key=8d3450b42af5aae8974a0f6b9a91410ae0fedef301542d8d704f0791772b36a7
development_key=aa728fbe3da47e194184d874c22a28a97692304202db82022959c7c01ef34373
failures=0

# configure <expected: pass|fail> <text the output must hold, or ""> <cmake arguments...>
configure() {
  local expected=$1 text=$2
  shift 2
  local status=0
  cmake -S "$source_dir" -B "$work/build" -G Ninja -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF "$@" \
    >"$work/out" 2>&1 || status=$?
  local outcome=pass
  [ "$status" -ne 0 ] && outcome=fail
  if [ "$outcome" != "$expected" ] || ! grep -qF -- "$text" "$work/out"; then
    echo "FAILED: cmake $* (expected $expected with \"$text\", got $outcome)"
    tail -20 "$work/out"
    failures=$((failures + 1))
  fi
}

configure pass "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure fail "QOR_CLIENT_DEV_OVERRIDES is ON in a Release build" \
  -DCMAKE_BUILD_TYPE=Release -DQOR_UPDATE_PUBLIC_KEY=$release_key
configure fail "QOR_UPDATE_PUBLIC_KEY is the development update key in a release build" \
  -DCMAKE_BUILD_TYPE=release -DQOR_CLIENT_DEV_OVERRIDES=OFF -DQOR_UPDATE_PUBLIC_KEY=${development_key^^}
configure pass "" -DCMAKE_BUILD_TYPE=MinSizeRel -DQOR_UPDATE_PUBLIC_KEY=$release_key
configure fail "QOR_CLIENT_DEV_OVERRIDES is ON in a MinSizeRel build" -DQOR_CLIENT_DEV_OVERRIDES=ON

[ "$failures" -eq 0 ] && echo "release guards hold"
exit $((failures > 0))
