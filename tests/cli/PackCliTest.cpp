// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli pack: what it prints, what it writes, its exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "BoundedRun.h"
#include "DataWriter.h"
#include "Dds.h"
#include "Bsa.h"
#include "FileText.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Runs the command-line tool through the shell and judges it by its exit status, its two output
// streams and the files it leaves. The fixture keeps sources, archives and the captured streams in
// one temporary folder and hands back a run as a CliRun. The first test also sends the data round:
// what is packed must come back unchanged through list and extract.
struct CliRun {
    int status;
    std::string out, err;
};

class PackCli : public ::testing::Test {
  protected:
    CliRun cli(const std::string& args, const std::string& before = "") {
        const std::string cmd = before + std::string(PELKRAN_CLI) + " " + args + " >" + (dir / "stdout") +
                                " 2>" + (dir / "stderr");
        const int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stdout"), ReadFile(dir / "stderr")};
    }
    static std::string q(const std::string& s) { return "'" + s + "'"; }
    void put(const std::string& rel, const std::string& content) {
        fs::create_directories(fs::path(dir / rel).parent_path());
        std::ofstream(dir / rel, std::ios::binary) << content;
    }
    TempDir dir;
};

TEST_F(PackCli, PacksListsAndExtractsBack) {
    put("src/meshes/a.nif", std::string(5000, 'a'));
    put("src/sound/b.wav", std::string(3000, 'b'));
    put("src/Mod.esp", "plugin");
    // The archives made with one and with three jobs are compared byte for byte below, so the
    // order in which jobs finish must not show in the output.
    for (const char* jobs : {"1", "3"}) {
        const std::string out = dir / (std::string("out") + jobs + ".bsa");
        CliRun r = cli("pack " + q(dir / "src") + " " + q(out) + " --game skyrim --embed-names --jobs " + jobs);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, out + "\t" + std::to_string(fs::file_size(out)) + "\n");
        EXPECT_NE(r.err.find("note: Not packed, being directly in the source folder: Mod.esp"), std::string::npos)
            << r.err;
    }
    EXPECT_TRUE(ReadFile(dir / "out1.bsa") == ReadFile(dir / "out3.bsa"));
    CliRun r = cli("list " + q(dir / "out1.bsa"));
    EXPECT_EQ(r.status, 0) << r.err;
    // Folders in hash order; the sound stored after its embedded name
    // (length byte and "sound\b.wav").
    EXPECT_TRUE(r.out.starts_with("sound\\b.wav\t3000\t" + std::to_string(1 + 11 + 3000) +
                                  "\tstored\nmeshes\\a.nif\t5000\t"))
        << r.out;
    EXPECT_TRUE(r.out.ends_with("\tcompressed\n")) << r.out;
    r = cli("extract " + q(dir / "out1.bsa") + " " + q(dir / "x"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "x/meshes/a.nif"), std::string(5000, 'a'));
    EXPECT_EQ(ReadFile(dir / "x/sound/b.wav"), std::string(3000, 'b'));
}

TEST_F(PackCli, PluginArchivesGoIntoTheFolderNamedAsTheGameLoadsThem) {
    put("src/meshes/a.nif", "mesh");
    put("src/textures/a.dds", "not really a texture");
    fs::create_directories(dir / "Data");
    CliRun r = cli("pack " + q(dir / "src") + " " + q(dir / "Data") + " --game fo4 --plugin Mod.esp");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("a.dds\" is not a DDS file"), std::string::npos) << r.err;
    // The mesh is fine by itself, yet one bad texture must keep its archive from being left behind
    // too.
    EXPECT_TRUE(fs::is_empty(dir / "Data"));
    fs::remove(dir / "src/textures/a.dds");
    r = cli("pack " + q(dir / "src") + " " + q(dir / "Data") + " --game sse --plugin Mod.esp");
    EXPECT_EQ(r.status, 0) << r.err;
    // + binds tighter than /, so the tab, size and newline join the name before dir is put in
    // front.
    EXPECT_EQ(r.out, dir / "Data/Mod.bsa" + std::string("\t") + std::to_string(fs::file_size(dir / "Data/Mod.bsa")) + "\n");
}

