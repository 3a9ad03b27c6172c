#!/usr/bin/env bash
# Builds the camera-file fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer), makes a seed corpus with the test camera-file
# builder, and fuzzes for the given number of seconds. Exits non-zero when
# the fuzzer finds a crash, leak or undefined behaviour.
#   fuzz/run.sh [seconds] [camera_file_tool] [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
tool="${2:-$root/build/testsupport/camera_file_tool}"
build="${3:-$root/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPANOWEAVE_BUILD_FUZZ=ON -DPANOWEAVE_BUILD_TESTS=OFF -DPANOWEAVE_BUILD_BENCH=OFF \
  -DPANOWEAVE_BUILD_APP=OFF >/dev/null
cmake --build "$build" --target camera_file_fuzz -j "$(nproc)"

seeds="$build/seeds"
corpus="$build/corpus"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
rm -rf "$seeds"
mkdir -p "$corpus"
"$tool" seeds "$seeds"

cd "$build"
PW_FUZZ_TMP="$scratch" ./fuzz/camera_file_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 \
  -timeout=10 -print_final_stats=1 "$corpus" "$seeds"
