// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli texture: decodes a texture entry of an archive into a PNG or
// raw RGBA rows.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "Bsa.h"
#include "Cli.h"
#include "Options.h"
#include "PngWriter.h"
#include "SafeOutput.h"
#include "Text.h"
#include "TextureDecode.h"
#include "TextureParts.h"
#include "TexturePng.h"

namespace cli {
namespace {

// Entries larger than this are not read for a preview: the largest texture
// a game can use (16384 × 16384, mips included) stays well below.
constexpr std::int64_t kLargestEntry = std::int64_t{2} << 30;
// Rows decoded at a time (a multiple of the block height).
constexpr std::uint32_t kStripRows = 64;
// What DecodeStrips returns when the output could not take a strip.
constexpr const char* kWriteFailed = "\n";

struct TextureArgs {
    std::string Archive, Entry, Out;
    std::uint32_t Mip = 0, Face = 0;
    bool Png = true;
    bool Cross = false; // a cube map's six faces as the cross
};

bool ParseNumber(const std::string& text, std::uint32_t& value) {
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && at == end;
}

bool EndsWith(const std::string& s, std::string_view tail) {
    return s.size() > tail.size() && SameTextAscii(std::string_view(s).substr(s.size() - tail.size()), tail);
}

bool ParseArgs(const std::vector<std::string>& args, TextureArgs& out) {
    TParsedArgs parsed;
    if (!ParseOptions(args, {{"--mip", true}, {"--face", true}, {"--cross", false}}, parsed))
        return false;
    out.Cross = parsed.Flags.count("--cross") > 0;
    if (out.Cross && parsed.Values.count("--face")) {
        Error("--cross and --face exclude each other");
        return false;
    }
    for (const auto& [name, value] : parsed.Values)
        if (!ParseNumber(value, name == "--mip" ? out.Mip : out.Face)) {
            Error(name + " takes a number");
            return false;
        }
    const std::vector<std::string>& plain = parsed.Operands;
    if (plain.size() != 3) {
        Error("wrong arguments");
        return false;
    }
    out.Archive = plain[0];
    out.Entry = plain[1];
    out.Out = plain[2];
    if (EndsWith(out.Out, ".png")) {
        out.Png = true;
    } else if (EndsWith(out.Out, ".rgba") && out.Cross) {
        Error("--cross writes a PNG only: " + Quoted(out.Out));
        return false;
    } else if (EndsWith(out.Out, ".rgba")) {
        out.Png = false;
    } else {
        Error("OUT must end in .png or .rgba: " + Quoted(out.Out));
        return false;
    }
    return true;
}

// Entry names are matched without regard to letter case, with either separator.
std::string EntryKey(std::string_view s) {
    std::string key = LowerAscii(s);
    std::replace(key.begin(), key.end(), '/', '\\');
    return key;
}

TBSAFile* FindEntry(const TBSA& archive, const std::string& entry) {
    const std::string key = EntryKey(entry);
    for (TBSAFolder* folder : archive.getFolders())
        for (TBSAFile& file : folder->Files)
            if (EntryKey(file.ArchivePath()) == key) return &file;
    return nullptr;
}

// Writes the decoded mip through `write` a strip of rows at a time.
template <class Write>
std::string DecodeStrips(const DdsTexture& t, std::span<const std::uint8_t> surface, std::uint32_t mip,
                         Write&& write) {
    const std::uint32_t width = t.MipWidth(mip), height = t.MipHeight(mip);
    const std::size_t rowBytes = std::size_t{width} * PixelBytes(t.pixelType);
    std::vector<std::uint8_t> strip(rowBytes * kStripRows);
    for (std::uint32_t y = 0; y < height; y += kStripRows) {
        const std::uint32_t rows = std::min(kStripRows, height - y);
        if (std::string msg = DecodeSurfaceRect(t, mip, surface, 0, y, width, rows, strip.data(), rowBytes);
            !msg.empty())
            return msg;
        if (!write(strip.data(), rows, rowBytes)) return kWriteFailed;
    }
    return {};
}

// The entry's bytes, its header, and the surface asked for: in the whole
// entry, or read alone (then as the only mip of a texture of its own).
struct TextureEntry {
    std::string name;
    TBSAExtractResult content;
    DdsTexture texture;
    std::span<const std::uint8_t> surface;
    std::vector<std::uint8_t> surfaceBytes; // when read alone
    DdsTexture surfaceTexture;              // what surface decodes as
    std::uint32_t surfaceMip = 0;           // and its mip there
    TTexturePartsRef pngParts;              // what a PNG is read through
};

// Reads the entry and finds the face and mip asked for in it. kOk, or the
// exit code of a failure already reported.
int ReadTexture(TBSA& archive, const TextureArgs& args, TextureEntry& out) {
    if (std::string msg = archive.Load(args.Archive, nullptr, gEncoding); !msg.empty()) {
        Error(msg);
        return kUnusable;
    }
    TBSAFile* file = FindEntry(archive, args.Entry);
    if (!file) {
        Error("no file " + Quoted(args.Entry) + " in " + Quoted(args.Archive));
        return kUnusable;
    }
    out.name = file->ArchivePath();
    const std::string& name = out.name;
    auto failed = [&name](const std::string& why) {
        Error(name + ": " + why);
        return kSomeFailed;
    };

    if (const std::int64_t size = file->GetRealSize(); size > kLargestEntry)
        return failed("too large to decode as a texture (" + std::to_string(size) + " bytes)");
    // A texture reads its header and then only the mip asked for (in a BA2
    // its chunks, in a BSA the stream up to the mip's end).
    const TTexturePartsRef parts = EntryTextureParts(*file, false);
    DdsTexture& t = out.texture;
    std::span<const std::uint8_t> bytes;
    if (parts) {
        if (std::string msg = ReadTextureHeader(*parts, t); !msg.empty()) return failed(msg);
    } else {
        try {
            file->Extract(out.content);
        } catch (const std::exception& e) {
            return failed(e.what());
        }
        if (!out.content.Success) return failed(out.content.ErrorMsg);
        bytes = out.content.Data;
        if (std::string msg = ParseDds(bytes, t); !msg.empty()) return failed(msg);
    }
    if (args.Cross && !t.cubeMap()) {
        Error(name + " is not a cube map: --cross needs one");
        return kUnusable;
    }
    if (args.Face >= t.faces) {
        Error(name + " has " + (t.faces == 1 ? "one face" : std::to_string(t.faces) + " faces") +
              ": --face " + std::to_string(args.Face) + " is out of range");
        return kUnusable;
    }
    if (args.Mip >= t.mips) {
        Error(name + " has " + std::to_string(t.mips) + (t.mips == 1 ? " mip" : " mips") + ": --mip " +
              std::to_string(args.Mip) + " is out of range");
        return kUnusable;
    }
    if (args.Png) {
        // The PNG is decoded a band of rows at a time, as extract --to-png does.
        if (parts) {
            out.pngParts = parts;
        } else {
            auto memory = std::make_shared<TTextureParts>();
            const std::vector<std::uint8_t>* data = &out.content.Data;
            memory->Read = [data](std::uint64_t From, std::uint64_t Size,
                                  std::vector<std::uint8_t>& Bytes, std::uint64_t& Total) {
                Total = data->size();
                From = std::min<std::uint64_t>(From, data->size());
                Size = std::min<std::uint64_t>(Size, data->size() - From);
                Bytes.assign(data->begin() + static_cast<std::ptrdiff_t>(From),
                             data->begin() + static_cast<std::ptrdiff_t>(From + Size));
                return std::string();
            };
            out.pngParts = memory;
        }
        return kOk;
    }
    if (parts) {
        if (std::string msg = ReadMipRows(*parts, t, args.Face, args.Mip, 0, t.MipHeight(args.Mip),
                                          out.surfaceBytes, out.surfaceTexture);
            !msg.empty())
            return failed(msg);
        out.surface = out.surfaceBytes;
        return kOk;
    }
    out.surfaceTexture = t;
    out.surfaceMip = args.Mip;
    if (std::string msg = SurfaceBytes(t, bytes, args.Face, args.Mip, out.surface); !msg.empty())
        return failed(msg);
    return kOk;
}

// Decodes the surface into sink as raw rows. "", kWriteFailed when sink
// refused, or why the surface does not decode.
template <class Sink> std::string WriteRows(const TextureEntry& entry, Sink&& sink) {
    return DecodeStrips(entry.surfaceTexture, entry.surface, entry.surfaceMip,
                        [&](const std::uint8_t* rows, std::uint32_t n, std::size_t rowBytes) {
                            return sink(rows, n * rowBytes);
                        });
}

int Texture(const TextureArgs& args) {
    TBSA archive;
    TextureEntry entry;
    if (const int code = ReadTexture(archive, args, entry); code != kOk) return code;

    // The output is written unseen and named only once complete.
    const std::filesystem::path outPath(args.Out);
    const std::string folder = outPath.has_parent_path() ? outPath.parent_path().string() : ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        Error(WithReason("cannot use " + Quoted(folder) + " for " + Quoted(args.Out), errno));
        return kUnusable;
    }
    TFolderHandle dir(dirFd);
    TPendingFile pending;
    std::string error;
    if (!pending.Create(dir.get(), args.Out, error)) {
        Error(error);
        return kUnusable;
    }
    TFileStream stream(TFileStream::Borrowed{pending.Handle()});
    int writeError = -1; // errno of a failed write
    auto sink = [&](const std::uint8_t* data, std::size_t n) {
        if (writeError < 0 && !stream.WriteAll(data, n)) writeError = errno;
        return writeError < 0;
    };

