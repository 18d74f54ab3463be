// SPDX-License-Identifier: GPL-3.0-or-later
// Reading NIF meshes written by tests/support's NifWriter: every kind of
// shape in every game's version, node kinds, shading, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "Nif.h"
#include "NifFixtures.h"

using namespace testnif;
using nifcase::Build;
using nifcase::Case;
using nifcase::ShapeKind;

namespace {

// Writes scenes with the Writer, reads the bytes back with ReadNif and compares the model with
// what went in. The full table of games and kinds takes its bytes and expectations from Build; the
// other tests mostly put small files together call by call, where the order of the calls is the
// order of the blocks. Material files come from a map through Lookup, not from disk. A non-empty
// string from ReadNif fails a test, while trouble inside a readable file is looked for in the
// model's notes. Several loops count their cases, so that skipped ones cannot pass unseen.
NifTransform ToNif(const Xform& x) {
    NifTransform t;
    t.rotation = x.r;
    t.translation = x.t;
    t.scale = x.s;
    return t;
}

// The returned function keeps a reference to the map, so the map must outlive the read. Paths are
// compared exactly, with case and slashes: the reader has to ask with the spelling the map holds.
// For a path not in the map it returns false and leaves the output as it was.
NifFileLookup Lookup(const std::map<std::string, std::vector<std::uint8_t>>& files) {
    return [&files](std::string_view path, std::vector<std::uint8_t>& out) {
        auto it = files.find(std::string(path));
        if (it == files.end()) return false;
        out = it->second;
        return true;
    };
}

void ExpectNear3(const std::array<float, 3>& a, const std::array<float, 3>& b, const std::string& what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-4) << what << " [" << k << "]";
}

// Looks for part of a note, so tests need not repeat its full wording. An empty part matches as
// soon as there is one note, but still gives false when there are none.
bool HasNote(const NifModel& m, const std::string& part) {
    for (auto& n : m.notes)
        if (n.find(part) != std::string::npos) return true;
    return false;
}

} // namespace

