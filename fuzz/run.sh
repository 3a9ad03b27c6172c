#!/usr/bin/env bash
# Builds a fuzz target (default: the camera-file target) with clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer), makes a seed
# corpus with the test camera-file builder (none when the tool is "-"), and
# fuzzes for the given number of seconds. Exits non-zero when the fuzzer
# finds a crash, leak or undefined behaviour.
#   fuzz/run.sh [seconds] [camera_file_tool] [build folder] [target] [fuzzer options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
tool="${2:-$root/build/testsupport/camera_file_tool}"
build="${3:-$root/build-fuzz}"
target="${4:-camera_file_fuzz}"
shift $(($# < 4 ? $# : 4))
jobs="${PW_JOBS:-$(nproc)}"  # PW_JOBS limits parallel build jobs

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPANOWEAVE_BUILD_FUZZ=ON -DPANOWEAVE_BUILD_TESTS=OFF -DPANOWEAVE_BUILD_BENCH=OFF \
  -DPANOWEAVE_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target "$target" -j "$jobs"
build="$(cd "$build" && pwd)"

seeds="$build/seeds"
corpus="$build/corpus-$target"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
rm -rf "$seeds"
mkdir -p "$corpus"
if [ "$tool" = "-" ]; then mkdir -p "$seeds"; else "$tool" seeds "$seeds"; fi

cd "$build"
PW_FUZZ_TMP="$scratch" "./fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
  -timeout=10 -print_final_stats=1 "$@" "$corpus" "$seeds"
