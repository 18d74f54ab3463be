// SPDX-License-Identifier: GPL-3.0-or-later
#include "Nif.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include "ByteReader.h"

// ---------------------------------------------------------------------------
// Small public helpers

NifTransform NifTransform::operator*(const NifTransform& in) const {
    // Composes so that the result applied to a point equals this applied to what `in` makes of it,
    // which is why Walk writes parent * local. Scales multiply, and the inner translation goes
    // through the whole outer transform. With an outer scale of 2, no rotation and translation (1,
    // 0, 0), an inner translation of (3, 0, 0) becomes 1 + 2 * 3 = 7 along x.
    NifTransform r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0;
            for (int k = 0; k < 3; ++k) s += rotation[i * 3 + k] * in.rotation[k * 3 + j];
            r.rotation[i * 3 + j] = s;
        }
    r.translation = Apply(in.translation);
    r.scale = scale * in.scale;
    return r;
}

// The rotation is stored row by row and multiplies the point as a column. Scale comes after
// rotation and translation last, so the translation itself is not scaled by this transform.
std::array<float, 3> NifTransform::Apply(const std::array<float, 3>& p) const {
    std::array<float, 3> r;
    for (int i = 0; i < 3; ++i)
        r[i] = translation[i] +
               scale * (rotation[i * 3] * p[0] + rotation[i * 3 + 1] * p[1] + rotation[i * 3 + 2] * p[2]);
    return r;
}

const char* NifTextureSlotName(NifTextureSlot slot) {
    static const char* const names[] = {"diffuse", "normal", "glow", "height", "environment",
                                        "environment mask", "inner", "specular", "greyscale",
                                        "wrinkles", "displacement", "lighting", "distance", "decal",
                                        "detail", "dark", "gloss", "other"};
    // The names are looked up by the enumerator's value, so the table has to keep the enum's
    // order. A value past the table's end reads as "other".
    auto i = static_cast<std::size_t>(slot);
    return i < std::size(names) ? names[i] : "other";
}

std::string NifShape::FirstTexture() const {
    // A shape that names a material file reports that file, even when textures were read from it.
    // Without one it is the first texture in the order they were added, whatever its slot, and an
    // empty string when there are none.
    if (!materialPath.empty()) return materialPath;
    return textures.empty() ? std::string() : textures.front().path;
}

std::string NifVersionText(std::uint32_t v) {
    char buf[32];
    // The version holds one part per byte, the highest first: 0x14020007 prints as 20.2.0.7.
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
    return buf;
}

namespace {

constexpr std::uint32_t V(unsigned a, unsigned b, unsigned c, unsigned d) {
    // Packs a version the way the file stores it, so plain integer comparison orders versions and
    // the readers can gate fields with < and >=. Each part has to fit in a byte.
    return a << 24 | b << 16 | c << 8 | d;
}

// The link value for "no block". It lies beyond any block list this reader builds, so At and Get
// turn it away like any other number out of range.
constexpr std::uint32_t kNoRef = 0xFFFFFFFFu;
// The deepest level Walk goes down to. Walk recurses once per level, so this bounds the stack a
// deeply nested file can use.
constexpr int kMaxDepth = 256;

// Widens a 16-bit float exactly. A normal number only has its exponent moved from bias 15 to bias
// 127, hence the 112: 0x3C00 has exponent 15, gets 127 and is 1.0.
float HalfToFloat(std::uint16_t h) {
    std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
    std::uint32_t exp = (h >> 10) & 0x1f;
    std::uint32_t man = h & 0x3ff;
    std::uint32_t bits;
    if (exp == 0) {
        if (man == 0) {
            bits = sign;
        } else { // subnormal: normalise
            // Shifts the mantissa up until its leading one reaches bit 10, with e one less than
            // the number of shifts. For a mantissa of 0x200 one shift is enough, e is 0 and the
            // exponent 112, giving 2 to the power -15. The loop ends because a zero mantissa was
            // dealt with before.
            int e = -1;
            do {
                ++e;
                man <<= 1;
            } while (!(man & 0x400));
            bits = sign | std::uint32_t(127 - 15 - e) << 23 | (man & 0x3ff) << 13;
        }
    } else if (exp == 31) {
        // Exponent 31 means infinity, or NaN when the mantissa is not zero; both are carried over
        // with their sign.
        bits = sign | 0x7f800000u | man << 13;
    } else {
        bits = sign | (exp + 112) << 23 | man << 13;
    }
    return std::bit_cast<float>(bits);
}

// Takes four bytes at any alignment. The caller must have checked that they are there, as this
// goes round the checks in Fields; the same holds for Le16.
float LeFloat(const std::uint8_t* p) { return std::bit_cast<float>(ByteReader::le32(p)); }
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Reads a block's fields. Any read past the block's end marks the reader
// failed and yields zeros from then on; counts are checked against what is
// left before anything is allocated or looped over.
class Fields {
  public:
    // Keeps only pointers to the bytes and the string table, so both must outlive the reader. A
    // copy has a position and failure state of its own, which ReadLighting uses to look ahead.
    Fields(const std::uint8_t* data, std::size_t size, std::uint32_t version, std::uint32_t stream,
           const std::vector<std::string>* strings)
        : r_(data, size), data_(data), version_(version), stream_(stream), strings_(strings) {}

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    std::size_t pos() const { return r_.pos(); }
    std::size_t remaining() const { return ok_ ? r_.remaining() : 0; }
    // The bytes at the current position, unchecked. Call fits first for as many as will be
    // touched.
    const std::uint8_t* here() const { return data_ + r_.pos(); }
    std::uint32_t version() const { return version_; }
    std::uint32_t stream() const { return stream_; }

    // True when n items of `each` bytes are left; marks failure otherwise.
    bool fits(std::uint64_t n, std::uint64_t each) {
        if (!ok_) return false;
        // Divides what is left instead of multiplying the count, so a huge count from the file
        // cannot overflow its way past the check. With 100 bytes left, 25 items of 4 pass and 26
        // fail the reader. Items of size 0 pass.
        if (each != 0 && n > r_.remaining() / each) return fail(), false;
        return true;
    }
    void skip(std::uint64_t n) {
        if (ok_ && !r_.skip(n)) fail();
    }
    std::uint8_t u8() {
        // This and the wider reads below give 0 once the reader has failed. Block readers can
        // therefore run straight through their fields and test ok() once, except where a value
        // steers a loop or is stored.
        std::uint8_t v = 0;
        if (ok_ && !r_.u8(v)) fail();
        return ok_ ? v : 0;
    }
    std::uint16_t u16() {
        std::uint16_t v = 0;
        if (ok_ && !r_.u16(v)) fail();
        return ok_ ? v : 0;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        if (ok_ && !r_.u32(v)) fail();
        return ok_ ? v : 0;
    }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        if (ok_ && !r_.u64(v)) fail();
        return ok_ ? v : 0;
    }
    float f32() { return std::bit_cast<float>(u32()); }
    std::array<float, 3> vec3() {
        std::array<float, 3> v;
        for (auto& x : v) x = f32();
        return v;
    }
    std::uint32_t ref() { return u32(); }
    // A boolean is four bytes up to 4.0.0.2, one byte after.
    bool boolean() { return version_ <= V(4, 0, 0, 2) ? u32() != 0 : u8() != 0; }

    // While looking for where a block begins, names are held to what
    // names look like: short, no control characters.
    void setStrict() { strict_ = true; }

    std::string sized() {
        // The length comes first, then the bytes, with no terminator expected. The length is held
        // against the rest of the block before the bytes are looked at or copied.
        std::uint32_t n = u32();
        if (!fits(n, 1)) return {};
        if (strict_) {
            // Strict mode serves Chain, which tries a block at many wrong offsets. Random bytes
            // rarely make a short printable name, so failing here discards most wrong offsets
            // early.
            if (n > 256) return fail(), std::string();
            for (std::uint32_t i = 0; i < n; ++i)
                if (here()[i] < 0x20 || here()[i] == 0x7f) return fail(), std::string();
        }
        std::string s(reinterpret_cast<const char*>(here()), n);
        r_.skip(n);
        return s;
    }
    // A string: an index into the header's strings from 20.1.0.1, the
    // characters themselves before.
    std::string str() {
        // An index that is absent or outside the table gives an empty string and does not fail the
        // block, since the four bytes were read and the position is right. The table itself may be
        // null, as when Readable probes a type.
        if (version_ < V(20, 1, 0, 1)) return sized();
        std::uint32_t i = u32();
        if (!ok_ || i == kNoRef || !strings_ || i >= strings_->size()) return {};
        return (*strings_)[i];
    }
    std::vector<std::uint32_t> refs() {
        std::uint32_t n = u32();
        std::vector<std::uint32_t> out;
        // The count is checked before the resize, so a damaged one cannot ask for more memory than
        // the block's own bytes justify.
        if (!fits(n, 4)) return out;
        out.resize(n);
        for (auto& x : out) x = u32();
        return out;
    }
    void floats(std::vector<float>& out, std::size_t n) {
        // n counts floats, not vertices. On failure or for n of 0, `out` keeps what it had, so a
        // missing array stays empty and Shape sees it as absent.
        if (!fits(n, 4) || n == 0) return;
        out.resize(n);
        // The file's floats are little-endian, so on a host of the same order the whole array is
        // copied in one go; other hosts read value by value.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out.data(), here(), n * 4);
            r_.skip(n * 4);
        } else {
            for (auto& x : out) x = f32();
        }
    }

  private:
    ByteReader r_;
    const std::uint8_t* data_;
    std::uint32_t version_, stream_;
    const std::vector<std::string>* strings_;
    // Only ever goes from true to false, which is what lets one test at the end of a block cover
    // all reads before it.
    bool ok_ = true;
    bool strict_ = false;
};

// Says which of the Parsed members carry meaning and how a link to the block may be used. At
// compares it before a link is followed to a block of one particular kind.
enum class Kind : std::uint8_t {
    Unknown,
    Node,
    Switch,
    Lod,
    Geometry,    // NiTriShape, NiTriStrips, BSLODTriShape
    GeomData,    // NiTriShapeData, NiTriStripsData
    BSTri,       // BSTriShape and its kinds
    Alpha,
    Material,
    Texturing,
    Source,
    TextureSet,
    Lighting,    // BSLightingShaderProperty
    Effect,      // BSEffectShaderProperty
    PPLighting,  // BSShaderPPLightingProperty
    NoLighting,  // BSShaderNoLightingProperty
    SkinInstance,
    SkinPartition,
    Ignored,     // read whole only to find the next block (no sizes)
};

