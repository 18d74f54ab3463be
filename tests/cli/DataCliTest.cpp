// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli data: the merged listing of a Data folder, line by line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "BoundedRun.h"
#include "DataWriter.h"
#include "FileText.h"
#include "ReadOnlyMount.h"
#include "TempDir.h"

using testdata::Ba2;
using testdata::Bsa;
using testdata::Put;

namespace {

// Builds a small game install in a temporary folder for each test, runs the pelkran-cli binary on
// it through a shell, and checks exit status, standard output and standard error. The fixture's
// SetUp writes plugins, archives, loose files and settings; a test then adds or replaces files
// before it runs the tool. Runs within one test share the hash cache under dir, so their order
// matters where a later run is expected to know what an earlier one hashed. Tests that need a time
// limit, a memory reading, a read-only mount or a different output target put together their own
// command line instead of calling cli().
struct CliRun {
    // The tool's exit code, or -1 when the shell did not exit normally, so that a death by signal
    // can't be taken for one of the tool's own codes.
    int status;
    std::string out, err;
};

class DataCli : public ::testing::Test {
  protected:
    // Must stay above data: members are initialised in the order of declaration, and data is built
    // from dir.
    TempDir dir;
    const std::string data = dir / "Game/Data";

    // env: more variables for the run ("NAME='value' ...").
    CliRun cli(const std::string& args, const std::string& env = "") {
        // The hash cache goes into the fixture, through XDG_CACHE_HOME.
        std::string cmd = "XDG_CACHE_HOME='" + (dir / "cache") + "' HOME='" + dir.path() + "' " +
                          env + " " + std::string(PELKRAN_CLI) + " " + args + " >" +
                          (dir / "stdout") + " 2>" +
                          (dir / "stderr");
        // env stands between the assignments and the program, so it may end in a wrapper command:
        // the shell takes the first word that is not an assignment as the command, and "timeout
        // 60" then starts the tool.
        int rc = std::system(cmd.c_str());
        // Both files are overwritten by the next run, so their text is copied into the result
        // here.
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stdout"),
                ReadFile(dir / "stderr")};
    }
    // Quotes an argument for the shell, so that spaces, brackets and escape bytes reach the tool
    // unchanged. The string itself must hold no single quote, which would end the quoting early.
    std::string q(const std::string& s) { return "'" + s + "'"; }
    // The settings folders most runs are pointed at. The text begins with a space, so it can be
    // appended straight to other arguments.
    std::string folders() {
        return " --mygames " + q(dir / "MyGames") + " --appdata " + q(dir / "AppData");
    }

    // The contents are picked so that each status turns up: equal sizes with other bytes (a.nif),
    // equal bytes (same.nif), other sizes (b.nif) and a single provider (c.nif, only.dds). Many
    // expected listings below spell out these names and sizes, so a change here changes them too.
    void SetUp() override {
        Put(dir / "Game/SkyrimSE.exe", "MZ");
        Put(data + "/Skyrim.esm", testdata::PluginHeader(1));
        Put(data + "/Mod.esp", testdata::PluginHeader(0));
        // Makes Mod.esp active, which is what loads "Mod - Textures.bsa". Skyrim.esm is not
        // listed, yet Mod.esp is expected at load order 0x01, behind it.
        Put(dir / "AppData/Plugins.txt", "*Mod.esp\n");
        Put(dir / "MyGames/Skyrim.ini", "[Archive]\nsResourceArchiveList=Base.bsa\n");
        // The spelling of case differs from the other providers' on purpose: "Meshes\A.nif" here
        // and "meshes\a.nif" in the mod's archive have to merge into one lower-case path.
        Bsa(data + "/Base.bsa",
            {{"Meshes\\A.nif", "base a"},
             {"meshes\\same.nif", "same"},
             {"meshes\\b.nif", "bb"},
             {"meshes\\c.nif", "only in the base"}},
            true);
        // The two spaces in "mod  a" make it six bytes, as long as "base a", so the sizes can't
        // tell the two apart and only a hash can.
        Bsa(data + "/Mod - Textures.bsa",
            {{"meshes\\a.nif", "mod  a"}, {"meshes\\same.nif", "same"}});
        // Seven bytes against the two of Base.bsa's b.nif: the difference shows without hashing.
        Put(data + "/Meshes/B.nif", "loose b");
        Put(data + "/textures/only.dds", "o");
    }
};

