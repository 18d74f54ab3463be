// SPDX-License-Identifier: GPL-3.0-or-later
// The glTF and OBJ written from read meshes: read back (glTF by tinygltf)
// and checked against the fixture they came from.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include <tiny_gltf.h>

#include "Dds.h"
#include "FileText.h"
#include "MeshExport.h"
#include "NifFixtures.h"
#include "TempDir.h"

using namespace testnif;
namespace fs = std::filesystem;

namespace {

// A 2 × 2 RGBA texture, its pixels red, green, blue and half-clear white.
std::vector<std::uint8_t> SmallDds() {
    TextureInfo t;
    t.width = t.height = 2;
    t.mips = 1;
    t.dxgiFormat = 28; // R8G8B8A8_UNORM
    std::vector<std::uint8_t> file(kDdsMaxHeaderSize);
    file.resize(BuildDdsHeader(t, file.data()));
    // Four bytes a pixel in the order R, G, B, A; CheckGltf relies on bytes 0, 5 and 15 of this
    // table.
    const std::uint8_t px[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    file.insert(file.end(), std::begin(px), std::end(px));
    return file;
}

NifFileLookup Textures(const std::string& path) {
    // The path is captured by value because the returned lookup outlives the call. The comparison
    // is exact, so the exporter has to ask in the very spelling given, case and backslashes
    // included.
    return [path](std::string_view p, std::vector<std::uint8_t>& out) {
        if (p != path) return false;
        out = SmallDds();
        return true;
    };
}

NifModel Read(const nifcase::Case& c) {
    NifModel m;
    // ReadNif returns an empty string on success and fetches material files through the lookup,
    // served from the case's own map. A failure is recorded but does not stop the test, since
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(ReadNif(c.bytes, m, [&c](std::string_view p, std::vector<std::uint8_t>& out) {
                  auto it = c.materials.find(std::string(p));
                  if (it == c.materials.end()) return false;
                  out = it->second;
                  return true;
              }),
              "");
    return m;
}

// The NIF world position of vertex v, in glTF's axes and metres.
std::array<double, 3> Expected(const NifShape& s, std::size_t v) {
    auto w = s.world.Apply({s.positions[v * 3], s.positions[v * 3 + 1], s.positions[v * 3 + 2]});
    const double m = kNifUnitMetres;
    // NIF has Z up and glTF has Y up, so (1, 2, 3) becomes (1, 3, -2) before scaling. This is a
    // rotation, not a mirroring, so triangles keep their winding.
    return {w[0] * m, w[2] * m, -w[1] * m};
}

// Checks a loaded glTF against the model: per shape a node placing a
// primitive, whose positions (through the node's matrix) land where the
// NIF puts them.
void CheckGltf(const tinygltf::Model& g, const NifModel& m, bool textured) {
    // A failed ASSERT leaves this function but not the test that called it.
    ASSERT_EQ(g.meshes.size(), m.shapes.size());
    std::size_t shapes = 0;
    for (const tinygltf::Node& node : g.nodes) {
        if (node.mesh < 0) continue;
        // Shapes are matched by order alone: the nth node with a mesh must stand for the nth shape
        // of the model. Nodes without a mesh are passed over and do not advance the count.
        const NifShape& s = m.shapes[shapes++];
        const tinygltf::Primitive& p = g.meshes[node.mesh].primitives.at(0);
        // All four attributes are required, so pass only models whose shapes have normals, UVs and
        // vertex colours.
        for (const char* attr : {"POSITION", "NORMAL", "TEXCOORD_0", "COLOR_0"})
            ASSERT_TRUE(p.attributes.count(attr)) << attr;
        const tinygltf::Accessor& a = g.accessors[p.attributes.at("POSITION")];
        ASSERT_EQ(a.count, s.VertexCount());
        const tinygltf::BufferView& view = g.bufferViews[a.bufferView];
        // The positions are read as tightly packed float triples; a byte stride in the view is not
        // taken into account.
        const float* pos = reinterpret_cast<const float*>(g.buffers[view.buffer].data.data() + view.byteOffset +
                                                          a.byteOffset);
        // tinygltf leaves the matrix empty when a node has none, so the exporter must write one
        // even for an unmoved shape.
        ASSERT_EQ(node.matrix.size(), 16u);
        for (std::size_t v = 0; v < s.VertexCount(); ++v) {
            double world[3];
            // glTF matrices are stored by column, with the translation in elements 12 to 14. For r
            // = 1 the sum is m[13] + m[1]·x + m[5]·y + m[9]·z.
            for (int r = 0; r < 3; ++r)
                world[r] = node.matrix[12 + r] + node.matrix[r] * pos[v * 3] + node.matrix[4 + r] * pos[v * 3 + 1] +
                           node.matrix[8 + r] * pos[v * 3 + 2];
            auto want = Expected(s, v);
            for (int r = 0; r < 3; ++r) EXPECT_NEAR(world[r], want[r], 1e-5) << "vertex " << v << " axis " << r;
        }
        const tinygltf::Accessor& idx = g.accessors[p.indices];
        EXPECT_EQ(idx.count, s.indices.size());
        const tinygltf::Material& mat = g.materials[p.material];
        // Blending wins when a shape has both blending and alpha test, as glTF allows one mode per
        // material.
        EXPECT_EQ(mat.alphaMode, s.alphaBlend ? "BLEND" : s.alphaTest ? "MASK" : "OPAQUE");
        if (textured) {
            // tinygltf uses -1 for no texture, so this must hold before the index is followed from
            // texture to image.
            ASSERT_GE(mat.pbrMetallicRoughness.baseColorTexture.index, 0);
            const tinygltf::Image& img = g.images[g.textures[mat.pbrMetallicRoughness.baseColorTexture.index].source];
            ASSERT_EQ(img.width, 2);
            ASSERT_EQ(img.height, 2);
            ASSERT_EQ(img.image.size(), 16u);
            // Byte 0 is the red of the first pixel, 5 the green of the second (4 + 1) and 15 the
            // alpha of the last (12 + 3). Swapped channels or a lost alpha would fail.
            EXPECT_EQ(img.image[0], 255);
            EXPECT_EQ(img.image[5], 255);
            EXPECT_EQ(img.image[15], 128);
        }
    }
    EXPECT_EQ(shapes, m.shapes.size());
}

} // namespace

// Binary glTF with the texture inside, for a shape of each game that draws
// from a texture set in the NIF.
TEST(MeshExport, GlbReadBackByTinygltf) {
    int cases = 0;
    for (Game g : {Game::Morrowind, Game::Oblivion5, Game::Fallout3, Game::Skyrim, Game::SkyrimSE}) {
        SCOPED_TRACE(VersionOf(g).name);
        // Streams from 100 on are built as BSTriShape, older ones as strips.
        auto c = nifcase::Build(g, VersionOf(g).stream >= 100 ? nifcase::ShapeKind::BSTriShape
                                                               : nifcase::ShapeKind::TriStrips);
        ASSERT_TRUE(c);
        NifModel m = Read(*c);
        // Each game gets a fresh folder; the count of files below depends on it.
        TempDir dir;
        std::vector<std::string> notes;
        ASSERT_EQ(ExportMesh(m, dir / "out.glb", MeshExportFormat::Glb, Textures(c->texture0), &notes), "");
        EXPECT_TRUE(notes.empty());
        const std::string bytes = ReadFile(dir / "out.glb");
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string err, warn;
        ASSERT_TRUE(loader.LoadBinaryFromMemory(&model, &err, &warn,
                                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                                unsigned(bytes.size())))
            << err;
        CheckGltf(model, m, true);
        // One entry in the folder means that the texture is inside the GLB and no PNG was left
        // beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
        ++cases;
    }
    EXPECT_EQ(cases, 5);
}

// Text glTF with the PNG beside it; a texture not found is a note, and the
// shape is written without it.
TEST(MeshExport, GltfWithTextureBeside) {
    auto c = nifcase::Build(Game::Fallout4, nifcase::ShapeKind::HalfPrecision);
    ASSERT_TRUE(c);
    NifModel m = Read(*c);
    TempDir dir;
    std::vector<std::string> notes;
    ASSERT_EQ(ExportMesh(m, dir / "quad.gltf", MeshExportFormat::Gltf, Textures("textures\\test\\quad.dds"), &notes),
              "");
    EXPECT_TRUE(fs::exists(dir / "quad_0.png"));
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    // Loading from the file rather than from memory lets tinygltf resolve the files it refers to,
    // relative to the folder.
    ASSERT_TRUE(loader.LoadASCIIFromFile(&model, &err, &warn, dir / "quad.gltf")) << err;
    CheckGltf(model, m, true);

    // An empty lookup finds no texture, yet the export still succeeds and reports the loss through
    // notes.
    ASSERT_EQ(ExportMesh(m, dir / "bare.gltf", MeshExportFormat::Gltf, {}, &notes), "");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("was not found"), std::string::npos);
    // Cleared so that nothing from the first load can satisfy the checks on the second.
    model = {};
    ASSERT_TRUE(loader.LoadASCIIFromFile(&model, &err, &warn, dir / "bare.gltf")) << err;
    CheckGltf(model, m, false);
}