// One flat record for all kinds of block; a reader fills the members its kind has and the others
// keep their defaults. Links are kept as raw block numbers, since a block may point at one further
// on, and are resolved only after all blocks were read.
struct Parsed {
    Kind kind = Kind::Unknown;
    bool ok = false;
    std::string name;
    // NiAVObject
    NifTransform local;
    std::vector<std::uint32_t> properties, children;
    std::uint32_t switchIndex = 0;
    bool hidden = false;
    // geometry
    std::uint32_t data = kNoRef, skin = kNoRef, shader = kNoRef, alpha = kNoRef;
    std::vector<float> positions, normals, uvs, colors;
    std::vector<std::uint32_t> indices;
    std::uint32_t droppedTriangles = 0;
    // properties
    std::uint16_t flags = 0;
    std::uint8_t threshold = 0;
    std::array<float, 3> ambient{1, 1, 1}, diffuse{1, 1, 1}, specular{1, 1, 1}, emissive{0, 0, 0};
    float glossiness = 0, alphaValue = 1, emissiveMultiple = 1;
    bool hasColors = false, doubleSided = false;
    // Filled only for textures the property says are present, in file order. The second value is a
    // link to a NiSourceTexture, which Property resolves to a path.
    std::vector<std::pair<NifTextureSlot, std::uint32_t>> sources; // texturing: slot, source ref
    // Empty paths are kept when read, because the position in this list decides which slot a path
    // belongs to.
    std::vector<std::string> paths;                                // texture set / shader paths
    // textureSetAlt is a second candidate link from reading the block in another layout.
    // FromTextureSet uses it when the first leads to no texture set.
    std::uint32_t textureSet = kNoRef, textureSetAlt = kNoRef;
    std::string file; // NiSourceTexture
    // skin
    std::uint32_t partition = kNoRef;
};

bool IsNodeType(std::string_view t) {
    static const char* const kinds[] = {
        "NiNode", "BSFadeNode", "BSLeafAnimNode", "BSTreeNode", "BSMultiBoundNode", "BSOrderedNode",
        "BSValueNode", "BSRangeNode", "BSBlastNode", "BSDamageStage", "BSDebrisNode", "NiBillboardNode",
        "NiBSAnimationNode", "NiBSParticleNode", "BSFaceGenNiNode", "NiSortAdjustNode", "BSArmorNode",
        "BSWeakReferenceNode", "RootCollisionNode", "AvoidNode", "BSMasterParticleSystem"};
    // Types listed here are read by ReadNode and walked with all their children. NiSwitchNode and
    // NiLODNode are not listed, as Parse gives them kinds of their own. A type added here that has
    // further fields needs a branch in ReadNode too, or files without block sizes lose their place
    // after it.
    for (const char* k : kinds)
        if (t == k) return true;
    return false;
}

bool IsBSTriType(std::string_view t) {
    return t == "BSTriShape" || t == "BSSubIndexTriShape" || t == "BSMeshLODTriShape" ||
           t == "BSDynamicTriShape";
}

void ReadObjectNET(Fields& f, Parsed& p, bool shaderTypeFirst) {
    // BSLightingShaderProperty has a word before its name in streams 83 to 130. Leaving it in
    // place would make the name and all that follows read four bytes early.
    if (shaderTypeFirst && f.stream() >= 83 && f.stream() <= 130) f.u32();
    p.name = f.str();
    if (f.version() >= V(10, 0, 1, 0))
        f.refs();
    else
        f.ref();
    f.ref(); // controller
}

void ReadAVObject(Fields& f, Parsed& p) {
    ReadObjectNET(f, p, false);
    // The flags grew from two bytes to four after stream 26. Their lowest bit hides the object,
    // and Walk then leaves out everything below it as well.
    std::uint32_t flags = f.stream() > 26 ? f.u32() : f.u16();
    p.hidden = flags & 1;
    p.local.translation = f.vec3();
    for (auto& x : p.local.rotation) x = f.f32();
    p.local.scale = f.f32();
    if (f.version() <= V(4, 2, 2, 0)) f.vec3(); // velocity
    // Up to stream 34 an object lists its properties here. Later streams give a shape direct
    // shader and alpha links instead, which ReadGeometry and ReadBSTri read.
    if (f.stream() <= 34) p.properties = f.refs();
    // The version test has to come first, since boolean() consumes bytes that newer files do not
    // have. Only volumes of type 0 (16 bytes) and 1 (60 bytes) have a known length; any other
    // fails the block, because the start of the next field would be a guess.
    if (f.version() <= V(4, 2, 2, 0) && f.boolean()) { // a bounding volume
        std::uint32_t type = f.u32();
        if (type == 0)
            f.skip(16);
        else if (type == 1)
            f.skip(60);
        else
            f.fail();
    }
    if (f.version() >= V(10, 0, 1, 0)) f.ref(); // collision
}

void ReadNode(Fields& f, Parsed& p, std::string_view type) {
    ReadAVObject(f, p);
    // The child links are kept as they stand, including empty ones and numbers out of range; Walk
    // passes over those.
    p.children = f.refs();
    if (f.stream() < 130) f.refs(); // effects
    // What the node kinds add, read so that a file without block sizes can
    // go on to the next block.
    if (type == "NiSwitchNode" || type == "NiLODNode") {
        if (f.version() >= V(10, 1, 0, 0)) f.u16();
        p.switchIndex = f.u32();
        if (type == "NiLODNode") {
            // The level distances moved to a block of their own at 10.1.0.0. Before that they are
            // here: a centre, a count and eight bytes for each level. They are not used, as Walk
            // takes the first level.
            if (f.version() >= V(10, 1, 0, 0)) {
                f.ref();
            } else {
                f.vec3();
                std::uint32_t n = f.u32();
                if (f.fits(n, 8)) f.skip(std::uint64_t(n) * 8);
            }
        }
    } else if (type == "NiBillboardNode") {
        if (f.version() >= V(10, 1, 0, 0)) f.u16();
    } else if (type == "BSMultiBoundNode") {
        f.ref();
        if (f.stream() >= 83) f.u32();
    } else if (type == "BSOrderedNode") {
        f.skip(17);
    } else if (type == "BSValueNode") {
        f.skip(5);
    } else if (type == "BSRangeNode" || type == "BSBlastNode" || type == "BSDamageStage" ||
               type == "BSDebrisNode") {
        f.skip(3);
    } else if (type == "BSTreeNode") {
        f.refs();
        f.refs();
    } else if (type == "NiSortAdjustNode") {
        f.u32();
        if (f.version() < V(20, 0, 0, 3)) f.ref();
    }
}

void ReadGeometry(Fields& f, Parsed& p, std::string_view type) {
    ReadAVObject(f, p);
    // The shape itself holds only links; its vertices and triangles are in the data block, which
    // several shapes may share.
    p.data = f.ref();
    p.skin = f.ref();
    if (f.version() >= V(20, 2, 0, 5)) {
        std::uint32_t n = f.u32();
        if (f.fits(n, 8)) f.skip(std::uint64_t(n) * 8);
        f.u32(); // active material
        if (f.version() >= V(20, 2, 0, 7)) f.u8();
    } else if (f.version() >= V(10, 0, 1, 0)) {
        if (f.boolean()) {
            f.str();
            f.u32();
        }
    }
    // The other half of the rule in ReadAVObject: above stream 34 there is no property list, so
    // shader and alpha are linked directly.
    if (f.stream() > 34) {
        p.shader = f.ref();
        p.alpha = f.ref();
    }
    // Twelve bytes that would divide the triangles into levels are passed over, so the shape comes
    // out with all the triangles of its data.
    if (type == "BSLODTriShape") f.skip(12);
}

// Turns strips into triangles: every window of three, the winding flipped
// on odd ones; a window repeating a vertex is degenerate and dropped.
void StripsToTriangles(const std::vector<std::uint16_t>& points, std::size_t begin, std::size_t len,
                       std::vector<std::uint32_t>& out, std::uint32_t& dropped) {
    // For points 0 1 2 3 this gives (0, 1, 2) and then, flipped, (2, 1, 3), so both face the same
    // way. The parity counts from the strip's start and includes dropped windows, which keeps the
    // winding right after a repeated vertex. Fewer than three points give nothing. The caller
    // ensures that begin + len stays inside `points`.
    for (std::size_t i = 2; i < len; ++i) {
        std::uint32_t a = points[begin + i - 2], b = points[begin + i - 1], c = points[begin + i];
        if (a == b || b == c || a == c) {
            ++dropped;
            continue;
        }
        if (i & 1) std::swap(a, b);
        out.push_back(a);
        out.push_back(b);
        out.push_back(c);
    }
}

