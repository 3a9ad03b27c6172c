#!/usr/bin/env bash
# Times whole stitch jobs through the command-line driver at the camera's
# real sizes: generates full-size 4-, 8- (HDR mode 3) and 12-picture camera
# files once (4032 x 3024 lens pictures of an 8000 x 4000 synthetic scene),
# then stitches each one and prints a table of wall time, CPU time (user and
# system, all threads), the stage times seen by the progress callback and the
# peak memory.
#   bench/run_job_bench.sh [BUILD_DIR] [RUNS]
# BUILD_DIR defaults to build/ (needs panoweave-cli and panoweave-shot-sample);
# RUNS (default 1) stitches each file that often and reports the fastest.
# PW_BENCH_CPUS=0,1 pins the jobs to those cores (taskset).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-1}"
cli="$build/cli/panoweave-cli"
sample="$build/cli/panoweave-shot-sample"
for tool in "$cli" "$sample"; do
  [[ -x "$tool" ]] || { echo "missing $tool: build the targets panoweave-cli and panoweave-shot-sample" >&2; exit 2; }
done
pin=()
if [[ -n "${PW_BENCH_CPUS:-}" ]]; then pin=(taskset -c "$PW_BENCH_CPUS"); fi

files="$build/job-bench"
mkdir -p "$files"
# name, pictures, HDR mode, progress values that end the stages, target
# seconds on all cores and on two, target peak memory in MB
shots=(
  "4 pictures|4|0|100|1.2|2.5|600"
  "8 pictures HDR|8|3|50 70 100|2.0|4.0|900"
  "12 pictures HDR|12|4|30 50 70 100|2.5|5.0|1000"
)
for shot in "${shots[@]}"; do
  IFS='|' read -r _ pictures mode _ _ _ _ <<<"$shot"
  file="$files/shot_${pictures}_${mode}.jpg"
  [[ -f "$file" ]] || "$sample" "$file" --pictures "$pictures" --hdr-mode "$mode" --full-size >/dev/null
done

# Seconds at which the progress first reached each stage end, from the
# driver's timed progress lines ("progress  50% 1.234 s").
stage_times() {
  local log="$1"; shift
  local previous=0 out=""
  for end in "$@"; do
    local t
    t=$(awk -v e="$end" '$1 == "progress" { sub("%", "", $2); if ($2 + 0 >= e) { print $3; exit } }' "$log")
    t="${t:-0}"
    out+="$(awk -v a="$t" -v b="$previous" 'BEGIN { printf "%.2f", a - b }') "
    previous="$t"
  done
  echo "$out|$previous"
}

cpus="${PW_BENCH_CPUS:-all $(nproc)}"
printf '\nJob benchmark (cores: %s, best of %s run(s))\n\n' "$cpus" "$runs"
printf '| %-16s | %8s | %8s | %-28s | %9s | %9s | %12s |\n' "shot" "wall s" "CPU s" "stages s (sets..., fusion)" "finish s" "peak MB" "target s, MB"
printf '|%s|%s|%s|%s|%s|%s|%s|\n' "------------------" "----------" "----------" "------------------------------" "-----------" "-----------" "--------------"
for shot in "${shots[@]}"; do
  IFS='|' read -r name pictures mode ends target_all target_two target_mb <<<"$shot"
  target="$target_all"
  if [[ -n "${PW_BENCH_CPUS:-}" ]]; then target="$target_two"; fi
  file="$files/shot_${pictures}_${mode}.jpg"
  best_wall="" best_line=""
  for ((r = 0; r < runs; r++)); do
    out="$(mktemp -d)"
    log="$out/progress.log"
    /usr/bin/time -f "%e %M %U %S" -o "$out/time" "${pin[@]}" "$cli" stitch "$file" "$out" >/dev/null 2>"$log" ||
      { echo "stitch of $file failed:" >&2; cat "$log" >&2; exit 1; }
    read -r wall rss user system <"$out/time"
    cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
    IFS='|' read -r stages last <<<"$(stage_times "$log" $ends)"
    finish=$(awk -v w="$wall" -v l="$last" 'BEGIN { printf "%.2f", w - l }')
    peak=$((rss * 1024 / 1000000))
    rm -rf "$out"
    if [[ -z "$best_wall" ]] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall="$wall"
      best_line=$(printf '| %-16s | %8.2f | %8s | %-28s | %9s | %9d | %12s |' "$name" "$wall" "$cpu" "$stages" "$finish" "$peak" "$target, $target_mb")
    fi
  done
  echo "$best_line"
done
echo
echo "finish: from the last progress value to the end (writing \"mosaic.jpg\", metadata, copying out, process start and exit)"
