// Writing archives: the directory of each format laid out from the source's
// names, then the data, compressed on all cores and written in order by
// one thread.
//
// Every file's data is one or more units (a BSA entry, a BA2 chunk), each
// compressed as one stream. Units are cut into pieces of at most 4 MiB that
// the workers compress independently, so one large file keeps every core
// busy and memory stays bounded: a zlib stream is pieced together from raw
// deflate pieces ending on a byte boundary (each primed with the 32 KiB
// before it), an LZ4 frame from independent blocks. The writer takes the
// pieces in order from a ring of at most 4096 slots holding at most 32 MiB of
// source bytes; a worker waits while the ring is full. A unit that does not
// shrink is stored instead: decided by the worker for a one-piece unit, by
// the writer, which then writes the source bytes over the stream, for the
// others. Nothing depends on which worker did what, so the bytes are the
// same whatever the number of threads.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <lz4.h>
#include <lz4frame.h>
#include <map>
#include <tuple>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <zlib.h>

#include "Dds.h"
#include "NameHash.h"
#include "Packer.h"
#include "SafeOutput.h"
#include "Text.h"

namespace {

// Writes the archives of a plan. Planner turns each archive's files into entries, units and a
// directory of known size; PiecesInWriteOrder cuts the units into pieces in the order of writing;
// Pipeline's workers read and compress them into a ring of slots; and one Writer takes the slots
// in that order, appends the data and puts the directory in front. The directory's size must be
// known beforehand, because the data is written first, at its final place. The layouts must be
// written in the order the pieces were listed, each once, as Writer and Pipeline agree on a piece
// by its running number alone. WritePack commits files only after every archive has been written.
constexpr std::uint64_t kPiece = 4 << 20;          // also an LZ4 frame's largest block
constexpr std::uint64_t kLz4BlockMost = 16 << 20;  // a larger raw LZ4 chunk is stored
// Counts pieces being compressed as well as finished ones waiting for the writer.
constexpr std::uint64_t kBudget = 32 << 20;        // source bytes in the ring
constexpr std::size_t kRing = 4096;
constexpr std::uint64_t kWindow = 32 << 10;        // deflate's history
constexpr std::uint64_t kOwnChunk = 512 << 10;     // a mip this large is a chunk of its own
constexpr int kLevel = 6;
// Also the first length that a 32-bit size field cannot hold.
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
constexpr std::uint64_t kBsaEntryMost = std::uint64_t{1} << 30; // size bits 30 and 31 are flags

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && SameTextAscii(s.substr(s.size() - tail.size()), tail);
}

// Sounds are streamed by the games, so they are always stored.
bool IsSound(std::string_view path) {
    return EndsWithNoCase(path, ".wav") || EndsWithNoCase(path, ".xwm") ||
           EndsWithNoCase(path, ".fuz");
}

void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Least significant byte first, whatever the machine's own byte order.
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// ---- What is written --------------------------------------------------------------------

struct Unit {
    std::uint32_t file = 0;
    // Starts at 0 except for textures, whose first chunk begins behind the DDS header.
    std::uint64_t offset = 0, length = 0; // in the source file
    TPackCodec codec = TPackCodec::None;
    // Counted when judging whether compression paid off, so that a block with its size field is
    // smaller than the plain bytes.
    std::uint32_t overhead = 0; // bytes a compressed block adds to its stream (BSA: the size)
    std::uint32_t pieces = 1;
    // Set for texture chunks alone; both ends are included.
    std::uint16_t firstMip = 0, lastMip = 0;
    // Once written.
    std::uint64_t at = 0, packed = 0;
    bool compressed = false;
};

struct Entry {
    std::uint32_t file = 0;
    // An entry's units lie side by side in the shared list, from firstUnit on; only a texture can
    // have more than one.
    std::uint32_t firstUnit = 0, units = 0;
    std::uint64_t hash = 0;     // BSA
    std::string_view name;      // BSA: the name in its folder
    TextureInfo texture;        // BA2 textures
    // The block spans everything the entry takes in the data: embedded name, size field and the
    // data itself.
    std::uint64_t offset = 0, block = 0; // BSA, once written
};

struct BsaFolder {
    std::string_view name;
    std::uint64_t hash = 0;
    // The folder's entries are one run in Layout::entries, which the directory relies on to find
    // them.
    std::uint32_t first = 0, count = 0; // entries
};

struct Layout {
    const TPackArchive* archive = nullptr;
    // The names here and in the folders are views into the source's paths, so the source must
    // outlive the layout.
    std::vector<Entry> entries; // in the order of their data
    std::vector<BsaFolder> folders;
    // Size of the complete directory in front; Writer checks the finished one against it.
    std::uint64_t dataStart = 0;
    std::uint32_t contentFlags = 0;
};

struct PieceRef {
    std::uint32_t unit = 0, index = 0;
};

std::uint64_t PieceStart(std::uint32_t k) { return std::uint64_t{k} * kPiece; }
std::uint64_t PieceLength(const Unit& u, std::uint32_t k) {
    // A unit in one piece may be far longer than kPiece, as a large stored file is. Otherwise the
    // last piece takes the rest: 10 MiB in three pieces gives 4, 4 and 2 MiB.
    return u.pieces == 1 ? u.length : std::min(kPiece, u.length - PieceStart(k));
}

// What a BA2 record knows its entry by: CRC-32 of the lower-cased stem, the
// extension's first four bytes (lower case, zero-padded), and CRC-32 of
// the folder path.
struct Ba2Key {
    std::uint32_t name = 0, dir = 0;
    char ext[4] = {};
    std::uint32_t file = 0;
};

Ba2Key MakeBa2Key(std::string_view path, std::uint32_t file) {
    Ba2Key k;
    k.file = file;
    // For textures\armor\iron.dds the folder is textures\armor, the stem iron and the extension
    // "dds" with one zero byte.
    const std::size_t cut = path.rfind('\\');
    const std::string_view dir = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
    const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    // The last dot counts, so a.b.nif has the stem a.b. Without a dot the whole name is the stem
    // and the extension stays four zeros.
    const std::size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    for (std::size_t i = 0; i < 4 && i < ext.size(); ++i) k.ext[i] = LowerAscii(ext[i]);
    k.name = Ba2NameHash(stem);
    k.dir = Ba2NameHash(dir);
    return k;
}

// ---- Laying out the directories ---------------------------------------------------------

class Planner {
  public:
    // Units of all archives go into the one shared list, so each layout call adds behind the last
    // and entries refer to units by index, not by pointer.
    Planner(const TPackSource& source, std::vector<Unit>& units, std::string& error)
        : source_(source), units_(units), error_(error) {}

