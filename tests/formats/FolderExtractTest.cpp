// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "BsaWriter.h"
#include "FileText.h"
#include "TempDir.h"
#include "Bsa.h"

namespace fs = std::filesystem;
using testbsa::File;
using testbsa::Folder;

namespace {


// Every regular file below root, as relative paths.
std::vector<std::string> Tree(const fs::path& root) {
    // Directories are left out, so an empty one leaves no trace here, while a leftover temporary
    // file would show up in the list and raise its size. Links to directories are not descended
    // into, and a root that does not exist makes the iterator throw.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no specified order, so sorting is what lets callers compare with a
    // fixed list. Expected lists must therefore be written in byte order, as with "..hidden"
    // before "ok".
    std::sort(out.begin(), out.end());
    return out;
}

// Every case runs sequentially and with several worker threads: as seen
// from the caller, both must behave the same.
class FolderExtract : public ::testing::TestWithParam<unsigned> {
  protected:
    // Writes a.bsa into the test's own directory and loads it from there. The ASSERT returns from
    // Load alone, so after a failed load the calling test still goes on.
    void Load(const std::vector<Folder>& folders, std::uint32_t flags = 0x7) {
        testbsa::WriteArchive(work / "a.bsa", folders, {.archiveFlags = flags});
        ASSERT_EQ(bsa.Load(work / "a.bsa"), "");
    }
    // The index is the folder's position in the list given to Load, and it is not range-checked.
    // UnsafePathsAreRefused depends on this order to pair folders with its table.
    TBSAFolder& folder(std::size_t i) { return *bsa.getFolders()[i]; }
    // Supplies the worker count from the test parameter. Tests that need the question about
    // existing files or a converter call Extract directly, because this helper has no arguments
    // for them.
    TBSAExtractResult run(std::size_t i, const std::string& dest, bool include,
                          const TFileExtractedEvent& cb = nullptr, bool continueOnException = false) {
        return folder(i).Extract(dest, include, cb, continueOnException, GetParam());
    }
    // Members are destroyed in reverse order, so the loaded archive goes before the directory its
    // file lies in. Keep this one declared first.
    TempDir work;
    TBSA bsa;
};

TEST_P(FolderExtract, RebuildsTheFolderPath) {
    // One archive folder with a backslash in its name has to become two nested directories, x and
    // then y.
    Load({{"x\\y", {{"f", "eff"}, {"g.txt", "gee"}}}});
    // The destination is given without and with a trailing slash, and both must mean the same
    // directory. The second pass also extracts over the files of the first, which succeeds without
    // a question because no question callback is passed.
    for (std::string dest : {work / "out", work / "out/"}) {
        TBSAExtractResult r = run(0, dest, true);
        EXPECT_TRUE(r.Success) << r.ErrorMsg;
        EXPECT_EQ(Tree(work / "out"), (std::vector<std::string>{"x/y/f", "x/y/g.txt"}));
        EXPECT_EQ(ReadFile(work / "out/x/y/g.txt"), "gee");
    }
    // Without the folder path the files land directly in the destination, which does not exist yet
    // and is created by the run.
    TBSAExtractResult flat = run(0, work / "flat", false);
    EXPECT_TRUE(flat.Success);
    EXPECT_EQ(Tree(work / "flat"), (std::vector<std::string>{"f", "g.txt"}));
}

TEST_P(FolderExtract, CallbackOrderAndEmptyFolder) {
    Load({{"a", {{"1", "one"}, {"2", "two"}, {"3", "three"}}}, {"empty", {}}});
    std::vector<std::pair<std::string, int>> calls;
    // The vector is filled without a lock, so the test relies on callbacks not overlapping, even
    // when four workers run.
    auto record = [&](const std::string& name, int index, TBSAExtractResult& r) {
        EXPECT_TRUE(r.Success);
        calls.emplace_back(name, index);
    };
    EXPECT_TRUE(run(0, work / "out", true, record).Success);
    // The index is the file's position in the folder, and reports come in that order whichever
    // worker finishes first.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>>{{"1", 0}, {"2", 1}, {"3", 2}}));
    calls.clear();
    TBSAExtractResult r = run(1, work / "out", true, record);
    EXPECT_TRUE(r.Success);
    EXPECT_TRUE(calls.empty());
    // A folder without files makes no callbacks but still gets its directory. Tree would not show
    // it, hence the direct check.
    EXPECT_TRUE(fs::is_directory(work / "out/empty"));
}

TEST_P(FolderExtract, StopAfterTheFirstFile) {
    Load({{"a", {{"1", "one"}, {"2", "two"}, {"3", "three"}}}});
    int calls = 0;
    // The stop is requested from inside the callback, when file 1 is already in place. Files 2 and
    // 3 may have been started by other workers by then, but they must be neither reported nor left
    // on disk.
    TBSAExtractResult r = run(0, work / "out", true, [&](const std::string&, int, TBSAExtractResult&) {
        ++calls;
        folder(0).StopExtract();
    });
    EXPECT_TRUE(r.Success); // a stop is not a failure
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Tree(work / "out"), (std::vector<std::string>{"a/1"}));
    // The flag is cleared by the next run.
    EXPECT_TRUE(run(0, work / "again", true).Success);
    // A fresh destination keeps the file from the stopped run out of this count.
    EXPECT_EQ(Tree(work / "again").size(), 3u);
}

