// pelkran-cli info: the properties of an archive, or of one of its entries.
#include <cstdio>
#include <string>
#include <vector>

#include "ArchiveInfo.h"
#include "Bsa.h"
#include "Text.h"

namespace {

enum Exit { kOk = 0, kSomeFailed = 1, kUnusable = 2 };

void Error(const std::string& msg) { std::fprintf(stderr, "pelkran-cli: %s\n", msg.c_str()); }

// Control characters spelled out, so that each property stays on one line.
void AppendPrintable(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    for (char c : text) {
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

// Entry paths are matched without regard to letter case, with either separator.
std::string PathKey(std::string_view path) {
    std::string key = LowerAscii(path);
    for (char& c : key)
        if (c == '/') c = '\\';
    return key;
}

TBSAFile* FindEntry(const TBSA& archive, const std::string& path) {
    const std::string key = PathKey(path);
    for (TBSAFolder* folder : archive.getFolders())
        for (TBSAFile& file : folder->Files)
            if (PathKey(file.ArchivePath()) == key) return &file;
    return nullptr;
}

bool Print(const TInfoLines& lines) {
    std::string out;
    for (const TInfoLine& line : lines) {
        out += line.Name;
        out += '\t';
        AppendPrintable(out, line.Value);
        out += '\n';
    }
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
}

} // namespace

extern const char* const kInfoSynopsis;
extern const char* const kInfoHelp;
const char* const kInfoSynopsis = "  pelkran-cli info ARCHIVE [ENTRY]\n";
const char* const kInfoHelp =
    "info     prints the archive's properties, one per line with a tab between\n"
    "         name and value: format, version, the games that use it, archive\n"
    "         flags and content types in words, compression, counts and total\n"
    "         sizes. With ENTRY (its path in the archive, in any letter case,\n"
    "         '\\' or '/' between folders), the entry's instead: path, sizes,\n"
    "         compression, offset and the name hashes the archive stores; an\n"
    "         ENTRY the archive does not hold ends with exit status 2.\n";

int InfoCommand(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 3) {
        Error("info needs ARCHIVE and at most one ENTRY");
        return kUnusable;
    }
    TBSA archive;
    if (std::string msg = archive.Load(args[1]); !msg.empty()) {
        Error(msg);
        return kUnusable;
    }
    if (args.size() == 2) {
        const TArchiveInfo info = ArchiveInfo(archive);
        if (!Print(ArchiveInfoLines(info))) return kUnusable;
        if (info.UnreadSizes) {
            Error(std::to_string(info.UnreadSizes) + " sizes could not be read");
            return kSomeFailed;
        }
        return kOk;
    }
    TBSAFile* file = FindEntry(archive, args[2]);
    if (!file) {
        Error("no entry " + Quoted(args[2]) + " in " + Quoted(args[1]));
        return kUnusable;
    }
    const TEntryInfo info = EntryInfo(archive, *file);
    if (!Print(EntryInfoLines(info))) return kUnusable;
    if (info.Size < 0) {
        Error("the size of " + Quoted(info.Path) + " could not be read");
        return kSomeFailed;
    }
    return kOk;
}
