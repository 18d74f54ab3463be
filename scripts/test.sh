#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs every test: once as built for use, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and once under
# ThreadSanitizer for the threaded paths.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# The mesh drawing test (ui_mesh_render_tests) draws with Mesa's software
# renderer on the virtual display :99; the other window tests stay
# offscreen. Started here unless a display :99 is there already.
if [ ! -e /tmp/.X11-unix/X99 ]; then
  Xvfb :99 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    [ -e /tmp/.X11-unix/X99 ] && break
    sleep 0.1
  done
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKRAN_BUILD_TESTS=ON
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPELKRAN_SANITIZE=address,undefined -DPELKRAN_BUILD_TESTS=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure

# The threaded paths (parallel folder extraction, the window's background
# work) under ThreadSanitizer; Qt's own libraries are not built for it, see
# tests/ui/tsan.supp.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKRAN_SANITIZE=thread -DPELKRAN_BUILD_TESTS=ON
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j"$jobs" --output-on-failure