// With workers running ahead, a stop still leaves only the reported files,
// and no temporary files, behind.
TEST_P(FolderExtract, StopInALargeFolderLeavesOnlyReportedFiles) {
    Folder big{"big", {}};
    // The fill letter cycles through the alphabet with the index, so a file that got another's
    // content can be told apart. For f9 it is 'a' + 9, which is 'j'.
    for (int i = 0; i < 300; ++i) big.files.push_back(File("f" + std::to_string(i), std::string(5000, char('a' + i % 26))));
    Load({big});
    std::vector<int> seen;
    TBSAExtractResult r = run(0, work / "out", true, [&](const std::string&, int index, TBSAExtractResult& fr) {
        EXPECT_TRUE(fr.Success);
        seen.push_back(index);
        // Stopping while index 9 is being reported makes ten reports, 0 to 9, and that file itself
        // still counts as written.
        if (index == 9) folder(0).StopExtract();
    });
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Tree lists every non-directory, so a file written ahead or a temporary left behind would
    // push the number above ten.
    EXPECT_EQ(Tree(work / "out").size(), 10u);
    EXPECT_EQ(ReadFile(work / "out/big/f9"), std::string(5000, 'j'));
}

// A callback that throws ends the run like damaged data does: the exception
// reaches the caller and only the files reported so far are left.
// A file already at its place: the question is asked just before the file
// is named, on the calling thread; Skip leaves it and reports the file as
// skipped, Stop leaves it and ends the run unreported; files not there
// are written without a question.
TEST_P(FolderExtract, FilesThereAlreadyAreAskedAbout) {
    Load({{"a", {{"1", "one"}, {"2", "two"}, {"3", "three"}, {"4", "four"}}}});
    const std::string out = work / "out";
    struct Case {
        const char* name;
        // Given out in order, one per question. The list's length is also the number of questions
        // the run is expected to ask.
        std::vector<TExisting> answers;
        std::string disk;    // per file: N written, O left as it was, - never there
        std::string reports; // per report: W written, S skipped
    };
    // Files 1, 2 and 4 are there; 3 is not.
    const std::vector<Case> cases = {
        {"replace", {TExisting::Replace, TExisting::Replace, TExisting::Replace}, "NNNN", "WWWW"},
        {"skip", {TExisting::Skip, TExisting::Skip, TExisting::Skip}, "OONO", "SSWS"},
        {"skip, replace, stop",
         {TExisting::Skip, TExisting::Replace, TExisting::Stop},
         "ONNO",
         "SWW"},
        {"stop at once", {TExisting::Stop}, "OO-O", ""},
    };
    const std::string names[] = {"1", "2", "3", "4"};
    const std::string contents[] = {"one", "two", "three", "four"};
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the same state on disk, while the loaded archive is reused. The
        // last row also runs after one that ended in Stop, so a stop must not carry over into the
        // next run.
        fs::remove_all(out);
        fs::create_directories(out + "/a");
        // Indices 0, 1 and 3 are the files 1, 2 and 4; file 3 is left out on purpose.
        for (int i : {0, 1, 3})
            std::ofstream(out + "/a/" + names[i]) << "old";
        std::size_t asked = 0;
        std::vector<std::string> questions;
        const std::thread::id caller = std::this_thread::get_id();
        bool onCaller = true;
        std::string reports;
        const TBSAExtractResult r = folder(0).Extract(
            out, true,
            [&](const std::string&, int, TBSAExtractResult& f) {
                // A skipped file arrives with Success false and Skipped true, so Success alone
                // does not separate it from a failure. The run's own result stays successful all
                // the same.
                reports += f.Success ? 'W' : f.Skipped ? 'S' : 'F';
                if (f.Skipped) {
                    EXPECT_EQ(f.ErrorMsg, "");
                }
            },
            false, GetParam(),
            [&](const std::string& Display) {
                // Once false this stays false, so a single question asked on a worker thread is
                // enough to fail the check after the run.
                onCaller = onCaller && std::this_thread::get_id() == caller;
                questions.push_back(Display);
                // Past the end of the list the answer is Stop, which also keeps the index in
                // range.
                return asked < c.answers.size() ? c.answers[asked++] : TExisting::Stop;
            });
        EXPECT_TRUE(r.Success) << r.ErrorMsg;
        EXPECT_TRUE(onCaller);
        EXPECT_EQ(asked, c.answers.size());
        // An ASSERT, because the next line reads the first element.
        ASSERT_FALSE(questions.empty());
        EXPECT_EQ(questions[0], out + "/a/1");
        EXPECT_EQ(reports, c.reports);
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string path = out + "/a/" + names[i];
            if (c.disk[i] == '-')
                EXPECT_FALSE(fs::exists(path)) << path;
            else
                EXPECT_EQ(ReadFile(path), c.disk[i] == 'N' ? contents[i] : "old") << path;
        }
        // No temporary file is left beside them.
        std::size_t files = 0;
        for (const auto& e : fs::directory_iterator(out + "/a"))
            files += e.is_regular_file();
        // The expected number is the count of characters other than '-': four for the first three
        // rows and three for "stop at once". A temporary file would make the directory hold more.
        EXPECT_EQ(files, static_cast<std::size_t>(std::count_if(c.disk.begin(), c.disk.end(),
                                                                [](char d) { return d != '-'; })));
        ++ran;
    }
    EXPECT_EQ(ran, 4);
}

