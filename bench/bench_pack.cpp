// SPDX-License-Identifier: GPL-3.0-or-later
// Packing speed: `pelkran-cli pack` of about 200 MB of mixed files (meshes,
// textures, text, sounds, a few large files) with --jobs 1 and with every
// core, against the same compression alone (the same codecs over the same
// pieces, in memory, on every core, nothing read or written), and against
// moving the bytes alone (the sources read on every core while one thread
// writes as many bytes as the archive holds). The floor is what no packer
// on these cores can beat: the CPU time of both shared out over every core
// (or the longer of the two, if that is more). Reports the median wall
// times, the ratios, the packer's peak memory, and how far the compression
// alone scales from one core to all on this machine.
//
//   bench_pack PELKRAN_CLI WORK_DIR [RUNS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <tuple>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <libdeflate.h>
#include <lz4.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Cpus.h"
#include "Words.h"

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Mesh-like data: vertex floats on a grid with noise, compresses a little.
std::string Mesh(std::mt19937& rng, std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        const float v = static_cast<float>(i % 4096) * 0.25f + static_cast<float>(rng() % 16) * 0.001f;
        std::memcpy(&s[i], &v, 4);
    }
    return s;
}

// A BC1 texture of 1024 x 1024 with its mips: blocks drawn from a small
// palette with some noise, as real textures compress about 2:1.
std::string Texture(std::mt19937& rng) {
    std::string h(128, '\0');
    auto le = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>(v >> (8 * i));
    };
    h.replace(0, 4, "DDS ");
    le(4, 124);
    le(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    le(12, 1024);
    le(16, 1024);
    le(28, 11);
    le(76, 32);
    le(80, 0x4);
    h.replace(84, 4, "DXT1");
    le(108, 0x1000 | 0x400008);
    std::size_t size = 0;
    for (std::size_t side = 1024; side >= 1; side /= 2) size += std::max<std::size_t>(1, side / 4) * std::max<std::size_t>(1, side / 4) * 8;
    std::string data(size, '\0');
    std::uint64_t palette[16];
    for (auto& p : palette) p = (std::uint64_t(rng()) << 32) | rng();
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t b = palette[rng() % 16];
        if (rng() % 3 == 0) b ^= std::uint64_t(rng()) << 32;
        std::memcpy(&data[i], &b, 8);
    }
    return h + data;
}

std::uint64_t MakeSource(const fs::path& root) {
    std::mt19937 rng(2024);
    std::uint64_t total = 0;
    auto put = [&](const std::string& rel, const std::string& content) {
        Put(root / rel, content);
        total += content.size();
    };
    for (int i = 0; i < 800; ++i) put("meshes/m" + std::to_string(i / 100) + "/mesh" + std::to_string(i) + ".nif", Mesh(rng, 100000));
    for (int i = 0; i < 60; ++i) put("textures/t" + std::to_string(i / 20) + "/tex" + std::to_string(i) + ".dds", Texture(rng));
    for (int i = 0; i < 2000; ++i) put("interface/text/t" + std::to_string(i) + ".txt", Words(rng, 10000));
    for (int i = 0; i < 100; ++i) {
        std::string wav = Mesh(rng, 300000);
        put("sound/fx/s" + std::to_string(i) + ".wav", wav);
    }
    for (int i = 0; i < 3; ++i) put("meshes/big/large" + std::to_string(i) + ".nif", Words(rng, 10 << 20));
    return total;
}

struct Run {
    double seconds = 0;
    double cpu = 0; // user and system, all threads
    long maxRssKb = 0;
    int status = 0;
};

Run Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.maxRssKb = usage.ru_maxrss;
    r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// CPU seconds (user and system) this process has used so far.
double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Timed {
    double wall = 0, cpu = 0;
};

bool IsSound(const std::string& path) {
    return path.ends_with(".wav") || path.ends_with(".xwm") || path.ends_with(".fuz");
}