    std::string msg;
    if (args.Png) {
        bool refused = false;
        msg = WriteTexturePng(*entry.pngParts, entry.texture, args.Cross ? kCrossFaces : args.Face,
                              args.Mip, sink, refused);
        if (refused) msg = kWriteFailed;
    } else {
        msg = WriteRows(entry, sink);
    }
    if (msg == kWriteFailed || writeError >= 0) {
        Error(WithReason("Can't write file " + Quoted(args.Out), std::max(writeError, 0)));
        return kUnusable;
    }
    if (!msg.empty()) {
        Error(entry.name + ": " + msg);
        return kSomeFailed;
    }
    if (!pending.Commit(outPath.filename().string(), archive.fileId(), error)) {
        Error(error);
        return kUnusable;
    }
    return kOk;
}

int Run(const std::vector<std::string>& args) {
    TextureArgs parsed;
    if (!ParseArgs(args, parsed)) return Usage();
    return Texture(parsed);
}

} // namespace

extern const TCommand kTextureCommand = {
    "texture",
    "  pelkran-cli texture ARCHIVE ENTRY OUT [--mip N] [--face N | --cross]\n",
    "texture  decodes the texture ENTRY (folder\\name, in any letter case, with\n"
    "         '\\' or '/') into OUT: a name ending in .png gets 8-bit RGBA (float\n"
    "         formats clamped to 0..1), one ending in .rgba raw rows of 8-bit\n"
    "         RGBA, or of 32-bit float RGBA for BC6H, the float and the signed\n"
    "         formats. --mip N chooses the mip (0, the largest, by default),\n"
    "         --face N a cube map's face (0 to 5: +X, -X, +Y, -Y, +Z, -Z),\n"
    "         --cross a cube map's six faces as a 4 x 3 cross (+Y above; -X, +Z,\n"
    "         +X, -Z across; -Y below; the empty cells transparent), PNG only:\n"
    "         what extract writes for a cube map when converting to PNG.\n",
    Run,
};

} // namespace cli
