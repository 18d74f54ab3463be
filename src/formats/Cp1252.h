// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Windows-1252 text (the code page these archives are written with) decoded
// into UTF-8. Bytes the code page leaves undefined map to the C1 control
// characters of the same value, as Windows itself does.

// Code points of bytes 0x80..0x9F; the rest of the code page equals Latin-1.
inline constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

template <typename String> void AppendCp1252AsUtf8(String& out, std::string_view bytes) {
    // Most names are plain ASCII, which is copied as it is.
    bool ascii = true;
    for (char c : bytes) ascii &= static_cast<std::uint8_t>(c) < 0x80;
    if (ascii) {
        out.append(bytes.data(), bytes.size());
        return;
    }
    for (char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) {
            out.push_back(c);
            continue;
        }
        char32_t cp = b < 0xA0 ? kCp1252High[b - 0x80] : b;
        if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

std::string Cp1252ToUtf8(std::string_view bytes);
// The length of the UTF-8 form of Windows-1252 text.
std::size_t Cp1252Utf8Length(std::string_view bytes);

// UTF-8 text encoded into Windows-1252. False when the text is not valid
// UTF-8 or holds a character the code page cannot hold (Out is then
// unspecified).
bool Utf8ToCp1252(std::string_view Utf8, std::string& Out);
