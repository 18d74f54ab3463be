// SPDX-License-Identifier: GPL-3.0-or-later
// Small text helpers every layer uses: quoting names in messages, the
// system's reason after a message, ASCII letter case and joining paths.
#pragma once

#include <string>
#include <string_view>

// s with its control characters (bytes below 0x20, and 0x7F) spelled out
// as \xHH, so that a name shown in a message stays on its line and never
// reaches a terminal raw.
std::string Printable(std::string_view s);
// Appends Printable(s) to out.
void AppendPrintable(std::string& out, std::string_view s);

// "s", as names are quoted in messages, its control characters spelled out.
std::string Quoted(std::string_view s);

// "<text>: <the system's reason for err>", or text alone when err is 0.
std::string WithReason(const std::string& text, int err);

inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Text with A-Z lowered; other bytes as they are.
std::string LowerAscii(std::string_view Text);

// Equal but for the letter case of A-Z.
bool SameTextAscii(std::string_view a, std::string_view b);

// Folder, '/', Name; Name alone when Folder is empty.
std::string JoinPath(std::string_view Folder, std::string_view Name);
