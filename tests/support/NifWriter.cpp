// SPDX-License-Identifier: GPL-3.0-or-later
#include "NifWriter.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace testnif {
namespace {

// Packs the four parts with the most significant first, so versions compare as plain integers:
// V(20, 2, 0, 7) is 0x14020007, which is above V(20, 0, 0, 5). Each part must fit in a byte, or it
// would spill into its neighbour.
constexpr std::uint32_t V(unsigned a, unsigned b, unsigned c, unsigned d) {
    return a << 24 | b << 16 | c << 8 | d;
}

// Moves the exponent bias from 127 to 15 and keeps the top ten mantissa bits: 1.0f has exponent
// field 127, which becomes 15 and gives 0x3C00. Magnitudes below 2^-14 become a signed zero, not a
// subnormal half, and those too large become infinity.
std::uint16_t FloatToHalf(float f) {
    std::uint32_t x = std::bit_cast<std::uint32_t>(f);
    std::uint32_t sign = (x >> 16) & 0x8000;
    int exp = int((x >> 23) & 0xff) - 127 + 15;
    std::uint32_t man = x & 0x7fffff;
    if (exp <= 0) return std::uint16_t(sign);
    if (exp >= 31) return std::uint16_t(sign | 0x7c00);
    std::uint32_t h = sign | std::uint32_t(exp) << 10 | man >> 13;
    // The bit tested is the highest of the 13 dropped. A carry out of a full mantissa runs into
    // the exponent, which is the right result: the value becomes the next power of two, or
    // infinity at the top.
    if (man & 0x1000) ++h; // round half up
    return std::uint16_t(h);
}

// Maps -1..1 onto 0..255 and clamps what lies outside: -1 gives 0, 0 gives 127.5 rounded to 128,
// and 1 gives 255.
std::uint8_t NormByte(float v) {
    float b = std::round((v + 1.0f) * 127.5f);
    return std::uint8_t(b < 0 ? 0 : b > 255 ? 255 : b);
}

} // namespace