// Every kind of shape in every game that holds it: counts, bounds, the
// composed transform, vertex attributes, textures and alpha.
TEST(NifRead, EveryKindInEveryVersion) {
    std::map<ShapeKind, int> kinds;
    std::map<Game, int> games;
    int cases = 0;
    for (Game g : AllGames())
        for (ShapeKind k : nifcase::AllKinds()) {
            auto c = Build(g, k);
            if (!c) continue;
            const std::string what = std::string(VersionOf(g).name) + " " + nifcase::KindName(k);
            SCOPED_TRACE(what);
            NifModel m;
            ASSERT_EQ(ReadNif(c->bytes, m, Lookup(c->materials)), "");
            EXPECT_EQ(m.version, VersionOf(g).version);
            EXPECT_EQ(m.userVersion, VersionOf(g).user);
            EXPECT_EQ(m.stream, VersionOf(g).stream);
            // An ASSERT, as the reference taken next would be invalid without a shape. The same
            // goes for the size checks before fixed indices below.
            ASSERT_EQ(m.shapes.size(), 1u);
            const NifShape& s = m.shapes[0];
            EXPECT_EQ(s.name, "Quad");
            EXPECT_EQ(s.blockType, c->blockType);
            EXPECT_EQ(s.VertexCount(), c->vertices);
            EXPECT_EQ(s.TriangleCount(), c->triangles);
            ExpectNear3(s.boundsMin, {-2, -1, 0.5f}, "min");
            ExpectNear3(s.boundsMax, {6, 3, 0.5f}, "max");
            for (std::size_t i = 0; i < c->mesh.positions.size(); ++i)
                EXPECT_NEAR(s.positions[i], c->mesh.positions[i], 1e-3);
            {
                // Four vertices with 3 normal, 2 texture and 4 color components each give 12, 8
                // and 16 floats. Only the first vertex's values are looked at: index 2 is its
                // normal's z, index 1 its v, and its color starts with red 1, green 0.
                ASSERT_EQ(s.normals.size(), 12u);
                EXPECT_NEAR(s.normals[2], 1.0f, 0.01f);
                ASSERT_EQ(s.uvs.size(), 8u);
                EXPECT_NEAR(s.uvs[1], 1.0f, 1e-3);
                ASSERT_EQ(s.colors.size(), 16u);
                EXPECT_NEAR(s.colors[0], 1.0f, 1e-3);
                EXPECT_NEAR(s.colors[1], 0.0f, 1e-3);
            }
            for (auto x : s.indices) EXPECT_LT(x, s.VertexCount());
            // Strips are left out because the mesh's triangle list does not hold the second strip.
            // For them the triangle count and the index range are checked, not the order.
            if (k != ShapeKind::TriStrips) {
                // Copied into 32-bit values, since the reader's indices are wider than the
                // writer's and vectors of different types do not compare.
                std::vector<std::uint32_t> want(c->mesh.triangles.begin(), c->mesh.triangles.end());
                EXPECT_EQ(s.indices, want);
            }
            // The parent stands on the left. Root (10,20,30) plus mid (1,2,3) plus 2 * (0,0,5)
            // puts the shape at (11,22,43), and the only scale that is not 1 is mid's 2, checked
            // below.
            NifTransform world = ToNif(c->chain[0]) * ToNif(c->chain[1]) * ToNif(c->chain[2]);
            ExpectNear3(s.world.translation, world.translation, "translation");
            for (int i = 0; i < 9; ++i) EXPECT_NEAR(s.world.rotation[i], world.rotation[i], 1e-5);
            EXPECT_NEAR(s.world.scale, 2.0f, 1e-6);
            // The mid node turns x to y and doubles: (-2,-1,0.5)+(0,0,5) lands at
            // root + (1,2,3) + 2 * (1,-2,5.5).
            ExpectNear3(m.boundsMin, {10 + 1 - 6, 20 + 2 - 4, 30 + 3 + 11}, "model min");
            // The turn takes (x, y) to (-y, x), so the corners trade places: the smallest x comes
            // from y = 3 (11 - 6 = 5) and the largest from y = -1 (11 + 2 = 13). Turning only the
            // local minimum and maximum would give a box with its x ends swapped.
            ExpectNear3(m.boundsMax, {10 + 1 + 2, 20 + 2 + 12, 30 + 3 + 11}, "model max");
            EXPECT_EQ(s.FirstTexture(), c->texture0);
            EXPECT_EQ(s.materialPath, c->materialPath);
            // With a material file the first texture reported is the material's path, while the
            // list holds the textures from inside it. The texture set's own entry must not appear
            // there.
            if (!c->materialPath.empty()) {
                EXPECT_TRUE(s.materialRead);
                ASSERT_EQ(s.textures.size(), 2u);
                EXPECT_EQ(s.textures[0].path, "textures\\test\\quad.dds");
                EXPECT_EQ(s.textures[1].slot, NifTextureSlot::Normal);
            } else {
                ASSERT_FALSE(s.textures.empty());
                EXPECT_EQ(s.textures[0].slot, NifTextureSlot::Diffuse);
                EXPECT_EQ(s.textures[0].path, c->texture0);
            }
            EXPECT_EQ(s.alphaBlend, c->blend);
            EXPECT_EQ(s.alphaTest, c->test);
            EXPECT_EQ(s.skinned, k == ShapeKind::SkinnedSE);
            // Build writes a material property only for these early streams; the colors and the
            // 0.9 are the ones it passes in.
            if (VersionOf(g).stream < 34) {
                EXPECT_TRUE(s.hasMaterialColors);
                ExpectNear3(s.diffuse, {0.8f, 0.6f, 0.4f}, "diffuse");
                EXPECT_NEAR(s.alpha, 0.9f, 1e-6);
            }
            ASSERT_GE(m.roots.size(), 1u);
            EXPECT_EQ(m.blocks[m.roots[0]].name, "Root");
            ++kinds[k];
            ++games[g];
            ++cases;
        }
    // Pairs that Build refuses are skipped silently above, so these counts are what shows a game
    // or kind that fell out of the table. The 35 has to follow any change to the games, the kinds
    // or Holds.
    EXPECT_EQ(kinds.size(), nifcase::AllKinds().size());
    EXPECT_EQ(games.size(), AllGames().size());
    EXPECT_EQ(cases, 35);
}

