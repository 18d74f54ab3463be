// SPDX-License-Identifier: GPL-3.0-or-later
// The hook through which extraction writes an entry as other files than its
// own bytes (a texture as PNG, a sound as WAV, a .fuz as its parts). The
// conversions themselves live above the formats (src/convert); extraction
// only asks, per entry, whether one applies, and hands it the entry's bytes
// as a source, so that a loose file converts the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "SafeOutput.h"

class TBSAFile;

// The content to convert: its file name (for its extension), its size when
// known (-1 when not), and reads of Size bytes from From (fewer at its end)
// into Bytes, "" or why they could not be made. Reads may come from several
// threads at once.
struct TEntrySource {
    std::string Name;
    std::int64_t Size = -1;
    std::function<std::string(std::uint64_t From, std::uint64_t Size,
                              std::vector<std::uint8_t>& Bytes)>
        Read;
};

// An archive entry as a source: reads as ExtractPart makes them, damaged
// data a message. The entry's archive must outlive the source.
TEntrySource EntrySource(const TBSAFile& File);

// One file an entry is written as: its name in the entry's folder, and its
// content, complete, in a file that extraction names (or drops).
struct TConvertedFile {
    std::string Leaf;
    TPendingFile Pending;
};

class TEntryConverter {
  public:
    virtual ~TEntryConverter() = default;
    // Whether an entry of this name is one this converts at all.
    virtual bool Converts(std::string_view Name) const = 0;
    // Writes Source, whose own name would be Leaf in the folder DirFd
    // (Display: how that path is shown in messages), as the files it
    // converts into, each started in DirFd: true with them in Files. false
    // when its conversion failed: Note says why, nothing of it is left, and
    // the entry is written as it is. Safe on several threads at once; never
    // throws for bad data.
    virtual bool Convert(const TEntrySource& Source, int DirFd, const std::string& Leaf,
                         const std::string& Display, std::vector<TConvertedFile>& Files,
                         std::string& Note) const = 0;
};
