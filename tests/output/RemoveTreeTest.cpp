// SPDX-License-Identifier: GPL-3.0-or-later
// Removing a folder tree without following links: what the links point to
// survives, any depth is removed, and a top that is a link is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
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

namespace {

bool WriteText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Runs Body in a child process that has a user and mount namespace of its
// own, with a tmpfs (holding one file) mounted at each of Mounts; Body's
// text comes back. Exit status 3: no namespace to be had here.
int InNamespace(const std::vector<fs::path>& Mounts, const std::function<std::string()>& Body,
                std::string& Text) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(3);
        WriteText("/proc/self/setgroups", "deny");
        if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(3);
        for (const fs::path& at : Mounts) {
            if (::mount("pelkran-test", at.c_str(), "tmpfs", 0, nullptr) != 0) ::_exit(3);
            Write(at / "on the mount", "m");
        }
        const std::string text = Body();
        const bool ok = ::write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(ok ? 0 : 4);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        Text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A file system mounted inside the tree is left alone, the walk goes on
// with the rest, and what was left is said: the mount points and the
// folders that hold them.
TEST(RemoveFolderTree, StepsOverMountsAndSaysWhatItLeft) {
    TempDir dir;
    const fs::path tree = dir / "tree";
    for (const char* folder : {"a/mnt", "a/sub", "b/deep/mnt2", "c"}) fs::create_directories(tree / folder);
    for (const char* file : {"top.txt", "a/after.txt", "a/sub/x", "b/deep/y", "c/z"}) Write(tree / file, "x");
    std::string error;
    const int status = InNamespace({tree / "a/mnt", tree / "b/deep/mnt2"}, [&] {
        std::string e;
        return std::string(Remove(dir, "tree", e) ? "removed" : "false") + "\n" + e;
    }, error);
    if (status == 3) GTEST_SKIP() << "no user namespace to mount a file system in";
    ASSERT_EQ(status, 0);
    const std::string start = "false\nCan't remove all of \"tree\"; left: ";
    EXPECT_EQ(error.substr(0, start.size()), start);
    EXPECT_NE(error.find("\"tree/a/mnt\" (it is on another file system)"), std::string::npos) << error;
    EXPECT_NE(error.find("\"tree/b/deep/mnt2\" (it is on another file system)"), std::string::npos) << error;
    // Outside the namespace the mount points are empty folders; all else
    // but the folders that hold them has gone.
    std::vector<std::string> remaining;
    for (const auto& e : fs::recursive_directory_iterator(tree)) remaining.push_back(fs::relative(e.path(), tree));
    std::sort(remaining.begin(), remaining.end());
    EXPECT_EQ(remaining, (std::vector<std::string>{"a", "a/mnt", "b", "b/deep", "b/deep/mnt2"}));
}