TEST_P(FolderExtract, CallbackThatThrows) {
    Folder big{"big", {}};
    for (int i = 0; i < 100; ++i) big.files.push_back(File("f" + std::to_string(i), std::string(3000, 'x')));
    Load({big});
    EXPECT_THROW(run(0, work / "out", true, [&](const std::string&, int index, TBSAExtractResult&) {
                     // Files 0 to 4 are in place by the time the fifth report throws. The file
                     // whose callback throws is kept too, which makes five on disk.
                     if (index == 4) throw std::runtime_error("display failed");
                 }),
                 std::runtime_error);
    EXPECT_EQ(Tree(work / "out").size(), 5u);
}

TEST_P(FolderExtract, OneFailingFileDoesNotStopTheOthers) {
    Load({{"a", {{"1", "one"}, {"2", "two"}, {"3", "three"}}}});
    fs::create_directories(work / "out/a/2"); // a directory where file 2 goes
    // Collected per file because the run's result has just a general message; which file failed
    // can be learned from the callbacks alone.
    std::vector<bool> outcomes;
    // continueOnException is left false here. A file that cannot be created is a reported failure
    // and not an exception, so file 3 is still written without that flag.
    TBSAExtractResult r = run(0, work / "out", true, [&](const std::string&, int, TBSAExtractResult& fr) {
        outcomes.push_back(fr.Success);
    });
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMsg, "Some files extracted with errors");
    EXPECT_EQ(outcomes, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ReadFile(work / "out/a/3"), "three");
}

