#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit tests and the
# end-to-end tests of the real game on Xvfb, the browser edition against the
# desktop game, then the unit tests and a set of end-to-end runs again under
# ThreadSanitizer and AddressSanitizer+UBSan.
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

# The game with its generated data, in the same build/ that ./run.sh uses; its
# tests compare the browser edition with it.
build build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DKV_WEB_BUILD="$here/build-web" || exit 1

# The browser edition from the data generated above: the libraries emscripten
# lacks, built once from Debian's sources and kept in build-web/deps, then the
# web preset.
echo "== web edition"
{ ./scripts/web-libs.sh build-web/deps &&
  cmake --preset web -DKV_DATA_SOURCE="$here/build/game" >/dev/null &&
  cmake --build build-web -j"$jobs"; } || exit 1

# Sanitizer builds reuse the data generated above instead of generating it again.
sanitized_e2e='^(Startup\.|Play\.)'
san_env=(
  "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/tsan.supp"
  "ASAN_OPTIONS=detect_leaks=0 abort_on_error=1"
  "UBSAN_OPTIONS=print_stacktrace=1 halt_on_error=1"
  # Mesa's software renderer draws on worker threads of its own that the race
  # detector cannot see into; one thread keeps the reports about our code.
  "LP_NUM_THREADS=0"
)
for san in thread address; do
  dir="build-$san"
  echo "== $san sanitizer"
  if ! build "$dir" -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=$san -DKV_DATA_SOURCE="$here/build/game"; then
    failed=1
    continue
  fi
  (cd "$dir" && env "${san_env[@]}" ctest -j2 --output-on-failure -LE 'e2e|package') || failed=1
  (cd "$dir" && env "${san_env[@]}" ctest -j2 --output-on-failure -L e2e -R "$sanitized_e2e") || failed=1
done

echo "== full suite"
(cd build && ctest -j2 --output-on-failure) || failed=1
exit $failed
