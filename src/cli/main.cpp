// pelkran-cli: lists and extracts BSA archives for scripts.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <vector>

#include "bsa.h"

namespace {

const char* const kUsage =
    "Usage:\n"
    "  pelkran-cli list ARCHIVE\n"
    "  pelkran-cli extract [--jobs N] ARCHIVE DEST [FOLDER...]\n"
    "  pelkran-cli --help\n"
    "\n"
    "list     prints one line per file: folder\\name, uncompressed size, size of\n"
    "         the data block in the archive, and 'compressed' or 'stored',\n"
    "         separated by tabs. Control characters in names (bytes below\n"
    "         0x20, and 0x7F) are printed as \\xHH, e.g. a newline as \\x0a; a\n"
    "         size that cannot be read is printed as '?' (exit status 1).\n"
    "extract  writes every file, or those of the named folders and the folders\n"
    "         below them, under DEST with the archive's folder structure, on N\n"
    "         threads (default: the number of cores).\n"
    "\n"
    "Exit status: 0 all went well, 1 some files failed, 2 the archive could not\n"
    "be loaded or the arguments or DEST are wrong, 130 or 143 interrupted by\n"
    "SIGINT or SIGTERM (files already written stay, no partial file is left).\n";

enum Exit { kOk = 0, kSomeFailed = 1, kUnusable = 2 };

void Error(const std::string& msg) { std::fprintf(stderr, "pelkran-cli: %s\n", msg.c_str()); }

int Usage() {
    std::fputs(kUsage, stderr);
    return kUnusable;
}

bool LoadArchive(TBSA& archive, const std::string& path) {
    std::string msg = archive.Load(path);
    if (!msg.empty()) Error(msg);
    return msg.empty();
}

// Appends a name with its control characters spelled out, so that every
// entry stays on one line and nothing reaches the terminal raw.
void AppendPrintable(std::string& out, std::string_view name) {
    static const char kHex[] = "0123456789abcdef";
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
}

int List(const std::string& path) {
    TBSA archive;
    if (!LoadArchive(archive, path)) return kUnusable;
    std::string out;
    auto number = [&out](std::int64_t v) {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    };
    auto flush = [&out] {
        bool ok = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
        out.clear();
        return ok;
    };
    bool ok = true;
    std::size_t unreadable = 0;
    for (TBSAFolder* folder : archive.getFolders()) {
        for (TBSAFile& file : folder->Files) {
            AppendPrintable(out, folder->Name);
            out += '\\';
            AppendPrintable(out, file.Name);
            out += '\t';
            if (const std::int64_t size = file.GetRealSize(); size >= 0) {
                number(size);
            } else {
                out += '?';
                ++unreadable;
            }
            out += '\t';
            number(file.DataSize);
            out.append(file.Compressed ? "\tcompressed\n" : "\tstored\n");
            if (out.size() > (1 << 16)) ok &= flush();
        }
    }
    ok &= flush();
    if (!ok || std::fflush(stdout) != 0) return kUnusable;
    if (unreadable) {
        Error(std::to_string(unreadable) + " sizes could not be read");
        return kSomeFailed;
    }
    return kOk;
}

// Folder arguments are matched without regard to letter case, with either
// separator, and take the folders below them along.
std::string FolderKey(std::string s) {
    for (char& c : s) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    while (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

bool FolderSelected(const std::string& folder, const std::vector<std::string>& keys) {
    if (keys.empty()) return true;
    std::string name = FolderKey(folder);
    for (const std::string& key : keys)
        if (name == key || (name.size() > key.size() && name.compare(0, key.size(), key) == 0 &&
                            name[key.size()] == '\\'))
            return true;
    return false;
}

class Progress {
  public:
    explicit Progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO)) {}
    void Step() {
        ++done_;
        if (!shown_) return;
        auto now = std::chrono::steady_clock::now();
        if (done_ != total_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        std::fprintf(stderr, "\rExtracted %zu of %zu files", done_, total_);
        if (done_ == total_) std::fputc('\n', stderr);
    }
    // Failure messages go on a line of their own.
    void Break() {
        if (shown_ && done_ != total_) std::fputc('\n', stderr);
    }

  private:
    std::size_t total_, done_ = 0;
    bool shown_;
    std::chrono::steady_clock::time_point last_{};
};

int Extract(const std::string& path, const std::string& dest,
            const std::vector<std::string>& folderArgs, unsigned jobs) {
    TBSA archive;
    if (!LoadArchive(archive, path)) return kUnusable;

    std::vector<std::string> keys;
    for (const std::string& arg : folderArgs) keys.push_back(FolderKey(arg));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        bool found = false;
        for (TBSAFolder* folder : archive.getFolders())
            found = found || FolderSelected(folder->Name, {keys[i]});
        if (!found) {
            Error("no folder \"" + folderArgs[i] + "\" in \"" + path + "\"");
            return kUnusable;
        }
    }

    std::error_code ec;
    if (dest.empty() || (!std::filesystem::create_directories(dest, ec) && ec) ||
        !std::filesystem::is_directory(dest, ec)) {
        std::string why = ec ? ": " + ec.message() : dest.empty() ? "" : ": Not a directory";
        Error("cannot use \"" + dest + "\" as the destination directory" + why);
        return kUnusable;
    }

    std::vector<TBSAFolder*> chosen;
    std::size_t total = 0;
    for (TBSAFolder* folder : archive.getFolders())
        if (FolderSelected(folder->Name, keys)) {
            chosen.push_back(folder);
            total += folder->Files.size();
        }

    Progress progress(total);
    std::size_t failed = 0;
    for (TBSAFolder* folder : chosen) {
        auto onFile = [&](const std::string& name, int, TBSAExtractResult& r) {
            progress.Step();
            if (r.Success) return;
            ++failed;
            progress.Break();
            Error(folder->Name + "\\" + name + ": " + r.ErrorMsg);
        };
        TBSAExtractResult r = folder->Extract(dest, true, onFile, true, folder->SuggestedJobs(jobs));
        if (!r.Success && r.ErrorMsg.rfind("Error while creating directory", 0) == 0) {
            failed += folder->Files.size();
            for (std::size_t i = 0; i < folder->Files.size(); ++i) progress.Step();
            progress.Break();
            Error(r.ErrorMsg + ": " + std::to_string(folder->Files.size()) +
                  " files not extracted");
        }
    }
    if (failed) {
        Error(std::to_string(failed) + " of " + std::to_string(total) + " files failed");
        return kSomeFailed;
    }
    return kOk;
}

// Ctrl-C or a termination request: remove what is being written (named
// temporary files, on file systems without unnamed ones) and leave.
extern "C" void OnInterrupt(int sig) {
    RemovePendingFiles();
    ::_exit(128 + sig);
}

void CatchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) return Usage();
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return kOk;
    }
    if (args[0] == "list" && args.size() == 2) return List(args[1]);
    if (args[0] == "extract") {
        unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
        std::size_t first = 1;
        if (args.size() > 2 && args[1] == "--jobs") {
            unsigned n = 0;
            auto [end, ec] = std::from_chars(args[2].data(), args[2].data() + args[2].size(), n);
            if (ec != std::errc() || end != args[2].data() + args[2].size() || n < 1 || n > 256) {
                Error("--jobs takes a number from 1 to 256");
                return kUnusable;
            }
            jobs = n;
            first = 3;
        }
        if (args.size() >= first + 2)
            return Extract(args[first], args[first + 1],
                           std::vector<std::string>(args.begin() + static_cast<long>(first) + 2, args.end()),
                           jobs);
    }
    Error("wrong arguments");
    return Usage();
}

} // namespace

int main(int argc, char** argv) {
    CatchInterrupts();
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return Run(args);
    } catch (const std::bad_alloc&) {
        Error("Out of memory"); // while loading, Load says so itself
        return kUnusable;
    } catch (const std::exception& e) {
        Error(e.what());
        return kUnusable;
    }
}
