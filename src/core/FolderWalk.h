// SPDX-License-Identifier: GPL-3.0-or-later
// What every walk of a folder tree shares: folders known by device and
// inode (so that links which meet again are read once), the bounds on depth
// and on entries that keep a hostile tree from growing without end, and the
// pseudo file systems (/proc, /sys and their kin) that are never descended
// into, whose trees are endless or change as they are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>

struct TFolderId {
    dev_t Dev;
    ino_t Ino;
    bool operator==(const TFolderId&) const = default;
};

struct TFolderIdHash {
    std::size_t operator()(const TFolderId& Id) const noexcept {
        const auto d = static_cast<std::uint64_t>(Id.Dev), i = static_cast<std::uint64_t>(Id.Ino);
        return static_cast<std::size_t>(i * 0x9E3779B97F4A7C15ull ^ (d + (d << 17)));
    }
};

// No mod or archive source nests folders this deep; a tree that does is
// built by links or by hand.
inline constexpr std::size_t kMaxWalkDepth = 128;
// Entries (files, folders, links) one walk reads at most.
inline constexpr std::size_t kMaxWalkEntries = 10'000'000;

// The name of the pseudo file system the open folder Fd lies on ("proc",
// "sysfs", ...), or nullptr for an ordinary one (and when it cannot tell).
const char* PseudoFileSystem(int Fd);

// Whether Text holds a NUL or another control character (below 0x20, or
// 0x7F): no file name does, and a path cut at a NUL names another file.
bool HasControlCharacter(std::string_view Text);