void ReadGeomData(Fields& f, Parsed& p, bool strips) {
    const std::uint32_t ver = f.version();
    if (ver >= V(10, 1, 0, 114)) f.u32(); // group
    // Sixteen bits, so the products with 3, 4 or 24 below cannot overflow. Each array is still
    // checked against what is left of the block before it is allocated.
    std::uint32_t n = f.u16();
    if (ver >= V(10, 1, 0, 0)) f.skip(2);
    if (f.boolean()) f.floats(p.positions, std::size_t(n) * 3);
    std::uint16_t dataFlags = 0;
    if (ver >= V(10, 0, 1, 0)) dataFlags = f.u16();
    const bool bethesda = ver == V(20, 2, 0, 7) && f.stream() > 0;
    if (bethesda && f.stream() > 34) f.u32(); // material CRC
    if (f.boolean()) {
        f.floats(p.normals, std::size_t(n) * 3);
        // Bit 0x1000 says that tangents and bitangents follow the normals, two vectors of 12 bytes
        // for each vertex. They are stepped over so that the bounding sphere is read from its
        // right place.
        if ((dataFlags & 0x1000) && ver >= V(10, 1, 0, 0) && f.fits(n, 24)) f.skip(std::uint64_t(n) * 24);
    }
    f.skip(16); // bounding sphere
    if (f.boolean()) f.floats(p.colors, std::size_t(n) * 4);
    std::uint32_t uvSets = bethesda ? (dataFlags & 1) : (dataFlags & 63);
    if (ver <= V(4, 2, 2, 0)) uvSets = f.u16();
    bool hasUv = true;
    if (ver <= V(4, 0, 0, 2)) hasUv = f.boolean();
    if (hasUv && uvSets > 0) {
        f.floats(p.uvs, std::size_t(n) * 2);
        // Only the first UV set is kept. With 100 vertices and 3 sets, the other two are 200 pairs
        // of floats, so 1600 bytes are passed over.
        if (uvSets > 1 && f.fits(std::uint64_t(uvSets - 1) * n, 8)) f.skip(std::uint64_t(uvSets - 1) * n * 8);
    }
    if (ver >= V(10, 0, 1, 0)) f.u16(); // consistency
    if (ver >= V(20, 0, 0, 4)) f.ref(); // additional data
    std::uint32_t tris = f.u16();
    if (!strips) {
        f.u32(); // triangle points
        bool has = ver >= V(10, 0, 1, 3) ? f.boolean() : true;
        if (has && f.fits(tris, 6)) {
            p.indices.resize(std::size_t(tris) * 3);
            for (auto& x : p.indices) x = f.u16();
        }
        // Groups of matching vertices, each a count and that many 16-bit numbers. They are of no
        // use here, but without block sizes the next block begins right after them.
        std::uint32_t groups = f.u16();
        for (std::uint32_t g = 0; g < groups && f.ok(); ++g) {
            std::uint32_t c = f.u16();
            if (f.fits(c, 2)) f.skip(std::uint64_t(c) * 2);
        }
    } else {
        std::uint32_t count = f.u16();
        std::vector<std::uint16_t> lengths;
        if (f.fits(count, 2)) {
            lengths.resize(count);
            for (auto& x : lengths) x = f.u16();
        }
        bool has = ver >= V(10, 0, 1, 3) ? f.boolean() : true;
        // The strip lengths are added up in 64 bits and the points checked as one run. As the
        // slices then walk through exactly that total, no strip can reach past the end of
        // `points`.
        std::uint64_t total = 0;
        for (auto l : lengths) total += l;
        if (has && f.fits(total, 2)) {
            std::vector<std::uint16_t> points(total);
            for (auto& x : points) x = f.u16();
            std::size_t at = 0;
            for (auto l : lengths) {
                StripsToTriangles(points, at, l, p.indices, p.droppedTriangles);
                at += l;
            }
        }
    }
}

void ReadTexDesc(Fields& f, std::uint32_t& source) {
    const std::uint32_t ver = f.version();
    source = f.ref();
    if (ver <= V(20, 0, 0, 5)) f.skip(8);
    if (ver >= V(20, 1, 0, 3)) f.u16();
    if (ver >= V(20, 5, 0, 4)) f.u16();
    if (ver <= V(20, 0, 0, 5)) f.u32();
    if (ver <= V(10, 4, 0, 1)) f.skip(4);
    if (ver <= V(4, 1, 0, 12)) f.u16();
    if (ver >= V(10, 1, 0, 0) && f.boolean()) f.skip(32);
}

void ReadTexturing(Fields& f, Parsed& p) {
    const std::uint32_t ver = f.version();
    ReadObjectNET(f, p, false);
    if (ver <= V(10, 0, 1, 2) || ver >= V(20, 1, 0, 2)) f.u16();
    if (ver >= V(3, 3, 0, 13) && ver <= V(20, 1, 0, 1)) f.u32(); // apply mode
    std::uint32_t count = f.u32();
    // An absent texture takes up just its boolean. A present one is recorded only when its whole
    // description could be read, so no half-read link gets into the list.
    auto slot = [&](NifTextureSlot s) {
        if (!f.ok() || !f.boolean()) return;
        std::uint32_t src = kNoRef;
        ReadTexDesc(f, src);
        if (f.ok()) p.sources.push_back({s, src});
    };
    slot(NifTextureSlot::Diffuse);
    slot(NifTextureSlot::Dark);
    slot(NifTextureSlot::Detail);
    slot(NifTextureSlot::Gloss);
    slot(NifTextureSlot::Glow);
    if (f.ok() && f.boolean()) { // bump map
        std::uint32_t src = kNoRef;
        ReadTexDesc(f, src);
        // The bump map has 24 bytes of its own settings after the usual description, so it cannot
        // go through the slot helper.
        f.skip(24);
        if (f.ok()) p.sources.push_back({NifTextureSlot::Normal, src});
    }
    const bool newer = ver >= V(20, 2, 0, 5);
    if (newer) {
        slot(NifTextureSlot::Normal);
        if (f.ok() && f.boolean()) {
            std::uint32_t src = kNoRef;
            ReadTexDesc(f, src);
            f.f32();
            if (f.ok()) p.sources.push_back({NifTextureSlot::Height, src});
        }
    }
    const std::uint32_t decalFrom = newer ? 8 : 6;
    for (std::uint32_t d = 0; d < 4 && f.ok(); ++d)
        if (count > decalFrom + d) slot(NifTextureSlot::Decal);
    if (ver >= V(10, 0, 1, 0)) {
        std::uint32_t n = f.u32();
        // Each entry takes at least the byte of its boolean, so a count larger than the bytes left
        // cannot be right.
        if (!f.fits(n, 1)) return;
        for (std::uint32_t i = 0; i < n && f.ok(); ++i)
            if (f.boolean()) {
                std::uint32_t src = kNoRef;
                ReadTexDesc(f, src);
                f.u32();
                if (f.ok()) p.sources.push_back({NifTextureSlot::Other, src});
            }
    }
}

void ReadSource(Fields& f, Parsed& p) {
    const std::uint32_t ver = f.version();
    ReadObjectNET(f, p, false);
    // The first byte tells whether the picture is a file of its own. If it is stored inside the
    // NIF, `file` stays empty, and Property then adds no texture for it.
    if (f.u8()) {
        p.file = f.str();
        if (ver >= V(10, 1, 0, 0)) f.ref();
    } else {
        if (ver <= V(10, 0, 1, 0)) f.u8();
        if (ver >= V(10, 1, 0, 0)) f.str();
        f.ref();
    }
    f.skip(12);
    f.u8();
    if (ver >= V(10, 1, 0, 103)) f.u8();
    if (ver >= V(20, 2, 0, 4)) f.u8();
}

void ReadShaderFlags(Fields& f, std::uint32_t& flags1, std::uint32_t& flags2) {
    // Below stream 132 there are two plain words of flags. Later streams have lists of four-byte
    // entries, which are passed over and leave both outputs as the caller set them.
    if (f.stream() < 132) {
        flags1 = f.u32();
        flags2 = f.u32();
        return;
    }
    std::uint32_t n = f.u32();
    if (f.fits(n, 4)) f.skip(std::uint64_t(n) * 4);
    if (f.stream() >= 152) {
        n = f.u32();
        if (f.fits(n, 4)) f.skip(std::uint64_t(n) * 4);
    }
}

void ReadLighting(Fields& f, Parsed& p) {
    ReadObjectNET(f, p, true);
    if (f.stream() >= 132 && f.remaining() >= 32) {
        // Development files differ in whether two plain flag words come
        // before the lists of flags; the link read as if they did is kept
        // too, and used when the other names no texture set.
        Fields alt = f;
        alt.skip(8);
        std::uint32_t a = 0, b = 0;
        ReadShaderFlags(alt, a, b);
        alt.skip(16);
        p.textureSetAlt = alt.ref();
    }
    std::uint32_t flags1 = 0, flags2 = 0;
    ReadShaderFlags(f, flags1, flags2);
    p.doubleSided = flags2 & 0x10;
    f.skip(16); // UV offset and scale
    p.textureSet = f.ref();
    p.emissive = f.vec3();
    p.emissiveMultiple = f.f32();
    // From stream 130 the remaining fields are not read and hasColors stays false. Property then
    // leaves the shape's colours alone, and the emissive values read above go unused.
    if (f.stream() < 130) {
        f.u32(); // clamp
        p.alphaValue = f.f32();
        f.f32(); // refraction
        p.glossiness = f.f32();
        p.specular = f.vec3();
        f.f32();
        p.hasColors = f.ok();
    }
}

void ReadEffect(Fields& f, Parsed& p) {
    ReadObjectNET(f, p, false);
    std::uint32_t flags1 = 0, flags2 = 0;
    ReadShaderFlags(f, flags1, flags2);
    p.doubleSided = flags2 & 0x10;
    f.skip(16);
    // The paths are stored in place with their lengths, even in versions where names are indices
    // into the header's strings, so this must be sized() and not str().
    std::string source = f.sized();
    f.skip(4 + 16);
    if (f.stream() >= 130) f.f32();
    auto e = f.vec3();
    p.alphaValue = f.f32();
    p.emissive = e;
    p.emissiveMultiple = f.f32();
    f.f32();
    std::string grey = f.sized();
    if (!f.ok()) return;
    // The order pushed here, source, greyscale, environment, normal, mask, has to match the slot
    // table for effects in Property. Empty paths are pushed too, so that later ones keep their
    // places.
    p.paths.push_back(source);
    p.paths.push_back(grey);
    if (f.stream() >= 130) {
        std::string env = f.sized(), normal = f.sized(), mask = f.sized();
        if (f.ok()) {
            p.paths.push_back(env);
            p.paths.push_back(normal);
            p.paths.push_back(mask);
        }
    }
    p.hasColors = true;
}

void ReadPPLighting(Fields& f, Parsed& p, bool textured) {
    ReadObjectNET(f, p, false);
    f.u16();
    f.skip(12); // type, flags, flags 2
    f.f32();
    f.u32(); // clamp
    // The two shader blocks share the fields up to here. One then links to a texture set, the
    // other names its single texture in place.
    if (textured)
        p.textureSet = f.ref();
    else
        p.paths.push_back(f.sized());
}