// Every file to pack, in name order (what they cost does not depend on it).
std::vector<fs::path> SourceFiles(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

constexpr std::size_t kPiece = 4 << 20;

// One piece as the packer compresses it: a file of at most 4 MiB is one
// zlib stream (libdeflate) or one LZ4 frame block; a larger file's pieces
// are raw deflate streams (libdeflate) with their Adler-32, or independent
// LZ4 blocks. Joining the deflate pieces is the packer's own work, left
// out here.
struct Piece {
    const std::string* content = nullptr;
    std::size_t start = 0, length = 0;
    bool whole = true;
};

// The same compression alone: every file's content in memory, cut into the
// packer's pieces and compressed the packer's way on every core; sounds,
// which the packer stores, and empty files are left out. Nothing is read
// or written.
Timed CompressionAlone(const std::vector<fs::path>& files, bool lz4, unsigned threads) {
    std::vector<std::string> contents;
    for (const fs::path& p : files) {
        if (IsSound(p.string())) continue;
        std::ifstream in(p, std::ios::binary);
        contents.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<Piece> pieces;
    for (const std::string& c : contents) {
        if (c.empty()) continue;
        for (std::size_t at = 0; at < c.size(); at += kPiece)
            pieces.push_back({&c, at, std::min(kPiece, c.size() - at), c.size() <= kPiece});
    }
    std::atomic<std::size_t> next{0};
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            libdeflate_compressor* c = libdeflate_alloc_compressor(6);
            std::vector<char> out(LZ4_compressBound(kPiece) + (1 << 20));
            for (std::size_t i; (i = next++) < pieces.size();) {
                const Piece& p = pieces[i];
                const auto* in = reinterpret_cast<const std::uint8_t*>(p.content->data() + p.start);
                if (lz4) {
                    LZ4_compress_default(reinterpret_cast<const char*>(in), out.data(),
                                         static_cast<int>(p.length), static_cast<int>(out.size()));
                } else if (p.whole) {
                    libdeflate_zlib_compress(c, in, p.length, out.data(), out.size());
                } else {
                    volatile std::uint32_t adler = libdeflate_adler32(1, in, p.length);
                    (void)adler;
                    libdeflate_deflate_compress(c, in, p.length, out.data(), out.size());
                }
            }
            libdeflate_free_compressor(c);
        });
    for (std::thread& w : workers) w.join();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
            CpuSeconds() - cpu0};
}

// Starts from a clean page cache state for writing: the file at path gone
// and nothing of earlier runs left to write back during the next.
void Clear(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    ::sync();
}

