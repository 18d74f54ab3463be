// SPDX-License-Identifier: GPL-3.0-or-later
// The hash cache at scale: a database of 10 million hashes (1,000 archives
// of 10,000 entries each, written once below DIR and reused), then the
// lookups a Data folder with 100,000 conflicts makes when it opens (two
// versions each, in two archives chosen at random), timed, with the peak
// memory of the looking process.
//
//   bench_hash_cache DIR [ENTRIES [CONFLICTS]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ContentHash.h"

namespace {

// Builds a large hash database once, then times a new THashCache answering random lookups from it.
// main creates small archive files and stats them, since Key puts their size and modification time
// into every key; a forked child then fills and saves the database, and the parent does the
// lookups. Each stored hash has the archive number as its first half, which lets the parent check
// the answers. The archive files must stay untouched between runs, or the keys would no longer
// equal the stored ones.
constexpr int kArchives = 1000;
// No cap gets in the way of the benchmark's size.
constexpr std::uint64_t kNoCap = std::uint64_t{1} << 40;

std::string Archive(const std::string& dir, int a) {
    char name[64];
    std::snprintf(name, sizeof name, "/Data/Mod %04d - Textures.bsa", a);
    return dir + name;
}

// Spreads the entries over 97 folders, while the full number keeps each name unique: 98 becomes
// piece 98 in set 1.
std::string Entry(int i) {
    return "textures\\armor\\set " + std::to_string(i % 97) + "\\piece " + std::to_string(i) +
           "_d.dds";
}

// The modification time becomes one count of nanoseconds, so 5 s and 7 ns give 5000000007. The
// cast comes before the multiplication so that it is done in 64 bits.
THashKey Key(const std::string& file, const struct stat& st, int i) {
    return {file, static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, Entry(i)};
}

// "VmHWM" or "VmRSS" of this process, in KB.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The field must start the line. The extra 1 skips the colon, and atol passes over the blanks
    // and stops at the unit.
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size() + 1);
    return -1;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_hash_cache DIR [ENTRIES [CONFLICTS]]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long entries = argc > 2 ? std::atol(argv[2]) : 10000000;
    const int conflicts = argc > 3 ? std::atoi(argv[3]) : 100000;
    const int perArchive = static_cast<int>(entries / kArchives);
    const std::string db = dir + "/content-hashes.sqlite";
    // The entry count is part of the marker's name, so asking for a count not built before starts
    // a new build.
    const std::string done = db + ".complete-" + std::to_string(entries);

    std::filesystem::create_directories(dir + "/Data");
    // Existing files are left alone, as rewriting them would change their modification times and
    // with them the keys.
    for (int a = 0; a < kArchives; ++a)
        if (!std::filesystem::exists(Archive(dir, a))) std::ofstream(Archive(dir, a)) << "BSA" << a;
    std::vector<struct stat> stats(kArchives);
    for (int a = 0; a < kArchives; ++a)
        ::stat(Archive(dir, a).c_str(), &stats[static_cast<std::size_t>(a)]);

    if (!std::filesystem::exists(done)) {
        // Written by a child, so that this process's peak is the lookups' own.
        std::filesystem::remove(db);
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        // The child leaves through _exit, which runs no exit handlers and does not flush output
        // buffers copied from the parent.
        if (child == 0) {
            THashCache cache(db, kNoCap);
            for (int a = 0; a < kArchives; ++a)
                for (int i = 0; i < perArchive; ++i)
                    cache.Put(Key(Archive(dir, a), stats[static_cast<std::size_t>(a)], i),
                              {static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(i)});
            std::string error;
            if (!cache.Save(error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // The marker is written only past this check, so a build that failed or was killed is
        // started over by the next run.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
        std::ofstream(done) << "";
        std::printf("wrote %ld hashes in %.1f s\n", entries, Seconds(start));
    }
    std::printf("database: %.0f MB for %ld hashes\n",
                double(std::filesystem::file_size(db)) / (1 << 20), entries);

    // What a Data folder with that many conflicts looks up as it opens.
    std::mt19937 random(42);
    struct Lookup {
        int archive, entry;
    };
    std::vector<Lookup> lookups;
    for (int c = 0; c < conflicts; ++c) {
        const int entry = static_cast<int>(random() % static_cast<unsigned>(perArchive));
        // Both lookups ask for the same entry, in archives drawn independently; the same archive
        // can come up twice.
        for (int k = 0; k < 2; ++k)
            lookups.push_back({static_cast<int>(random() % kArchives), entry});
    }
    // The keys are made before the clock starts, so building their strings is not charged to the
    // lookups. Their memory is included in the resident size read below.
    std::vector<THashKey> keys;
    keys.reserve(lookups.size());
    for (const Lookup& l : lookups)
        keys.push_back(Key(Archive(dir, l.archive), stats[static_cast<std::size_t>(l.archive)], l.entry));
    const long before = StatusKb("VmRSS");

    // Adds user and system time over all threads of this process, with the microseconds turned
    // into a fraction of a second.
    auto cpu = [] {
        rusage u {};
        ::getrusage(RUSAGE_SELF, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    const double cpuBefore = cpu();
    const auto start = std::chrono::steady_clock::now();
    THashCache cache(db, kNoCap);
    cache.Open();
    const double opened = Seconds(start);
    std::size_t found = 0;
    TContentHash h;
    // A lookup counts only if it hits and returns the right archive number. h is compared only
    // after a hit, so a value left from an earlier lookup is not taken for an answer.
    for (std::size_t k = 0; k < keys.size(); ++k)
        found += cache.Find(keys[k], h) && h.High == static_cast<std::uint64_t>(lookups[k].archive);
    const double took = Seconds(start), cpuTook = cpu() - cpuBefore;
    // took includes opening, which is subtracted for the time per lookup: 1.2 s with 0.2 s of
    // opening over 200,000 lookups is 5 us each.
    std::printf("%d conflicts (%zu lookups, %zu found) in %.3f s, %.3f s of CPU (open %.3f s, "
                "%.1f us a lookup); RSS before the lookups %ld KB, peak %ld KB\n",
                conflicts, keys.size(), found, took, cpuTook, opened,
                (took - opened) * 1e6 / double(keys.size()), before, StatusKb("VmHWM"));
    // A single missing or wrong hash makes the run fail, so timings of an incomplete database do
    // not pass as a success.
    return found == keys.size() ? 0 : 1;
}
