/*
 * Checks a file stream class against real files in a temporary folder: what an unusable stream
 * answers, what the open modes do to existing content, how a second opener is shut out, and
 * positions past 32 bits. A stream holds its file until it is destroyed, so the inner blocks
 * matter: they end one stream's life before the next one opens the same file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

#include "FilesCore.h"
#include "TempDir.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(FileStream, MissingFileGivesInvalidStream) {
    TempDir dir;
    TFileStream s(dir / "missing", TFileOpenMode::foOpenExist);
    EXPECT_FALSE(s.Valid());
    char c;
    EXPECT_EQ(s.Read(&c, 1), -1);
    EXPECT_EQ(s.Write(&c, 1), -1);
    EXPECT_EQ(s.Seek(std::int64_t{0}, TSeekOrigin::soBeginning), -1);
    EXPECT_FALSE(FileCanOpen(dir / "missing"));
}

TEST(FileStream, ModesCreateTruncateAndKeep) {
    TempDir dir;
    WriteText(dir / "f", "hello");
    {
        TFileStream keep(dir / "f", TFileOpenMode::foWrite);
        ASSERT_TRUE(keep.Valid());
        EXPECT_EQ(keep.Size(), 5);
    }
    {
        TFileStream rewrite(dir / "f", TFileOpenMode::foReWrite);
        ASSERT_TRUE(rewrite.Valid());
        EXPECT_EQ(rewrite.Size(), 0);
        EXPECT_EQ(rewrite.Write("ab", 2), 2);
    }
    TFileStream created(dir / "new", TFileOpenMode::foWrite);
    EXPECT_TRUE(created.Valid());
    TFileStream read(dir / "f", TFileOpenMode::foRead);
    ASSERT_TRUE(read.Valid());
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(read.Read(buf, 4), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
    // At the end: 0 bytes and the buffer left as it was.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(read.Read(buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "zzzz");
    EXPECT_EQ(read.Write("c", 1), -1); // read-only
}

TEST(FileStream, SecondOpenerIsRefusedWhileTheFirstLives) {
    TempDir dir;
    WriteText(dir / "f", "data");
    {
        TFileStream first(dir / "f", TFileOpenMode::foRead);
        ASSERT_TRUE(first.Valid());
        // The unnamed stream is gone at the end of this statement, so it cannot be what refuses
        // the later openers; first does that until its block ends.
        EXPECT_FALSE(TFileStream(dir / "f", TFileOpenMode::foRead).Valid());
        EXPECT_FALSE(FileCanOpen(dir / "f"));
        // A refused rewrite must not empty the file under its holder.
        EXPECT_FALSE(TFileStream(dir / "f", TFileOpenMode::foReWrite).Valid());
        EXPECT_EQ(first.Size(), 4);
    }
    EXPECT_TRUE(FileCanOpen(dir / "f"));
}

TEST(FileStream, PositionsBeyondFourGiB) {
    TempDir dir;
    const std::int64_t big = std::int64_t{5} << 30;
    {
        TFileStream s(dir / "sparse", TFileOpenMode::foReWrite);
        ASSERT_TRUE(s.Valid());
        ASSERT_EQ(s.Seek(big - 1, TSeekOrigin::soBeginning), big - 1);
        // One byte at offset big - 1 makes the file 5 << 30 = 5368709120 bytes long without
        // writing the range that was skipped.
        ASSERT_EQ(s.Write("!", 1), 1);
        ASSERT_EQ(s.Seek(std::int64_t{100}, TSeekOrigin::soBeginning), 100);
        EXPECT_EQ(s.Size(), big);
        EXPECT_EQ(s.Pos(), 100); // Size leaves the position alone
        char c = 0;
        EXPECT_EQ(s.ReadAt(big - 1, &c, 1), 1);
        EXPECT_EQ(c, '!');
        EXPECT_EQ(s.Pos(), 100);
        // The 32-bit seek answers with the low half of the position.
        EXPECT_EQ(s.Seek(std::int32_t{-1}, TSeekOrigin::soEnd), static_cast<std::int32_t>(big - 1));
    }
}

} // namespace