TEST_P(FolderExtract, DirectoryThatCannotBeCreated) {
    Load({{"a\\b", {{"1", "one"}}}});
    fs::create_directories(work / "out");
    // The folder path needs a directory named "a", but a regular file has that name, so the system
    // answers "Not a directory".
    std::ofstream(work / "out/a") << "a file in the way";
    bool called = false;
    // The generic parameter pack accepts whatever arguments the callback gets. It must not run at
    // all, since the failure comes before the first file.
    TBSAExtractResult r = run(0, work / "out", true, [&](auto&&...) { called = true; });
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMsg, "Error while creating directory \"" + (work / "out/a/b/") + "\": Not a directory");
    EXPECT_FALSE(called);
    EXPECT_EQ(ReadFile(work / "out/a"), "a file in the way");
}

TEST_P(FolderExtract, EmptyTargetRaises) {
    Load({{"a", {{"1", "one"}}}});
    // A try block instead of EXPECT_THROW, so that the message can be compared as well as the
    // type.
    try {
        run(0, "", false);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to create directory");
    }
}

TEST_P(FolderExtract, DamagedDataRaisesOrFailsTheFileOnly) {
    // File 2 carries a ready-made packed stream and a declared size of 10. Its first two bytes are
    // a valid zlib header, so decoding starts and fails in the data that follows.
    Load({{"a", {{"1", "one"}, {"2", "", {}, std::string("\x78\x9c garbage"), 10u}, {"3", "three"}}}});
    // With continueOnException false the decoder's exception reaches the caller. File 1 had been
    // reported before it and stays; file 3 is not written, even if a worker had already decoded
    // it.
    EXPECT_THROW(run(0, work / "raise", true), EZDecompressionError);
    EXPECT_EQ(Tree(work / "raise"), (std::vector<std::string>{"a/1"}));

    std::vector<std::string> errors;
    // The same archive with continueOnException true: the exception becomes the error message of
    // file 2 and the run goes on to file 3.
    TBSAExtractResult r = run(0, work / "go", true, [&](const std::string&, int, TBSAExtractResult& fr) {
        errors.push_back(fr.Success ? "" : fr.ErrorMsg);
    }, true);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(errors, (std::vector<std::string>{"", "data error", ""}));
    EXPECT_EQ(Tree(work / "go"), (std::vector<std::string>{"a/1", "a/3"}));
}

// Hostile folder and file names: each unsafe one fails on its own with the
// same message, nothing appears outside the destination, safe ones go on.
TEST_P(FolderExtract, UnsafePathsAreRefused) {
    struct Case {
        std::string folder;
        std::string file;
        bool safe;
    };
    // A segment is refused when it is exactly "..", not when it merely contains two dots, so
    // "..dots..", "x..y" and "..hidden" are accepted. Leading separators of both kinds and drive
    // letters are refused, in folder names and in file names.
    std::vector<Case> cases = {
        {"..", "up.txt", false},
        {"a\\..\\..", "up2.txt", false},
        {"a/../..", "up3.txt", false},
        {"\\abs", "root.txt", false},
        {"/abs", "root2.txt", false},
        {"C:\\windows", "drive.txt", false},
        {"c:rel", "drive2.txt", false},
        {"ok", "..\\..\\escape.txt", false},
        {"ok", "../escape2.txt", false},
        {"ok", "/etc/escape3", false},
        {"ok", "fine.txt", true},
        {"ok\\..dots..", "x..y", true},
        {"..hidden", "name", true},
    };
    std::vector<Folder> folders;
    // One folder per case, so that case i is folder i and each run makes at most one report.
    for (const Case& c : cases) folders.push_back({c.folder, {{c.file, "content"}}});
    Load(folders);
    // The destination lies one level down so that a path climbing out of it would land in a
    // directory the test can list: "a\..\.." from dest/inner would put up2.txt into dest.
    const fs::path dest = work / "dest/inner";
    fs::create_directories(dest);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].folder + " | " + cases[i].file);
        std::string msg;
        TBSAExtractResult r = run(i, dest.string(), true, [&](const std::string&, int, TBSAExtractResult& fr) {
            msg = fr.Success ? "" : fr.ErrorMsg;
        });
        EXPECT_EQ(r.Success, cases[i].safe);
        // The message joins folder and file with a backslash even if the names themselves use
        // slashes.
        EXPECT_EQ(msg, cases[i].safe ? "" : "Unsafe path \"" + cases[i].folder + "\\" + cases[i].file + "\"");
    }
    EXPECT_EQ(Tree(work / "dest"),
              (std::vector<std::string>{"inner/..hidden/name", "inner/ok/..dots../x..y", "inner/ok/fine.txt"}));
    EXPECT_EQ(Tree(work.path()).size(), 4u); // the archive and the three files
}

