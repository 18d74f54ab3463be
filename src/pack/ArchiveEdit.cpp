// SPDX-License-Identifier: GPL-3.0-or-later
// Changing an archive: the entries as a list of items, each change recorded
// for Undo and checked by laying out the archive's directory as the pack
// writer would; saving hands the items to the pack writer, the archive's
// unchanged entries as units copied through.
#include "ArchiveEdit.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Bsa.h"
#include "Cp1252.h"
#include "PackLayout.h"
#include "Text.h"

namespace {

// '/' as '\', no separator at either end, runs of them as one.
std::string Normal(std::string_view path) {
    // A separator met while the result is empty or already ends in one is dropped. Turning '/'
    // round first makes a mixed run such as "/\" collapse too: "/Meshes//a.nif/" gives
    // "Meshes\a.nif". A path of separators alone gives "", which callers must be ready for.
    std::string out;
    for (char c : path) {
        if (c == '/') c = '\\';
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// '*' any run of characters, '?' one, over the whole of text; the last '*'
// seen is where a mismatch resumes, so the time stays linear in practice.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
    // star stays npos until a '*' is met, and resume is the place in text up to which that star
    // has eaten. A '*' crosses '\' as it does other characters. With "a*c" over "abcc", the star
    // takes "b", 'c' matches too early, so the star grows by one more character and the last 'c'
    // ends both strings.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // The star takes one more character of text and the pattern starts again just behind
            // it. Earlier stars need no second try: a longer run for them could gain nothing that
            // the last one cannot take up.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string LastPart(const std::string& path) {
    // Trailing slashes go first, so "/mods/Data/" gives "Data" and not "". The loop keeps one
    // character, so "/" alone ends up as an empty name, which AddFolder hands to PackNameProblem.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const std::size_t cut = p.rfind('/');
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

bool IsDds(std::string_view path) {
    // The size must exceed four, so a bare ".dds" with nothing before it does not count.
    return path.size() > 4 && SameTextAscii(path.substr(path.size() - 4), ".dds");
}

// nullptr stands for an encoding that needs no iconv page. Encode tests for UTF-8 before it asks
// here, so what is left with nullptr is written as Windows-1252.
const char* CodePage(TNameEncoding e) {
    switch (e) {
    case TNameEncoding::Windows1250: return "CP1250";
    case TNameEncoding::Windows1251: return "CP1251";
    case TNameEncoding::Windows932: return "CP932";
    case TNameEncoding::Windows936: return "CP936";
    default: return nullptr;
    }
}

} // namespace

const char* EditStateName(TEditState State) {
    switch (State) {
    case TEditState::Kept: return "";
    case TEditState::Added: return "added";
    case TEditState::Replaced: return "replaced";
    case TEditState::Renamed: return "renamed";
    }
    return "";
}

// Takes the format, the identity of the file on disk and one item per entry from Archive. Pointers
// to Archive and to its file records are kept, so Archive must outlive this object and its folders
// must not change meanwhile. The object is reset first and archive_ is set last: after a failure
// the changing methods and Save answer "No archive is open".
bool TArchiveEdit::Open(const TBSA& Archive, std::string& Error) {
    *this = TArchiveEdit();
    const std::string name = Archive.getFileName(true);
    const TBSAHeader& header = Archive.getHeader();
    const std::string cannot = "Archive " + Quoted(name) + " cannot be changed: ";
    if (Archive.isMagic100())
        return Error = cannot + "archives of the older layout (Morrowind's) are not written", false;
    if (const Ba2Directory* ba2 = Archive.ba2()) {
        if (ba2->type == Ba2Type::ConsoleTexture)
            return Error = cannot + "console texture archives are not written", false;
        if (ba2->version != 1 && ba2->version != 2 && ba2->version != 3 && ba2->version != 7 &&
            ba2->version != 8)
            return Error = cannot + "BA2 version " + std::to_string(ba2->version) + " is not written",
                   false;
        // Eight zero bytes at offset 16 of the header mean that the archive has no names. Items
        // are found and saved by path here, so such an archive is refused.
        std::uint8_t names[8] = {};
        if (!Archive.stream() || Archive.stream()->ReadAt(16, names, 8) != 8)
            return Error = "Archive " + Quoted(name) + " cannot be read", false;
        if (std::all_of(names, names + 8, [](std::uint8_t b) { return b == 0; }))
            return Error = cannot + "it holds no names, only their hashes", false;
        format_.type = ba2->type == Ba2Type::Texture ? TArchiveType::Ba2Textures : TArchiveType::Ba2General;
        format_.version = ba2->version;
        // A packed size of 0 marks a chunk stored as it is, so one chunk with another value is
        // enough to call the archive compressed. lz4Blocks is tested before that and decides the
        // codec even when no chunk is packed.
        bool compressed = false;
        for (const Ba2Chunk& c : ba2->chunks) compressed |= c.packedSize != 0;
        format_.codec = ba2->lz4Blocks ? TPackCodec::Lz4Block
                        : compressed   ? TPackCodec::Zlib
                                       : TPackCodec::None;
        format_.embedNames = false;
    } else {
        if (header.version < 103 || header.version > 105)
            return Error = cannot + "BSA version " + std::to_string(header.version) + " is not written",
                   false;
        const std::uint32_t flags = header.archiveFlags;
        // Both flags must be set: with folder names or file names missing, no full path could be
        // made for an item.
        if ((flags & (kArchiveFolderNames | kArchiveFileNames)) != (kArchiveFolderNames | kArchiveFileNames))
            return Error = cannot + "it holds no names for its folders or files", false;
        format_.type = TArchiveType::Bsa;
        format_.version = header.version;
        format_.codec = (flags & kArchiveCompressed) == 0 ? TPackCodec::None
                        : header.version == 105           ? TPackCodec::Lz4Frame
                                                          : TPackCodec::Zlib;
        format_.embedNames = Archive.embeddedNames();
        format_.bsaFlags = flags;
    }

    // realpath returns memory from malloc, hence the free below. Links are resolved now so that
    // Save can replace the archive where it really lies.
    char* real = ::realpath(name.c_str(), nullptr);
    if (!real) return Error = WithReason("Archive " + Quoted(name) + " cannot be read", errno), false;
    real_ = real;
    std::free(real);
    struct stat st {};
    if (::stat(real_.c_str(), &st) != 0)
        return Error = WithReason("Archive " + Quoted(name) + " cannot be read", errno), false;
    const TFileId& id = Archive.fileId();
    // The offsets copied below come from the directory as loaded and mean nothing in another file.
    // Device and inode are compared when the archive knows its own; the size is compared in either
    // case.
    if (!S_ISREG(st.st_mode) || (id.valid && (id.dev != st.st_dev || id.ino != st.st_ino)) ||
        static_cast<std::uint64_t>(st.st_size) != Archive.fileSize())
        return Error = "Archive " + Quoted(name) + " changed since it was opened: open it again", false;
    // found_ describes the archive itself as a source file. MakeSource starts from a copy of it
    // for each entry that is still taken from the archive.
    found_.diskPath = real_;
    found_.shownPath = name;
    found_.size = static_cast<std::uint64_t>(st.st_size);
    found_.dev = st.st_dev;
    found_.ino = st.st_ino;
    found_.mtime = st.st_mtim;
    found_.ctime = st.st_ctim;

    // The position in entries_ is the entry number used everywhere else: copies_, original_ and
    // itemOfEntry_ run parallel to it, and TEditItem::entry holds it. The order must not change
    // after this.
    for (TBSAFolder* folder : Archive.getFolders())
        for (const TBSAFile& f : folder->Files) entries_.push_back(&f);

    // BA2 textures: the mips of each chunk and the tile mode, which the
    // model leaves out, from the records as they lie.
    std::vector<std::uint32_t> mipsOfChunk;
    std::vector<std::uint8_t> tileOfChunk;
    const Ba2Directory* ba2 = Archive.ba2();
    if (ba2 && ba2->type == Ba2Type::Texture) {
        // Where the records start depends on the version, as the header's length does: byte 32 for
        // version 2, 36 for version 3, 24 for the others.
        const std::uint64_t head = ba2->version == 2 ? 32 : ba2->version == 3 ? 36 : 24;
        std::uint64_t size = 0;
        // A texture record takes 24 bytes and each of its chunks 24 more, so an entry with three
        // chunks adds 24 + 72 = 96 bytes. The sum is kept in 64 bits.
        for (const Ba2Entry& e : ba2->entries) size += 24 + 24 * std::uint64_t{e.chunkCount};
        std::vector<std::uint8_t> table(static_cast<std::size_t>(size));
        if (!Archive.stream() || Archive.stream()->ReadAt(head, table.data(), table.size()) !=
                                     static_cast<std::int64_t>(table.size()))
            return Error = "Archive " + Quoted(name) + " cannot be read", false;
        mipsOfChunk.resize(ba2->chunks.size());
        // Both tables are indexed by the chunk's number in the whole archive, not within its
        // entry. 8 is the tile mode a chunk keeps if the records below do not reach it.
        tileOfChunk.resize(ba2->chunks.size(), 8);
        std::size_t pos = 0, chunk = 0;
        // The records as loaded; should the file have changed since, what
        // no longer fits is left at its defaults (and saving refuses the
        // changed archive).
        for (std::size_t r = 0; r < ba2->entries.size() && pos + 24 <= table.size(); ++r) {
            // The chunk count is at byte 13 of the record and the tile mode at byte 23. This count
            // is read afresh from the file, so the loop below is bounded by the table and by the
            // number of loaded chunks as well.
            const std::uint8_t count = table[pos + 13], tile = table[pos + 23];
            pos += 24;
            for (unsigned k = 0; k < count && chunk < mipsOfChunk.size() && pos + 24 <= table.size();
                 ++k, ++chunk, pos += 24) {
                // The file holds one tile mode per record; it is repeated for each chunk so that
                // one index serves both tables.
                tileOfChunk[chunk] = tile;
                // Two little-endian 16-bit numbers read as one: the first mip in the low half, the
                // last in the high half. Bytes 01 00 03 00 give 0x00030001, mips 1 to 3. The upper
                // bytes are widened to unsigned before the shift, since a byte of 0x80 or more
                // shifted by 24 would not fit an int.
                mipsOfChunk[chunk] = table[pos + 16] | table[pos + 17] << 8 |
                                     std::uint32_t{table[pos + 18]} << 16 | std::uint32_t{table[pos + 19]} << 24;
            }
        }
    }
    copies_.reserve(entries_.size());
    items_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const TBSAFile& f = *entries_[i];
        TPackCopy& copy = copies_.emplace_back();
        // An entry with a BA2 record may consist of several pieces, one per chunk; an entry of a
        // BSA is one piece.
        if (const Ba2Entry* e = f.Ba2Record()) {
            for (unsigned k = 0; k < e->chunkCount; ++k) {
                const std::size_t j = e->firstChunk + k;
                const Ba2Chunk& c = ba2->chunks[j];
                TPackCopyPiece& piece = copy.pieces.emplace_back();
                piece.offset = c.offset;
                piece.size = c.storedSize();
                piece.unpacked = c.unpackedSize;
                piece.compressed = c.packedSize != 0;
                // mipsOfChunk is empty for an archive that is not of textures, so the mips and the
                // tile mode then keep their defaults.
                if (j < mipsOfChunk.size()) {
                    piece.firstMip = static_cast<std::uint16_t>(mipsOfChunk[j]);
                    piece.lastMip = static_cast<std::uint16_t>(mipsOfChunk[j] >> 16);
                    copy.tileMode = tileOfChunk[j];
                }
            }
            copy.height = e->height;
            copy.width = e->width;
            copy.mips = e->mips;
            copy.dxgiFormat = e->dxgiFormat;
            copy.cubeMap = (e->textureFlags & kBa2CubeMap) != 0;
        } else {
            TPackCopyPiece& piece = copy.pieces.emplace_back();
            piece.offset = f.Offset;
            piece.size = f.DataSize;
            piece.compressed = f.Compressed;
            // With embedded names the piece begins with a length byte and the name, ahead of the
            // content. Copied whole it carries the old path along, which MakeSource has to undo
            // for a renamed entry.
            copy.withName = format_.embedNames;
        }
        // The path as the archive has it, kept apart from the item's own: Rename compares with it
        // to tell whether an entry is back at its old name, and MakeSource whether the embedded
        // name still fits.
        original_.push_back(f.ArchivePath());
        TEditItem& item = items_.emplace_back();
        item.entry = static_cast<std::int64_t>(i);
        item.path = original_.back();
    }
    archive_ = &Archive;
    Index();
    return true;
}

// Rebuilds both lookups from items_. Removed items are left out, so their paths are free again and
// their entries map to -1. Keys are in lower case: "Textures\A.dds" is filed under
// "textures\a.dds", and paths that differ only in ASCII case count as the same entry.
void TArchiveEdit::Index() {
    byPath_.clear();
    itemOfEntry_.assign(entries_.size(), -1);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].removed) continue;
        byPath_[LowerAscii(items_[i].path)] = i;
        if (items_[i].entry >= 0) itemOfEntry_[static_cast<std::size_t>(items_[i].entry)] = static_cast<std::int64_t>(i);
    }
}