// A BC1 DDS file of one mip, its pixels zero.
std::string Bc1Dds(std::uint16_t width, std::uint16_t height) {
    std::string file(kDdsMaxHeaderSize, '\0');
    file.resize(BuildDdsHeader({height, width, 1, 71, false}, reinterpret_cast<std::uint8_t*>(file.data())));
    return file + std::string(std::size_t{(width + 3u) / 4} * ((height + 3u) / 4) * 8, '\0');
}

TEST_F(PackCli, TexturesThePreviewRefusesDoNotPack) {
    // Sides over 16384 are refused as the texture command refuses them; a
    // header size field of 0xFFFFFFFF is not trusted by either.
    put("src/textures/ok.dds", Bc1Dds(16384, 4));
    put("src/textures/big.dds", Bc1Dds(16385, 4));
    const std::string out = dir / "t.ba2";
    CliRun r = cli("pack " + q(dir / "src") + " " + q(out) + " --game fo4 --format textures");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("big.dds\" cannot go into an archive: The texture is too large (16385 × 4"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(out));
    // Packed into a BSA, which does not read texture headers, it is what
    // the texture command refuses with the same words.
    const std::string bsa = dir / "t.bsa";
    r = cli("pack " + q(dir / "src") + " " + q(bsa) + " --game sse");
    ASSERT_EQ(r.status, 0) << r.err;
    r = cli("texture " + q(bsa) + " textures\\\\big.dds " + q(dir / "big.png"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("The texture is too large (16385 × 4"), std::string::npos) << r.err;

    fs::remove(dir / "src/textures/big.dds");
    std::string odd = Bc1Dds(64, 64);
    for (int i = 4; i < 8; ++i) odd[i] = '\xFF';
    put("src/textures/odd.dds", odd);
    r = cli("pack " + q(dir / "src") + " " + q(out) + " --game fo4 --format textures");
    EXPECT_EQ(r.status, 0) << r.err;
    r = cli("list " + q(out));
    EXPECT_NE(r.out.find("textures\\odd.dds"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("textures\\ok.dds"), std::string::npos) << r.out;
}

TEST_F(PackCli, WrongArgumentsAndRefusalsExitWith2) {
    put("src/meshes/a.nif", "mesh");
    // The first element is spelled out as std::string because a braced list in a range for needs
    // one type throughout.
    for (const std::string& args : {std::string("pack"), "pack " + q(dir / "src"),
                                    "pack " + q(dir / "src") + " " + q(dir / "a.bsa") + " --jobs 0",
                                    "pack " + q(dir / "src") + " " + q(dir / "a.bsa") + " --bogus",
                                    "pack " + q(dir / "src") + " " + q(dir / "a.zip"),
                                    "pack " + q(dir / "src") + " " + q(dir / "a.bsa") + " --game fo4",
                                    "pack " + q(dir / "src") + " " + q(dir / "src/meshes/in.bsa")}) {
        CliRun r = cli(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("pelkran-cli: "), std::string::npos) << args;
        EXPECT_EQ(r.out, "") << args;
    }
    EXPECT_FALSE(fs::exists(dir / "a.bsa"));
    EXPECT_FALSE(fs::exists(dir / "src/meshes/in.bsa"));
}

TEST_F(PackCli, WalksReadEachFolderOnceAndStayBounded) {
    // Each case: a source folder, how the run ends, what it says and, when
    // it packs, how many entries the archive holds. Every run finishes in
    // time and small.
    struct Case {
        const char* name;
        std::function<std::string()> setup; // the source folder
        int status;
        std::vector<std::string> said;
        std::size_t entries;
    };
    std::string deepest = dir / "src/meshes/l0"; // where the last level's two links lie
    for (int k = 0; k < 17; ++k) deepest += "/a";
    const std::vector<Case> cases = {
        {"links that meet again, 18 levels of them",
         [&] {
             // l1 to l18 are reached by 2^k routes each: packed once, under
             // meshes/l0/a/a/..., the first route in path order.
             testdata::LinkDiamond(dir / "src/meshes", 19);
             return dir / "src";
         },
         0,
         {"note: Not packed again: \"" + deepest + "/b\" is the folder \"" + deepest +
              "/a\", packed under that name",
          "note: ... and 26 more folders reached again or not followed"},
         19},
        {"a source on a pseudo file system", [] { return std::string("/proc/self"); }, 2,
         {"lies on a pseudo file system (proc), which is not packed"}, 0},
        {"folders 140 levels deep",
         [&] {
             std::string deep = dir / "deep/meshes";
             for (int k = 0; k < 140; ++k) deep += "/d";
             put(deep.substr(dir.path().size() + 1) + "/x.nif", "x");
             return dir / "deep";
         },
         2, {"levels deep"}, 0},
    };
    std::size_t ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = c.setup(), out = dir / ("out" + std::to_string(ran) + ".bsa");
        const std::string cmd = "exec " + std::string(PELKRAN_CLI) + " pack " + q(src) + " " + q(out) +
                                " --game sse >" + q(dir / "stdout") + " 2>" + q(dir / "stderr");
        const TBoundedRun run = RunBounded(cmd, dir / "peak", std::chrono::seconds(30));
        ASSERT_TRUE(run.finished) << "not finished within 30 s";
        const std::string err = ReadFile(dir / "stderr");
        EXPECT_EQ(run.status, c.status) << err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_LT(run.peakMb, 300u);
#endif
        for (const std::string& part : c.said) EXPECT_NE(err.find(part), std::string::npos) << part << "\n" << err;
        if (c.status == 0) {
            CliRun r = cli("list " + q(out));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), c.entries) << r.out;
            EXPECT_NE(r.out.find("meshes\\l0\\a\\a\\f2.nif\t"), std::string::npos) << r.out;
        } else {
            EXPECT_FALSE(fs::exists(out));
        }
        ++ran;
    }
    EXPECT_EQ(ran, 3u);
}

