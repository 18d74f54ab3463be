// SPDX-License-Identifier: GPL-3.0-or-later
// Which plugins a game loads: Plugins.txt (Windows-1252 text, '#'
// comments, '*' before an active plugin in the newer games), the .ccc list
// of Creation Club plugins, and the master flag in a plugin's header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TPluginLine {
    std::string Name; // UTF-8
    bool Active = false;
};

// The plugin lines of a Plugins.txt. With StarMarksActive, a line is active
// when it starts with '*'; otherwise every line is. Blank lines and lines
// starting with '#' are skipped, surrounding blanks trimmed. A name holding
// a NUL or another control character is left out, its line number (from 1)
// added to Refused when given, for a warning.
std::vector<TPluginLine> ParsePluginsTxt(std::string_view Bytes, bool StarMarksActive,
                                         std::vector<std::size_t>* Refused = nullptr);
// The plugin names of a .ccc file, one per line; Refused as above.
std::vector<std::string> ParseCccFile(std::string_view Bytes,
                                      std::vector<std::size_t>* Refused = nullptr);

constexpr std::uint32_t kPluginMasterFlag = 0x1;
constexpr std::uint32_t kPluginLightFlag = 0x200;

// The flags of the plugin's header record (TES4, or TES3 in the oldest
// layout); false when the file cannot be read or does not start with one.
bool ReadPluginFlags(const std::string& Path, std::uint32_t& Flags);
// Parses the first bytes of a plugin file the same way.
bool ParsePluginFlags(const std::uint8_t* Data, std::size_t Size, std::uint32_t& Flags);

// A plugin loads with the masters: .esm and .esl files, and any plugin
// whose header carries the master flag.
bool HasMasterExtension(std::string_view Name);