std::int64_t TArchiveEdit::Find(const std::string& Path) const {
    // The path is brought to the form of the keys first, so "meshes//A.nif" finds "Meshes\a.nif".
    // -1 when there is no such item; a folder is not an item and is not found either.
    const auto it = byPath_.find(LowerAscii(Normal(Path)));
    return it == byPath_.end() ? -1 : static_cast<std::int64_t>(it->second);
}

std::int64_t TArchiveEdit::ItemOfEntry(std::size_t Entry) const {
    // -1 also for an entry that was removed or replaced, as its content no longer goes into the
    // archive.
    return Entry < itemOfEntry_.size() ? itemOfEntry_[Entry] : -1;
}

// ---- Changes ---------------------------------------------------------------------------

void TArchiveEdit::Begin() {
    // Opens a change by noting how many items there are. What follows must end in Commit or
    // Revert, or the half-made change stays on the undo list.
    undo_.push_back(Change{items_.size(), {}});
}

// Must be called before the item is altered, as it saves a copy of it. Items appended during this
// change need no copy: Revert cuts them off by the count taken in Begin.
void TArchiveEdit::Touch(std::size_t Item) {
    Change& c = undo_.back();
    if (Item < c.items) c.before.emplace_back(Item, items_[Item]);
}

void TArchiveEdit::Revert() {
    Change c = std::move(undo_.back());
    undo_.pop_back();
    // Items are marked removed rather than erased, so the list can only have grown during the
    // change. Cutting it to the old length drops what was appended and leaves the indices in
    // before valid.
    items_.resize(c.items);
    // Newest copy first. An item touched twice in one change, such as an added file replaced by
    // two scanned files whose names differ only in case, has two copies, and the older one must be
    // put back last.
    for (auto it = c.before.rbegin(); it != c.before.rend(); ++it) items_[it->first] = std::move(it->second);
    Index();
}