// Runs three times on one cache: without hashes, with --hash, and again without it. The middle run
// fills the cache that the last one reads.
TEST_F(DataCli, OneLinePerPathWithWinnerSizeStatusAndProviders) {
    CliRun r = cli("data " + q(data) + folders());
    EXPECT_EQ(r.status, 0) << r.err;
    // The columns are path, winner, winner's size, status and providers, winner first. Without
    // hashes, equal sizes give "unknown" (a.nif 6 and 6, same.nif 4 and 4), while b.nif with 7 and
    // 2 is already "different".
    EXPECT_EQ(r.out,
              "meshes\\a.nif\tMod - Textures.bsa\t6\tunknown\tMod - Textures.bsa;Base.bsa\n"
              "meshes\\b.nif\tloose\t7\tdifferent\tloose;Base.bsa\n"
              "meshes\\c.nif\tBase.bsa\t16\tsingle\tBase.bsa\n"
              "meshes\\same.nif\tMod - Textures.bsa\t4\tunknown\tMod - Textures.bsa;Base.bsa\n"
              "textures\\only.dds\tloose\t1\tsingle\tloose\n");

    r = cli("data --conflicts --hash " + q(data) + folders());
    EXPECT_EQ(r.status, 0) << r.err;
    // --conflicts drops the two "single" paths, c.nif and only.dds. --hash settles both unknowns:
    // a.nif becomes "different" and same.nif "identical".
    EXPECT_EQ(r.out,
              "meshes\\a.nif\tMod - Textures.bsa\t6\tdifferent\tMod - Textures.bsa;Base.bsa\n"
              "meshes\\b.nif\tloose\t7\tdifferent\tloose;Base.bsa\n"
              "meshes\\same.nif\tMod - Textures.bsa\t4\tidentical\tMod - Textures.bsa;Base.bsa\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "cache/pelkran/content-hashes.sqlite"));

    // The hashes are kept: the next run knows without --hash.
    r = cli("data --conflicts " + q(data) + folders());
    EXPECT_NE(r.out.find("\tidentical\t"), std::string::npos) << r.out;
}

// --encoding reads the archives' names in the code page given.
TEST_F(DataCli, ArchiveNamesInTheChosenEncoding) {
    // Replaces the fixture's archive by one with a single entry whose name holds four bytes above
    // 0x7F. They are valid in both code pages, so the run's choice of encoding alone decides which
    // letters come out.
    Bsa(data + "/Mod - Textures.bsa", {{"meshes\\\xF4\xE0\xE9\xEB.nif", "named"}});
    CliRun r = cli("data --encoding 1251 " + q(data) + folders());
    EXPECT_EQ(r.status, 0) << r.err;
    // In code page 1251 the bytes F4 E0 E9 EB are U+0444, U+0430, U+0439 and U+043B, and the
    // listing prints them as UTF-8. The size 5 is the length of "named".
    EXPECT_NE(r.out.find("meshes\\\u0444\u0430\u0439\u043B.nif\tMod - Textures.bsa\t5\tsingle"),
              std::string::npos)
        << r.out;
    r = cli("data " + q(data) + folders()); // Automatic: Windows-1252 here
    EXPECT_EQ(r.status, 0) << r.err;
    // The same four bytes read as Windows-1252 are U+00F4, U+00E0, U+00E9 and U+00EB.
    EXPECT_NE(r.out.find("meshes\\\u00F4\u00E0\u00E9\u00EB.nif\tMod - Textures.bsa\t5\tsingle"),
              std::string::npos)
        << r.out;
}

// The sources are numbered from weakest to strongest: a later one beats an earlier one, which
// agrees with the winners in the plain listing. Each line ends with the reason why the source is
// loaded.
TEST_F(DataCli, SourcesInLoadOrderWithProvenance) {
    // The game is given in capitals here and as "sse" in another test; both are accepted.
    CliRun r = cli("data " + q(data) + " --sources" + folders() + " --game SSE");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\tarchive\tBase.bsa\tSkyrim.ini sResourceArchiveList #1\n"
                     "2\tarchive\tMod - Textures.bsa\tplugin Mod.esp (load order 0x01)\n"
                     "3\tloose\tloose\tloose files: beat every archive\n");
}

TEST_F(DataCli, NotesGoToStandardError) {
    // Without the two folders: no ini, no Plugins.txt; said so, exit 0.
    CliRun r = cli("data " + q(data));
    // HOME is the fixture's folder, so the tool's search for settings starts from a home that
    // holds none.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: No Plugins.txt found"), std::string::npos) << r.err;
    // Even with no plugin list, the mod's archive is expected to be loaded and to win.
    EXPECT_NE(r.out.find("meshes\\a.nif\tMod - Textures.bsa\t"), std::string::npos) << r.out;
}

TEST_F(DataCli, FifoIniInTheWinePrefixIsANoteNotAHang) {
    // timeout turns a hang into a failure.
    const std::string folder = dir / "prefix/drive_c/users/me/Documents/My Games/Skyrim Special Edition";
    std::filesystem::create_directories(folder);
    // Opening a pipe for reading blocks until something opens it for writing, and nothing here
    // does. The tool therefore has to look at the file's type before it opens the file in the
    // ordinary way.
    ASSERT_EQ(::mkfifo((folder + "/Skyrim.ini").c_str(), 0600), 0);
    // --mygames is left out, so the ini can only be found through WINEPREFIX. When the time runs
    // out, timeout exits with 124, which fails the check for status 0.
    const CliRun r = cli("data " + q(data) + " --appdata " + q(dir / "AppData"),
                         "WINEPREFIX=" + q(dir / "prefix") + " timeout 60");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Can't read \"" + folder + "/Skyrim.ini\": not a regular file"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("meshes\\a.nif\t"), std::string::npos) << r.out;
}