// CRC-32 of a file, read in pieces.
std::uint32_t FileCrc(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    uLong crc = crc32(0, nullptr, 0);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(in.gcount()));
    return static_cast<std::uint32_t>(crc);
}

// Stored files go through the ring of pieces as compressed ones do: a
// 600 MB file stored because every file is (--compress none), because it
// is a sound, or because it is a BA2 3 chunk over 16 MiB (a raw LZ4 block
// is made whole) is packed in a bounded amount of memory, and it comes
// back whole. The file is sparse but for a few random blocks, at its
// start, across the first piece's end, in its middle and at its end.
TEST_F(PackCli, LargeStoredFilesArePackedInBoundedMemory) {
    struct Case {
        const char* what;
        std::string path, out, args;
    };
    const std::vector<Case> cases = {
        {"--compress none", "meshes/big.nif", "a.bsa", "--game sse --compress none"},
        {"a sound", "sound/big.wav", "b.bsa", "--game fo3"},
        {"a BA2 3 chunk over 16 MiB", "meshes/big.nif", "c.ba2", "--game starfield --version 3"},
    };
    const std::uint64_t size = 600ull << 20;
    std::size_t ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "src");
        const std::string file = dir / ("src/" + c.path);
        fs::create_directories(fs::path(file).parent_path());
        {
            std::ofstream(file, std::ios::binary);
            fs::resize_file(file, size);
            std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
            std::mt19937 rng(static_cast<std::uint32_t>(ran));
            std::string block(65536, '\0');
            for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{(4 << 20) - 1000}, size / 2, size - 65536}) {
                for (char& ch : block) ch = static_cast<char>(rng());
                io.seekp(static_cast<std::streamoff>(at));
                io.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        const std::string out = dir / c.out;
        const std::string peakFile = dir / "peak";
        CliRun r = cli("pack " + q(dir / "src") + " " + q(out) + " " + c.args,
                       std::string(PELKRAN_PEAK_RSS) + " " + q(peakFile) + " ");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::uint64_t peakMb = std::stoull(ReadFile(peakFile)) >> 10;
        RecordProperty(std::string("PeakRssMb") + std::to_string(ran), std::to_string(peakMb));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_LT(peakMb, 150u) << "peak " << peakMb << " MB";
#endif
        TBSA bsa;
        ASSERT_EQ(bsa.Load(out), "");
        ASSERT_EQ(bsa.getFolders().size(), 1u);
        ASSERT_EQ(bsa.getFolders().front()->Files.size(), 1u);
        TBSAFile& entry = bsa.getFolders().front()->Files[0];
        EXPECT_FALSE(entry.Compressed);
        uLong crc = crc32(0, nullptr, 0);
        std::uint64_t got = 0;
        TBSAExtractResult result;
        ASSERT_TRUE(entry.Stream(
            [&](const std::uint8_t* data, std::size_t n) {
                crc = crc32(crc, data, static_cast<uInt>(n));
                got += n;
                return true;
            },
            result))
            << result.ErrorMsg;
        EXPECT_EQ(got, size);
        EXPECT_EQ(static_cast<std::uint32_t>(crc), FileCrc(file));
        fs::remove(out);
        ++ran;
    }
    EXPECT_EQ(ran, cases.size());
}

