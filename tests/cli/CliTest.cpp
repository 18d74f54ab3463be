// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Ba2Writer.h"
#include "BsaWriter.h"
#include "FileText.h"
#include "ReadOnlyMount.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using testbsa::File;

namespace {


// What one run left behind. status is the exit status, or -1 when the process started by
// std::system did not exit normally.
struct CliRun {
    int status;
    std::string out, err;
};

// Runs the built program through the shell, as a user's script would, and judges it by exit
// status, output and the files it leaves. Each test gets its own directory with a small a.bsa in
// it: four files in three folders, one stored and the rest compressed.
class Cli : public ::testing::Test {
  protected:
    // Both streams pass through files in dir that the next call overwrites, so they are read into
    // the result at once. args reaches the shell as it stands, which is why paths in it go through
    // q().
    CliRun cli(const std::string& args) {
        std::string cmd = std::string(PELKRAN_CLI) + " " + args + " >" + (dir / "stdout") + " 2>" + (dir / "stderr");
        int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stdout"), ReadFile(dir / "stderr")};
    }
    // Single quotes keep backslashes, blanks and wildcards from the shell. The text must not hold
    // a single quote itself.
    std::string q(const std::string& s) { return "'" + s + "'"; }
    void SetUp() override {
        testbsa::WriteArchive(dir / "a.bsa",
                              {{"Textures\\Armor", {{"iron.dds", "iron", false}, {"steel.dds", std::string(1000, 's')}}},
                               {"textures\\armor\\sub", {{"x.txt", "xx"}}},
                               {"meshes", {{"m.nif", "mesh"}}}},
                              {.archiveFlags = 0x107});
    }
    TempDir dir;
};

TEST_F(Cli, ListsEveryFile) {
    CliRun r = cli("list " + q(dir / "a.bsa"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string path = "Textures\\Armor\\iron.dds";
    // The packed size of a stored file includes the path kept in front of its data: one length
    // byte, 23 characters of path and 4 of content make 28.
    std::string want = "Textures\\Armor\\iron.dds\t4\t" + std::to_string(1 + path.size() + 4) + "\tstored\n";
    EXPECT_EQ(r.out.substr(0, want.size()), want);
    // Cuts each line at its first tab to get the path. Comparing whole vectors checks the order
    // too, which is that of the folders given to WriteArchive.
    std::istringstream lines(r.out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(names, (std::vector<std::string>{"Textures\\Armor\\iron.dds", "Textures\\Armor\\steel.dds",
                                               "textures\\armor\\sub\\x.txt", "meshes\\m.nif"}));
    // The packed size is left open here, as it depends on how far the 1000 equal bytes shrink.
    EXPECT_NE(r.out.find("steel.dds\t1000\t"), std::string::npos);
    EXPECT_NE(r.out.find("\tcompressed\n"), std::string::npos);
}

TEST_F(Cli, ExtractsAllOrNamedFolders) {
    CliRun r = cli("extract " + q(dir / "a.bsa") + " " + q(dir / "all"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "all/Textures/Armor/steel.dds"), std::string(1000, 's'));
    EXPECT_EQ(ReadFile(dir / "all/meshes/m.nif"), "mesh");

    // A folder argument takes the folders below it along, in any case and
    // with either separator.
    r = cli("extract " + q(dir / "a.bsa") + " " + q(dir / "some/") + " textures/ARMOR/");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "some/Textures/Armor/iron.dds"));
    // Folders keep the spelling they have in the archive, so on a file system that tells case
    // apart Textures/Armor and textures/armor are two directories, both selected by the one
    // argument.
    EXPECT_TRUE(fs::exists(dir / "some/textures/armor/sub/x.txt"));
    EXPECT_FALSE(fs::exists(dir / "some/meshes"));
}

// Runs that are refused as a whole end with status 2 and a message; each case pins a fragment of
// that message.
TEST_F(Cli, ExitStatuses) {
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    std::ofstream(dir / "afile") << "x";
    // Opening a FIFO for reading normally waits for a writer, and none comes here. The case would
    // hang if the program opened the path without looking at its type first.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::vector<Case> cases = {
        {"--help", 0, ""},
        {"", 2, "Usage:"},
        {"list", 2, "wrong arguments"},
        {"frobnicate " + q(dir / "a.bsa"), 2, "wrong arguments"},
        {"list " + q(dir / "missing.bsa"), 2, "not exists"},
        {"list " + q(dir / "afile"), 2, "is not a BSA or BA2 archive"},
        {"list " + q(dir / "fifo"), 2, "\"" + (dir / "fifo") + "\" is not a regular file"}, // at once, no wait
        {"extract " + q(dir / "a.bsa") + " " + q(dir / "out") + " nosuch", 2, "no folder \"nosuch\""},
        {"extract " + q(dir / "a.bsa") + " " + q(dir / "afile"), 2, "cannot use"},
        {"extract --jobs 0 " + q(dir / "a.bsa") + " " + q(dir / "out"), 2, "--jobs takes a number"},
        {"extract --jobs x " + q(dir / "a.bsa") + " " + q(dir / "out"), 2, "--jobs takes a number"},
        {"extract --jobs 2 " + q(dir / "a.bsa"), 2, "wrong arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        // Searching for an empty string succeeds at position 0, so the --help case accepts
        // whatever is on standard error.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    EXPECT_NE(cli("--help").out.find("pelkran-cli extract [--jobs N] ARCHIVE DEST"), std::string::npos);
}

// list --match and --regex: which paths each selects (the names only), and
// the bad expressions refused with status 2.
TEST_F(Cli, ListMatchAndRegex) {
    // The byte C4 in the last folder is a capital A with diaeresis in Windows-1252. The listing
    // shows it in UTF-8 as C3 84, and one pattern below asks for the small letter, C3 A4.
    testbsa::WriteArchive(
        dir / "m.bsa",
        {{"Textures\\Armor", {{"Iron.dds", "i"}, {"iron_n.dds", "n"}, {"steel.DDS", "s"}}},
         {"meshes\\armor", {{"iron.nif", "m"}}},
         {"misc", {{"\xc4rmel.txt", "x"}, {"a.b", "y"}}}},
        {.archiveFlags = 0x7});
    struct Case {
        std::string args;
        std::vector<std::string> paths;
    };
    // A wildcard pattern takes a backslash as the separator, while an expression needs it escaped,
    // so four in the source stand for one in the path. The pattern with four question marks wants
    // exactly four characters between a backslash and a dot: Iron and iron fit, steel has five and
    // iron_n six.
    const std::vector<Case> cases = {
        {"--match '*.dds'",
         {"Textures\\Armor\\Iron.dds", "Textures\\Armor\\iron_n.dds",
          "Textures\\Armor\\steel.DDS"}},
        {"--match 'textures\\armor\\iron*'",
         {"Textures\\Armor\\Iron.dds", "Textures\\Armor\\iron_n.dds"}},
        {"--match 'iron'", {}}, // the whole path, not a part
        {"--match '*\\????.*'",
         {"Textures\\Armor\\Iron.dds", "meshes\\armor\\iron.nif"}},    // '?' one character
        {"--match '*\\\xc3\xa4RMEL.TXT'", {"misc\\\xc3\x84rmel.txt"}}, // non-ASCII, case ignored
        {"--match 'misc\\a?b'", {"misc\\a.b"}},
        {"--match '*' --regex", {}}, // not an expression
        {"--regex --match 'IRON'",
         {"Textures\\Armor\\Iron.dds", "Textures\\Armor\\iron_n.dds", "meshes\\armor\\iron.nif"}},
        {"--regex --match '\\.dds$'",
         {"Textures\\Armor\\Iron.dds", "Textures\\Armor\\iron_n.dds",
          "Textures\\Armor\\steel.DDS"}},
        {"--regex --match '^misc\\\\a.b$'", {"misc\\a.b"}},
        {"--regex --match 'steel|\\.nif'",
         {"Textures\\Armor\\steel.DDS", "meshes\\armor\\iron.nif"}},
    };
    std::size_t ran = 0;
    for (const Case& c : cases) {
        CliRun r = cli("list " + q(dir / "m.bsa") + " " + c.args);
        // The one case that must be refused: as an expression, '*' repeats nothing. The same '*'
        // would be a fine wildcard, so this also shows that --regex works when it comes after the
        // pattern. Nothing may be listed before the error.
        if (c.args == "--match '*' --regex") {
            EXPECT_EQ(r.status, 2) << c.args;
            EXPECT_NE(r.err.find("pelkran-cli: bad regular expression \"*\": "), std::string::npos)
                << r.err;
            EXPECT_EQ(r.out, "");
            ++ran;
            continue;
        }
        // A pattern that selects nothing is still a success: 'iron' as a wildcard gives an empty
        // list and status 0.
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        std::vector<std::string> paths;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            paths.push_back(line.substr(0, line.find('\t')));
        EXPECT_EQ(paths, c.paths) << c.args;
        ++ran;
    }
    // Both branches of the loop count, so a case that went unchecked would show here.
    EXPECT_EQ(ran, cases.size());
    // An unclosed group, an unclosed class, and a repeat whose lower bound is above its upper one.
    for (const char* bad : {"'(iron'", "'[a'", "'a{2,1}'"}) {
        CliRun r = cli("list " + q(dir / "m.bsa") + " --regex --match " + bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("bad regular expression"), std::string::npos) << r.err;
    }
    CliRun r = cli("list " + q(dir / "m.bsa") + " --regex");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pelkran-cli: --regex needs --match PATTERN\n");
}

// Every command prints its own usage and options for --help (anywhere among
// its options, or as "help COMMAND") on standard output, exit status 0.
TEST_F(Cli, EachCommandHasItsOwnHelp) {
    struct Case {
        std::string command;
        std::vector<std::string> options;
    };
    // Options that each command's help has to mention. The command names are compared with the
    // program's own usage further down.
    const std::vector<Case> cases = {
        {"list", {"--match", "--regex", "--encoding"}},
        {"extract",
         {"--jobs", "--skip-existing", "--to-png", "--to-wav", "--split-fuz", "--encoding"}},
        {"info", {"--encoding"}},
        {"data",
         {"--game", "--mygames", "--appdata", "--instance", "--profile", "--conflicts", "--hash",
          "--sources", "--encoding"}},
        {"texture", {"--mip", "--face", "--cross", "--encoding"}},
        {"mesh", {"--encoding"}},
        {"pack",
         {"--game", "--version", "--format", "--compress", "--plugin", "--embed-names", "--split",
          "--split-size", "--jobs"}},
        {"verify", {"--jobs", "--encoding"}},
        {"diff", {"--changes", "--encoding"}},
        {"edit", {"--add", "--remove", "--rename", "--output", "--jobs", "--encoding"}},
    };
    // The commands the full usage names: "  pelkran-cli NAME ..." lines.
    std::set<std::string> listed;
    std::istringstream usage(cli("--help").out);
    for (std::string line; std::getline(usage, line);) {
        const std::string lead = "  pelkran-cli ";
        if (!line.starts_with(lead)) continue;
        // Takes the word after the lead. In "  pelkran-cli list ARCHIVE" the lead is 14 long and
        // the next blank is at 18, which leaves the 4 letters of list. Without a blank, npos less
        // 14 is still a count past the end, so the rest of the line is taken.
        const std::string name = line.substr(lead.size(), line.find(' ', lead.size()) - lead.size());
        // Lines that show an option in the command's place, and help itself, are no commands with
        // a help text of their own. A command with several usage lines counts once in the set.
        if (name[0] != '-' && name != "help") listed.insert(name);
    }
    std::set<std::string> tested;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        tested.insert(c.command);
        const CliRun r = cli(c.command + " --help");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The blank after the name makes it match as a whole word, so a longer command name with
        // the same beginning would not pass.
        EXPECT_TRUE(r.out.starts_with("Usage:\n  pelkran-cli " + c.command + " ")) << r.out;
        for (const std::string& option : c.options) {
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        }
        // Only this command's usage: no other command's synopsis.
        for (const Case& other : cases) {
            if (other.command != c.command) {
                EXPECT_EQ(r.out.find("pelkran-cli " + other.command + " "), std::string::npos)
                    << other.command;
            }
        }
        // The same text whichever way it is asked for, and with operands or
        // other options beside it.
        for (const std::string& ask : {"help " + c.command, c.command + " -h",
                                       c.command + " " + q(dir / "a.bsa") + " --help --frob"}) {
            // In the last form --frob is an unknown option, yet the request for help wins and the
            // status is 0.
            const CliRun again = cli(ask);
            EXPECT_EQ(again.status, 0) << ask;
            EXPECT_EQ(again.out, r.out) << ask;
        }
    }
    // Works in both directions: a command added to the usage without a case here fails, and so
    // does a case whose command the usage does not name.
    EXPECT_EQ(tested, listed);
    EXPECT_EQ(listed.size(), 10u);

    // pack never reads an archive's names, so its help leaves --encoding out.
    EXPECT_EQ(cli("pack --help").out.find("--encoding"), std::string::npos);
    // After "--", "--help" is an operand like any other.
    EXPECT_EQ(cli("list -- --help").status, 2);

    // A bare help is the same as --help, while help for an unknown command is an error with status
    // 2.
    CliRun r = cli("help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, cli("--help").out);
    r = cli("help frobnicate");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("pelkran-cli: no command frobnicate\n")) << r.err;

    r = cli("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "pelkran-cli 1.0\n");
    EXPECT_EQ(r.err, "");
}

// The other layouts list and extract exactly like the common one.
TEST_F(Cli, Version105AndTheOlderLayout) {
    // a.nif is compressed and b.nif stored, so the version 105 extraction goes through both ways
    // of keeping content.
    testbsa::WriteArchive(dir / "v105.bsa",
                          {{"meshes\\x", {File("a.nif", std::string(5000, 'a')), File("b.nif", "bee", false)}}},
                          {.version = 105, .archiveFlags = 0x107});
    // The older layout is built from full paths, and top.txt has no folder at all: it must be
    // listed by its bare name and land directly in the destination.
    testbsa::WriteFile(dir / "old.bsa", testbsa::BuildMagic100({{"meshes\\x\\a.nif", "old a"}, {"top.txt", "top"}}));
    CliRun r = cli("list " + q(dir / "v105.bsa"));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string embedded = "meshes\\x\\a.nif";
    // The packed size is the sum of one length byte, the 14 characters of the path, 4 bytes for
    // the unpacked size and the LZ4 data. This is just the first line of the listing, for a.nif.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "meshes\\x\\a.nif\t5000\t" + std::to_string(1 + embedded.size() + 4 + testbsa::Lz4(std::string(5000, 'a')).size()) +
                  "\tcompressed\n");
    r = cli("extract " + q(dir / "v105.bsa") + " " + q(dir / "out105"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out105/meshes/x/a.nif"), std::string(5000, 'a'));
    EXPECT_EQ(ReadFile(dir / "out105/meshes/x/b.nif"), "bee");

    r = cli("list " + q(dir / "old.bsa"));
    EXPECT_EQ(r.status, 0) << r.err;
    // Nothing is compressed here and no path is kept before the data, so both sizes are the
    // content's: "old a" is 5 bytes and "top" is 3.
    EXPECT_EQ(r.out, "meshes\\x\\a.nif\t5\t5\tstored\ntop.txt\t3\t3\tstored\n");
    r = cli("extract " + q(dir / "old.bsa") + " " + q(dir / "outold"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "outold/meshes/x/a.nif"), "old a");
    EXPECT_EQ(ReadFile(dir / "outold/top.txt"), "top");
}

// A file already at its place is replaced, as scripts expect; with
// --skip-existing it is left as it is, on one thread and on several.
TEST_F(Cli, ExistingFilesAreReplacedUnlessSkipped) {
    // Stored and large enough that a folder of them is written by several
    // threads.
    const std::string big(20000, 'b');
    testbsa::WriteArchive(
        dir / "big.bsa",
        {{"f",
          {{"one", big + "1", false}, {"two", big + "2", false}, {"three", big + "3", false}}}});
    // One run over a destination where the file edited already exists with other content.
    // untouched names a file that was not there before and must be extracted all the same.
    struct Case {
        std::string archive, options;
        std::string edited, untouched; // below the destination
        std::string editedWant;        // what edited holds after the run
        std::string note;              // in stderr, or "" for none
    };
    // Each archive runs once without and once with --skip-existing. Without it the planted file
    // gets the archive's content; with it the text "edited" survives and the note counts one file.
    const std::vector<Case> cases = {
        {"a.bsa", "", "meshes/m.nif", "", "mesh", ""},
        {"a.bsa", "--skip-existing", "meshes/m.nif", "Textures/Armor/iron.dds", "edited",
         "note: 1 of 4 files were there already and were left as they were"},
        {"big.bsa", "--jobs 3", "f/two", "", big + "2", ""},
        {"big.bsa", "--jobs 3 --skip-existing", "f/two", "f/three", "edited",
         "note: 1 of 3 files were there already and were left as they were"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive + " " + c.options);
        // A directory of its own for each case, so that files from the case before are not taken
        // for existing ones.
        const std::string out = dir / ("out" + std::to_string(n++));
        fs::create_directories(fs::path(out + "/" + c.edited).parent_path());
        std::ofstream(out + "/" + c.edited) << "edited";
        CliRun r = cli("extract " + c.options + " " + q(dir / c.archive) + " " + q(out));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(out + "/" + c.edited), c.editedWant);
        if (!c.untouched.empty()) {
            EXPECT_TRUE(fs::exists(out + "/" + c.untouched));
        }
        if (c.note.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        // Nothing is left beside the files (no temporary names).
        std::size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(out))
            files += e.is_regular_file();
        // The planted file is one of the archive's own, so the count is that of the archive: 4 for
        // a.bsa and 3 for big.bsa. A temporary file left behind would make it larger.
        EXPECT_EQ(files, c.archive == "a.bsa" ? 4u : 3u);
    }
    EXPECT_EQ(n, 4);
    EXPECT_NE(cli("--help").out.find("--skip-existing it is left"), std::string::npos);
}

TEST_F(Cli, FailedFilesAreNamedAndTheRestExtracted) {
    // Two of the four entries must fail. broken holds a zlib header with too little behind it, so
    // inflating runs out of input, which zlib calls a buffer error. The entry named ".." would
    // step out of its folder. The entry after lies in a later folder and shows that the run goes
    // on past both.
    testbsa::WriteArchive(dir / "bad.bsa",
                          {{"f", {{"good", "fine"}, {"broken", "", {}, std::string("\x78\x9cxx"), 4u}, {"..", "x"}}},
                           {"g", {{"after", "still here"}}}},
                          {.archiveFlags = 0x7});
    CliRun r = cli("extract --jobs 3 " + q(dir / "bad.bsa") + " " + q(dir / "out"));
    // Status 1 tells a run that did part of its work from one refused outright, which gives 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("f\\broken: buffer error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Unsafe path \"f\\..\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 of 4 files failed"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "out/f/good"), "fine");
    EXPECT_EQ(ReadFile(dir / "out/g/after"), "still here");
    // A file that fails while unpacking must not leave an empty or partial one at its place.
    EXPECT_FALSE(fs::exists(dir / "out/f/broken"));
}

// BA2 archives list and extract like BSA ones, for every version, type and
// codec: sizes are the content's (a texture's with its DDS header) and the
// chunks' in the archive.
TEST_F(Cli, Ba2ListAndExtract) {
    // One archive to build and read back; codec matters just when compress is true.
    struct Case {
        std::uint32_t version;
        const char* type;
        testba2::Codec codec;
        bool compress;
    };
    std::vector<Case> cases;
    // Zlib and stored for every version and type, and LZ4 for version 3 alone: 5 versions by 2
    // types by 2, plus 2, make 22 cases.
    for (std::uint32_t v : {1u, 2u, 3u, 7u, 8u})
        for (const char* type : {"GNRL", "DX10"}) {
            cases.push_back({v, type, testba2::Codec::Zlib, true});
            cases.push_back({v, type, testba2::Codec::Zlib, false});
            if (v == 3) cases.push_back({v, type, testba2::Codec::Lz4, true});
        }
    // The first file has two chunks, 4000 and 12 bytes, and the second stays uncompressed in every
    // case. Extraction has to join them in order, whatever form each is in.
    const std::string one(4000, 'o'), two = "second chunk";
    for (const Case& c : cases) {
        const std::string label = "v" + std::to_string(c.version) + c.type +
                                  (c.compress ? c.codec == testba2::Codec::Lz4 ? "lz4" : "zlib" : "stored");
        SCOPED_TRACE(label);
        const bool texture = std::string(c.type) == "DX10";
        testba2::WriteArchive(dir / "a.ba2",
                              {testba2::File("Data\\Sub\\one.dds", {one, testba2::Chunk(two, false)}, {16, 16, 2, 98, 1}),
                               testba2::File("top.txt", {"top"})},
                              {.version = c.version, .type = c.type, .codec = c.codec, .compress = c.compress});
        CliRun r = cli("list " + q(dir / "a.ba2"));
        EXPECT_EQ(r.status, 0) << r.err;
        const bool lz4 = c.codec == testba2::Codec::Lz4;
        const std::size_t packed = c.compress ? (lz4 ? testba2::Lz4Block(one).size() : testbsa::Zlib(one).size()) : one.size();
        // A DDS file begins with 4 bytes of magic and a header of 124, together 128. The DX10
        // extension adds 20, which makes 148.
        const std::size_t header = texture ? 148 : 0;    // BC7 has no legacy header
        const std::size_t topHeader = texture ? 128 : 0; // BC1 has
        const std::size_t topSize = c.compress ? (lz4 ? testba2::Lz4Block("top").size() : testbsa::Zlib("top").size()) : 3;
        // Listed size and packed size differ even without compression when the archive holds
        // textures, because the header is made on reading: stored one.dds lists 148 + 4012 = 4160
        // bytes, with 4012 in the archive. One compressed chunk is enough to mark a file as
        // compressed.
        EXPECT_EQ(r.out, "Data\\Sub\\one.dds\t" + std::to_string(header + one.size() + two.size()) + "\t" +
                             std::to_string(packed + two.size()) + (c.compress ? "\tcompressed\n" : "\tstored\n") +
                             "top.txt\t" + std::to_string(topHeader + 3) + "\t" + std::to_string(topSize) +
                             (c.compress ? "\tcompressed\n" : "\tstored\n"));
        fs::remove_all(dir / label);
        r = cli("extract --jobs 2 " + q(dir / "a.ba2") + " " + q(dir / label));
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string content = ReadFile(dir / (label + "/Data/Sub/one.dds"));
        ASSERT_EQ(content.size(), header + one.size() + two.size());
        EXPECT_EQ(content.substr(header), one + two);
        if (texture) {
            // Byte 84 of a DDS file holds its four-character code, and DX10 there announces the
            // extended header.
            EXPECT_EQ(content.substr(0, 4) + content.substr(84, 4), "DDS DX10");
        }
        EXPECT_EQ(ReadFile(dir / (label + "/top.txt")).substr(topHeader), "top");
    }
}

// Without a name table every entry still lists and extracts, under names
// made from its hashes; unknown versions are refused by name.
TEST_F(Cli, Ba2NamelessAndRefused) {
    testba2::WriteArchive(dir / "n.ba2", {testba2::File("a\\b.txt", {"bee"})}, {.version = 7, .nameTable = false});
    char hashes[64];
    // Folder and stem each turn into a '#' and eight hex digits of their hash, while the extension
    // stays readable.
    std::snprintf(hashes, sizeof hashes, "#%08x\\#%08x.txt", testba2::Hash("a"), testba2::Hash("b"));
    CliRun r = cli("list " + q(dir / "n.ba2"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(hashes) + "\t3\t" + std::to_string(testbsa::Zlib("bee").size()) + "\tcompressed\n");
    r = cli("extract " + q(dir / "n.ba2") + " " + q(dir / "out"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string path = hashes;
    // The '#' and the eight digits fill positions 0 to 8, so 9 is the backslash. On disk it is a
    // directory separator.
    path[9] = '/';
    EXPECT_EQ(ReadFile(dir / "out/" + path), "bee");

    auto bytes = testba2::Build({testba2::File("a\\b.txt", {"bee"})}).bytes;
    // Changes just the version, the four bytes after the magic, so the rest of the archive is
    // sound and the version alone causes the refusal.
    testbsa::PutU32(bytes, 4, 9);
    testbsa::WriteFile(dir / "v9.ba2", bytes);
    r = cli("list " + q(dir / "v9.ba2"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pelkran-cli: Unsupported BA2 version 9 in \"" + (dir / "v9.ba2") + "\"\n");
}

// A name with a newline or other control characters stays on its line, and
// a size that cannot be read shows as '?' and fails the listing.
TEST_F(Cli, ListShowsControlCharactersAndUnreadableSizes) {
    // The folder name holds a control character, and the first file name a newline and a DEL.
    // Printed raw, the newline would split one entry over two lines.
    testbsa::Archive a = testbsa::Build({{"c\x01", {{"a\nb\x7f", "ab", false}, {"lost", "gone", true}}}},
                                        {.archiveFlags = 0x3});
    // Moves the data offset of the second file far beyond the end of the archive. The unpacked
    // size of a compressed file is kept in front of its data, so it can no longer be read.
    testbsa::PutU32(a.bytes, a.layout.fileRecord[0][1] + 12, 0xFFFFFFF0);
    testbsa::WriteFile(dir / "ctl.bsa", a.bytes);
    CliRun r = cli("list " + q(dir / "ctl.bsa"));
    EXPECT_EQ(r.status, 1);
    // The packed size comes from the directory and is still known: 4 bytes for the unpacked size,
    // then the zlib data.
    const std::string lostSize = std::to_string(4 + testbsa::Zlib("gone").size());
    // The unreadable size costs just its own field: the entry keeps its line, and the status of 1
    // reports the failure.
    EXPECT_EQ(r.out, "c\\x01\\a\\x0ab\\x7f\t2\t2\tstored\n"
                     "c\\x01\\lost\t?\t" + lostSize + "\tcompressed\n");
    EXPECT_NE(r.err.find("1 sizes could not be read"), std::string::npos) << r.err;
}

// Options may follow the operands, "--" ends them, and a wrong option says
// what is wrong with it.
TEST_F(Cli, OptionsAnywhereAndDoubleDashEndsThem) {
    const std::string a = q(dir / "a.bsa");
    struct Case {
        std::string args;
        int status;
        std::string err;
        std::string written; // a file the run writes, below dir
    };
    // A value may follow its option as the next argument or after '='. A repeated option is
    // refused even when the values agree in form, and an option that belongs to another command is
    // unknown: list takes no --jobs.
    const std::vector<Case> cases = {
        {"extract " + a + " " + q(dir / "o1") + " --jobs 4", 0, "", "o1/meshes/m.nif"},
        {"extract " + a + " --jobs=2 " + q(dir / "o2") + " meshes", 0, "", "o2/meshes/m.nif"},
        {"extract --jobs 2 --jobs 3 " + a + " " + q(dir / "o3"), 2, "--jobs is given more than once", ""},
        {"extract " + a + " " + q(dir / "o4") + " --jobs", 2, "--jobs needs a value", ""},
        {"extract " + a + " " + q(dir / "o5") + " --frob", 2, "unknown option --frob", ""},
        {"extract " + a + " " + q(dir / "o6") + " --jobs 0", 2, "--jobs takes a number from 1 to 256", ""},
        {"list " + a + " --jobs 2", 2, "unknown option --jobs", ""},
        {"list --jobs=2 " + a, 2, "unknown option --jobs=2", ""},
        {"list", 2, "wrong arguments", ""},
        {"list --encoding=1252 " + a, 0, "", ""},
        {"list --encoding 1252 " + a + " --encoding 1251", 2, "--encoding is given more than once", ""},
        {"list --encoding= " + a, 2, "--encoding takes auto, 1250, 1251, 1252, 932, 936 or utf8", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status) {
            // Compares the whole first line, not a fragment, so the wording is fixed. Whatever
            // follows on later lines is left open.
            EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "pelkran-cli: " + c.err);
        } else {
            // A good run must say nothing on standard error, so a stray warning fails the case.
            EXPECT_EQ(r.err, "");
        }
        if (!c.written.empty()) {
            EXPECT_TRUE(fs::exists(dir / c.written)) << c.written;
        }
    }

    // After "--", a name starting with '-' is an operand.
    fs::copy_file(dir / "a.bsa", dir / "-odd.bsa");
    // Runs inside dir, because the archive's argument can start with '-' just as a bare file name;
    // the full path that cli() is given elsewhere would not. A relative PELKRAN_CLI would be
    // looked up from there.
    auto inDir = [&](const std::string& args) {
        const std::string cmd = "cd " + q(dir.path()) + " && " + PELKRAN_CLI + " " + args + " >stdout 2>stderr";
        const int rc = std::system(cmd.c_str());
        return CliRun{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stdout"), ReadFile(dir / "stderr")};
    };
    CliRun r = inDir("list -odd.bsa");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown option -odd.bsa"), std::string::npos) << r.err;
    r = inDir("list -- -odd.bsa");
    EXPECT_EQ(r.status, 0) << r.err;
    // The copy has the same content, so its listing must equal that of a.bsa.
    EXPECT_EQ(r.out, cli("list " + a).out);
    // After "--" even --jobs is an operand: here it is the destination and meshes the folder, so a
    // directory named --jobs appears.
    r = inDir("extract -- -odd.bsa --jobs meshes");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "--jobs/meshes/m.nif"), "mesh");
    // The first --encoding still takes its value because it stands before "--"; the second names
    // the destination.
    r = inDir("extract --encoding 1252 -- -odd.bsa --encoding meshes");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "--encoding/meshes/m.nif"), "mesh");
}

// Output that cannot be written is an error with a message, for every
// command that writes to standard output.
TEST_F(Cli, WriteErrorsAreReported) {
    for (const std::string& args : {"list " + q(dir / "a.bsa"), std::string("--help")}) {
        SCOPED_TRACE(args);
        // Every write to /dev/full fails with ENOSPC, which gives the message its text. Buffered
        // output may meet the error as late as the last flush, so the program has to check that
        // too. Standard error goes to an ordinary file and can be read afterwards.
        const std::string cmd = std::string(PELKRAN_CLI) + " " + args + " >/dev/full 2>" + q(dir / "stderr");
        const int rc = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 2);
        EXPECT_EQ(ReadFile(dir / "stderr"), "pelkran-cli: write error: No space left on device\n");
    }
}

// An existing DEST that takes no file is refused before anything is read
// from the archive, as one that cannot be made is.
TEST_F(Cli, UnwritableDestinationIsUnusable) {
    ReadOnlyMount ro(dir / "ro");
    if (!ro.available) GTEST_SKIP() << "no user namespace to mount a read-only file system in";
    struct Case {
        std::string dest;
        std::string err;
    };
    // Two ways to the same refusal: a directory that exists but takes no file, and one that would
    // have to be made below it. The system's reason must be in the message both times.
    for (const Case& c : {Case{dir / "ro", "cannot use \"" + (dir / "ro") + "\" as the destination directory: Read-only file system"},
                          Case{dir / "ro/new", "cannot use \"" + (dir / "ro/new") + "\" as the destination directory: Read-only file system"}}) {
        SCOPED_TRACE(c.dest);
        // Standard error goes to a file next to the read-only directory, not into it, so that the
        // message can be written.
        const int status = ro.Shell(std::string(PELKRAN_CLI) + " extract " + q(dir / "a.bsa") + " " + q(c.dest) +
                                    " 2>" + q(dir / "stderr"));
        EXPECT_EQ(status, 2);
        EXPECT_EQ(ReadFile(dir / "stderr"), "pelkran-cli: " + c.err + "\n");
    }
    // Root passes over permission bits, so the extraction would succeed and the check would fail.
    if (::getuid() != 0) {
        fs::create_directory(dir / "locked");
        // Read and search remain and just the write permission is missing: the directory can be
        // opened and looked into, but no file can be made in it.
        fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        const CliRun r = cli("extract " + q(dir / "a.bsa") + " " + q(dir / "locked"));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    }
}

// Names from an archive or from the command line that hold escape
// sequences reach standard error spelled out, whatever the message.
TEST_F(Cli, ControlCharactersInNamesNeverReachTheTerminal) {
    // Two sequences that a terminal acts on: the first sets the window title, up to the BEL at its
    // end, and the second clears the screen.
    const std::string title = "\x1b]0;owned\x07", clear = "\x1b[2J";
    // broken fails to unpack and the folder ending in ".." is refused, so both names end up in
    // messages. good extracts and gives the run something to succeed with.
    testbsa::WriteArchive(dir / "esc.bsa",
                          {{"f" + title, {{"good", "fine"}, {"broken" + clear, "", {}, std::string("\x78\x9cxx"), 4u}}},
                           {"g\x7f\\..", {{"x", "x"}}}},
                          {.archiveFlags = 0x7});
    std::ofstream(dir / ("afile" + clear)) << "x";
    struct Case {
        std::string args;
        std::vector<std::string> shown; // what stands in for the raw bytes
    };
    // Covers names from the archive and from each kind of operand: a folder that is not there, a
    // file that is no archive, an archive that is missing, and a destination that is a file.
    const std::vector<Case> cases = {
        {"extract " + q(dir / "esc.bsa") + " " + q(dir / "out"),
         {"f\\x1b]0;owned\\x07\\broken\\x1b[2J: ", "Unsafe path \"g\\x7f\\..\\x\""}},
        {"extract " + q(dir / "esc.bsa") + " " + q(dir / "out") + " " + q("no" + clear), {"no folder \"no\\x1b[2J\""}},
        {"list " + q(dir / ("afile" + clear)), {"afile\\x1b[2J\" is not a BSA or BA2 archive"}},
        {"list " + q(dir / ("missing" + title)), {"missing\\x1b]0;owned\\x07\" not exists"}},
        {"extract " + q(dir / "esc.bsa") + " " + q(dir / ("afile" + clear)), {"afile\\x1b[2J\" as the destination"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = cli(c.args);
        EXPECT_NE(r.status, 0);
        // The two checks belong together. The first alone would pass if the bytes were dropped
        // from the message; the second asks for the spelled-out form in their place.
        EXPECT_FALSE(HasRawControl(r.err)) << r.err;
        for (const std::string& shown : c.shown)
            EXPECT_NE(r.err.find(shown), std::string::npos) << r.err;
    }
}

// Starts pelkran-cli with extra environment variables, its output dropped.
pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    // Returns in the parent with the child's id, and also with -1 when fork fails, so callers
    // check for a value above 0 before they use it.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // putenv keeps the pointer and makes no copy; the strings in env last until execv replaces the
    // process.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    // Executed directly and not through a shell, so the id returned is that of the program and a
    // signal sent to it reaches the extraction.
    std::vector<char*> argv{const_cast<char*>(PELKRAN_CLI)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null. It returns just on failure, and _exit
    // then ends the child without running the test program's own exit handlers.
    argv.push_back(nullptr);
    ::execv(PELKRAN_CLI, argv.data());
    ::_exit(127);
}

// Killed, interrupted or asked to end in the middle of a run, extraction
// leaves complete files only: nothing half written, no hidden temporary
// file, under unnamed files and under the named ones that file systems
// without them get (which only an interrupt, not a kill, can clear).
TEST_F(Cli, InterruptedExtractionLeavesOnlyCompleteFiles) {
    testbsa::Folder big{"big", {}};
    // 256 KiB of one letter, then the file's number. Letters repeat every 26 files, so files 1 and
    // 27 are both filled with 'b' and differ by their ending: a swapped or cut file is noticed.
    auto content = [](int i) { return std::string(256 << 10, static_cast<char>('a' + i % 26)) + std::to_string(i); };
    // 160 files make about 40 MiB, stored, which gives the signal time to arrive while files are
    // still being written.
    for (int i = 0; i < 160; ++i) big.files.push_back(File("f" + std::to_string(i), content(i), false));
    testbsa::WriteArchive(dir / "big.bsa", {big});
    struct Case {
        int signal;
        bool namedTemporaries;
        int status; // exit status, or -1 for killed
    };
    // An exit status after a signal is 128 plus its number: 2 gives 130 for SIGINT and 15 gives
    // 143 for SIGTERM. SIGKILL leaves no chance to clean up, so it is paired with unnamed
    // temporaries.
    for (Case c : {Case{SIGKILL, false, -1}, Case{SIGINT, false, 130}, Case{SIGTERM, true, 143}, Case{SIGINT, true, 130}}) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.namedTemporaries ? " named" : " unnamed"));
        const std::string out = dir / "out";
        fs::remove_all(out);
        const pid_t pid = Start({"extract", "--jobs", "2", dir / "big.bsa", out},
                                c.namedTemporaries ? std::vector<std::string>{"PELKRAN_NO_TMPFILE=1"}
                                                   : std::vector<std::string>{});
        ASSERT_GT(pid, 0);
        // Waits for the first file, so that the signal finds the run at work and at least one file
        // is there to count. 20000 rounds of 500 microseconds limit the wait to 10 seconds or a
        // little more.
        for (int wait = 0; wait < 20000 && !fs::exists(out + "/big/f0"); ++wait)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        ::kill(pid, c.signal);
        int status = 0;
        // The files are looked at after the process has ended; before that, a thread might still
        // be writing.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // (It may have finished before the signal came.)
        if (c.status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            EXPECT_EQ(WEXITSTATUS(status), c.status);
        }
        std::size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (e.is_directory()) continue;
            const std::string name = e.path().filename();
            // Every name in the archive starts with 'f', so another first letter means a leftover.
            // Being an ASSERT, it also stops the test before stoi gets a name without a number.
            ASSERT_EQ(name[0], 'f') << e.path();
            EXPECT_EQ(ReadFile(e.path()), content(std::stoi(name.substr(1)))) << e.path();
            ++files;
        }
        EXPECT_GE(files, 1u);
    }
}

