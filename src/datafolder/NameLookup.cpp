// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameLookup.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "Text.h"

// Folds names to lower case directly on their UTF-8 bytes and uses the folded form to find
// directory entries on a case-sensitive file system. Folding never changes a name's byte length,
// which lets SameName reject unequal sizes before folding anything. FindNoCase matches one entry
// of one folder, and ResolveNoCase chains it segment by segment, with an empty string standing for
// a miss in both.
std::string FoldName(std::string_view Name) {
    std::string out(Name);
    FoldNameInPlace(out.data(), out.size());
    return out;
}

void FoldNameInPlace(char* Text, std::size_t Size) {
    for (std::size_t i = 0; i < Size; ++i) {
        auto& c = reinterpret_cast<unsigned char&>(Text[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
            continue;
        }
        // A lead byte at the very end has no second byte to read, so it stays as it is.
        if (i + 1 == Size) break;
        auto& d = reinterpret_cast<unsigned char&>(Text[i + 1]);
        if (c == 0xC3 && d >= 0x80 && d <= 0x9E && d != 0x97) {
            d += 0x20; // À..Þ but ×: U+00C0..U+00DE
        } else if (c == 0xC5 && (d == 0xA0 || d == 0x92 || d == 0xBD)) {
            d += 1; // Š, Œ, Ž
        } else if (c == 0xC5 && d == 0xB8) {
            // Both bytes change here, since U+0178 folds to U+00FF, which has another lead byte;
            // the length stays two.
            c = 0xC3, d = 0xBF; // Ÿ: ÿ
        }
    }
}

std::string FindNoCase(const std::string& Dir, std::string_view Name) {
    // A name with a NUL would be cut there by the system, naming another file.
    if (Dir.empty() || Name.empty() || Name.find('\0') != std::string_view::npos ||
        Dir.find('\0') != std::string::npos)
        return {};
    std::string exact = JoinPath(Dir, Name);
    struct stat st {};
    // The exact spelling wins when names differing only in case lie side by side, and it spares
    // the directory scan.
    if (::stat(exact.c_str(), &st) == 0) return exact;
    std::string found;
    if (DIR* d = ::opendir(Dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (SameName(e->d_name, Name)) {
                found = JoinPath(Dir, e->d_name);
                break;
            }
        ::closedir(d);
    }
    return found;
}

std::string ResolveNoCase(const std::string& Dir, std::string_view Relative) {
    std::string current = Dir;
    while (!Relative.empty() && !current.empty()) {
        const std::size_t slash = Relative.find('/');
        const std::string_view segment = Relative.substr(0, slash);
        Relative.remove_prefix(slash == std::string_view::npos ? Relative.size() : slash + 1);
        // Empty segments are skipped, so "a//b" resolves like "a/b"; a miss empties current, which
        // ends the loop.
        if (!segment.empty()) current = FindNoCase(current, segment);
    }
    return current;
}

bool IsFolder(const std::string& Path) {
    struct stat st {};
    return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ListDir(const std::string& dir, std::vector<DirItem>& items, int& err) {
    items.clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        err = errno;
        return false;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        DirItem item{std::string(name), FoldName(name)};
        item.isLink = e->d_type == DT_LNK;
        struct stat st {};
        // Some file systems don't report a type in readdir, so the link test then needs its own
        // stat that doesn't follow links.
        if (e->d_type == DT_UNKNOWN &&
            ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            item.isLink = S_ISLNK(st.st_mode);
        // Follows links; a dangling one fails here and is still listed, with isDir and isFile both
        // false.
        if (::fstatat(::dirfd(d), e->d_name, &st, 0) == 0) {
            item.isDir = S_ISDIR(st.st_mode);
            item.isFile = S_ISREG(st.st_mode);
        }
        items.push_back(std::move(item));
    }
    ::closedir(d);
    return true;
}
