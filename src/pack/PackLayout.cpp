// SPDX-License-Identifier: GPL-3.0-or-later
// Laying out each archive's directory from the source's names: the files'
// units, the entries and folders in the order the games search them, and
// where the data starts.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <tuple>
#include <unistd.h>

#include "NameHash.h"
#include "PackLayout.h"
#include "Text.h"

namespace pack {

namespace {

// Plans an archive's directory before any data is written. A call to layout() goes to bsa() or
// ba2(), which check the files against the format's limits, append the units of each file's data
// to the shared units_ list, and add entries that refer to their units by first index and count.
// BSA entries end up in hash order, BA2 entries keep the archive's file order. Both total the
// directory's size to find where the data starts. Any failure leaves its message in error_ and
// returns false, with the layout and units_ possibly half filled.
constexpr std::uint64_t kLz4BlockMost = 16 << 20;  // a larger raw LZ4 chunk is stored
constexpr std::uint64_t kOwnChunk = 512 << 10;     // a mip this large is a chunk of its own
// Entry sizes must stay below 2^30, so that a size never sets one of the flag bits.
constexpr std::uint64_t kBsaEntryMost = std::uint64_t{1} << 30; // size bits 30 and 31 are flags

// The length test comes first: without it the subtraction would wrap for an s shorter than tail.
bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && SameTextAscii(s.substr(s.size() - tail.size()), tail);
}

// Sounds are streamed by the games, so they are always stored.
bool IsSound(std::string_view path) {
    return EndsWithNoCase(path, ".wav") || EndsWithNoCase(path, ".xwm") ||
           EndsWithNoCase(path, ".fuz");
}

} // namespace

// Splits at the last backslash and then at the name's last dot: "Textures\Iron.old.DDS" gives the
// folder "Textures", the stem "Iron.old" and the extension "dds" plus a zero byte. A path without
// a backslash has an empty folder, a name without a dot an empty extension.
Ba2Key MakeBa2Key(std::string_view path, std::uint32_t file) {
    Ba2Key k;
    k.file = file;
    const std::size_t cut = path.rfind('\\');
    const std::string_view dir = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
    const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    const std::size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    // Shorter extensions keep the zeros ext was initialized with; of longer ones only the first
    // four bytes count, so ".jpeg1" and ".jpeg2" give the same key.
    for (std::size_t i = 0; i < 4 && i < ext.size(); ++i) k.ext[i] = LowerAscii(ext[i]);
    k.name = Ba2NameHash(stem);
    k.dir = Ba2NameHash(dir);
    return k;
}

// Expects a fresh out, since entries and folders are appended and content flags OR-ed in. units_
// grows from one archive to the next, so an entry's firstUnit indexes the whole list, not the
// archive's share. The count check also keeps the 32-bit entry indices from wrapping.
bool Planner::layout(const TPackArchive& archive, Layout& out) {
    out.archive = &archive;
    if (archive.files.size() > UINT32_MAX)
        return fail("Archive " + Quoted(archive.path) + " would hold more files than its "
                    "format can count (" + std::to_string(archive.files.size()) + ")");
    return archive.format.type == TArchiveType::Bsa ? bsa(archive, out) : ba2(archive, out);
}

std::string Planner::shown(std::uint32_t i) const {
    return Quoted(JoinPath(source_.root, source_.files[i].shownPath));
}

// Returns false so that a check can report and leave in one statement.
bool Planner::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

// Adds one unit of a source file and decides how it is cut. A stored or streamed unit of 9 MiB
// gets 3 pieces, the last of 1 MiB; up to 4 MiB, an empty unit included, it keeps the default
// single piece.
void Planner::addUnit(std::uint32_t file, std::uint64_t offset, std::uint64_t length,
                      TPackCodec codec, std::uint32_t overhead) {
    Unit u;
    u.file = file;
    u.offset = offset;
    u.length = length;
    u.codec = length == 0 ? TPackCodec::None : codec;
    // Has to come before the cut into pieces: a 20 MiB raw LZ4 chunk turns into a stored one here
    // and is then cut into 5 pieces, while one of 16 MiB stays LZ4 and whole.
    if (u.codec == TPackCodec::Lz4Block && length > kLz4BlockMost) u.codec = TPackCodec::None;
    u.overhead = overhead;
    // Stored units go through the ring in pieces too, so that a large file
    // is never held whole; a raw LZ4 block is made in one go.
    if (u.codec != TPackCodec::Lz4Block && length > kPiece)
        u.pieces = static_cast<std::uint32_t>((length + kPiece - 1) / kPiece);
    units_.push_back(u);
}