// Hashing decompresses as it hashes: a run over entries that inflate to
// 256 MB each, in each of the four codecs (BSA zlib and LZ4 frames, BA2 zlib
// and LZ4 block chunks), stays within a small bound per thread.
TEST_F(DataCli, HashingLargeEntriesHoldsLittleMemory) {
    // 256 * 2^20 = 268435456 bytes, the size that the expected lines below spell out.
    constexpr std::uint32_t kSize = 256u << 20;
    // The archives are written by a child process, so that this one stays
    // small: a process's peak memory passes on to the processes it starts.
    auto write = [&] {
        std::string content(kSize, '\0');
        std::uint32_t x = 12345;
        // A block of 4099 pseudo-random bytes is repeated to the end. The distance of 4099 lies
        // within the window of both zlib (32 KB) and LZ4 (64 KB), so 256 MB pack into small
        // archives that still inflate to full size.
        for (std::size_t i = 0; i < 4099; ++i)
            content[i] = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        for (std::size_t i = 4099; i < kSize; ++i)
            content[i] = content[i - 4099];
        const std::string zlib = testbsa::Zlib(content, 9), frame = testbsa::Lz4(content);
        std::string block = testba2::Lz4Block(content);
        // Flips one bit of the very last byte. The odd LZ4 block thus differs from the other
        // entries only there, and a hash that stopped early would call them identical.
        content.back() ^= 1;
        const std::string oddBlock = testba2::Lz4Block(content);
        // Lets go of the 256 MB before the archives are built; from here on the packed streams are
        // enough.
        content = std::string();

        // Both entries get the same packed stream, with kSize as their unpacked size, so within
        // the BSA files "odd" does not differ from "same".
        auto bsa = [&](const std::string& name, std::uint32_t version, const std::string& stream) {
            testbsa::Build({{"big", {testbsa::File("same", "", true, stream, kSize),
                                     testbsa::File("odd", "", true, stream, kSize)}}},
                           {.version = version, .archiveFlags = 0x7})
                .write(data + "/" + name);
        };
        auto ba2 = [&](const std::string& name, testba2::Codec codec, const std::string& packed,
                       const std::string& oddPacked) {
            // The chunks start with empty content and get their packed bytes directly, so the
            // plain 256 MB need not be handed over again. declaredSize has to match what the bytes
            // inflate to.
            testba2::Chunk same(""), odd("");
            same.packed = packed;
            odd.packed = oddPacked;
            same.declaredSize = odd.declaredSize = kSize;
            testba2::WriteArchive(data + "/" + name, {{"big\\same", {same}}, {"big\\odd", {odd}}},
                                  {.version = codec == testba2::Codec::Lz4 ? 3u : 1u, .codec = codec});
        };
        // The version goes with the codec: 104 holds zlib streams and 105 LZ4 frames. Of the four
        // archives, L.ba2 alone gets a different stream for "odd".
        bsa("Z.bsa", 104, zlib);
        bsa("F.bsa", 105, frame);
        ba2("Z.ba2", testba2::Codec::Zlib, zlib, zlib);
        ba2("L.ba2", testba2::Codec::Lz4, block, oddBlock);
    };
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // An exception must not leave the child: it would unwind into the test runner, and two
        // processes would go on with the tests. _exit also skips the exit handlers and the
        // buffered output inherited from the parent.
        try {
            write();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Replaces the fixture's list, so Base.bsa is no longer named in it. The order of the names is
    // the load order: L.ba2 comes last and wins, and the providers are listed in reverse.
    Put(dir / "MyGames/Skyrim.ini", "[Archive]\nsResourceArchiveList=Z.bsa,F.bsa,Z.ba2,L.ba2\n");

    // The run's peak resident memory, as peak-rss tells it: the run is its
    // child, so the peak is the run's own and not this process's pages,
    // which a child forked from here would hold until its exec.
    const std::string cmd = "exec env XDG_CACHE_HOME=" + q(dir / "cache") + " " +
                            std::string(PELKRAN_CLI) + " data --hash --conflicts " + q(data) +
                            folders() + " >" + q(dir / "stdout") + " 2>" + q(dir / "stderr");
    // peak-rss writes its reading to a file of its own, apart from the tool's two outputs.
    const std::string peakFile = dir / "peak";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child goes straight to exec. 127 is reached only if that fails, and the status check
    // below then reports it.
    if (pid == 0) {
        ::execl(PELKRAN_PEAK_RSS, "peak-rss", peakFile.c_str(), "/bin/sh", "-c", cmd.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string err = ReadFile(dir / "stderr");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    const std::string out = ReadFile(dir / "stdout");
    // This needs L.ba2's entry hashed to its last byte, and the other three unpacked through their
    // own codecs.
    EXPECT_NE(out.find("big\\odd\tL.ba2\t268435456\tdifferent\tL.ba2;Z.ba2;F.bsa;Z.bsa\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("big\\same\tL.ba2\t268435456\tidentical\tL.ba2;Z.ba2;F.bsa;Z.bsa\n"),
              std::string::npos)
        << out;
    const std::string peakKb = ReadFile(peakFile);
    // stoull throws on an empty string, so a missing reading has to end the test here.
    ASSERT_FALSE(peakKb.empty());
    // The reading is in KB; the shift by 10 turns it into MB.
    const std::uint64_t peakMb = std::stoull(peakKb) >> 10;
    // hardware_concurrency may return 0 when the number is not known; the bound then counts one
    // thread.
    const std::uint64_t threads = std::max(1u, std::thread::hardware_concurrency());
    RecordProperty("PeakRssMb", std::to_string(peakMb));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)threads; // the sanitizers' own memory makes a bound meaningless
#else
    // With one thread the bound is 80 MB, less than a third of a single unpacked entry; with eight
    // it is 304 MB, where eight whole entries would take 2048 MB.
    EXPECT_LT(peakMb, 48 + 32 * threads) << "peak " << peakMb << " MB on " << threads << " threads";
#endif
}

TEST_F(DataCli, DamagedHashCacheIsSetAsideWithAWarning) {
    const std::string cache = dir / "cache/pelkran/content-hashes.sqlite";
    // 5000 equal bytes lack the header that a SQLite file starts with, so the file can't be opened
    // as a database.
    Put(cache, std::string(5000, '\x5a'));
    CliRun r = cli("data --conflicts --hash " + q(data) + folders());
    EXPECT_EQ(r.status, 0) << r.err;
    // The match stops at the opening bracket: the reason inside it is left free.
    EXPECT_NE(r.err.find("warning: The hash cache \"" + cache + "\" was damaged ("), std::string::npos)
        << r.err;
    // The damaged file is kept under another name, not deleted.
    EXPECT_TRUE(std::filesystem::exists(cache + ".damaged"));
    // The new one keeps this run's hashes.
    r = cli("data --conflicts " + q(data) + folders());
    EXPECT_EQ(r.err.find("hash cache"), std::string::npos) << r.err;
    // This run does not hash, so "identical" can only come from the new cache that the first run
    // wrote.
    EXPECT_NE(r.out.find("\tidentical\t"), std::string::npos) << r.out;
}

TEST_F(DataCli, ModManagerInstanceOverlaysData) {
    const std::string inst = dir / "MO";
    // "@ByteArray(...)" is how Qt's settings format wraps a byte string; the profile's name is the
    // part in the brackets.
    Put(inst + "/ModOrganizer.ini", "[General]\nselected_profile=@ByteArray(Default)\n");
    // "+" enables a mod and "-" disables it. Off holds the same c.nif as Better Meshes, so a
    // disabled mod that was read after all would show among the providers.
    Put(inst + "/profiles/Default/modlist.txt", "+Better Meshes\n-Off\n");
    Put(inst + "/profiles/Default/plugins.txt", "*Mod.esp\n");
    // A second profile with the mod disabled. It has no plugins.txt, so the run that uses it gets
    // --appdata through folders().
    Put(inst + "/profiles/Lean/modlist.txt", "-Better Meshes\n");
    Put(inst + "/mods/Better Meshes/meshes/c.nif", "better");
    Put(inst + "/mods/Off/meshes/c.nif", "off");
    Put(inst + "/overwrite/textures/only.dds", "ow");
    // No --appdata: the active plugins come from the profile's own plugins.txt.
    CliRun r = cli("data " + q(data) + " --instance " + q(inst) + " --mygames " + q(dir / "MyGames"));
    EXPECT_EQ(r.status, 0) << r.err;
    // The order of strength is archives, loose files in Data, mods, overwrite. c.nif is now 6
    // bytes against 16 and only.dds 2 against 1, so both are "different" by size alone.
    EXPECT_EQ(r.out,
              "meshes\\a.nif\tMod - Textures.bsa\t6\tunknown\tMod - Textures.bsa;Base.bsa\n"
              "meshes\\b.nif\tloose\t7\tdifferent\tloose;Base.bsa\n"
              "meshes\\c.nif\tmod:Better Meshes\t6\tdifferent\tmod:Better Meshes;Base.bsa\n"
              "meshes\\same.nif\tMod - Textures.bsa\t4\tunknown\tMod - Textures.bsa;Base.bsa\n"
              "textures\\only.dds\toverwrite\t2\tdifferent\toverwrite;loose\n");
    EXPECT_NE(r.err.find("note: Mod manager profile \"Default\": 1 mods enabled over Data, 1 disabled"),
              std::string::npos)
        << r.err;

    r = cli("data " + q(data) + " --sources --instance " + q(inst) + " --mygames " +
            q(dir / "MyGames"));
    // The mod is source 4, after the two archives and Data's loose files.
    EXPECT_NE(r.out.find("4\tloose\tmod:Better Meshes\tmod Better Meshes (priority 1): loose files: "
                         "beat every archive\n"),
              std::string::npos)
        << r.out;

    // --profile overrides the selected_profile of the ini. Lean enables no mod, so no "mod:" may
    // appear, but the overwrite folder stays on top whatever the profile.
    r = cli("data " + q(data) + " --conflicts --instance " + q(inst) + " --profile Lean" +
            folders());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("mod:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("textures\\only.dds\toverwrite\t"), std::string::npos) << r.out;
}

// Status 2 stands for arguments or folders the tool can't work with, and 1 for a listing in which
// an archive could not be read.
TEST_F(DataCli, ExitStatuses) {
    Put(dir / "plain/readme.txt", "x");
    Put(data + "/Broken.bsa", "BSA");
    // The broken archive has to be named in a list to matter: it is then loaded, fails, and turns
    // the status into 1.
    Put(dir / "MyGames/SkyrimCustom.ini", "[Archive]\nsResourceArchiveList=Base.bsa,Broken.bsa\n");
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    // The last case alone passes both settings folders, and so reads the list with Broken.bsa. The
    // others have to fail for the reason in their own arguments.
    const std::vector<Case> cases = {
        {"data " + q(dir / "plain"), 2, "is not a Data folder: it holds no plugin"},
        {"data " + q(dir / "missing"), 2, "is not a Data folder"},
        {"data", 2, "data needs a DATA_DIR"},
        {"data " + q(data) + " --game morrowind", 2, "unknown game \"morrowind\""},
        {"data " + q(data) + " --mygames", 2, "--mygames needs a value"},
        {"data " + q(data) + " --frob", 2, "unknown option --frob"},
        {"data " + q(data) + " --mygames " + q(dir / "nowhere"), 2, "is not a folder"},
        {"data " + q(data) + " --profile P", 2, "--profile needs --instance"},
        {"data " + q(data) + " --instance " + q(dir / "Game"), 2, "has no ModOrganizer.ini"},
        {"data " + q(data) + folders(), 1, "Broken.bsa could not be read"},
    };
    for (const Case& c : cases) {
        // Puts the arguments into a failure's message, as the checks are the same for each case.
        SCOPED_TRACE(c.args);
        CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_NE(cli("--help").out.find("pelkran-cli data DATA_DIR [--game GAME]"), std::string::npos);
}

// Options may come after DATA_DIR and "--" ends them; a value option given
// twice, or output that cannot be written, is an error with a message.
TEST_F(DataCli, OptionsAnywhereAndWriteErrors) {
    // After "--" the text "--sources" is no longer an option but a second positional argument, and
    // the command takes one DATA_DIR.
    CliRun r = cli("data --conflicts" + folders() + " -- " + q(data) + " --sources");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("pelkran-cli: wrong arguments"), std::string::npos) << r.err;
    // The "--name=value" form, followed by an option placed after DATA_DIR.
    r = cli("data --game=sse " + q(data) + folders() + " --sources");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "1\tarchive\tBase.bsa\tSkyrim.ini sResourceArchiveList #1");
    // Both values are known games, so the repetition alone is the error.
    r = cli("data " + q(data) + " --game sse --game fo4");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "pelkran-cli: --game is given more than once");

    // Writes to /dev/full fail with "No space left on device". A listing this short may stay in
    // the output buffer until the end, so the final flush has to be checked as well. cli() can't
    // be used, since it redirects standard output itself.
    const std::string full = "HOME=" + q(dir.path()) + " " + PELKRAN_CLI + " data " + q(data) + folders() +
                             " >/dev/full 2>" + q(dir / "stderr");
    const int rc = std::system(full.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 2);
    // Compares the whole text: the write error has to be the only message.
    EXPECT_EQ(ReadFile(dir / "stderr"), "pelkran-cli: write error: No space left on device\n");
}

// A hash cache that cannot be had says why: here its folder would be on a
// read-only file system. The run goes on without it.
TEST_F(DataCli, ReadOnlyCacheFolderGivesTheReason) {
    ReadOnlyMount ro(dir / "ro");
    // The mount needs a user namespace, which some systems refuse; the test is then skipped, not
    // failed.
    if (!ro.available) GTEST_SKIP() << "no user namespace to mount a read-only file system in";
    // The command runs through ro.Shell, where the read-only mount can be seen.
    const int status = ro.Shell("XDG_CACHE_HOME=" + q(dir / "ro/cache") + " " + PELKRAN_CLI + " data --hash " +
                                q(data) + folders() + " >/dev/null 2>" + q(dir / "stderr"));
    EXPECT_EQ(status, 0);
    // An exact match: one warning with the system's reason and nothing else, while the status
    // stays 0.
    EXPECT_EQ(ReadFile(dir / "stderr"), "pelkran-cli: warning: Can't use the hash cache \"" + (dir / "ro/cache") +
                                            "/pelkran/content-hashes.sqlite\": Read-only file system\n");
}

// A hash cache that can't be written (the file, or its folder: made
// read-only for root too) is read as it is: the hashes in it are used,
// one warning says nothing new is kept, the run succeeds, and SQLite's
// -shm and -wal files are never made beside it.
TEST_F(DataCli, ReadOnlyCacheIsReadAndTheRunSucceeds) {
    const std::string folder = dir / "cache/pelkran", file = folder + "/content-hashes.sqlite";
    // Fills the cache while it can still be written; what follows depends on the hashes of this
    // run.
    CliRun r = cli("data --hash " + q(data) + folders());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string hashed = r.out;
    EXPECT_NE(hashed.find("meshes\\same.nif\tMod - Textures.bsa\t4\tidentical\t"), std::string::npos)
        << hashed;
    // Another content of the same size and time: only the cache can still
    // say "identical".
    const std::string mod = data + "/Mod - Textures.bsa";
    struct stat before {};
    ASSERT_EQ(::stat(mod.c_str(), &before), 0);
    // "SAME" is as long as "same", so the archive keeps its size while the content now differs
    // from Base.bsa's.
    Bsa(mod, {{"meshes\\a.nif", "mod  a"}, {"meshes\\same.nif", "SAME"}});
    // Checks the premise: with another size, the cached hashes would no longer stand for this
    // archive.
    ASSERT_EQ(std::filesystem::file_size(mod), static_cast<std::uintmax_t>(before.st_size));
    // utimensat takes the access time first and the modification time second. Putting them back
    // makes the archive look unchanged to the cache.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, mod.c_str(), times, 0), 0);
    // And a conflict no hash is cached for: hashed, and not kept.
    Put(data + "/meshes/c.nif", "ONLY IN THE BASE");
    const std::string same = "meshes\\same.nif\tMod - Textures.bsa\t4\tidentical\t";
    // Both contents are 16 bytes long, so the sizes can't decide and "different" proves that the
    // entry was hashed in this run. c.nif had a single provider when the cache was filled.
    const std::string fresh = "meshes\\c.nif\tloose\t16\tdifferent\tloose;Base.bsa\n";

    struct Case {
        const char* what;
        std::string readOnly; // bound read-only, and its mode taken away
    };
    // Both rounds use the same cache file, so the second also relies on the first having left it
    // unchanged.
    for (const Case& c : {Case{"the file", file}, Case{"its folder", folder}}) {
        SCOPED_TRACE(c.what);
        ::chmod(c.readOnly.c_str(), c.readOnly == file ? 0400 : 0500);
        ReadOnlyBinds ro({c.readOnly});
        // GTEST_SKIP returns from the test, so the mode is put back first; otherwise the folder
        // would stay closed to writing when the fixture is cleaned up.
        if (!ro.available) {
            ::chmod(c.readOnly.c_str(), c.readOnly == file ? 0600 : 0700);
            GTEST_SKIP() << "no user namespace to mount a read-only file system in";
        }
        const int status = ro.Shell("XDG_CACHE_HOME=" + q(dir / "cache") + " HOME=" + q(dir.path()) +
                                    " " + PELKRAN_CLI + " data --hash " + q(data) + folders() + " >" +
                                    q(dir / "stdout") + " 2>" + q(dir / "stderr"));
        ::chmod(c.readOnly.c_str(), c.readOnly == file ? 0600 : 0700);
        EXPECT_EQ(status, 0);
        const std::string out = ReadFile(dir / "stdout");
        EXPECT_NE(out.find(same), std::string::npos) << out;
        EXPECT_NE(out.find(fresh), std::string::npos) << out;
        // The same text is expected in both rounds: the warning names the cache file even when its
        // folder is what can't be written.
        EXPECT_EQ(ReadFile(dir / "stderr"),
                  "pelkran-cli: warning: The hash cache \"" + file +
                      "\" can't be written: Read-only file system: the hashes in it are used, new "
                      "ones are not kept\n");
        EXPECT_FALSE(std::filesystem::exists(file + "-shm"));
        EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
    }
    // Writable again: it was left as it was, and works.
    r = cli("data --hash " + q(data) + folders());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Still "identical", though the bytes now differ: the hashes of the first run have survived
    // both read-only rounds.
    EXPECT_NE(r.out.find(same), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(fresh), std::string::npos) << r.out;
}

// Names from the Data folder and its ini files that hold
// escape sequences reach standard error spelled out.
TEST_F(DataCli, ControlCharactersInNamesNeverReachTheTerminal) {
    // The first sequence clears a terminal's screen and the second sets its window title, ending
    // in BEL (0x07).
    const std::string clear = "\x1b[2J", title = "\x1b]0;owned\x07";
    Put(data + "/Broken" + clear + ".bsa", "BSA");
    Put(dir / "MyGames/SkyrimCustom.ini",
        "[Archive]\nsResourceArchiveList=Base.bsa,Broken" + clear + ".bsa,Gone" + title + ".bsa\n");
    CliRun r = cli("data " + q(data) + folders());
    // No archive name holds a control character: the list's are left out,
    // and the archive in Data is loaded by nothing.
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(HasRawControl(r.err)) << r.err;
    // The control bytes are spelled out as \x1b and \x07, so the names can still be recognised.
    for (const std::string shown :
         {"line 2: sResourceArchiveList names \"Broken\\x1b[2J.bsa\", which holds a control character",
          "line 2: sResourceArchiveList names \"Gone\\x1b]0;owned\\x07.bsa\", which holds a control character",
          "loaded by no ini list and no active plugin: Broken\\x1b[2J.bsa"})
        EXPECT_NE(r.err.find(shown), std::string::npos) << r.err;

    // The same rule for a path from the command line: the single quotes hand the raw bytes to the
    // tool, which repeats the path in its error.
    r = cli("data " + q(dir / ("nothing" + title)));
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(HasRawControl(r.err)) << r.err;
    EXPECT_NE(r.err.find("nothing\\x1b]0;owned\\x07\" is not a Data folder"), std::string::npos) << r.err;
}

} // namespace

namespace {

// An instance of the mod manager over the fixture's Data folder, in folder,
// whose profile's modlist.txt is given as it is (any bytes).
void Instance(const std::string& folder, const std::string& modlist) {
    Put(folder + "/ModOrganizer.ini", "[General]\nselected_profile=@ByteArray(Default)\n");
    Put(folder + "/profiles/Default/modlist.txt", modlist);
    // Made even when no mod is put in it, so that the instance has its mods folder in any case.
    std::filesystem::create_directories(folder + "/mods");
}

} // namespace

TEST_F(DataCli, WalksReadEachFolderOnceAndStayOutOfPseudoFileSystems) {
    // Each case: the mods of an instance, what the listing must hold and
    // what the notes must say; every run finishes in time and small.
    struct Case {
        const char* name;
        // Called once the instance exists, with the path of its mods folder, to create the mod
        // named "Mod".
        std::function<void(const std::string& mods)> setup;
        // The first two are searched for in standard output, present and absent; the third holds
        // parts of the notes on standard error.
        std::vector<std::string> listed, unlisted, said;
    };
    const std::vector<Case> cases = {
        {"links that meet again, 18 levels of them",
         [&](const std::string& mods) {
             // Each level is reached from the one above through both a and b, which makes 2^18 =
             // 262144 routes to the last folder. Reading a folder once, by the first route, keeps
             // the listing short. The levels lie beside mods, so they are not taken for a mod
             // themselves.
             std::filesystem::create_directories(mods + "/Mod");
             std::filesystem::create_directory_symlink(
                 testdata::LinkDiamond(mods + "/../levels", 19), mods + "/Mod/meshes");
         },
         {"meshes\\f0.nif\tmod:Mod", "meshes\\a\\f1.nif\tmod:Mod",
          "meshes\\" + [] {
              // The one route expected in the listing to the last file: 18 times "a\".
              std::string s;
              for (int k = 0; k < 18; ++k) s += "a\\";
              return s;
          }() + "f18.nif\tmod:Mod"},
         {"meshes\\b\\", "\\a\\b\\"},
         {"18 folders are reached by a second route and were read once",
          "/Mod/meshes/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/b\" is \""}},
        {"a mod folder linked to /proc",
         [](const std::string& mods) { std::filesystem::create_directory_symlink("/proc", mods + "/Mod"); },
         {},
         {"\tmod:Mod"},
         {"1 folders lie on a pseudo file system and were not followed", "/mods/Mod\" (proc)"}},
        {"a mod's folder linked to /sys",
         [](const std::string& mods) {
             // A real file beside the link shows that the rest of the mod is still read when one
             // of its folders is turned away.
             Put(mods + "/Mod/meshes/x.nif", "x");
             std::filesystem::create_directory_symlink("/sys", mods + "/Mod/textures");
         },
         {"meshes\\x.nif\tmod:Mod"},
         {"textures\\k"},
         {"/mods/Mod/textures\" (sysfs)"}},
        {"a mod's folder linked to /dev",
         [](const std::string& mods) {
             // /dev is judged by its entries: devices are left out one by one, so "sound\null"
             // must not be listed.
             std::filesystem::create_directories(mods + "/Mod");
             std::filesystem::create_directory_symlink("/dev", mods + "/Mod/sound");
         },
         {},
         {"sound\\null"},
         {"entries are devices, pipes or sockets and were left out"}},
        {"folders 140 levels deep",
         [](const std::string& mods) {
             // 140 levels against a limit of 128. The walk stops at the first folder beyond the
             // limit, hence "1 folders", and y.nif near the top is still listed.
             std::string deep = mods + "/Mod/meshes";
             for (int k = 0; k < 140; ++k) deep += "/d";
             Put(deep + "/x.nif", "x");
             Put(mods + "/Mod/meshes/y.nif", "y");
         },
         {"meshes\\y.nif\tmod:Mod"},
         {"x.nif"},
         {"1 folders lie more than 128 levels deep and were not read"}},
    };
    // Also numbers the instance folders (MO0, MO1 and so on), so that no case sees the links of
    // another.
    std::size_t ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string inst = dir / ("MO" + std::to_string(ran));
        Instance(inst, "+Mod\n");
        std::filesystem::create_directories(inst + "/mods");
        c.setup(inst + "/mods");
        // exec and env leave no shell waiting in between, so the process started for the command
        // becomes the tool itself.
        const std::string cmd = "exec env XDG_CACHE_HOME=" + q(dir / "cache") + " " +
                                std::string(PELKRAN_CLI) + " data " + q(data) + " --instance " +
                                q(inst) + " --mygames " + q(dir / "MyGames") + " >" +
                                q(dir / "stdout") + " 2>" + q(dir / "stderr");
        const TBoundedRun run = RunBounded(cmd, dir / "peak", std::chrono::seconds(30));
        // Ends the test at once, since the output of an unfinished run would be incomplete.
        ASSERT_TRUE(run.finished) << "not finished within 30 s";
        const std::string out = ReadFile(dir / "stdout"), err = ReadFile(dir / "stderr");
        EXPECT_EQ(run.status, 0) << err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_LT(run.peakMb, 300u);
#endif
        for (const std::string& line : c.listed)
            EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        for (const std::string& part : c.unlisted)
            EXPECT_EQ(out.find(part), std::string::npos) << part << "\n" << out;
        for (const std::string& part : c.said)
            EXPECT_NE(err.find(part), std::string::npos) << part << "\n" << err;
        ++ran;
    }
    // Guards against a case dropped from the list unnoticed.
    EXPECT_EQ(ran, 5u);
}

