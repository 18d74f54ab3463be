// pelkran-cli: lists and extracts BSA and BA2 archives, and lists a game's
// Data folder merged, for scripts.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "DataFolder.h"
#include "PackCommand.h"
#include "Bsa.h"

namespace {

const char* const kUsage =
    "Usage:\n"
    "  pelkran-cli list ARCHIVE\n"
    "  pelkran-cli extract [--jobs N] ARCHIVE DEST [FOLDER...]\n"
    "  pelkran-cli data DATA_DIR [--game GAME] [--mygames DIR] [--appdata DIR]\n"
    "                   [--conflicts] [--hash] [--sources]\n"
    "  pelkran-cli pack SRC_DIR OUT [--game GAME] [--version N] [--format general|textures]\n"
    "                   [--compress auto|none] [--plugin NAME] [--embed-names]\n"
    "                   [--split] [--split-size SIZE] [--jobs N]\n"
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
    "data     prints what a game loads from its Data folder, merged from the\n"
    "         archives it loads and the loose files: one line per path, with\n"
    "         tabs between path (lower case, '\\' between folders), winner,\n"
    "         the winner's uncompressed size, status and providers. A source is\n"
    "         named by its archive's file name or 'loose'; providers are the\n"
    "         sources that hold the path, separated by ';', the winner first.\n"
    "         The status is 'single' (one provider), 'identical' or 'different'\n"
    "         (the providers' contents), or 'unknown' (same sizes, not hashed).\n"
    "         --sources prints the sources instead, one line each in load order\n"
    "         (a higher rank wins): rank, 'archive' or 'loose', file name, and\n"
    "         why it loads. --conflicts prints only paths with more than one\n"
    "         provider; --hash hashes the contents of 'unknown' paths (hashes\n"
    "         are kept in $XDG_CACHE_HOME/pelkran or ~/.cache/pelkran).\n"
    "         --game sse|skyrim|fo4|starfield|oblivion|fo3|fonv sets the rules\n"
    "         (default: told by the master file in DATA_DIR); --mygames names\n"
    "         the folder with the game's ini files, --appdata the one with\n"
    "         Plugins.txt (default: looked for beside the game, in its Proton\n"
    "         prefix and in Wine). Notes about the order go to standard error.\n"
    "\n"
    "Exit status: 0 all went well, 1 some files failed (data: an archive could\n"
    "not be read or a content not hashed), 2 the archive could not be loaded,\n"
    "DATA_DIR is not a Data folder (it holds no plugin and no archive), or the\n"
    "arguments or DEST are wrong, 130 or 143 interrupted by SIGINT or SIGTERM\n"
    "(files already written stay, no partial file is left).\n";

enum Exit { kOk = 0, kSomeFailed = 1, kUnusable = 2 };

void Error(const std::string& msg) {
    std::fprintf(stderr, "pelkran-cli: %s\n", msg.c_str());
}

int Usage() {
    std::fputs(kUsage, stderr);
    std::fputs(kPackUsage, stderr);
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
    while (!s.empty() && s.back() == '\\')
        s.pop_back();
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
    for (const std::string& arg : folderArgs)
        keys.push_back(FolderKey(arg));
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
        TBSAExtractResult r =
            folder->Extract(dest, true, onFile, true, folder->SuggestedJobs(jobs));
        if (!r.Success && r.ErrorMsg.rfind("Error while creating directory", 0) == 0) {
            failed += folder->Files.size();
            for (std::size_t i = 0; i < folder->Files.size(); ++i)
                progress.Step();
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

const char* StatusText(TPathStatus status) {
    switch (status) {
    case TPathStatus::Single:
        return "single";
    case TPathStatus::Identical:
        return "identical";
    case TPathStatus::Different:
        return "different";
    case TPathStatus::Unknown:
        break;
    }
    return "unknown";
}

struct DataArgs {
    std::string dir;
    TDataFolderOptions options;
    bool conflicts = false, hash = false, sources = false;
};

// Reads the data command's arguments; false after saying what is wrong.
bool ParseDataArgs(const std::vector<std::string>& args, DataArgs& d) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--conflicts") {
            d.conflicts = true;
        } else if (a == "--hash") {
            d.hash = true;
        } else if (a == "--sources") {
            d.sources = true;
        } else if (a == "--game" || a == "--mygames" || a == "--appdata") {
            if (!hasValue) {
                Error(a + " needs a value");
                return false;
            }
            const std::string& v = args[++i];
            if (a == "--mygames") {
                d.options.MyGamesFolder = v;
            } else if (a == "--appdata") {
                d.options.AppDataFolder = v;
            } else if (const TGameProfile* game = FindGameProfile(v)) {
                d.options.Game = game->Id;
            } else {
                Error("unknown game \"" + v +
                      "\": sse, skyrim, fo4, starfield, oblivion, fo3 or fonv");
                return false;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            Error("unknown option " + a);
            return false;
        } else if (d.dir.empty()) {
            d.dir = a;
        } else {
            Error("wrong arguments");
            return false;
        }
    }
    if (d.dir.empty()) Error("data needs a DATA_DIR");
    return !d.dir.empty();
}

int Data(const DataArgs& args) {
    TDataFolder data;
    if (std::string msg = data.Open(args.dir, args.options); !msg.empty()) {
        Error(msg);
        return kUnusable;
    }
    bool failed = false;
    for (const TDataNote& note : data.Notes())
        Error((note.Level == TNoteLevel::Warning ? "warning: " : "note: ") + note.Text);
    for (const TDataSource& source : data.Sources())
        failed |= !source.Error.empty();

    std::string out;
    auto flush = [&out] {
        bool ok = std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
        out.clear();
        return ok;
    };
    bool ok = true;
    if (args.sources) {
        std::size_t rank = 0;
        for (const TDataSource& source : data.Sources()) {
            out += std::to_string(++rank);
            out += source.Kind == TSourceKind::Loose ? "\tloose\t" : "\tarchive\t";
            AppendPrintable(out, source.FileName);
            out += '\t';
            AppendPrintable(out, source.Provenance);
            out += '\n';
        }
        ok = flush();
        if (!ok || std::fflush(stdout) != 0) return kUnusable;
        return failed ? kSomeFailed : kOk;
    }

    if (args.hash) {
        const bool shown = isatty(STDERR_FILENO);
        auto last = std::chrono::steady_clock::now();
        const THashOutcome hashed =
            data.HashConflicts([&](std::uint64_t done, std::uint64_t total, std::string_view) {
                const auto now = std::chrono::steady_clock::now();
                if (!shown || (done != total && now - last < std::chrono::milliseconds(100)))
                    return;
                last = now;
                std::fprintf(stderr, "\rHashed %llu of %llu MB",
                             static_cast<unsigned long long>(done >> 20),
                             static_cast<unsigned long long>(total >> 20));
                if (done == total) std::fputc('\n', stderr);
            });
        for (const std::string& e : hashed.Errors)
            Error(e);
        failed |= !hashed.Errors.empty();
    }
    if (args.conflicts) {
        std::vector<std::uint32_t> conflicts;
        for (std::uint32_t i = 0; i < data.Paths().size(); ++i)
            if (data.Paths()[i].ProviderCount > 1) conflicts.push_back(i);
        data.ReadSizes(conflicts);
    } else {
        data.ReadAllSizes();
    }
    char digits[24];
    const std::span<const TMergedPath> paths = data.Paths();
    for (std::uint32_t i = 0; i < paths.size(); ++i) {
        const TMergedPath& path = paths[i];
        if (args.conflicts && path.ProviderCount < 2) continue;
        const std::span<const TDataProvider> providers = data.Providers(path);
        AppendPrintable(out, path.Path);
        out += '\t';
        AppendPrintable(out, data.SourceName(providers[0]));
        out += '\t';
        if (providers[0].Size >= 0)
            out.append(digits,
                       std::to_chars(digits, digits + sizeof digits, providers[0].Size).ptr);
        else
            out += '?';
        out += '\t';
        out += StatusText(data.Status(i));
        out += '\t';
        for (std::size_t k = 0; k < providers.size(); ++k) {
            if (k) out += ';';
            AppendPrintable(out, data.SourceName(providers[k]));
        }
        out += '\n';
        if (out.size() > (1 << 16)) ok &= flush();
    }
    ok &= flush();
    if (!ok || std::fflush(stdout) != 0) return kUnusable;
    return failed ? kSomeFailed : kOk;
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
        std::fputs(kPackUsage, stdout);
        return kOk;
    }
    if (args[0] == "list" && args.size() == 2) return List(args[1]);
    if (args[0] == "pack") return PackCommand(args);
    if (args[0] == "data") {
        DataArgs data;
        if (!ParseDataArgs(args, data)) return Usage();
        return Data(data);
    }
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
            return Extract(
                args[first], args[first + 1],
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
