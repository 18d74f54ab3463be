// SPDX-License-Identifier: GPL-3.0-or-later
#include "BsaWriter.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <lz4frame.h>
#include <zlib.h>

namespace testbsa {

namespace {

// Builds archive images in memory and writes them out. Build emits the header, works out where
// folder blocks, names and data will lie, packs each file through Block, and then appends records,
// names and data in that order; the positions hold only while both steps use the same sizes.
// Archive::write spreads the image over the file when the records start further on than the
// header's end. BuildMagic100 makes a separate, older layout, and PutU32 and PutU64 overwrite
// numbers in bytes already built.
void Append32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Append64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void AppendBytes(std::vector<std::uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Version 103 gets no embedded names even when flag 0x100 is set.
bool EmbedsNames(const Options& o) { return o.version != 103 && (o.archiveFlags & 0x100); }

// The data block of one file as it is stored.
std::string Block(const Folder& folder, const File& file, const Options& o, bool compressed) {
    std::string block;
    if (EmbedsNames(o)) {
        std::string path = file.embeddedName.value_or(folder.name + "\\" + file.name);
        // The length before the path is a single byte, so a longer path is cut to 255.
        if (path.size() > 255) path.resize(255);
        block.push_back(static_cast<char>(path.size()));
        block += path;
    }
    // Only compressed blocks carry the 4-byte unpacked size. Ten stored bytes under the embedded
    // name "a\b" take 1+3+10 = 14 bytes in all.
    if (compressed) {
        std::uint32_t declared = file.declaredSize.value_or(static_cast<std::uint32_t>(file.content.size()));
        for (int i = 0; i < 4; ++i) block.push_back(static_cast<char>(declared >> (8 * i)));
        // A stream given by hand is used as it is; otherwise version 105 takes an LZ4 frame and
        // the others zlib.
        block += file.stream ? *file.stream : o.version == 105 ? Lz4(file.content) : Zlib(file.content);
    } else {
        block += file.content;
    }
    return block;
}

} // namespace

// Written from the usual description of the hash: the last two and the
// first byte of the name without its extension and its length in the low
// word (with a bit set per known extension), two rolling sums in the high.
std::uint64_t NameHash(const std::string& name, bool folder) {
    std::string s;
    for (char c : name) s += c == '/' ? '\\' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    std::string root = s, ext;
    // A folder name is never split, so its dots stay part of the root. A file's extension keeps
    // its leading dot.
    if (!folder && s.rfind('.') != std::string::npos) {
        root = s.substr(0, s.rfind('.'));
        ext = s.substr(s.rfind('.'));
    }
    const std::size_t n = root.size();
    std::uint32_t low = 0;
    if (n > 0) {
        // The folder "abcd" gives 0x61046364: first byte 0x61, length 4, then the last two bytes
        // 0x63 and 0x64.
        low = std::uint8_t(root[n - 1]) | std::uint32_t(n) << 16 | std::uint32_t(std::uint8_t(root[0])) << 24;
        // In a two-byte name the second last byte is also the first, which is already in the top
        // byte, so this starts at three.
        if (n > 2) low |= std::uint32_t(std::uint8_t(root[n - 2])) << 8;
    }
    // The extension is lower-cased by now, so ".KF" matches too. Folders have an empty one and get
    // none of these bits.
    if (ext == ".kf") low |= 0x80;
    if (ext == ".nif") low |= 0x8000;
    if (ext == ".dds") low |= 0x8080;
    if (ext == ".wav") low |= 0x80000000u;
    auto rolling = [](const std::string& t) {
        std::uint32_t h = 0;
        for (char c : t) h = h * 0x1003F + std::uint8_t(c);
        return h;
    };
    // Sums the bytes that the low word leaves out, from the second to the third last. For "abcd"
    // that is just "b", so the high word is 0x62; an empty extension adds 0.
    const std::uint32_t high = (n > 3 ? rolling(root.substr(1, n - 3)) : 0) + rolling(ext);
    return std::uint64_t(high) << 32 | low;
}

std::string Zlib(const std::string& content, int level) {
    // Goes in as the room available and comes back from compress2 as the length used, which the
    // resize below relies on.
    uLongf size = compressBound(content.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(content.data()), content.size(), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::string Lz4(const std::string& content) {
    std::string out(LZ4F_compressFrameBound(content.size(), nullptr), '\0');
    std::size_t n = LZ4F_compressFrame(out.data(), out.size(), content.data(), content.size(), nullptr);
    // Errors come back as special size values, so this test must precede the resize.
    if (LZ4F_isError(n)) throw std::runtime_error("LZ4F_compressFrame failed");
    out.resize(n);
    return out;
}

std::vector<std::uint8_t> BuildMagic100(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::uint8_t> b;
    const auto count = static_cast<std::uint32_t>(files.size());
    std::string names;
    std::vector<std::uint32_t> nameOffsets;
    for (const auto& f : files) {
        // Offsets count from the start of the name block, with each name's terminator included.
        nameOffsets.push_back(static_cast<std::uint32_t>(names.size()));
        names += f.first;
        names.push_back('\0');
    }
    Append32(b, 0x100);
    // Distance from the end of the 12-byte header to the hashes: 8 bytes of size and offset plus 4
    // of name offset per file, then the names. One file "a\b" gives 12+4 = 16, so the hashes start
    // at byte 28.
    Append32(b, static_cast<std::uint32_t>(12 * files.size() + names.size()));
    Append32(b, count);
    // Data offsets are relative to the first content byte, after the hashes, so the first file has
    // 0.
    std::uint32_t offset = 0;
    for (const auto& f : files) {
        Append32(b, static_cast<std::uint32_t>(f.second.size()));
        Append32(b, offset);
        offset += static_cast<std::uint32_t>(f.second.size());
    }
    for (std::uint32_t o : nameOffsets) Append32(b, o);
    AppendBytes(b, names);
    for (std::size_t i = 0; i < files.size(); ++i) Append64(b, 0x3000 + i);
    for (const auto& f : files) AppendBytes(b, f.second);
    return b;
}

Archive Build(const std::vector<Folder>& folders, const Options& o) {
    Archive a;
    std::vector<std::uint8_t>& b = a.bytes;
    Layout& L = a.layout;
    const bool wide = o.version == 105;
    const bool compressDefault = o.archiveFlags & 0x4;
    const bool hasFolderNames = o.archiveFlags & 0x1, hasFileNames = o.archiveFlags & 0x2;

    std::uint32_t folderNames = 0, fileNames = 0, filesCount = 0;
    for (const Folder& f : folders) {
        // Counts the terminator but not the length byte that also precedes each folder name in its
        // block.
        if (hasFolderNames) folderNames += static_cast<std::uint32_t>(f.name.size() + 1);
        if (hasFileNames)
            for (const File& file : f.files) fileNames += static_cast<std::uint32_t>(file.name.size() + 1);
        filesCount += static_cast<std::uint32_t>(f.files.size());
    }

    AppendBytes(b, o.sign.substr(0, 4));
    Append32(b, o.version);
    Append32(b, o.folderRecordsOffset);
    Append32(b, o.archiveFlags);
    Append32(b, static_cast<std::uint32_t>(folders.size()));
    Append32(b, filesCount);
    Append32(b, folderNames);
    Append32(b, fileNames);
    Append32(b, o.fileFlags);
    if (o.folderRecordsOffset < b.size()) throw std::runtime_error("records overlap the header");
    // Bytes skipped between header and records: an offset of 100 after the 36-byte header gives
    // 64. They are counted in the positions computed below but never appended.
    a.hole = o.folderRecordsOffset - b.size();

    // Folder blocks follow the records; compute their positions first.
    L.folderRecords = o.folderRecordsOffset;
    // Hash 8, file count 4 and offset 4 make 16; version 105 adds 4 bytes of padding and widens
    // the offset to 8.
    const std::uint64_t recordSize = wide ? 24 : 16;
    std::uint64_t pos = L.folderRecords + recordSize * folders.size();
    L.folderBlocks = pos;
    for (const Folder& f : folders) {
        L.folderBlock.push_back(pos);
        // A folder "meshes" with two files takes 1+6+1 bytes for its name and 2*16 for its file
        // records, 40 in all.
        pos += (hasFolderNames ? 1 + f.name.size() + 1 : 0) + 16 * f.files.size();
    }
    L.names = pos;
    pos += fileNames;

    // Data blocks in folder and file order.
    std::vector<std::string> blocks;
    for (const Folder& f : folders) {
        L.data.emplace_back();
        for (const File& file : f.files) {
            bool compressed = file.compressed.value_or(compressDefault);
            // Packed now because the next position depends on the block's final size.
            blocks.push_back(Block(f, file, o, compressed));
            L.data.back().push_back(pos);
            pos += blocks.back().size();
        }
    }

    for (std::size_t i = 0; i < folders.size(); ++i) {
        Append64(b, o.nameHashes ? NameHash(folders[i].name, true) : 0x1000 + i);
        Append32(b, static_cast<std::uint32_t>(folders[i].files.size()));
        if (wide) {
            Append32(b, 0);
            // The stored offset is the block's position plus the total length of file names, so a
            // reader has to subtract that total. A block at 52 with 10 bytes of names is written
            // as 62; the layout keeps 52.
            Append64(b, L.folderBlock[i] + fileNames);
        } else {
            Append32(b, static_cast<std::uint32_t>(L.folderBlock[i] + fileNames));
        }
    }
    // Runs over the files of all folders, since blocks is one flat list while the layout is nested
    // by folder.
    std::size_t k = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const Folder& f = folders[i];
        if (hasFolderNames) {
            // The length includes the terminator and fits one byte, so a folder name can have at
            // most 254 bytes.
            b.push_back(static_cast<std::uint8_t>(f.name.size() + 1));
            AppendBytes(b, f.name);
            b.push_back(0);
        }
        L.fileRecord.emplace_back();
        for (std::size_t j = 0; j < f.files.size(); ++j, ++k) {
            const File& file = f.files[j];
            bool compressed = file.compressed.value_or(compressDefault);
            L.fileRecord.back().push_back(b.size());
            Append64(b, o.nameHashes ? NameHash(file.name, false) : 0x2000 + k);
            std::uint32_t size = static_cast<std::uint32_t>(blocks[k].size());
            // The bit means "opposite of the archive's default", not "compressed": a stored file
            // in a compressed archive has it as well. The size covers the whole block, embedded
            // name and size prefix included.
            if (compressed != compressDefault) size |= 0x40000000;
            Append32(b, size);
            // Four bytes in every version, so data has to start below 4 GiB.
            Append32(b, static_cast<std::uint32_t>(L.data[i][j]));
        }
    }
    for (const Folder& f : folders)
        for (const File& file : f.files) {
            // Leaves only the inner loop, which is enough as each later folder stops here too.
            if (!hasFileNames) break;
            AppendBytes(b, file.name);
            b.push_back(0);
        }
    for (const std::string& block : blocks) AppendBytes(b, block);
    return a;
}

void PutU32(std::vector<std::uint8_t>& bytes, std::uint64_t pos, std::uint32_t value) {
    // Bounds are checked by at(), so a position past the end throws instead of growing the image.
    // The position indexes the vector, where a hole takes no room.
    for (int i = 0; i < 4; ++i) bytes.at(pos + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutU64(std::vector<std::uint8_t>& bytes, std::uint64_t pos, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes.at(pos + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void Archive::write(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto* p = reinterpret_cast<const char*>(bytes.data());
    // An image shorter than the header is written whole here, leaving nothing for the second
    // write.
    const std::streamsize head = std::min<std::streamsize>(36, static_cast<std::streamsize>(bytes.size()));
    out.write(p, head);
    // Seeking past the end leaves a gap that reads as zeros. With no hole this is where the stream
    // already stands.
    out.seekp(static_cast<std::streamoff>(36 + hole));
    out.write(p + head, static_cast<std::streamsize>(bytes.size()) - head);
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteArchive(const std::string& path, const std::vector<Folder>& folders, const Options& options) {
    Build(folders, options).write(path);
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

} // namespace testbsa
