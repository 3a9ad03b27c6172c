#!/usr/bin/env bash
# Sets up when needed, builds, and runs the test suite: the Release build
# with every test but the slow ones, then the library's unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/test.sh          default suite (what CI runs)
#   scripts/test.sh --slow   also the slow label (full-size cases, fuzzing)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${PW_JOBS:-$(nproc)}"  # PW_JOBS limits parallel build jobs
label_filter=(-LE slow)
[[ "${1:-}" == "--slow" ]] && label_filter=()
# A test that hangs fails after 10 minutes instead of ctest's 25; the longest
# default test takes well under a minute in Release, a few under the
# sanitizers (the fuzz runs set their own limit).
ctest_options=(--output-on-failure -j "$jobs" --timeout 600)

"$root/scripts/setup.sh"
(cd "$root/build" && ctest "${ctest_options[@]}" "${label_filter[@]}")

# The sanitizer run builds the library and its test programs only (not the
# program, the command-line driver and its tests, benchmarks or fuzzing) and
# leaves out the whole stitches (label wholerun), which take minutes each
# under the sanitizers and are covered by the Release run above; one whole
# stitch (multiband off) and every failure and early cancel of the stitch
# core still run here.
# Line tables (-g1) are all the sanitizers' reports need; full debug
# information would triple the compile time of a test file. The test
# programs' files are unoptimised there, so reading the headers is most of
# their compile time: batches of 16 files per unit instead of 8 take a
# quarter less CPU (a rebuild after touching one test file takes longer).
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DPANOWEAVE_SANITIZE=ON -DPANOWEAVE_BUILD_APP=OFF -DPANOWEAVE_BUILD_BENCH=OFF \
      -DPANOWEAVE_TEST_UNITY_BATCH_SIZE=16
cmake --build "$root/build-asan" -j "$jobs" --target library_tests
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 \
   ctest "${ctest_options[@]}" -LE "slow|nosanitize|wholerun")
