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

"$root/scripts/setup.sh"
(cd "$root/build" && ctest --output-on-failure -j "$jobs" "${label_filter[@]}")

cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPANOWEAVE_SANITIZE=ON -DPANOWEAVE_BUILD_APP=OFF -DPANOWEAVE_BUILD_BENCH=OFF
cmake --build "$root/build-asan" -j "$jobs"
# Whole stitches take minutes each under the sanitizers; the Release run above
# covers them, and one whole stitch (multiband off) plus every failure and
# early-cancel case of the stitch core still run here.
whole_stitches='StitchQuality\.|StitchExportTest\.|StitchExportLevelling\.|StitchExportFailures\.MosaicWriteFailure'
whole_stitches+='|CancelOutsideTheCore\.|CancelAtPollsInsideTheLensLoops|SecondExposureSetReusesMapAndFlows'
whole_stitches+='|OlderStitch\.(CallersFilesInTheWorkFolderStay|PanoramaFolderMissing)|StitchCoreBlendTest.*/true|^cli_cli_test$'
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 \
   ctest --output-on-failure -j "$jobs" -LE "slow|nosanitize" -E "$whole_stitches")
