// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cli.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace cli {

// Holds what the commands share at run time: the encoding option, messages on standard error and
// standard output. Text gathers in a TStdout, goes through WriteOut to stdio and is flushed by
// Finish or FinishOutput; the first failure stays in g_writeError and stops later writes.
// TakeEncoding has to run before a command reads gEncoding.
TNameEncoding gEncoding = TNameEncoding::Automatic;

bool TakeEncoding(std::vector<std::string>& args) {
    bool given = false;
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        const std::string& a = args[i];
        const bool joined = a.starts_with("--encoding=");
        if (a != "--encoding" && !joined) continue;
        if (given) {
            Error("--encoding is given more than once");
            return false;
        }
        given = true;
        const std::size_t taken = joined ? 1 : 2;
        if ((!joined && i + 1 == args.size()) ||
            !ParseNameEncoding(joined ? a.substr(11) : args[i + 1], gEncoding)) {
            Error("--encoding takes auto, 1250, 1251, 1252, 932, 936 or utf8");
            return false;
        }
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i + taken));
        // Erasing moved the next argument to index i, so i steps back for the loop's ++i to land
        // on it. At i = 0 the unsigned value wraps and ++i brings it back to 0.
        --i;
    }
    return true;
}

void Error(const std::string& msg) {
    std::fprintf(stderr, "pelkran-cli: %s\n", Printable(msg).c_str());
}

void TStdout::Number(std::int64_t v) {
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

namespace {

// The errno of the first failed write, 0 while none has failed. It is never reset, so a final
// flush still reports an early failure.
int g_writeError = 0;

// Flushes standard output; false when any write to it failed.
bool FlushOut() {
    if (g_writeError == 0 && std::fflush(stdout) != 0) g_writeError = errno ? errno : EIO;
    if (g_writeError == 0 && std::ferror(stdout)) g_writeError = EIO;
    return g_writeError == 0;
}

} // namespace

void WriteOut(std::string_view text) {
    if (g_writeError != 0) return; // nothing more gets through
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        g_writeError = errno ? errno : EIO;
}

bool FinishOutput() {
    if (FlushOut()) return true;
    Error(WithReason("write error", g_writeError));
    return false;
}

void TStdout::flush() {
    WriteOut(out_);
    out_.clear();
}

bool TStdout::Finish() {
    flush();
    return FlushOut();
}

} // namespace cli
