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