    bool layout(const TPackArchive& archive, Layout& out) {
        out.archive = &archive;
        // The directory counts its files in 32 bits.
        if (archive.files.size() > UINT32_MAX)
            return fail("Archive " + Quoted(archive.path) + " would hold more files than its "
                        "format can count (" + std::to_string(archive.files.size()) + ")");
        return archive.format.type == TArchiveType::Bsa ? bsa(archive, out) : ba2(archive, out);
    }

  private:
    std::string shown(std::uint32_t i) const { return Quoted(JoinPath(source_.root, source_.files[i].shownPath)); }

    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    void addUnit(std::uint32_t file, std::uint64_t offset, std::uint64_t length, TPackCodec codec,
                 std::uint32_t overhead) {
        Unit u;
        u.file = file;
        u.offset = offset;
        u.length = length;
        // An empty file has nothing to compress but still gets a unit with one piece of no bytes,
        // which keeps the numbering of pieces regular.
        u.codec = length == 0 ? TPackCodec::None : codec;
        if (u.codec == TPackCodec::Lz4Block && length > kLz4BlockMost) u.codec = TPackCodec::None;
        u.overhead = overhead;
        // Only these two codecs can be put together from separate pieces; a stored unit or a raw
        // LZ4 block stays whole. Rounding up gives 3 pieces for 10 MiB and 2 for exactly 8 MiB,
        // while 4 MiB stays at one.
        if ((u.codec == TPackCodec::Zlib || u.codec == TPackCodec::Lz4Frame) && length > kPiece)
            u.pieces = static_cast<std::uint32_t>((length + kPiece - 1) / kPiece);
        units_.push_back(u);
    }

    static std::uint32_t ContentFlag(std::string_view lowerFolder) {
        // Without a backslash, find gives npos and the whole path is the top folder.
        const std::string_view top = lowerFolder.substr(0, lowerFolder.find('\\'));
        if (top == "meshes") return 0x1;
        if (top == "textures") return 0x2;
        if (top == "menus" || top == "interface") return 0x4;
        // sound\voice\foo.esp gives 0x10, while sound\fx and music give 0x8.
        if (top == "sound" || top == "music")
            return lowerFolder.starts_with("sound\\voice") ? 0x10 : 0x8;
        if (top == "shaders") return 0x20;
        if (top == "trees") return 0x40;
        if (top == "fonts") return 0x80;
        return 0x100;
    }

    // The archive's files by folder (lower-cased path), each checked against
    // what a BSA archive holds; the first spelling of a folder names it.
    bool bsaFolders(const TPackArchive& archive,
                    std::map<std::string, std::vector<std::uint32_t>>& byFolder,
                    std::map<std::string, std::string_view>& spelling) {
        // Stops at the first file that does not fit the format, before any unit is added for this
        // archive.
        for (std::uint32_t i : archive.files) {
            const TPackFile& f = source_.files[i];
            const std::string_view path = f.archivePath;
            const std::size_t cut = path.rfind('\\');
            if (cut == std::string_view::npos)
                return fail("File " + shown(i) + " is in no folder, which BSA archives cannot hold");
            const std::string_view folder = path.substr(0, cut), name = path.substr(cut + 1);
            // The directory stores a folder's length in one byte together with its ending zero,
            // hence 254 and not 255.
            if (folder.size() > 254)
                return fail("Folder of " + shown(i) + " is " + std::to_string(folder.size()) +
                            " bytes long; BSA archives hold folder names of at most 254 bytes");
            if (name.size() > 255)
                return fail("Name of " + shown(i) + " is " + std::to_string(name.size()) +
                            " bytes long; BSA archives hold file names of at most 255 bytes");
            // An embedded path has a single length byte in front of it.
            if (archive.format.embedNames && path.size() > 255)
                return fail("Path of " + shown(i) + " is " + std::to_string(path.size()) +
                            " bytes long; embedded names hold at most 255 bytes");
            // The block holds more than the file: up to 256 bytes of embedded name with its length
            // byte, and 4 of size. The sum must stay below bit 30, which marks an entry's
            // compression.
            if (f.size + 256 + 4 >= kBsaEntryMost)
                return fail("File " + shown(i) + " is 1 GiB or larger, more than a BSA entry holds");
            const std::string lower = LowerAscii(folder);
            byFolder[lower].push_back(i);
            // emplace leaves an existing key alone, which is how the first spelling wins.
            spelling.emplace(lower, folder);
        }
        return true;
    }

