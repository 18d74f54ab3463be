// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the folder to pack: every file below it, names checked against
// what archives can hold, links followed only inside the folder. Each
// folder (by device and inode) is read once: one reached again by another
// route is packed under the first route in path order, with a note. Pseudo
// file systems are never descended into, and depth and the number of
// entries are bounded.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

#include "Cp1252.h"
#include "FolderWalk.h"
#include "Packer.h"
#include "Text.h"

namespace {

// Turns a folder on disk into a checked, sorted list of files for an archive. ScanPackFolder
// resolves the root, runs one Walker over it, then refuses names that clash and orders the rest.
// Inside the Walker, walk lists a folder and hands each name to entry, which calls walk again for
// a subfolder; both share the stack of open folders, the map of folders read and the entry count.
// A failure sets the error text and returns false up through every level, while things merely left
// out go to notes or skipped.
std::string RealPath(const std::string& path, int& err) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        err = errno;
        return {};
    }
    std::string out(real);
    // realpath allocates the result when given a null buffer, so it is freed here once copied.
    std::free(real);
    return out;
}

// Both paths must already be resolved. The character after the prefix has to be a slash: with root
// "/a/mod", "/a/mod/x" is inside but "/a/mod2" is not. Root "/" ends in the slash itself, so it
// skips that test.
bool Inside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root == "/" || path[root.size()] == '/'));
}

class Walker {
  public:
    Walker(TPackSource& out, std::string& error) : out_(out), error_(error) {}