// The offset is one in the archive copied from, not in a file on disk. With pieces at 0 the unit
// gives the workers nothing to do, and codec stays None because the bytes are already in their
// final form.
void Planner::addCopied(std::uint32_t file, const TPackCopyPiece& piece) {
    Unit u;
    u.file = file;
    u.offset = piece.offset;
    u.length = piece.size;
    u.pieces = 0;
    u.copied = true;
    u.copiedCompressed = piece.compressed;
    u.unpacked = piece.unpacked;
    u.firstMip = piece.firstMip;
    u.lastMip = piece.lastMip;
    units_.push_back(u);
}

std::uint64_t Planner::sizeOf(const TPackFile& f) const {
    // A negative copy index marks a file read from disk; any other picks the entry's record in
    // source_.copies.
    if (f.copy < 0) return f.size;
    std::uint64_t size = 0;
    for (const TPackCopyPiece& p : source_.copies[static_cast<std::size_t>(f.copy)].pieces) size += p.size;
    return size;
}

// Expects a lower-cased folder. Without a backslash find() gives npos and substr() takes the whole
// string, so "meshes" alone counts as its own top folder. Voice folders get 0x10 in place of 0x8,
// not both; bsa() ORs the flags of all folders together.
std::uint32_t Planner::ContentFlag(std::string_view lowerFolder) {
    const std::string_view top = lowerFolder.substr(0, lowerFolder.find('\\'));
    if (top == "meshes") return 0x1;
    if (top == "textures") return 0x2;
    if (top == "menus" || top == "interface") return 0x4;
    if (top == "sound" || top == "music")
        return lowerFolder.starts_with("sound\\voice") ? 0x10 : 0x8;
    if (top == "shaders") return 0x20;
    if (top == "trees") return 0x40;
    if (top == "fonts") return 0x80;
    return 0x100;
}

// The archive's files by folder (lower-cased path), each checked against
// what a BSA archive holds; the first spelling of a folder names it.
bool Planner::bsaFolders(const TPackArchive& archive,
                         std::map<std::string, std::vector<std::uint32_t>>& byFolder,
                         std::map<std::string, std::string_view>& spelling) {
    for (std::uint32_t i : archive.files) {
        const TPackFile& f = source_.files[i];
        const std::string_view path = f.archivePath;
        const std::size_t cut = path.rfind('\\');
        if (cut == std::string_view::npos)
            return fail("File " + shown(i) + " is in no folder, which BSA archives cannot hold");
        const std::string_view folder = path.substr(0, cut), name = path.substr(cut + 1);
        if (folder.size() > 254)
            return fail("Folder of " + shown(i) + " is " + std::to_string(folder.size()) +
                        " bytes long; BSA archives hold folder names of at most 254 bytes");
        if (name.size() > 255)
            return fail("Name of " + shown(i) + " is " + std::to_string(name.size()) +
                        " bytes long; BSA archives hold file names of at most 255 bytes");
        if (archive.format.embedNames && path.size() > 255)
            return fail("Path of " + shown(i) + " is " + std::to_string(path.size()) +
                        " bytes long; embedded names hold at most 255 bytes");
        // The 256 + 4 bytes leave room for what can precede the data in an entry: an embedded name
        // of up to 255 bytes with its length byte, and the 4-byte size of a compressed block. They
        // are counted whether or not this archive uses them.
        if (sizeOf(f) + 256 + 4 >= kBsaEntryMost)
            return fail("File " + shown(i) + " is 1 GiB or larger, more than a BSA entry holds");
        // "Meshes\A" and "meshes\a" share one key and so become one folder.
        const std::string lower = LowerAscii(folder);
        byFolder[lower].push_back(i);
        // emplace() leaves an existing key alone, which is what keeps the first spelling. The view
        // points into the source's archivePath, so the source has to outlive the layout.
        spelling.emplace(lower, folder);
    }
    return true;
}

