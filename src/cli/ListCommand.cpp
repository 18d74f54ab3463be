// pelkran-cli list: one line per file of an archive, or of several, each
// line then led by its archive.
#include <algorithm>

#include "Bsa.h"
#include "Cli.h"
#include "Options.h"

namespace cli {
namespace {

// Named: each line starts with the archive as given, and a tab.
int List(const std::string& path, bool named) {
    TBSA archive;
    if (std::string msg = archive.Load(path, nullptr, gEncoding); !msg.empty()) {
        Error(msg);
        return kUnusable;
    }
    TStdout out;
    std::size_t unreadable = 0;
    for (TBSAFolder* folder : archive.getFolders()) {
        for (TBSAFile& file : folder->Files) {
            if (named) {
                out.Printable(path);
                out << '\t';
            }
            if (!folder->Name.empty()) { // a file at the root is listed by its name alone
                out.Printable(folder->Name);
                out << '\\';
            }
            out.Printable(file.Name);
            out << '\t';
            if (const std::int64_t size = file.GetRealSize(); size >= 0) {
                out.Number(size);
            } else {
                out << '?';
                ++unreadable;
            }
            out << '\t';
            out.Number(file.DataSize);
            out << (file.Compressed ? "\tcompressed\n" : "\tstored\n");
            out.Step();
        }
    }
    if (!out.Finish()) return kUnusable;
    if (unreadable) {
        Error(std::to_string(unreadable) + " sizes could not be read");
        return kSomeFailed;
    }
    return kOk;
}

int Run(const std::vector<std::string>& args) {
    TParsedArgs parsed;
    if (!ParseOptions(args, {}, parsed)) return Usage();
    if (parsed.Operands.empty()) {
        Error("wrong arguments");
        return Usage();
    }
    // Each archive in turn; one that cannot be read is told and the others
    // listed, the worst status given.
    int status = kOk;
    for (const std::string& path : parsed.Operands)
        status = std::max(status, List(path, parsed.Operands.size() > 1));
    return status;
}

} // namespace

extern const TCommand kListCommand = {
    "list",
    "  pelkran-cli list ARCHIVE...\n",
    "list     prints one line per file: folder\\name, uncompressed size, size of\n"
    "         the data block in the archive, and 'compressed' or 'stored',\n"
    "         separated by tabs. Control characters in names (bytes below\n"
    "         0x20, and 0x7F) are printed as \\xHH, e.g. a newline as \\x0a; a\n"
    "         size that cannot be read is printed as '?' (exit status 1).\n"
    "         With several archives each line starts with its archive, as\n"
    "         given, and a tab; one that cannot be read is told on standard\n"
    "         error and the others listed (exit status 2).\n",
    Run,
};

} // namespace cli
