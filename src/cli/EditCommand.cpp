// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli edit: files added or replaced, entries removed and renamed, and
// the archive written again with its unchanged entries copied as stored.
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <unistd.h>

#include "ArchiveEdit.h"
#include "Bsa.h"
#include "Cli.h"

namespace cli {

namespace {

// Turns the command line into an ordered list of steps, applies them to a loaded archive through
// TArchiveEdit and saves the result. ParseArgs fills a TEditArgs without touching a file; Edit
// then loads the archive, applies the steps in turn and calls Save only when all have succeeded,
// so a refused step ends the run with nothing written. A step keeps its operands in a and b, and b
// is filled for Rename alone. The lines describing the changes gather in done and are printed
// after the save.
struct TEditStep {
    enum Kind { Add, Remove, Rename } kind;
    std::string a, b;
};

// After a successful parse, steps is not empty and output is set, to the archive's own path when
// --output was absent. A jobs of 0 means --jobs was not given, as the option itself accepts 1 to
// 256.
struct TEditArgs {
    std::string archive, output;
    std::vector<TEditStep> steps;
    unsigned jobs = 0;
};

// Reads the command line: "", or what is wrong with it. Options take their
// value as the next argument or after '='; --add, --remove and --rename
// may be given any number of times and are made in their order.
std::string ParseArgs(const std::vector<std::string>& Args, TEditArgs& out) {
    std::vector<std::string> positional;
    bool options = true, outputGiven = false, jobsGiven = false;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        std::string a = Args[i];
        // After a "--" everything is positional, even a name that begins with two dashes. An
        // argument with a single dash is positional as well.
        if (!options || !a.starts_with("--")) {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        std::string v;
        bool inline_ = false;
        // Splits at the first '=' only, so "--rename=x=y" becomes the option "--rename" with the
        // value "x=y", which is split again further down.
        if (const std::size_t eq = a.find('='); eq != std::string::npos) {
            v = a.substr(eq + 1);
            a = a.substr(0, eq);
            inline_ = true;
        }
        // Puts the option's value in v, advancing i past it when it is a separate argument. Call
        // it once per option: a second call would consume another argument. An inline value may be
        // empty, as in "--add=", hence the callers' own checks.
        auto value = [&]() {
            if (inline_) return true;
            if (i + 1 >= Args.size()) return false;
            v = Args[++i];
            return true;
        };
        if (a == "--add") {
            if (!value() || v.empty()) return "--add needs a folder";
            out.steps.push_back({TEditStep::Add, v, {}});
        } else if (a == "--remove") {
            if (!value() || v.empty()) return "--remove needs an entry's path or a pattern";
            out.steps.push_back({TEditStep::Remove, v, {}});
        } else if (a == "--rename") {
            if (!value()) return "--rename needs OLD=NEW";
            // OLD ends at the first '=', so it cannot contain one, while NEW can: "a=b=c" renames
            // "a" to "b=c".
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == v.size())
                return "--rename takes OLD=NEW, a path on each side";
            out.steps.push_back({TEditStep::Rename, v.substr(0, eq), v.substr(eq + 1)});
        } else if (a == "--output") {
            if (outputGiven) return "--output may be given once";
            if (!value() || v.empty()) return "--output needs a file";
            out.output = v;
            outputGiven = true;
        } else if (a == "--jobs") {
            if (jobsGiven) return "--jobs may be given once";
            unsigned long n = 0;
            char* end = nullptr;
            // The tests depend on their order: v must be filled and not empty before strtoul reads
            // it, and the comma then tests *end, which is not zero when text is left over, as in
            // "8x". A "-1" converts to a huge unsigned value and fails n > 256.
            if (!value() || v.empty() || (n = std::strtoul(v.c_str(), &end, 10), *end) || n < 1 || n > 256)
                return "--jobs takes a number from 1 to 256";
            out.jobs = static_cast<unsigned>(n);
            jobsGiven = true;
        } else {
            return "unknown option " + a;
        }
    }
    if (positional.size() != 1) return "edit takes one ARCHIVE";
    if (out.steps.empty()) return "edit needs --add, --remove or --rename";
    out.archive = positional[0];
    if (out.output.empty()) out.output = out.archive;
    return {};
}

int Edit(const TEditArgs& args) {
    TBSA archive;
    if (std::string msg = archive.Load(args.archive, nullptr, gEncoding); !msg.empty()) {
        Error(msg);
        return kUnusable;
    }
    // Declared after archive and so destroyed before it; keep that order, since the edit is opened
    // on that archive.
    TArchiveEdit edit;
    std::string error;
    if (!edit.Open(archive, error)) {
        Error(error);
        return kUnusable;
    }
    std::vector<std::string> done;
    for (const TEditStep& step : args.steps) {
        // Starts as false so that a kind without a case below is treated as a failed step.
        bool ok = false;
        switch (step.kind) {
        case TEditStep::Add: ok = edit.AddTree(step.a, done, error); break;
        case TEditStep::Remove: ok = edit.Remove(step.a, done, error); break;
        case TEditStep::Rename: ok = edit.Rename(step.a, step.b, done, error); break;
        }
        if (!ok) {
            Error(error + "; nothing was written");
            return kSomeFailed;
        }
    }

    const bool shown = isatty(STDERR_FILENO);
    auto last = std::chrono::steady_clock::now();
    const TPackProgress progress = [&](std::uint64_t now, std::uint64_t total) {
        if (!shown) return true;
        const auto t = std::chrono::steady_clock::now();
        // Limits updates to one per 100 ms, except the last, which also ends the line.
        if (now != total && t - last < std::chrono::milliseconds(100)) return true;
        last = t;
        std::fprintf(stderr, "\rWritten %llu of %llu MB", static_cast<unsigned long long>(now >> 20),
                     static_cast<unsigned long long>(total >> 20));
        if (now == total) std::fputc('\n', stderr);
        return true;
    };
    TPackReport report;
    if (!edit.Save(args.output, args.jobs, progress, report, error)) {
        // Moves off the unfinished progress line so that the message starts on a line of its own.
        if (shown) std::fputc('\n', stderr);
        Error(error);
        return kSomeFailed;
    }
    TStdout out;
    for (const std::string& line : done) {
        out.Printable(line);
        out << '\n';
    }
    // The sizes are read at the index of their file, so report.sizes needs an element for each one
    // in report.written.
    for (std::size_t k = 0; k < report.written.size(); ++k) {
        out << "wrote ";
        out.Printable(report.written[k]);
        out << '\t';
        out.Number(static_cast<std::int64_t>(report.sizes[k]));
        out << '\n';
    }
    // The archive is already saved at this point; kUnusable here tells only that the report did
    // not reach standard output.
    return out.Finish() ? kOk : kUnusable;
}

// A wrong command line gets its specific message and kUnusable, without the usage text.
int Run(const std::vector<std::string>& Args) {
    TEditArgs args;
    if (const std::string wrong = ParseArgs(Args, args); !wrong.empty()) {
        Error(wrong);
        return kUnusable;
    }
    return Edit(args);
}

} // namespace

extern const TCommand kEditCommand = {
    "edit",
    "  pelkran-cli edit ARCHIVE [--add DIR]... [--remove PATTERN]...\n"
    "                   [--rename OLD=NEW]... [--output OUT] [--jobs N]\n",
    "edit     changes an archive and writes it again in its format, version,\n"
    "         flags and compression: --add DIR adds the files below DIR's\n"
    "         folders at their paths relative to DIR, replacing entries at the\n"
    "         same paths (read and checked as pack reads SRC_DIR); --remove\n"
    "         takes an entry's path, a folder (everything below it) or a\n"
    "         pattern with * and ? (letter case ignored, \\ or /), which must\n"
    "         match something; --rename OLD=NEW renames an entry or a folder\n"
    "         (every entry below it), never onto a path the archive holds.\n"
    "         The changes are made in the order given. Entries that did not\n"
    "         change are copied as stored, never decompressed. Without\n"
    "         --output the archive is replaced once the new one is complete.\n"
    "         Prints a line per change (added, replaced, removed, renamed OLD\n"
    "         -> NEW) and the archive written with its size. Exit status 1\n"
    "         when a change cannot be made or the archive cannot be written:\n"
    "         nothing is written then.\n",
    Run,
};

} // namespace cli