bool TArchiveEdit::Undo() {
    if (undo_.empty()) return false;
    Revert();
    return true;
}

// The change is kept when the archive it makes can be laid out as the pack
// writer lays it out; otherwise it is taken back.
bool TArchiveEdit::Commit(std::string& Error) {
    // The lookups must match the items before the change is accepted, as the next call relies on
    // them. If the change fails, Revert builds them once more.
    Index();
    TPackSource source;
    TPackArchive archive;
    archive.path = archive_->getFileName(true);
    archive.format = format_;
    // false asks for a source that is good enough for a layout: the archive on disk is not opened
    // for a mere check.
    bool ok = MakeSource(false, source, Error);
    if (ok) {
        archive.files.resize(source.files.size());
        // Every file of the source goes into the one archive, in the order MakeSource sorted them.
        for (std::uint32_t i = 0; i < archive.files.size(); ++i) archive.files[i] = i;
        std::vector<pack::Unit> units;
        pack::Layout layout;
        pack::Planner planner(source, units, Error);
        ok = planner.layout(archive, layout);
    }
    // After a failure the change is already off the undo list. Callers therefore just return when
    // Commit fails; a second Revert would take back the change before it.
    if (!ok) Revert();
    return ok;
}

// Expects a path from Normal, since it splits at '\' alone. Each part is tested by itself, but the
// message quotes the whole path.
bool TArchiveEdit::CheckPath(const std::string& Path, std::string& Error) const {
    if (Path.empty()) return Error = "An entry needs a name", false;
    std::size_t start = 0;
    while (start <= Path.size()) {
        // The last part has no separator behind it, so npos is cut down to the path's length. For
        // "a\bc" the parts are [0,1) and [2,4); start then becomes 5, past the length of 4, and
        // the loop ends.
        const std::size_t cut = std::min(Path.find('\\', start), Path.size());
        const std::string part = Path.substr(start, cut - start);
        if (part.empty() || part == "." || part == "..")
            return Error = "Path " + Quoted(Path) + " has an empty part, \".\" or \"..\"", false;
        if (const std::string why = PackNameProblem(part); !why.empty())
            return Error = "Name " + Quoted(Path) + " " + why, false;
        start = cut + 1;
    }
    return true;
}