void ReadTextureSet(Fields& f, Parsed& p) {
    std::uint32_t n = f.u32();
    // Each path takes at least its four-byte length, which bounds the count before the loop
    // starts.
    if (!f.fits(n, 4)) return;
    for (std::uint32_t i = 0; i < n && f.ok(); ++i) p.paths.push_back(f.sized());
}

void ReadMaterial(Fields& f, Parsed& p) {
    ReadObjectNET(f, p, false);
    if (f.version() <= V(10, 0, 1, 2)) f.u16();
    // From stream 26 on the block has no ambient and diffuse colours, and both keep their default
    // of white.
    if (f.stream() < 26) {
        p.ambient = f.vec3();
        p.diffuse = f.vec3();
    }
    p.specular = f.vec3();
    p.emissive = f.vec3();
    p.glossiness = f.f32();
    p.alphaValue = f.f32();
    if (f.stream() > 21) p.emissiveMultiple = f.f32();
    p.hasColors = f.ok();
}

void ReadSkinInstance(Fields& f, Parsed& p) {
    f.ref(); // data
    // The only link needed: in Skyrim SE, Shape follows it from a skinned shape to the partition
    // that holds the vertices.
    if (f.version() >= V(10, 1, 0, 101)) p.partition = f.ref();
    f.ref();
    f.refs();
}

// Vertex attributes of the packed layout BSTriShape uses: the descriptor's
// low nibble is the vertex size in four-byte units, further nibbles the
// offsets of the UVs, normal, tangent and colour, and its top bits say
// which attributes are present.
struct VertexLayout {
    // Offsets and stride are in bytes. An offset means something only when the matching flag is
    // set.
    std::uint32_t stride = 0, uv = 0, normal = 0, color = 0;
    bool hasPosition = false, hasUv = false, hasNormal = false, hasColor = false, full = false;
};

constexpr std::uint64_t kVfVertex = 1, kVfUv = 2, kVfNormal = 8, kVfColors = 0x20, kVfFull = 0x400;

bool LayoutFor(std::uint64_t desc, std::uint32_t stream, VertexLayout& l) {
    // The descriptor 0x0001B00000650407 has attributes 0x1B, which include position, UV and
    // normal. Its low digit 7 gives a stride of 28 bytes, the UVs are at 4 * 4 = 16 and the normal
    // at 5 * 4 = 20.
    std::uint64_t attrs = desc >> 44;
    l.stride = std::uint32_t(desc & 0xf) * 4;
    l.uv = std::uint32_t((desc >> 8) & 0xf) * 4;
    l.normal = std::uint32_t((desc >> 16) & 0xf) * 4;
    l.color = std::uint32_t((desc >> 24) & 0xf) * 4;
    l.hasPosition = attrs & kVfVertex;
    l.hasUv = attrs & kVfUv;
    l.hasNormal = attrs & kVfNormal;
    l.hasColor = attrs & kVfColors;
    // Skyrim SE keeps positions as floats always; Fallout 4 says so per shape.
    l.full = stream == 100 || (attrs & kVfFull);
    // Once these pass, each attribute decoded lies inside its own vertex, so DecodeVertices needs
    // only n times the stride in bytes. A stride of 0 has to be refused: it would slip through
    // fits and would be divided by in ReadSkinPartition.
    if (l.stride == 0) return false;
    if (l.hasPosition && (l.full ? 12u : 6u) > l.stride) return false;
    if (l.hasUv && l.uv + 4 > l.stride) return false;
    if (l.hasNormal && l.normal + 3 > l.stride) return false;
    if (l.hasColor && l.color + 4 > l.stride) return false;
    return true;
}

void DecodeVertices(const std::uint8_t* d, std::size_t n, const VertexLayout& l, Parsed& p) {
    // The layout must have passed LayoutFor, and n * stride bytes must be there. Only attributes
    // that are present get an array; the others stay empty. Positions sit at the start of each
    // vertex, the rest at the offsets of the layout.
    if (l.hasPosition) p.positions.resize(n * 3);
    if (l.hasUv) p.uvs.resize(n * 2);
    if (l.hasNormal) p.normals.resize(n * 3);
    if (l.hasColor) p.colors.resize(n * 4);
    for (std::size_t i = 0; i < n; ++i, d += l.stride) {
        if (l.hasPosition) {
            float* o = &p.positions[i * 3];
            if (l.full) {
                o[0] = LeFloat(d), o[1] = LeFloat(d + 4), o[2] = LeFloat(d + 8);
            } else {
                o[0] = HalfToFloat(Le16(d)), o[1] = HalfToFloat(Le16(d + 2)), o[2] = HalfToFloat(Le16(d + 4));
            }
        }
        if (l.hasUv) {
            p.uvs[i * 2] = HalfToFloat(Le16(d + l.uv));
            p.uvs[i * 2 + 1] = HalfToFloat(Le16(d + l.uv + 2));
        }
        if (l.hasNormal)
            for (int k = 0; k < 3; ++k) p.normals[i * 3 + k] = d[l.normal + k] * (2.0f / 255.0f) - 1.0f;
        if (l.hasColor)
            for (int k = 0; k < 4; ++k) p.colors[i * 4 + k] = d[l.color + k] * (1.0f / 255.0f);
    }
}

void ReadBSTri(Fields& f, Parsed& p, std::string_view type) {
    ReadAVObject(f, p);
    f.skip(16); // bounding sphere
    if (f.stream() >= 155) f.skip(24);
    p.skin = f.ref();
    p.shader = f.ref();
    p.alpha = f.ref();
    std::uint64_t desc = f.u64();
    // The triangle count is four bytes wide from stream 130 and two before, while the vertex count
    // stays at two.
    std::uint32_t tris = f.stream() >= 130 ? f.u32() : f.u16();
    std::uint32_t n = f.u16();
    std::uint32_t dataSize = f.u32();
    if (!f.ok()) return;
    // A size of 0 means that the shape keeps no vertices or triangles here, as with Skyrim SE's
    // skinned shapes. The arrays stay empty, and Shape takes that as the sign to look in the skin
    // partition.
    if (dataSize > 0) {
        VertexLayout l;
        if (!LayoutFor(desc, f.stream(), l)) return f.fail();
        if (!f.fits(n, l.stride)) return;
        DecodeVertices(f.here(), n, l, p);
        f.skip(std::uint64_t(n) * l.stride);
        // The triangles follow the vertices directly, three 16-bit numbers each. Whether they name
        // existing vertices is checked later, in Shape.
        if (!f.fits(tris, 6)) return;
        p.indices.resize(std::size_t(tris) * 3);
        for (auto& x : p.indices) x = f.u16();
    }
    if (type == "BSDynamicTriShape") {
        // In this stream a block of particle data may come before the dynamic vertices. It has to
        // be passed over to reach them; for the other shape types nothing read here comes after
        // it, so they stop earlier.
        if (f.stream() == 100) {
            std::uint32_t particles = f.u32();
            if (particles > 0) f.skip(std::uint64_t(n) * 12 + std::uint64_t(tris) * 6);
        }
        std::uint32_t bytes = f.u32();
        std::uint32_t count = bytes / 16;
        if (!f.fits(count, 16) || !f.ok()) return;
        // The dynamic positions are four floats for each vertex, of which the first three are
        // used, and they replace those decoded above. This is done only when there is exactly one
        // for each vertex, since otherwise positions and the other attributes would no longer
        // match.
        if (count == n) {
            p.positions.resize(std::size_t(n) * 3);
            const std::uint8_t* d = f.here();
            for (std::size_t i = 0; i < n; ++i)
                for (int k = 0; k < 3; ++k) p.positions[i * 3 + k] = LeFloat(d + i * 16 + k * 4);
        }
        f.skip(bytes);
    }
}

// Skyrim SE's skinned shapes keep their vertices in the skin partition, with
// the triangles of each partition in its own numbering of them.
void ReadSkinPartition(Fields& f, Parsed& p) {
    std::uint32_t parts = f.u32();
    if (f.stream() != 100) return; // only the vertices Skyrim SE keeps here matter
    std::uint32_t dataSize = f.u32();
    std::uint32_t vertexSize = f.u32();
    std::uint64_t desc = f.u64();
    if (!f.ok()) return;
    VertexLayout l;
    if (dataSize > 0) {
        // The order of these tests matters: LayoutFor refuses a stride of 0, and the stride must
        // equal vertexSize, so the remainder is never taken by zero. A size that is not a whole
        // number of vertices fails the block.
        if (!LayoutFor(desc, f.stream(), l) || l.stride != vertexSize || dataSize % vertexSize)
            return f.fail();
        if (!f.fits(dataSize, 1)) return;
        DecodeVertices(f.here(), dataSize / vertexSize, l, p);
        f.skip(dataSize);
    }
    // Each partition starts with five 16-bit counts, hence at least ten bytes. They are its
    // vertices, triangles, bones, strips and weights per vertex, and they set the lengths of all
    // that follows.
    if (!f.fits(parts, 10)) return;
    for (std::uint32_t i = 0; i < parts && f.ok(); ++i) {
        std::uint32_t nv = f.u16(), nt = f.u16(), nb = f.u16(), ns = f.u16(), nw = f.u16();
        if (f.fits(nb, 2)) f.skip(std::uint64_t(nb) * 2);
        // Translates the partition's own vertex numbers into those of the shared vertex array.
        std::vector<std::uint16_t> map;
        if (f.boolean() && f.fits(nv, 2)) {
            map.resize(nv);
            for (auto& x : map) x = f.u16();
        }
        if (f.boolean() && f.fits(std::uint64_t(nv) * nw, 4)) f.skip(std::uint64_t(nv) * nw * 4);
        std::vector<std::uint16_t> lengths;
        if (f.fits(ns, 2)) {
            lengths.resize(ns);
            for (auto& x : lengths) x = f.u16();
        }
        std::vector<std::uint32_t> local;
        if (f.boolean()) {
            // A partition stores its triangles either as strips or as a plain list; having any
            // strips decides for the strips.
            if (ns) {
                std::uint64_t total = 0;
                for (auto x : lengths) total += x;
                if (f.fits(total, 2)) {
                    std::vector<std::uint16_t> points(total);
                    for (auto& x : points) x = f.u16();
                    std::size_t at = 0;
                    for (auto len : lengths) {
                        StripsToTriangles(points, at, len, local, p.droppedTriangles);
                        at += len;
                    }
                }
            } else if (f.fits(nt, 6)) {
                local.resize(std::size_t(nt) * 3);
                for (auto& x : local) x = f.u16();
            }
        }
        if (f.boolean() && f.fits(std::uint64_t(nv) * nw, 1)) f.skip(std::uint64_t(nv) * nw);
        f.skip(2); // LOD level, global buffer
        f.u64();   // vertex descriptor
        // Another run of triangles is stepped over. The ones used are those in `local`, taken
        // through the map.
        if (f.fits(nt, 6)) f.skip(std::uint64_t(nt) * 6);
        // With a map of 5, 9, 12 the local triangle 0, 2, 1 becomes 5, 12, 9. A number outside the
        // map fails the whole block, and so does any triangle in a partition that came without a
        // map.
        for (auto x : local) {
            if (x >= map.size()) {
                f.fail();
                break;
            }
            p.indices.push_back(map[x]);
        }
    }
}

