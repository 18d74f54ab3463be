// SPDX-License-Identifier: GPL-3.0-or-later
// Builds NIF meshes in memory for tests, fuzz seeds and benchmarks: the
// header of each game's version, blocks added bottom-up (children before the
// nodes that hold them), the footer's roots. Material files too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testnif {

enum class Game { Morrowind, Oblivion4, Oblivion5, Fallout3, Skyrim, SkyrimSE, Fallout4, Fallout4Dev132, Fallout4Dev139, Fallout76 };

struct GameVersion {
    std::uint32_t version, user, stream;
    const char* name;
};
GameVersion VersionOf(Game g);
const std::vector<Game>& AllGames();

struct Xform {
    std::array<float, 3> t{0, 0, 0};
    std::array<float, 9> r{1, 0, 0, 0, 1, 0, 0, 0, 1}; // row-major
    float s = 1;
};
Xform RotZ90(std::array<float, 3> t = {0, 0, 0}, float s = 1); // x -> y

struct Mesh {
    std::vector<float> positions, normals, uvs, colors; // xyz, xyz, uv, rgba per vertex
    std::vector<std::uint16_t> triangles;               // three per triangle
    std::vector<std::vector<std::uint16_t>> strips;     // for NiTriStripsData
    std::size_t Vertices() const { return positions.size() / 3; }
};
// A quad of two triangles, corners (x0,y0,z)..(x1,y1,z), with normals, UVs
// and colours; strips hold the same quad as one strip (0 1 2 3).
Mesh Quad(float x0, float y0, float x1, float y1, float z);

struct BSTriOptions {
    bool fullPrecision = true; // Fallout 4: positions as floats (else halves)
    bool inSkin = false;       // Skyrim SE skinned: vertices in the partition
    bool normals = true, uvs = true, colors = true;
};

// Where the writer put things, for tests that damage a file.
struct Layout {
    std::size_t numBlocks = 0; // offset of the block count
    std::size_t sizes = 0;     // offset of the first block size (0 when none)
    std::size_t strings = 0;   // offset of the string count (0 when none)
    std::vector<std::size_t> block; // offset of each block's data
    std::size_t footer = 0;
};

class Writer {
  public:
    explicit Writer(Game g);
    const GameVersion& Version() const { return v_; }

    int Node(const std::string& type, const std::string& name, const Xform& x, const std::vector<int>& children,
             const std::vector<int>& properties = {}, std::uint32_t switchIndex = 0);
    // NiTriShape, NiTriStrips or BSLODTriShape. Before Skyrim properties go in
    // the list; from Skyrim on shader and alpha are their own links.
    int Geometry(const std::string& type, const std::string& name, const Xform& x, int data,
                 const std::vector<int>& properties = {}, int shader = -1, int alpha = -1, int skin = -1);
    int TriShapeData(const Mesh& m);
    int TriStripsData(const Mesh& m);
    int BSTriShape(const std::string& type, const std::string& name, const Xform& x, const Mesh& m, int shader = -1,
                   int alpha = -1, int skin = -1, const BSTriOptions& o = {});
    int SkinInstance(int partition, bool dismember = false);
    // Skyrim SE: the mesh's vertices, the triangles split into two partitions.
    int SkinPartition(const Mesh& m, const BSTriOptions& o = {});

    int TextureSet(const std::vector<std::string>& paths);
    int Lighting(const std::string& name, int textureSet, float alpha = 1, std::uint32_t flags2 = 0);
    int Effect(const std::string& name, const std::string& source, const std::string& grey);
    int PPLighting(int textureSet);
    int Alpha(std::uint16_t flags, std::uint8_t threshold);
    int Material(std::array<float, 3> diffuse, std::array<float, 3> emissive, float alpha);
    int Texturing(int baseSource);
    int Source(const std::string& file);
    // NiVertexColorProperty, NiZBufferProperty, NiSpecularProperty,
    // NiWireframeProperty, NiShadeProperty or NiDitherProperty.
    int PlainProperty(const std::string& type);
    // NiStringExtraData (value as text), NiIntegerExtraData or BSXFlags.
    int Extra(const std::string& type, const std::string& name, const std::string& value);
    int CollisionObject(int target);
    // The flags of the objects placed next (14; bit 0 hides).
    std::uint32_t nextFlags = 14;
    // From stream 132 on: two plain flag words before the lists of flags,
    // as some development files have them.
    bool lightingPlainFlags = false;

    // A block of any type holding these bytes as they stand.
    int Raw(const std::string& type, const std::vector<std::uint8_t>& payload);

    std::size_t Blocks() const { return blocks_.size(); }
    std::vector<std::uint8_t> Bytes(const std::vector<int>& roots, Layout* layout = nullptr) const;

    // Writing helpers shared with the blocks (public for hand-made payloads).
    struct Out {
        std::vector<std::uint8_t> b;
        void u8(std::uint32_t v) { b.push_back(std::uint8_t(v)); }
        void u16(std::uint32_t v) { u8(v), u8(v >> 8); }
        void u32(std::uint32_t v) { u16(v), u16(v >> 16); }
        void u64(std::uint64_t v) { u32(std::uint32_t(v)), u32(std::uint32_t(v >> 32)); }
        void f32(float f);
        void sized(const std::string& s) { u32(std::uint32_t(s.size())), b.insert(b.end(), s.begin(), s.end()); }
    };

  private:
    void str(Out& o, const std::string& s);
    void boolean(Out& o, bool v) const;
    void objectNET(Out& o, const std::string& name, bool shaderType = false);
    void avObject(Out& o, const std::string& name, const Xform& x, const std::vector<int>& props);
    void geomData(Out& o, const Mesh& m, bool strips);
    void vertices(Out& o, const Mesh& m, std::uint64_t desc, bool full);
    std::uint64_t descFor(const Mesh& m, const BSTriOptions& opt, bool full) const;
    int add(const std::string& type, Out&& o);

    GameVersion v_;
    std::vector<std::string> types_, strings_;
    struct Block {
        std::uint16_t type;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Block> blocks_;
};

// A Fallout 4 material file (.bgsm, or .bgem when `effect`) of layout
// `version`, with these texture paths in order.
std::vector<std::uint8_t> MaterialFile(bool effect, std::uint32_t version, const std::vector<std::string>& textures,
                                       bool blend = false, bool test = false);

} // namespace testnif
