// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli extract: writes an archive's files, or those of some folders,
// below a destination.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "Bsa.h"
#include "Cli.h"
#include "EntryConvert.h"
#include "Options.h"
#include "SoundLoader.h"

namespace cli {
namespace {

// Folder arguments are matched without regard to letter case, with either
// separator, and take the folders below them along.
std::string FolderKey(std::string s) {
    // Just the ASCII letters are folded, so other letters must match byte for byte.
    // "Textures/Armor/" becomes "textures\armor".
    for (char& c : s) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Archive folder names and arguments compare equal with or without a closing separator. An
    // argument of separators alone becomes an empty key, which matches a folder with an empty
    // name.
    while (!s.empty() && s.back() == '\\')
        s.pop_back();
    return s;
}

// The keys must have been through FolderKey already, as just the folder's name is converted here.
// No keys at all means that every folder is selected.
bool FolderSelected(const std::string& folder, const std::vector<std::string>& keys) {
    if (keys.empty()) return true;
    std::string name = FolderKey(folder);
    // The character after the prefix must be a separator. With the key "meshes", "meshes\arms" has
    // '\' at index 6 and matches, while "meshes2" has '2' there and does not.
    for (const std::string& key : keys)
        if (name == key || (name.size() > key.size() && name.compare(0, key.size(), key) == 0 &&
                            name[key.size()] == '\\'))
            return true;
    return false;
}

// Step() has to run once for each file, failed ones included; otherwise the count never reaches
// the total and the progress line is left without its newline.
class Progress {
  public:
    explicit Progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO)) {}
    void Step() {
        ++done_;
        if (!shown_) return;
        auto now = std::chrono::steady_clock::now();
        // The last file skips the 100 ms limit, so the finished count is drawn and its line is
        // ended.
        if (done_ != total_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        std::fprintf(stderr, "\rExtracted %zu of %zu files", done_, total_);
        if (done_ == total_) std::fputc('\n', stderr);
    }
    // Failure messages go on a line of their own.
    void Break() {
        // At the full count Step() has already written the newline, and another would leave a
        // blank line.
        if (shown_ && done_ != total_) std::fputc('\n', stderr);
    }

  private:
    std::size_t total_, done_ = 0;
    bool shown_;
    std::chrono::steady_clock::time_point last_{};
};

// The folders of the archive the arguments name (all when none is named);
// empty after saying which argument names nothing.
bool ChooseFolders(TBSA& archive, const TExtractArgs& args, std::vector<TBSAFolder*>& chosen) {
    std::vector<std::string> keys;
    for (const std::string& arg : args.Folders)
        keys.push_back(FolderKey(arg));
    // Each argument is tried by itself before anything is chosen, so one misspelt folder stops the
    // command instead of being passed over while the others are extracted.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        bool found = false;
        for (TBSAFolder* folder : archive.getFolders())
            found = found || FolderSelected(folder->Name, {keys[i]});
        if (!found) {
            Error("no folder " + Quoted(args.Folders[i]) + " in " + Quoted(args.Archive));
            return false;
        }
    }
    // Goes through the folders once against all keys, so a folder matched by both "meshes" and
    // "meshes\arms" is added once and the archive's order is kept.
    for (TBSAFolder* folder : archive.getFolders())
        if (FolderSelected(folder->Name, keys)) chosen.push_back(folder);
    return true;
}