// Links that already sit below the destination are never followed: the
// files that would go through one fail, naming the link, the rest are
// written, and nothing outside changes. The destination itself may be a
// link: the user chose it.
TEST_P(FolderExtract, LinksBelowTheDestinationAreNotFollowed) {
    Load({{"meshes", {{"a.nif", "a"}}},
          {"x\\y\\z", {{"b", "b"}}},
          {"ok", {{"sub/c", "c"}, {"d", "d"}, {"e", "e"}}}});
    // The links are laid at four depths: the folder itself, a parent directory inside the folder
    // path, a directory inside a file name, and the file itself.
    const std::string dest = work / "dest";
    fs::create_directories(work / "outside");
    std::ofstream(work / "outside/victim") << "untouched";
    fs::create_directories(dest + "/x");
    fs::create_directories(dest + "/ok");
    fs::create_directory_symlink(work / "outside", dest + "/meshes");
    fs::create_directory_symlink(work / "outside", dest + "/x/y"); // nested
    fs::create_directory_symlink(work / "outside", dest + "/ok/sub");
    fs::create_symlink(work / "outside/victim", dest + "/ok/d"); // a link where a file goes

    // The link stands where the folder's own directory goes, so the whole folder fails and the
    // message is in the run's result.
    TBSAExtractResult r = run(0, dest, true);
    EXPECT_EQ(r.ErrorMsg, "Error while creating directory \"" + dest + "/meshes/\": \"" + dest +
                              "/meshes\" is a symbolic link");
    // The message gives the directory that was wanted, x/y/z, and then the first link met on the
    // way to it, x/y.
    r = run(1, dest, true);
    EXPECT_EQ(r.ErrorMsg, "Error while creating directory \"" + dest + "/x/y/z/\": \"" + dest +
                              "/x/y\" is a symbolic link");
    std::vector<std::string> errors;
    // Here the folder's directory is real and the link is part of the file name "sub/c", so one
    // file fails and the other two are written.
    r = run(2, dest, true, [&](const std::string&, int, TBSAExtractResult& fr) {
        errors.push_back(fr.Success ? "" : fr.ErrorMsg);
    });
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(errors, (std::vector<std::string>{"Can't create file \"" + dest + "/ok/sub/c\": \"" + dest +
                                                    "/ok/sub\" is a symbolic link",
                                                "", ""}));
    EXPECT_EQ(ReadFile(dest + "/ok/e"), "e");
    EXPECT_FALSE(fs::is_symlink(dest + "/ok/d")); // the link was replaced, not written through
    EXPECT_EQ(ReadFile(dest + "/ok/d"), "d");
    EXPECT_EQ(Tree(work / "outside"), (std::vector<std::string>{"victim"}));
    EXPECT_EQ(ReadFile(work / "outside/victim"), "untouched");

    fs::create_directories(work / "real");
    // The destination is itself a link this time. It is followed, and the file appears in the
    // directory it points to.
    fs::create_directory_symlink(work / "real", work / "chosen");
    EXPECT_TRUE(run(0, work / "chosen", true).Success);
    EXPECT_EQ(ReadFile(work / "real/meshes/a.nif"), "a");
}

