// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the fuzz targets: a private scratch folder and writing the
// fuzzer's bytes out as an archive file there.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

inline const std::string& ScratchFolder() {
    // Never destroyed, so that it is still there when the folder is removed at exit.
    static const std::string& folder = *new std::string([] {
        std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/pelkran-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        // Gone when the fuzzer ends normally; a crash leaves it to look at.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(ScratchFolder(), ec);
        });
        return pattern;
    }());
    return folder;
}

inline std::string WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return path;
}
