# Sourced by the package's test scripts: named checks that count their failures.
#   check DESCRIPTION COMMAND...   runs COMMAND, prints "ok: ..." or "FAILED: ..."
#   fails COMMAND...               succeeds when COMMAND fails
#   finish                         prints the count and exits with the outcome
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
fails() { ! "$@"; }
finish() {
  echo "$failures failed"
  exit $((failures > 0))
}
