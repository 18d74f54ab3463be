#include "Cli.h"

#include <charconv>
#include <cstdio>

namespace cli {

TNameEncoding gEncoding = TNameEncoding::Automatic;

bool TakeEncoding(std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--encoding") continue;
        if (i + 1 == args.size() || !ParseNameEncoding(args[i + 1], gEncoding)) {
            Error("--encoding takes auto, 1250, 1251, 1252, 932, 936 or utf8");
            return false;
        }
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        --i;
    }
    return true;
}

void Error(const std::string& msg) {
    std::fprintf(stderr, "pelkran-cli: %s\n", msg.c_str());
}

void AppendPrintable(std::string& out, std::string_view name) {
    static const char kHex[] = "0123456789abcdef";
    for (char c : name) {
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