// Each node kind passes its transform on; a switch shows its active child
// only, a level-of-detail node its first.
TEST(NifRead, NodeKinds) {
    const std::vector<std::string> kinds{"NiNode", "BSFadeNode", "BSLeafAnimNode", "BSTreeNode", "BSMultiBoundNode",
                                         "BSOrderedNode", "BSValueNode", "BSRangeNode", "BSBlastNode",
                                         "BSDamageStage", "BSDebrisNode", "NiBillboardNode", "NiSwitchNode",
                                         "NiLODNode"};
    int seen = 0;
    for (Game g : {Game::Morrowind, Game::Oblivion5, Game::Fallout3, Game::Skyrim, Game::SkyrimSE, Game::Fallout4,
                   Game::Fallout76})
        for (const std::string& kind : kinds) {
            SCOPED_TRACE(std::string(VersionOf(g).name) + " " + kind);
            Writer w(g);
            const bool bs = w.Version().stream >= 100;
            auto shape = [&](const std::string& name, float z) {
                Mesh m = Quad(0, 0, 1, 1, z);
                if (bs) return w.BSTriShape("BSTriShape", name, Xform{}, m);
                return w.Geometry("NiTriShape", name, Xform{}, w.TriShapeData(m));
            };
            // The depth 0 or 1 is in the vertices, not in a transform, so either shape ends up
            // with the node's translation alone.
            int a = shape("First", 0), b = shape("Second", 1);
            Xform x;
            x.t = {0, 0, 100};
            // The last argument is the active child of a switch: index 1, the second shape. It is
            // the same for the other kinds, so the level-of-detail node must give its first child
            // in spite of it.
            int node = w.Node(kind, "N", x, {a, b}, {}, 1);
            auto bytes = w.Bytes({node});
            NifModel m;
            ASSERT_EQ(ReadNif(bytes, m), "");
            EXPECT_TRUE(m.blocks[node].read);
            if (kind == "NiSwitchNode") {
                ASSERT_EQ(m.shapes.size(), 1u);
                EXPECT_EQ(m.shapes[0].name, "Second");
            } else if (kind == "NiLODNode") {
                ASSERT_EQ(m.shapes.size(), 1u);
                EXPECT_EQ(m.shapes[0].name, "First");
            } else {
                ASSERT_EQ(m.shapes.size(), 2u);
                EXPECT_EQ(m.shapes[1].name, "Second");
            }
            // Holds for a switch too, where the first shape read is "Second": its translation is
            // still the node's 100.
            EXPECT_NEAR(m.shapes[0].world.translation[2], 100, 1e-6);
            ++seen;
        }
    EXPECT_EQ(seen, 7 * 14);
}

// A block of a type not read is stepped over by its size; the note names it.
TEST(NifRead, UnknownBlocksSkippedBySize) {
    for (Game g : {Game::Fallout3, Game::Skyrim, Game::SkyrimSE, Game::Fallout4, Game::Fallout76}) {
        SCOPED_TRACE(VersionOf(g).name);
        Writer w(g);
        // Written first and with an odd length, so the shape after it is found only if the step is
        // exactly 37 bytes. The root also lists it as a child, which must not keep the shape
        // beside it from being read.
        int junk = w.Raw("bhkCollisionObject", std::vector<std::uint8_t>(37, 0xAB));
        Mesh m = Quad(0, 0, 1, 1, 0);
        int shape = w.Version().stream >= 100 ? w.BSTriShape("BSTriShape", "S", Xform{}, m)
                                               : w.Geometry("NiTriShape", "S", Xform{}, w.TriShapeData(m));
        int node = w.Node("NiNode", "Root", Xform{}, {junk, shape});
        NifModel model;
        ASSERT_EQ(ReadNif(w.Bytes({node}), model), "");
        ASSERT_EQ(model.shapes.size(), 1u);
        EXPECT_FALSE(model.blocks[junk].read);
        EXPECT_EQ(model.blocks[junk].size, 37u);
        EXPECT_TRUE(HasNote(model, "bhkCollisionObject"));
    }
    // Without sizes the blocks after an unknown one cannot be found: what
    // came before is kept, and the note says so.
    Writer w(Game::Oblivion5);
    // Shape and root are written before the unknown block, so everything needed to draw is already
    // read when it is reached.
    int shape = w.Geometry("NiTriShape", "S", Xform{}, w.TriShapeData(Quad(0, 0, 1, 1, 0)));
    int node = w.Node("NiNode", "Root", Xform{}, {shape});
    w.Raw("bhkRigidBody", std::vector<std::uint8_t>(40, 1));
    NifModel model;
    ASSERT_EQ(ReadNif(w.Bytes({node}), model), "");
    EXPECT_EQ(model.shapes.size(), 1u);
    EXPECT_TRUE(HasNote(model, "no block sizes"));
}