// A folder's files as entries sorted by hash, each with its unit; false
// when two share a hash.
bool Planner::bsaEntries(const std::vector<std::uint32_t>& files, const TArchiveFormat& format,
                         Layout& out, BsaFolder& folder) {
    // Taken before the folder's entries are appended, so first and count mark out a contiguous run
    // of out.entries.
    folder.first = static_cast<std::uint32_t>(out.entries.size());
    std::vector<Entry> entries;
    for (std::uint32_t i : files) {
        Entry e;
        e.file = i;
        const std::string_view path = source_.files[i].archivePath;
        e.name = path.substr(path.rfind('\\') + 1);
        e.hash = BsaNameHash(e.name, false);
        entries.push_back(e);
    }
    // Sorting comes before any unit is added, so the units, and with them the data, follow the
    // order of the entries.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    // Equal hashes are neighbours after the sort, so comparing each entry with the one before
    // finds every clash.
    for (std::size_t j = 1; j < entries.size(); ++j)
        if (entries[j].hash == entries[j - 1].hash)
            return fail("Files " + shown(entries[j - 1].file) + " and " +
                        shown(entries[j].file) +
                        " have the same hash, so a game could not tell them apart in "
                        "one BSA archive");
    for (Entry& e : entries) {
        const TPackFile& f = source_.files[e.file];
        e.firstUnit = static_cast<std::uint32_t>(units_.size());
        e.units = 1;
        if (f.copy >= 0) {
            const TPackCopy& copy = source_.copies[static_cast<std::size_t>(f.copy)];
            if (copy.pieces.size() != 1)
                return fail("Internal error: entry " + shown(e.file) + " is not one data block");
            addCopied(e.file, copy.pieces.front());
        } else {
            // The overhead of 4 is the size stored ahead of a compressed block. Compression has to
            // save more than that: of 100 bytes, a result of 96 is stored raw and one of 95 is
            // kept.
            addUnit(e.file, 0, f.size, IsSound(f.archivePath) ? TPackCodec::None : format.codec, 4);
        }
        out.entries.push_back(e);
    }
    folder.count = static_cast<std::uint32_t>(entries.size());
    return true;
}

// Groups the files by folder, sorts the folders by hash, and only then builds the entries, folder
// by folder, so that folders, entries and units all run in the same order.
bool Planner::bsa(const TPackArchive& archive, Layout& out) {
    const TArchiveFormat& format = archive.format;
    std::map<std::string, std::vector<std::uint32_t>> byFolder;
    std::map<std::string, std::string_view> spelling;
    if (!bsaFolders(archive, byFolder, spelling)) return false;
    for (auto& [lower, files] : byFolder) {
        BsaFolder& folder = out.folders.emplace_back();
        folder.name = spelling[lower];
        folder.hash = BsaNameHash(folder.name, true);
        out.contentFlags |= ContentFlag(lower);
    }
    // The games binary-search folders, and files in a folder, by hash.
    std::vector<std::size_t> order(out.folders.size());
    // Sorts indices, not the folders themselves: out.folders and lists both follow byFolder's
    // order, and one index has to find a folder and its files in both.
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return out.folders[a].hash < out.folders[b].hash; });
    std::vector<std::vector<std::uint32_t>*> lists;
    for (auto& [lower, files] : byFolder) lists.push_back(&files);
    std::vector<BsaFolder> sorted;
    for (std::size_t k = 0; k < order.size(); ++k) {
        // A copy, whose first and count bsaEntries() fills in before it joins the sorted list.
        BsaFolder folder = out.folders[order[k]];
        if (k > 0 && folder.hash == sorted.back().hash)
            return fail("Folders " + Quoted(sorted.back().name) + " and " + Quoted(folder.name) +
                        " have the same hash, so a game could not tell them apart in one "
                        "BSA archive");
        if (!bsaEntries(*lists[order[k]], format, out, folder)) return false;
        sorted.push_back(folder);
    }
    out.folders = std::move(sorted);
    // Header and folder records, then for each folder its name with 2 more bytes and 16 bytes per
    // file, then the file names with one more byte each. In version 105, a folder "meshes" holding
    // just "a.nif" gives 36 + 24 + (2 + 6 + 16) + (5 + 1) = 90.
    std::uint64_t size = 36 + out.folders.size() * (format.version == 105 ? 24 : 16);
    for (const BsaFolder& folder : out.folders) size += 2 + folder.name.size() + 16 * std::uint64_t{folder.count};
    for (const Entry& e : out.entries) size += e.name.size() + 1;
    if (size >= k4GiB)
        return fail("Archive " + Quoted(archive.path) + " would have a directory larger than "
                    "BSA offsets can address");
    out.dataStart = size;
    return true;
}

