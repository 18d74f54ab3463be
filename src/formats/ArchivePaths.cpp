// SPDX-License-Identifier: GPL-3.0-or-later
// Paths of entries on disk: which archive paths are safe to write below a
// destination, their native form, and the private temporary folder that
// opened and dragged entries are written to.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Bsa.h"
#include "Text.h"

namespace fs = std::filesystem;

bool IsSafeArchivePath(std::string_view Path) {
    if (Path.empty()) return true;
    if (Path.front() == '\\' || Path.front() == '/') return false; // absolute or UNC
    if (Path.size() >= 2 && Path[1] == ':' &&
        ((Path[0] >= 'A' && Path[0] <= 'Z') || (Path[0] >= 'a' && Path[0] <= 'z')))
        return false; // drive prefix
    std::size_t start = 0;
    while (start <= Path.size()) {
        std::size_t end = Path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = Path.size();
        if (Path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

std::string ToNativePath(std::string_view ArchivePath) {
    std::string p(ArchivePath);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

namespace {
// Why the calling thread's last PrivateTempFolder found no folder.
thread_local std::string g_tempFolderError;
} // namespace

std::string PrivateTempFolder() {
    std::string base;
    if (const char* temp = std::getenv("TEMP"); temp && *temp) {
        base = temp;
    } else {
        std::error_code ec;
        base = fs::temp_directory_path(ec).string();
        if (ec) base = "/tmp";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();

    // One folder per temporary folder and run, created on first use, and
    // again when it has gone (or is no longer a folder of its own). Each
    // goes at exit when it is empty by then, whoever used it: the windows
    // remove what they put there, and files handed to other programs keep
    // it, and stay.
    struct TFolders {
        std::mutex lock;
        std::map<std::string, std::string> byBase;
        ~TFolders() {
            for (const auto& [base, folder] : byBase)
                if (!folder.empty()) ::rmdir(folder.c_str());
        }
    };
    static TFolders folders;
    std::lock_guard<std::mutex> guard(folders.lock);
    std::string& folder = folders.byBase[base];
    struct stat st {};
    if (!folder.empty() && (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        folder.clear();
    if (folder.empty()) {
        std::string pattern = base + "/pelkran-XXXXXX";
        if (::mkdtemp(pattern.data()))
            folder = pattern; // created owner-only
        else
            g_tempFolderError =
                WithReason("Can't create a temporary folder in " + Quoted(base), errno);
    }
    return folder;
}

std::string PrivateTempFolderError() { return g_tempFolderError; }