// Puts one disk file at a path: as a new item, in the place of a file added earlier, or instead of
// an entry of the archive. To be called between Begin and Commit. Done may already hold lines when
// a later file fails, which is why callers pass a list of their own.
bool TArchiveEdit::Place(TPackFile File, const std::string& PathIn, std::vector<std::string>& Done,
                         std::string& Error) {
    const std::string path = Normal(PathIn);
    if (!CheckPath(path, Error)) return false;
    if (format_.type == TArchiveType::Ba2Textures && !IsDds(path))
        return Error = "A textures archive holds only .dds files, not " + Quoted(File.shownPath), false;
    const auto it = byPath_.find(LowerAscii(path));
    if (it == byPath_.end()) {
        TEditItem& item = items_.emplace_back();
        item.path = path;
        item.file = std::move(File);
        item.state = TEditState::Added;
        // Index runs only at the end of the change, so the new path is entered here at once. A
        // second file of the same change with this path is then seen as a replacement and not
        // added twice.
        byPath_[LowerAscii(path)] = items_.size() - 1;
        Done.push_back("added " + path);
        return true;
    }
    const std::size_t at = it->second;
    Touch(at);
    TEditItem& old = items_[at];
    // The item's present spelling is kept: adding "meshes\A.nif" over "Meshes\a.nif" leaves the
    // latter name.
    Done.push_back("replaced " + old.path);
    // Such an item has no content in the archive to give up, so exchanging its file is enough. Its
    // state stays as it was, Added or Replaced.
    if (old.entry < 0) { // a file added before: another file instead
        old.file = std::move(File);
        return true;
    }
    // The entry's item stays in the list, marked as removed, and a new item without an entry takes
    // over its path. Undo clears the mark again through the copy made by Touch.
    old.removed = true;
    // Built apart from the list, because push_back may move the items and leave old dangling. The
    // path is copied from old before that.
    TEditItem item;
    item.path = old.path;
    item.file = std::move(File);
    item.state = TEditState::Replaced;
    items_.push_back(std::move(item));
    byPath_[LowerAscii(path)] = items_.size() - 1;
    return true;
}