    // dirReal is the path opened, shown the route from the root ("" for the root itself). The
    // folder stays open while its entries are visited, because entry looks names up through its
    // descriptor; so each level of depth holds one descriptor.
    bool walk(const std::string& dirReal, const std::string& shown) {
        DIR* dir = ::opendir(dirReal.c_str());
        if (!dir) return fail(WithReason("Folder " + Quoted(show(shown)) + " cannot be read", errno));
        std::vector<std::string> names;
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
        }
        const int readErr = errno;
        const int fd = ::dirfd(dir);
        if (readErr) {
            ::closedir(dir);
            return fail(WithReason("Folder " + Quoted(show(shown)) + " cannot be read", readErr));
        }
        // The total is checked before it grows, so entries_ never passes the limit and the
        // subtraction cannot wrap. Folders, links and files later skipped count too.
        if (names.size() > kMaxWalkEntries - entries_) {
            ::closedir(dir);
            return fail("Folder " + Quoted(root) + " holds more than " +
                        std::to_string(kMaxWalkEntries) + " entries (counted up to " +
                        Quoted(show(shown)) + "): too many to pack");
        }
        entries_ += names.size();
        // readdir gives no fixed order. Sorting makes the walk repeatable, and with it the choice
        // of which route to a twice-reached folder is packed.
        std::sort(names.begin(), names.end());
        bool ok = true;
        for (const std::string& name : names) {
            if (!(ok = entry(fd, dirReal, shown, name))) break;
        }
        ::closedir(dir);
        return ok;
    }

    std::string root;
    dev_t rootDev_ = 0;
    bool topLevel = false; // files directly in the root are read too

  private:
    // Returns true to carry on, also when the entry was left out; false ends the whole walk.
    bool entry(int dirFd, const std::string& dirReal, const std::string& parent,
               const std::string& name) {
        const std::string shown = parent.empty() ? name : parent + "/" + name;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(WithReason("File " + Quoted(show(shown)) + " cannot be read", errno));
        std::string real = dirReal + "/" + name;
        if (S_ISLNK(st.st_mode)) {
            int err = 0;
            // From here real is the final target, and st is read again from it below, so links go
            // through the same folder and file branches as plain entries. shown keeps the link's
            // own name, which is the one packed.
            real = RealPath(real, err);
            if (real.empty())
                return fail(WithReason("Link " + Quoted(show(shown)) + " leads nowhere", err));
            // A link to the source folder itself would hold the folder in
            // itself: a loop, left out.
            if (real == root) {
                out_.notes.push_back("Link " + Quoted(show(shown)) +
                                     " was left out: it leads back to the source folder, a loop");
                return true;
            }
            if (!Inside(real, root))
                return fail("Link " + Quoted(show(shown)) + " leads out of the source folder (to " +
                            Quoted(real) + ")");
            if (::stat(real.c_str(), &st) != 0)
                return fail(WithReason("File " + Quoted(show(shown)) + " cannot be read", errno));
        }
        if (S_ISDIR(st.st_mode)) {
            // A folder's name becomes part of the path of every file below it, so it is held to
            // the same rules as a file name.
            if (!checkName(name, shown)) return false;
            const TFolderId id{st.st_dev, st.st_ino};
            // This must come before the lookup in seen_, which holds the folders above as well: in
            // "a/b/link" leading to "a", a loop would otherwise pass as a mere repeat.
            for (const TFolderId& above : stack_)
                if (above == id)
                    return fail("Link " + Quoted(show(shown)) + " leads back into a folder above it");
            if (stack_.size() >= kMaxWalkDepth)
                return fail("Folder " + Quoted(show(shown)) + " lies more than " +
                            std::to_string(kMaxWalkDepth) + " levels deep");
            if (const auto it = seen_.find(id); it != seen_.end()) {
                out_.notes.push_back("Not packed again: " + Quoted(show(shown)) + " is the folder " +
                                     Quoted(show(it->second)) + ", packed under that name");
                return true;
            }
            // Another file system below: never one whose tree the kernel makes up.
            if (stack_.empty() ? st.st_dev != rootDev_ : st.st_dev != stack_.back().Dev) {
                // If the open fails, fsName stays null and walk reports the reason when it cannot
                // read the folder.
                const int fd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                const char* fsName = fd >= 0 ? PseudoFileSystem(fd) : nullptr;
                if (fd >= 0) ::close(fd);
                if (fsName) {
                    out_.notes.push_back("Not packed: " + Quoted(show(shown)) +
                                         " lies on a pseudo file system (" + fsName +
                                         ") and was not followed");
                    return true;
                }
            }
            // Recorded before descending and kept afterwards, unlike the stack entry, so later
            // routes to this folder find it.
            seen_.emplace(id, shown);
            stack_.push_back(id);
            const bool ok = walk(real, shown);
            stack_.pop_back();
            return ok;
        }
        // Anything directly in the source folder is only named, never opened.
        if (!S_ISREG(st.st_mode) && !parent.empty())
            return fail("File " + Quoted(show(shown)) + " is not a regular file");
        // Comes before checkName, so a loose file in the root cannot stop the scan by its name
        // when it is not going to be packed.
        if (parent.empty() && !topLevel) {
            out_.skipped.push_back(shown);
            return true;
        }
        if (!checkName(name, shown)) return false;
        if (::access(real.c_str(), R_OK) != 0)
            return fail(WithReason("File " + Quoted(show(shown)) + " cannot be read", errno));
        TPackFile& f = out_.files.emplace_back();
        f.diskPath = real;
        f.shownPath = shown;
        std::string raw;
        // The result is not tested because every part of shown has passed checkName. The code page
        // has one byte per character, so replacing slashes cannot hit part of another one:
        // "é/a.nif" goes from 8 bytes to 7.
        Utf8ToCp1252(shown, raw);
        std::replace(raw.begin(), raw.end(), '/', '\\');
        f.archivePath = std::move(raw);
        f.size = static_cast<std::uint64_t>(st.st_size);
        // WritePack compares device and inode with the file an archive would replace, to refuse
        // overwriting a source.
        f.dev = st.st_dev;
        f.ino = st.st_ino;
        f.mtime = st.st_mtim;
        f.ctime = st.st_ctim;
        return true;
    }

    bool checkName(const std::string& name, const std::string& shown) {
        if (const std::string why = PackNameProblem(name); !why.empty())
            return fail("Name " + Quoted(show(shown)) + " " + why);
        return true;
    }

    std::string show(const std::string& shown) const { return JoinPath(root, shown); }

    // Always returns false, so callers can set the message and leave in one statement.
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    TPackSource& out_;
    std::string& error_;
    // The root is never pushed: an empty stack means an entry directly in the root, and the size
    // is the current depth.
    std::vector<TFolderId> stack_;                                   // the folders above
    std::unordered_map<TFolderId, std::string, TFolderIdHash> seen_; // every folder read: its route
    std::size_t entries_ = 0;
};

} // namespace

// Takes a single name, not a path, since both slashes are refused. An empty result means no
// problem; otherwise the text continues a sentence that starts with the name.
std::string PackNameProblem(std::string_view Name) {
    std::string raw;
    if (!Utf8ToCp1252(Name, raw))
        return "cannot be stored in an archive: archives hold names in Windows-1252, "
               "which has no place for some of its characters";
    if (const std::string why = WindowsNameProblem(Name); !why.empty())
        return "cannot be packed: the games run on Windows, where it " + why;
    for (char c : raw) {
        // Where char is signed, bytes from 0x80 up are negative and would all count as below 0x20:
        // "é" (0xE9) would be refused.
        const auto b = static_cast<std::uint8_t>(c);
        // Below 0x20, 0x7F and the bytes the code page leaves to control characters.
        if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D ||
            std::string_view("\\:*?\"<>|/").find(c) != std::string_view::npos)
            return "holds a character that names in archives cannot hold (control "
                   "characters and \\ : * ? \" < > |)";
    }
    return {};
}