// Moving the bytes alone, what packing does besides compressing: every
// source file read (opened, read in 4 MiB pieces, closed) on every core,
// while one more thread writes as many bytes as the archive holds into a
// new file, in 4 MiB writes.
Timed ReadWriteAlone(const std::vector<fs::path>& files, const fs::path& target,
                     std::uint64_t archiveBytes, unsigned threads) {
    Clear(target);
    std::vector<char> junk(kPiece);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 2654435761u >> 13);
    std::atomic<std::size_t> next{0};
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < threads; ++t)
        readers.emplace_back([&] {
            std::unique_ptr<char[]> buffer(new char[kPiece]);
            for (std::size_t i; (i = next++) < files.size();) {
                const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                for (off_t at = 0;;) {
                    const ssize_t got = ::pread(fd, buffer.get(), kPiece, at);
                    if (got <= 0) break;
                    at += got;
                }
                ::close(fd);
            }
        });
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::uint64_t at = 0; out >= 0 && at < archiveBytes;) {
        const ssize_t put = ::pwrite(out, junk.data(), std::min<std::uint64_t>(kPiece, archiveBytes - at),
                                     static_cast<off_t>(at));
        if (put <= 0) break;
        at += static_cast<std::uint64_t>(put);
    }
    if (out >= 0) ::close(out);
    for (std::thread& r : readers) r.join();
    const Timed t{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                  CpuSeconds() - cpu0};
    Clear(target);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_pack PELKRAN_CLI WORK_DIR [RUNS]\n");
        return 2;
    }
    const std::string cli = argv[1];
    const fs::path work = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const fs::path src = work / "pack-src";
    if (!fs::exists(src / "meshes")) {
        const std::uint64_t total = MakeSource(src);
        std::printf("wrote %llu MB of files to pack into %s\n", static_cast<unsigned long long>(total >> 20), src.c_str());
    }
    std::uint64_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(src))
        if (e.is_regular_file()) bytes += e.file_size();
    const unsigned cores = UsableCpus();
    std::printf("packing %llu MB, %u cores, medians of %d runs\n", static_cast<unsigned long long>(bytes >> 20), cores, runs);
    const std::vector<fs::path> files = SourceFiles(src);
    for (const auto& [game, ext, lz4] : {std::tuple{"fo3", ".bsa", false}, std::tuple{"sse", ".bsa", true},
                                         std::tuple{"fo4", ".ba2", false}}) {
        const fs::path out = work / (std::string("packed-") + game + ext);
        std::vector<double> one, all, allCpu;
        long rssOne = 0, rssAll = 0;
        // Each run writes a new archive: replacing the last one would add
        // the file system's cost of dropping it.
        for (int r = 0; r < runs; ++r) {
            Clear(out);
            const Run a = Spawn({cli, "pack", src.string(), out.string(), "--game", game, "--jobs", "1"});
            Clear(out);
            const Run b = Spawn({cli, "pack", src.string(), out.string(), "--game", game, "--jobs",
                                 std::to_string(cores)});
            if (a.status != 0 || b.status != 0) {
                std::fprintf(stderr, "pack failed\n");
                return 1;
            }
            one.push_back(a.seconds);
            all.push_back(b.seconds);
            allCpu.push_back(b.cpu);
            rssOne = std::max(rssOne, a.maxRssKb);
            rssAll = std::max(rssAll, b.maxRssKb);
        }
        const std::uint64_t archive = fs::file_size(out);
        std::vector<double> alone, aloneCpu, aloneOne, moving, movingCpu;
        for (int r = 0; r < runs; ++r) {
            const Timed c = CompressionAlone(files, lz4, cores);
            alone.push_back(c.wall);
            aloneCpu.push_back(c.cpu);
            aloneOne.push_back(CompressionAlone(files, lz4, 1).wall);
            const Timed m = ReadWriteAlone(files, work / "read-write-alone.bin", archive, cores);
            moving.push_back(m.wall);
            movingCpu.push_back(m.cpu);
        }
        const double t1 = Median(one), tn = Median(all), tc = Median(alone), tm = Median(moving);
        // No schedule on these cores does the compression and the moving of
        // the bytes in less than their CPU time shared out over every core.
        const double floor = std::max({tc, tm, (Median(aloneCpu) + Median(movingCpu)) / cores});
        std::printf("%-4s %s  --jobs 1 %.2fs  --jobs %u %.2fs  speed-up %.2fx  compression alone %.2fs  "
                    "pack/alone %.2f  read+write alone %.2fs  floor %.2fs  pack/floor %.2f  "
                    "peak memory %ld MB (jobs 1: %ld MB)  archive %llu MB\n",
                    game, lz4 ? "lz4 " : "zlib", t1, cores, tn, t1 / tn, tc, tn / tc, tm, floor,
                    tn / floor, rssAll / 1024, rssOne / 1024, static_cast<unsigned long long>(archive >> 20));
        // CPU seconds, which other load on the machine changes far less than
        // the wall times.
        std::printf("          cpu: pack --jobs %u %.2fs  compression alone %.2fs  read+write alone %.2fs  "
                    "pack/(alone+read+write) %.2f\n",
                    cores, Median(allCpu), Median(aloneCpu), Median(movingCpu),
                    Median(allCpu) / (Median(aloneCpu) + Median(movingCpu)));
        // How far these cores scale at all: the compression alone on one
        // core against on every core, the most any speed-up can reach here.
        std::printf("          compression alone on 1 core %.2fs: it scales %.2fx to %u cores\n",
                    Median(aloneOne), Median(aloneOne) / tc, cores);
    }
    return 0;
}