bool EndsWithCaseBlind(std::string_view s, std::string_view tail) {
    // The tail must be given in lower case, as only the letters of `s` are folded, and only A to
    // Z.
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char a = s[s.size() - tail.size() + i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != tail[i]) return false;
    }
    return true;
}

// Fallout 4's material files, as far as the layout of their first versions
// (up to 2) is known: the common part, then the texture paths.
bool ReadMaterialFile(const std::vector<std::uint8_t>& bytes, NifShape& s, std::string& why) {
    // A material file is no NIF block, but Fields gives it the same bounds checks. The version
    // passed matters only to boolean() and str(), which are not used here; booleans are read as
    // single bytes and strings with their lengths.
    Fields f(bytes.data(), bytes.size(), V(20, 2, 0, 7), 130, nullptr);
    std::uint32_t magic = f.u32();
    const bool lighting = magic == 0x4D534742u; // "BGSM"
    const bool effect = magic == 0x4D454742u;   // "BGEM"
    if (!lighting && !effect) return why = "it is not a material file", false;
    std::uint32_t version = f.u32();
    if (version > 2) return why = "its layout version " + std::to_string(version) + " is not read", false;
    f.skip(4 + 16); // tiling, UV offset and scale
    s.alpha = f.f32();
    bool blend = f.u8() != 0;
    f.skip(8);
    s.alphaThreshold = f.u8();
    bool test = f.u8() != 0;
    f.skip(3); // depth write and test, reflections
    f.u8();    // wet reflections
    f.u8();    // decal
    s.doubleSided = f.u8() != 0;
    f.skip(4); // decal fade, occluder, refraction, its falloff
    f.f32();   // refraction power
    f.u8();    // environment mapping
    f.f32();   // its mask scale
    f.u8();    // greyscale to palette
    static const NifTextureSlot lightingSlots[] = {
        NifTextureSlot::Diffuse,     NifTextureSlot::Normal, NifTextureSlot::Specular,
        NifTextureSlot::Greyscale,   NifTextureSlot::Environment, NifTextureSlot::Glow,
        NifTextureSlot::Inner,       NifTextureSlot::Wrinkles, NifTextureSlot::Displacement};
    static const NifTextureSlot effectSlots[] = {NifTextureSlot::Diffuse, NifTextureSlot::Greyscale,
                                                 NifTextureSlot::Environment, NifTextureSlot::Normal,
                                                 NifTextureSlot::EnvironmentMask};
    std::vector<NifTexture> textures;
    const NifTextureSlot* slots = lighting ? lightingSlots : effectSlots;
    const std::size_t count = lighting ? std::size(lightingSlots) : std::size(effectSlots);
    // The paths come in a fixed order, so the slot tables must keep theirs. The index stored with
    // a texture is its place in the file, so it does not shift when empty paths are left out.
    for (std::size_t i = 0; i < count; ++i) {
        std::string path = f.sized();
        if (!f.ok()) break;
        while (!path.empty() && path.back() == '\0') path.pop_back();
        for (char c : path)
            if (static_cast<unsigned char>(c) < 0x20) return why = "its texture paths are damaged", false;
        if (!path.empty()) textures.push_back({slots[i], std::uint32_t(i), path});
    }
    if (!f.ok()) return why = "it ends before its texture paths", false;
    // Replaced only once the full list has been read, so a file that ends early or has damaged
    // paths leaves the shape with the textures it had.
    s.textures = std::move(textures);
    // The material can switch blending and testing on, but not off if something applied earlier
    // had set them.
    s.alphaBlend = s.alphaBlend || blend;
    s.alphaTest = s.alphaTest || test;
    return true;
}

// Reads one file into the model it is given, in passes that depend on each other. Header fills the
// tables of types, sizes and strings; Blocks parses each block into parsed_; Footer finds the
// roots; Scene walks from them and builds the shapes; Summarise adds bounds and notes. It holds
// references to its arguments, so it must not outlive them, and it is meant for a single Run.
class Reader {
  public:
    Reader(std::span<const std::uint8_t> file, NifModel& m, const NifFileLookup& material)
        : file_(file), m_(m), material_(material) {}

    std::string Run() {
        // Only the header can make the read fail as a whole. Trouble in later passes becomes a
        // note, and whatever could be read is kept.
        if (std::string e = Header(); !e.empty()) return e;
        Blocks();
        Footer();
        Scene();
        Summarise();
        return {};
    }

  private:
    std::span<const std::uint8_t> file_;
    NifModel& m_;
    const NifFileLookup& material_;
    std::vector<std::uint16_t> typeIndex_;
    std::vector<std::string> types_;
    std::vector<std::uint32_t> sizes_;
    bool hasSizes_ = false;
    std::size_t dataStart_ = 0, footer_ = 0;
    bool footerKnown_ = false;
    // What was read of each block; none for a block not read or damaged.
    std::vector<std::unique_ptr<Parsed>> parsed_;
    // Two running totals with their limits: bytes copied into shapes, held down by Spend, and
    // bytes tried while searching for block starts, counted by Chain and checked by Resync.
    std::uint64_t copied_ = 0, copyBudget_ = 0, work_ = 0, workBudget_ = 0;
    std::size_t resynced_ = 0, skipped_ = 0;
    std::vector<char> readable_; // per block type
    bool overBudget_ = false;
    // One mark for each block. It ends cycles in the links and keeps a block reached by two
    // parents from being taken twice.
    std::vector<char> visited_;
    std::unordered_map<std::string, std::uint32_t> unread_;
    std::uint32_t hidden_ = 0;

    void Note(std::string s) {
        // The cap keeps a badly damaged file, with trouble in thousands of blocks, from filling
        // the model with notes.
        if (m_.notes.size() < 200) m_.notes.push_back(std::move(s));
    }

