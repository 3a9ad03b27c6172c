#!/usr/bin/env bash
# Times the four-picture job against Hugin's nona + enblend on the same four
# lens pictures, in the same run: the command-line driver stitches the
# full-size camera file of bench/run_job_bench.sh; Hugin gets the lens
# pictures the driver extracts from that file and a project made from the
# shot's calibration (an equidistant fisheye of the shot's 195-degree field
# of view, lens k at yaw (k - 3) x 90 degrees, pictures turned a quarter as
# the camera stores them, the image circle cropped), remapped by nona to an
# 8000 x 4000 equirectangular panorama and blended by enblend into a JPEG.
# This is a benchmark, not a test: it prints both times and their ratio.
#   bench/hugin_compare.sh [--install] [BUILD_DIR] [RUNS]
# --install installs Debian's hugin-tools and enblend when they are missing
# (needs root); without it the script stops if they are not there.
# BUILD_DIR defaults to build/; RUNS (default 1): fastest of that many runs.
# PW_BENCH_CPUS=0,1 pins both jobs to those cores (taskset).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
install=0
if [[ "${1:-}" == "--install" ]]; then install=1; shift; fi
build="${1:-$root/build}"
runs="${2:-1}"
cli="$build/cli/panoweave-cli"
sample="$build/cli/panoweave-shot-sample"
for tool in "$cli" "$sample"; do
  [[ -x "$tool" ]] || { echo "missing $tool: build the targets panoweave-cli and panoweave-shot-sample" >&2; exit 2; }
done
if ! command -v nona >/dev/null || ! command -v enblend >/dev/null; then
  if ((install)); then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q hugin-tools enblend >/dev/null
  else
    echo "nona and enblend are needed: run with --install, or apt-get install hugin-tools enblend" >&2
    exit 2
  fi
fi
pin=()
if [[ -n "${PW_BENCH_CPUS:-}" ]]; then pin=(taskset -c "$PW_BENCH_CPUS"); fi

files="$build/job-bench"
shot="$files/shot_4_0.jpg"
mkdir -p "$files"
[[ -f "$shot" ]] || "$sample" "$shot" --pictures 4 --hdr-mode 0 --full-size >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$cli" extract "$shot" "$work/extracted" >/dev/null 2>&1
pictures="$work/extracted/$(basename "$shot" .jpg)"

# The project: panorama line (equirectangular, 360 degrees), then one image
# line per lens. S crops the image circle (radius 2016 about the middle of
# the 4032 x 3024 stored picture).
project="$work/shot.pto"
{
  echo 'p f2 w8000 h4000 v360 n"TIFF_m"'
  echo 'm i0'
  for k in 0 1 2 3; do
    echo "i w4032 h3024 f2 v195 y$(((k - 3) * 90)) p0 r-90 S0,4032,-504,3528 n\"$pictures/IMG_$((k + 1)).jpg\""
  done
} >"$project"

# Prints the wall seconds of the fastest of $runs runs of the command.
fastest() {
  local best=""
  for ((r = 0; r < runs; r++)); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    /usr/bin/time -f "%e" -o "$work/time" "${pin[@]}" "$@" >/dev/null 2>&1 ||
      { echo "failed: $*" >&2; exit 1; }
    local t
    t=$(cat "$work/time")
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$t"; fi
  done
  echo "$best"
}

hugin_job() {
  nona -m TIFF_m -o "$work/out/lens_" "$project" &&
    enblend --wrap=horizontal --compression=95 -o "$work/out/panorama.jpg" "$work/out"/lens_*.tif
}
export -f hugin_job
export work project

ours=$(fastest "$cli" stitch "$shot" "$work/out")
hugin=$(fastest bash -c hugin_job)
cpus="${PW_BENCH_CPUS:-all $(nproc)}"
printf '\nFour-picture job against nona + enblend (cores: %s, fastest of %s run(s))\n\n' "$cpus" "$runs"
printf '| %-26s | %8s |\n' "job" "wall s" "--------------------------" "--------"
printf '| %-26s | %8.2f |\n' "panoweave-cli stitch" "$ours" "nona + enblend" "$hugin"
awk -v a="$hugin" -v b="$ours" 'BEGIN { printf "\nnona + enblend take %.1f times as long\n", a / b }'