// --split-size: sizes too large say so and give the largest, however
// large (digits past what 64 bits hold, units that take it past), and
// sizes too small or unreadable say what it takes.
TEST_F(PackCli, SplitSizesTooLargeOrTooSmall) {
    put("src/meshes/a.nif", "mesh");
    const std::string large = "is too large: the largest is 256G (274877906944 bytes)";
    const std::string small = "--split-size takes a size of at least 4096 bytes";
    const std::vector<std::pair<std::string, std::string>> sizes = {
        {"1T", large},  {"16E", large}, {"257G", large}, {"99999999999999999999", large},
        {"18446744073709551616", large}, {"4000000000000k", large},
        {"4095", small}, {"0", small},  {"3K", small},
        {"1X", small},  {"M", small},   {"-5M", small},
    };
    for (const auto& [size, said] : sizes) {
        CliRun r = cli("pack " + q(dir / "src") + " " + q(dir / "a.bsa") + " --split-size " + size);
        EXPECT_EQ(r.status, 2) << size;
        EXPECT_NE(r.err.find(said), std::string::npos) << size << ": " << r.err;
        if (said == large) {
            EXPECT_NE(r.err.find("--split-size " + size + " is"), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "a.bsa"));
    for (const char* size : {"4096", "4k", "500M", "256G", "256g"}) {
        CliRun r = cli("pack " + q(dir / "src") + " " + q(dir / "a.bsa") + " --split-size " + size);
        EXPECT_EQ(r.status, 0) << size << ": " << r.err;
    }
}

// Packing for a plugin again with fewer files: the archives of the first
// run that the second does not write are removed, and the note names them.
TEST_F(PackCli, PackingForAPluginAgainRemovesWhatTheFirstRunLeft) {
    std::mt19937 rng(5);
    for (int i = 0; i < 6; ++i) {
        std::string content(1500000, '\0');
        for (char& ch : content) ch = static_cast<char>(rng());
        put("src/meshes/m" + std::to_string(i) + ".nif", content);
    }
    fs::create_directories(dir / "Data");
    const std::string args = "pack " + q(dir / "src") + " " + q(dir / "Data") + " --plugin X.esp --game fo3 --split-size 4M";
    CliRun r = cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir / "Data/X3.bsa")) << r.out;
    for (int i = 1; i < 6; ++i) fs::remove(dir / ("src/meshes/m" + std::to_string(i) + ".nif"));
    r = cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir / "Data/X.bsa" + std::string("\t") + std::to_string(fs::file_size(dir / "Data/X.bsa")) + "\n");
    EXPECT_NE(r.err.find("note: Removed \"X2.bsa\", \"X3.bsa\", left by an earlier pack for plugin \"X.esp\""),
              std::string::npos)
        << r.err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / "Data")) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"X.bsa"});
}

} // namespace
