/*
 * Escapes, compares and joins text byte by byte; Quoted goes through Printable to AppendPrintable,
 * and the case helpers share the header's one-character LowerAscii.
 */
#include "Text.h"

#include <cstring>

void AppendPrintable(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    for (char c : s) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8, don't compare below 0x20 where char
        // is signed.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            // High half first: 0x1B becomes \x1b.
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
}

std::string Printable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    AppendPrintable(out, s);
    return out;
}

std::string Quoted(std::string_view s) {
    return '"' + Printable(s) + '"';
}

std::string WithReason(const std::string& text, int err) {
    if (err == 0) return text;
    return text + ": " + std::strerror(err);
}

std::string LowerAscii(std::string_view Text) {
    std::string out(Text);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    // Lowering keeps the length, so unequal sizes settle it, and b[i] below stays in range.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::string JoinPath(std::string_view Folder, std::string_view Name) {
    std::string out(Folder);
    if (!out.empty()) out += '/';
    out += Name;
    return out;
}
