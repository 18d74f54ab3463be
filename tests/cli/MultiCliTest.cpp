// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli list and extract over several archives: list ARCHIVE...
// leads each line with its archive; extract --to DEST ARCHIVE... writes them
// all in the order given, the form ARCHIVE DEST [FOLDER...] unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <sys/wait.h>

#include "Ba2Writer.h"
#include "BsaWriter.h"
#include "FileText.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Runs the list and extract commands on two small archives that hold one path in common, with
// different content in each. Each test builds command lines from the quoted paths the fixture
// prepares and hands them to cli(), which captures both output streams in files and returns copies
// of them. Listings are checked column by column, and extractions by reading back every regular
// file below the destination. The tables pair each command line with its exit status and the first
// line of standard error.
struct CliRun {
    int status;
    std::string out, err;
};

class MultiCli : public ::testing::Test {
  protected:
    CliRun cli(const std::string& args) {
        const std::string cmd = std::string(PELKRAN_CLI) + " " + args + " >" + (dir / "stdout") +
                                " 2>" + (dir / "stderr");
        const int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stdout"),
                ReadFile(dir / "stderr")};
    }
    static std::string q(const std::string& s) { return "'" + s + "'"; }
    // one, two and gone are quoted for the shell, so they fit into command lines but not into file
    // calls or expected output. gone.bsa is never created: it is the archive that cannot be read.
    void SetUp() override {
        // The two share a path, whose content tells which one wrote it.
        testbsa::WriteArchive(dir / "one.bsa",
                              {{"shared", {{"same.txt", "from one"}, {"a.txt", "a"}}}});
        testbsa::WriteArchive(dir / "two.bsa",
                              {{"shared", {{"same.txt", "from two"}}}, {"only", {{"b.txt", "b"}}}});
        one = q(dir / "one.bsa");
        two = q(dir / "two.bsa");
        gone = q(dir / "gone.bsa");
    }
    // The first column of each line of Out.
    static std::vector<std::string> Column(const std::string& out, std::size_t n) {
        std::vector<std::string> cells;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            // Columns count from 0. For n = 1 in "one.bsa\tshared\a.txt\t1" the first tab is at 7,
            // so from becomes 8, and the next tab at 20 ends a cell of 12 characters. The line
            // must have column n: a failed find gives npos, and npos + 1 wraps to 0, the start of
            // the line. In the last column the missing tab only makes substr run to the end.
            std::size_t from = 0;
            for (std::size_t i = 0; i < n; ++i)
                from = line.find('\t', from) + 1;
            cells.push_back(line.substr(from, line.find('\t', from) - from));
        }
        return cells;
    }
    TempDir dir;
    std::string one, two, gone;
};