TEST_F(DataCli, ControlCharactersInAnInstancesListsAreLeftOutWithAWarning) {
    // Each case: one file of the instance or of the game with a line whose
    // name holds a NUL or another control character (a NUL once cut the
    // mod's path short, and the walk read the mod folder again at every
    // depth). The run finishes, warns naming the file and line, and loads
    // the rest.
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string file; // relative to the fixture
        // Texts with a NUL are written with the s suffix: a plain literal would be converted as a
        // C string and end at the first NUL, and the file would lack the very byte under test.
        std::string text;
        std::string said; // after the file's path
    };
    const std::string profile = "MO/profiles/Default/";
    // The last case has no NUL in the file: it holds a backslash and a 0 inside "@ByteArray(...)",
    // which turn into a NUL when the value is unescaped. The name therefore has to be checked
    // after decoding, not just as raw text.
    const std::vector<Case> cases = {
        {"a NUL after a mod's name", profile + "modlist.txt", "+Good\n+Mod\0\n"s,
         "\" line 2: \"Mod\\x00\" holds a control character and is left out"},
        {"a NUL alone", profile + "modlist.txt", "+\0\n+Good\n"s,
         "\" line 1: \"\\x00\" holds a control character and is left out"},
        {"a NUL inside a name, CR LF lines", profile + "modlist.txt", "+Good\r\n-Off\r\n+Mo\0d\r\n"s,
         "\" line 3: \"Mo\\x00d\" holds a control character"},
        {"an escape character", profile + "modlist.txt", "+Good\n+\x1b[2J\n",
         "\" line 2: \"\\x1b[2J\" holds a control character"},
        {"a NUL in plugins.txt", profile + "plugins.txt", "*Mod.esp\n*Mod\0.esp\n"s,
         "\" line 2: the name holds a control character and is left out"},
        {"a NUL in an archive list", "MyGames/Skyrim.ini",
         "[Archive]\nsResourceArchiveList=Base.bsa,Gone\0.bsa\n"s,
         "\" line 2: sResourceArchiveList names \"Gone\\x00.bsa\", which holds a control character"},
        {"a NUL in the selected profile", "MO/ModOrganizer.ini",
         "[General]\nselected_profile=Def\0ault\n"s,
         "\" line 2: selected_profile names \"Def\\x00ault\", which holds a control character"},
        {"a NUL the settings format spells out", "MO/ModOrganizer.ini",
         "[General]\nselected_profile=@ByteArray(Def\\0ault)\n",
         "\" line 2: selected_profile names \"Def\\x00ault\", which holds a control character"},
    };
    std::size_t ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one instance folder, so it is built anew each time and nothing is left
        // of the case before.
        std::filesystem::remove_all(dir / "MO");
        Instance(dir / "MO", "+Good\n+Mod\n");
        Put(dir / "MO/mods/Good/meshes/good.nif", "good");
        Put(dir / "MO/mods/Mod/meshes/mod.nif", "mod");
        Put(dir / (profile + "plugins.txt"), "*Mod.esp\n");
        // Written back each time, because one of the cases replaces it and it lies outside the MO
        // folder.
        Put(dir / "MyGames/Skyrim.ini", "[Archive]\nsResourceArchiveList=Base.bsa\n");
        // Has to come last: it replaces one of the good files just written, so each run meets
        // exactly one bad file.
        Put(dir / c.file, c.text);
        const std::string cmd = "exec env XDG_CACHE_HOME=" + q(dir / "cache") + " " +
                                std::string(PELKRAN_CLI) + " data " + q(data) + " --instance " +
                                q(dir / "MO") + " --mygames " + q(dir / "MyGames") + " >" +
                                q(dir / "stdout") + " 2>" + q(dir / "stderr");
        const TBoundedRun run = RunBounded(cmd, dir / "peak", std::chrono::seconds(30));
        ASSERT_TRUE(run.finished) << "not finished within 30 s";
        const std::string out = ReadFile(dir / "stdout"), err = ReadFile(dir / "stderr");
        // A name that is left out is a warning, not a failure.
        EXPECT_EQ(run.status, 0) << err;
        EXPECT_FALSE(HasRawControl(err)) << err;
        EXPECT_NE(err.find("warning: \"" + (dir / c.file) + c.said), std::string::npos) << err;
        // Holds for the bad profile names too: the mod is then still found through the Default
        // profile, the only one there is.
        EXPECT_NE(out.find("meshes\\good.nif\tmod:Good\t"), std::string::npos) << out;
        // Base.bsa is still loaded, also when the bad name stands beside it in the same list.
        EXPECT_NE(out.find("meshes\\c.nif\tBase.bsa\t"), std::string::npos) << out;
        ++ran;
    }
    EXPECT_EQ(ran, 8u);
}
