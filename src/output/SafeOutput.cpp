// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafeOutput.h"

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <vector>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ctime>
#include <unistd.h>

#include "Text.h"

namespace {

// ---- Named temporary files, for file systems without unnamed ones ----------
// Kept in a fixed table that a signal handler can walk without locks.

struct PendingSlot {
    std::atomic<int> dir{-1}; // -1 free, -2 being filled, else the folder
    char name[40] = {};
};
constexpr int kSlots = 1024;
PendingSlot g_pending[kSlots];

// Creations of named temporary files under way, and whether the process is
// closing (no new ones then).
std::atomic<int> g_creating{0};
std::atomic<bool> g_closing{false};

int Register(int dir, const char* name) {
    for (int i = 0; i < kSlots; ++i) {
        int expected = -1;
        if (g_pending[i].dir.compare_exchange_strong(expected, -2)) {
            const std::size_t len = ::strnlen(name, sizeof g_pending[i].name - 1);
            std::memcpy(g_pending[i].name, name, len);
            g_pending[i].name[len] = 0;
            g_pending[i].dir.store(dir, std::memory_order_release);
            return i;
        }
    }
    return -1; // table full: the file is still removed on any ordinary exit
}

void Unregister(int slot) {
    if (slot >= 0) g_pending[slot].dir.store(-1, std::memory_order_release);
}

bool UnnamedFilesDisabled() {
    static const bool disabled = [] {
        const char* v = std::getenv("PELKRAN_NO_TMPFILE");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return disabled;
}

// How a complete unnamed file is given a name: by its descriptor where the
// process may (AT_EMPTY_PATH), else through /proc.
enum LinkWay { kLinkUnknown, kLinkEmptyPath, kLinkProc };
std::atomic<int> g_linkWay{kLinkUnknown};

int LinkUnnamed(int fd, int dir, const char* name) {
    const int way = g_linkWay.load(std::memory_order_relaxed);
    if (way != kLinkProc) {
        if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) {
            g_linkWay.store(kLinkEmptyPath, std::memory_order_relaxed);
            return 0;
        }
        if (errno != ENOENT && errno != EPERM) return -1;
        if (way == kLinkEmptyPath) return -1;
    }
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, dir, name, AT_SYMLINK_FOLLOW) != 0) return -1;
    g_linkWay.store(kLinkProc, std::memory_order_relaxed);
    return 0;
}

void TempName(char (&name)[40]) {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::snprintf(name, sizeof name, ".pelkran-%012llx.part",
                  static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
}

// Gives the complete unnamed file Fd a new hidden name in Dir, made known
// before the name exists so that an interrupt removes it; the name's slot
// in Slot. -1 with errno set when no name could be given.
int LinkHidden(int Fd, int Dir, char (&Name)[40], int& Slot) {
    int err = EINTR;
    g_creating.fetch_add(1);
    if (!g_closing.load()) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            TempName(Name);
            Slot = Register(Dir, Name);
            if (LinkUnnamed(Fd, Dir, Name) == 0) {
                err = 0;
                break;
            }
            err = errno;
            Unregister(Slot);
            Slot = -1;
            if (err != EEXIST) break;
        }
    }
    g_creating.fetch_sub(1);
    errno = err;
    return err == 0 ? 0 : -1;
}

} // namespace

// ---- TDestination -------------------------------------------------------------

