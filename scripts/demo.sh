#!/usr/bin/env bash
# Sets up and builds the project (scripts/setup.sh), writes a sample merged
# camera file with the test camera-file builder, splits it with the library
# into its lens pictures and thumbnail trailer, and lists what it found.
#   scripts/demo.sh [pictures]    4 (default), 8 or 12 lens pictures
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
pictures="${1:-4}"

"$root/scripts/setup.sh"

out="$root/build/demo"
tool="$root/build/testsupport/camera_file_tool"
rm -rf "$out"
mkdir -p "$out"
"$tool" sample "$out/HE.jpg" "$pictures"
"$tool" split "$out/HE.jpg" "$out/split"
echo "results in $out/split"