bool TArchiveEdit::AddScanned(TPackSource& Scanned, const std::string& Prefix,
                              std::vector<std::string>& Done, std::string& Error) {
    for (TPackFile& f : Scanned.files) {
        // The archive path is made from the scan's relative path, so it must be taken before
        // shownPath is turned into the full path for messages.
        std::string path = f.shownPath;
        std::replace(path.begin(), path.end(), '/', '\\');
        if (!Prefix.empty()) path = Prefix + "\\" + path;
        f.shownPath = JoinPath(Scanned.root, f.shownPath);
        // The stored name is made later by Encode, in the code page of this archive.
        f.archivePath.clear();
        // The file is moved out of Scanned, which is used up by this call. Reverting a failure is
        // left to the caller, who opened the change.
        if (!Place(std::move(f), path, Done, Error)) return false;
    }
    return true;
}

bool TArchiveEdit::AddTree(const std::string& Dir, std::vector<std::string>& Done, std::string& Error) {
    if (!archive_) return Error = "No archive is open", false;
    TPackSource scanned;
    // The scan comes before Begin, so when it fails there is no change to take back.
    if (!ScanPackSource(Dir, scanned, Error)) return false;
    // Collected apart and handed over after Commit, so that Done does not report changes that were
    // taken back.
    std::vector<std::string> done;
    Begin();
    if (!AddScanned(scanned, "", done, Error)) return Revert(), false;
    for (const std::string& name : scanned.skipped)
        done.push_back("skipped " + JoinPath(scanned.root, name) + " (directly in the folder added)");
    if (!Commit(Error)) return false;
    Done.insert(Done.end(), done.begin(), done.end());
    return true;
}

bool TArchiveEdit::AddFolder(const std::string& Dir, const std::string& Under,
                             std::vector<std::string>& Done, std::string& Error) {
    if (!archive_) return Error = "No archive is open", false;
    TPackSource scanned;
    if (!ScanPackFolder(Dir, true, scanned, Error)) return false;
    // The folder's own name becomes part of the paths: adding "/mods/Armor" under "meshes" puts
    // its file "a.nif" at "meshes\Armor\a.nif". The name is taken from the root the scan gives,
    // not from Dir as typed.
    const std::string leaf = LastPart(scanned.root);
    if (const std::string why = PackNameProblem(leaf); !why.empty())
        return Error = "Name " + Quoted(scanned.root) + " " + why, false;
    const std::string under = Normal(Under);
    std::vector<std::string> done;
    Begin();
    if (!AddScanned(scanned, under.empty() ? leaf : under + "\\" + leaf, done, Error)) return Revert(), false;
    if (!Commit(Error)) return false;
    Done.insert(Done.end(), done.begin(), done.end());
    return true;
}

