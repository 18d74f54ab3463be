// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli data: what a game loads from its Data folder, merged.
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "Cli.h"
#include "DataFolder.h"
#include "Options.h"

namespace cli {
namespace {

// Opens a Data folder through TDataFolder and prints either its sources or its merged paths as
// tab-separated lines. Run parses the arguments, opens the folder, reports its notes, hashes when
// asked to and prints last, so the statuses shown include what hashing found. Progress and
// messages go to standard error, which leaves standard output to the table. A source with an error
// or a content that could not be hashed does not stop the printing, but turns the exit status into
// kSomeFailed.
const char* StatusText(TPathStatus status) {
    switch (status) {
    case TPathStatus::Single:
        return "single";
    case TPathStatus::Identical:
        return "identical";
    case TPathStatus::Different:
        return "different";
    case TPathStatus::Unreadable:
        return "unreadable";
    case TPathStatus::Unknown:
        // Shares the return after the switch, which also answers a value outside the enumeration.
        break;
    }
    return "unknown";
}

void PrintSources(const TDataFolder& data, TStdout& out) {
    std::size_t rank = 0;
    for (const TDataSource& source : data.Sources()) {
        out << std::to_string(++rank);
        out << (source.Kind == TSourceKind::Loose ? "\tloose\t" : "\tarchive\t");
        out.Printable(source.FileName);
        out << '\t';
        out.Printable(source.Provenance);
        out << '\n';
    }
}

// Hashes the contents of the paths whose status is unknown, with progress
// on a terminal; false when some could not be hashed.
bool HashUnknown(TDataFolder& data) {
    // The progress line rewrites itself with a carriage return, which makes sense on a terminal
    // only; a redirected log gets none of it.
    const bool shown = isatty(STDERR_FILENO);
    auto last = std::chrono::steady_clock::now();
    const THashOutcome hashed =
        data.HashConflicts([&](std::uint64_t done, std::uint64_t total, std::string_view) {
            const auto now = std::chrono::steady_clock::now();
            // At most one update per 100 ms, but the call with done == total passes regardless, so
            // the final figures and the newline are printed.
            if (!shown || (done != total && now - last < std::chrono::milliseconds(100)))
                return;
            last = now;
            // Shifting right by 20 divides bytes by 1,048,576: 5,242,880 bytes print as 5.
            std::fprintf(stderr, "\rHashed %llu of %llu MB",
                         static_cast<unsigned long long>(done >> 20),
                         static_cast<unsigned long long>(total >> 20));
            if (done == total) std::fputc('\n', stderr);
        });
    for (const std::string& e : hashed.Errors)
        Error(e);
    for (const std::string& note : hashed.Notes)
        Error("warning: " + note);
    // Notes are printed as warnings and do not count as failure; only Errors do.
    return hashed.Errors.empty();
}

void PrintPaths(TDataFolder& data, bool conflictsOnly, TStdout& out) {
    if (conflictsOnly) {
        // With --conflicts, sizes are requested just for the paths that will be printed. ReadSizes
        // takes indexes into Paths(), the same numbering that Status() uses below.
        std::vector<std::uint32_t> conflicts;
        for (std::uint32_t i = 0; i < data.Paths().size(); ++i)
            if (data.Paths()[i].ProviderCount > 1) conflicts.push_back(i);
        data.ReadSizes(conflicts);
    } else {
        data.ReadAllSizes();
    }
    const std::span<const TMergedPath> paths = data.Paths();
    for (std::uint32_t i = 0; i < paths.size(); ++i) {
        const TMergedPath& path = paths[i];
        if (conflictsOnly && path.ProviderCount < 2) continue;
        const std::span<const TDataProvider> providers = data.Providers(path);
        out.Printable(path.Path);
        out << '\t';
        // The winner is the first provider, so it appears twice: here and at the head of the last
        // column. A path held by loose files and by A.bsa, with the loose one winning, has "loose"
        // here and "loose;A.bsa" at the end.
        out.Printable(data.SourceName(providers[0]));
        out << '\t';
        // A negative Size is no usable number; the '?' keeps the column filled, so the later
        // columns stay in place.
        if (providers[0].Size >= 0)
            out.Number(providers[0].Size);
        else
            out << '?';
        out << '\t' << StatusText(data.Status(i)) << '\t';
        for (std::size_t k = 0; k < providers.size(); ++k) {
            if (k) out << ';';
            out.Printable(data.SourceName(providers[k]));
        }
        out << '\n';
        // Flushes once more than 65,536 bytes have gathered, so a large folder's listing is not
        // held in memory whole.
        out.Step();
    }
}

int Run(const std::vector<std::string>& argv) {
    TDataArgs args;
    if (!ParseDataArgs(argv, args)) return Usage();
    args.Options.NameEncoding = gEncoding;
    TDataFolder data;
    if (std::string msg = data.Open(args.Dir, args.Options); !msg.empty()) {
        Error(msg);
        return kUnusable;
    }
    bool failed = false;
    for (const TDataNote& note : data.Notes())
        Error((note.Level == TNoteLevel::Warning ? "warning: " : "note: ") + note.Text);
    // A source that carries an error leaves the others usable: the listing still runs and only the
    // exit status tells.
    for (const TDataSource& source : data.Sources())
        failed |= !source.Error.empty();

    TStdout out;
    if (args.Sources) {
        PrintSources(data, out);
    } else {
        // Has to come before PrintPaths, which reads each status as it prints. The |= does not
        // short-circuit, so hashing runs even when a source has already set failed.
        if (args.Hash) failed |= !HashUnknown(data);
        PrintPaths(data, args.Conflicts, out);
    }
    // Lost output outranks a partial failure, so it is tested before failed.
    if (!out.Finish()) return kUnusable;
    return failed ? kSomeFailed : kOk;
}

} // namespace

// A const object at namespace scope has internal linkage by default; extern lets the command table
// in another source file refer to it.
extern const TCommand kDataCommand = {
    "data",
    "  pelkran-cli data DATA_DIR [--game GAME] [--mygames DIR] [--appdata DIR]\n"
    "                   [--instance DIR [--profile NAME]] [--conflicts] [--hash]\n"
    "                   [--sources]\n",
    "data     prints what a game loads from its Data folder, merged from the\n"
    "         archives it loads and the loose files: one line per path, with\n"
    "         tabs between path (lower case, '\\' between folders), winner,\n"
    "         the winner's uncompressed size, status and providers. A source is\n"
    "         named by its archive's file name, 'loose', 'mod:<name>' (a mod's\n"
    "         loose files) or 'overwrite'; providers are the\n"
    "         sources that hold the path, separated by ';', the winner first.\n"
    "         The status is 'single' (one provider), 'identical' or 'different'\n"
    "         (the providers' contents), 'unknown' (same sizes, not hashed) or\n"
    "         'unreadable' (a version could not be read to hash it).\n"
    "         --sources prints the sources instead, one line each in load order\n"
    "         (a higher rank wins): rank, 'archive' or 'loose', file name, and\n"
    "         why it loads. --conflicts prints only paths with more than one\n"
    "         provider; --hash hashes the contents of 'unknown' paths (hashes\n"
    "         are kept in content-hashes.sqlite in $XDG_CACHE_HOME/pelkran or\n"
    "         ~/.cache/pelkran).\n"
    "         --game sse|skyrim|fo4|starfield|oblivion|fo3|fonv sets the rules\n"
    "         (default: told by the master file in DATA_DIR); --mygames names\n"
    "         the folder with the game's ini files, --appdata the one with\n"
    "         Plugins.txt (default: looked for beside the game, in its Proton\n"
    "         prefix and in Wine). --instance names a mod manager's instance\n"
    "         (ModOrganizer.ini, mods/, overwrite/, profiles/) whose enabled\n"
    "         mods overlay DATA_DIR, --profile its profile (default: the one\n"
    "         ModOrganizer.ini selects). Notes about the order go to standard\n"
    "         error.\n",
    Run,
};

} // namespace cli
