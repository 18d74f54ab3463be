// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utf8.h"

namespace utf8 {

// Checks UTF-8 one character at a time and writes it. CharLength is the one judge of what is
// well-formed: the lead byte sets the length and the range of the second byte, and later bytes
// must lie in 0x80..0xBF. Valid and AppendRepaired step through a text by its result; the former
// stops at the first fault, the latter has Append write U+FFFD in its place. The results 0 and -1
// must stay distinct, because a cut-off character is handled unlike a bad one.
int CharLength(std::string_view s) {
    if (s.empty()) return -1;
    const auto b0 = static_cast<std::uint8_t>(s[0]);
    if (b0 < 0x80) return 1;
    int n;
    std::uint8_t lo = 0x80, hi = 0xBF; // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0; // no overlong forms
        if (b0 == 0xED) hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        // Bytes are judged in order, so E2 82 is cut off (-1) but E2 41 is ill-formed (0).
        if (static_cast<std::size_t>(i) >= s.size()) return -1;
        const auto b = static_cast<std::uint8_t>(s[static_cast<std::size_t>(i)]);
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
    }
    return n;
}

bool Valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<std::uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const int n = CharLength(s.substr(i));
        if (n <= 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

// Does not check cp: surrogates and values above U+10FFFF must be replaced by the caller. 0xE9
// becomes C3 A9.
void Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendRepaired(std::string& out, std::string_view s) {
    std::size_t run = 0; // start of the well-formed stretch being gathered
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<std::uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const int n = CharLength(s.substr(i));
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            continue;
        }
        // Flushes the good stretch before the fault in one go. E2 82 before a letter gives two
        // replacements, at the end of s just one.
        out.append(s.data() + run, i - run);
        Append(out, kReplacement);
        if (n < 0) return; // cut off at the end
        // One replacement per ill-formed byte, then go on from the next.
        ++i;
        run = i;
    }
    out.append(s.data() + run, i - run);
}

} // namespace utf8