bool TArchiveEdit::AddFile(const std::string& Disk, const std::string& Path,
                           std::vector<std::string>& Done, std::string& Error) {
    if (!archive_) return Error = "No archive is open", false;
    // The content is read when saving, perhaps much later, so the file is noted by its resolved
    // absolute path. Messages keep the path as the user gave it.
    char* real = ::realpath(Disk.c_str(), nullptr);
    if (!real) return Error = WithReason("File " + Quoted(Disk) + " cannot be read", errno), false;
    TPackFile f;
    f.diskPath = real;
    std::free(real);
    f.shownPath = Disk;
    struct stat st {};
    if (::stat(f.diskPath.c_str(), &st) != 0)
        return Error = WithReason("File " + Quoted(Disk) + " cannot be read", errno), false;
    if (!S_ISREG(st.st_mode)) return Error = "File " + Quoted(Disk) + " is not a regular file", false;
    // Tested now so that an unreadable file is refused when it is added, not after a long save has
    // begun.
    if (::access(f.diskPath.c_str(), R_OK) != 0)
        return Error = WithReason("File " + Quoted(Disk) + " cannot be read", errno), false;
    // Size, identity and times are those of this moment; the layout in Commit works with this
    // size.
    f.size = static_cast<std::uint64_t>(st.st_size);
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.mtime = st.st_mtim;
    f.ctime = st.st_ctim;
    std::vector<std::string> done;
    Begin();
    if (!Place(std::move(f), Path, done, Error)) return Revert(), false;
    if (!Commit(Error)) return false;
    Done.insert(Done.end(), done.begin(), done.end());
    return true;
}

// Collects the items that the patterns name, in the order found. One pattern without a match fails
// the whole call, so a caller changes everything asked for or nothing.
bool TArchiveEdit::MatchAll(const std::vector<std::string>& Patterns, std::vector<std::size_t>& Hit,
                            std::string& Error) const {
    std::vector<bool> seen(items_.size(), false);
    for (const std::string& given : Patterns) {
        const std::string pattern = LowerAscii(Normal(given));
        if (pattern.empty()) return Error = "An empty path matches no entry", false;
        const bool wild = HasWildcard(pattern);
        bool any = false;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].removed) continue;
            const std::string path = LowerAscii(items_[i].path);
            // Without a wildcard a pattern names an entry or a folder with all below it. The
            // character after the prefix must be '\': "meshes\a" takes "meshes\a\b.nif" but not
            // "meshes\ab.nif". The size test keeps that index inside the path.
            const bool match = wild ? WildcardMatch(pattern, path)
                                    : path == pattern || (path.size() > pattern.size() &&
                                                          path.starts_with(pattern) &&
                                                          path[pattern.size()] == '\\');
            if (!match) continue;
            // Set even if an earlier pattern already took the item, so overlapping patterns are no
            // error; seen keeps the item from being listed twice.
            any = true;
            if (!seen[i]) Hit.push_back(i);
            seen[i] = true;
        }
        if (!any) return Error = "Nothing in the archive matches " + Quoted(given), false;
    }
    return true;
}

bool TArchiveEdit::Remove(const std::string& Pattern, std::vector<std::string>& Done, std::string& Error) {
    return RemoveAll({Pattern}, Done, Error);
}

bool TArchiveEdit::RemoveAll(const std::vector<std::string>& Patterns, std::vector<std::string>& Done,
                             std::string& Error) {
    if (!archive_) return Error = "No archive is open", false;
    std::vector<std::size_t> hit;
    if (!MatchAll(Patterns, hit, Error)) return false;
    std::vector<std::string> done;
    Begin();
    for (std::size_t i : hit) {
        // The item is marked and not erased: the indices in hit, and those saved in earlier
        // changes, must go on meaning the same items.
        Touch(i);
        items_[i].removed = true;
        done.push_back("removed " + items_[i].path);
    }
    if (!Commit(Error)) return false;
    Done.insert(Done.end(), done.begin(), done.end());
    return true;
}

