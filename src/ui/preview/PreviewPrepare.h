// SPDX-License-Identifier: GPL-3.0-or-later
// What the preview pane shows of an entry, made on the pane's worker thread
// from the entry's bytes: a texture's mip (decoded with the preview
// library), an image (Qt's readers), a text, a string table, a sound, or the
// hex view; or a plain message when the entry cannot be shown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

#include "DdsTexture.h"
#include "MeshPrepare.h"
#include "SoundDecoder.h"
#include "StringTable.h"
#include "TextureDecode.h"
#include "TextureParts.h"

using TPreviewBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A texture that can be read in parts (see TextureParts.h).
using TPreviewParts = TTexturePartsRef;

enum class TPreviewKind { Nothing, Message, Texture, Image, Text, Strings, Sound, Hex, Mesh, MeshTextures };

struct TPreparedTexture {
    DdsTexture Texture;
    std::uint32_t Mip = 0;  // the mip decoded
    DecodedImage Pixels;    // that mip, or the cube map's cross of it
    bool Reconstructed = false; // blue rebuilt for a two-channel normal map
    bool Signed = false;        // floats in -1..1
    bool Hdr = false;           // floats to be exposed
};

// A string table's rows as the pane shows them, made on the worker: the
// ids' texts ("0x0001A2F3") and the strings, in the table's order.
struct TStringRows {
    std::vector<QString> Ids;
    std::vector<QString> Texts;
};

struct TPrepared {
    TPreviewKind Kind = TPreviewKind::Nothing;
    QString Info;    // the information line
    QString Message; // for Message; a note below the view for the others
    TPreviewBytes Bytes;
    TPreviewParts Parts; // a texture read in parts: its other mips read the same way
    TPreparedTexture Texture;
    QImage Picture;             // an image, as RGBA8888
    QString Text;               // a text or the hex view
    std::shared_ptr<const TStringRows> Strings;
    std::shared_ptr<TDecodedSound> Sound;
    // A mesh; then (MeshTextures) its decoded textures.
    std::shared_ptr<const TPreparedMesh> Mesh;
    std::shared_ptr<const TMeshPictures> MeshPictures;
};

// The largest decoded picture the pane keeps: a mip larger than that shows
// as the next smaller one.
constexpr std::uint64_t kMaxPreviewPixelBytes = std::uint64_t{64} << 20;

// Whether the pane keeps mip Mip of Texture decoded whole (its picture
// within kMaxPreviewPixelBytes); a larger one is drawn in tiles.
bool MipFitsWhole(const DdsTexture& Texture, std::uint32_t Mip);

// The extension of the entry path Name, in lower case; empty when the last
// part of the path has no dot.
std::string LowerExtension(const std::string& Name);

// The mip Choice (none: the one that fits a pane of PaneWidth × PaneHeight)
// of a texture, cut down to what the pane keeps.
std::uint32_t ChooseMip(const DdsTexture& Texture, std::optional<std::uint32_t> Choice,
                        int PaneWidth, int PaneHeight);

// Prepares the entry Name (its path; the extension tells the kind) from its
// bytes. A mesh's textures are looked for in MeshFiles (none: not looked
// for), and decoded by PrepareMeshTextures.
TPrepared PreparePreview(const std::string& Name, const TPreviewBytes& Bytes,
                         std::optional<std::uint32_t> Mip, int PaneWidth, int PaneHeight,
                         const std::shared_ptr<TMeshFiles>& MeshFiles = nullptr);
// The decoded textures of a mesh prepared before (Kind MeshTextures).
TPrepared PrepareMeshTextures(const std::shared_ptr<const TPreparedMesh>& Mesh,
                              const std::function<bool()>& Current = nullptr);

// Prepares a texture read in parts: its header, then only the mip shown
// (a cube map, whose faces lie apart, whole).
TPrepared PrepareTextureParts(const TPreviewParts& Parts, std::optional<std::uint32_t> Mip,
                              int PaneWidth, int PaneHeight);

// Decodes another mip of a texture prepared before.
TPrepared PrepareTextureMip(const TPreviewBytes& Bytes, std::optional<std::uint32_t> Mip,
                            int PaneWidth, int PaneHeight);

// Which channels show, and the exposure of HDR textures in stops.
struct TChannelChoice {
    bool R = true, G = true, B = true, A = true;
    double Exposure = 0;
};

// The decoded pixels as a picture: one channel alone as grey, the others
// masked; float pixels exposed (HDR) or mapped from -1..1 (signed) first.
QImage TexturePicture(const DecodedImage& Pixels, bool Signed, bool Hdr,
                      const TChannelChoice& Channels);
