// SPDX-License-Identifier: GPL-3.0-or-later
// What the BSA and BA2 readers share when they turn data blocks into an
// entry's content: how much is held in memory at once, the reading of a
// stretch of the archive in pieces, and the texts that name an entry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include <cerrno>

#include "FilesCore.h"
#include "Inflate.h"
#include "SafeOutput.h"

// Entries larger than this are written in pieces, never held whole in memory.
constexpr std::uint64_t kWholeInMemory = std::uint64_t{8} << 20;
// The pieces in which stored data is copied.
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

inline std::string Outside(std::string_view name) {
    return "Data of " + Quoted(name) + " lies outside the archive";
}

// A sink that writes to Out; when a write fails it puts "Can't write file"
// with the system's reason into error.
inline auto FileSink(TFileStream& Out, const std::string& FileName, std::string& error) {
    return [&Out, &FileName, &error](const std::uint8_t* data, std::size_t n) {
        if (Out.WriteAll(data, n)) return true;
        error = WithReason("Can't write file " + Quoted(FileName), errno);
        return false;
    };
}

// A source of the bytes [at, end) of the archive, read a piece at a time;
// shortRead is set when the file ends before end.
inline DecompressSource FileRangeSource(const TFileStream& stream, std::uint64_t at, std::uint64_t end,
                                        bool& shortRead) {
    return [&stream, at, end, &shortRead](std::uint8_t* buf, std::size_t n) mutable {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - at));
        if (n == 0) return std::size_t{0};
        if (stream.ReadAt(at, buf, n) != static_cast<std::int64_t>(n)) {
            shortRead = true;
            return std::size_t{0};
        }
        at += n;
        return n;
    };
}
