#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
set -euo pipefail
packages=(cmake g++ clang libclang-rt-dev make pkg-config zlib1g-dev liblz4-dev libdeflate-dev
          libxxhash-dev libsqlite3-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
          libgtest-dev libbenchmark-dev libsquish-dev qt6-base-dev libgl-dev fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