GameVersion VersionOf(Game g) {
    switch (g) {
    case Game::Morrowind: return {V(4, 0, 0, 2), 0, 0, "Morrowind"};
    case Game::Oblivion4: return {V(20, 0, 0, 4), 10, 11, "Oblivion 20.0.0.4"};
    case Game::Oblivion5: return {V(20, 0, 0, 5), 11, 11, "Oblivion 20.0.0.5"};
    case Game::Fallout3: return {V(20, 2, 0, 7), 11, 34, "Fallout 3"};
    case Game::Skyrim: return {V(20, 2, 0, 7), 12, 83, "Skyrim"};
    case Game::SkyrimSE: return {V(20, 2, 0, 7), 12, 100, "Skyrim SE"};
    case Game::Fallout4: return {V(20, 2, 0, 7), 12, 130, "Fallout 4"};
    case Game::Fallout4Dev132: return {V(20, 2, 0, 7), 12, 132, "Fallout 4 (132)"};
    case Game::Fallout4Dev139: return {V(20, 2, 0, 7), 12, 139, "Fallout 4 (139)"};
    case Game::Fallout76: return {V(20, 2, 0, 7), 12, 155, "Fallout 76"};
    }
    // Reached only by a value outside the enum; the result has zero numbers and a null name.
    return {};
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<Game>& AllGames() {
    static const std::vector<Game> all{Game::Morrowind, Game::Oblivion4, Game::Oblivion5, Game::Fallout3,
                                       Game::Skyrim, Game::SkyrimSE, Game::Fallout4, Game::Fallout4Dev132,
                                       Game::Fallout4Dev139, Game::Fallout76};
    return all;
}

// With column vectors the rows send (1, 0, 0) to (0, 1, 0) and (0, 1, 0) to (-1, 0, 0).
Xform RotZ90(std::array<float, 3> t, float s) {
    Xform x;
    x.t = t;
    x.r = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    x.s = s;
    return x;
}

Mesh Quad(float x0, float y0, float x1, float y1, float z) {
    Mesh m;
    m.positions = {x0, y0, z, x1, y0, z, x0, y1, z, x1, y1, z};
    m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    m.uvs = {0, 1, 1, 1, 0, 0, 1, 0};
    m.colors = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    // Both triangles run counterclockwise seen from +z when x0 < x1 and y0 < y1, in line with the
    // normals. The strip gives the same pair, since every second triangle of a strip has its
    // winding flipped: 1 2 3 is read as 2 1 3.
    m.triangles = {0, 1, 2, 2, 1, 3};
    m.strips = {{0, 1, 2, 3}};
    return m;
}

// Goes through u32, so floats come out little-endian like the integers, whatever the host's byte
// order.
void Writer::Out::f32(float f) { u32(std::bit_cast<std::uint32_t>(f)); }

Writer::Writer(Game g) : v_(VersionOf(g)) {}

void Writer::str(Out& o, const std::string& s) {
    if (v_.version < V(20, 1, 0, 1)) return o.sized(s);
    if (s.empty()) return o.u32(0xFFFFFFFFu);
    for (std::size_t i = 0; i < strings_.size(); ++i)
        if (strings_[i] == s) return o.u32(std::uint32_t(i));
    strings_.push_back(s);
    o.u32(std::uint32_t(strings_.size() - 1));
}

void Writer::boolean(Out& o, bool v) const {
    if (v_.version <= V(4, 0, 0, 2))
        o.u32(v);
    else
        o.u8(v);
}

void Writer::objectNET(Out& o, const std::string& name, bool shaderType) {
    // Lighting shader blocks of streams 83 to 130 carry their shader type ahead of the name; other
    // blocks must not have this word.
    if (shaderType && v_.stream >= 83 && v_.stream <= 130) o.u32(0);
    str(o, name);
    // No extra data: newer versions write the count of an empty list, older ones a single null
    // link.
    if (v_.version >= V(10, 0, 1, 0))
        o.u32(0);
    else
        o.u32(0xFFFFFFFFu);
    o.u32(0xFFFFFFFFu);
}

// The common start of nodes and shapes. The properties reach the file only up to stream 34; for
// later streams they are dropped without an error, so callers there must pass shader and alpha
// links instead.
void Writer::avObject(Out& o, const std::string& name, const Xform& x, const std::vector<int>& props) {
    objectNET(o, name);
    // The flags field is 32 bits wide above stream 26; below that only the low 16 bits of
    // nextFlags are written.
    if (v_.stream > 26)
        o.u32(nextFlags);
    else
        o.u16(nextFlags);
    for (float f : x.t) o.f32(f);
    for (float f : x.r) o.f32(f);
    o.f32(x.s);
    if (v_.version <= V(4, 2, 2, 0)) o.f32(0), o.f32(0), o.f32(0);
    if (v_.stream <= 34) {
        o.u32(std::uint32_t(props.size()));
        for (int p : props) o.u32(std::uint32_t(p));
    }
    if (v_.version <= V(4, 2, 2, 0)) boolean(o, false);
    if (v_.version >= V(10, 0, 1, 0)) o.u32(0xFFFFFFFFu);
}

// Returns the block's number, which is its place in the file and the value other blocks use to
// link to it. A new type name is appended to types_ and a known one reused, so the blocks of one
// type share an index. The bytes are moved out of o, which is spent afterwards.
int Writer::add(const std::string& type, Out&& o) {
    std::uint16_t t = 0;
    while (t < types_.size() && types_[t] != type) ++t;
    if (t == types_.size()) types_.push_back(type);
    blocks_.push_back({t, std::move(o.b)});
    return int(blocks_.size() - 1);
}

// Writes the part all nodes share, then a tail chosen by the type name. A name that matches no
// branch gets the common part alone, which suits a plain NiNode.
int Writer::Node(const std::string& type, const std::string& name, const Xform& x, const std::vector<int>& children,
                 const std::vector<int>& properties, std::uint32_t switchIndex) {
    Out o;
    avObject(o, name, x, properties);
    o.u32(std::uint32_t(children.size()));
    for (int c : children) o.u32(std::uint32_t(c));
    if (v_.stream < 130) o.u32(0);
    if (type == "NiSwitchNode" || type == "NiLODNode") {
        if (v_.version >= V(10, 1, 0, 0)) o.u16(0);
        o.u32(switchIndex);
        if (type == "NiLODNode") {
            // Newer versions link to a separate block for the LOD ranges, here null. Older ones
            // hold the centre and the ranges inline: one range from 0 to 1000.
            if (v_.version >= V(10, 1, 0, 0)) {
                o.u32(0xFFFFFFFFu);
            } else {
                o.f32(0), o.f32(0), o.f32(0);
                o.u32(1), o.f32(0), o.f32(1000);
            }
        }
    } else if (type == "NiBillboardNode") {
        if (v_.version >= V(10, 1, 0, 0)) o.u16(0);
    } else if (type == "BSMultiBoundNode") {
        o.u32(0xFFFFFFFFu);
        if (v_.stream >= 83) o.u32(0);
    } else if (type == "BSOrderedNode") {
        for (int i = 0; i < 4; ++i) o.f32(0);
        o.u8(0);
    } else if (type == "BSValueNode") {
        o.u32(7), o.u8(0);
    } else if (type == "BSRangeNode" || type == "BSBlastNode" || type == "BSDamageStage" || type == "BSDebrisNode") {
        o.u8(0), o.u8(1), o.u8(0);
    } else if (type == "BSTreeNode") {
        o.u32(0), o.u32(0);
    }
    return add(type, std::move(o));
}

// Links are block numbers from earlier calls. The default -1 turns into 0xFFFFFFFF when cast,
// which is the null link.
int Writer::Geometry(const std::string& type, const std::string& name, const Xform& x, int data,
                     const std::vector<int>& properties, int shader, int alpha, int skin) {
    Out o;
    avObject(o, name, x, properties);
    o.u32(std::uint32_t(data));
    o.u32(std::uint32_t(skin));
    if (v_.version >= V(20, 2, 0, 5)) {
        o.u32(0), o.u32(0xFFFFFFFFu);
        if (v_.version >= V(20, 2, 0, 7)) o.u8(0);
    } else if (v_.version >= V(10, 0, 1, 0)) {
        boolean(o, false);
    }
    // Up to stream 34 these two arguments are ignored, and the links belong in properties.
    if (v_.stream > 34) o.u32(std::uint32_t(shader)), o.u32(std::uint32_t(alpha));
    if (type == "BSLODTriShape") o.u32(2), o.u32(0), o.u32(0);
    return add(type, std::move(o));
}

// Writes the data shared by both shapes, then either a triangle list or strips. Array lengths are
// not stored apart from the vertex count, so each non-empty array in the mesh must cover every
// vertex, or a reader loses its place.
void Writer::geomData(Out& o, const Mesh& m, bool strips) {
    const std::uint32_t ver = v_.version;
    const std::size_t n = m.Vertices();
    if (ver >= V(10, 1, 0, 114)) o.u32(0);
    // The count is 16 bits wide, so a mesh must stay within 65535 vertices.
    o.u16(std::uint32_t(n));
    if (ver >= V(10, 1, 0, 0)) o.u8(0), o.u8(0);
    boolean(o, true);
    for (float f : m.positions) o.f32(f);
    const bool bethesda = ver == V(20, 2, 0, 7) && v_.stream > 0;
    if (ver >= V(10, 0, 1, 0)) o.u16(m.uvs.empty() ? 0 : 1);
    if (bethesda && v_.stream > 34) o.u32(0);
    boolean(o, !m.normals.empty());
    for (float f : m.normals) o.f32(f);
    // The bounding sphere's centre and radius, left at zero rather than computed from the
    // positions.
    for (int i = 0; i < 4; ++i) o.f32(0);
    boolean(o, !m.colors.empty());
    for (float f : m.colors) o.f32(f);
    if (ver <= V(4, 2, 2, 0)) o.u16(m.uvs.empty() ? 0 : 1);
    if (ver <= V(4, 0, 0, 2)) boolean(o, !m.uvs.empty());
    for (float f : m.uvs) o.f32(f);
    if (ver >= V(10, 0, 1, 0)) o.u16(0);
    if (ver >= V(20, 0, 0, 4)) o.u32(0xFFFFFFFFu);
    if (!strips) {
        o.u16(std::uint32_t(m.triangles.size() / 3));
        // The number of indices, not of triangles: a quad writes 2 above and 6 here.
        o.u32(std::uint32_t(m.triangles.size()));
        if (ver >= V(10, 0, 1, 3)) boolean(o, true);
        for (auto t : m.triangles) o.u16(t);
        o.u16(0);
    } else {
        std::size_t tris = 0;
        // A strip of n points makes n - 2 triangles, so 0 1 2 3 counts as 2. The size test keeps
        // the unsigned subtraction from wrapping for very short strips.
        for (auto& s : m.strips) tris += s.size() >= 2 ? s.size() - 2 : 0;
        o.u16(std::uint32_t(tris));
        o.u16(std::uint32_t(m.strips.size()));
        for (auto& s : m.strips) o.u16(std::uint32_t(s.size()));
        if (ver >= V(10, 0, 1, 3)) boolean(o, true);
        for (auto& s : m.strips)
            for (auto p : s) o.u16(p);
    }
}

int Writer::TriShapeData(const Mesh& m) {
    Out o;
    geomData(o, m, false);
    return add("NiTriShapeData", std::move(o));
}

int Writer::TriStripsData(const Mesh& m) {
    Out o;
    geomData(o, m, true);
    return add("NiTriStripsData", std::move(o));
}

// Packs the vertex layout into 64 bits: the stride in four-byte words in the lowest nibble, the
// offsets of UVs, normals and colours in words at bits 8, 16 and 24, and the attribute flags from
// bit 44. A Quad at full precision has offsets 4, 5 and 6 and stride 7 (28 bytes), giving
// 0x42B00006050407.
std::uint64_t Writer::descFor(const Mesh& m, const BSTriOptions& opt, bool full) const {
    std::uint64_t attrs = 1; // position
    std::uint32_t at = full ? 16 : 8;
    std::uint64_t desc = 0;
    // The order UVs, normals, colours fixes the offsets and must match the order in which
    // vertices() writes them. An attribute the mesh lacks is left out even when the options ask
    // for it.
    if (opt.uvs && !m.uvs.empty()) attrs |= 2, desc |= std::uint64_t(at / 4) << 8, at += 4;
    if (opt.normals && !m.normals.empty()) attrs |= 8, desc |= std::uint64_t(at / 4) << 16, at += 4;
    if (opt.colors && !m.colors.empty()) attrs |= 0x20, desc |= std::uint64_t(at / 4) << 24, at += 4;
    if (full) attrs |= 0x400;
    return desc | (at / 4) | attrs << 44;
}

// Reads which attributes to write from desc, so desc must come from descFor with the same mesh and
// the same full. Each attribute takes four bytes and the position is padded to 16 or 8, which
// makes a vertex exactly the stride long.
void Writer::vertices(Out& o, const Mesh& m, std::uint64_t desc, bool full) {
    const std::uint64_t attrs = desc >> 44;
    for (std::size_t i = 0; i < m.Vertices(); ++i) {
        if (full) {
            for (int k = 0; k < 3; ++k) o.f32(m.positions[i * 3 + k]);
            o.f32(0);
        } else {
            for (int k = 0; k < 3; ++k) o.u16(FloatToHalf(m.positions[i * 3 + k]));
            o.u16(0);
        }
        if (attrs & 2) o.u16(FloatToHalf(m.uvs[i * 2])), o.u16(FloatToHalf(m.uvs[i * 2 + 1]));
        if (attrs & 8) {
            for (int k = 0; k < 3; ++k) o.u8(NormByte(m.normals[i * 3 + k]));
            o.u8(0);
        }
        // Unlike the normals these are not clamped, so colours must lie within 0..1.
        if (attrs & 0x20)
            for (int k = 0; k < 4; ++k) o.u8(std::uint8_t(std::round(m.colors[i * 4 + k] * 255)));
    }
}

int Writer::BSTriShape(const std::string& type, const std::string& name, const Xform& x, const Mesh& m, int shader,
                       int alpha, int skin, const BSTriOptions& opt) {
    Out o;
    avObject(o, name, x, {});
    for (int i = 0; i < 4; ++i) o.f32(0);
    if (v_.stream >= 155)
        for (int i = 0; i < 6; ++i) o.f32(0);
    o.u32(std::uint32_t(skin)), o.u32(std::uint32_t(shader)), o.u32(std::uint32_t(alpha));
    // Stream 100 gets float positions whatever the options say.
    const bool full = v_.stream == 100 || opt.fullPrecision;
    std::uint64_t desc = descFor(m, opt, full);
    o.u64(desc);
    const std::size_t tris = m.triangles.size() / 3;
    if (v_.stream >= 130)
        o.u32(std::uint32_t(tris));
    else
        o.u16(std::uint32_t(tris));
    o.u16(std::uint32_t(m.Vertices()));
    // The descriptor and the counts above are still written; a data size of zero tells the reader
    // that vertices and triangles are in the skin partition.
    if (opt.inSkin) {
        o.u32(0);
    } else {
        // Must equal the bytes that follow: for a Quad at full precision 4 * 7 * 4 + 2 * 6 = 124.
        o.u32(std::uint32_t(m.Vertices() * (desc & 0xf) * 4 + tris * 6));
        vertices(o, m, desc, full);
        for (auto t : m.triangles) o.u16(t);
    }
    if (v_.stream == 100) o.u32(0); // particle data
    // The dynamic shape repeats the positions as four floats per vertex, hence 16 bytes each, even
    // when inSkin left the main data out.
    if (type == "BSDynamicTriShape") {
        o.u32(std::uint32_t(m.Vertices() * 16));
        for (std::size_t i = 0; i < m.Vertices(); ++i) {
            for (int k = 0; k < 3; ++k) o.f32(m.positions[i * 3 + k]);
            o.f32(0);
        }
    } else if (type == "BSMeshLODTriShape") {
        o.u32(std::uint32_t(tris)), o.u32(0), o.u32(0);
    } else if (type == "BSSubIndexTriShape") {
        o.u32(0), o.u32(0), o.u32(0); // no segments
    }
    return add(type, std::move(o));
}

// Only the partition link is real: the skin data and skeleton root are null and the bone list is
// empty. The dismember variant adds the count of an empty list.
int Writer::SkinInstance(int partition, bool dismember) {
    Out o;
    o.u32(0xFFFFFFFFu);
    o.u32(std::uint32_t(partition));
    o.u32(0xFFFFFFFFu);
    o.u32(0);
    if (dismember) o.u32(0);
    return add(dismember ? "BSDismemberSkinInstance" : "NiSkinInstance", std::move(o));
}

int Writer::SkinPartition(const Mesh& m, const BSTriOptions& opt) {
    Out o;
    const std::size_t tris = m.triangles.size() / 3;
    // An odd triangle goes to the first partition: three split into two and one, and a single
    // triangle leaves the second partition empty.
    const std::size_t first = (tris + 1) / 2;
    o.u32(2);
    // Always full precision, whatever opt.fullPrecision holds; both partitions share this one
    // vertex buffer.
    std::uint64_t desc = descFor(m, opt, true);
    const std::uint32_t stride = std::uint32_t(desc & 0xf) * 4;
    o.u32(std::uint32_t(m.Vertices() * stride));
    o.u32(stride);
    o.u64(desc);
    vertices(o, m, desc, true);
    // Each partition numbers its own vertices: here in reverse, so a reader
    // that skips the vertex map gets the triangles wrong.
    for (int part = 0; part < 2; ++part) {
        std::size_t t0 = part ? first : 0, t1 = part ? tris : first;
        std::vector<std::uint16_t> map;
        // Testing before decrementing lets the unsigned counter reach 0 and stop, and does nothing
        // for an empty mesh.
        for (std::size_t v = m.Vertices(); v-- > 0;) map.push_back(std::uint16_t(v));
        const std::size_t nv = map.size();
        o.u16(std::uint32_t(nv)), o.u16(std::uint32_t(t1 - t0)), o.u16(1), o.u16(0), o.u16(1);
        o.u16(0); // bone
        o.u8(1);
        for (auto x : map) o.u16(x);
        o.u8(1);
        for (std::size_t v = 0; v < nv; ++v) o.f32(1);
        o.u8(1); // faces
        // The index is turned round to match the reversed map: with four vertices the triangle 0 1
        // 2 is written as 3 2 1, and map[3], map[2], map[1] give 0 1 2 again.
        for (std::size_t t = t0 * 3; t < t1 * 3; ++t) o.u16(std::uint32_t(nv - 1 - m.triangles[t]));
        o.u8(1);
        for (std::size_t v = 0; v < nv; ++v) o.u8(0);
        o.u8(0), o.u8(1);
        o.u64(desc);
        // The same triangles once more, this time numbered by the shared vertex buffer and so
        // without the map.
        for (std::size_t t = t0 * 3; t < t1 * 3; ++t) o.u16(m.triangles[t]);
    }
    return add("NiSkinPartition", std::move(o));
}

// Paths are written in place with their length in every version; they never go into the string
// table.
int Writer::TextureSet(const std::vector<std::string>& paths) {
    Out o;
    o.u32(std::uint32_t(paths.size()));
    for (auto& p : paths) o.sized(p);
    return add("BSShaderTextureSet", std::move(o));
}

int Writer::Lighting(const std::string& name, int textureSet, float alpha, std::uint32_t flags2) {
    Out o;
    objectNET(o, name, true);
    // From stream 132 on flags2 reaches the file only when lightingPlainFlags is set.
    if (v_.stream < 132 || lightingPlainFlags) o.u32(0), o.u32(flags2);
    if (v_.stream >= 132) {
        o.u32(1), o.u32(0x1234);
        if (v_.stream >= 152) o.u32(0);
    }
    o.f32(0), o.f32(0), o.f32(1), o.f32(1);
    o.u32(std::uint32_t(textureSet));
    // Three different colour values and a multiplier of 2, so swapped channels or a lost
    // multiplier would show in a comparison.
    o.f32(0.25f), o.f32(0.5f), o.f32(0.75f), o.f32(2);
    if (v_.stream < 130) {
        o.u32(3);
        o.f32(alpha);
        o.f32(0);
        o.f32(80);
        o.f32(1), o.f32(1), o.f32(1), o.f32(1);
        o.f32(0.3f), o.f32(2);
    } else {
        o.sized(""); // what the newer versions add after this is not read
        o.u32(3), o.f32(alpha);
    }
    return add("BSLightingShaderProperty", std::move(o));
}

int Writer::Effect(const std::string& name, const std::string& source, const std::string& grey) {
    Out o;
    objectNET(o, name);
    if (v_.stream < 132) {
        o.u32(0), o.u32(0);
    } else {
        o.u32(0);
        if (v_.stream >= 152) o.u32(0);
    }
    o.f32(0), o.f32(0), o.f32(1), o.f32(1);
    o.sized(source);
    o.u8(0), o.u8(0), o.u8(0), o.u8(0);
    for (int i = 0; i < 4; ++i) o.f32(1);
    if (v_.stream >= 130) o.f32(0);
    o.f32(1), o.f32(1), o.f32(1), o.f32(0.5f);
    o.f32(3);
    o.f32(100);
    o.sized(grey);
    if (v_.stream >= 130) o.sized(""), o.sized(""), o.sized(""), o.f32(1);
    return add("BSEffectShaderProperty", std::move(o));
}

int Writer::PPLighting(int textureSet) {
    Out o;
    objectNET(o, "");
    o.u16(0), o.u32(1), o.u32(0), o.u32(0), o.f32(1), o.u32(3);
    o.u32(std::uint32_t(textureSet));
    o.f32(0), o.u32(0), o.f32(4), o.f32(0.04f);
    return add("BSShaderPPLightingProperty", std::move(o));
}

int Writer::Alpha(std::uint16_t flags, std::uint8_t threshold) {
    Out o;
    objectNET(o, "");
    o.u16(flags);
    o.u8(threshold);
    return add("NiAlphaProperty", std::move(o));
}

// Ambient and diffuse exist only below stream 26, so for Fallout 3 and later the diffuse argument
// is dropped.
int Writer::Material(std::array<float, 3> diffuse, std::array<float, 3> emissive, float alpha) {
    Out o;
    objectNET(o, "Material");
    if (v_.version <= V(10, 0, 1, 2)) o.u16(0);
    if (v_.stream < 26) {
        for (int i = 0; i < 3; ++i) o.f32(0.5f);
        for (float f : diffuse) o.f32(f);
    }
    for (int i = 0; i < 3; ++i) o.f32(1);
    for (float f : emissive) o.f32(f);
    o.f32(10);
    o.f32(alpha);
    if (v_.stream > 21) o.f32(1);
    return add("NiMaterialProperty", std::move(o));
}

// Describes a base texture and marks the other slots absent. The conditions are on the file
// version alone, and each field must keep its place, since nothing in the block tells a reader
// where a slot starts.
int Writer::Texturing(int baseSource) {
    Out o;
    const std::uint32_t ver = v_.version;
    objectNET(o, "");
    if (ver <= V(10, 0, 1, 2) || ver >= V(20, 1, 0, 2)) o.u16(0);
    if (ver <= V(20, 1, 0, 1)) o.u32(2);
    o.u32(7);
    boolean(o, true); // base
    o.u32(std::uint32_t(baseSource));
    if (ver <= V(20, 0, 0, 5)) o.u32(3), o.u32(2);
    if (ver >= V(20, 1, 0, 3)) o.u16(0);
    if (ver <= V(20, 0, 0, 5)) o.u32(0);
    if (ver <= V(10, 4, 0, 1)) o.u16(0), o.u16(0);
    if (ver <= V(4, 1, 0, 12)) o.u16(0);
    if (ver >= V(10, 1, 0, 0)) boolean(o, false);
    for (int i = 0; i < 5; ++i) boolean(o, false); // dark, detail, gloss, glow, bump
    if (ver >= V(20, 2, 0, 5)) boolean(o, false), boolean(o, false);
    // With a count of 7 the older layout still has a flag for the first decal. The newer one
    // spends two more slots on the line above and has no decal flag at this count.
    if (ver < V(20, 2, 0, 5)) boolean(o, false); // decal 0 (count 7)
    if (ver >= V(10, 0, 1, 0)) o.u32(0);
    return add("NiTexturingProperty", std::move(o));
}

int Writer::Source(const std::string& file) {
    Out o;
    const std::uint32_t ver = v_.version;
    objectNET(o, file);
    o.u8(1);
    str(o, file);
    if (ver >= V(10, 1, 0, 0)) o.u32(0xFFFFFFFFu);
    o.u32(6), o.u32(1), o.u32(3);
    o.u8(1);
    if (ver >= V(10, 1, 0, 103)) o.u8(0);
    if (ver >= V(20, 2, 0, 4)) o.u8(0);
    return add("NiSourceTexture", std::move(o));
}

int Writer::PlainProperty(const std::string& type) {
    Out o;
    objectNET(o, "");
    o.u16(0);
    if (type == "NiVertexColorProperty" && v_.version <= V(20, 0, 0, 5)) o.u32(0), o.u32(1);
    if (type == "NiZBufferProperty" && v_.version >= V(4, 1, 0, 12) && v_.version <= V(20, 0, 0, 5)) o.u32(3);
    return add(type, std::move(o));
}

int Writer::Extra(const std::string& type, const std::string& name, const std::string& value) {
    Out o;
    if (v_.version >= V(10, 0, 1, 0)) str(o, name);
    if (v_.version <= V(4, 2, 2, 0)) o.u32(0xFFFFFFFFu), o.u32(std::uint32_t(value.size() + 4));
    if (type == "NiStringExtraData")
        str(o, value);
    else
        o.u32(std::uint32_t(std::stoul(value)));
    return add(type, std::move(o));
}

int Writer::CollisionObject(int target) {
    Out o;
    o.u32(std::uint32_t(target));
    o.u16(1);
    o.u32(0xFFFFFFFFu);
    return add("bhkCollisionObject", std::move(o));
}

int Writer::Raw(const std::string& type, const std::vector<std::uint8_t>& payload) {
    Out o;
    o.b = payload;
    return add(type, std::move(o));
}

// Puts the file together from the blocks, types and strings gathered so far, noting offsets in the
// layout on the way. It changes nothing in the writer, so it can be called again with other roots
// or after more blocks. Call it once the blocks that should be in the file have been added.
std::vector<std::uint8_t> Writer::Bytes(const std::vector<int>& roots, Layout* layout) const {
    Layout l;
    Out o;
    std::string line = std::string(v_.version <= V(10, 0, 1, 2) ? "NetImmerse" : "Gamebryo") +
                       " File Format, Version ";
    line += std::to_string(v_.version >> 24) + "." + std::to_string((v_.version >> 16) & 0xff) + "." +
            std::to_string((v_.version >> 8) & 0xff) + "." + std::to_string(v_.version & 0xff) + "\n";
    o.b.insert(o.b.end(), line.begin(), line.end());
    o.u32(v_.version);
    if (v_.version >= V(20, 0, 0, 4)) o.u8(1);
    if (v_.version >= V(10, 0, 1, 8)) o.u32(v_.user);
    l.numBlocks = o.b.size();
    o.u32(std::uint32_t(blocks_.size()));
    if (v_.version >= V(10, 0, 1, 0) && v_.user >= 10) {
        o.u32(v_.stream);
        auto shortString = [&o](const std::string& s) {
            // The one-byte length counts the closing zero, so an empty string is the bytes 1 and
            // 0, and the text may have at most 254 characters.
            o.u8(std::uint32_t(s.size() + 1));
            o.b.insert(o.b.end(), s.begin(), s.end());
            o.u8(0);
        };
        shortString("pelkran tests");
        if (v_.stream > 130) o.u32(0);
        if (v_.stream < 131) shortString("");
        shortString("");
        if (v_.stream >= 103) shortString("");
    }
    // Later versions list the type names once in the header and give each block an index.
    // Morrowind has no such table, so the name is written in front of each block below.
    const bool typed = v_.version >= V(5, 0, 0, 1);
    if (typed) {
        o.u16(std::uint32_t(types_.size()));
        for (auto& t : types_) o.sized(t);
        for (auto& b : blocks_) o.u16(b.type);
    }
    if (v_.version >= V(20, 2, 0, 5)) {
        l.sizes = o.b.size();
        for (auto& b : blocks_) o.u32(std::uint32_t(b.bytes.size()));
    }
    if (v_.version >= V(20, 1, 0, 1)) {
        l.strings = o.b.size();
        std::size_t maxLen = 0;
        for (auto& s : strings_) maxLen = std::max(maxLen, s.size());
        o.u32(std::uint32_t(strings_.size()));
        o.u32(std::uint32_t(maxLen));
        for (auto& s : strings_) o.sized(s);
    }
    if (v_.version >= V(5, 0, 0, 6)) o.u32(0);
    for (auto& b : blocks_) {
        if (!typed) o.sized(types_[b.type]);
        // Taken after the type name, so the offset points at the block's own data in every
        // version.
        l.block.push_back(o.b.size());
        o.b.insert(o.b.end(), b.bytes.begin(), b.bytes.end());
    }
    l.footer = o.b.size();
    o.u32(std::uint32_t(roots.size()));
    for (int r : roots) o.u32(std::uint32_t(r));
    if (layout) *layout = l;
    // o.b is a member and not a local variable of its own, so without the move the whole file
    // would be copied.
    return std::move(o.b);
}

// The version goes into the header only; the fields after it are the same whichever version is
// passed.
std::vector<std::uint8_t> MaterialFile(bool effect, std::uint32_t version, const std::vector<std::string>& textures,
                                       bool blend, bool test) {
    Writer::Out o;
    o.b = {'B', 'G', effect ? std::uint8_t('E') : std::uint8_t('S'), 'M'};
    o.u32(version);
    o.u32(3);
    o.f32(0), o.f32(0), o.f32(1), o.f32(1);
    o.f32(1);                        // alpha
    o.u8(blend), o.u32(6), o.u32(7); // blending
    o.u8(128), o.u8(test);           // alpha test
    o.u8(1), o.u8(1), o.u8(0), o.u8(0), o.u8(0);
    o.u8(0);                         // two sided
    o.u8(0), o.u8(0), o.u8(0), o.u8(0);
    o.f32(0);
    o.u8(0), o.f32(1);
    o.u8(0);
    // Every slot of the layout is written, the unused ones empty.
    const std::size_t slots = effect ? 5 : 9;
    // Paths beyond the usual number of slots are written too, not cut off.
    for (std::size_t i = 0; i < std::max(slots, textures.size()); ++i) {
        std::string s = i < textures.size() ? textures[i] : std::string();
        // The closing zero is part of the stored length: "a.dds" is written with length 6 and an
        // empty slot with length 1.
        s.push_back('\0');
        o.sized(s);
    }
    for (int i = 0; i < 16; ++i) o.u8(0); // what follows the paths
    return std::move(o.b);
}

} // namespace testnif
