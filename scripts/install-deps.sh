#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Pelkran needs, when missing:
#   install-deps.sh build   what building and running the program needs
#   install-deps.sh [test]  that and what the tests, sanitizer builds, fuzz
#                           targets and benchmarks need (the default)
# Without root and without a working sudo, names the missing packages and
# the command that installs them, exit status 2.
set -euo pipefail
build=(cmake g++ make pkg-config zlib1g-dev liblz4-dev libdeflate-dev libxxhash-dev libsqlite3-dev
       libavformat-dev libavcodec-dev libswresample-dev libavutil-dev qt6-base-dev
       qt6-multimedia-dev qt6-image-formats-plugins libqt6opengl6-dev libgl-dev fonts-dejavu-core
       scdoc libtinygltf-dev)
test_only=(clang libclang-rt-dev libgtest-dev libbenchmark-dev libsquish-dev appstream
           desktop-file-utils man-db xvfb libgl1-mesa-dri)
case "${1:-test}" in
  build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${test_only[@]}") ;;
  *)
    echo "usage: install-deps.sh [build|test]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# The user id, which the tests set to stand for a user without root.
uid=${PELKRAN_DEPS_UID:-$(id -u)}
sudo=()
if [ "$uid" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1 || ! sudo -v; then
    {
      echo "install-deps.sh: missing packages: ${missing[*]}"
      echo "install-deps.sh: installing them needs root or sudo; as root, run:"
      echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    } >&2
    exit 2
  fi
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
