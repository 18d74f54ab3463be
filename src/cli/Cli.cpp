#include "Cli.h"

#include <charconv>
#include <cstdio>

namespace cli {

void Error(const std::string& msg) {
    std::fprintf(stderr, "pelkran-cli: %s\n", Printable(msg).c_str());
}

void TStdout::Number(std::int64_t v) {
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

void TStdout::flush() {
    ok_ &= std::fwrite(out_.data(), 1, out_.size(), stdout) == out_.size();
    out_.clear();
}

bool TStdout::Finish() {
    flush();
    return ok_ && std::fflush(stdout) == 0;
}

} // namespace cli