    // A folder's files as entries sorted by hash, each with its unit; false
    // when two share a hash.
    bool bsaEntries(const std::vector<std::uint32_t>& files, const TArchiveFormat& format,
                    Layout& out, BsaFolder& folder) {
        // Taken before this folder's entries are added; bsa calls in the sorted order of the
        // folders, so data and directory end up in the same order.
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
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
        // After the sort, equal hashes are neighbours, so one pass finds each clash. Two files
        // with one path, or paths differing only in case, would typically show up here too.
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
            // The 4 is the size field written in front of a compressed block.
            addUnit(e.file, 0, f.size, IsSound(f.archivePath) ? TPackCodec::None : format.codec, 4);
            out.entries.push_back(e);
        }
        folder.count = static_cast<std::uint32_t>(entries.size());
        return true;
    }

    bool bsa(const TPackArchive& archive, Layout& out) {
        const TArchiveFormat& format = archive.format;
        std::map<std::string, std::vector<std::uint32_t>> byFolder;
        std::map<std::string, std::string_view> spelling;
        if (!bsaFolders(archive, byFolder, spelling)) return false;
        // The map runs through folders by lower-cased path, so the flags and the first order do
        // not depend on the order of the files.
        for (auto& [lower, files] : byFolder) {
            BsaFolder& folder = out.folders.emplace_back();
            folder.name = spelling[lower];
            folder.hash = BsaNameHash(folder.name, true);
            out.contentFlags |= ContentFlag(lower);
        }
        // The games binary-search folders, and files in a folder, by hash.
        std::vector<std::size_t> order(out.folders.size());
        // Sorting indices rather than folders keeps each folder matched with its list of files,
        // which is still in the map's order.
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return out.folders[a].hash < out.folders[b].hash; });
        std::vector<std::vector<std::uint32_t>*> lists;
        for (auto& [lower, files] : byFolder) lists.push_back(&files);
        std::vector<BsaFolder> sorted;
        for (std::size_t k = 0; k < order.size(); ++k) {
            BsaFolder folder = out.folders[order[k]];
            // sorted.back() is the folder just before in hash order, so comparing with it is
            // enough to find a clash.
            if (k > 0 && folder.hash == sorted.back().hash)
                return fail("Folders " + Quoted(sorted.back().name) + " and " + Quoted(folder.name) +
                            " have the same hash, so a game could not tell them apart in one "
                            "BSA archive");
            if (!bsaEntries(*lists[order[k]], format, out, folder)) return false;
            sorted.push_back(folder);
        }
        out.folders = std::move(sorted);
        // Must add up to the very bytes BsaDirectory writes. For version 105 with the folder
        // meshes holding a.nif and b.nif: 36 + 24 for the header and folder record, 2 + 6 + 2 * 16
        // for the folder's block, 6 + 6 for the names, so the data starts at 112.
        std::uint64_t size = 36 + out.folders.size() * (format.version == 105 ? 24 : 16);
        for (const BsaFolder& folder : out.folders) size += 2 + folder.name.size() + 16 * std::uint64_t{folder.count};
        for (const Entry& e : out.entries) size += e.name.size() + 1;
        if (size >= k4GiB)
            return fail("Archive " + Quoted(archive.path) + " would have a directory larger than "
                        "BSA offsets can address");
        out.dataStart = size;
        return true;
    }

    bool ba2(const TPackArchive& archive, Layout& out) {
        const TArchiveFormat& format = archive.format;
        const bool textures = format.type == TArchiveType::Ba2Textures;
        // The keys serve to find clashes; the entries themselves stay in the archive's order of
        // files.
        std::vector<Ba2Key> keys;
        std::uint64_t records = 0;
        for (std::uint32_t i : archive.files) {
            const TPackFile& f = source_.files[i];
            // The name table stores each path's length in 16 bits.
            if (f.archivePath.size() > 0xFFFF)
                return fail("Path of " + shown(i) + " is longer than a BA2 name table holds");
            Entry& e = out.entries.emplace_back();
            e.file = i;
            // Taken before any chunk is added, as the first chunk lands at this index.
            e.firstUnit = static_cast<std::uint32_t>(units_.size());
            keys.push_back(MakeBa2Key(f.archivePath, i));
            if (!textures) {
                if (f.size >= k4GiB)
                    return fail("File " + shown(i) + " is 4 GiB or larger, more than a BA2 chunk holds");
                addUnit(i, 0, f.size, IsSound(f.archivePath) ? TPackCodec::None : format.codec, 0);
                e.units = 1;
                // A general record is 16 bytes and its one chunk 20; Ba2Directory must write
                // exactly as many.
                records += 16 + 20;
                continue;
            }
            TDdsLayout dds;
            if (!readTexture(i, dds)) return false;
            e.texture = dds.texture;
            std::uint64_t at = dds.headerSize;
            const std::uint32_t mips = dds.texture.mips;
            // Adds the next stretch of the texture's data as a unit and moves on, so calls must
            // follow the order of the data in the file.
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
                for (std::uint32_t m = 0; m < mips; ++m) {
                    // A texture with mips of 4 MiB, 1 MiB, 256 KiB and smaller, twelve in all,
                    // gets the chunks 0 to 0, 1 to 1 and 2 to 11.
                    if (dds.mipSizes[m] >= kOwnChunk) {
                        chunk(dds.mipSizes[m], m, m);
                        continue;
                    }
                    std::uint64_t rest = 0;
                    // The first mip below the threshold takes all the later ones with it, so small
                    // mips share one compressed chunk.
                    for (std::uint32_t r = m; r < mips; ++r) rest += dds.mipSizes[r];
                    chunk(rest, m, mips - 1);
                    break;
                }
            }
            // Sizes are 32 bits in a chunk's record. The test waits until the chunks exist,
            // because one of them may be the sum of several mips.
            for (std::uint32_t k = 0; k < e.units; ++k)
                if (units_[e.firstUnit + k].length >= k4GiB)
                    return fail("Texture " + shown(i) + " has a mip level of 4 GiB or more, more "
                                "than a BA2 chunk holds");
            records += 24 + 24 * std::uint64_t{e.units};
        }
        // Orders by name hash, then folder hash, then extension, so that files alike in all three
        // become neighbours for the check below.
        std::sort(keys.begin(), keys.end(), [](const Ba2Key& a, const Ba2Key& b) {
            return std::tie(a.name, a.dir) != std::tie(b.name, b.dir)
                       ? std::tie(a.name, a.dir) < std::tie(b.name, b.dir)
                       : std::memcmp(a.ext, b.ext, 4) < 0;
        });
        // Extensions count by their first four bytes alone, so two that differ only from the fifth
        // on clash here.
        for (std::size_t k = 1; k < keys.size(); ++k)
            if (keys[k].name == keys[k - 1].name && keys[k].dir == keys[k - 1].dir &&
                std::memcmp(keys[k].ext, keys[k - 1].ext, 4) == 0)
                return fail("Files " + shown(keys[k - 1].file) + " and " + shown(keys[k].file) +
                            " have the same hashes, so a game could not tell them apart in one "
                            "BA2 archive");
        // The fixed fields take 24 bytes; version 2 adds 8, and version 3 adds 4 more.
        // Ba2Directory writes the same extras.
        const std::uint64_t header = format.version == 2 ? 32 : format.version == 3 ? 36 : 24;
        out.dataStart = header + records;
        return true;
    }

    // Reads just the start of the file. A file shorter than the buffer is passed on with the
    // number of bytes really read.
    bool readTexture(std::uint32_t i, TDdsLayout& dds) {
        const TPackFile& f = source_.files[i];
        std::uint8_t head[kDdsMaxHeaderSize] = {};
        const int fd = ::open(f.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(WithReason("File " + shown(i) + " cannot be read", errno));
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        // Saved before close, which may set errno itself.
        const int err = errno;
        ::close(fd);
        if (got < 0) return fail(WithReason("File " + shown(i) + " cannot be read", err));
        std::string why;
        if (!ParseDdsHeader(head, static_cast<std::size_t>(got), f.size, dds, why))
            return fail("Texture " + shown(i) + " " + why);
        return true;
    }

  private:
    const TPackSource& source_;
    std::vector<Unit>& units_;
    std::string& error_;
};

} // namespace

