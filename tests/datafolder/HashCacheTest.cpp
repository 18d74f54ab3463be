// SPDX-License-Identifier: GPL-3.0-or-later
// The hash cache: an SQLite database that several processes share, which
// keeps what each stores, forgets files that are gone, stays below its cap,
// and survives its own damage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ContentHash.h"
#include "DataWriter.h"
#include "FileText.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// The key of entry i of file as it is now (made, empty, when missing):
// keys of files that are not there are pruned.
THashKey Key(const std::string& file, int i) {
    // A key ties an entry to its file's path, size and modification time in nanoseconds, so a
    // changed file gives new keys. A time of 5 s and 20 ns becomes 5000000020. The file is looked
    // at again on each call, so a key made after a change no longer equals one made before it.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // Putting the file first means the second stat sees real values, and a later write to the
        // cache will not drop the entry as belonging to a missing file.
        testdata::Put(file, "");
        ::stat(file.c_str(), &st);
    }
    return {file, static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            "textures\\some folder\\entry number " + std::to_string(i) + ".dds"};
}

// Distinct for each i, and both halves depend on it, so a swapped, shifted or half-stored hash
// shows up as a mismatch: i = 2 gives 7 and the complement of 2.
TContentHash HashOf(int i) {
    return {static_cast<std::uint64_t>(i) * 3 + 1, ~static_cast<std::uint64_t>(i)};
}

// Matches part of a note, so tests can fix its start and leave out wording that varies, such as
// the reason in brackets.
bool HasNote(const std::vector<std::string>& notes, const std::string& text) {
    for (const std::string& n : notes)
        if (n.find(text) != std::string::npos) return true;
    return false;
}

// One note per line, for failure messages.
std::string Joined(const std::vector<std::string>& notes) {
    std::string s;
    for (const std::string& n : notes)
        s += n + "\n";
    return s;
}

// A cache holding n hashes of file, written and closed.
void Fill(const std::string& path, const std::string& file, int n) {
    // The cache is closed when this function returns, so callers may then change the file on disk.
    // A failed ASSERT leaves only this function, and the calling test runs on.
    THashCache cache(path);
    for (int i = 0; i < n; ++i)
        cache.Put(Key(file, i), HashOf(i));
    std::string error;
    ASSERT_TRUE(cache.Save(error)) << error;
}