// Entries and units keep the order of archive.files; the keys are sorted on the side, only to find
// clashes. records adds up the bytes of the entry records: 16 plus 20 per chunk for general files,
// 24 plus 24 per chunk for textures, so a texture of 3 chunks takes 96.
bool Planner::ba2(const TPackArchive& archive, Layout& out) {
    const TArchiveFormat& format = archive.format;
    const bool textures = format.type == TArchiveType::Ba2Textures;
    std::vector<Ba2Key> keys;
    std::uint64_t records = 0;
    for (std::uint32_t i : archive.files) {
        const TPackFile& f = source_.files[i];
        if (f.archivePath.size() > 0xFFFF)
            return fail("Path of " + shown(i) + " is longer than a BA2 name table holds");
        Entry& e = out.entries.emplace_back();
        e.file = i;
        e.firstUnit = static_cast<std::uint32_t>(units_.size());
        keys.push_back(MakeBa2Key(f.archivePath, i));
        if (f.copy >= 0) {
            const TPackCopy& copy = source_.copies[static_cast<std::size_t>(f.copy)];
            if (copy.pieces.size() > 255)
                return fail("Entry " + shown(i) + " has more chunks than a BA2 record counts");
            for (const TPackCopyPiece& piece : copy.pieces) {
                if (piece.size >= k4GiB)
                    return fail("Entry " + shown(i) + " has a chunk of 4 GiB or more");
                addCopied(i, piece);
            }
            e.units = static_cast<std::uint32_t>(copy.pieces.size());
            // A copied texture has no DDS header to parse, so its properties come from the copy's
            // record. Textures read from disk keep Entry's default tile mode.
            if (textures) {
                e.texture.height = copy.height;
                e.texture.width = copy.width;
                e.texture.mips = copy.mips;
                e.texture.dxgiFormat = copy.dxgiFormat;
                e.texture.cubeMap = copy.cubeMap;
                e.tileMode = copy.tileMode;
                records += 24 + 24 * std::uint64_t{e.units};
            } else {
                records += 16 + 20 * std::uint64_t{e.units};
            }
            continue;
        }
        if (!textures) {
            if (f.size >= k4GiB)
                return fail("File " + shown(i) + " is 4 GiB or larger, more than a BA2 chunk holds");
            // Unlike in a BSA, a compressed chunk carries no size ahead of its data, so the
            // overhead is 0 and saving a single byte is enough.
            addUnit(i, 0, f.size, IsSound(f.archivePath) ? TPackCodec::None : format.codec, 0);
            e.units = 1;
            records += 16 + 20;
            continue;
        }
        TDdsLayout dds;
        if (!readTexture(i, dds)) return false;
        e.texture = dds.texture;
        // The DDS header is left out of the data; what is needed of it goes into the entry's
        // texture fields.
        std::uint64_t at = dds.headerSize;
        const std::uint32_t mips = dds.texture.mips;
        // Adds the next length bytes as a chunk holding mips first to last. The mip numbers are
        // set on units_.back(), so they have to follow addUnit(); moving at along keeps the chunks
        // adjacent in the source file.
        auto chunk = [&](std::uint64_t length, std::uint32_t first, std::uint32_t last) {
            addUnit(i, at, length, format.codec, 0);
            units_.back().firstMip = static_cast<std::uint16_t>(first);
            units_.back().lastMip = static_cast<std::uint16_t>(last);
            at += length;
            ++e.units;
        };
        if (dds.faces > 1) {
            // A cube map's faces follow one another, each with all its
            // mips: one chunk holds them all.
            chunk(dds.dataSize(), 0, mips - 1);
        } else {
            // Mips of 512 KiB or more get a chunk each; the first smaller one takes all the rest
            // with it and ends the loop. Sizes of 2 MiB, 512 KiB, 128 KiB and 32 KiB give three
            // chunks: mip 0, mip 1, and mips 2 to 3.
            for (std::uint32_t m = 0; m < mips; ++m) {
                if (dds.mipSizes[m] >= kOwnChunk) {
                    chunk(dds.mipSizes[m], m, m);
                    continue;
                }
                std::uint64_t rest = 0;
                for (std::uint32_t r = m; r < mips; ++r) rest += dds.mipSizes[r];
                chunk(rest, m, mips - 1);
                break;
            }
        }
        // Checked once all chunks are in place, which covers the single chunk of a cube map too.
        for (std::uint32_t k = 0; k < e.units; ++k)
            if (units_[e.firstUnit + k].length >= k4GiB)
                return fail("Texture " + shown(i) + " has a mip level of 4 GiB or more, more "
                            "than a BA2 chunk holds");
        records += 24 + 24 * std::uint64_t{e.units};
    }
    // Orders by name, folder and extension, the whole of what identifies an entry, so equal keys
    // become neighbours. The extension is compared with memcmp() because four full bytes leave no
    // terminator.
    std::sort(keys.begin(), keys.end(), [](const Ba2Key& a, const Ba2Key& b) {
        return std::tie(a.name, a.dir) != std::tie(b.name, b.dir)
                   ? std::tie(a.name, a.dir) < std::tie(b.name, b.dir)
                   : std::memcmp(a.ext, b.ext, 4) < 0;
    });
    for (std::size_t k = 1; k < keys.size(); ++k)
        if (keys[k].name == keys[k - 1].name && keys[k].dir == keys[k - 1].dir &&
            std::memcmp(keys[k].ext, keys[k - 1].ext, 4) == 0)
            return fail("Files " + shown(keys[k - 1].file) + " and " + shown(keys[k].file) +
                        " have the same hashes, so a game could not tell them apart in one "
                        "BA2 archive");
    // Only the header and the records lie ahead of the data here; unlike in bsa(), the names add
    // nothing to the sum.
    const std::uint64_t header = format.version == 2 ? 32 : format.version == 3 ? 36 : 24;
    out.dataStart = header + records;
    return true;
}

// Reads just the start of the file, enough for the largest header, and has it parsed against the
// file's full size. A shorter file is no read error: the parser is told how many bytes came.
bool Planner::readTexture(std::uint32_t i, TDdsLayout& dds) {
    const TPackFile& f = source_.files[i];
    std::uint8_t head[kDdsMaxHeaderSize] = {};
    // OpenSource() writes its own message to error_, so there is nothing to add on failure; the
    // same goes for StillAsFound() below.
    const int fd = OpenSource(f, source_.root, error_);
    if (fd < 0) return false;
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    // Saved at once, since the calls that follow can overwrite errno before the message is made.
    const int err = errno;
    // After a failed read the file is not checked again, and the read error is the one reported.
    const bool same = got < 0 || StillAsFound(fd, f, source_.root, error_);
    ::close(fd);
    if (got < 0) return fail(WithReason("File " + shown(i) + " cannot be read", err));
    if (!same) return false;
    std::string why;
    if (!ParseDdsHeader(head, static_cast<std::size_t>(got), f.size, dds, why))
        return fail("Texture " + shown(i) + " " + why);
    return true;
}

} // namespace pack