bool TArchiveEdit::Rename(const std::string& OldIn, const std::string& NewIn,
                          std::vector<std::string>& Done, std::string& Error) {
    if (!archive_) return Error = "No archive is open", false;
    const std::string from = Normal(OldIn), to = Normal(NewIn);
    if (from.empty() || to.empty()) return Error = "A rename needs a path on each side of '='", false;
    std::vector<std::size_t> moved;
    // An entry of exactly this path goes before a folder of the same name. Only if there is none
    // are the items below the folder gathered.
    if (const std::int64_t i = Find(from); i >= 0) {
        moved.push_back(static_cast<std::size_t>(i));
    } else {
        // The separator at the end keeps "tex" from matching "textures\a.dds".
        const std::string prefix = LowerAscii(from) + "\\";
        for (std::size_t k = 0; k < items_.size(); ++k)
            if (!items_[k].removed && LowerAscii(items_[k].path).starts_with(prefix)) moved.push_back(k);
    }
    if (moved.empty()) return Error = "No entry or folder " + Quoted(from) + " in the archive", false;
    // An exact comparison, so a rename that alters only the case, "Foo" to "foo", goes through.
    if (from == to) return Error = Quoted(from) + " is already named so", false;
    std::vector<std::string> target;
    std::vector<bool> inMove(items_.size(), false);
    // A target held by an item that moves as well is no obstacle, since that item leaves it.
    // Moving folder "a" to "a\a" may so send "a\x" to "a\a\x" while the old "a\a\x" goes on to
    // "a\a\a\x".
    for (std::size_t k : moved) inMove[k] = true;
    for (std::size_t k : moved) {
        // Everything behind the old prefix is kept as spelled. From "Tex" to "Art", "tex\a.dds"
        // becomes "Art\a.dds"; for a single entry nothing is left over and the path is just the
        // new one. All targets are checked before Begin, so a refusal needs no Revert.
        const std::string path = to + items_[k].path.substr(from.size());
        if (!CheckPath(path, Error)) return false;
        if (format_.type == TArchiveType::Ba2Textures && !IsDds(path))
            return Error = "A textures archive holds only .dds files, not " + Quoted(path), false;
        const std::int64_t there = Find(path);
        if (there >= 0 && !inMove[static_cast<std::size_t>(there)])
            return Error = "Can't rename " + Quoted(items_[k].path) + " to " + Quoted(path) +
                           ": the archive holds " + Quoted(items_[static_cast<std::size_t>(there)].path),
                   false;
        target.push_back(path);
    }
    std::vector<std::string> done;
    Begin();
    for (std::size_t n = 0; n < moved.size(); ++n) {
        TEditItem& item = items_[moved[n]];
        // Before the path changes, or Undo would bring back the new name.
        Touch(moved[n]);
        done.push_back("renamed " + item.path + " -> " + target[n]);
        item.path = target[n];
        // An entry given its original name again counts as Kept once more. Items without an entry
        // keep their state, as their content comes from disk under whatever name.
        if (item.entry >= 0 && item.state != TEditState::Replaced)
            item.state = item.path == original_[static_cast<std::size_t>(item.entry)] ? TEditState::Kept
                                                                                      : TEditState::Renamed;
    }
    if (!Commit(Error)) return false;
    Done.insert(Done.end(), done.begin(), done.end());
    return true;
}

// ---- Saving ----------------------------------------------------------------------------

