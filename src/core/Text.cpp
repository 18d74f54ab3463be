// SPDX-License-Identifier: GPL-3.0-or-later
#include "Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// True when one of the eight bytes of w is below 0x20 or is 0x7F.
bool HasControl(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    const std::uint64_t below = (w - 0x20 * kOnes) & ~w & kHigh;
    const std::uint64_t del = w ^ (0x7F * kOnes);
    return (below | ((del - kOnes) & ~del & kHigh)) != 0;
}

} // namespace

// Names are printed by the hundred thousand (pelkran-cli list): runs
// without control characters, found eight bytes at a time, are appended
// whole.
void AppendPrintable(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    std::size_t run = 0; // start of the bytes not yet appended
    std::size_t i = 0;
    while (i < s.size()) {
        if (s.size() >= 8) {
            // The last word of a name overlaps the one before it.
            const std::size_t at = std::min(i, s.size() - 8);
            std::uint64_t w;
            std::memcpy(&w, s.data() + at, 8);
            if (!HasControl(w)) {
                i = at + 8;
                continue;
            }
        }
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) {
            out.append(s.data() + run, i - run);
            const char escaped[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
            out.append(escaped, 4);
            run = i + 1;
        }
        ++i;
    }
    out.append(s.data() + run, s.size() - run);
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