    std::string Header() {
        ByteReader r(file_.data(), file_.size());
        std::size_t lineEnd = 0;
        // The version line must end within the first 128 bytes, so a large file of another kind is
        // turned away without being searched to its end.
        const std::size_t scan = std::min<std::size_t>(file_.size(), 128);
        while (lineEnd < scan && file_[lineEnd] != '\n') ++lineEnd;
        if (lineEnd == scan) return "not a NIF file: no version line";
        std::string_view line(reinterpret_cast<const char*>(file_.data()), lineEnd);
        if (!line.starts_with("Gamebryo File Format, Version ") &&
            !line.starts_with("NetImmerse File Format, Version "))
            return "not a NIF file: the version line is \"" + std::string(line.substr(0, 60)) + "\"";
        m_.versionLine = std::string(line);
        r.seek(lineEnd + 1);
        auto cut = [] { return std::string("the NIF header is cut short"); };
        std::uint32_t ver = 0;
        if (!r.u32(ver)) return cut();
        m_.version = ver;
        if (ver != V(4, 0, 0, 2) && ver != V(20, 0, 0, 4) && ver != V(20, 0, 0, 5) && ver != V(20, 2, 0, 7))
            return "NIF version " + NifVersionText(ver) + " is not read";
        if (ver >= V(20, 0, 0, 4)) {
            std::uint8_t endian = 1;
            if (!r.u8(endian)) return cut();
            if (endian == 0) return "big-endian NIF files are not read";
            m_.bigEndian = false;
        }
        if (ver >= V(10, 0, 1, 8) && !r.u32(m_.userVersion)) return cut();
        std::uint32_t numBlocks = 0;
        if (!r.u32(numBlocks)) return cut();
        const std::uint32_t uv = m_.userVersion;
        if (ver >= V(10, 0, 1, 0) && (uv >= 10 || (uv == 1 && ver != V(10, 2, 0, 0)))) {
            if (!r.u32(m_.stream)) return cut();
            // A length byte and that many characters, read past and not kept. How many there are
            // depends on the stream: 100 has three, 130 has four. A wrong number would shift the
            // type list that follows.
            auto shortString = [&r] {
                std::uint8_t n = 0;
                return r.u8(n) && r.skip(n);
            };
            if (!shortString()) return cut();
            if (m_.stream > 130) {
                std::uint32_t x;
                if (!r.u32(x)) return cut();
            }
            if (m_.stream < 131 && !shortString()) return cut();
            if (!shortString()) return cut();
            if (m_.stream >= 103 && !shortString()) return cut();
        }
        if (ver >= V(5, 0, 0, 1)) {
            std::uint16_t numTypes = 0;
            if (!r.u16(numTypes)) return cut();
            types_.reserve(numTypes);
            for (std::uint32_t i = 0; i < numTypes; ++i) {
                std::uint32_t n = 0;
                if (!r.u32(n) || !r.need(n)) return cut();
                types_.emplace_back(reinterpret_cast<const char*>(file_.data() + r.pos()), n);
                r.skip(n);
            }
            if (!r.need(std::uint64_t(numBlocks) * 2)) return cut();
            typeIndex_.resize(numBlocks);
            for (auto& t : typeIndex_) {
                r.u16(t);
                // Only the low fifteen bits are the index; the top bit has to go before the number
                // is compared with the list.
                t &= 0x7fff;
                if (t >= types_.size()) return "the NIF header names a block type that is not in its list";
            }
        } else {
            // Each block starts with its type's name; at least those four bytes.
            if (numBlocks > r.remaining() / 4) return cut();
        }
        if (ver >= V(20, 2, 0, 5)) {
            if (!r.need(std::uint64_t(numBlocks) * 4)) return cut();
            sizes_.resize(numBlocks);
            for (auto& s : sizes_) r.u32(s);
            hasSizes_ = true;
        }
        if (ver >= V(20, 1, 0, 1)) {
            std::uint32_t n = 0, maxLen = 0;
            // Each string takes at least its four-byte length, so this bounds the count before
            // reserve uses it. The longest length is read only to get past it.
            if (!r.u32(n) || !r.u32(maxLen) || n > r.remaining() / 4) return cut();
            m_.strings.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                std::uint32_t len = 0;
                if (!r.u32(len) || !r.need(len)) return cut();
                m_.strings.emplace_back(reinterpret_cast<const char*>(file_.data() + r.pos()), len);
                r.skip(len);
            }
        }
        if (ver >= V(5, 0, 0, 6)) {
            std::uint32_t n = 0;
            if (!r.u32(n) || !r.skip(std::uint64_t(n) * 4)) return cut();
        }
        dataStart_ = r.pos();
        // Both lists are as long as the header's count and are indexed by block number, so a link
        // checked against one is valid for the other.
        m_.blocks.resize(numBlocks);
        parsed_.resize(numBlocks);
        if (hasSizes_) {
            // Blocks lie end to end, so each offset is the sum of the sizes before it. From 500,
            // sizes of 40 and 60 put the blocks at 500 and 540 and the footer at 600. If the sum
            // passes the end of the file, the footer counts as unknown.
            std::uint64_t at = dataStart_;
            for (std::uint32_t i = 0; i < numBlocks; ++i) {
                m_.blocks[i].type = types_[typeIndex_[i]];
                m_.blocks[i].offset = at;
                m_.blocks[i].size = sizes_[i];
                at += sizes_[i];
            }
            footer_ = at <= file_.size() ? std::size_t(at) : file_.size();
            footerKnown_ = at <= file_.size();
        } else if (!typeIndex_.empty()) {
            // Without sizes the types are still known ahead of reading, and Resync relies on that
            // to choose which block to search for.
            for (std::uint32_t i = 0; i < numBlocks; ++i) m_.blocks[i].type = types_[typeIndex_[i]];
        }
        return {};
    }

    // Returns whether the type is one read here, not whether the reading went well; that is for
    // f.ok() to say. Readable depends on the difference, as it calls this with no bytes at all.
    bool Parse(Fields& f, Parsed& p, const std::string& type) {
        if (IsNodeType(type) || type == "NiSwitchNode" || type == "NiLODNode") {
            p.kind = type == "NiSwitchNode" ? Kind::Switch : type == "NiLODNode" ? Kind::Lod : Kind::Node;
            ReadNode(f, p, type);
        } else if (type == "NiTriShape" || type == "NiTriStrips" || type == "BSLODTriShape") {
            p.kind = Kind::Geometry;
            ReadGeometry(f, p, type);
        } else if (type == "NiTriShapeData" || type == "NiTriStripsData") {
            p.kind = Kind::GeomData;
            ReadGeomData(f, p, type == "NiTriStripsData");
        } else if (IsBSTriType(type)) {
            p.kind = Kind::BSTri;
            // These layouts are read only from stream 100. In an earlier one the type counts as
            // not read, as do the two shader types below before stream 83.
            if (f.stream() < 100) return false;
            ReadBSTri(f, p, type);
        } else if (type == "NiAlphaProperty") {
            p.kind = Kind::Alpha;
            ReadObjectNET(f, p, false);
            p.flags = f.u16();
            p.threshold = f.u8();
        } else if (type == "NiMaterialProperty") {
            p.kind = Kind::Material;
            ReadMaterial(f, p);
        } else if (type == "NiTexturingProperty") {
            p.kind = Kind::Texturing;
            ReadTexturing(f, p);
        } else if (type == "NiSourceTexture") {
            p.kind = Kind::Source;
            ReadSource(f, p);
        } else if (type == "BSShaderTextureSet") {
            p.kind = Kind::TextureSet;
            ReadTextureSet(f, p);
        } else if (type == "BSLightingShaderProperty") {
            p.kind = Kind::Lighting;
            if (f.stream() < 83) return false;
            ReadLighting(f, p);
        } else if (type == "BSEffectShaderProperty") {
            p.kind = Kind::Effect;
            if (f.stream() < 83) return false;
            ReadEffect(f, p);
        } else if (type == "BSShaderPPLightingProperty" || type == "Lighting30ShaderProperty") {
            p.kind = Kind::PPLighting;
            ReadPPLighting(f, p, true);
        } else if (type == "BSShaderNoLightingProperty") {
            p.kind = Kind::NoLighting;
            ReadPPLighting(f, p, false);
        } else if (type == "NiSkinInstance" || type == "BSDismemberSkinInstance") {
            p.kind = Kind::SkinInstance;
            ReadSkinInstance(f, p);
            if (type == "BSDismemberSkinInstance") {
                std::uint32_t n = f.u32();
                if (f.fits(n, 4)) f.skip(std::uint64_t(n) * 4);
            }
        } else if (type == "NiSkinPartition") {
            p.kind = Kind::SkinPartition;
            ReadSkinPartition(f, p);
        } else if (!hasSizes_ && ReadIgnored(f, p, type)) {
            p.kind = Kind::Ignored;
        } else {
            return false;
        }
        return true;
    }

    // Blocks nothing is drawn from, read whole only where the file gives no
    // sizes to step over them.
    static bool ReadIgnored(Fields& f, Parsed& p, std::string_view type) {
        const bool extra = type == "NiStringExtraData" || type == "NiIntegerExtraData" ||
                           type == "BSXFlags" || type == "NiBinaryExtraData";
        if (extra) {
            if (f.version() >= V(10, 0, 1, 0)) p.name = f.str();
            if (f.version() <= V(4, 2, 2, 0)) f.skip(8);
            if (type == "NiStringExtraData")
                f.str();
            else if (type == "NiBinaryExtraData")
                f.sized();
            else
                f.u32();
            return true;
        }
        if (type == "bhkCollisionObject" || type == "bhkSPCollisionObject" || type == "bhkNiCollisionObject") {
            f.skip(10);
            return true;
        }
        // Properties that change nothing drawn here: the common part and
        // their flags, and what a few add.
        const bool property = type == "NiVertexColorProperty" || type == "NiZBufferProperty" ||
                              type == "NiSpecularProperty" || type == "NiWireframeProperty" ||
                              type == "NiShadeProperty" || type == "NiDitherProperty";
        if (property) {
            ReadObjectNET(f, p, false);
            f.u16();
            if (type == "NiVertexColorProperty" && f.version() <= V(20, 0, 0, 5)) f.skip(8);
            if (type == "NiZBufferProperty" && f.version() >= V(4, 1, 0, 12) && f.version() <= V(20, 0, 0, 5))
                f.u32();
            return true;
        }
        return false;
    }

    void Blocks() {
        const std::size_t n = m_.blocks.size();
        std::size_t at = dataStart_;
        for (std::size_t i = 0; i < n; ++i) {
            NifBlock& b = m_.blocks[i];
            Parsed p;
            if (hasSizes_) {
                // Offsets only grow, so once one block passes the end of the file, those after it
                // do too, and the loop can stop.
                if (b.offset + b.size > file_.size()) {
                    Note("block " + std::to_string(i) + " (" + b.type + ") runs past the end of the file; it and the " +
                         std::to_string(n - i - 1) + " after it are not read");
                    break;
                }
                // The reader sees just this block's bytes. Damage in one block cannot spill into
                // the next, whose place is known from the sizes.
                Fields f(file_.data() + b.offset, b.size, m_.version, m_.stream, &m_.strings);
                bool known = Parse(f, p, b.type);
                if (!known) {
                    ++unread_[b.type];
                    continue;
                }
                p.ok = f.ok();
                if (!p.ok) {
                    Note("block " + std::to_string(i) + " (" + b.type + ") is damaged and was skipped");
                    continue;
                }
            } else {
                // With no sizes the reader gets the whole rest of the file, and where it stops is
                // where the next block begins. Each block reader must therefore consume its block
                // to the last byte.
                Fields head(file_.data() + at, file_.size() - at, m_.version, m_.stream, &m_.strings);
                if (types_.empty()) {
                    b.type = head.sized();
                    if (!head.ok()) {
                        Note("the file ends inside block " + std::to_string(i) + "; the rest is not read");
                        break;
                    }
                    at += head.pos();
                }
                b.offset = at;
                Fields f(file_.data() + at, file_.size() - at, m_.version, m_.stream, &m_.strings);
                bool known = Parse(f, p, b.type);
                p.ok = known && f.ok();
                if (!p.ok) {
                    const std::size_t from = i, fromAt = at;
                    if (!types_.empty() && Resync(i, at)) {
                        ++resynced_;
                        skipped_ += i - from;
                        // The size of a hidden block is known only if it was the only one passed
                        // over. With several, the borders between them remain unknown.
                        if (i == from + 1) m_.blocks[from].size = std::uint32_t(at - fromAt);
                        --i; // read block i at its place next
                        continue;
                    }
                    // No block that could be read is left, but the roots may still be found from
                    // the file's end, so that the scene can be built from the blocks read so far.
                    if (!types_.empty() && AllUnreadFrom(from) && FooterFromEnd()) {
                        skipped_ += n - from;
                        ++resynced_;
                        NoteResynced();
                        return;
                    }
                    Note("block " + std::to_string(i) + " (" + b.type + ") is " +
                         (known ? "damaged" : "of a type not read") +
                         "; this version gives no block sizes, so it and the " + std::to_string(n - i - 1) +
                         " after it are left out");
                    NoteResynced();
                    footerKnown_ = false;
                    return;
                }
                b.size = std::uint32_t(f.pos());
                at += f.pos();
            }
            b.name = p.name;
            // Ignored blocks served only to advance the position. They are not marked as read and
            // get no entry in parsed_, so links to them resolve to nothing.
            b.read = p.kind != Kind::Ignored;
            if (b.read) parsed_[i] = std::make_unique<Parsed>(std::move(p));
        }
        if (!hasSizes_) {
            footer_ = at;
            footerKnown_ = true;
            NoteResynced();
        }
    }

    void NoteResynced() {
        if (resynced_)
            Note(std::to_string(skipped_) + (skipped_ == 1 ? " block" : " blocks") +
                 " of types not read were stepped over by finding where the next block begins (this version "
                 "gives no block sizes)");
        resynced_ = 0;
    }

    // Whether block k is of a type read here (a known type reads nothing
    // from an empty block and still says it knows it); once per type.
    bool Readable(std::size_t k) {
        if (readable_.empty()) {
            // Tests each type once with an empty reader and keeps the answer. The answer depends
            // on version, stream and hasSizes_, so the header must have been read. Types that
            // ReadIgnored can pass through count as readable too.
            readable_.resize(types_.size());
            for (std::size_t t = 0; t < types_.size(); ++t) {
                Fields none(nullptr, 0, m_.version, m_.stream, nullptr);
                Parsed p;
                readable_[t] = Parse(none, p, types_[t]);
            }
        }
        return k < typeIndex_.size() && readable_[typeIndex_[k]];
    }

    bool AllUnreadFrom(std::size_t from) {
        for (std::size_t k = from + 1; k < m_.blocks.size(); ++k)
            if (Readable(k)) return false;
        return true;
    }

    // Where a version gives no sizes, a block of a type not read hides where
    // the next one begins. The header still names every block's type, so the
    // next block of a type that is read is looked for after it: the first
    // offset from which it and the blocks after it read cleanly, their names
    // plausible, up to the next block not read or to a footer that ends the
    // file. The search is bounded by a multiple of the file's size.
    bool Resync(std::size_t& i, std::size_t& at) {
        const std::size_t n = m_.blocks.size();
        // Blocks in a row that cannot be read are taken as one gap, since only a readable block
        // can be recognised.
        std::size_t j = i + 1;
        while (j < n && !Readable(j)) ++j;
        if (j == n) return false;
        // Set once for the file, so all searches share it. A file of 1 MiB gets 16 MiB and 256 KiB
        // more; after that the search gives up and the rest of the blocks are left out. `i` and
        // `at` change only on success.
        if (workBudget_ == 0) workBudget_ = std::uint64_t(file_.size()) * 16 + (std::uint64_t(1) << 18);
        for (std::size_t x = at + 1; x + 4 <= file_.size(); ++x) {
            if (work_ > workBudget_) return false;
            if (Chain(j, x)) {
                i = j;
                at = x;
                return true;
            }
        }
        return false;
    }

    bool Chain(std::size_t j, std::size_t at) {
        for (std::size_t k = j; k < m_.blocks.size(); ++k) {
            // Reaching an unreadable type ends the proof with success, provided at least one block
            // before it read cleanly. If the chain runs to the last block instead, the footer must
            // fit as well.
            if (!Readable(k)) return k > j;
            Fields f(file_.data() + at, file_.size() - at, m_.version, m_.stream, &m_.strings);
            f.setStrict();
            Parsed p;
            const bool known = Parse(f, p, m_.blocks[k].type);
            // The extra 1 makes an attempt that fails on its first field count too, so the budget
            // runs out even when nothing is consumed.
            work_ += f.pos() + 1;
            if (!known || !f.ok()) return false;
            at += f.pos();
        }
        return FooterEndsFileAt(at);
    }

    bool FooterEndsFileAt(std::size_t at) {
        Fields f(file_.data() + at, file_.size() - at, m_.version, m_.stream, nullptr);
        auto roots = f.refs();
        // The footer must have at least one root, end exactly with the file and name only existing
        // blocks. This strictness matters because it confirms a guessed position.
        if (!f.ok() || f.remaining() != 0 || roots.empty()) return false;
        for (auto r : roots)
            if (r >= m_.blocks.size()) return false;
        return true;
    }

    // The footer found from the end of the file, when the blocks before it
    // cannot be walked to it.
    bool FooterFromEnd() {
        // A footer with r roots takes 4 * (r + 1) bytes, so one root means the last 8 bytes of the
        // file. Up to 16 roots are tried, and the count stored there must be the very r that led
        // to the place.
        for (std::size_t r = 1; r <= 16 && 4 * (r + 1) <= file_.size(); ++r) {
            const std::size_t at = file_.size() - 4 * (r + 1);
            if (ByteReader::le32(file_.data() + at) == r && FooterEndsFileAt(at)) {
                footer_ = at;
                footerKnown_ = true;
                return true;
            }
        }
        return false;
    }

    void Footer() {
        if (footerKnown_) {
            Fields f(file_.data() + footer_, file_.size() - footer_, m_.version, m_.stream, nullptr);
            auto roots = f.refs();
            if (f.ok()) {
                for (auto r : roots)
                    if (r < m_.blocks.size()) m_.roots.push_back(r);
                return;
            }
        }
        // No roots to start from: the first node read (or else the first
        // shape) stands for them.
        for (int pass = 0; pass < 2 && m_.roots.empty(); ++pass)
            for (std::uint32_t i = 0; i < parsed_.size(); ++i) {
                const Parsed* p = Get(i);
                if (!p) continue;
                const bool node = p->kind == Kind::Node || p->kind == Kind::Switch || p->kind == Kind::Lod;
                const bool shape = p->kind == Kind::Geometry || p->kind == Kind::BSTri;
                if (pass == 0 ? node : shape) {
                    Note("the list of roots is missing; block " + std::to_string(i) + " is taken as the root");
                    m_.roots.push_back(i);
                    break;
                }
            }
    }

    const Parsed* At(std::uint32_t i, Kind k) const {
        // Follows a link only if the number is in range, the block was read and it is of the
        // wanted kind. A null return covers all three cases, so callers need no checks of their
        // own on numbers from the file.
        const Parsed* p = Get(i);
        return p && p->kind == k ? p : nullptr;
    }

    const Parsed* Get(std::uint32_t i) const {
        return i < parsed_.size() && parsed_[i] ? parsed_[i].get() : nullptr;
    }

    void Scene() {
        visited_.assign(parsed_.size(), 0);
        // A file of 1 MiB may fill shapes with up to 16 + 64 = 80 MiB. The fixed part leaves room
        // for small files whose shapes rightly share data.
        copyBudget_ = std::uint64_t(file_.size()) * 16 + (std::uint64_t(64) << 20);
        for (auto r : m_.roots) Walk(r, NifTransform{}, {}, 0);
    }

    // `props` is passed by value so that what a node overrides holds for its own branch only; its
    // siblings still get the list of their parent.
    void Walk(std::uint32_t i, const NifTransform& parent, std::vector<std::uint32_t> props, int depth) {
        if (i >= parsed_.size() || visited_[i] || !parsed_[i]) return;
        const Parsed& p = *parsed_[i];
        if (depth > kMaxDepth) {
            Note("the scene is nested deeper than " + std::to_string(kMaxDepth) + " nodes; the rest is left out");
            return;
        }
        // Marked before the hidden test and before the children, so a hidden block is counted once
        // and a child that links back up finds its ancestor already taken.
        visited_[i] = 1;
        if (p.hidden) { // culled: the games do not draw it, nor what is below
            ++hidden_;
            return;
        }
        const std::string& type = m_.blocks[i].type;
        NifTransform world = parent * p.local;
        // Properties below override those above, one of each kind, so the
        // list stays short however many a file names.
        for (auto pr : p.properties) {
            const Parsed* q = Get(pr);
            if (!q) continue;
            // Looks for a property of the same group that came from above and puts the nearer one
            // in its place. Get(o) cannot be null here, as only numbers that resolved were ever
            // added.
            auto same = std::find_if(props.begin(), props.end(),
                                     [&](std::uint32_t o) { return Group(Get(o)->kind) == Group(q->kind); });
            if (same != props.end())
                *same = pr;
            else
                props.push_back(pr);
        }
        if (p.kind == Kind::Node || p.kind == Kind::Switch || p.kind == Kind::Lod) {
            // What lies below these is collision geometry, which is not part of what is drawn.
            if (type == "RootCollisionNode" || type == "AvoidNode") return;
            if (p.kind == Kind::Switch) {
                // Only the chosen child is shown; an index past the list shows none.
                if (p.switchIndex < p.children.size()) Walk(p.children[p.switchIndex], world, props, depth + 1);
            } else if (p.kind == Kind::Lod) {
                // Only the first level is taken, so the different levels of one object do not end
                // up on top of each other.
                if (!p.children.empty()) Walk(p.children[0], world, props, depth + 1);
            } else {
                for (auto c : p.children) Walk(c, world, props, depth + 1);
            }
        } else if (p.kind == Kind::Geometry || p.kind == Kind::BSTri) {
            Shape(i, world, props);
        }
    }

    static int Group(Kind k) {
        switch (k) {
        case Kind::Lighting:
        case Kind::Effect:
        case Kind::PPLighting:
        // All shader kinds share one group, so a shader lower down replaces one of another kind
        // above it instead of being applied on top of it.
        case Kind::NoLighting: return int(Kind::Lighting);
        default: return int(k);
        }
    }

    // Shapes may share their data; what is copied out stays within a
    // multiple of the file's size.
    bool Spend(const Parsed& geom) {
        // All five arrays have elements of four bytes. A thousand vertices with all attributes are
        // 12,000 floats and a thousand triangles 3,000 indices, so 60,000 bytes. The total is
        // never reduced, so once it is over the budget all further shapes are refused, however
        // small.
        const std::uint64_t bytes = (geom.positions.size() + geom.normals.size() + geom.uvs.size() +
                                     geom.colors.size() + geom.indices.size()) * 4;
        copied_ += bytes;
        if (copied_ <= copyBudget_) return true;
        if (!overBudget_)
            Note("the shapes share more data than the file could hold; the rest are left out");
        overBudget_ = true;
        return false;
    }

    void Shape(std::uint32_t i, const NifTransform& world, const std::vector<std::uint32_t>& props) {
        const Parsed& p = *parsed_[i];
        NifShape s;
        s.name = p.name;
        s.blockType = m_.blocks[i].type;
        s.block = i;
        s.world = world;
        const Parsed* geom = &p;
        if (p.kind == Kind::Geometry) {
            geom = At(p.data, Kind::GeomData);
            if (!geom) {
                Note("shape " + std::to_string(i) + " (" + p.name + ") has no geometry data that could be read");
                return;
            }
        }
        const std::vector<std::uint32_t>* indices = &geom->indices;
        if (p.kind == Kind::BSTri && p.skin != kNoRef) {
            s.skinned = true;
            // Skyrim SE: no vertices in the shape, they are in the partition.
            if (geom->positions.empty())
                if (const Parsed* inst = At(p.skin, Kind::SkinInstance))
                    if (const Parsed* part = At(inst->partition, Kind::SkinPartition)) {
                        geom = part;
                        indices = &part->indices;
                    }
        }
        if (p.kind == Kind::Geometry && p.skin != kNoRef) s.skinned = true;
        if (!Spend(*geom)) return;
        s.positions = geom->positions;
        const std::size_t n = s.positions.size() / 3;
        // An attribute is copied only if it has a value for each vertex. One that is missing or of
        // another length comes out empty, so a non-empty array can be indexed by any vertex number
        // of the shape.
        if (geom->normals.size() == n * 3) s.normals = geom->normals;
        if (geom->uvs.size() == n * 2) s.uvs = geom->uvs;
        if (geom->colors.size() == n * 4) s.colors = geom->colors;
        s.indices.reserve(indices->size());
        std::size_t outOfRange = 0;
        for (std::size_t t = 0; t + 2 < indices->size(); t += 3) {
            std::uint32_t a = (*indices)[t], b = (*indices)[t + 1], c = (*indices)[t + 2];
            // Upholds the rule that each index in the finished shape names one of its vertices.
            // The whole triangle goes when one corner is out of range, so the list stays in
            // threes.
            if (a >= n || b >= n || c >= n) {
                ++outOfRange;
                continue;
            }
            s.indices.insert(s.indices.end(), {a, b, c});
        }
        if (outOfRange)
            Note("shape " + std::to_string(i) + " (" + p.name + "): " + std::to_string(outOfRange) +
                 " triangles name vertices it does not have and were left out");
        Bounds(s);
        Shading(s, p, props);
        m_.shapes.push_back(std::move(s));
    }

    static void Bounds(NifShape& s) {
        if (s.positions.empty()) return;
        // Starts from the first vertex, not from zero, so a shape away from the origin does not
        // get a box that reaches back to it. These bounds are in the shape's own space; Summarise
        // works out those of the scene.
        std::array<float, 3> lo{s.positions[0], s.positions[1], s.positions[2]}, hi = lo;
        for (std::size_t v = 0; v < s.positions.size(); v += 3)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], s.positions[v + k]);
                hi[k] = std::max(hi[k], s.positions[v + k]);
            }
        s.boundsMin = lo;
        s.boundsMax = hi;
    }

    static NifTextureSlot SetSlot(std::size_t i) {
        static const NifTextureSlot slots[] = {NifTextureSlot::Diffuse,  NifTextureSlot::Normal,
                                               NifTextureSlot::Glow,     NifTextureSlot::Height,
                                               NifTextureSlot::Environment, NifTextureSlot::EnvironmentMask,
                                               NifTextureSlot::Inner,    NifTextureSlot::Specular};
        return i < std::size(slots) ? slots[i] : NifTextureSlot::Other;
    }

    void FromTextureSet(NifShape& s, std::uint32_t set, std::uint32_t alt) {
        const Parsed* t = At(set, Kind::TextureSet);
        // The second link is tried only when the first does not lead to a texture set that was
        // read.
        if (!t) t = At(alt, Kind::TextureSet);
        if (!t) return;
        for (std::size_t k = 0; k < t->paths.size(); ++k)
            if (!t->paths[k].empty()) s.textures.push_back({SetSlot(k), std::uint32_t(k), t->paths[k]});
    }

    void Property(NifShape& s, std::uint32_t i) {
        const Parsed* found = Get(i);
        if (!found) return;
        const Parsed& q = *found;
        switch (q.kind) {
        case Kind::Alpha:
            s.alphaFlags = q.flags;
            s.alphaThreshold = q.threshold;
            // Bit 0 turns on blending and bit 0x200 the alpha test. Flags of 0x12EC mean test
            // without blending, and 0xED blending without test.
            s.alphaBlend = q.flags & 1;
            s.alphaTest = q.flags & 0x200;
            break;
        case Kind::Material:
            s.hasMaterialColors = true;
            s.ambient = q.ambient, s.diffuse = q.diffuse, s.specular = q.specular, s.emissive = q.emissive;
            s.glossiness = q.glossiness, s.alpha = q.alphaValue, s.emissiveMultiple = q.emissiveMultiple;
            break;
        case Kind::Texturing:
            // Textures are replaced, not added to, so those of a property applied earlier do not
            // mix with these. The number stored is the position among the textures present, not a
            // fixed slot number.
            s.textures.clear();
            for (std::size_t k = 0; k < q.sources.size(); ++k) {
                const Parsed* src = At(q.sources[k].second, Kind::Source);
                if (src && !src->file.empty())
                    s.textures.push_back({q.sources[k].first, std::uint32_t(k), src->file});
            }
            break;
        case Kind::Lighting:
        case Kind::PPLighting:
        case Kind::NoLighting:
        case Kind::Effect: {
            s.shaderType = m_.blocks[i].type;
            s.textures.clear();
            if (q.kind == Kind::Lighting || q.kind == Kind::PPLighting) FromTextureSet(s, q.textureSet, q.textureSetAlt);
            if (q.kind == Kind::NoLighting && !q.paths.empty() && !q.paths[0].empty())
                s.textures.push_back({NifTextureSlot::Diffuse, 0, q.paths[0]});
            if (q.kind == Kind::Effect) {
                static const NifTextureSlot slots[] = {NifTextureSlot::Diffuse, NifTextureSlot::Greyscale,
                                                       NifTextureSlot::Environment, NifTextureSlot::Normal,
                                                       NifTextureSlot::EnvironmentMask};
                for (std::size_t k = 0; k < q.paths.size() && k < std::size(slots); ++k)
                    if (!q.paths[k].empty()) s.textures.push_back({slots[k], std::uint32_t(k), q.paths[k]});
            }
            // Only the lighting and effect readers set hasColors for a shader, and only after
            // reading that far. Specular and glossiness are taken from lighting alone, since the
            // effect block gives none.
            if (q.hasColors && q.kind != Kind::Material) {
                s.hasMaterialColors = true;
                s.emissive = q.emissive, s.emissiveMultiple = q.emissiveMultiple, s.alpha = q.alphaValue;
                if (q.kind == Kind::Lighting) s.specular = q.specular, s.glossiness = q.glossiness;
            }
            s.doubleSided = q.doubleSided;
            // The block's name doubles as the path of its material file. This comes after the
            // block's own textures and double-sided flag were applied, so a material that can be
            // read overrides them, and one that cannot leaves the textures in place.
            if ((q.kind == Kind::Lighting || q.kind == Kind::Effect) &&
                (EndsWithCaseBlind(q.name, ".bgsm") || EndsWithCaseBlind(q.name, ".bgem"))) {
                s.materialPath = q.name;
                MaterialFile(s);
            }
            break;
        }
        default:
            break;
        }
    }

    void MaterialFile(NifShape& s) {
        std::vector<std::uint8_t> bytes;
        std::string why;
        if (!material_)
            why = "no material files were given";
        else if (!material_(s.materialPath, bytes))
            why = "it was not found";
        else if (ReadMaterialFile(bytes, s, why))
            s.materialRead = true;
        // A failure here costs only the material's textures; the shape stays in the model, and the
        // note gives the reason.
        if (!s.materialRead)
            Note("shape " + std::to_string(s.block) + " (" + s.name + ") names the material " + s.materialPath +
                 "; its textures were not read: " + why);
    }

    void Shading(NifShape& s, const Parsed& p, const std::vector<std::uint32_t>& props) {
        // The order decides what wins: inherited properties first, then the shape's own shader,
        // and last its alpha property, whose flags and threshold are the ones the shape ends up
        // with.
        for (auto pr : props) Property(s, pr);
        if (p.shader != kNoRef) Property(s, p.shader);
        if (p.alpha != kNoRef) Property(s, p.alpha);
    }

    void Summarise() {
        bool any = false;
        for (const NifShape& s : m_.shapes)
            for (std::size_t v = 0; v + 2 < s.positions.size(); v += 3) {
                // Each vertex is placed in the scene, not just the corners of the shape's box, as
                // a rotated box would give bounds that are too wide. The first vertex sets both
                // limits, and without any vertex hasBounds stays false.
                auto w = s.world.Apply({s.positions[v], s.positions[v + 1], s.positions[v + 2]});
                for (int k = 0; k < 3; ++k) {
                    if (!any || w[k] < m_.boundsMin[k]) m_.boundsMin[k] = w[k];
                    if (!any || w[k] > m_.boundsMax[k]) m_.boundsMax[k] = w[k];
                }
                any = true;
            }
        m_.hasBounds = any;
        if (hidden_)
            Note(std::to_string(hidden_) + (hidden_ == 1 ? " node or shape is" : " nodes or shapes are") +
                 " hidden and not drawn");
        if (!unread_.empty()) {
            // Copied and sorted because the map's order is arbitrary; the same file then gives the
            // same text. A type met three times is listed with " x3".
            std::vector<std::pair<std::string, std::uint32_t>> list(unread_.begin(), unread_.end());
            std::sort(list.begin(), list.end());
            std::string text = "blocks not read (stepped over by their sizes):";
            for (auto& [t, c] : list) text += " " + t + (c > 1 ? " x" + std::to_string(c) : "");
            Note(text);
        }
    }
};

} // namespace

std::string ReadNif(std::span<const std::uint8_t> file, NifModel& out, const NifFileLookup& material) {
    // Clears whatever an earlier read left in `out`, since the reader only appends to its lists.
    out = NifModel{};
    Reader r(file, out, material);
    std::string e = r.Run();
    if (!e.empty()) {
        // On failure only the version line and number survive, so a caller can still say what the
        // file was. The half-filled tables of types, blocks and strings are dropped.
        NifModel empty;
        empty.versionLine = out.versionLine;
        empty.version = out.version;
        out = std::move(empty);
    }
    return e;
}