TFolderHandle& TFolderHandle::operator=(TFolderHandle&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void TFolderHandle::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TDestination::Open(std::string& Error) {
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
    rootFd_ = TFolderHandle(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd_.valid()) {
        Error = std::strerror(errno);
        return false;
    }
    return true;
}

std::string TDestination::Display(std::string_view Relative) const {
    std::string s = root_;
    if (!Relative.empty()) {
        if (!s.empty() && s.back() != '/') s += '/';
        s += Relative;
    }
    return s;
}

namespace {

// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS resolves a whole path
// below a folder in one call, refusing links; -1 with ENOSYS on kernels
// without it.
int OpenBeneath(int dir, const char* path) {
#ifdef SYS_openat2
    struct {
        std::uint64_t flags, mode, resolve;
    } how{O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, 0x08 /* RESOLVE_BENEATH */ | 0x04 /* RESOLVE_NO_SYMLINKS */ |
                                                     0x02 /* RESOLVE_NO_MAGICLINKS */};
    static std::atomic<bool> missing{false};
    if (!missing.load(std::memory_order_relaxed)) {
        const long fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
        missing = true;
    }
#else
    (void)dir, (void)path;
#endif
    errno = ENOSYS;
    return -1;
}

} // namespace

TFolderHandle TDestination::Folder(std::string_view Relative, std::string& Error) const {
    if (!rootFd_.valid()) {
        Error = std::strerror(EBADF);
        return {};
    }
    std::size_t first = 0;
    while (first < Relative.size() && Relative[first] == '/') ++first;
    Relative.remove_prefix(first);
    if (Relative.empty()) return TFolderHandle(::dup(rootFd_.get()));
    // Usually the folder exists (or was made for an earlier file): one call.
    const std::string path(Relative);
    const int fd = OpenBeneath(rootFd_.get(), path.c_str());
    if (fd >= 0) return TFolderHandle(fd);
    return walk(Relative, Error);
}

// Creates or opens the path one segment at a time, each relative to its
// parent and never through a link.
TFolderHandle TDestination::walk(std::string_view Relative, std::string& Error) const {
    TFolderHandle current(::dup(rootFd_.get()));
    std::string shown;
    std::size_t start = 0;
    while (start <= Relative.size()) {
        std::size_t end = Relative.find('/', start);
        if (end == std::string_view::npos) end = Relative.size();
        const std::string segment(Relative.substr(start, end - start));
        start = end + 1;
        if (segment.empty() || segment == ".") continue;
        if (!shown.empty()) shown += '/';
        shown += segment;
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current.get(), segment.c_str(), flags);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(current.get(), segment.c_str(), 0777) != 0 && errno != EEXIST) {
                Error = std::strerror(errno);
                return {};
            }
            next = ::openat(current.get(), segment.c_str(), flags);
        }
        if (next < 0) {
            const int err = errno;
            struct stat st {};
            if (::fstatat(current.get(), segment.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                Error = Quoted(Display(shown)) + " is a symbolic link";
            else
                Error = std::strerror(err);
            return {};
        }
        current = TFolderHandle(next);
    }
    return current;
}

// ---- TPendingFile -------------------------------------------------------------

TPendingFile::TPendingFile(TPendingFile&& other) noexcept { *this = std::move(other); }

TPendingFile& TPendingFile::operator=(TPendingFile&& other) noexcept {
    if (this != &other) {
        Discard();
        dir_ = other.dir_;
        fd_ = other.fd_;
        slot_ = other.slot_;
        std::memcpy(temp_, other.temp_, sizeof temp_);
        display_ = std::move(other.display_);
        other.fd_ = -1;
        other.slot_ = -1;
        other.temp_[0] = 0;
    }
    return *this;
}

bool TPendingFile::Create(int DirFd, const std::string& DisplayPath, std::string& Error) {
    Discard();
    dir_ = DirFd;
    display_ = DisplayPath;
    temp_[0] = 0;
    if (!UnnamedFilesDisabled()) {
        fd_ = ::openat(DirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            Error = WithReason("Can't create file " + Quoted(display_), errno);
            return false;
        }
    }
    // This file system has no unnamed files: a hidden name it is, made
    // known before the file exists so that an interrupt can remove it.
    int err = EINTR;
    g_creating.fetch_add(1);
    if (!g_closing.load()) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            TempName(temp_);
            slot_ = Register(DirFd, temp_);
            fd_ = ::openat(DirFd, temp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ >= 0) break;
            err = errno;
            Unregister(slot_);
            slot_ = -1;
            if (err != EEXIST) break;
        }
    }
    g_creating.fetch_sub(1);
    if (fd_ >= 0) return true;
    temp_[0] = 0;
    Error = WithReason("Can't create file " + Quoted(display_), err);
    return false;
}

