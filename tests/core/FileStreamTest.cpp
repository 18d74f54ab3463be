// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>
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

// Readers share a file; a writer has it alone, and a refused open says why.
TEST(FileStream, ReadersShareWritersHoldAlone) {
    TempDir dir;
    WriteText(dir / "f", "data");
    {
        TFileStream first(dir / "f", TFileOpenMode::foRead);
        ASSERT_TRUE(first.Valid());
        EXPECT_TRUE(TFileStream(dir / "f", TFileOpenMode::foRead).Valid());
        EXPECT_FALSE(FileCanOpen(dir / "f"));
        // A refused rewrite must not empty the file under its reader.
        TFileStream rewrite(dir / "f", TFileOpenMode::foReWrite);
        EXPECT_FALSE(rewrite.Valid());
        EXPECT_EQ(rewrite.OpenError(), EWOULDBLOCK);
        EXPECT_EQ(first.Size(), 4);
    }
    {
        TFileStream writer(dir / "f", TFileOpenMode::foOpenExist);
        ASSERT_TRUE(writer.Valid());
        TFileStream reader(dir / "f", TFileOpenMode::foRead);
        EXPECT_FALSE(reader.Valid());
        EXPECT_EQ(reader.OpenError(), EWOULDBLOCK);
    }
    EXPECT_TRUE(FileCanOpen(dir / "f"));
}

// Reading never waits on something that is not a regular file.
TEST(FileStream, ReadOpensOnlyRegularFiles) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    TFileStream fifo(dir / "fifo", TFileOpenMode::foRead); // would block for ever without a writer
    EXPECT_FALSE(fifo.Valid());
    EXPECT_EQ(fifo.OpenError(), TFileStream::kNotRegular);
    TFileStream device("/dev/null", TFileOpenMode::foRead);
    EXPECT_EQ(device.OpenError(), TFileStream::kNotRegular);
    TFileStream folder(dir.path(), TFileOpenMode::foRead);
    EXPECT_EQ(folder.OpenError(), EISDIR);
}

TEST(FileStream, PositionsBeyondFourGiB) {
    TempDir dir;
    const std::int64_t big = std::int64_t{5} << 30;
    {
        TFileStream s(dir / "sparse", TFileOpenMode::foReWrite);
        ASSERT_TRUE(s.Valid());
        ASSERT_EQ(s.Seek(big - 1, TSeekOrigin::soBeginning), big - 1);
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