// Interrupted while replacing the files of an earlier run, extraction
// leaves each file old or new, never partial, and no hidden name behind:
// the one a replaced file's content gets just before it moves over the old
// file included. The signals come at moments spread over a whole run; every
// run after the first replaces files too.
TEST_F(Cli, InterruptedReplacementLeavesNoHiddenFiles) {
    // 2400 small files, so a run consists mostly of creating and replacing names, the step this
    // test wants to interrupt.
    constexpr int kFolders = 8, kPerFolder = 300;
    std::vector<testbsa::Folder> folders;
    // Old and new content both carry the file's number, so each file can be checked for either
    // state without knowing how far a run came.
    auto oldContent = [](int i) { return "old " + std::to_string(i); };
    auto newContent = [](int i) { return std::string(3000, static_cast<char>('a' + i % 26)) + std::to_string(i); };
    const std::string out = dir / "out";
    for (int f = 0; f < kFolders; ++f) {
        folders.push_back({"d" + std::to_string(f), {}});
        fs::create_directories(out + "/d" + std::to_string(f));
        for (int i = f * kPerFolder; i < (f + 1) * kPerFolder; ++i) {
            folders.back().files.push_back(File("f" + std::to_string(i), newContent(i), false));
            std::ofstream(out + "/d" + std::to_string(f) + "/f" + std::to_string(i)) << oldContent(i);
        }
    }
    testbsa::WriteArchive(dir / "many.bsa", folders);
    // How long a whole run takes here, to spread the signals over it.
    fs::copy(out, dir / "first", fs::copy_options::recursive);
    // Times a full run on a copy of the old tree. It replaces files like the runs below, and out
    // itself stays old for the first of them.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(cli("extract --jobs 4 " + q(dir / "many.bsa") + " " + q(dir / "first")).status, 0);
    const auto run = std::chrono::steady_clock::now() - start;

    constexpr int kRuns = 30;
    for (int n = 0; n < kRuns; ++n) {
        // The signals alternate, and the 15 delays below are odd in number, so the second half of
        // the runs tries each delay with the other signal: run 0 sends SIGINT and run 15 SIGTERM,
        // both after a sixteenth.
        const int signal = n % 2 ? SIGTERM : SIGINT;
        // Runs 3, 7, 11 and so on up to 27. These are odd, so named temporaries meet SIGTERM here.
        const bool named = n % 4 == 3;
        SCOPED_TRACE("run " + std::to_string(n) + (named ? " named" : " unnamed"));
        const pid_t pid = Start({"extract", "--jobs", "4", dir / "many.bsa", out},
                                named ? std::vector<std::string>{"PELKRAN_NO_TMPFILE=1"} : std::vector<std::string>{});
        ASSERT_GT(pid, 0);
        // Waits from 1/16 to 15/16 of the measured time: n = 0 gives 1/16, n = 7 gives 8/16 and n
        // = 14 gives 15/16.
        std::this_thread::sleep_for(run * (n % 15 + 1) / 16);
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        std::size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (e.is_directory()) continue;
            const std::string name = e.path().filename();
            ASSERT_EQ(name[0], 'f') << e.path();
            const int i = std::stoi(name.substr(1));
            const std::string content = ReadFile(e.path());
            // out is not reset between runs, so a file may be new from any earlier one. Anything
            // that is neither text is a partial file.
            EXPECT_TRUE(content == oldContent(i) || content == newContent(i)) << e.path();
            ++files;
        }
        // All 2400 must be there: a file may not be missing for a moment between removing the old
        // and placing the new.
        EXPECT_EQ(files, std::size_t{kFolders * kPerFolder});
    }
}

