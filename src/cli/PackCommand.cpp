// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli pack: a folder packed into the archives a game loads.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "Cli.h"
#include "Packer.h"

namespace cli {

namespace {

// Turns pack's arguments into a request, plans the archives and writes them. ParseArgs hands back
// what is wrong as text and leaves the reporting to Run; Pack then goes through ScanPackSource,
// PlanPack and WritePack in that order, since each works on what the step before filled in. A
// failure in any of these steps gives one error message and kUnusable. Standard output carries
// only the list of written archives, while progress goes to standard error.
void Say(const char* kind, const std::string& msg) { Error(kind + msg); }

// Reads the leading digits with from_chars and takes what is left as the unit, which must be empty
// or a single K, M or G in either case: "2K" gives 2048. "-1" is refused, because from_chars
// accepts no minus sign for an unsigned type. The callers check the range after scaling, so --jobs
// 1K counts as 1024 and is out of range.
bool Number(const std::string& text, std::uint64_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end == text.data()) return false;
    const std::string_view unit(end, text.data() + text.size() - end);
    std::uint64_t scale = 1;
    if (unit == "K" || unit == "k") scale = 1ull << 10;
    else if (unit == "M" || unit == "m") scale = 1ull << 20;
    else if (unit == "G" || unit == "g") scale = 1ull << 30;
    else if (!unit.empty()) return false;
    // Dividing the maximum first keeps the product from wrapping: with G, a count above 2^34 - 1
    // is refused.
    if (out > UINT64_MAX / scale) return false;
    out *= scale;
    return true;
}

// The largest --split-size: far above any archive a game loads, and what
// the planner adds up stays far from overflowing.
constexpr std::uint64_t kSplitMost = std::uint64_t{256} << 30;

// A size such as 4096, 500M or 2G into out: "", or what is wrong with it.
// Digits beyond what 64 bits hold, or a unit that takes it past kSplitMost,
// make it too large rather than wrong.
std::string SplitSize(const std::string& text, std::uint64_t& out) {
    const std::string wrong = "--split-size takes a size of at least 4096 bytes (e.g. 500M, 2G)";
    const std::string large = "--split-size " + text + " is too large: the largest is 256G (" +
                              std::to_string(kSplitMost) + " bytes)";
    std::size_t i = 0;
    bool over = false;
    std::uint64_t n = 0;
    // The loop runs on after an overflow so that i still ends at the unit, and a malformed unit is
    // reported as wrong rather than too large. Once over is set, the value in n no longer matters.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (n > (UINT64_MAX - digit) / 10) over = true;
        else n = n * 10 + digit;
    }
    if (i == 0) return wrong;
    const std::string_view unit = std::string_view(text).substr(i);
    int shift = 0;
    if (unit.size() == 1) {
        const std::string_view units = "KMGTPE";
        // Clearing bit 0x20 turns a lower-case letter into its capital, so "500m" and "500M" both
        // find M at index 1 and shift by 20. T, P and E are known here only so that a size such as
        // 1T is called too large instead of malformed.
        const std::size_t at = units.find(static_cast<char>(text[i] & ~0x20));
        if (at == std::string_view::npos) return wrong;
        shift = 10 * static_cast<int>(at + 1);
    } else if (!unit.empty()) {
        return wrong;
    }
    // The limit is shifted down instead of n up, so the test itself cannot overflow. For G the
    // limit becomes 256: 256G passes and 257G does not. From T upwards it becomes 0, which leaves
    // only a count of 0 to go on to the minimum below.
    if (over || n > (kSplitMost >> shift)) return large;
    out = n << shift;
    // Tested on the scaled size, so 4K passes and 3K does not.
    if (out < 4096) return wrong;
    return {};
}

// Reads the command line into request and jobs: "", or what is wrong with it.
std::string ParseArgs(const std::vector<std::string>& Args, TPackRequest& request, unsigned& jobs) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        // Takes the argument after the option and moves i past it, so the loop does not read it
        // again as an option or operand. It fails only at the end of the line; a following
        // "--split" would be taken as the value.
        auto value = [&](std::string& out) {
            if (i + 1 >= Args.size()) return false;
            out = Args[++i];
            return true;
        };
        std::string v;
        if (a == "--game") {
            if (!value(request.game)) return "--game needs a game";
        } else if (a == "--version") {
            std::uint64_t n = 0;
            // The bound of 1000 makes the cast to 32 bits lossless; whether such a version exists
            // is not decided here.
            if (!value(v) || !Number(v, n) || n > 1000) return "--version takes a number";
            request.version = static_cast<std::uint32_t>(n);
        } else if (a == "--format") {
            if (!value(v) || (v != "general" && v != "textures"))
                return "--format takes general or textures";
            request.format = v == "general" ? TPackRequest::Format::General
                                            : TPackRequest::Format::Textures;
        } else if (a == "--compress") {
            if (!value(v) || (v != "auto" && v != "none")) return "--compress takes auto or none";
            request.compress = v == "auto";
        } else if (a == "--plugin") {
            if (!value(request.plugin) || request.plugin.empty())
                return "--plugin needs a plugin's name";
        } else if (a == "--embed-names") {
            request.embedNames = true;
        } else if (a == "--split") {
            request.split = true;
        } else if (a == "--split-size") {
            if (!value(v)) return "--split-size takes a size of at least 4096 bytes (e.g. 500M, 2G)";
            if (std::string wrong = SplitSize(v, request.splitSize); !wrong.empty()) return wrong;
            // Giving a size is enough to turn splitting on, while --split alone leaves splitSize
            // at the request's default.
            request.split = true;
        } else if (a == "--jobs") {
            std::uint64_t n = 0;
            if (!value(v) || !Number(v, n) || n < 1 || n > 256)
                return "--jobs takes a number from 1 to 256";
            jobs = static_cast<unsigned>(n);
        } else if (a.starts_with("--")) {
            return "unknown option " + a;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return "pack takes SRC_DIR and OUT";
    request.source = positional[0];
    request.output = positional[1];
    return {};
}

