#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the window program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what building the program needs; the tests stay off unless the
# folder was already set up with them (scripts/test.sh turns them on).
scripts/install-deps.sh build
tests=OFF
grep -qs '^PELKRAN_BUILD_TESTS:BOOL=ON$' build/CMakeCache.txt && tests=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKRAN_BUILD_TESTS=$tests
cmake --build build -j"$(nproc)" --target pelkran pelkran-cli
exec build/src/app/pelkran
