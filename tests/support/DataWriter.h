// SPDX-License-Identifier: GPL-3.0-or-later
// Builds game Data folders for tests and benchmarks: files with folders
// made as needed, archives from full paths, and plugin headers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Ba2Writer.h"
#include "BsaWriter.h"

namespace testdata {

using Files = std::vector<std::pair<std::string, std::string>>; // path with '\', content

// Writes content to path, making its folders.
inline void Put(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A BSA of the given version holding the files, grouped into folders by
// what comes before their last backslash; compressed or stored.
inline void Bsa(const std::string& path, const Files& files, bool compressed = false,
                std::uint32_t version = 105) {
    std::map<std::string, std::vector<testbsa::File>> folders;
    std::vector<std::string> order;
    for (const auto& [full, content] : files) {
        const std::size_t cut = full.rfind('\\');
        const std::string folder = cut == std::string::npos ? "" : full.substr(0, cut);
        if (!folders.count(folder)) order.push_back(folder);
        folders[folder].emplace_back(full.substr(cut == std::string::npos ? 0 : cut + 1), content);
    }
    std::vector<testbsa::Folder> list;
    for (const std::string& f : order)
        list.push_back({f, folders[f]});
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testbsa::WriteArchive(path, list,
                          {.version = version, .archiveFlags = compressed ? 0x7u : 0x3u});
}

// A general BA2 holding the files.
inline void Ba2(const std::string& path, const Files& files, bool compressed = true) {
    std::vector<testba2::File> list;
    for (const auto& [full, content] : files)
        list.push_back({full, {testba2::Chunk(content)}});
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testba2::WriteArchive(path, list, {.compress = compressed});
}

// The first bytes of a plugin: its header record with the given flags.
inline std::string PluginHeader(std::uint32_t flags, const char* type = "TES4") {
    std::string h(type, 4);
    auto u32 = [&h](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h.push_back(static_cast<char>(v >> (8 * i)));
    };
    u32(0); // data size
    if (std::string(type) == "TES3") u32(0);
    u32(flags);
    u32(0);
    return h;
}

// Folders whose links meet again: levels folders l0, l1, ... in folder,
// each holding a file f<k>.nif and two links, a and b, to the next one, so
// that the last is reached by 2^(levels-1) routes. Returns the path of l0.
inline std::string LinkDiamond(const std::string& folder, int levels) {
    for (int k = 0; k < levels; ++k) {
        const std::string level = folder + "/l" + std::to_string(k);
        Put(level + "/f" + std::to_string(k) + ".nif", "level " + std::to_string(k));
        if (k + 1 == levels) break;
        for (const char* link : {"a", "b"})
            std::filesystem::create_directory_symlink("../l" + std::to_string(k + 1),
                                                      level + "/" + link);
    }
    return folder + "/l0";
}

} // namespace testdata
