// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextureParts.h"

#include <algorithm>
#include <exception>

#include "Bsa.h"
#include "Dds.h"

// Reads a texture piecemeal through a Read callback and describes each piece as a small texture of
// its own. EntryTextureParts makes the callback for an archive entry, ReadTextureHeader uses it to
// fill a DdsTexture, and ReadMipRows then needs that DdsTexture to find and fetch rows of one mip.
// RowsTexture serves twice there: for the band that is read and for the size of what lies above
// it.
DdsTexture RowsTexture(const DdsTexture& Texture, std::uint32_t Mip, std::uint32_t Rows) {
    DdsTexture band = Texture;
    band.width = Texture.MipWidth(Mip);
    band.height = Rows;
    band.mips = 1;
    band.faces = 1;
    band.dataOffset = 0;
    band.dataSize = Rows ? band.MipBytes(0) : 0;
    return band;
}

TTexturePartsRef EntryTextureParts(const TBSAFile& File, bool Named) {
    // A negative size means unknown; refusing it here also keeps the cast to Total below from
    // turning it into a huge number.
    if (File.RealSize < 0) return nullptr;
    auto parts = std::make_shared<TTextureParts>();
    const TBSAFile* file = &File;
    parts->Read = [file, Named](std::uint64_t From, std::uint64_t Size, std::vector<std::uint8_t>& Bytes,
                         std::uint64_t& Total) {
        TBSAExtractResult result;
        try {
            file->ExtractPart(From, Size, result);
        } catch (const std::bad_alloc&) {
            // Exceptions end here as messages, since callers of Read look at the returned string.
            // Bytes and Total are set only on success.
            return (Named ? file->ArchivePath() + ": " : std::string()) + "Out of memory";
        } catch (const std::exception& e) {
            return (Named ? file->ArchivePath() + ": " : std::string()) + e.what();
        }
        if (!result.Success) return result.ErrorMsg;
        Bytes = std::move(result.Data);
        Total = static_cast<std::uint64_t>(file->RealSize);
        return std::string();
    };
    return parts;
}

std::string ReadTextureHeader(const TTextureParts& Parts, DdsTexture& Texture, bool* ReadFailed) {
    // Set to true up front so that both early returns below report a failed read; it is cleared
    // once only parsing can fail.
    if (ReadFailed) *ReadFailed = true;
    // The header alone: 128 bytes, or 148 when it has the DX10 extension
    // (more could read the first mip's chunk).
    std::vector<std::uint8_t> head;
    std::uint64_t total = 0;
    if (std::string error = Parts.Read(0, 128, head, total); !error.empty()) return error;
    TDdsHeader fields;
    if (ReadDdsHeader(head.data(), head.size(), total, fields) == TDdsHeaderRead::ExtensionTruncated)
        if (std::string error = Parts.Read(0, kDdsMaxHeaderSize, head, total); !error.empty())
            return error;
    if (ReadFailed) *ReadFailed = false;
    return ParseDds(head, total, Texture);
}

std::string ReadMipRows(const TTextureParts& Parts, const DdsTexture& Texture, std::uint32_t Face,
                        std::uint32_t Mip, std::uint32_t Top, std::uint32_t Rows,
                        std::vector<std::uint8_t>& Bytes, DdsTexture& Band, bool* ReadFailed) {
    if (ReadFailed) *ReadFailed = false;
    const std::uint32_t height = Texture.MipHeight(Mip);
    if (Face >= Texture.faces || Mip >= Texture.mips || Top > height || Rows > height - Top ||
        Top % BlockRows(Texture) != 0)
        return "The area to read lies outside the texture";
    Band = RowsTexture(Texture, Mip, Rows);
    // The rows above Top, measured as a texture of their own, give the distance into the mip. In
    // BC1 at width 256, Top = 64 means 16 rows of 64 blocks of 8 bytes, 8192 bytes.
    const std::uint64_t from = Texture.SurfaceOffset(Face, Mip) + RowsTexture(Texture, Mip, Top).dataSize;
    std::uint64_t total = 0;
    if (std::string error = Parts.Read(from, Band.dataSize, Bytes, total); !error.empty()) {
        if (ReadFailed) *ReadFailed = true;
        return error;
    }
    // Read may give fewer bytes at the end of the entry without an error, so the size has to be
    // checked here.
    if (Bytes.size() != Band.dataSize) return "The texture's data is truncated";
    return {};
}
