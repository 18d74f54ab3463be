#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang and runs each for the given number of
# seconds (default 60), starting from seeds the test archive writer makes.
# Findings are written to build-fuzz/findings/; the script fails on any.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELKRAN_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
mkdir -p "$build/seeds" "$build/findings"
"$build/tests/fuzz/make_seeds" "$build/seeds"
for target in fuzz_load fuzz_extract fuzz_data_files fuzz_verify fuzz_preview fuzz_dds \
  fuzz_pack fuzz_instance fuzz_version_diff fuzz_sound fuzz_deflate_join fuzz_nif; do
  corpus="$build/corpus-$target"
  mkdir -p "$corpus"
  # The archive and preview targets read every seed, the others their own.
  case "$target" in
    fuzz_load | fuzz_extract | fuzz_data_files | fuzz_verify | fuzz_preview) seeds="$build/seeds" ;;
    *) seeds="$build/seeds/${target#fuzz_}" ;;
  esac
  echo "== $target for ${seconds}s"
  "$build/tests/fuzz/$target" "$corpus" "$seeds" -max_total_time="$seconds" \
    -max_len=65536 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/findings/$target-" \
    -print_final_stats=1 2>&1 | grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY|Done)" || true
done
if [ -n "$(ls -A "$build/findings")" ]; then
  echo "fuzz findings:"; ls "$build/findings"; exit 1
fi
