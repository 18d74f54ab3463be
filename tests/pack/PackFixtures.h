// SPDX-License-Identifier: GPL-3.0-or-later
// What the packing tests write into their source folders: files, random
// bytes, text that compresses, little-endian words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace packtest {

inline void PutFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string Random(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Text that compresses, different for each seed.
inline std::string Words(std::size_t n, std::uint32_t seed) {
    static const char* const kWords[] = {"iron ", "steel ", "glass ", "ebony ", "daedric ", "\n",
                                         "cuirass ", "helmet ", "gauntlets ", "boots "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += kWords[rng() % 10];
    s.resize(n);
    return s;
}

inline void Le32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

} // namespace packtest