// A shader that names a material file it cannot find, or one of a layout not
// read: the material is named, its textures said not read.
TEST(NifRead, MaterialFiles) {
    // One scene serves all rows; only the files the lookup can find change.
    auto c = Build(Game::Fallout4, ShapeKind::BSTriShape);
    ASSERT_TRUE(c);
    struct Row {
        const char* what;
        std::map<std::string, std::vector<std::uint8_t>> files;
        const char* note;
    } rows[] = {
        {"missing", {}, "was not found"},
        {"newer layout", {{c->materialPath, MaterialFile(false, 20, {"a.dds"})}}, "layout version 20"},
        {"not a material", {{c->materialPath, {1, 2, 3, 4, 5, 6, 7, 8}}}, "not a material file"},
        {"cut short", {{c->materialPath, MaterialFile(false, 2, {"a.dds"})}}, ""},
    };
    // Done here because the cut needs a finished file. Row 3 must stay the "cut short" one, and 70
    // must be less than the file's length, or resize would pad it with zeros in place of cutting
    // it.
    rows[3].files[c->materialPath].resize(70);
    rows[3].note = "ends before";
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        NifModel m;
        ASSERT_EQ(ReadNif(c->bytes, m, Lookup(r.files)), "");
        ASSERT_EQ(m.shapes.size(), 1u);
        EXPECT_FALSE(m.shapes[0].materialRead);
        // The path is still given when the material fails, and the scene's texture set, which
        // names another file, must not step in for it.
        EXPECT_EQ(m.shapes[0].FirstTexture(), c->materialPath);
        EXPECT_TRUE(HasNote(m, "textures were not read")) << r.what;
        EXPECT_TRUE(HasNote(m, r.note)) << r.what;
    }
    // An effect shader's material (.bgem) and its own texture paths.
    Writer w(Game::Fallout4);
    // The block's two paths differ from the two in the material below. Exactly two textures are
    // expected, so the lists must not be joined, and blending comes from the material's last flag.
    int fx = w.Effect("Materials\\Fx\\Glow.bgem", "textures\\fx\\glow.dds", "textures\\fx\\grad.dds");
    int shape = w.BSTriShape("BSTriShape", "Fx", Xform{}, Quad(0, 0, 1, 1, 0), fx);
    std::map<std::string, std::vector<std::uint8_t>> files{
        {"Materials\\Fx\\Glow.bgem", MaterialFile(true, 2, {"textures\\fx\\base.dds", "textures\\fx\\g.dds"}, true)}};
    NifModel m;
    ASSERT_EQ(ReadNif(w.Bytes({shape}), m, Lookup(files)), "");
    ASSERT_EQ(m.shapes.size(), 1u);
    EXPECT_TRUE(m.shapes[0].materialRead);
    EXPECT_TRUE(m.shapes[0].alphaBlend);
    ASSERT_EQ(m.shapes[0].textures.size(), 2u);
    EXPECT_EQ(m.shapes[0].textures[1].slot, NifTextureSlot::Greyscale);
    // Skyrim's effect shader: its textures are in the block.
    Writer s(Game::Skyrim);
    fx = s.Effect("", "textures\\fx\\glow.dds", "textures\\fx\\grad.dds");
    shape = s.Geometry("NiTriShape", "Fx", Xform{}, s.TriShapeData(Quad(0, 0, 1, 1, 0)), {}, fx);
    // The model still holds the shape of the read before. One shape afterwards means that ReadNif
    // starts the model afresh and does not add to it.
    ASSERT_EQ(ReadNif(s.Bytes({shape}), m), "");
    ASSERT_EQ(m.shapes.size(), 1u);
    EXPECT_EQ(m.shapes[0].FirstTexture(), "textures\\fx\\glow.dds");
    EXPECT_NEAR(m.shapes[0].alpha, 0.5f, 1e-6);
}