namespace {

// ---- Compressing on all cores --------------------------------------------------------------

struct Slot {
    // Carries the parts of the stream around it too: the zlib or frame header in a unit's first
    // piece and an LZ4 frame's end mark in its last.
    std::vector<std::uint8_t> data; // the piece as it goes into the archive
    // 1 is the Adler-32 of no bytes at all.
    std::uint32_t adler = 1;        // zlib pieces: of the piece's source bytes
    bool compressed = false;
    bool ready = false;
    // What the piece was charged against the budget, kept so that release gives back the same
    // amount.
    std::uint64_t cost = 0;
    std::string error;
};

// The frame header every LZ4 frame starts with: independent blocks of at
// most 4 MiB, no checksums, no content size.
const std::vector<std::uint8_t>& Lz4FrameHeader() {
    // Built once on first use; C++ makes other workers wait while one initialises it.
    static const std::vector<std::uint8_t> header = [] {
        LZ4F_preferences_t prefs{};
        prefs.frameInfo.blockSizeID = LZ4F_max4MB;
        // Independent blocks refer to nothing before them, which is what lets workers compress
        // pieces of one frame in any order.
        prefs.frameInfo.blockMode = LZ4F_blockIndependent;
        LZ4F_cctx* cctx = nullptr;
        std::vector<std::uint8_t> bytes(LZ4F_HEADER_SIZE_MAX);
        std::size_t n = 0;
        if (!LZ4F_isError(LZ4F_createCompressionContext(&cctx, LZ4F_VERSION))) {
            n = LZ4F_compressBegin(cctx, bytes.data(), bytes.size(), &prefs);
            if (LZ4F_isError(n)) n = 0;
            LZ4F_freeCompressionContext(cctx);
        }
        bytes.resize(n);
        return bytes;
    }();
    return header;
}

struct Compressor {
    // One per worker, since a libdeflate compressor may not be used by two threads at once.
    libdeflate_compressor* deflate = libdeflate_alloc_compressor(kLevel);
    ~Compressor() {
        if (deflate) libdeflate_free_compressor(deflate);
    }
};

class Pipeline {
  public:
    Pipeline(const TPackSource& source, const std::vector<Unit>& units,
             const std::vector<PieceRef>& pieces, unsigned jobs)
        : source_(source), units_(units), pieces_(pieces), slots_(std::min(kRing, pieces.size() + 1)) {
        // Threads start in the constructor's body, when the ring, lock and counters they use
        // already exist.
        for (unsigned k = 0; k < jobs; ++k) threads_.emplace_back([this] { work(); });
    }
    ~Pipeline() {
        {
            // Setting the flag under the lock closes the gap between a worker's test and its
            // sleep, in which the notification would be lost.
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        // A worker in the middle of a piece finishes it first. Joining here keeps the lists the
        // workers refer to alive until the last has ended.
        for (std::thread& t : threads_) t.join();
    }

    // Piece n once compressed; the caller hands it back with release(n).
    Slot& wait(std::size_t n) {
        std::unique_lock<std::mutex> guard(lock_);
        Slot& slot = slots_[n % slots_.size()];
        // The slot can be read after the lock is gone: no worker fills it again until release has
        // moved written_ past this piece.
        ready_.wait(guard, [&] { return slot.ready; });
        return slot;
    }
    void release(std::size_t n) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            Slot& slot = slots_[n % slots_.size()];
            // Must come before the slot is cleared, which wipes its cost.
            inFlight_ -= slot.cost;
            slot = Slot{};
            // Opens the slot for piece n plus the size of the ring; pieces must therefore be
            // released in order.
            written_ = n + 1;
        }
        // Wakes every worker, since both the room in the ring and the budget have changed.
        wake_.notify_all();
    }

  private:
    std::uint64_t costOf(std::size_t n) const {
        const Unit& u = units_[pieces_[n].unit];
        // The window is charged for each later piece of a unit, though only zlib reads it; the
        // estimate errs on the high side.
        return PieceLength(u, pieces_[n].index) + 1024 + (pieces_[n].index ? kWindow : 0);
    }

