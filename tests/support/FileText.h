// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers the tests share for looking at what was written.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Extracted bytes as text, for comparisons.
inline std::string Text(const std::vector<std::uint8_t>& data) {
    return std::string(data.begin(), data.end());
}

// True when text, as printed on a terminal, holds a control character other
// than the newline that ends each line: a byte below 0x20 or 0x7F.
inline bool HasRawControl(const std::string& text) {
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
    }
    return false;
}
