#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window program's figures beside the core's and pelkran-cli's, on the
# archives that bench/run.sh writes (bench/out/many.bsa and big.bsa):
#   - opening many.bsa in the window (tree included) beside the core's Load
#   - filling the list for a 10,000-file folder
#   - opening bench/run.sh's Data folder (300,000 entries) in the Data
#     folder view beside the core's Open, and a filter over its tree
#   - a whole extraction dialog run over big.bsa beside the same folders
#     through the core, and beside pelkran-cli extract (median of $RUNS runs)
# Uses an already configured build with PELKRAN_BUILD_BENCH=ON (BUILD_DIR,
# default build-ui); bench_ui and pelkran-cli come from the same build.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build-ui}
out=${OUT_DIR:-bench/out}
runs=${RUNS:-5}
[ -f "$out/many.bsa" ] && [ -f "$out/big.bsa" ] || { echo "run bench/run.sh first" >&2; exit 1; }
export PELKRAN_BENCH_DIR=$out
export QT_QPA_PLATFORM=offscreen

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/ui/bench_ui" "$@"

cli="$build/src/cli/pelkran-cli"
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
times=()
for _ in $(seq "$runs"); do
  rm -rf "$dest/x"
  sync
  t0=$(date +%s.%N); "$cli" extract "$out/big.bsa" "$dest/x" >/dev/null 2>&1; t1=$(date +%s.%N)
  times+=("$(echo "($t1 - $t0) * 1000" | bc -l)")
done
printf 'pelkran-cli extract big.bsa: median of %d runs %.0f ms\n' "$runs" \
  "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
