#!/usr/bin/env bash
# Sets up and builds the project (scripts/setup.sh), writes the camera file
# of a synthetic shot (a generated scene rendered through the four lenses),
# stitches it with the command-line driver and prints where the panorama is.
#   scripts/demo.sh [pictures]    4 (default); 8 or 12 make an HDR shot of
#                                 a scene brighter and darker than one exposure holds
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pictures="${1:-4}"
case "$pictures" in
  4) shot_options=() ;;
  8) shot_options=(--hdr-mode 3 --high-dynamic-range) ;;
  12) shot_options=(--hdr-mode 4 --high-dynamic-range) ;;
  *) echo "usage: scripts/demo.sh [4|8|12]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh"

out="$root/build/demo"
rm -rf "$out"
mkdir -p "$out"
"$root/build/cli/panoweave-shot-sample" "$out/shot.jpg" --pictures "$pictures" "${shot_options[@]}"
"$root/build/cli/panoweave-cli" stitch "$out/shot.jpg" "$out"
echo "The panorama is $out/shot_panorama.jpg"