// An entry named like the archive, extracted beside it, fails on its own;
// the archive stays as it was.
TEST_P(FolderExtract, NeverWritesOverTheArchive) {
    // The first entry has the name Load gives the archive, and the run below extracts without the
    // folder path into the archive's own directory, so both names meet.
    Load({{"w", {{"a.bsa", "not the archive"}, {"other", "o"}}}});
    const std::string before = ReadFile(work / "a.bsa");
    std::vector<std::string> errors;
    TBSAExtractResult r = run(0, work.path(), false, [&](const std::string&, int, TBSAExtractResult& fr) {
        errors.push_back(fr.Success ? "" : fr.ErrorMsg);
    });
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Can't write file \"" + (work / "a.bsa") + "\": it is the archive being read", ""}));
    EXPECT_EQ(ReadFile(work / "a.bsa"), before);
    EXPECT_EQ(ReadFile(work / "other"), "o");
    // Saving one entry over it is refused the same way.
    EXPECT_EQ(folder(0).Files[0].ExtractTo(work / "a.bsa").ErrorMsg,
              "Can't write file \"" + (work / "a.bsa") + "\": it is the archive being read");
    EXPECT_EQ(ReadFile(work / "a.bsa"), before);
    // The refused entry must leave no temporary file either.
    EXPECT_EQ(Tree(work.path()), (std::vector<std::string>{"a.bsa", "other"}));
}

// One worker and four, named "jobs1" and "jobs4" in the test list.
INSTANTIATE_TEST_SUITE_P(Jobs, FolderExtract, ::testing::Values(1u, 4u),
                         [](const auto& info) { return "jobs" + std::to_string(info.param); });