bool ExistsAt(int DirFd, std::string_view Leaf) {
    const std::string leaf(Leaf);
    struct stat st {};
    return ::fstatat(DirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
}

bool TPendingFile::Commit(std::string_view Leaf, const TFileId& Protect, std::string& Error) {
    const std::string leaf(Leaf);
    // What is there already is replaced, unless it is the protected file.
    auto isProtected = [&] {
        struct stat st {};
        return Protect.valid && ::fstatat(dir_, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               st.st_dev == Protect.dev && st.st_ino == Protect.ino;
    };
    int err = 0;
    if (temp_[0]) {
        if (isProtected()) err = -1;
        else if (::renameat(dir_, temp_, dir_, leaf.c_str()) != 0) err = errno;
    } else if (LinkUnnamed(fd_, dir_, leaf.c_str()) != 0) {
        // Mostly the name is new and the link above is all it takes.
        err = errno;
        if (err == EEXIST && isProtected()) {
            err = -1;
        } else if (err == EEXIST) {
            // Replacing a file: name the content beside it, then move it over
            // the old one in one step. Until the move, an interrupt removes
            // the hidden name as it does a named temporary file's.
            err = 0;
            if (LinkHidden(fd_, dir_, temp_, slot_) != 0) {
                err = errno;
                temp_[0] = 0;
            } else if (::renameat(dir_, temp_, dir_, leaf.c_str()) != 0) {
                err = errno;
            }
        }
    }
    if (err != 0) {
        Error = err < 0 ? "Can't write file " + Quoted(display_) + ": it is the archive being read"
                        : WithReason("Can't create file " + Quoted(display_), err);
        Discard();
        return false;
    }
    Unregister(slot_);
    slot_ = -1;
    temp_[0] = 0;
    ::close(fd_);
    fd_ = -1;
    return true;
}

void TPendingFile::Discard() {
    if (fd_ < 0) return;
    if (temp_[0]) ::unlinkat(dir_, temp_, 0);
    Unregister(slot_);
    slot_ = -1;
    temp_[0] = 0;
    ::close(fd_);
    fd_ = -1;
}

void RemovePendingFiles() noexcept {
    // No new temporary file from here on; those being created are waited
    // for a moment (not for ever: this may run on a thread that is creating
    // one itself).
    g_closing.store(true);
    for (int i = 0; i < 200 && g_creating.load() != 0; ++i) {
        const timespec ms{0, 1000000};
        ::nanosleep(&ms, nullptr);
    }
    for (PendingSlot& slot : g_pending) {
        const int dir = slot.dir.load(std::memory_order_acquire);
        if (dir >= 0) ::unlinkat(dir, slot.name, 0);
    }
}

// ---- Removing a folder --------------------------------------------------------

namespace {

// A folder on the way down, to check the way back up against, and what is
// left in it that could not be removed (not to be tried again).
struct FolderLevel {
    std::string name;
    dev_t dev;
    ino_t ino;
    std::set<std::string> kept;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What a removal could not remove, each with why.
struct Leftovers {
    std::vector<std::string> items;
    void Add(const std::string& Shown, const std::string& Why) { items.push_back(Quoted(Shown) + " (" + Why + ")"); }
    void Add(const std::string& Shown, int Err) { Add(Shown, std::strerror(Err)); }
};

// One pass over the open folder Dir: files and links go, so do empty
// folders; what cannot be removed is noted in Left and Kept. Inner is set to
// the first folder not in Kept that still has something in it. false when
// the folder cannot be read (noted in Left).
bool ClearFolder(int Dir, dev_t Device, const std::string& Shown, std::set<std::string>& Kept,
                 std::string& Inner, Leftovers& Left) {
    Inner.clear();
    // A descriptor of its own for the listing, which moves its position.
    const int listFd = ::openat(Dir, ".", kFolderFlags);
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!list) {
        Left.Add(Shown, errno);
        if (listFd >= 0) ::close(listFd);
        return false;
    }
    struct TClose {
        DIR* list;
        ~TClose() { ::closedir(list); }
    } close{list};
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(list);
        if (!entry) {
            if (errno == 0) return true;
            Left.Add(Shown, errno);
            return false;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || Kept.count(name)) continue;
        // Built for a message only: the path grows with the depth.
        const auto keep = [&](auto why) {
            Left.Add(JoinPath(Shown, name), why);
            Kept.insert(name);
        };
        struct stat st {};
        if (::fstatat(Dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) keep(errno);
        } else if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(Dir, name.c_str(), 0) != 0 && errno != ENOENT) keep(errno);
        } else if (st.st_dev != Device) {
            keep("it is on another file system");
        } else if (::unlinkat(Dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            if (errno != ENOTEMPTY && errno != EEXIST) {
                keep(errno);
            } else {
                Inner = name;
                return true;
            }
        }
    }
}

// "Can't remove all of "Name"; left: ..." naming the first few things left.
std::string LeftMessage(const std::string& Name, const Leftovers& Left) {
    constexpr std::size_t kNamed = 5;
    std::string text = "Can't remove all of " + Quoted(Name) + "; left: ";
    for (std::size_t i = 0; i < Left.items.size() && i < kNamed; ++i)
        text += (i ? ", " : "") + Left.items[i];
    if (Left.items.size() > kNamed)
        text += ", and " + std::to_string(Left.items.size() - kNamed) + " more";
    return text;
}

} // namespace

