// Removing a folder tree without following links: what the links point to
// survives, any depth is removed, and a top that is a link is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "SafeOutput.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// RemoveFolderTree on name inside dir.
bool Remove(const TempDir& dir, const std::string& name, std::string& error) {
    const TFolderHandle parent(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return RemoveFolderTree(parent.get(), name, error);
}

} // namespace

TEST(RemoveFolderTree, RemovesEverythingInsideButNothingLinksPointTo) {
    TempDir dir;
    const fs::path outside = dir / "outside";
    fs::create_directories(outside / "inner");
    Write(outside / "keep.txt", "keep");
    Write(outside / "inner" / "deep.txt", "deep");

    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "a" / "b" / "c");
    fs::create_directories(tree / "empty" / "also empty");
    Write(tree / "top.txt", "1");
    Write(tree / "a" / "b" / "c" / "leaf.txt", "2");
    for (int i = 0; i < 100; ++i)
        Write(tree / "a" / ("many" + std::to_string(i)), "x");
    fs::create_directory_symlink(outside, tree / "a" / "link to folder");
    fs::create_symlink(outside / "keep.txt", tree / "a" / "b" / "link to file");
    fs::create_symlink(tree / "gone", tree / "dangling");

    std::string error;
    ASSERT_TRUE(Remove(dir, "tree", error)) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(Read(outside / "keep.txt"), "keep");
    EXPECT_EQ(Read(outside / "inner" / "deep.txt"), "deep");
}

TEST(RemoveFolderTree, AnyDepth) {
    // Deeper than a path may be long: only reachable one folder at a time.
    TempDir dir;
    const std::string segment(200, 'd');
    ASSERT_EQ(::mkdir((dir / "tree").c_str(), 0700), 0);
    TFolderHandle current(::open((dir / "tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < 100; ++level) {
        ASSERT_EQ(::mkdirat(current.get(), segment.c_str(), 0700), 0);
        const int file = ::openat(current.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        ::close(file);
        current = TFolderHandle(::openat(current.get(), segment.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(current.valid());
    }
    current.reset();
    std::string error;
    ASSERT_TRUE(Remove(dir, "tree", error)) << error;
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

TEST(RemoveFolderTree, RefusesTopThatIsALinkOrMissing) {
    TempDir dir;
    fs::create_directory(dir / "target");
    Write(fs::path(dir / "target") / "keep.txt", "keep");
    fs::create_directory_symlink(dir / "target", dir / "link");
    std::string error;
    EXPECT_FALSE(Remove(dir, "link", error));
    EXPECT_NE(error.find("\"link\""), std::string::npos) << error;
    EXPECT_EQ(Read(fs::path(dir / "target") / "keep.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));

    error.clear();
    EXPECT_FALSE(Remove(dir, "missing", error));
    EXPECT_NE(error.find("\"missing\""), std::string::npos) << error;
}
