#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the application need.
# Idempotent: when everything is present it only checks and prints nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git mold
  qt6-base-dev qt6-base-dev-tools libqt6test6 qt6-svg-dev libqt6svg6 libqt6svgwidgets6
  qt6-image-formats-plugins qt6-qpa-plugins libqt6opengl6-dev libgl-dev libxkbcommon-dev
  qcoro-qt6-dev
  libssl-dev libargon2-dev nlohmann-json3-dev qtkeychain-qt6-dev libicu-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev libgumbo-dev
  libx11-dev libfontconfig-dev xvfb xauth xclip x11-utils imagemagick
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-noto-mono fonts-liberation2
  john-data
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q >/dev/null
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
