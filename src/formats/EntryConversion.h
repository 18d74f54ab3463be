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

// How the file Output that an entry becomes instead of its own Leaf is
// shown: Display (the entry's path as messages show it) with its last
// segment replaced.
inline std::string ConvertedDisplay(const std::string& Display, const std::string& Leaf,
                                    const std::string& Output) {
    if (Output == Leaf || Display.size() < Leaf.size()) return Display;
    return Display.substr(0, Display.size() - Leaf.size()) + Output;
}

// Names the files an entry was written as in the folder DirFd, asking
// Existing(DirFd, leaf, shown) about each first; Protect is the file they
// never replace (the archive read). Result (an extraction's result: Success,
// Skipped, ErrorMsg, FileName) becomes what a run reports: Success when
// every file not left was named, Skipped when all were left. Stop when the
// question said so (the files not yet named are dropped), else Replace.
template <typename TResult, typename TAsk>
TExisting NameConvertedFiles(std::vector<TConvertedFile>& Files, int DirFd, const std::string& Leaf,
                             const std::string& Display, const TFileId& Protect, TResult& Result,
                             const TAsk& Existing) {
    bool named = false, left = false, failed = false;
    for (TConvertedFile& output : Files) {
        const std::string shown = ConvertedDisplay(Display, Leaf, output.Leaf);
        const TExisting existing = Existing(DirFd, output.Leaf, shown);
        if (existing == TExisting::Stop) {
            for (TConvertedFile& o : Files)
                o.Pending.Discard();
            Result.Success = false;
            Result.Skipped = true;
            Result.ErrorMsg.clear();
            return TExisting::Stop;
        }
        if (existing == TExisting::Skip) {
            output.Pending.Discard();
            left = true;
            continue;
        }
        std::string error;
        if (output.Pending.Commit(output.Leaf, Protect, error)) {
            if (!named) Result.FileName = shown;
            named = true;
        } else {
            failed = true;
            Result.ErrorMsg = error;
        }
    }
    Result.Success = named && !failed;
    Result.Skipped = !named && !failed && left;
    if (Result.Skipped) Result.ErrorMsg.clear();
    return TExisting::Replace;
}
