// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli diff: what differs between two archives, path by path.
#include "ArchiveDiff.h"
#include "Bsa.h"
#include "Cli.h"
#include "ContentHash.h"
#include "DataFolder.h"
#include "Options.h"

namespace cli {
namespace {

// Loads two archives, compares them with DiffArchives and prints a status and path per entry, then
// the notes and the entries' errors on standard error. Both archives must load before the
// comparison starts. Bad usage, a failed load, failed output and comparison errors return
// kUnusable; otherwise the result says whether the archives differ.
int Run(const std::vector<std::string>& args) {
    TParsedArgs parsed;
    if (!ParseOptions(args, {{"--changes", false}}, parsed)) return Usage();
    if (parsed.Operands.size() != 2) {
        Error("diff needs two archives, A and B");
        return Usage();
    }
    TBSA a, b;
    for (int k = 0; k < 2; ++k) {
        TBSA& archive = k ? b : a;
        if (std::string msg = archive.Load(parsed.Operands[k], nullptr, gEncoding); !msg.empty()) {
            Error(msg);
            return kUnusable;
        }
    }
    THashCache cache(DefaultHashCachePath());
    const TArchiveDiff diff = DiffArchives(a, b, &cache);
    const bool changesOnly = parsed.Flags.count("--changes") > 0;
    TStdout out;
    for (const TDiffEntry& e : diff.Entries) {
        // The filter affects printing only: errors and the exit status below are taken from the
        // whole comparison, so --changes does not alter them.
        if (changesOnly && e.Status == TDiffStatus::Same) continue;
        out << DiffStatusName(e.Status) << '\t';
        out.Printable(e.Path);
        out << '\n';
        out.Step();
    }
    // Finishing the listing before the messages keeps the two from interleaving when both streams
    // go to one terminal.
    if (!out.Finish()) return kUnusable;
    for (const std::string& note : diff.Notes)
        Error(note);
    for (const TDiffEntry& e : diff.Entries)
        if (!e.Error.empty()) Error(e.Path + ": " + e.Error);
    // Tested before Differ(), because an entry whose content could not be read is listed as
    // changed and would otherwise pass for an ordinary difference with status 1.
    if (diff.Errors()) return kUnusable;
    return diff.Differ() ? kSomeFailed : kOk;
}

} // namespace

extern const TCommand kDiffCommand = {
    "diff",
    "  pelkran-cli diff [--changes] A B\n",
    "diff     compares two archives: one line per path either holds, its\n"
    "         status and the path separated by a tab, sorted by path without\n"
    "         regard to letter case ('\\' and '/' alike, as the games compare\n"
    "         them). The status is 'added' (only B holds it), 'removed' (only\n"
    "         A), 'changed' (another size, or the same size and another\n"
    "         content) or 'same'. Contents of the same size are compared by\n"
    "         hash; hashes are kept in content-hashes.sqlite in\n"
    "         $XDG_CACHE_HOME/pelkran or ~/.cache/pelkran, so comparing the\n"
    "         same archives again reads nothing. --changes leaves out 'same'.\n"
    "         Exit status 0 when they hold the same, 1 when they differ, 2\n"
    "         when an archive cannot be loaded or a content cannot be read\n"
    "         (its path is printed as 'changed' and named on standard error).\n",
    Run,
};

} // namespace cli