    void work() {
        Compressor compressor;
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            // Pieces are handed out strictly by number, so the one the writer waits for is already
            // taken or is the next to go.
            wake_.wait(guard, [&] {
                if (stopping_ || next_ == pieces_.size()) return true;
                // With 4096 slots and piece 10 not yet released, piece 4105 may start but 4106
                // would fall on the slot of piece 10.
                if (next_ - written_ >= slots_.size()) return false;
                // A piece larger than the whole budget, such as a stored file of 100 MiB, runs
                // when nothing else is in flight; without that case it would wait forever. Later
                // zlib pieces of 4 MiB cost 4228096 bytes each, so seven fit at once.
                return inFlight_ == 0 || inFlight_ + costOf(next_) <= kBudget;
            });
            if (stopping_ || next_ == pieces_.size()) return;
            const std::size_t n = next_++;
            const std::uint64_t cost = costOf(n);
            inFlight_ += cost;
            // Reading and compressing happen without the lock, into a local slot, so that other
            // workers and the writer can go on.
            guard.unlock();
            Slot done;
            done.cost = cost;
            process(n, compressor, done);
            done.ready = true;
            guard.lock();
            // Piece and ready flag appear together under the lock, so the writer cannot see a slot
            // half filled.
            slots_[n % slots_.size()] = std::move(done);
            ready_.notify_all();
        }
    }

    // Failures are left in the slot's error for the writer to report when it reaches the piece;
    // the worker itself carries on.
    void process(std::size_t n, Compressor& compressor, Slot& out) {
        const Unit& u = units_[pieces_[n].unit];
        const std::uint32_t k = pieces_[n].index;
        const TPackFile& f = source_.files[u.file];
        const std::uint64_t length = PieceLength(u, k);
        const std::uint64_t start = u.offset + (u.pieces == 1 ? 0 : PieceStart(k));
        // A later piece starts at least 4 MiB into its unit, so the 32 KiB before it always belong
        // to the same unit.
        const std::uint64_t window =
            u.codec == TPackCodec::Zlib && u.pieces > 1 && k > 0 ? kWindow : 0;
        std::vector<std::uint8_t> raw;
        // The window comes first in the buffer and the piece's own bytes follow it.
        if (!ReadSource(f, source_.root, start - window, window + length, raw, out.error)) return;
        const std::uint8_t* in = raw.data() + window;
        const bool last = k + 1 == u.pieces;
        auto keepRaw = [&] {
            if (window) raw.erase(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(window));
            out.data = std::move(raw);
            out.compressed = false;
        };
        switch (u.codec) {
        case TPackCodec::None:
            keepRaw();
            return;
        case TPackCodec::Zlib:
            if (u.pieces == 1) {
                std::vector<std::uint8_t> packed(libdeflate_zlib_compress_bound(compressor.deflate, length));
                const std::size_t size = compressor.deflate
                                             ? libdeflate_zlib_compress(compressor.deflate, in, length,
                                                                        packed.data(), packed.size())
                                             : 0;
                // The size field counts as well: in a BSA archive, a file of 100 bytes packed into
                // 96 gains nothing and is stored.
                if (size == 0 || size + u.overhead >= length) return keepRaw();
                packed.resize(size);
                out.data = std::move(packed);
                out.compressed = true;
                return;
            }
            // A piece of a longer unit cannot be stored by itself, as its neighbours form one
            // stream with it; the writer judges the unit as a whole.
            out.compressed = true;
            // Covers the piece's own bytes without the window, so the writer can combine the sums
            // without counting anything twice.
            out.adler = static_cast<std::uint32_t>(adler32(1, in, static_cast<uInt>(length)));
            if (!DeflatePiece(raw.data(), window, length, k == 0, last, out.data))
                out.error = "Out of memory while compressing " + Quoted(JoinPath(source_.root, f.shownPath));
            return;
        case TPackCodec::Lz4Frame: {
            if (k == 0) out.data = Lz4FrameHeader();
            const int bound = LZ4_compressBound(static_cast<int>(length));
            std::vector<std::uint8_t> block(static_cast<std::size_t>(bound));
            const int size = LZ4_compress_default(reinterpret_cast<const char*>(in),
                                                  reinterpret_cast<char*>(block.data()),
                                                  static_cast<int>(length), bound);
            // Each block has its length in front, and the frame allows a block that did not shrink
            // to be kept plain.
            if (size > 0 && static_cast<std::uint64_t>(size) < length) {
                Put32(out.data, static_cast<std::uint32_t>(size));
                out.data.insert(out.data.end(), block.begin(), block.begin() + size);
            } else {
                // The top bit of the length marks the block as uncompressed.
                Put32(out.data, static_cast<std::uint32_t>(length) | 0x80000000u);
                out.data.insert(out.data.end(), in, in + length);
            }
            if (last) Put32(out.data, 0); // end mark
            out.compressed = true;
            // Weighs the finished frame with its header, block length and end mark, not the block
            // alone; small files often lose by these.
            if (u.pieces == 1 && out.data.size() + u.overhead >= length) {
                out.data.clear();
                keepRaw();
            }
            return;
        }
        case TPackCodec::Lz4Block: {
            const int bound = LZ4_compressBound(static_cast<int>(length));
            std::vector<std::uint8_t> block(static_cast<std::size_t>(bound));
            const int size = LZ4_compress_default(reinterpret_cast<const char*>(in),
                                                  reinterpret_cast<char*>(block.data()),
                                                  static_cast<int>(length), bound);
            // A raw block has no header to say whether it is compressed, so the directory must
            // record it; stored data is marked there by a packed size of 0.
            if (size <= 0 || static_cast<std::uint64_t>(size) + u.overhead >= length) return keepRaw();
            block.resize(static_cast<std::size_t>(size));
            out.data = std::move(block);
            out.compressed = true;
            return;
        }
        }
    }

  public:
    // Reads [start, start + length) of a source file, checking that it still
    // has the size it had when the folder was read.
    static bool ReadSource(const TPackFile& f, const std::string& root, std::uint64_t start,
                           std::uint64_t length, std::vector<std::uint8_t>& raw, std::string& error) {
        const std::string shown = Quoted(JoinPath(root, f.shownPath));
        const int fd = ::open(f.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = WithReason("File " + shown + " cannot be read", errno);
            return false;
        }
        struct stat st {};
        // The layout is built on the old size, and a different one would put wrong lengths into
        // the directory.
        bool ok = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == f.size;
        if (!ok) error = "File " + shown + " changed while being packed";
        try {
            // Memory is the one failure caught here and turned into a message that names the file.
            if (ok) raw.resize(static_cast<std::size_t>(length));
        } catch (const std::bad_alloc&) {
            error = "Out of memory while reading " + shown;
            ok = false;
        }
        for (std::uint64_t done = 0; ok && done < length;) {
            // pread may give less than asked, so the loop goes on from where it stopped.
            const ssize_t got = ::pread(fd, raw.data() + done, length - done,
                                        static_cast<off_t>(start + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error = WithReason("File " + shown + " cannot be read", errno);
                ok = false;
            } else if (got == 0) {
                error = "File " + shown + " changed while being packed";
                ok = false;
            }
            done += got > 0 ? static_cast<std::uint64_t>(got) : 0;
        }
        ::close(fd);
        return ok;
    }

  private:
    // A raw deflate piece, primed with the window bytes before it; the first
    // starts the zlib stream, the last ends it, the others end on a byte
    // boundary so that the next can follow.
    static bool DeflatePiece(const std::uint8_t* raw, std::uint64_t window, std::uint64_t length,
                             bool first, bool last, std::vector<std::uint8_t>& out) {
        z_stream zs{};
        // Negative window bits make zlib leave out its own header and checksum, which must appear
        // once per stream and not once per piece. 15 gives the full 32 KiB of history.
        if (deflateInit2(&zs, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
        // Lets matches reach back into the piece before. A reader has just decoded those bytes, so
        // the joined stream is valid for it.
        if (window) deflateSetDictionary(&zs, raw, static_cast<uInt>(window));
        const std::size_t head = first ? 2 : 0;
        // deflateBound reckons with one finishing call, and a sync flush adds an empty block of
        // its own, so there is some room to spare.
        out.resize(head + deflateBound(&zs, static_cast<uLong>(length)) + 16);
        if (first) {
            // The two bytes of the zlib header, for deflate with a window of 32 KiB; the writer
            // adds the matching checksum at the end.
            out[0] = 0x78;
            out[1] = 0x9C;
        }
        zs.next_in = const_cast<Bytef*>(raw + window);
        zs.avail_in = static_cast<uInt>(length);
        zs.next_out = out.data() + head;
        zs.avail_out = static_cast<uInt>(out.size() - head);
        // A sync flush ends on a whole byte without marking the last block, so the next piece can
        // simply be appended.
        const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        const bool ok = (last ? rc == Z_STREAM_END : rc == Z_OK) && zs.avail_in == 0;
        // Cuts off the part of the buffer that deflate left unused.
        out.resize(out.size() - zs.avail_out);
        deflateEnd(&zs);
        return ok;
    }

    const TPackSource& source_;
    const std::vector<Unit>& units_;
    const std::vector<PieceRef>& pieces_;
    // One slot more than there are pieces at least, so even an empty list gives a ring that can be
    // indexed.
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable wake_, ready_;
    // Next piece to hand out, and the number of pieces released; the ones between them are in the
    // ring or being worked on.
    std::size_t next_ = 0, written_ = 0;
    std::uint64_t inFlight_ = 0;
    bool stopping_ = false;
};

// ---- Writing one archive file --------------------------------------------------------------

// Sequential writes through a buffer, with a way back for a unit rewritten
// as stored; the directory goes in last with positioned writes.
class Output {
  public:
    Output(int fd, std::string shown) : fd_(fd), shown_(std::move(shown)) { buf_.reserve(kBuf); }

    // The place in the file where the next byte goes, whether or not the buffered bytes before it
    // have been written.
    std::uint64_t pos() const { return start_ + buf_.size(); }
    bool write(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        if (buf_.size() + n > kBuf && !flush()) return false;
        // The buffer is empty at this point: either it was just flushed, or a full kBuf bytes
        // fitted beside what it held, which can only be nothing.
        if (n >= kBuf) return writeAt(start_, p, n) && (start_ += n, true);
        buf_.insert(buf_.end(), p, p + n);
        return true;
    }
    bool write(const std::vector<std::uint8_t>& b) { return write(b.data(), b.size()); }
    bool seek(std::uint64_t to) {
        // The buffered bytes belong to the old position and must go there before it changes.
        if (!flush()) return false;
        start_ = to;
        return true;
    }
    bool flush() {
        if (!writeAt(start_, buf_.data(), buf_.size())) return false;
        start_ += buf_.size();
        buf_.clear();
        return true;
    }
    // Does not touch the buffer or the current position, which is why the directory can be written
    // at 0 at the very end.
    bool writeAt(std::uint64_t at, const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t put = ::pwrite(fd_, p, n, static_cast<off_t>(at));
            if (put < 0 && errno == EINTR) continue;
            // No progress without an error is reported as a full disk, since looping on it might
            // never end.
            if (put <= 0) {
                error = WithReason("Can't write archive " + Quoted(shown_), put < 0 ? errno : ENOSPC);
                return false;
            }
            p += put;
            at += static_cast<std::uint64_t>(put);
            n -= static_cast<std::size_t>(put);
        }
        return true;
    }
    bool finish() {
        if (!flush()) return false;
        // A unit rewritten as stored can end before the stream it replaced; if it was the last
        // data, the old bytes behind it must be cut off.
        if (::ftruncate(fd_, static_cast<off_t>(start_)) != 0) {
            error = WithReason("Can't write archive " + Quoted(shown_), errno);
            return false;
        }
        return true;
    }

    std::string error;

  private:
    static constexpr std::size_t kBuf = 1 << 20;
    int fd_;
    std::string shown_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> buf_;
};

class Writer {
  public:
    // One Writer serves all archives of a run, so the piece number and the progress run on from
    // one archive to the next.
    Writer(const TPackSource& source, std::vector<Unit>& units, Pipeline& pipeline,
           const TPackProgress& progress, std::uint64_t total)
        : source_(source), units_(units), pipeline_(pipeline),
          progress_(progress), total_(total) {}

    // Writes the archive's data and directory into fd; false with the
    // message in error (empty when stopped).
    bool write(Layout& layout, int fd, std::string& error) {
        Output out(fd, layout.archive->path);
        const bool bsa = layout.archive->format.type == TArchiveType::Bsa;
        // Leaves a gap the size of the directory, which is filled last, when the offsets and
        // packed sizes are known.
        bool ok = out.seek(layout.dataStart);
        for (std::size_t i = 0; ok && i < layout.entries.size(); ++i) {
            Entry& e = layout.entries[i];
            if (bsa) {
                // Taken before the embedded name, which belongs to the entry's block.
                e.offset = out.pos();
                if (layout.archive->format.embedNames) {
                    const std::string& path = source_.files[e.file].archivePath;
                    // Planner has refused paths over 255 bytes for archives with embedded names,
                    // so the length fits the byte.
                    const std::uint8_t n = static_cast<std::uint8_t>(path.size());
                    ok = out.write(&n, 1) && out.write(path.data(), path.size());
                }
            }
            for (std::uint32_t k = 0; ok && k < e.units; ++k) ok = unit(units_[e.firstUnit + k], bsa, out, error);
            if (!ok) break;
            if (bsa) {
                e.block = out.pos() - e.offset;
                // Tested after each entry, so an archive that outgrows the format fails without
                // the rest being written.
                if (out.pos() > k4GiB) {
                    error = "Archive " + Quoted(layout.archive->path) +
                            " would be larger than 4 GiB, beyond what BSA offsets address: split "
                            "it into several archives";
                    return false;
                }
            }
        }
        if (!ok) {
            // The message comes from the output only if nothing else set one, so error must be
            // empty on entry. A stop by the user leaves it empty.
            if (error.empty() && !stopped) error = out.error;
            return false;
        }
        std::vector<std::uint8_t> head;
        if (bsa) {
            head = BsaDirectory(layout);
        } else {
            std::vector<std::uint8_t> names;
            for (const Entry& e : layout.entries) {
                const std::string& path = source_.files[e.file].archivePath;
                Put16(names, static_cast<std::uint32_t>(path.size()));
                names.insert(names.end(), path.begin(), path.end());
            }
            // The name table follows the data, so its place is known only now; the directory needs
            // it.
            const std::uint64_t namesAt = out.pos();
            if (!out.write(names)) return error = out.error, false;
            head = Ba2Directory(layout, namesAt);
        }
        // Guards the agreement between Planner's sums and the directory: one byte more would
        // overwrite data, one less would leave a gap.
        if (head.size() != layout.dataStart) {
            error = "Internal error: directory of " + Quoted(layout.archive->path) + " is misplaced";
            return false;
        }
        // finish comes first, as it flushes the remaining data and sets the file's end at the
        // current position.
        if (!out.finish() || !out.writeAt(0, head.data(), head.size())) return error = out.error, false;
        size = out.pos();
        return true;
    }

    bool stopped = false;
    std::uint64_t size = 0;

  private:
    // Writes one unit's data and fills in what the directory needs of it. Takes exactly as many
    // pieces from the pipeline as the unit has.
    bool unit(Unit& u, bool bsa, Output& out, std::string& error) {
        const std::uint64_t start = out.pos();
        u.at = start;
        if (u.pieces == 1) {
            const std::size_t n = next_++;
            Slot& slot = pipeline_.wait(n);
            if (!slot.error.empty()) return error = slot.error, false;
            bool ok = true;
            // The size field goes only before compressed data, so it has to wait for the worker's
            // verdict.
            if (slot.compressed && bsa) {
                std::vector<std::uint8_t> size;
                Put32(size, static_cast<std::uint32_t>(u.length));
                ok = out.write(size);
            }
            ok = ok && out.write(slot.data);
            u.compressed = slot.compressed;
            // 0 stands for stored, and Ba2Directory hands that on to the file.
            u.packed = slot.compressed ? slot.data.size() : 0;
            // Frees the slot's data, so everything needed from it has been used above.
            pipeline_.release(n);
            return ok && report(u.length);
        }
        // Written before the outcome is known, since the stream has to follow it; a return to
        // stored data overwrites it too.
        if (bsa) {
            std::vector<std::uint8_t> size;
            Put32(size, static_cast<std::uint32_t>(u.length));
            if (!out.write(size)) return false;
        }
        std::uint64_t packed = 0;
        std::uint32_t adler = 1;
        for (std::uint32_t k = 0; k < u.pieces; ++k) {
            const std::size_t n = next_++;
            Slot& slot = pipeline_.wait(n);
            if (!slot.error.empty()) return error = slot.error, false;
            const bool ok = out.write(slot.data);
            packed += slot.data.size();
            // Joins two checksums from their values and the second length alone, so the source
            // need not be read again. Starting from 1 leaves the first piece's sum unchanged.
            adler = static_cast<std::uint32_t>(
                adler32_combine(adler, slot.adler, static_cast<z_off_t>(PieceLength(u, k))));
            pipeline_.release(n);
            if (!ok || !report(PieceLength(u, k))) return false;
        }
        if (u.codec == TPackCodec::Zlib) {
            // zlib keeps its checksum with the highest byte first, unlike the archives' own
            // numbers.
            const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler >> 24),
                                             static_cast<std::uint8_t>(adler >> 16),
                                             static_cast<std::uint8_t>(adler >> 8),
                                             static_cast<std::uint8_t>(adler)};
            if (!out.write(trailer, 4)) return false;
            packed += 4;
        }
        // The stream's header and trailer are in packed already; overhead adds the size field of a
        // BSA block.
        if (packed + u.overhead < u.length) {
            u.compressed = true;
            u.packed = packed;
            return true;
        }
        // It did not shrink: the source bytes go over the stream.
        u.compressed = false;
        u.packed = 0;
        // start lies before the size field, so the plain bytes replace that as well as the stream.
        if (!out.seek(start)) return false;
        std::vector<std::uint8_t> raw;
        // Read again here because the slots were released long ago; in pieces, so that a large
        // unit does not need its whole size in memory. Progress is not reported again, as these
        // bytes were counted the first time.
        for (std::uint64_t done = 0; done < u.length; done += kPiece) {
            const std::uint64_t n = std::min(kPiece, u.length - done);
            if (!Pipeline::ReadSource(source_.files[u.file], source_.root, u.offset + done, n, raw, error) ||
                !out.write(raw))
                return false;
        }
        return true;
    }

    bool report(std::uint64_t bytes) {
        done_ += bytes;
        // The callback is optional, and false from it means stop; the flag tells this apart from a
        // failed write.
        if (progress_ && !progress_(done_, total_)) {
            stopped = true;
            return false;
        }
        return true;
    }

    std::vector<std::uint8_t> BsaDirectory(const Layout& layout) const {
        const TArchiveFormat& format = layout.archive->format;
        std::vector<std::uint8_t> b;
        std::uint32_t folderNames = 0, fileNames = 0;
        // Counts each name with its ending zero but without the length byte, whereas Planner's sum
        // counts both.
        for (const BsaFolder& folder : layout.folders) folderNames += static_cast<std::uint32_t>(folder.name.size() + 1);
        for (const Entry& e : layout.entries) fileNames += static_cast<std::uint32_t>(e.name.size() + 1);
        std::uint32_t flags = 0x1 | 0x2;
        // States the default for the whole archive, from the chosen format; entries that came out
        // differently say so in their size field.
        if (format.codec != TPackCodec::None) flags |= 0x4;
        if (format.embedNames) flags |= 0x100;
        b.insert(b.end(), {'B', 'S', 'A', '\0'});
        Put32(b, format.version);
        Put32(b, 36);
        Put32(b, flags);
        Put32(b, static_cast<std::uint32_t>(layout.folders.size()));
        Put32(b, static_cast<std::uint32_t>(layout.entries.size()));
        Put32(b, folderNames);
        Put32(b, fileNames);
        Put32(b, layout.contentFlags);
        const bool wide = format.version == 105;
        // Follows the position of each folder's block, the first of which comes right after the
        // folder records.
        std::uint64_t block = 36 + layout.folders.size() * (wide ? 24 : 16);
        for (const BsaFolder& folder : layout.folders) {
            Put64(b, folder.hash);
            Put32(b, folder.count);
            if (wide) {
                Put32(b, 0);
                // The offset stored is the block's position plus the length of all file names. In
                // the example of version 105 with meshes\a.nif and meshes\b.nif, the block lies at
                // 60 and 72 is written.
                Put64(b, block + fileNames);
            } else {
                Put32(b, static_cast<std::uint32_t>(block + fileNames));
            }
            block += 2 + folder.name.size() + 16 * std::uint64_t{folder.count};
        }
        const bool defaultCompressed = format.codec != TPackCodec::None;
        for (const BsaFolder& folder : layout.folders) {
            // The length counts the ending zero that follows the name.
            b.push_back(static_cast<std::uint8_t>(folder.name.size() + 1));
            b.insert(b.end(), folder.name.begin(), folder.name.end());
            b.push_back(0);
            for (std::uint32_t k = 0; k < folder.count; ++k) {
                const Entry& e = layout.entries[folder.first + k];
                const Unit& u = units_[e.firstUnit];
                std::uint32_t size = static_cast<std::uint32_t>(e.block);
                // The bit means "other than the archive's default": in a compressed archive it is
                // set for a stored sound, and for a file that did not shrink.
                if (u.compressed != defaultCompressed) size |= 0x40000000u;
                Put64(b, e.hash);
                Put32(b, size);
                Put32(b, static_cast<std::uint32_t>(e.offset));
            }
        }
        // Names come in the same order as the records above, as nothing else ties a name to its
        // record.
        for (const Entry& e : layout.entries) {
            b.insert(b.end(), e.name.begin(), e.name.end());
            b.push_back(0);
        }
        return b;
    }

    // Records follow the order of the entries. Each optional field here has its bytes counted in
    // Planner::ba2, and both must change together.
    std::vector<std::uint8_t> Ba2Directory(const Layout& layout, std::uint64_t namesAt) const {
        const TArchiveFormat& format = layout.archive->format;
        const bool textures = format.type == TArchiveType::Ba2Textures;
        std::vector<std::uint8_t> b;
        b.insert(b.end(), {'B', 'T', 'D', 'X'});
        Put32(b, format.version);
        b.insert(b.end(), textures ? std::initializer_list<std::uint8_t>{'D', 'X', '1', '0'}
                                   : std::initializer_list<std::uint8_t>{'G', 'N', 'R', 'L'});
        Put32(b, static_cast<std::uint32_t>(layout.entries.size()));
        Put64(b, namesAt);
        if (format.version == 2 || format.version == 3) Put64(b, 1);
        // Version 3 names its codec in the header, so a reader knows how to unpack the chunks.
        if (format.version == 3) Put32(b, format.codec == TPackCodec::Lz4Block ? 3 : 0);
        for (const Entry& e : layout.entries) {
            // The same function that Planner used to look for clashes, so the hashes written are
            // the ones that were checked.
            const Ba2Key key = MakeBa2Key(source_.files[e.file].archivePath, e.file);
            Put32(b, key.name);
            b.insert(b.end(), key.ext, key.ext + 4);
            Put32(b, key.dir);
            b.push_back(0);
            b.push_back(static_cast<std::uint8_t>(e.units));
            Put16(b, textures ? 0x18 : 0x10);
            if (textures) {
                Put16(b, e.texture.height);
                Put16(b, e.texture.width);
                b.push_back(e.texture.mips);
                b.push_back(e.texture.dxgiFormat);
                b.push_back(e.texture.cubeMap ? 1 : 0);
                b.push_back(8); // tile mode
            }
            for (std::uint32_t k = 0; k < e.units; ++k) {
                const Unit& u = units_[e.firstUnit + k];
                // Chunk positions are 64 bits, so unlike a BSA archive this one has no limit of 4
                // GiB to check.
                Put64(b, u.at);
                Put32(b, u.compressed ? static_cast<std::uint32_t>(u.packed) : 0);
                Put32(b, static_cast<std::uint32_t>(u.length));
                if (textures) {
                    Put16(b, u.firstMip);
                    Put16(b, u.lastMip);
                }
                Put32(b, 0xBAADF00D);
            }
        }
        return b;
    }

    const TPackSource& source_;
    std::vector<Unit>& units_;
    Pipeline& pipeline_;
    const TPackProgress& progress_;
    std::uint64_t total_ = 0, done_ = 0;
    // Number of the next piece to take, over all archives; it must step through the list exactly
    // as PiecesInWriteOrder built it.
    std::size_t next_ = 0;
};

} // namespace

