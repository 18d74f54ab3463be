#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package: a Release build for /usr with Debian's
# hardening flags (dpkg-buildflags), tests off, then `cpack -G DEB`, which
# writes pelkran_<version>_<arch>.deb into OUT_DIR (default: the checkout),
# and lintian's verdict on it (exit status 1 on an error):
#   package.sh [OUT_DIR]
# Installs what building needs (scripts/install-deps.sh build) and what
# packaging does: dpkg-dev (dpkg-shlibdeps), file and lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
out_dir=$(mkdir -p "${1:-$source_dir}" && cd "${1:-$source_dir}" && pwd)
build=$source_dir/build-package

bash scripts/install-deps.sh build
missing=()
for p in dpkg-dev file lintian; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's flags, every hardening one: the stack protector, _FORTIFY_SOURCE,
# RELRO and immediate binding. CMake reads no CPPFLAGS, so they go in
# CFLAGS and CXXFLAGS.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"
# Given on every run: CMake reads the variables only when it first
# configures a build folder.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DPELKRAN_BUILD_TESTS=OFF -DPELKRAN_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS"
# At most three jobs: the machine this runs on may be shared.
cmake --build "$build" -j"$(( $(nproc) < 3 ? $(nproc) : 3 ))"
rm -f "$build"/pelkran_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/pelkran_*.deb)
cp "$deb" "$out_dir/"
deb=$out_dir/$(basename "$deb")
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
echo "lintian:"
lintian --info --display-info "$deb" || { echo "lintian found errors" >&2; exit 1; }