bool RemoveFolderTree(int ParentFd, const std::string& Name, std::string& Error) {
    // Down into the first folder that is not empty, clearing each on the
    // way; up through ".." once a folder is as empty as it gets, checked
    // against the folder that was left, so that a folder moved meanwhile
    // stops the walk instead of leading it elsewhere. What cannot be
    // removed (another file system mounted inside, no permission) is noted
    // and stepped over, and the rest removed.
    TFolderHandle current(::openat(ParentFd, Name.c_str(), kFolderFlags));
    struct stat st {};
    if (!current.valid() || ::fstat(current.get(), &st) != 0) {
        Error = WithReason("Can't remove " + Quoted(Name), errno);
        return false;
    }
    const dev_t device = st.st_dev;
    std::vector<FolderLevel> path{{Name, st.st_dev, st.st_ino, {}}};
    std::string shown = Name;
    std::string inner;
    Leftovers left;
    for (;;) {
        const bool read = ClearFolder(current.get(), device, shown, path.back().kept, inner, left);
        if (read && !inner.empty()) {
            // Opened without following a link: a folder that became a
            // link since the pass is left alone.
            const std::string innerShown = JoinPath(shown, inner);
            TFolderHandle next(::openat(current.get(), inner.c_str(), kFolderFlags));
            const bool opened = next.valid() && ::fstat(next.get(), &st) == 0;
            if (!opened || st.st_dev != device) {
                if (opened)
                    left.Add(innerShown, "it is on another file system");
                else
                    left.Add(innerShown, errno);
                path.back().kept.insert(inner);
                continue;
            }
            path.push_back({inner, st.st_dev, st.st_ino, {}});
            shown = innerShown;
            current = std::move(next);
            continue;
        }
        const bool emptied = read && path.back().kept.empty();
        const std::string name = path.back().name;
        path.pop_back();
        if (path.empty()) {
            current.reset();
            if (emptied && ::unlinkat(ParentFd, Name.c_str(), AT_REMOVEDIR) != 0)
                left.Add(Name, errno);
            break;
        }
        TFolderHandle up(::openat(current.get(), "..", kFolderFlags));
        if (!up.valid() || ::fstat(up.get(), &st) != 0 || st.st_dev != path.back().dev ||
            st.st_ino != path.back().ino) {
            left.Add(shown, "the folder was moved; nothing more was removed");
            break;
        }
        current = std::move(up);
        if (!emptied || ::unlinkat(current.get(), name.c_str(), AT_REMOVEDIR) != 0) {
            if (emptied) left.Add(shown, errno);
            path.back().kept.insert(name);
        }
        shown.resize(shown.size() - name.size() - 1);
    }
    if (left.items.empty()) return true;
    Error = LeftMessage(Name, left);
    return false;
}