// The children wait on a pipe so that both open the cache at nearly the same moment. The parent
// checks their exit codes, then reads back what they stored.
TEST(HashCache, TwoProcessesWritingAtOnceBothKeepTheirResults) {
    TempDir dir;
    const std::string path = dir / "cache/hashes.sqlite";
    constexpr int kEach = 20000; // several batches each, so the writes interleave
    for (int c = 0; c < 2; ++c)
        testdata::Put(dir / (std::to_string(c) + ".bsa"), "");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    // The parent opens its own cache only after both children have ended, because an SQLite
    // connection must not be carried across a fork.
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            char b;
            ::close(go[1]);
            // Blocks until the parent writes. The child has closed its own write end, so if the
            // parent dies first, read returns 0 and the child leaves with code 3 instead of
            // hanging.
            if (::read(go[0], &b, 1) != 1) ::_exit(3);
            // Both start on a file that does not exist yet.
            THashCache cache(path);
            const std::string file = dir / (std::to_string(c) + ".bsa");
            // The hash is shifted by the child's number: entry 5 holds HashOf(5) from child 0 but
            // HashOf(6) from child 1. Results filed under the wrong archive would be noticed.
            for (int i = 0; i < kEach; ++i)
                cache.Put(Key(file, i), HashOf(i + c));
            std::string error;
            // A note counts as failure too: neither process may take the other's half-made
            // database for a damaged one. The child ends with _exit, which skips destructors, so
            // it does not run the TempDir cleanup that belongs to the parent.
            const bool saved = cache.Save(error);
            const std::vector<std::string> notes = cache.TakeNotes();
            if (!saved || !notes.empty()) std::fprintf(stderr, "child %d: %s\n%s", c, error.c_str(), Joined(notes).c_str());
            ::_exit(saved && notes.empty() ? 0 : 1);
        }
    }
    ::close(go[0]);
    // One byte for each child, since each reads exactly one.
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    ::close(go[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    THashCache cache(path);
    // The two archives have different paths, so no key collides and the counts add up to 40000.
    EXPECT_EQ(cache.Size(), 2u * kEach);
    for (int c = 0; c < 2; ++c)
        for (int i : {0, 4095, 4096, kEach - 1}) {
            TContentHash h;
            ASSERT_TRUE(cache.Find(Key(dir / (std::to_string(c) + ".bsa"), i), h)) << c << " " << i;
            EXPECT_EQ(h, HashOf(i + c));
        }
}

// Any kind of damage: the file is set aside as ".damaged", a new one is
// started with a note, and it works from then on.
TEST(HashCache, DamagedDatabaseIsSetAsideAndANewOneStarted) {
    // Each damage function gets a path in a fresh folder and must leave a broken database there,
    // with no connection open.
    struct Case {
        const char* what;
        void (*damage)(const std::string& path);
    };
    const std::vector<Case> cases = {
        {"garbage",
         [](const std::string& path) {
             // The pattern repeats exactly from run to run. It starts with bytes 0 and 138, so it
             // lacks the text that opens every SQLite file.
             std::string noise(20000, '\0');
             for (std::size_t i = 0; i < noise.size(); ++i)
                 noise[i] = static_cast<char>(i * 7919 % 251);
             testdata::Put(path, noise);
         }},
        {"another program's database",
         [](const std::string& path) {
             // A sound SQLite file, so only its contents can show that it is not a hash cache.
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE notes(x); INSERT INTO notes VALUES(1);", nullptr,
                          nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"its table gone",
         [](const std::string& path) {
             Fill(path, path + ".a.bsa", 10);
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             sqlite3_exec(db, "DROP TABLE hashes", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        // Marked as ours, but what it holds would run as code: a view that
        // never ends in place of the table, a trigger that never ends on it.
        {"its table a view without end",
         [](const std::string& path) {
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             // The recursion counts up from 1 while the filter wants x below 0, so a SELECT on
             // this view would run on without giving a row. It must be recognised without being
             // queried.
             sqlite3_exec(db,
                          "PRAGMA application_id=1349208131; PRAGMA user_version=1;"
                          "CREATE VIEW hashes(file, size, modified, entry, high, low, stored) AS "
                          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                          "SELECT 'f', x, x, 'e', x, x, x FROM n WHERE x < 0",
                          nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"a trigger without end on its table",
         [](const std::string& path) {
             // The table and its rows are real here, and reading them works. Only an insert would
             // set off the endless trigger.
             Fill(path, path + ".a.bsa", 10);
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             sqlite3_exec(db,
                          "CREATE TRIGGER forever BEFORE INSERT ON hashes BEGIN "
                          "SELECT count(*) FROM (WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                          "SELECT x + 1 FROM n) SELECT x FROM n WHERE x < 0); END",
                          nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"cut short",
         [](const std::string& path) {
             // Enough entries to fill many pages, so the half that remains still begins with a
             // valid header but lacks pages it refers to.
             Fill(path, path + ".a.bsa", 5000);
             fs::resize_file(path, fs::file_size(path) / 2);
         }},
        {"pages overwritten behind an intact header",
         [](const std::string& path) {
             Fill(path, path + ".a.bsa", 5000);
             const int fd = ::open(path.c_str(), O_WRONLY);
             // The first 4096 bytes stay as they were and all after them is replaced. The file
             // must be larger than that, or the subtraction would wrap around, hence the 5000
             // entries.
             std::string noise(fs::file_size(path) - 4096, '\0');
             for (std::size_t i = 0; i < noise.size(); ++i)
                 noise[i] = static_cast<char>(i * 104729 % 253);
             EXPECT_EQ(::pwrite(fd, noise.data(), noise.size(), 4096),
                       static_cast<ssize_t>(noise.size()));
             ::close(fd);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "hashes.sqlite";
        c.damage(path);
        {
            // This scope closes the cache before it is opened again below, so the second look
            // reads what reached the disk.
            THashCache cache(path);
            TContentHash h;
            EXPECT_FALSE(cache.Find(Key(dir / "a.bsa", 1), h));
            // Taken before anything is put, so opening and one lookup must be enough to find the
            // damage. Waiting for the first insert would be too late for the trigger case.
            const std::vector<std::string> notes = cache.TakeNotes();
            EXPECT_TRUE(HasNote(notes, "The hash cache \"" + path + "\" was damaged (")) << Joined(notes);
            EXPECT_TRUE(HasNote(notes, "set aside as \"" + path + ".damaged\", a new one started"))
                << Joined(notes);
            EXPECT_TRUE(fs::exists(path + ".damaged"));
            cache.Put(Key(dir / "b.bsa", 1), HashOf(1));
            std::string error;
            EXPECT_TRUE(cache.Save(error)) << error;
        }
        // The replacement must itself pass as a sound cache: the entry is found and no second note
        // appears.
        THashCache again(path);
        TContentHash h;
        EXPECT_TRUE(again.Find(Key(dir / "b.bsa", 1), h));
        EXPECT_EQ(h, HashOf(1));
        EXPECT_TRUE(again.TakeNotes().empty());
    }
}

// What cannot be a cache leaves it off, with a note, at once: never waits
// on a FIFO, never writes through a link.
TEST(HashCache, UnusablePathsLeaveTheCacheOffWithANote) {
    TempDir dir;
    const std::string fifo = dir / "fifo.sqlite", link = dir / "link.sqlite";
    // Its parent "plain" is made a regular file below, so the folder the path needs cannot exist.
    const std::string underFile = dir / "plain/hashes.sqlite";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testdata::Put(dir / "target", "keep me");
    fs::create_symlink(dir / "target", link);
    testdata::Put(dir / "plain", "a file, not a folder");
    struct Case {
        std::string path, note;
    };
    for (const Case& c : std::vector<Case>{
             {fifo, "Can't use the hash cache \"" + fifo + "\": not a regular file"},
             {link, "Can't use the hash cache \"" + link + "\": it is a link"},
             {underFile, "Can't use the hash cache \"" + underFile + "\": Not a directory"},
         }) {
        // The alarm ends the whole test program if opening the FIFO blocks, which would otherwise
        // hang with no message.
        SCOPED_TRACE(c.path);
        ::alarm(60);
        THashCache cache(c.path);
        TContentHash h;
        EXPECT_FALSE(cache.Find(Key(dir / "a.bsa", 1), h));
        cache.Put(Key(dir / "a.bsa", 1), HashOf(1));
        std::string error;
        // With the cache off, Save still reports success: callers need no special case, and the
        // note alone tells of the trouble.
        EXPECT_TRUE(cache.Save(error)) << error;
        ::alarm(0);
        const std::vector<std::string> notes = cache.TakeNotes();
        // Compares the full list, so the lookup, the put and the save must not each add a note of
        // their own.
        EXPECT_EQ(notes, std::vector<std::string>{c.note});
    }
    EXPECT_EQ(ReadFile(dir / "target"), "keep me");
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST(HashCache, HashesOfFilesGoneOrChangedArePruned) {
    TempDir dir;
    const std::string path = dir / "hashes.sqlite";
    const std::string kept = dir / "kept.bsa", gone = dir / "gone.bsa", changed = dir / "changed.bsa";
    for (const std::string& f : {kept, gone, changed})
        testdata::Put(f, "data");
    // Unlike Key, this never creates a missing file, which would bring the removed one back and
    // defeat the test.
    auto keyOf = [](const std::string& file, int i) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return THashKey{file, static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        "e" + std::to_string(i)};
    };
    {
        THashCache cache(path);
        for (const std::string& f : {kept, gone, changed})
            for (int i = 0; i < 3; ++i)
                cache.Put(keyOf(f, i), HashOf(i));
        std::string error;
        ASSERT_TRUE(cache.Save(error)) << error;
        EXPECT_EQ(cache.Size(), 9u);
    }
    // Must be taken before the time is changed, as it is the only way left to ask for the old
    // entry.
    const THashKey oldChanged = keyOf(changed, 0);
    fs::remove(gone);
    // Access and modification time, in seconds and nanoseconds. The size stays at 4 bytes, so the
    // time alone marks the file as changed.
    const timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, changed.c_str(), later, 0), 0);

    THashCache cache(path);
    TContentHash h;
    // Looking alone changes nothing; the next write prunes.
    EXPECT_TRUE(cache.Find(oldChanged, h));
    // Nothing was put since opening, so this save has nothing to write and all 9 entries stay,
    // stale ones included.
    std::string error;
    ASSERT_TRUE(cache.Save(error)) << error;
    EXPECT_EQ(cache.Size(), 9u);
    cache.Put(keyOf(changed, 7), HashOf(7));
    ASSERT_TRUE(cache.Save(error)) << error;
    // Of the 9, the 3 of the removed file and the 3 with the old time go, and the new one comes
    // in: 9 - 6 + 1 = 4.
    EXPECT_EQ(cache.Size(), 4u);
    EXPECT_TRUE(cache.Find(keyOf(kept, 2), h));
    EXPECT_TRUE(cache.Find(keyOf(changed, 7), h));
    EXPECT_FALSE(cache.Find(oldChanged, h));
}

// A row holding a value longer than any path (written by something else:
// no statement of the cache may read it) stopped pruning where it stood,
// silently. It is removed with a warning and pruning goes on past it:
// whether the long value is the file's name (met while looking for files
// gone) or the entry's (met while removing them).
TEST(HashCache, RowsTooLongToReadAreRemovedAndPruningGoesOn) {
    struct Case {
        const char* what;
        bool longFile; // else the entry is long
    };
    for (const Case& c : {Case{"a file name over 1 MiB", true}, Case{"an entry over 1 MiB", false}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "hashes.sqlite";
        // Files by name: a (gone), b (the long row's, gone), c (gone), d (kept).
        const std::string a = dir / "a.bsa", b = dir / "b.bsa", cc = dir / "c.bsa", d = dir / "d.bsa";
        for (const std::string& f : {a, b, cc, d})
            testdata::Put(f, "data");
        {
            THashCache cache(path);
            for (const std::string& f : {a, b, cc, d})
                for (int i = 0; i < 3; ++i)
                    cache.Put(Key(f, i), HashOf(i));
            std::string error;
            ASSERT_TRUE(cache.Save(error)) << error;
        }
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            const std::string longText(std::size_t{2} << 20, 'x');
            const std::string file = c.longFile ? b + longText : b;
            const std::string entry = c.longFile ? "e" : longText;
            sqlite3_stmt* st = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db,
                                         "INSERT INTO hashes(file, size, modified, entry, high, low, "
                                         "stored) VALUES(?1, 4, 0, ?2, 1, 2, 0)",
                                         -1, &st, nullptr),
                      SQLITE_OK);
            sqlite3_bind_text64(st, 1, file.data(), file.size(), SQLITE_STATIC, SQLITE_UTF8);
            sqlite3_bind_text64(st, 2, entry.data(), entry.size(), SQLITE_STATIC, SQLITE_UTF8);
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        for (const std::string& f : {a, b, cc})
            fs::remove(f);

        {
            THashCache cache(path);
            EXPECT_EQ(cache.Size(), 13u);
            cache.Put(Key(d, 7), HashOf(7));
            std::string error;
            ASSERT_TRUE(cache.Save(error)) << error;
            const std::vector<std::string> notes = cache.TakeNotes();
            EXPECT_EQ(notes, std::vector<std::string>{
                                 "The hash cache \"" + path +
                                 "\" held 1 hash under a name longer than 1 MiB, which no path is: "
                                 "removed"});
            // The files gone before and after it went too; the one kept stays.
            EXPECT_EQ(cache.Size(), 4u);
            TContentHash h;
            for (int i : {0, 1, 2, 7})
                EXPECT_TRUE(cache.Find(Key(d, i), h)) << i;
        }
        // Its pages given back once closed: the file is small again.
        EXPECT_LT(fs::file_size(path), std::uintmax_t{1} << 20);
        THashCache again(path);
        again.Put(Key(d, 8), HashOf(8));
        std::string error;
        ASSERT_TRUE(again.Save(error)) << error;
        EXPECT_TRUE(again.TakeNotes().empty());
        EXPECT_EQ(again.Size(), 5u);
    }
}

TEST(HashCache, CapLetsTheOldestGoFirst) {
    TempDir dir;
    const std::string path = dir / "hashes.sqlite";
    // 262144 bytes. Twelve rounds of about 80 KB come to some 960 KB, so entries have to be
    // dropped well before the last round.
    constexpr std::uint64_t kCap = 256 << 10;
    constexpr int kRounds = 12, kPerRound = 800; // about 80 KB a round
    // The files must exist, or pruning takes them for gone.
    std::vector<std::string> files;
    for (int r = 0; r < kRounds; ++r) {
        files.push_back(dir / ("archive " + std::to_string(r) + ".bsa"));
        testdata::Put(files.back(), "");
    }
    // The size is a plain 0 because the files were just made empty. The long names make each entry
    // take up more room, so the cap is reached with fewer of them.
    auto key = [&](int r, int i) {
        struct stat st {};
        ::stat(files[static_cast<std::size_t>(r)].c_str(), &st);
        return THashKey{files[static_cast<std::size_t>(r)], 0,
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        "meshes\\a rather long folder name\\and a long file name " + std::to_string(i) +
                            ".nif"};
    };
    // Each round opens the cache anew, so the order of age must come from what is stored on disk
    // and not from memory.
    for (int r = 0; r < kRounds; ++r) {
        THashCache cache(path, kCap);
        for (int i = 0; i < kPerRound; ++i)
            cache.Put(key(r, i), HashOf(i));
        std::string error;
        ASSERT_TRUE(cache.Save(error)) << error;
    }
    THashCache cache(path, kCap);
    const std::size_t held = cache.Size();
    EXPECT_LT(held, static_cast<std::size_t>(kRounds * kPerRound));
    // Guards against clearing too much: at least as many entries as one round of 800 must remain
    // out of 9600.
    EXPECT_GE(held, static_cast<std::size_t>(kPerRound));
    TContentHash h;
    // The first and last entry of a round stand for the whole of it.
    for (int i : {0, kPerRound - 1}) {
        EXPECT_TRUE(cache.Find(key(kRounds - 1, i), h)) << i; // the newest stay
        EXPECT_FALSE(cache.Find(key(0, i), h)) << i;          // the oldest went
    }
    // Kept with its pages given back: the file stays near the cap.
    EXPECT_LE(fs::file_size(path), kCap + (64 << 10));
}

} // namespace
