// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli verify: reads and checks every entry of archives.
#include <algorithm>
#include <thread>

#include "Bsa.h"
#include "Cli.h"
#include "Options.h"
#include "Verify.h"

namespace cli {
namespace {

// Checks the named archives one after another, printing the damaged entries of each and then its
// summary line. The arguments are checked in full before the first archive is opened. An archive
// that does not load is reported and skipped, and status carries the worst outcome so far to the
// end.
int Run(const std::vector<std::string>& args) {
    TParsedArgs parsed;
    if (!ParseOptions(args, {{"--jobs", true}}, parsed)) return Usage();
    if (parsed.Operands.empty()) {
        Error("verify needs at least one ARCHIVE");
        return Usage();
    }
    unsigned jobs = 0; // the CPUs this process may use
    if (const auto it = parsed.Values.find("--jobs"); it != parsed.Values.end()) {
        const std::string& v = it->second;
        // At most three characters, all digits, reach stoul, so it can neither throw nor overflow.
        // Anything else becomes 0 and fails the range test: "12x" is refused, and so is "0016" for
        // its length.
        const bool digits =
            !v.empty() && v.size() <= 3 &&
            std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
        const unsigned n = digits ? static_cast<unsigned>(std::stoul(v)) : 0;
        if (n < 1 || n > 256) {
            Error("--jobs takes a number from 1 to 256");
            return Usage();
        }
        jobs = n;
    }
    int status = kOk;
    for (const std::string& path : parsed.Operands) {
        // Declared inside the loop, so one archive is destroyed before the next is loaded.
        TBSA archive;
        if (std::string msg = archive.Load(path, nullptr, gEncoding); !msg.empty()) {
            Error(msg);
            status = kUnusable;
            continue;
        }
        const TVerifyResult result = VerifyArchive(archive, {}, nullptr, jobs);
        TStdout out;
        for (const TVerifyDamage& d : result.Damaged) {
            out.Printable(d.Path);
            out << '\t';
            out.Printable(d.Reason);
            out << '\n';
            out.Step();
        }
        out.Printable(path);
        out << ": ";
        out.Number(static_cast<std::int64_t>(result.Entries));
        out << " entries, ";
        out.Number(static_cast<std::int64_t>(result.Damaged.size()));
        out << " damaged\n";
        // A failed write ends the whole run, leaving the remaining archives unchecked.
        if (!out.Finish()) return kUnusable;
        // Damage raises the status only from kOk, so it cannot hide the kUnusable of an archive
        // that failed to load earlier; a later load failure does replace kSomeFailed.
        if (!result.Damaged.empty() && status == kOk) status = kSomeFailed;
    }
    return status;
}

} // namespace

extern const TCommand kVerifyCommand = {
    "verify",
    "  pelkran-cli verify [--jobs N] ARCHIVE...\n",
    "verify   reads and decodes every entry of each ARCHIVE (on N threads,\n"
    "         by default the CPUs this process may use) and checks it: the\n"
    "         decoded size against the size its record gives (BA2: each\n"
    "         chunk's), the name hashes\n"
    "         the archive stores against the names (where it stores names;\n"
    "         not for the 00 01 00 00 layout), and a texture's DDS header\n"
    "         against its pixel data (.dds entries, and the headers BA2\n"
    "         texture records make). Prints one line per damaged entry,\n"
    "         path and reason separated by a tab, then 'ARCHIVE: N entries,\n"
    "         M damaged'. Exit status 0 when every entry is sound, 1 when\n"
    "         some are damaged, 2 when an archive cannot be loaded (the\n"
    "         others are still checked).\n",
    Run,
};

} // namespace cli