// Out of memory while loading is a message and exit status 2, not an abort.
// --encoding chooses the code page of the names for list and extract, in
// any place after the command; Automatic reads these as Windows-1252.
TEST_F(Cli, NamesInTheChosenEncoding) {
    testbsa::WriteArchive(dir / "ru.bsa", {{"\xCF\xF0\xE8\xEC\xE5\xF0", {{"\xF4\xE0\xE9\xEB.txt", "named"}}}});
    const std::string ru = "\u041F\u0440\u0438\u043C\u0435\u0440\\\u0444\u0430\u0439\u043B.txt";
    const std::string western = "\u00CF\u00F0\u00E8\u00EC\u00E5\u00F0\\\u00F4\u00E0\u00E9\u00EB.txt";
    struct Row {
        std::string args, listed;
    };
    // The option works before and after the operand, and takes the number with or without cp in
    // front.
    for (const Row& row : std::vector<Row>{{"list " + q(dir / "ru.bsa"), western},
                                           {"list --encoding 1251 " + q(dir / "ru.bsa"), ru},
                                           {"list " + q(dir / "ru.bsa") + " --encoding cp1251", ru},
                                           {"list --encoding auto " + q(dir / "ru.bsa"), western}}) {
        CliRun r = cli(row.args);
        EXPECT_EQ(r.status, 0) << row.args << r.err;
        EXPECT_EQ(r.out, row.listed + "\t5\t5\tstored\n") << row.args;
    }
    CliRun r = cli("extract --encoding 1251 " + q(dir / "ru.bsa") + " " + q(dir / "out"));
    EXPECT_EQ(r.status, 0) << r.err;
    // The chosen encoding also decides the names on disk, for the folder as well as the file.
    EXPECT_EQ(ReadFile(dir / "out/\u041F\u0440\u0438\u043C\u0435\u0440/\u0444\u0430\u0439\u043B.txt"), "named");
    r = cli("list --encoding latin9 " + q(dir / "ru.bsa"));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pelkran-cli: --encoding takes auto, 1250, 1251, 1252, 932, 936 or utf8\n");
}

