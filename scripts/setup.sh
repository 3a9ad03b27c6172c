#!/usr/bin/env bash
# Installs the Debian packages the project needs (idempotent; as root or
# through sudo), then configures and builds the project in Release into build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake pkg-config ccache clang libclang-rt-14-dev
  # The faster linker the build uses when present.
  lld
  libopencv-dev libcjson-dev libgtest-dev libgmock-dev libbenchmark-dev
  # The strict JPEG decoder of the lens pictures, and djpeg for its tests.
  libturbojpeg0-dev libjpeg-turbo-progs
  qt6-base-dev qt6-5compat-dev qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools
  xvfb xauth libimage-exiftool-perl
  # The program's fonts and Qt's own texts: a CJK font with simplified and
  # traditional characters, a font with Arial's metrics (the English
  # interface is laid out for Arial), and Qt's Chinese catalogues.
  fonts-wqy-microhei fonts-liberation qt6-translations-l10n
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs="${PW_JOBS:-$(nproc)}"  # PW_JOBS limits parallel build jobs
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "$jobs"