// OBJ: the shapes placed in the scene in game units, UVs with v flipped,
// faces with their UV and normal indices, the MTL naming the PNG.
TEST(MeshExport, ObjAndMtl) {
    auto c = nifcase::Build(Game::Skyrim, nifcase::ShapeKind::TriShape);
    ASSERT_TRUE(c);
    NifModel m = Read(*c);
    TempDir dir;
    ASSERT_EQ(ExportMesh(m, dir / "quad.obj", MeshExportFormat::Obj, Textures(c->texture0)), "");
    std::istringstream obj(ReadFile(dir / "quad.obj"));
    std::string line;
    std::vector<std::array<double, 3>> v;
    std::vector<std::array<double, 2>> vt;
    std::vector<std::string> faces;
    bool mtllib = false;
    while (std::getline(obj, line)) {
        std::istringstream l(line);
        std::string tag;
        l >> tag;
        // Whole tags are compared, so "vn" and "vt" lines are not mistaken for positions; tags not
        // named here are skipped.
        if (tag == "v") {
            std::array<double, 3> p;
            l >> p[0] >> p[1] >> p[2];
            v.push_back(p);
        } else if (tag == "vt") {
            std::array<double, 2> t;
            l >> t[0] >> t[1];
            vt.push_back(t);
        } else if (tag == "f") {
            faces.push_back(line);
        } else if (tag == "mtllib") {
            // The whole line must match, so the MTL is named without its folder.
            mtllib = line == "mtllib quad.mtl";
        }
    }
    EXPECT_TRUE(mtllib);
    const NifShape& s = m.shapes.at(0);
    ASSERT_EQ(v.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Unlike Expected, this neither turns the axes nor scales to metres. The tolerance leaves
        // room for decimals rounded in the text.
        auto w = s.world.Apply({s.positions[i * 3], s.positions[i * 3 + 1], s.positions[i * 3 + 2]});
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[i][k], w[k], 1e-3);
    }
    ASSERT_EQ(vt.size(), 4u);
    // The flip is 1 - v, so 1 becomes 0.
    EXPECT_NEAR(vt[0][1], 0.0, 1e-6); // stored v 1 at the first corner
    ASSERT_EQ(faces.size(), 2u);
    // OBJ counts from 1, so the triangle 0, 1, 2 is written as 1, 2, 3. Position, UV and normal
    // share one number because each vertex has one of each.
    EXPECT_EQ(faces[0], "f 1/1/1 2/2/2 3/3/3");
    const std::string mtl = ReadFile(dir / "quad.mtl");
    EXPECT_NE(mtl.find("map_Kd quad_0.png"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "quad_0.png"));
}

