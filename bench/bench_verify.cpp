// SPDX-License-Identifier: GPL-3.0-or-later
// Verify against extraction to memory, and diff of two 100,000-entry
// archives.
//
//   bench_verify DIR   (the benchmark archives of make_archives)
//
// For big.bsa, big.ba2 and textures.ba2: the median wall time of reading
// every entry into memory (TBSAFile::Extract, on one thread and on every
// core, the entries shared out as verify shares them) and of VerifyArchive
// on as many threads. Then many.bsa against a copy of it with a few
// entries changed (same size and another), removed and added: the first
// diff with an empty hash cache, and again with the cache it filled.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveDiff.h"
#include "Bsa.h"
#include "BsaWriter.h"
#include "ContentHash.h"
#include "Cpus.h"
#include "Verify.h"

namespace {

double Seconds(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(int runs, const std::function<void()>& run) {
    run(); // warm-up: the archive in the page cache
    std::vector<double> t;
    for (int i = 0; i < runs; ++i)
        t.push_back(Seconds(run));
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Every entry extracted into memory (and dropped) on jobs threads.
std::uint64_t ExtractAll(const TBSA& archive, unsigned jobs) {
    std::vector<const TBSAFile*> files;
    for (const TBSAFolder* folder : archive.getFolders())
        for (const TBSAFile& file : folder->Files)
            files.push_back(&file);
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> bytes{0};
    auto work = [&] {
        TBSAExtractResult result;
        std::uint64_t mine = 0;
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            files[i]->Extract(result);
            mine += result.Data.size();
        }
        bytes += mine;
    };
    std::vector<std::thread> threads;
    for (unsigned j = 1; j < jobs; ++j)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    return bytes;
}

// many.bsa's folders (as make_archives writes them), with changes: in
// folder 10 two contents of the same size and one of another, in folder
// 500 three files gone, in folder 1500 three new ones.
std::vector<testbsa::Folder> ManyChanged() {
    std::vector<testbsa::Folder> many;
    for (int f = 0; f < 2000; ++f) {
        testbsa::Folder folder{"textures\\architecture\\city" + std::to_string(f / 50) + "\\block" +
                                   std::to_string(f),
                               {}};
        for (int i = 0; i < 50; ++i) {
            std::string content = std::to_string(i);
            if (f == 10 && (i == 13 || i == 27)) content[0] = 'x';
            if (f == 10 && i == 40) content += "longer";
            if (f == 500 && i < 3) continue;
            folder.files.push_back({"wall_segment_" + std::to_string(i) + "_d.dds", content});
        }
        if (f == 1500)
            for (int i = 0; i < 3; ++i)
                folder.files.push_back({"added_" + std::to_string(i) + ".dds", "a"});
        many.push_back(std::move(folder));
    }
    return many;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_verify DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const unsigned cores = UsableCpus();
    const int runs = 5;
    std::printf("%-14s %7s %-9s %10s %10s %7s\n", "archive", "MB", "threads", "extract s",
                "verify s", "ratio");
    for (const char* name : {"big.bsa", "big.ba2", "textures.ba2"}) {
        TBSA archive;
        if (std::string msg = archive.Load(dir + "/" + name); !msg.empty()) {
            std::fprintf(stderr, "%s\n", msg.c_str());
            return 2;
        }
        const double mb = static_cast<double>(ExtractAll(archive, cores)) / (1 << 20);
        for (unsigned jobs : {1u, cores}) {
            const double extract = Median(runs, [&] { ExtractAll(archive, jobs); });
            TVerifyResult result;
            const double verify =
                Median(runs, [&] { result = VerifyArchive(archive, {}, nullptr, jobs); });
            std::printf("%-14s %7.1f %-9u %10.3f %10.3f %7.2f   (%zu damaged of %llu)\n", name, mb,
                        jobs, extract, verify, verify / extract, result.Damaged.size(),
                        static_cast<unsigned long long>(result.Entries));
        }
    }

    const std::string copy = dir + "/many-changed.bsa";
    testbsa::WriteArchive(copy, ManyChanged(),
                          {.version = 104, .archiveFlags = 0x3, .nameHashes = true});
    const std::string cacheFile = dir + "/diff-bench-hashes.sqlite";
    std::filesystem::remove(cacheFile);
    TBSA a, b;
    if (!a.Load(dir + "/many.bsa").empty() || !b.Load(copy).empty()) return 2;
    for (const char* run : {"empty cache", "filled cache"}) {
        // Each run loads the archives anew, as the command does.
        TArchiveDiff diff;
        const double t = Seconds([&] {
            TBSA x, y;
            x.Load(dir + "/many.bsa");
            y.Load(copy);
            THashCache cache(cacheFile);
            diff = DiffArchives(x, y, &cache, {}, nullptr, cores);
        });
        std::printf(
            "diff many.bsa many-changed.bsa, %s: %.3f s  (%zu added, %zu removed, %zu changed, "
            "%zu same; %llu hashed, %llu from the cache)\n",
            run, t, diff.Count(TDiffStatus::Added), diff.Count(TDiffStatus::Removed),
            diff.Count(TDiffStatus::Changed), diff.Count(TDiffStatus::Same),
            static_cast<unsigned long long>(diff.Hashed),
            static_cast<unsigned long long>(diff.FromCache));
    }
    // Large contents, whose hashes the cache keeps: textures.ba2 against a
    // copy of it.
    const std::string texturesCopy = dir + "/textures-copy.ba2";
    std::filesystem::copy_file(dir + "/textures.ba2", texturesCopy,
                               std::filesystem::copy_options::overwrite_existing);
    for (const char* run : {"empty cache", "filled cache"}) {
        TArchiveDiff diff;
        const double t = Seconds([&] {
            TBSA x, y;
            x.Load(dir + "/textures.ba2");
            y.Load(texturesCopy);
            THashCache cache(cacheFile);
            diff = DiffArchives(x, y, &cache, {}, nullptr, cores);
        });
        std::printf(
            "diff textures.ba2 and a copy, %s: %.3f s  (%zu same; %llu hashed, %llu from the "
            "cache)\n",
            run, t, diff.Count(TDiffStatus::Same), static_cast<unsigned long long>(diff.Hashed),
            static_cast<unsigned long long>(diff.FromCache));
    }
    std::filesystem::remove(texturesCopy);
    const double load = Median(runs, [&] {
        TBSA x, y;
        x.Load(dir + "/many.bsa");
        y.Load(copy);
    });
    std::printf("(loading both archives alone: %.3f s)\n", load);
    std::filesystem::remove(cacheFile);
    return 0;
}