// A converter as the extraction sees one: "*.two" becomes its content
// upper-cased in ".a" and reversed in ".b"; "*.bad" fails with a note.
class TwoPartConverter : public TEntryConverter {
  public:
    // The decision is made by name alone. ".bad" is accepted here so that Convert gets the chance
    // to refuse it.
    bool Converts(std::string_view Name) const override {
        return Name.ends_with(".two") || Name.ends_with(".bad");
    }
    bool Convert(const TEntrySource& Source, int DirFd, const std::string& Leaf,
                 const std::string& Display, std::vector<TConvertedFile>& Files,
                 std::string& Note) const override {
        // Returning false with a note is not an error of the entry: as the test below shows, it is
        // then written unchanged and the note goes into its report.
        if (Leaf.ends_with(".bad")) {
            Note = "cannot convert " + Display;
            return false;
        }
        std::vector<std::uint8_t> bytes;
        // An empty return counts as success. The entries in the test, 3 and 5000 bytes long, stay
        // well below the 1 MiB asked for.
        if (!Source.Read(0, 1 << 20, bytes).empty()) return false;
        std::string up(bytes.begin(), bytes.end()), back(bytes.rbegin(), bytes.rend());
        for (char& c : up)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Names ending in ".bad" have returned by now, so the last four characters are ".two":
        // "one.two" gives "one".
        const std::string stem = Leaf.substr(0, Leaf.size() - 4);
        // The order matters: ".a" is added first, and the first file is the one that names the
        // entry in its report.
        for (const auto& [ext, text] : {std::pair{".a", up}, std::pair{".b", back}}) {
            Files.emplace_back();
            Files.back().Leaf = stem + ext;
            std::string error;
            // The output is created as a pending file relative to the directory handle. Convert
            // only fills it; putting it in place under Leaf is left to the caller, which can still
            // ask about or drop it.
            if (!Files.back().Pending.Create(DirFd, Display, error)) return false;
            TFileStream out(TFileStream::Borrowed{Files.back().Pending.Handle()});
            out.WriteAll(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        }
        return true;
    }
};

TEST_P(FolderExtract, ConvertedEntriesBecomeTheirFiles) {
    Load({{"x",
           {{"one.two", "abc", true},
            {"plain.txt", "plain"},
            {"no.bad", "as it is"},
            {"big.two", std::string(5000, 'z')}}}});
    const TwoPartConverter converter;
    std::vector<std::string> notes, names;
    auto onFile = [&](const std::string& name, int, TBSAExtractResult& r) {
        EXPECT_TRUE(r.Success) << name << ": " << r.ErrorMsg;
        // FileName is the path that was really written, unlike the name argument, which stays the
        // entry's name in the archive.
        names.push_back(r.FileName);
        if (!r.Note.empty()) notes.push_back(name + ": " + r.Note);
    };
    const std::string out = work / "out";
    TBSAExtractResult r =
        folder(0).Extract(out, true, onFile, false, GetParam(), nullptr, &converter);
    EXPECT_TRUE(r.Success) << r.ErrorMsg;
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"x/big.a", "x/big.b", "x/no.bad", "x/one.a",
                                                   "x/one.b", "x/plain.txt"}));
    EXPECT_EQ(ReadFile(out + "/x/one.a"), "ABC");
    EXPECT_EQ(ReadFile(out + "/x/one.b"), "cba");
    EXPECT_EQ(ReadFile(out + "/x/big.a"), std::string(5000, 'Z'));
    EXPECT_EQ(ReadFile(out + "/x/no.bad"), "as it is");
    EXPECT_EQ(notes, (std::vector<std::string>{"no.bad: cannot convert " + out + "/x/no.bad"}));
    // The first file an entry became names it.
    EXPECT_EQ(names, (std::vector<std::string>{out + "/x/one.a", out + "/x/plain.txt",
                                               out + "/x/no.bad", out + "/x/big.a"}));

    // Each file it becomes is asked about on its own: one left, the other
    // replaced; all left is a skipped entry; Stop ends the run there.
    ASSERT_TRUE(fs::remove(out + "/x/one.b"));
    // Content the converter would not produce, so that a skipped file can be told from a rewritten
    // one.
    std::ofstream(out + "/x/one.b") << "old";
    std::vector<std::string> asked;
    // Cuts the destination and its slash off, leaving paths such as "x/one.a". The run gets
    // Replace for one.a, Skip for one.b, plain.txt and no.bad, and Stop for big.a; the answer for
    // big.b is therefore not used.
    const TExistingQuestion ask = [&](const std::string& display) {
        asked.push_back(display.substr(out.size() + 1));
        return display.ends_with("one.a") || display.ends_with("big.b") ? TExisting::Replace
               : display.ends_with("big.a")                             ? TExisting::Stop
                                                                        : TExisting::Skip;
    };
    std::vector<std::string> reported;
    std::vector<bool> skipped;
    r = folder(0).Extract(
        out, true,
        [&](const std::string& name, int, TBSAExtractResult& fr) {
            reported.push_back(name);
            skipped.push_back(fr.Skipped);
        },
        false, GetParam(), ask, &converter);
    EXPECT_EQ(asked, (std::vector<std::string>{"x/one.a", "x/one.b", "x/plain.txt", "x/no.bad",
                                               "x/big.a"}));
    EXPECT_EQ(reported, (std::vector<std::string>{"one.two", "plain.txt", "no.bad"}));
    // one.two counts as written because one of its two files was replaced. big.two is absent from
    // both lists, since Stop ended the run before it was reported.
    EXPECT_EQ(skipped, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(ReadFile(out + "/x/one.b"), "old");
    EXPECT_EQ(ReadFile(out + "/x/one.a"), "ABC");

    // A single entry written on its own converts the same way.
    TBSAExtractResult one;
    // The target's name goes through the converter as the leaf, so "single.two" turns into
    // single.a and single.b and is not itself created.
    folder(0).Files[0].ExtractTo(work / "single.two", one, nullptr, &converter);
    EXPECT_TRUE(one.Success) << one.ErrorMsg;
    EXPECT_EQ(one.FileName, work / "single.a");
    EXPECT_EQ(ReadFile(work / "single.b"), "cba");
    EXPECT_FALSE(fs::exists(work / "single.two"));
}

TEST(SafePath, Forms) {
    // Covers ".." as a segment at the start, middle and end, a leading separator of either kind,
    // and a letter followed by a colon.
    for (const char* bad : {"..", "..\\x", "x\\..", "x/../y", "\\x", "/x", "\\\\server\\share", "C:\\x", "z:x"})
        EXPECT_FALSE(IsSafeArchivePath(bad)) << bad;
    // "1:2" passes because a digit is no drive letter, and "..." because it is an ordinary name.
    // The empty path and a trailing separator are accepted too.
    for (const char* good : {"", "x", "x\\y", "x/y", "...", "a..b\\c", "x\\", "1:2"})
        EXPECT_TRUE(IsSafeArchivePath(good)) << good;
}

} // namespace