// Nothing is written where the folder is missing; the message says why.
TEST(MeshExport, MissingFolder) {
    auto c = nifcase::Build(Game::Skyrim, nifcase::ShapeKind::TriShape);
    NifModel m = Read(*c);
    TempDir dir;
    for (auto f : {MeshExportFormat::Glb, MeshExportFormat::Gltf, MeshExportFormat::Obj}) {
        // The format is passed in, so the extension .x plays no part and the missing folder is
        // what fails.
        std::string e = ExportMesh(m, dir / "no/such/out.x", f, {});
        EXPECT_NE(e.find("cannot use"), std::string::npos) << e;
    }
    MeshExportFormat f;
    // The extension is matched without regard to case; an unknown one, or a name that is nothing
    // but an extension, is refused.
    EXPECT_TRUE(MeshExportFormatFor("a.GLB", f));
    EXPECT_EQ(f, MeshExportFormat::Glb);
    EXPECT_TRUE(MeshExportFormatFor("a.Gltf", f));
    EXPECT_EQ(f, MeshExportFormat::Gltf);
    EXPECT_TRUE(MeshExportFormatFor("a.obj", f));
    EXPECT_EQ(f, MeshExportFormat::Obj);
    EXPECT_FALSE(MeshExportFormatFor("a.fbx", f));
    EXPECT_FALSE(MeshExportFormatFor(".glb", f));
}

// Values a damaged file may hold that JSON and OBJ cannot carry (NaN,
// infinities) are written as 0; the files still read back.
TEST(MeshExport, NonFiniteValues) {
    NifModel m;
    NifShape s;
    s.name = "Odd";
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Three vertices with one bad value on each axis: NaN in x, infinity in y and minus infinity
    // in z.
    s.positions = {nan, 0, 0, 1, inf, 0, 0, 1, -inf};
    s.normals = {nan, nan, nan, 0, 0, 1, 0, 0, 1};
    s.indices = {0, 1, 2};
    // A NaN scale spoils the placement as well, not just the vertex data.
    s.world.scale = nan;
    s.hasMaterialColors = true;
    s.alpha = nan;
    m.shapes.push_back(s);
    TempDir dir;
    ASSERT_EQ(ExportMesh(m, dir / "odd.gltf", MeshExportFormat::Gltf, {}), "");
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    ASSERT_TRUE(loader.LoadASCIIFromFile(&model, &err, &warn, dir / "odd.gltf")) << err;
    // Positions, normals and indices make three accessors; the shape has no UVs or vertex colours.
    ASSERT_EQ(model.accessors.size(), 3u);
    for (double v : model.accessors[0].minValues) EXPECT_TRUE(std::isfinite(v));
    ASSERT_EQ(ExportMesh(m, dir / "odd.obj", MeshExportFormat::Obj, {}), "");
    const std::string obj = ReadFile(dir / "odd.obj");
    // The search covers the whole text, so a shape or file name containing these letters would
    // fail it too.
    EXPECT_EQ(obj.find("nan"), std::string::npos);
    EXPECT_EQ(obj.find("inf"), std::string::npos);
}
