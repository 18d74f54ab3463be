// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 checking and writing, as the text and string-table decoders need it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

constexpr char32_t kReplacement = 0xFFFD;

// The length of the well-formed character at the start of s (1 to 4), 0 when
// it is ill-formed (overlong, a surrogate, above U+10FFFF, a stray
// continuation byte), or -1 when s ends before the character does.
int CharLength(std::string_view s);

// True when the whole of s is well-formed UTF-8.
bool Valid(std::string_view s);

void Append(std::string& out, char32_t cp);

// s as UTF-8, each ill-formed sequence (and a character cut off at the end)
// replaced by U+FFFD.
void AppendRepaired(std::string& out, std::string_view s);

} // namespace utf8
