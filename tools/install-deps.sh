#!/usr/bin/env bash
# Installs the Debian packages that are missing; does nothing when all are there.
# Usage: tools/install-deps.sh [--test]
set -euo pipefail

PKGS=(cmake ninja-build g++ pkg-config qt6-base-dev
      libfluidsynth-dev timgm6mb-soundfont librtmidi-dev portaudio19-dev libpulse-dev libasound2-dev
      libavformat-dev libavcodec-dev libswresample-dev libsndfile1-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      libdbus-1-dev)
if [[ "${1:-}" == "--test" ]]; then
  PKGS+=(xvfb xauth xdotool x11-utils pulseaudio pulseaudio-utils libasound2-plugins)
fi

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
