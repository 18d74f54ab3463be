// SPDX-License-Identifier: GPL-3.0-or-later
// Core benchmarks on the archives that make_archives writes; the folder is
// taken from PELKRAN_BENCH_DIR (default bench/out).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <zlib.h>

#include "Bsa.h"

namespace {

std::string Archive(const char* name) {
    const char* dir = std::getenv("PELKRAN_BENCH_DIR");
    return std::string(dir ? dir : "bench/out") + "/" + name;
}

// Resident memory of the process in bytes.
double ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Load time, and the memory the loaded model holds: heap in use plus the
// resident growth of the process, which also catches directly mapped blocks.
void Load(benchmark::State& state, const char* name) {
    const std::string path = Archive(name);
    {
        const double heap0 = double(mallinfo2().uordblks), rss0 = ResidentBytes();
        TBSA bsa;
        if (std::string msg = bsa.Load(path); !msg.empty()) {
            state.SkipWithError(msg.c_str());
            return;
        }
        const double files = bsa.getHeader().filesCount;
        const double heap = double(mallinfo2().uordblks) - heap0, rss = ResidentBytes() - rss0;
        state.counters["files"] = files;
        state.counters["model_heap_MB"] = heap / 1e6;
        state.counters["model_rss_MB"] = rss / 1e6;
        state.counters["rss_bytes_per_file"] = rss / files;
    }
    for (auto _ : state) {
        TBSA bsa;
        benchmark::DoNotOptimize(bsa.Load(path));
    }
}
// The same number of files as BSA and as BA2.
BENCHMARK_CAPTURE(Load, bsa, "many.bsa")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, ba2, "many.ba2")->Unit(benchmark::kMillisecond);

// Plain single-threaded zlib over the same entries, blocks already in memory:
// the ceiling for extraction on one core.
void ZlibInflateInMemory(benchmark::State& state) {
    TBSA bsa;
    if (std::string msg = bsa.Load(Archive("big.bsa")); !msg.empty()) {
        state.SkipWithError(msg.c_str());
        return;
    }
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::uint8_t> out;
    for (TBSAFolder* folder : bsa.getFolders())
        for (const TBSAFile& file : folder->Files) {
            blocks.emplace_back(file.DataSize);
            bsa.stream()->ReadAt(file.Offset, blocks.back().data(), file.DataSize);
        }
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const auto& b : blocks) {
            std::size_t skip = 1u + b[0];
            uLongf real = b[skip] | b[skip + 1] << 8 | b[skip + 2] << 16 | uLongf(b[skip + 3]) << 24;
            out.resize(real);
            uncompress(out.data(), &real, b.data() + skip + 4, b.size() - skip - 4);
            bytes += std::int64_t(real);
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(ZlibInflateInMemory)->Unit(benchmark::kMillisecond);

// The archive core's own in-memory extraction of the same entries.
void ExtractInMemory(benchmark::State& state) {
    TBSA bsa;
    if (std::string msg = bsa.Load(Archive("big.bsa")); !msg.empty()) {
        state.SkipWithError(msg.c_str());
        return;
    }
    std::int64_t bytes = 0;
    TBSAExtractResult r;
    for (auto _ : state) {
        for (TBSAFolder* folder : bsa.getFolders())
            for (const TBSAFile& file : folder->Files) {
                file.Extract(r);
                bytes += std::int64_t(r.Data.size());
            }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(ExtractInMemory)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
