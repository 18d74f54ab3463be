// SPDX-License-Identifier: GPL-3.0-or-later
// Data folder benchmarks on the folder make_data_folder writes (taken from
// PELKRAN_BENCH_DIR/data, default bench/out/data): opening it (30 archives,
// 300,000 entries, 20,000 loose files), and hashing every conflict against
// extracting the same versions to memory, on one and on two threads; and
// opening the mod-manager instance make_mod_instance writes (from
// PELKRAN_BENCH_DIR/instance: 200 mods, 300,000 loose files, 30 archives).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "DataFolder.h"
#include "Bsa.h"

namespace {

// Measures opening a data folder, opening a mod instance, hashing conflicts and, as a yardstick
// for the hashing, extracting the same versions to memory. Options and OpenData give three of the
// benchmarks the same setup, while OpenModInstance builds its own options for another root. The
// argument of each benchmark is its thread count, read from state.range(0). A folder that fails to
// open ends the benchmark with the message from Open.
std::string Root() {
    const char* dir = std::getenv("PELKRAN_BENCH_DIR");
    return std::string(dir ? dir : "bench/out") + "/data";
}

// Both settings folders are placed below the benchmark root, so the result does not depend on
// those of the user running it.
TDataFolderOptions Options(unsigned jobs) {
    TDataFolderOptions o;
    o.MyGamesFolder = (std::filesystem::path(Root()) / "MyGames").string();
    o.AppDataFolder = (std::filesystem::path(Root()) / "AppData").string();
    o.HashCacheFile.assign(1, '-'); // no cache: every run hashes
    o.Jobs = jobs;
    return o;
}

// Open reports failure as a non-empty message. On false the benchmark is already marked as failed,
// and the caller has to return without running further iterations.
bool OpenData(benchmark::State& state, TDataFolder& d, unsigned jobs) {
    if (std::string msg = d.Open(Root() + "/Game/Data", Options(jobs)); !msg.empty()) {
        state.SkipWithError(msg.c_str());
        return false;
    }
    return true;
}

void OpenDataFolder(benchmark::State& state) {
    const auto jobs = static_cast<unsigned>(state.range(0));
    TDataCounts counts;
    for (auto _ : state) {
        TDataFolder d;
        if (!OpenData(state, d, jobs)) return;
        // Copied out because d is destroyed at the end of each iteration, while the counters are
        // set after the loop.
        counts = d.Counts();
    }
    state.counters["sources"] = double(counts.Sources);
    state.counters["files"] = double(counts.Files);
    state.counters["conflicts"] = double(counts.Conflicts);
}
// Wall time is used because the default clock counts the CPU time of the main thread and would
// miss work done on others.
BENCHMARK(OpenDataFolder)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The Data folder with the instance's 200 mods over it.
void OpenModInstance(benchmark::State& state) {
    const char* dir = std::getenv("PELKRAN_BENCH_DIR");
    const std::string root = std::string(dir ? dir : "bench/out") + "/instance";
    TDataFolderOptions o;
    o.MyGamesFolder = root + "/MyGames";
    // Points the search for Steam at a path inside the benchmark folder in place of the machine's
    // own installation.
    o.SteamRoots = {root + "/no-steam"};
    o.HashCacheFile.assign(1, '-');
    o.InstanceFolder = root + "/Instance";
    o.Jobs = static_cast<unsigned>(state.range(0));
    TDataCounts counts;
    std::size_t layers = 0, loose = 0;
    for (auto _ : state) {
        TDataFolder d;
        if (std::string msg = d.Open(root + "/Game/Data", o); !msg.empty()) {
            state.SkipWithError(msg.c_str());
            return;
        }
        counts = d.Counts();
        layers = d.Layers().size();
        loose = d.LooseFiles().size();
    }
    state.counters["layers"] = double(layers);
    state.counters["sources"] = double(counts.Sources);
    state.counters["loose"] = double(loose);
    state.counters["files"] = double(counts.Files);
    state.counters["conflicts"] = double(counts.Conflicts);
}
BENCHMARK(OpenModInstance)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every conflict hashed; the folder is opened anew before each run, and
// the last one closed, outside the timing.
void HashConflicts(benchmark::State& state) {
    const auto jobs = static_cast<unsigned>(state.range(0));
    std::int64_t bytes = 0;
    std::unique_ptr<TDataFolder> d;
    for (auto _ : state) {
        state.PauseTiming();
        // Destroys the previous folder before the next is built, so two are never in memory at
        // once.
        d.reset();
        d = std::make_unique<TDataFolder>();
        if (!OpenData(state, *d, 0)) return;
        std::uint64_t total = 0;
        state.ResumeTiming();
        // total keeps the second value of the latest progress call, and stays 0 if there is none.
        // It is added to bytes once per iteration, after the hashing has returned.
        const THashOutcome h = d->HashConflicts(
            [&](std::uint64_t, std::uint64_t t, std::string_view) { total = t; }, nullptr, jobs);
        benchmark::DoNotOptimize(h.Hashed);
        bytes += static_cast<std::int64_t>(total);
        state.counters["versions"] = double(h.Hashed);
    }
    state.SetBytesProcessed(bytes);
}
// The iteration count is fixed because the untimed reopening is invisible to the library, which
// would otherwise choose a count from the hashing time alone.
BENCHMARK(HashConflicts)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The same versions extracted to memory by the archive core (a loose file
// read whole), on as many threads, in the order of the paths.
void ExtractConflictsToMemory(benchmark::State& state) {
    const auto jobs = static_cast<unsigned>(state.range(0));
    TDataFolder d;
    if (!OpenData(state, d, 0)) return;
    // The pointers refer to providers owned by d, so d must stay open and unchanged for the whole
    // benchmark. It is never hashed here, so the filter below sees the statuses as Open left them.
    std::vector<const TDataProvider*> versions;
    for (std::uint32_t i = 0; i < d.Paths().size(); ++i)
        if (d.Status(i) == TPathStatus::Unknown)
            for (const TDataProvider& p : d.Providers(i))
                versions.push_back(&p);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::atomic<std::size_t> next{0};
        std::atomic<std::int64_t> done{0};
        // Each thread has its own result and buffer, reused from one version to the next; only the
        // two atomics are written by several threads.
        auto work = [&] {
            TBSAExtractResult r;
            std::vector<std::uint8_t> whole;
            // The atomic increment hands every index to exactly one thread, and a thread stops at
            // the first index past the end. Slow versions therefore do not hold up the other
            // thread.
            for (std::size_t k; (k = next++) < versions.size();) {
                const TDataProvider& p = *versions[k];
                // A provider with an Entry comes from an archive; otherwise Loose is the index of
                // its loose file, whose path is relative to the folder of its layer.
                if (p.Entry) {
                    p.Entry->Extract(r);
                    done += static_cast<std::int64_t>(r.Data.size());
                } else {
                    const TLooseFile& f = d.LooseFiles()[p.Loose];
                    const std::string path = d.Layers()[f.Layer].Folder + "/" + f.RelativePath;
                    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                    whole.resize(static_cast<std::size_t>(p.Size));
                    done += ::read(fd, whole.data(), whole.size());
                    ::close(fd);
                }
            }
        };
        std::vector<std::thread> threads;
        // Counts from 1 because the calling thread works too: one job starts no thread, two jobs
        // start one.
        for (unsigned j = 1; j < jobs; ++j)
            threads.emplace_back(work);
        work();
        for (std::thread& t : threads)
            t.join();
        // Read after the joins, when every thread has added its share.
        bytes += done;
    }
    state.counters["versions"] = double(versions.size());
    state.SetBytesProcessed(bytes);
}
BENCHMARK(ExtractConflictsToMemory)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
