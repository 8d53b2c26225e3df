#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests and the
# end-to-end tests of the real game on Xvfb, then the unit tests and a set of
# end-to-end runs again under ThreadSanitizer and AddressSanitizer+UBSan.
# Exits non-zero if anything failed; the last lines are CTest's summary.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
jobs=$(nproc)

./scripts/install-deps.sh || exit 1

failed=0
build() {  # dir, extra cmake args...
  local dir="$1"; shift
  cmake -S . -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j"$jobs"
}

# The game with its generated data, in the same build/ that ./run.sh uses.
build build -DCMAKE_BUILD_TYPE=Release || exit 1

# Sanitizer builds reuse the data generated above instead of generating it again.
sanitized_tests='^(Startup\.|Play\.)'
for san in thread address; do
  dir="build-$san"
  echo "== $san sanitizer build"
  if ! build "$dir" -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=$san -DKV_DATA_SOURCE="$here/build/game"; then
    failed=1
    continue
  fi
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/tsan.supp"
  # Mesa's software renderer draws on worker threads of its own that the race
  # detector cannot see into; one thread keeps the reports about our code.
  export LP_NUM_THREADS=0
  export ASAN_OPTIONS="detect_leaks=0 abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
  (cd "$dir" && ctest -j2 --output-on-failure -LE 'e2e|slow') || failed=1
  (cd "$dir" && ctest -j2 --output-on-failure -L e2e -R "$sanitized_tests") || failed=1
done

echo "== full suite"
(cd build && ctest -j2 --output-on-failure) || failed=1
exit $failed
