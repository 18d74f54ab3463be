// SPDX-License-Identifier: GPL-3.0-or-later
// Changing an archive: files added or replaced, entries removed and renamed,
// then a new archive of the same format, version, flags and compression
// written in place of the old one (or beside it) by the pack writer.
//
// Entries that did not change are copied through as they are stored: their
// bytes are never decompressed nor compressed again (a BSA data block as it
// lies, with its embedded name when the path stayed; BA2 chunks as they
// lie), so saving costs about as much as copying the archive. What depends
// on a path (name hashes, the order of folders and entries, the name table)
// is made anew as packing makes it, and what the format cannot hold is
// refused as packing refuses it, when the change is made.
//
// Every change is made whole or not at all, and can be taken back (Undo)
// until saved. Nothing here touches the archive until Save, which writes an
// unnamed file and names it only once complete.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Packer.h"

class TBSA;
class TBSAFile;

enum class TEditState : std::uint8_t { Kept, Added, Replaced, Renamed };

// "added", "replaced", "renamed"; "" for an entry as it was.
const char* EditStateName(TEditState State);

// One entry of the archive to be written.
struct TEditItem {
    std::int64_t entry = -1; // the archive's entry it is (index into Entries()); -1: a file
    std::string path;        // UTF-8, '\' between folders, as it will be named
    TPackFile file;          // a file from disk: as found (shownPath: its path on disk)
    TEditState state = TEditState::Kept;
    bool removed = false;    // removed, or replaced by a file at its path
};

class TArchiveEdit {
  public:
    // Starts from the archive as loaded, which must stay loaded (entries
    // are read from it) until saved. False with a message when the archive
    // is of a kind that cannot be written again (the older Morrowind layout,
    // console textures, a BSA or BA2 without names).
    bool Open(const TBSA& Archive, std::string& Error);
    bool IsOpen() const { return archive_ != nullptr; }
    const TBSA* Archive() const { return archive_; }
    const TArchiveFormat& Format() const { return format_; }

    const std::vector<const TBSAFile*>& Entries() const { return entries_; }
    // Every entry, live or removed, in the order they came (the archive's
    // entries, then added files).
    const std::vector<TEditItem>& Items() const { return items_; }
    // The live item at Path ('\' or '/', any letter case); -1 when none.
    std::int64_t Find(const std::string& Path) const;
    // The live item that is the archive's entry Entry; -1 when removed.
    std::int64_t ItemOfEntry(std::size_t Entry) const;

    // Changes made and not taken back.
    std::size_t Changes() const { return undo_.size(); }
    bool Pending() const { return !undo_.empty(); }

    // Each change: true once made, with what it did in Done ("added PATH",
    // "replaced PATH", "removed PATH", "renamed OLD -> NEW"); false with a
    // message, and nothing changed, when any part of it cannot be made.
    //
    // The files below Dir's folders at their paths relative to Dir, read
    // and checked as packing reads its source folder (files directly in
    // Dir are not added, as packing leaves them out).
    bool AddTree(const std::string& Dir, std::vector<std::string>& Done, std::string& Error);
    // The folder Dir with everything in it at Under\<Dir's name>\... (Under
    // "" for the archive's root).
    bool AddFolder(const std::string& Dir, const std::string& Under, std::vector<std::string>& Done,
                   std::string& Error);
    // The file Disk at Path.
    bool AddFile(const std::string& Disk, const std::string& Path, std::vector<std::string>& Done,
                 std::string& Error);
    // Entries at a path, below a folder, or whose paths match a pattern with
    // '*' (any run of characters, '\' too) and '?' (one character); letter
    // case is ignored and '/' is '\'. Matching nothing is an error.
    bool Remove(const std::string& Pattern, std::vector<std::string>& Done, std::string& Error);
    // Several at once, as one change: each a path or pattern as above.
    bool RemoveAll(const std::vector<std::string>& Patterns, std::vector<std::string>& Done,
                   std::string& Error);
    // An entry, or a folder (every entry below it), to a new path; refused
    // onto a path another entry holds.
    bool Rename(const std::string& Old, const std::string& New, std::vector<std::string>& Done,
                std::string& Error);
    // Takes back the last change; false when there is none.
    bool Undo();

    // Writes the archive with the changes into Output (may be the archive
    // itself, replaced once complete), compressing new files on Jobs
    // threads (0: one per core). False with a message when it cannot be
    // written or was stopped (Report.stopped); nothing is left on disk then,
    // and the archive is untouched.
    bool Save(const std::string& Output, unsigned Jobs, const TPackProgress& Progress,
              TPackReport& Report, std::string& Error) const;

  private:
    struct Change {
        std::size_t items = 0; // items_.size() before it
        std::vector<std::pair<std::size_t, TEditItem>> before;
    };
    void Begin();
    void Touch(std::size_t Item);
    bool Commit(std::string& Error);
    void Revert();
    bool AddScanned(TPackSource& Scanned, const std::string& Prefix, std::vector<std::string>& Done,
                    std::string& Error);
    bool Place(TPackFile File, const std::string& Path, std::vector<std::string>& Done,
               std::string& Error);
    bool CheckPath(const std::string& Path, std::string& Error) const;
    bool MatchAll(const std::vector<std::string>& Patterns, std::vector<std::size_t>& Hit,
                  std::string& Error) const;
    void Index();
    // The source the pack writer reads: every live item; for Save, with the
    // pieces of renamed entries' blocks found past their embedded names.
    bool MakeSource(bool ForSave, TPackSource& Source, std::string& Error) const;
    bool Encode(const std::string& Path, std::string& Raw, std::string& Error) const;

    const TBSA* archive_ = nullptr;
    std::string real_; // the archive on disk, links resolved
    TPackFile found_;  // the archive as opened: identity, size and times
    TArchiveFormat format_;
    std::vector<const TBSAFile*> entries_;
    std::vector<std::string> original_; // each entry's path as loaded
    std::vector<TPackCopy> copies_;     // each entry's stored bytes
    std::vector<TEditItem> items_;
    std::unordered_map<std::string, std::size_t> byPath_; // lower-cased path of each live item
    std::vector<std::int64_t> itemOfEntry_;
    std::vector<Change> undo_;
};
