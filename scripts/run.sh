#!/usr/bin/env bash
# Builds the window program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target pelkran pelkran-cli
exec build/src/app/pelkran
