// SPDX-License-Identifier: GPL-3.0-or-later
// Checking an archive: every entry read and decoded (streamed, never held
// whole), its decoded size held against what its record says, the name
// hashes the archive stores held against the names, and textures' DDS
// headers held against their data. Used by `pelkran-cli verify` and the
// archive window's File > Verify.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TBSA;
class TBSAFile;

struct TVerifyDamage {
    std::string Path;   // the entry's archive path
    std::string Reason; // what is wrong, several reasons joined by "; "
};

struct TVerifyResult {
    std::uint64_t Entries = 0; // in the archive
    std::uint64_t Checked = 0; // read to the end (all of them unless stopped)
    // Names whose hash could not be checked: names made from their hashes
    // (the archive stores none), names in a code page we do not encode back.
    std::uint64_t HashesUnchecked = 0;
    std::vector<TVerifyDamage> Damaged; // in the archive's order
    bool Stopped = false;
};

// Entries checked so far and in all, and the bytes of their data blocks.
struct TVerifyProgress {
    std::uint64_t Done = 0, Total = 0;
    std::uint64_t BytesDone = 0, BytesTotal = 0;
};
using TVerifyProgressFn = std::function<void(const TVerifyProgress&)>;

// Checks every entry of a loaded archive on Jobs threads (0: every core).
// Progress is called on the calling thread, about ten times a second and
// once at the end; Stop, when set, ends the run after the entries under way.
TVerifyResult VerifyArchive(const TBSA& Archive, const TVerifyProgressFn& Progress = {},
                            const std::atomic<bool>* Stop = nullptr, unsigned Jobs = 0);

// Checks one entry; "" when it is sound, else the reason. Unchecked is
// raised when a name's hash could not be checked.
std::string VerifyEntry(const TBSA& Archive, const TBSAFile& File, bool* Unchecked = nullptr);