// Properties on a node apply to the shapes below it (before Skyrim).
TEST(NifRead, NodePropertiesInherited) {
    Writer w(Game::Oblivion5);
    int src = w.Source("textures\\a.dds");
    int tex = w.Texturing(src);
    // The shape gets no properties of its own, so the texture can reach it only through the node's
    // list below.
    int shape = w.Geometry("NiTriShape", "S", Xform{}, w.TriShapeData(Quad(0, 0, 1, 1, 0)));
    int node = w.Node("NiNode", "Root", Xform{}, {shape}, {tex});
    NifModel m;
    ASSERT_EQ(ReadNif(w.Bytes({node}), m), "");
    ASSERT_EQ(m.shapes.size(), 1u);
    EXPECT_EQ(m.shapes[0].FirstTexture(), "textures\\a.dds");
}

// Where a version gives no block sizes, the blocks nothing is drawn from
// are still read whole to find the next: extra data, collision objects and
// the plain properties, before and after the shape.
TEST(NifRead, BlocksReadWholeWithoutSizes) {
    const std::vector<std::string> plain{"NiVertexColorProperty", "NiZBufferProperty", "NiSpecularProperty",
                                         "NiWireframeProperty", "NiShadeProperty", "NiDitherProperty"};
    int seen = 0;
    for (Game g : {Game::Morrowind, Game::Oblivion4, Game::Oblivion5, Game::Fallout3}) {
        SCOPED_TRACE(VersionOf(g).name);
        Writer w(g);
        // These and the properties come before the shape. Without sizes, one byte too many or too
        // few in reading them would lose the shape and the root after them.
        w.Extra("NiStringExtraData", "Prn", "Bip01 Head");
        w.Extra("BSXFlags", "BSX", "2");
        w.Extra("NiIntegerExtraData", "N", "7");
        std::vector<int> props;
        for (auto& t : plain) props.push_back(w.PlainProperty(t));
        int shape = w.Geometry("NiTriShape", "S", Xform{}, w.TriShapeData(Quad(0, 0, 1, 1, 0)), props);
        if (VersionOf(g).version >= 0x0A000100) w.CollisionObject(shape);
        int node = w.Node("NiNode", "Root", Xform{}, {shape});
        NifModel m;
        ASSERT_EQ(ReadNif(w.Bytes({node}), m), "");
        ASSERT_EQ(m.shapes.size(), 1u);
        if (g == Game::Fallout3) { // sizes given: stepped over, and said so
            // Several blocks are stepped over but one note is expected, so the types must be
            // gathered into it.
            ASSERT_EQ(m.notes.size(), 1u);
            EXPECT_NE(m.notes[0].find("NiZBufferProperty"), std::string::npos);
        } else {
            // The streamed text is evaluated only when the check fails, so notes[0] is not touched
            // while the list is empty.
            EXPECT_TRUE(m.notes.empty()) << m.notes[0];
        }
        ++seen;
    }
    EXPECT_EQ(seen, 4);
}

// A hidden (culled) node or shape is not drawn, nor what is below it.
TEST(NifRead, HiddenNotDrawn) {
    for (Game g : {Game::Oblivion5, Game::Skyrim, Game::SkyrimSE}) {
        SCOPED_TRACE(VersionOf(g).name);
        Writer w(g);
        const bool bs = w.Version().stream >= 100;
        auto shape = [&](const std::string& name) {
            Mesh m = Quad(0, 0, 1, 1, 0);
            return bs ? w.BSTriShape("BSTriShape", name, Xform{}, m)
                      : w.Geometry("NiTriShape", name, Xform{}, w.TriShapeData(m));
        };
        int shown = shape("Shown");
        // 15 and 14 differ only in bit 0, the hidden flag. The value stays in force for the blocks
        // that follow, here both shapes and the marker node, until it is set back for the root.
        w.nextFlags = 15;
        int hidden = shape("Hidden");
        int below = shape("Below");
        int hiddenNode = w.Node("NiNode", "Marker", Xform{}, {below});
        w.nextFlags = 14;
        int node = w.Node("NiNode", "Root", Xform{}, {shown, hidden, hiddenNode});
        NifModel m;
        ASSERT_EQ(ReadNif(w.Bytes({node}), m), "");
        ASSERT_EQ(m.shapes.size(), 1u);
        EXPECT_EQ(m.shapes[0].name, "Shown");
        ASSERT_EQ(m.notes.size(), 1u);
        // The hidden shape and the marker node make two. "Below" is not counted, though it carries
        // the flag too: the walk stops at its parent.
        EXPECT_EQ(m.notes[0], "2 nodes or shapes are hidden and not drawn");
    }
}

