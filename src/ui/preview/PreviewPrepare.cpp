// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreviewPrepare.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QBuffer>
#include <QImageReader>

#include "ByteSize.h"
#include "Dds.h"
#include "HexView.h"
#include "TextPreview.h"
#include "TextureViews.h"
#include "TgaImage.h"

namespace {

// Each request ends in one self-contained TPrepared, and no state is kept between calls.
// PreparePreview picks the kind from the extension, the signature or the content;
// PrepareTextureParts is the second way in, for textures of which only one mip is to be read. Both
// ways choose the mip with ChooseMip and finish in Decoded, which sets the flags that
// TexturePicture wants beside the pixels. The helpers report trouble as an error string, empty on
// success, and a failure becomes a result of kind Message. What later mips need travels in the
// result itself, as Bytes or as Parts.
QString FromUtf8(const std::string& Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// The comparison is exact, so Ext has to be in lower case like the lists, as LowerExtension makes
// it. Ext being a std::string, == compares the characters and not the pointers.
bool IsOneOf(const std::string& Ext, std::initializer_list<const char*> List) {
    return std::any_of(List.begin(), List.end(), [&](const char* e) { return Ext == e; });
}

// The memory a mip costs once shown: decoded pixels plus the RGBA8888 picture made from them. A
// 2048 × 2048 mip of 4-byte pixels takes 16 MiB, doubled to 32; at 4096 × 4096 it is 128 MiB, over
// the limit of 64. The first factor is widened to 64 bits so that the whole product is worked out
// in 64 bits.
std::uint64_t PictureBytes(const DdsTexture& T, std::uint32_t Mip) {
    std::uint64_t bytes = std::uint64_t{T.MipWidth(Mip)} * T.MipHeight(Mip) * PixelBytes(T.pixelType);
    // A cube map's cross holds the six faces in twelve cells, and the faces
    // are decoded beside it.
    if (T.cubeMap()) bytes *= 18;
    // The picture made from the pixels.
    if (T.pixelType == PixelType::Rgba32f) bytes += bytes / 4;
    else bytes *= 2;
    return bytes;
}

// All but the kind and the text keep their defaults, so a failure carries no bytes or pixels of
// the attempt.
TPrepared Failed(const QString& Message) {
    TPrepared p;
    p.Kind = TPreviewKind::Message;
    p.Message = Message;
    return p;
}

TPrepared CannotShow(const std::string& Why) {
    return Failed(QStringLiteral("This texture can't be shown: ") + FromUtf8(Why));
}

// The rest once the mip is decoded: the blue of a two-channel normal map,
// how floats show, the information line.
TPrepared Decoded(TPrepared p) {
    TPreparedTexture& t = p.Texture;
    if (IsTwoChannel(t.Texture)) {
        ReconstructNormalZ(t.Pixels);
        t.Reconstructed = true;
    }
    // Signed and Hdr exclude each other: signed codecs are mapped from -1..1, and only the
    // remaining float textures get the exposure.
    const TexelCodec c = t.Texture.codec;
    t.Signed = c == TexelCodec::Bc4S || c == TexelCodec::Bc5S;
    t.Hdr = t.Texture.pixelType == PixelType::Rgba32f && !t.Signed;
    p.Kind = TPreviewKind::Texture;
    p.Info = FromUtf8(DescribeTexture(t.Texture));
    if (t.Reconstructed) p.Message = QStringLiteral("Blue rebuilt from red and green (normal map).");
    return p;
}

// Needs the whole file in memory. The result shares Bytes, so that another mip can be decoded from
// it later without reading the entry again.
TPrepared PrepareTexture(const TPreviewBytes& Bytes, std::optional<std::uint32_t> Mip, int W,
                         int H) {
    TPrepared p;
    p.Bytes = Bytes;
    TPreparedTexture& t = p.Texture;
    const std::span<const std::uint8_t> file(*Bytes);
    if (std::string error = ParseDds(file, t.Texture); !error.empty()) return CannotShow(error);
    t.Mip = ChooseMip(t.Texture, Mip, W, H);
    const std::string error = t.Texture.cubeMap()
                                  ? DecodeCubeCross(t.Texture, file, t.Mip, t.Pixels)
                                  : DecodeSurface(t.Texture, file, 0, t.Mip, t.Pixels);
    if (!error.empty()) return CannotShow(error);
    return Decoded(std::move(p));
}

TPrepared PrepareImage(const TPreviewBytes& Bytes, const std::string& Ext) {
    // fromRawData does not copy: data only points into Bytes, which the caller's reference keeps
    // alive until the image is read.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(Bytes->data()),
                                              static_cast<qsizetype>(Bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QByteArray::fromStdString(Ext == "tif" ? "tiff" : Ext));
    // The content decides and not the extension, so a PNG named .jpg still opens, and is labelled
    // PNG.
    reader.setDecideFormatFromContent(true);
    // Asked before read(), since the reader gives an empty format once the image has been read. If
    // it is empty even here, the information line falls back on the extension.
    const QByteArray format = reader.format().toUpper();
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return Failed(QStringLiteral("This image can't be shown: ") + reader.errorString() + u'.');
    TPrepared p;
    p.Kind = TPreviewKind::Image;
    p.Picture = image.convertToFormat(QImage::Format_RGBA8888);
    p.Info = QString::fromLatin1(format.isEmpty() ? QByteArray::fromStdString(Ext).toUpper() : format) +
             QStringLiteral(" · %1 × %2 · ").arg(image.width()).arg(image.height()) +
             FromUtf8(ByteSizeText(Bytes->size()));
    return p;
}

// A TGA, read by our own reader: Qt's wants the TGA 2.0 footer, which many
// tools leave out.
TPrepared PrepareTga(const TPreviewBytes& Bytes) {
    DecodedImage pixels;
    TTgaFacts facts;
    if (std::string error = DecodeTga(*Bytes, pixels, &facts); !error.empty())
        return Failed(QStringLiteral("This image can't be shown: ") + FromUtf8(error));
    TPrepared p;
    p.Kind = TPreviewKind::Image;
    QImage picture(static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                   QImage::Format_RGBA8888);
    // QImage reports a failed allocation by being null and does not throw, so this must be tested
    // before scanLine is written to.
    if (picture.isNull()) return Failed(QStringLiteral("This image can't be shown: not enough memory."));
    for (std::uint32_t y = 0; y < pixels.height; ++y)
        std::memcpy(picture.scanLine(static_cast<int>(y)), pixels.pixels.data() + y * pixels.RowBytes(),
                    pixels.RowBytes());
    p.Picture = std::move(picture);
    p.Info = QStringLiteral("TGA · %1 × %2 · ").arg(pixels.width).arg(pixels.height) +
             FromUtf8(facts.Kind) + QStringLiteral(" · ") + FromUtf8(ByteSizeText(Bytes->size()));
    return p;
}

} // namespace

// A dot before the last slash belongs to a folder: "a.b/readme" gives an empty string,
// "Textures\Rock.DDS" gives "dds". Only A to Z are lowered, so the bytes of UTF-8 letters stay as
// they are, whatever the locale.
std::string LowerExtension(const std::string& Name) {
    const std::size_t slash = Name.find_last_of("\\/");
    const std::size_t dot = Name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = Name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// A mip number past the last one is answered with false.
bool MipFitsWhole(const DdsTexture& Texture, std::uint32_t Mip) {
    return Mip < Texture.mips && PictureBytes(Texture, Mip) <= kMaxPreviewPixelBytes;
}

// The texture must have at least one mip, as mips - 1 is unsigned and would wrap. A pane size of
// zero or less counts as 1, since a negative int would turn into a huge unsigned number.
std::uint32_t ChooseMip(const DdsTexture& Texture, std::optional<std::uint32_t> Choice, int W, int H) {
    std::uint32_t mip = Choice ? std::min(*Choice, Texture.mips - 1)
                               : MipForPane(Texture, static_cast<std::uint32_t>(std::max(W, 1)),
                                            static_cast<std::uint32_t>(std::max(H, 1)));
    // Goes down one mip at a time: a 4096 × 4096 mip of 4-byte pixels needs 128 MiB, so the next
    // one, with 32 MiB, is taken. The loop stops at the last mip even if that is still over the
    // limit.
    while (mip + 1 < Texture.mips && PictureBytes(Texture, mip) > kMaxPreviewPixelBytes)
        ++mip;
    return mip;
}

TPrepared PrepareTextureParts(const TPreviewParts& Parts, std::optional<std::uint32_t> Mip, int W,
                              int H) {
    TPrepared p;
    TPreparedTexture& t = p.Texture;
    // Tells a failed read, whose message stands by itself, from a texture that was read but can't
    // be decoded, whose message gets the "can't be shown" prefix.
    bool readFailed = false;
    if (std::string error = ReadTextureHeader(*Parts, t.Texture, &readFailed); !error.empty())
        return readFailed ? Failed(FromUtf8(error)) : CannotShow(error);
    if (t.Texture.cubeMap()) {
        // Its faces lie apart: read whole.
        auto whole = std::make_shared<std::vector<std::uint8_t>>();
        std::uint64_t total = 0;
        // Reads from the start of the file, header included, because PrepareTexture parses it
        // afresh. The result then holds Bytes and no Parts.
        if (std::string error = Parts->Read(0, t.Texture.dataOffset + t.Texture.dataSize, *whole, total);
            !error.empty())
            return Failed(FromUtf8(error));
        return PrepareTexture(whole, Mip, W, H);
    }
    p.Parts = Parts;
    t.Mip = ChooseMip(t.Texture, Mip, W, H);
    std::vector<std::uint8_t> surface;
    DdsTexture band;
    // Asks for every row of the mip. band is filled together with surface, and it is band, not the
    // file's own description, that goes with these bytes into the decoding below.
    if (std::string error = ReadMipRows(*Parts, t.Texture, 0, t.Mip, 0, t.Texture.MipHeight(t.Mip),
                                        surface, band, &readFailed);
        !error.empty())
        return readFailed ? Failed(FromUtf8(error)) : CannotShow(error);
    DecodedImage& image = t.Pixels;
    image.width = t.Texture.MipWidth(t.Mip);
    image.height = t.Texture.MipHeight(t.Mip);
    image.type = t.Texture.pixelType;
    // The size comes from the file's header, so a failed allocation is turned into a message here
    // and does not leave the function as an exception.
    try {
        image.pixels.resize(image.RowBytes() * image.height);
    } catch (const std::bad_alloc&) {
        return CannotShow("Not enough memory to decode the texture");
    }
    if (std::string error = DecodeSurfaceRect(band, 0, surface, 0, 0, image.width, image.height,
                                              image.pixels.data(), image.RowBytes());
        !error.empty())
        return CannotShow(error);
    return Decoded(std::move(p));
}

// Starts again from the file's bytes, header included; nothing of the earlier decoding is reused.
TPrepared PrepareTextureMip(const TPreviewBytes& Bytes, std::optional<std::uint32_t> Mip, int W,
                            int H) {
    return PrepareTexture(Bytes, Mip, W, H);
}

// The result shares the mesh with the one prepared before, so Mesh must not be null. Current is
// handed on to the decoding as it is.
TPrepared PrepareMeshTextures(const std::shared_ptr<const TPreparedMesh>& Mesh,
                              const std::function<bool()>& Current) {
    TPrepared p;
    p.Kind = TPreviewKind::MeshTextures;
    p.Mesh = Mesh;
    p.MeshPictures = std::make_shared<const TMeshPictures>(DecodeMeshTextures(*Mesh, Current));
    return p;
}

// The order of the tests matters: names with a known extension come first, then what reads as
// text, and the hex view takes the rest. Once a kind is chosen, a failure gives a message and does
// not fall through to the next kind.
TPrepared PreparePreview(const std::string& Name, const TPreviewBytes& Bytes,
                         std::optional<std::uint32_t> Mip, int W, int H,
                         const std::shared_ptr<TMeshFiles>& MeshFiles) {
    const std::string ext = LowerExtension(Name);
    const std::span<const std::uint8_t> bytes(*Bytes);
    if (ext == "nif") {
        auto mesh = std::make_shared<TPreparedMesh>();
        if (std::string error = PrepareMesh(bytes, MeshFiles, *mesh); !error.empty())
            return Failed(QStringLiteral("This mesh can't be shown: ") + FromUtf8(error));
        TPrepared p;
        p.Kind = TPreviewKind::Mesh;
        // Info is copied out before the pointer is moved away on the next line.
        p.Info = FromUtf8(mesh->Info);
        p.Mesh = std::move(mesh);
        return p;
    }
    // A DDS under another extension is still shown as a texture. The size is tested first so that
    // memcmp does not run past the end of a shorter file.
    const bool ddsMagic = bytes.size() >= 4 && std::memcmp(bytes.data(), "DDS ", 4) == 0;
    if (ext == "dds" || ddsMagic) return PrepareTexture(Bytes, Mip, W, H);
    if (ext == "tga") return PrepareTga(Bytes);
    if (IsOneOf(ext, {"png", "jpg", "jpeg", "bmp", "gif", "tif", "tiff", "webp"}))
        return PrepareImage(Bytes, ext);
    if (const std::optional<TStringTableKind> kind = StringTableKind(Name)) {
        TStringTable table = ReadStringTable(bytes, *kind);
        if (!table.Error.empty())
            return Failed(QStringLiteral("This string table can't be shown: ") + FromUtf8(table.Error));
        TPrepared p;
        p.Kind = TPreviewKind::Strings;
        p.Info = QStringLiteral("String table · %1 strings · %2")
                     .arg(table.Entries.size())
                     .arg(table.Encoding == TStringEncoding::Utf8 ? QStringLiteral("UTF-8")
                                                                   : QStringLiteral("Windows-1252"));
        // The rows as the view shows them, made here in one pass, so that
        // the window only hands them to its model.
        auto rows = std::make_shared<TStringRows>();
        rows->Ids.reserve(table.Entries.size());
        rows->Texts.reserve(table.Entries.size());
        // The entries are taken by non-const reference so that each text can be freed once
        // converted, and the table and its copy are never both held in full. Swapping with an
        // empty string gives the memory back, where clear() could keep it.
        for (TStringEntry& e : table.Entries) {
            rows->Ids.push_back(QString::fromLatin1(StringIdText(e.Id)));
            rows->Texts.push_back(FromUtf8(e.Text));
            std::string().swap(e.Text); // what is decoded goes as it is taken
        }
        p.Strings = std::move(rows);
        return p;
    }
    if (IsOneOf(ext, {"wav", "xwm", "fuz"})) {
        auto sound = std::make_shared<TDecodedSound>(DecodeSound(bytes));
        if (!sound->Error.empty())
            return Failed(QStringLiteral("This sound can't be played: ") + FromUtf8(sound->Error));
        TPrepared p;
        p.Kind = TPreviewKind::Sound;
        p.Info = QStringLiteral("%1 · %2 Hz · %3 · %4")
                     .arg(QString::fromStdString(ext).toUpper(), QString::number(sound->SampleRate),
                          sound->Channels == 1   ? QStringLiteral("mono")
                          : sound->Channels == 2 ? QStringLiteral("stereo")
                                                 : QStringLiteral("%1 channels").arg(sound->Channels),
                          FromUtf8(SoundDurationText(sound->Seconds)));
        p.Message = FromUtf8(sound->Note);
        p.Sound = std::move(sound);
        return p;
    }
    if (std::optional<TTextPreview> text = PreviewText(Name, bytes)) {
        TPrepared p;
        p.Kind = TPreviewKind::Text;
        p.Info = QStringLiteral("Text · %1 · %2")
                     .arg(QString::fromLatin1(TextEncodingName(text->Encoding)),
                          FromUtf8(ByteSizeText(bytes.size())));
        p.Text = FromUtf8(text->Text);
        p.Message = FromUtf8(text->Note);
        return p;
    }
    TPrepared p;
    p.Kind = TPreviewKind::Hex;
    p.Info = QStringLiteral("Binary · ") + FromUtf8(ByteSizeText(bytes.size()));
    // first() must not be asked for more bytes than there are, hence the min. The full size goes
    // along too, since the dump may cover only the start.
    p.Text = FromUtf8(HexDump(bytes.first(std::min(bytes.size(), kHexPreviewLimit)), bytes.size()));
    p.Message = FromUtf8(HexNote(bytes.size()));
    return p;
}

// Returns a null picture if it can't be allocated, which the caller has to expect. Signed, Hdr and
// the exposure count only for float pixels; 8-bit ones go by the channel choice alone.
QImage TexturePicture(const DecodedImage& Pixels, bool Signed, bool Hdr,
                      const TChannelChoice& Channels) {
    QImage picture(static_cast<int>(Pixels.width), static_cast<int>(Pixels.height),
                   QImage::Format_RGBA8888);
    if (picture.isNull()) return picture;
    const bool on[4] = {Channels.R, Channels.G, Channels.B, Channels.A};
    const int shown = on[0] + on[1] + on[2] + on[3];
    // Stays -1 unless exactly one channel is on. With none on, the picture comes out opaque black.
    int alone = -1;
    if (shown == 1)
        for (int c = 0; c < 4; ++c)
            if (on[c]) alone = c;
    if (Pixels.type == PixelType::Rgba8 && shown == 4) { // as decoded
        for (std::uint32_t y = 0; y < Pixels.height; ++y)
            std::memcpy(picture.scanLine(static_cast<int>(y)),
                        Pixels.pixels.data() + y * Pixels.RowBytes(), Pixels.RowBytes());
        return picture;
    }
    // One stop doubles the light: an exposure of 1 gives a factor of 2, and -1 gives 0.5.
    const float scale = static_cast<float>(std::exp2(Channels.Exposure));
    for (std::uint32_t y = 0; y < Pixels.height; ++y) {
        std::uint8_t* out = picture.scanLine(static_cast<int>(y));
        const std::uint8_t* row = Pixels.pixels.data() + y * Pixels.RowBytes();
        for (std::uint32_t x = 0; x < Pixels.width; ++x, out += 4) {
            std::uint8_t v[4];
            if (Pixels.type == PixelType::Rgba8) {
                std::memcpy(v, row + 4 * x, 4);
            } else {
                float f[4];
                // Copied out because the pixels lie in a buffer of bytes, which must not be read
                // through a float pointer.
                std::memcpy(f, row + 16 * x, 16);
                // Colour only; alpha is left as decoded. Signed values move from -1..1 to 0..1: -1
                // becomes 0, 0 becomes 0.5 and 1 stays 1.
                for (int c = 0; c < 3; ++c)
                    f[c] = Signed ? f[c] * 0.5f + 0.5f : Hdr ? f[c] * scale : f[c];
                FloatToRgba8(f, 1, v);
            }
            // A single channel is spread over all three colours and made opaque, so alpha alone
            // can be seen too: an alpha of 200 gives 200, 200, 200, 255.
            if (alone >= 0) {
                out[0] = out[1] = out[2] = v[alone];
                out[3] = 255;
            } else {
                for (int c = 0; c < 3; ++c)
                    out[c] = on[c] ? v[c] : 0;
                // With alpha switched off the pixel is made opaque, not transparent, so the
                // colours stay visible.
                out[3] = on[3] ? v[3] : 255;
            }
        }
    }
    return picture;
}