TEST_F(MultiCli, ListOneOrSeveral) {
    struct Case {
        std::string args;
        int status;
        std::vector<std::string> archives; // first column; empty: none printed
        std::vector<std::string> paths;
        std::string err; // the first line of standard error
    };
    // Without quotes, since this is how the program prints the archive names.
    const std::string a = dir / "one.bsa", b = dir / "two.bsa";
    // Each archive name is expected twice because both archives hold two files. With gone.bsa the
    // archive column stays although only one archive could be listed: the form follows the number
    // of archives asked for.
    const std::vector<Case> cases = {
        {"list " + one, 0, {}, {"shared\\same.txt", "shared\\a.txt"}, ""},
        {"list " + one + " " + two,
         0,
         {a, a, b, b},
         {"shared\\same.txt", "shared\\a.txt", "shared\\same.txt", "only\\b.txt"},
         ""},
        {"list " + two + " " + one,
         0,
         {b, b, a, a},
         {"shared\\same.txt", "only\\b.txt", "shared\\same.txt", "shared\\a.txt"},
         ""},
        // One that cannot be read is told, the others listed.
        {"list " + gone + " " + two,
         2,
         {b, b},
         {"shared\\same.txt", "only\\b.txt"},
         "pelkran-cli: File \"" + dir / "gone.bsa" + "\" not exists"},
        {"list", 2, {}, {}, "pelkran-cli: wrong arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // On empty output find gives npos and substr returns the empty string, which matches a
        // case that expects no message.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
        // A single archive is listed without the archive column, so its paths are in column 0
        // instead of column 1.
        if (c.archives.empty()) {
            if (!c.paths.empty()) {
                EXPECT_EQ(Column(r.out, 0), c.paths);
            }
            continue;
        }
        EXPECT_EQ(Column(r.out, 0), c.archives);
        EXPECT_EQ(Column(r.out, 1), c.paths);
    }
}

TEST_F(MultiCli, ExtractFormsOldAndTo) {
    struct Case {
        std::string args; // DEST stands for the destination
        int status;
        std::map<std::string, std::string> written; // below DEST
        std::string err;
    };
    // Swapping the archives changes which same.txt survives, which shows that the order given
    // decides and not the names. The note of 1 of 4 counts two files from each archive, of which
    // only the second same.txt finds its place taken. With gone.bsa the expected map is empty even
    // though the readable one.bsa comes first.
    const std::vector<Case> cases = {
        // ARCHIVE DEST [FOLDER...], as before.
        {"extract " + one + " DEST",
         0,
         {{"shared/same.txt", "from one"}, {"shared/a.txt", "a"}},
         ""},
        {"extract " + two + " DEST only", 0, {{"only/b.txt", "b"}}, ""},
        // --to DEST: every operand an archive, later ones replacing earlier ones.
        {"extract --to DEST " + one + " " + two,
         0,
         {{"shared/same.txt", "from two"}, {"shared/a.txt", "a"}, {"only/b.txt", "b"}},
         ""},
        {"extract " + two + " " + one + " --to=DEST",
         0,
         {{"shared/same.txt", "from one"}, {"shared/a.txt", "a"}, {"only/b.txt", "b"}},
         ""},
        {"extract --jobs 1 --to DEST " + one,
         0,
         {{"shared/same.txt", "from one"}, {"shared/a.txt", "a"}},
         ""},
        // --skip-existing keeps the first archive's file.
        {"extract --skip-existing --to DEST " + one + " " + two,
         0,
         {{"shared/same.txt", "from one"}, {"shared/a.txt", "a"}, {"only/b.txt", "b"}},
         "pelkran-cli: note: 1 of 4 files were there already and were left as they were"},
        // One that cannot be read: nothing is written.
        {"extract --to DEST " + one + " " + gone,
         2,
         {},
         "pelkran-cli: File \"" + dir / "gone.bsa" + "\" not exists"},
        {"extract --to DEST",
         2,
         {},
         "pelkran-cli: wrong arguments: --to DEST needs at least one ARCHIVE"},
        {"extract --to DEST --to DEST " + one, 2, {}, "pelkran-cli: --to is given more than once"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A fresh destination for each case, so files from an earlier one can neither be skipped
        // as existing nor turn up in the result.
        const std::string dest = dir / ("out" + std::to_string(n++));
        std::string args = c.args;
        // The search restarts at the beginning after each replacement, so it ends only if the path
        // put in does not itself contain DEST. One case has the word twice.
        for (std::size_t at; (at = args.find("DEST")) != std::string::npos;)
            args.replace(at, 4, q(dest));
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.err);
        std::map<std::string, std::string> found;
        // A refused run may leave no destination at all, and the directory iterator would throw on
        // a missing path; found then stays empty, as those cases expect.
        if (fs::exists(dest))
            for (const auto& e : fs::recursive_directory_iterator(dest))
                if (e.is_regular_file())
                    found[fs::relative(e.path(), dest).string()] = ReadFile(e.path().string());
        EXPECT_EQ(found, c.written);
    }
}

// Only fragments are looked for, so the wording around them can change without breaking the test.
TEST_F(MultiCli, HelpNamesBothForms) {
    const CliRun list = cli("list --help");
    EXPECT_NE(list.out.find("pelkran-cli list ARCHIVE..."), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("starts with its archive"), std::string::npos) << list.out;
    const CliRun extract = cli("extract --help");
    EXPECT_NE(extract.out.find("ARCHIVE DEST [FOLDER...]"), std::string::npos) << extract.out;
    EXPECT_NE(extract.out.find("--to DEST ARCHIVE..."), std::string::npos) << extract.out;
}

} // namespace
