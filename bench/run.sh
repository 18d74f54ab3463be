#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks, writes the benchmark archives and reports:
#   - Load time and model memory per file (Google Benchmark)
#   - pelkran-cli list against a minimal C directory parser
#   - pelkran-cli extract against a minimal single-threaded C extractor,
#     beside plain zlib inflating the same entries in memory
#   - pelkran-cli extract of 100,000 tiny files against the same C extractor
#     and against GNU tar extracting the same files from an uncompressed tar
#   - the same for BA2 archives: list of 100,000 general files, extract of
#     about 200 MB of general files and of about 150 MB of textures
#   - packing about 200 MB of mixed files on one core and on all, against the
#     same compression alone and against reading the sources and writing the
#     archive's bytes alone, with the packer's peak memory
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
out=${OUT_DIR:-bench/out}
runs=${RUNS:-7}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELKRAN_BUILD_BENCH=ON -DPELKRAN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
mkdir -p "$out"
[ -f "$out/many.bsa" ] && [ -f "$out/big.bsa" ] && [ -f "$out/tiny.bsa" ] && [ -f "$out/many.ba2" ] &&
  [ -f "$out/big.ba2" ] && [ -f "$out/textures.ba2" ] || "$build/bench/make_archives" "$out"
export PELKRAN_BENCH_DIR=$out

# Median wall time in seconds of a command over $runs runs, after one
# warm-up. $prepare runs before each, outside the timing.
prepare=true
median() {
  $prepare; "$@" >/dev/null 2>&1 || true
  local times=()
  for _ in $(seq "$runs"); do
    local t0 t1
    $prepare
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}
cli="$build/src/cli/pelkran-cli"
clean_outputs() { rm -rf "$out/x1" "$out/x2" "$out/x3"; mkdir -p "$out/x2" "$out/x3"; sync; }

"$build/bench/bench_core" --benchmark_min_time=0.5 "$@"

list_p=$(median "$cli" list "$out/many.bsa")
list_b=$(median "$build/bench/baseline_list" "$out/many.bsa")
prepare=clean_outputs
ext_p=$(median "$cli" extract "$out/big.bsa" "$out/x1")
ext_b=$(median "$build/bench/baseline_extract" "$out/big.bsa" "$out/x2")
mb=$(du -sm --apparent-size "$out/x2" | cut -f1)
ba2_ext_p=$(median "$cli" extract "$out/big.ba2" "$out/x1")
ba2_ext_b=$(median "$build/bench/baseline_ba2_extract" "$out/big.ba2" "$out/x2")
ba2_mb=$(du -sm --apparent-size "$out/x2" | cut -f1)
tex_p=$(median "$cli" extract "$out/textures.ba2" "$out/x1")
tex_b=$(median "$build/bench/baseline_ba2_extract" "$out/textures.ba2" "$out/x2")
tex_mb=$(du -sm --apparent-size "$out/x2" | cut -f1)
rm -rf "$out/x1" "$out/x2"
prepare=true
ba2_list_p=$(median "$cli" list "$out/many.ba2")
ba2_list_b=$(median "$build/bench/baseline_ba2_list" "$out/many.ba2")
printf '\nmedians of %d runs, %d cores, load average %s\n' "$runs" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'list    pelkran-cli %.3fs  baseline parser    %.3fs  ratio %.2f\n' "$list_p" "$list_b" "$(echo "$list_p / $list_b" | bc -l)"
printf 'extract pelkran-cli %.3fs  baseline extractor %.3fs  ratio %.2f  (%d MB: %.0f MB/s vs %.0f MB/s)\n' \
  "$ext_p" "$ext_b" "$(echo "$ext_p / $ext_b" | bc -l)" "$mb" "$(echo "$mb / $ext_p" | bc -l)" "$(echo "$mb / $ext_b" | bc -l)"