// Why no file can be written into the folder Dest (read-only, no
// permission), or 0.
int WriteProblem(const std::string& dest) {
    // O_TMPFILE opens a file without a name that vanishes on close, so this tests real file
    // creation and leaves nothing behind in the folder.
    const int fd = ::open(dest.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    // These three errors can mean that the kernel or file system does not support O_TMPFILE, which
    // says nothing about the folder. The permission check then decides, using the effective user
    // as a real open would.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    return ::faccessat(AT_FDCWD, dest.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Creates the destination when missing; false after saying why it cannot
// be used.
bool MakeDestination(const std::string& dest) {
    std::error_code ec;
    int err = 0;
    // create_directories also returns false when the folder already exists, so ec has to tell that
    // from a failure. An empty dest leaves err at 0, which is why it is tested again below.
    if (dest.empty() || (!std::filesystem::create_directories(dest, ec) && ec))
        err = ec.value();
    else if (!std::filesystem::is_directory(dest, ec))
        err = ec ? ec.value() : ENOTDIR;
    else
        err = WriteProblem(dest);
    if (dest.empty() || err != 0) {
        Error(WithReason("cannot use " + Quoted(dest) + " as the destination directory", err));
        return false;
    }
    return true;
}

// Extracts the chosen folders; returns how many files failed, and counts
// in skipped those left as they were and in notes those written as they
// are because they did not convert.
std::size_t ExtractFolders(const std::vector<TBSAFolder*>& chosen, const TExtractArgs& args,
                           Progress& progress, std::size_t& skipped, std::size_t& notes) {
    TSoundDecodeFn decode;
    if (args.ToWav) {
        std::string why;
        decode = LoadSoundDecoder(why);
        if (!decode) Error("note: sounds are written as they are: " + why);
    }
    const TExtractConverter converter({args.ToPng, args.ToWav, args.SplitFuz}, decode);
    std::size_t failed = 0;
    // Scripts rely on a file there being replaced; --skip-existing leaves it.
    const TExistingQuestion onExisting;
    const TExistingQuestion skip = [](const std::string&) { return TExisting::Skip; };
    for (TBSAFolder* folder : chosen) {
        auto onFile = [&](const std::string&, int i, TBSAExtractResult& r) {
            progress.Step();
            if (r.Skipped) ++skipped;
            if (!r.Note.empty()) {
                ++notes;
                progress.Break();
                Error("note: " + folder->Files[i].ArchivePath() + ": " + r.Note);
            }
            if (r.Success || r.Skipped) return;
            ++failed;
            progress.Break();
            Error(folder->Files[i].ArchivePath() + ": " + r.ErrorMsg);
        };
        TBSAExtractResult r =
            folder->Extract(args.Dest, true, onFile, true, folder->SuggestedJobs(args.Jobs),
                            args.SkipExisting ? skip : onExisting,
                            converter.options().Any() ? &converter : nullptr);
        if (!r.Success && r.ErrorMsg.rfind("Error while creating directory", 0) == 0) {
            failed += folder->Files.size();
            for (std::size_t i = 0; i < folder->Files.size(); ++i)
                progress.Step();
            progress.Break();
            Error(r.ErrorMsg + ": " + std::to_string(folder->Files.size()) +
                  " files not extracted");
        }
    }
    return failed;
}

int Run(const std::vector<std::string>& argv) {
    TExtractArgs args;
    int status = kOk;
    if (!ParseExtractArgs(argv, args, status)) return status;

    // Every archive is read, and its folders chosen, before anything is
    // written; with several, a later one's file replaces an earlier one's at
    // the same path (unless --skip-existing), as a game's load order has it.
    std::vector<std::unique_ptr<TBSA>> archives;
    std::vector<TBSAFolder*> chosen;
    for (const std::string& path : args.Archives) {
        auto& archive = *archives.emplace_back(std::make_unique<TBSA>());
        if (std::string msg = archive.Load(path, nullptr, gEncoding); !msg.empty()) {
            Error(msg);
            return kUnusable;
        }
        if (!ChooseFolders(archive, args, chosen)) return kUnusable;
    }
    if (!MakeDestination(args.Dest)) return kUnusable;

    std::size_t total = 0;
    for (TBSAFolder* folder : chosen)
        total += folder->Files.size();
    Progress progress(total);
    std::size_t skipped = 0, notes = 0;
    const std::size_t failed = ExtractFolders(chosen, args, progress, skipped, notes);
    if (notes > 0)
        Error("note: " + std::to_string(notes) + " of " + std::to_string(total) +
              " files could not be converted and were written as they are");
    if (skipped > 0)
        Error("note: " + std::to_string(skipped) + " of " + std::to_string(total) +
              " files were there already and were left as they were");
    if (failed > 0) {
        Error(std::to_string(failed) + " of " + std::to_string(total) + " files failed");
        return kSomeFailed;
    }
    return kOk;
}

} // namespace

extern const TCommand kExtractCommand = {
    "extract",
    "  pelkran-cli extract [--jobs N] ARCHIVE DEST [FOLDER...] [--skip-existing]\n"
    "                      [--to-png] [--to-wav] [--split-fuz]\n"
    "  pelkran-cli extract [--jobs N] --to DEST ARCHIVE... [--skip-existing]\n"
    "                      [--to-png] [--to-wav] [--split-fuz]\n",
    "extract  writes every file, or those of the named folders and the folders\n"
    "         below them, under DEST with the archive's folder structure, on N\n"
    "         threads (default: the CPUs this process may use). A file already\n"
    "         at its place is replaced; with --skip-existing it is left as it\n"
    "         is (and counted in a note). With --to DEST, every operand is an\n"
    "         archive, each extracted whole into DEST in the order given (a\n"
    "         later one's file replacing an earlier one's at the same path);\n"
    "         all are read first, and one that cannot be read writes nothing.\n"
    "         Conversions on the way out, each file keeping its folder and\n"
    "         name with the new extension:\n"
    "         --to-png     textures (.dds) as PNG: the largest mip, a cube map\n"
    "                      as its cross (as `texture` writes a cross)\n"
    "         --to-wav     sounds (.xwm, .fuz) as WAV (16-bit PCM or 32-bit\n"
    "                      float samples, as they decode)\n"
    "         --split-fuz  .fuz as its .xwm and .lip parts (no .lip when it has\n"
    "                      no lip-sync data); with --to-wav: the .lip and a .wav\n"
    "         A file that cannot be converted is written as it is, with a note\n"
    "         naming it on stderr; it does not count as failed.\n",
    Run,
};

} // namespace cli