bool TArchiveEdit::Encode(const std::string& Path, std::string& Raw, std::string& Error) const {
    const TNameEncoding encoding = archive_->nameEncoding();
    Raw.clear();
    if (encoding == TNameEncoding::Utf8) {
        Raw = Path;
    } else if (const char* page = CodePage(encoding)) {
        iconv_t cd = ::iconv_open(page, "UTF-8");
        bool ok = cd != reinterpret_cast<iconv_t>(-1);
        if (ok) {
            // iconv takes a pointer to non-const input, hence the copy.
            std::string in = Path;
            // Room for four bytes per input byte and a little more, so that the result fits in one
            // call.
            Raw.resize(in.size() * 4 + 8);
            char* from = in.data();
            char* to = Raw.data();
            std::size_t inLeft = in.size(), outLeft = Raw.size();
            // iconv moves the pointers and counts down what is left. A character the code page
            // lacks gives -1, and input left over counts as a failure too.
            ok = ::iconv(cd, &from, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
            // Cut to what was written: a two-byte Cyrillic letter going to CP1251 gets 16 bytes of
            // room, leaves 15 unused, and one byte remains.
            Raw.resize(Raw.size() - outLeft);
            ::iconv_close(cd);
        }
        if (!ok)
            return Error = "Name " + Quoted(Path) + " cannot be written in " +
                           std::string(NameEncodingName(encoding)) + ", the code page of the archive's names",
                   false;
    } else if (!Utf8ToCp1252(Path, Raw)) {
        return Error = "Name " + Quoted(Path) + " cannot be written in Windows-1252, the code page of "
                       "the archive's names",
               false;
    }
    return true;
}

// Turns the items that are not removed into the pack writer's list: entries as copies of pieces of
// the archive, the others as disk files, with names encoded and sorted. Commit calls it for a
// check, Save with ForSave set, which may read the archive.
bool TArchiveEdit::MakeSource(bool ForSave, TPackSource& Source, std::string& Error) const {
    Source = {};
    int fd = -1;
    struct Closer {
        // A reference, so the descriptor opened later in the loop is the one closed, whichever
        // return is taken.
        int& fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    std::vector<TPackFile> files;
    for (const TEditItem& item : items_) {
        if (item.removed) continue;
        TPackFile f;
        if (item.entry >= 0) {
            f = found_;
            f.shownPath = item.path + " in " + archive_->getFileName(false);
            TPackCopy copy = copies_[static_cast<std::size_t>(item.entry)];
            if (copy.withName && item.path != original_[static_cast<std::size_t>(item.entry)]) {
                // Another path: the old embedded name goes, the new one is written.
                copy.withName = false;
                // For a check the piece keeps its old size, embedded name included; finding where
                // the name ends would take a read of the archive.
                if (ForSave) {
                    TPackCopyPiece& piece = copy.pieces.front();
                    std::uint8_t length = 0;
                    // Opened at the first entry that needs it and used again for the others.
                    if (fd < 0 && (fd = pack::OpenSource(found_, "", Error)) < 0) return false;
                    if (piece.size < 1 || ::pread(fd, &length, 1, static_cast<off_t>(piece.offset)) != 1 ||
                        piece.size < 1u + length)
                        return Error = "Entry " + Quoted(original_[static_cast<std::size_t>(item.entry)]) +
                                       " of " + Quoted(archive_->getFileName(true)) + " cannot be read",
                               false;
                    // Steps over the length byte and the name it counts. With a length of 20, a
                    // piece of 500 bytes at 1000 becomes one of 479 bytes at 1021. The test above
                    // makes sure that the piece is long enough, so the size cannot wrap below
                    // zero.
                    piece.offset += 1u + length;
                    piece.size -= 1u + length;
                }
            }
            // Taken before the push, so it is the index the copy is about to get. Sorting the
            // files afterwards does not disturb it, as the copies stay in place.
            f.copy = static_cast<std::int32_t>(Source.copies.size());
            Source.copies.push_back(std::move(copy));
        } else {
            f = item.file;
        }
        if (!Encode(item.path, f.archivePath, Error)) return false;
        files.push_back(std::move(f));
    }
    std::vector<std::string> keys;
    keys.reserve(files.size());
    std::vector<std::uint32_t> order(files.size());
    // Indices are sorted instead of the files, which are then moved once. keys runs parallel to
    // files, not to order, so it must be filled before any file is moved out.
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        keys.push_back(LowerAscii(files[i].archivePath));
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        // Compares the encoded bytes in lower case; names equal in that are told apart by their
        // exact bytes, so the order does not depend on that of the items.
        return keys[a] != keys[b] ? keys[a] < keys[b] : files[a].archivePath < files[b].archivePath;
    });
    Source.files.reserve(files.size());
    for (std::uint32_t i : order) Source.files.push_back(std::move(files[i]));
    return true;
}

// Writes the present state to Output and leaves the items and the undo list alone, so a failed
// save can be tried again.
bool TArchiveEdit::Save(const std::string& Output, unsigned Jobs, const TPackProgress& Progress,
                        TPackReport& Report, std::string& Error) const {
    Report = {};
    if (!archive_) return Error = "No archive is open", false;
    try {
        TPackSource source;
        if (!MakeSource(true, source, Error)) return false;
        struct stat st {};
        std::string output = Output;
        // stat follows links, so a link to the archive is recognised by device and inode. If
        // nothing is there yet, stat fails and Output is used as given.
        if (::stat(Output.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return Error = Quoted(Output) + " is a folder", false;
            // The archive itself, perhaps by a link: replaced where it lies,
            // the link left as it is.
            if (st.st_dev == found_.dev && st.st_ino == found_.ino) output = real_;
        }
        TPackPlan plan;
        TPackArchive& archive = plan.archives.emplace_back();
        archive.path = output;
        archive.format = format_;
        archive.files.resize(source.files.size());
        for (std::uint32_t i = 0; i < archive.files.size(); ++i) archive.files[i] = i;
        if (!WritePack(source, plan, Jobs, Progress, Report, Error)) {
            // A stop asked for by the user also comes back as false; its message takes the place
            // of whatever Error held.
            if (Report.stopped) Error = "Saving stopped; the archive was left as it was";
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        Error = "Out of memory while saving";
        return false;
    }
}