namespace {

// Every piece of every unit, in the order the layouts list the units, which
// is the order they are written in (and so compressed); Total gets the
// bytes of all units.
std::vector<PieceRef> PiecesInWriteOrder(const std::vector<Unit>& units,
                                         const std::vector<Layout>& layouts, std::uint64_t& total) {
    std::vector<PieceRef> pieces;
    total = 0;
    for (std::uint32_t u = 0; u < units.size(); ++u) {
        total += units[u].length;
        for (std::uint32_t k = 0; k < units[u].pieces; ++k)
            pieces.push_back({u, k});
    }
    std::vector<PieceRef> ordered;
    ordered.reserve(pieces.size());
    // Running sums of the piece counts: units of 1, 3 and 1 pieces give 0, 1, 4, 5, so the second
    // unit's pieces start at 1.
    std::vector<std::uint32_t> firstPiece(units.size() + 1, 0);
    for (std::uint32_t u = 0; u < units.size(); ++u)
        firstPiece[u + 1] = firstPiece[u] + units[u].pieces;
    // Must nest as the writer does: archive, entry, unit, piece.
    for (const Layout& layout : layouts)
        for (const Entry& e : layout.entries)
            for (std::uint32_t k = 0; k < e.units; ++k)
                for (std::uint32_t p = 0; p < units[e.firstUnit + k].pieces; ++p)
                    ordered.push_back(pieces[firstPiece[e.firstUnit + k] + p]);
    return ordered;
}

} // namespace