// Packs as asked, telling progress on a terminal and listing what was written.
int Pack(const TPackRequest& request, unsigned jobs) {
    std::string error;
    TPackSource source;
    TPackPlan plan;
    // The || stops at the first failure, so a plan is made only from a source that was scanned.
    if (!ScanPackSource(request.source, source, error) || !PlanPack(request, source, plan, error)) {
        Say("", error);
        return kUnusable;
    }
    for (const std::string& note : plan.notes) Say("note: ", note);

    const bool shown = isatty(STDERR_FILENO);
    auto last = std::chrono::steady_clock::now();
    const TPackProgress progress = [&](std::uint64_t done, std::uint64_t total) {
        if (!shown) return true;
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most every 100 ms, but lets the call with done == total through at any time,
        // so that the line ends on the full figure and gets its newline.
        if (done != total && now - last < std::chrono::milliseconds(100)) return true;
        last = now;
        std::fprintf(stderr, "\rPacked %llu of %llu MB", static_cast<unsigned long long>(done >> 20),
                     static_cast<unsigned long long>(total >> 20));
        if (done == total) std::fputc('\n', stderr);
        return true;
    };
    TPackReport report;
    if (!WritePack(source, plan, jobs, progress, report, error)) {
        // The progress line may still be open, as it gets its newline only on completion; without
        // this the error would be appended to it.
        if (shown) std::fputc('\n', stderr);
        Say("", error);
        return kUnusable;
    }
    // written and sizes run in parallel: the size at index k belongs to the path at index k.
    for (std::size_t k = 0; k < report.written.size(); ++k)
        std::printf("%s\t%llu\n", report.written[k].c_str(),
                    static_cast<unsigned long long>(report.sizes[k]));
    for (const std::string& note : report.notes) Say("note: ", note);
    for (const std::string& w : report.warnings) Say("warning: ", w);
    // printf only fills a buffer, so a full disk or closed pipe may first show at the flush. The
    // status then says kUnusable although the archives were written.
    return std::fflush(stdout) == 0 ? kOk : kUnusable;
}

int Run(const std::vector<std::string>& Args) {
    TPackRequest request;
    // 0 stands for no --jobs given; ParseArgs refuses a 0 from the user, so the two cannot be
    // confused.
    unsigned jobs = 0;
    if (const std::string wrong = ParseArgs(Args, request, jobs); !wrong.empty()) {
        Say("", wrong);
        return kUnusable;
    }
    return Pack(request, jobs);
}

} // namespace

// A const object at namespace scope is local to its file by default; extern lets the command table
// in main.cpp refer to it.
extern const TCommand kPackCommand = {
    "pack",
    "  pelkran-cli pack SRC_DIR OUT [--game GAME] [--version N] [--format general|textures]\n"
    "                   [--compress auto|none] [--plugin NAME] [--embed-names]\n"
    "                   [--split] [--split-size SIZE] [--jobs N]\n",
    "pack     writes the files below SRC_DIR's folders into the archive OUT\n"
    "         (.bsa or .ba2), or, with --plugin Foo.esp, into the archives the\n"
    "         game loads for that plugin in the folder OUT (Skyrim SE: Foo.bsa\n"
    "         and Foo - Textures.bsa; Fallout 4 and Starfield: Foo - Main.ba2\n"
    "         and Foo - Textures.ba2; the others: Foo.bsa), then removes the\n"
    "         archives an earlier pack for it left there that this one did not\n"
    "         write, which the game would load too. Files directly in\n"
    "         SRC_DIR are not packed. --game sets the version, codec and names\n"
    "         (default from OUT: .bsa as Skyrim SE, .ba2 as Fallout 4);\n"
    "         --version N (BSA 103-105, BA2 1, 2, 3, 7, 8), --format\n"
    "         general|textures (BA2), --compress none stores every file,\n"
    "         --embed-names puts each path before its data (BSA 104, 105),\n"
    "         --split continues into numbered archives above the game's size\n"
    "         limit (or --split-size SIZE, 4096 bytes to 256G, e.g. 500M),\n"
    "         --jobs N threads compress (1: everything on one thread;\n"
    "         default: one per usable CPU). Prints each archive written and its\n"
    "         size; the same folder gives the same bytes whatever N.\n",
    Run,
};

} // namespace cli
