#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing qwbook need.
# Idempotent: packages already present are skipped without touching the network.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    zlib1g-dev libdeflate-dev libgtest-dev libgmock-dev googletest libbenchmark-dev libsqlite3-dev
    clang libclang-rt-14-dev
    qt6-base-dev qt6-image-formats-plugins libgl-dev
    qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    fonts-noto-cjk fonts-wqy-microhei
    libxcb1-dev libxcb-shape0-dev
    xvfb xauth imagemagick x11-utils xdotool
    mdbtools openssl
    xdg-utils desktop-file-utils shared-mime-info libfile-mimeinfo-perl libglib2.0-bin
    g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 wine fonts-wine python3-pefile
)
# The machine image may bring its own Node.js; Debian's would conflict with it.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