bool WritePack(const TPackSource& Source, const TPackPlan& Plan, unsigned Jobs,
               const TPackProgress& Progress, TPackReport& Report, std::string& Error) {
    Report = {};
    Error.clear();
    try {
        // Every directory first: a name no format can hold is refused before
        // anything is written.
        std::vector<Unit> units;
        // Has its full size from the start and is not resized; layouts point into the plan, which
        // must stay unchanged during the run.
        std::vector<Layout> layouts(Plan.archives.size());
        Planner planner(Source, units, Error);
        for (std::size_t a = 0; a < Plan.archives.size(); ++a)
            if (!planner.layout(Plan.archives[a], layouts[a])) return false;
        // The list of units is complete here. Pipeline holds references to it and to the pieces,
        // so neither may grow while the workers run.
        std::uint64_t total = 0;
        std::vector<PieceRef> pieces = PiecesInWriteOrder(units, layouts, total);

        // Never write over a file being packed (a hard link to one, say).
        std::unordered_set<std::uint64_t> sourceIds;
        // Two files could share a value by chance, which would refuse a pack but cannot let a real
        // match through.
        auto idOf = [](dev_t dev, ino_t ino) { return std::uint64_t(dev) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(ino); };
        for (const TPackFile& f : Source.files) sourceIds.insert(idOf(f.dev, f.ino));

        // hardware_concurrency may return 0 when the number is unknown, and without a worker the
        // writer would wait forever.
        if (Jobs == 0) Jobs = std::max(1u, std::thread::hardware_concurrency());
        // Compression starts at once, but the ring and the budget hold the workers back until the
        // writer takes pieces.
        Pipeline pipeline(Source, units, pieces, Jobs);
        Writer writer(Source, units, pipeline, Progress, total);
        struct Open {
            // Kept open until the commit, so the later check looks into the same folder even if
            // its path has changed meanwhile.
            TFolderHandle dir;
            TPendingFile file;
            std::string leaf;
        };
        std::vector<Open> open(layouts.size());
        for (std::size_t a = 0; a < layouts.size(); ++a) {
            const std::string& path = Plan.archives[a].path;
            const std::size_t cut = path.rfind('/');
            // A bare name means the current folder, and a slash in first place means the root,
            // whose path must not be cut to nothing.
            const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
            open[a].leaf = cut == std::string::npos ? path : path.substr(cut + 1);
            open[a].dir = TFolderHandle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!open[a].dir.valid())
                return Error = WithReason("Can't create file " + Quoted(path), errno), false;
            if (!open[a].file.Create(open[a].dir.get(), path, Error)) return false;
            if (!writer.write(layouts[a], open[a].file.Handle(), Error)) {
                // Writer leaves the message empty on a stop, so one is given here; the archives
                // written so far have not been committed.
                Report.stopped = writer.stopped;
                if (writer.stopped) Error = "Packing stopped; nothing was written";
                return false;
            }
            Report.sizes.push_back(writer.size);
        }
        // Goes through all archives before the first commit, so a refusal leaves none of them in
        // place. A target that does not exist fails fstatat and passes.
        for (std::size_t a = 0; a < layouts.size(); ++a) {
            const std::string& path = Plan.archives[a].path;
            struct stat st {};
            // Looks at the name itself rather than at what a link points to.
            if (::fstatat(open[a].dir.get(), open[a].leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                sourceIds.count(idOf(st.st_dev, st.st_ino)))
                return Error = "The archive " + Quoted(path) + " would replace a file being packed",
                       false;
        }
        for (std::size_t a = 0; a < layouts.size(); ++a) {
            // If a later commit fails, those before it are not undone; Report.written lists them.
            if (!open[a].file.Commit(open[a].leaf, TFileId{}, Error)) return false;
            Report.written.push_back(Plan.archives[a].path);
            const TPackArchive& archive = Plan.archives[a];
            // Uses the real size, so an archive whose worst case passed the limit but which
            // compressed well gives no warning.
            if (archive.warnAbove && Report.sizes[a] > archive.warnAbove)
                Report.warnings.push_back("Archive " + Quoted(archive.path) + " is " +
                                          std::to_string(Report.sizes[a]) + " bytes: " +
                                          archive.warnText);
        }
        return true;
    } catch (const std::bad_alloc&) {
        Error = "Out of memory while packing";
        return false;
    }
}