// Development files of Fallout 4 (132, 139) with or without the plain flag
// words before the lists of flags: the texture set is found either way.
TEST(NifRead, DevelopmentShaderLayouts) {
    int n = 0;
    for (Game g : {Game::Fallout4Dev132, Game::Fallout4Dev139, Game::Fallout76})
        for (bool plain : {false, true}) {
            SCOPED_TRACE(std::string(VersionOf(g).name) + (plain ? " with plain flags" : ""));
            Writer w(g);
            // Must be set before Lighting, which writes the block in the chosen layout.
            w.lightingPlainFlags = plain;
            int set = w.TextureSet({"textures\\dev\\a.dds"});
            // With no material path the first texture can come only from the set, so a set
            // reference read from the wrong place shows up.
            int shader = w.Lighting("", set);
            int shape = w.BSTriShape("BSTriShape", "S", Xform{}, Quad(0, 0, 1, 1, 0), shader);
            NifModel m;
            ASSERT_EQ(ReadNif(w.Bytes({shape}), m), "");
            ASSERT_EQ(m.shapes.size(), 1u);
            EXPECT_EQ(m.shapes[0].FirstTexture(), "textures\\dev\\a.dds");
            ++n;
        }
    EXPECT_EQ(n, 6);
}

// Oblivion's files give no block sizes: blocks of types not read (here
// collision, with bytes that look like anything) are stepped over by
// finding where the next readable block begins, as the header names every
// block's type; a run of them at the end is stepped over to the footer.
TEST(NifRead, OblivionStepsOverCollision) {
    int cases = 0;
    for (Game g : {Game::Oblivion4, Game::Oblivion5})
        for (int tail = 0; tail < 2; ++tail) {
            SCOPED_TRACE(std::string(VersionOf(g).name) + (tail ? " with collision at the end" : ""));
            Writer w(g);
            std::vector<std::uint8_t> noise(300);
            // The same bytes on each run: 13, 110, 207, 48 and so on. As 97 is odd, all 256 values
            // come up before the row repeats.
            for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 97 + 13);
            std::vector<int> shapes;
            for (int k = 0; k < 3; ++k) {
                w.Raw("bhkRigidBody", noise);
                // The lengths 40, 41 and 42 shift where the next block begins, so a search that
                // tried only every fourth byte would miss some.
                w.Raw("bhkBoxShape", std::vector<std::uint8_t>(noise.begin(), noise.begin() + 40 + k));
                int src = w.Source("textures\\s" + std::to_string(k) + ".dds");
                int tex = w.Texturing(src);
                // Each quad has its own height, 1, 2 or 3, so the bounds below tell whether a
                // shape got its own data and not a neighbour's.
                shapes.push_back(w.Geometry("NiTriStrips", "S" + std::to_string(k), Xform{},
                                            w.TriStripsData(Quad(0, 0, 1, float(k + 1), 0)), {tex}));
            }
            if (tail) w.Raw("bhkRigidBody", noise);
            int root = w.Node("NiNode", "Root", Xform{}, shapes);
            // Nothing readable follows these two, so the search has to end at the footer. The root
            // keeps its number, as blocks added later do not move it.
            if (tail) w.Raw("bhkMoppBvTreeShape", noise), w.Raw("bhkListShape", {1, 2, 3});
            NifModel m;
            ASSERT_EQ(ReadNif(w.Bytes({root}), m), "");
            ASSERT_EQ(m.shapes.size(), 3u);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(m.shapes[k].name, "S" + std::to_string(k));
                EXPECT_NEAR(m.shapes[k].boundsMax[1], float(k + 1), 1e-6);
                EXPECT_EQ(m.shapes[k].FirstTexture(), "textures\\s" + std::to_string(k) + ".dds");
            }
            bool noted = false;
            for (auto& n : m.notes) noted |= n.find("stepped over by finding") != std::string::npos;
            EXPECT_TRUE(noted);
            EXPECT_FALSE(m.blocks[0].read);
            // Not read, but its place is known: an offset of 0 would be the start of the file,
            // where the header is.
            EXPECT_GT(m.blocks[0].offset, 0u);
            ++cases;
        }
    EXPECT_EQ(cases, 4);
}