printf 'BA2 list             pelkran-cli %.3fs  baseline %.3fs  ratio %.2f\n' "$ba2_list_p" "$ba2_list_b" "$(echo "$ba2_list_p / $ba2_list_b" | bc -l)"
printf 'BA2 extract general  pelkran-cli %.3fs  baseline %.3fs  ratio %.2f  (%d MB)\n' \
  "$ba2_ext_p" "$ba2_ext_b" "$(echo "$ba2_ext_p / $ba2_ext_b" | bc -l)" "$ba2_mb"
printf 'BA2 extract textures pelkran-cli %.3fs  baseline %.3fs  ratio %.2f  (%d MB)\n' \
  "$tex_p" "$tex_b" "$(echo "$tex_p / $tex_b" | bc -l)" "$tex_mb"

# Many tiny files: the cost is in the file system's calls, not in decoding.
prepare=true
[ -f "$out/tiny.tar" ] || { clean_outputs; "$cli" extract "$out/tiny.bsa" "$out/x1" && tar -cf "$out/tiny.tar" -C "$out/x1" .; }
prepare=clean_outputs
tiny_p=$(median "$cli" extract "$out/tiny.bsa" "$out/x1")
tiny_b=$(median "$build/bench/baseline_extract" "$out/tiny.bsa" "$out/x2")
tiny_t=$(median tar -xf "$out/tiny.tar" -C "$out/x3")
clean_outputs
tiny_rss=$( { /usr/bin/time -f %M "$cli" extract "$out/tiny.bsa" "$out/x1" >/dev/null; } 2>&1 | tail -1)
clean_outputs
rm -rf "$out/x1" "$out/x2" "$out/x3"
printf 'tiny    pelkran-cli %.3fs  baseline extractor %.3fs  ratio %.2f  tar -xf %.3fs  ratio %.2f  (100,000 files, peak %d KB)\n' \
  "$tiny_p" "$tiny_b" "$(echo "$tiny_p / $tiny_b" | bc -l)" "$tiny_t" "$(echo "$tiny_p / $tiny_t" | bc -l)" "$tiny_rss"

# The Data folder index: opening a Data folder of 30 archives (300,000
# entries) and 20,000 loose files, and hashing every conflict (32,000
# versions, about 240 MB) against extracting the same versions to memory,
# on one and on two threads; opening a mod manager's instance of 200 mods
# (300,000 loose files, 30 archives) over a Data folder. Medians of 5
# repetitions.
[ -f "$out/data/Game/Data/Pack29.bsa" ] || "$build/bench/make_data_folder" "$out/data" >/dev/null
# A mod manager's instance: 200 mods, 300,000 loose files, 30 archives.
[ -f "$out/instance/Instance/profiles/Default/plugins.txt" ] ||
  "$build/bench/make_mod_instance" "$out/instance" >/dev/null
printf '\nData folder (medians of 5 repetitions, load average %s)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/bench_data" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  grep '_median' | sed 's/_median//'

# Packing about 200 MB of mixed files with --jobs 1 and with every core,
# against the same compression alone on every core, against reading the
# sources and writing as many bytes as the archive alone, and against the
# floor of both together on these cores; the packer's peak memory.
printf '\nPacking (load average %s)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/bench_pack" "$cli" "$out" "${PACK_RUNS:-3}"

# Verify against extracting every entry to memory (big.bsa, big.ba2,
# textures.ba2; one thread and every core), and diff of many.bsa against a
# copy with a few changes, first with an empty hash cache and then again.
# (Archives written before make_archives stored the games' name hashes and
# whole texture mips show as damaged: remove $out to write them anew.)
printf '\nVerify and diff (load average %s)\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/bench_verify" "$out"

# Changing an archive: one file of big.bsa, big.ba2 and a stored 200 MB
# archive replaced in place, against cp of the archive (and cp then mv over
# the old one, the safe replacement the edit makes).
printf '\n'
RUNS=$runs bench/bench_edit.sh "$build" "$out"
