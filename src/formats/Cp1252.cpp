// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cp1252.h"

// Converts names between Windows-1252 and UTF-8, in both directions. Decoding hands the bytes to
// the shared template, and the length function counts the same result without building it, so a
// caller can reserve the space first. Encoding goes the other way and can fail. All three rest on
// the kCp1252High table for bytes 0x80 to 0x9F.
std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    AppendCp1252AsUtf8(out, bytes);
    return out;
}

std::size_t Cp1252Utf8Length(std::string_view bytes) {
    std::size_t n = 0;
    for (char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        // The table is consulted only for 0x80 to 0x9F: byte 0x80 is U+20AC and counts 3, byte
        // 0xE9 stays U+00E9 and counts 2.
        n += b < 0x80 ? 1 : (b < 0xA0 ? kCp1252High[b - 0x80] : b) < 0x800 ? 2 : 3;
    }
    return n;
}

bool Utf8ToCp1252(std::string_view Utf8, std::string& Out) {
    Out.clear();
    Out.reserve(Utf8.size());
    for (std::size_t i = 0; i < Utf8.size();) {
        const auto b = static_cast<std::uint8_t>(Utf8[i]);
        char32_t cp = 0;
        std::size_t len = 0;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            len = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (i + len > Utf8.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<std::uint8_t>(Utf8[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Overlong forms are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000))
            return false;
        i += len;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            Out.push_back(static_cast<char>(cp));
            continue;
        }
        bool found = false;
        for (unsigned k = 0; k < 32 && !found; ++k)
            if (kCp1252High[k] == cp) {
                Out.push_back(static_cast<char>(0x80 + k));
                found = true;
            }
        if (!found) return false;
    }
    return true;
}
