// Packing speed: `pelkran-cli pack` of about 200 MB of mixed files (meshes,
// textures, text, sounds, a few large files) with --jobs 1 and with every
// core, against the same compression alone (the same codecs over the same
// pieces, in memory, on every core, nothing read or written). Reports the
// median wall times, the two ratios, and the packer's peak memory.
//
//   bench_pack PELKRAN_CLI WORK_DIR [RUNS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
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
#include <zlib.h>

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
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The same compression alone: every file's content in memory, cut into the
// packer's 4 MiB pieces, compressed with the same codec on every core.
double CompressionAlone(const fs::path& root, bool lz4, unsigned threads) {
    std::vector<std::string> pieces;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string p = e.path().string();
        if (p.ends_with(".wav")) continue; // stored
        std::ifstream in(p, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        for (std::size_t at = 0; at < content.size(); at += 4 << 20) pieces.push_back(content.substr(at, 4 << 20));
    }
    std::atomic<std::size_t> next{0};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            libdeflate_compressor* c = libdeflate_alloc_compressor(6);
            std::vector<char> out;
            for (std::size_t i; (i = next++) < pieces.size();) {
                const std::string& p = pieces[i];
                if (lz4) {
                    out.resize(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(p.size()))));
                    LZ4_compress_default(p.data(), out.data(), static_cast<int>(p.size()), static_cast<int>(out.size()));
                } else if (p.size() < (4u << 20)) {
                    out.resize(libdeflate_zlib_compress_bound(c, p.size()));
                    libdeflate_zlib_compress(c, p.data(), p.size(), out.data(), out.size());
                } else {
                    z_stream zs{};
                    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
                    out.resize(deflateBound(&zs, static_cast<uLong>(p.size())) + 16);
                    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.data()));
                    zs.avail_in = static_cast<uInt>(p.size());
                    zs.next_out = reinterpret_cast<Bytef*>(out.data());
                    zs.avail_out = static_cast<uInt>(out.size());
                    deflate(&zs, Z_SYNC_FLUSH);
                    deflateEnd(&zs);
                }
            }
            libdeflate_free_compressor(c);
        });
    for (std::thread& w : workers) w.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("packing %llu MB, %u cores, medians of %d runs\n", static_cast<unsigned long long>(bytes >> 20), cores, runs);
    for (const auto& [game, ext, lz4] : {std::tuple{"fo3", ".bsa", false}, std::tuple{"sse", ".bsa", true},
                                         std::tuple{"fo4", ".ba2", false}}) {
        const std::string out = (work / (std::string("packed-") + game + ext)).string();
        std::vector<double> one, all;
        long rssOne = 0, rssAll = 0;
        for (int r = 0; r < runs; ++r) {
            const Run a = Spawn({cli, "pack", src.string(), out, "--game", game, "--jobs", "1"});
            const Run b = Spawn({cli, "pack", src.string(), out, "--game", game, "--jobs", std::to_string(cores)});
            if (a.status != 0 || b.status != 0) {
                std::fprintf(stderr, "pack failed\n");
                return 1;
            }
            one.push_back(a.seconds);
            all.push_back(b.seconds);
            rssOne = std::max(rssOne, a.maxRssKb);
            rssAll = std::max(rssAll, b.maxRssKb);
        }
        std::vector<double> alone;
        for (int r = 0; r < runs; ++r) alone.push_back(CompressionAlone(src, lz4, cores));
        const double t1 = Median(one), tn = Median(all), tc = Median(alone);
        std::printf("%-4s %s  --jobs 1 %.2fs  --jobs %u %.2fs  speed-up %.2fx  compression alone %.2fs  "
                    "pack/alone %.2f  peak memory %ld MB (jobs 1: %ld MB)  archive %llu MB\n",
                    game, lz4 ? "lz4 " : "zlib", t1, cores, tn, t1 / tn, tc, tn / tc, rssAll / 1024, rssOne / 1024,
                    static_cast<unsigned long long>(fs::file_size(out) >> 20));
    }
    return 0;
}