std::string WindowsNameProblem(std::string_view Name) {
    if (Name.ends_with('.')) return "ends in a dot, which Windows drops from names";
    if (Name.ends_with(' ')) return "ends in a space, which Windows drops from names";
    // The part before the first dot, spaces at its end dropped, names a
    // device whatever the extension: "nul", "CON.nif", "com1 .txt".
    std::string_view base = Name.substr(0, Name.find('.'));
    while (base.ends_with(' ')) base.remove_suffix(1);
    const std::string lower = LowerAscii(base);
    bool device = lower == "con" || lower == "prn" || lower == "aux" || lower == "nul";
    if ((lower.starts_with("com") || lower.starts_with("lpt")) && lower.size() > 3) {
        // Only one digit counts: "COM1.txt" leaves the tail "1" and is a device, "com10" leaves
        // "10" and is not. The size test above keeps plain "com" out.
        const std::string_view tail = std::string_view(lower).substr(3);
        // A digit, or the superscripts 1, 2 and 3 (UTF-8), which Windows takes too.
        device = (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') || tail == "\xC2\xB9" ||
                 tail == "\xC2\xB2" || tail == "\xC2\xB3";
    }
    if (device)
        return "is the name of a device (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9), with "
               "or without an extension";
    return {};
}

bool ScanPackSource(const std::string& Root, TPackSource& Out, std::string& Error) {
    return ScanPackFolder(Root, false, Out, Error);
}

bool ScanPackFolder(const std::string& Root, bool TopLevel, TPackSource& Out, std::string& Error) {
    Out = {};
    int err = 0;
    std::string real = RealPath(Root, err);
    struct stat st {};
    // err is set only when realpath failed; if stat failed it is still 0 and errno holds the
    // reason.
    if (real.empty() || ::stat(real.c_str(), &st) != 0)
        return Error = WithReason("Folder " + Quoted(Root) + " cannot be read", err ? err : errno),
               false;
    if (!S_ISDIR(st.st_mode)) return Error = Quoted(Root) + " is not a folder", false;
    {
        // The walk tests a folder only when its device differs from that of the folder above, so
        // the root needs its own test.
        const int fd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const char* fsName = fd >= 0 ? PseudoFileSystem(fd) : nullptr;
        if (fd >= 0) ::close(fd);
        if (fsName)
            return Error = "Folder " + Quoted(Root) + " lies on a pseudo file system (" + fsName +
                           "), which is not packed",
                   false;
    }
    Out.root = real;
    Walker walker(Out, Error);
    // These three must be set before walk, which uses them to judge links, changes of device and
    // loose files.
    walker.root = real;
    walker.rootDev_ = st.st_dev;
    walker.topLevel = TopLevel;
    if (!walker.walk(real, "")) {
        // Drops the files found so far, so a failed walk leaves no partial list.
        Out.files.clear();
        return false;
    }
    // Archives ignore letter case: two names that differ only in it would be
    // one entry twice.
    std::vector<std::string> keys;
    keys.reserve(Out.files.size());
    // Sorting indexes instead of files keeps keys[i] matched to Out.files[i] for the comparisons
    // below.
    std::vector<std::uint32_t> order(Out.files.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        keys.push_back(LowerAscii(Out.files[i].archivePath));
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return keys[a] != keys[b] ? keys[a] < keys[b]
                                  : Out.files[a].archivePath < Out.files[b].archivePath;
    });
    // Equal keys are neighbours after the sort, so comparing each with the one before finds any
    // clash, such as "Textures\a.dds" and "textures\A.dds".
    for (std::size_t k = 1; k < order.size(); ++k)
        if (keys[order[k]] == keys[order[k - 1]])
            return Error = "Files " + Quoted(JoinPath(real, Out.files[order[k - 1]].shownPath)) +
                           " and " + Quoted(JoinPath(real, Out.files[order[k]].shownPath)) +
                           " differ only in letter case, which archives ignore",
                   false;
    std::vector<TPackFile> sorted;
    sorted.reserve(order.size());
    // The files are moved out only now, because the clash message above still reads their paths.
    for (std::uint32_t i : order) sorted.push_back(std::move(Out.files[i]));
    Out.files = std::move(sorted);
    std::sort(Out.skipped.begin(), Out.skipped.end());
    // A folder with nothing but loose files fails here when TopLevel is false, with their names
    // already in skipped.
    if (Out.files.empty())
        return Error = "Folder " + Quoted(Root) +
                       (TopLevel ? " holds no files" : " holds no files below its folders to pack"),
               false;
    return true;
}