TEST_F(Cli, OutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers need more address space than the limit leaves";
#endif
    // A sound directory of two million files (empty, all named "a"), whose
    // model needs more than the limit leaves; claims alone, however large,
    // are refused as damage before they cost memory.
    const std::uint32_t n = 2000000;
    // Header 36, one folder record 16, the folder's name 2 (length byte and terminator), then 16
    // bytes of record and 2 of name for each file: 54 + 36,000,000 bytes in all.
    const std::uint32_t dirEnd = 36 + 16 + 2 + 16 * n + 2 * n;
    std::vector<std::uint8_t> bytes(dirEnd, 0);
    // Four characters are copied, the terminating null included, as it is part of the magic.
    std::copy_n("BSA", 4, bytes.begin());
    testbsa::PutU32(bytes, testbsa::kVersion, 104);
    testbsa::PutU32(bytes, testbsa::kFolderRecordsOffset, 36);
    testbsa::PutU32(bytes, testbsa::kArchiveFlags, 0x3);
    testbsa::PutU32(bytes, testbsa::kFolderCount, 1);
    testbsa::PutU32(bytes, testbsa::kTotalFoldersNameLength, 1);
    testbsa::PutU32(bytes, testbsa::kTotalFilesNameLength, 2 * n);
    testbsa::PutU32(bytes, 36 + 8, n);                 // the folder's file count
    // The stored offset counts the total length of the file names on top of the real position, as
    // the format has it: 4,000,052 for a block that starts at 52.
    testbsa::PutU32(bytes, 36 + 12, 36 + 16 + 2 * n); // its block, after the record
    bytes[36 + 16] = 1;                                // an empty name
    for (std::uint32_t k = 0; k < n; ++k) {
        // Size 0 at the very end of the file is a valid place for an empty file, so no record
        // looks damaged.
        testbsa::PutU32(bytes, 36 + 16 + 2 + 16 * k + 12, dirEnd); // data after the directory
        // One letter for each name; the null after it is there already, since the buffer began as
        // zeros.
        bytes[36 + 16 + 2 + 16 * n + 2 * k] = 'a';
    }
    testbsa::WriteFile(dir / "huge.bsa", bytes);
    // ulimit -v counts in KiB, so this is about 146 MiB, some four times the size of the archive.
    // exec puts the program in the shell's place under the same limit, and the status read below
    // is its own.
    const std::string cmd = "ulimit -v 150000; exec " + std::string(PELKRAN_CLI) + " list " + q(dir / "huge.bsa") +
                            " >/dev/null 2>" + q(dir / "stderr");
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 2);
    EXPECT_EQ(ReadFile(dir / "stderr"),
              "pelkran-cli: Out of memory while reading \"" + (dir / "huge.bsa") + "\"\n");
}

} // namespace
