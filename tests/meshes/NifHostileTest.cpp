// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged and hostile NIF files: a clear message or notes, never a crash,
// a hang or an allocation beyond what the file holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Nif.h"
#include "NifFixtures.h"

using namespace testnif;

namespace {

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    ASSERT_LE(at + 4, b.size());
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

std::vector<std::uint8_t> Simple(Game g, Layout& l, int& shapeBlock, int& dataBlock) {
    Writer w(g);
    const bool bs = w.Version().stream >= 100;
    Mesh m = Quad(0, 0, 1, 1, 0);
    dataBlock = bs ? -1 : w.TriShapeData(m);
    shapeBlock = bs ? w.BSTriShape("BSTriShape", "S", Xform{}, m) : w.Geometry("NiTriShape", "S", Xform{}, dataBlock);
    int node = w.Node("NiNode", "Root", Xform{}, {shapeBlock});
    return w.Bytes({node}, &l);
}

bool HasNote(const NifModel& m, const std::string& part) {
    for (auto& n : m.notes)
        if (n.find(part) != std::string::npos) return true;
    return false;
}

} // namespace

// Files refused as a whole, with the reason.
TEST(NifHostile, RefusedHeaders) {
    Layout l;
    int shape, data;
    auto good = Simple(Game::Skyrim, l, shape, data);
    struct Row {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* message;
    } rows[] = {
        {"empty", [](auto& b) { b.clear(); }, "no version line"},
        {"not a NIF", [](auto& b) { std::memcpy(b.data(), "Gamebryx", 8); }, "not a NIF file"},
        {"no line end", [](auto& b) { std::fill(b.begin(), b.begin() + 128, 'G'); }, "no version line"},
        {"version not read", [](auto& b) { Put32(b, 39, 0x0A000100); }, "10.0.1.0 is not read"},
        {"big-endian", [](auto& b) { b[43] = 0; }, "big-endian"},
        {"cut in the header", [&](auto& b) { b.resize(l.numBlocks + 10); }, "cut short"},
        {"block count past the file", [&](auto& b) { Put32(b, l.numBlocks, 0x7fffffff); }, "cut short"},
        {"string count past the file", [&](auto& b) { Put32(b, l.strings, 0x40000000); }, "cut short"},
        {"string length past the file", [&](auto& b) { Put32(b, l.strings + 8, 0xfffffff0); }, "cut short"},
    };
    int n = 0;
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto b = good;
        r.damage(b);
        NifModel m;
        std::string e = ReadNif(b, m);
        EXPECT_NE(e.find(r.message), std::string::npos) << e;
        EXPECT_TRUE(m.shapes.empty());
        ++n;
    }
    EXPECT_EQ(n, 9);
}

// Damaged blocks: read what can be read, note the rest.
TEST(NifHostile, DamagedBlocks) {
    struct Row {
        const char* what;
        Game game;
        std::function<void(std::vector<std::uint8_t>&, const Layout&, int shape, int data)> damage;
        std::size_t shapes;
        const char* note;
    } rows[] = {
        {"block size past the end", Game::Skyrim,
         [](auto& b, auto& l, int, int) { Put32(b, l.sizes, 0x7fffffff); }, 0, "runs past the end"},
        {"vertex count past its block", Game::Skyrim,
         [](auto& b, auto& l, int, int data) { b[l.block[data] + 4] = 0xff, b[l.block[data] + 5] = 0xff; }, 0,
         "damaged"},
        {"BSTriShape vertex count past its block", Game::SkyrimSE,
         [](auto& b, auto& l, int shape, int) {
             // flags 4 + transform 52 + name, extra, controller 12, collision 4,
             // sphere 16, links 12, descriptor 8, triangles 2: the count.
             std::size_t at = l.block[shape] + 12 + 4 + 52 + 4 + 16 + 12 + 8 + 2;
             b[at] = 0xff, b[at + 1] = 0xff;
         },
         0, "damaged"},
        {"descriptor with no vertex size", Game::Fallout4,
         [](auto& b, auto& l, int shape, int) { b[l.block[shape] + 12 + 4 + 52 + 4 + 16 + 12] = 0; }, 0, "damaged"},
        {"triangle names a missing vertex", Game::Skyrim,
         [](auto& b, auto& l, int, int data) {
             // The last triangle's last index sits before the match-group count.
             std::size_t end = l.block[data + 1];
             b[end - 4] = 0x40;
         },
         1, "does not have"},
        {"child is itself", Game::Skyrim,
         [](auto& b, auto& l, int, int) { Put32(b, l.footer - 12 - 4, 2); }, 1, ""},
        {"roots past the blocks", Game::Skyrim, [](auto& b, auto& l, int, int) { Put32(b, l.footer + 4, 99); }, 0,
         ""},
        {"footer missing", Game::Skyrim, [](auto& b, auto& l, int, int) { b.resize(l.footer); }, 1, "taken as the root"},
        {"Oblivion vertex count past the file", Game::Oblivion5,
         [](auto& b, auto& l, int, int data) { b[l.block[data] + 4] = 0xff, b[l.block[data] + 5] = 0xff; }, 0,
         "no block sizes"},
        {"Morrowind block type cut", Game::Morrowind,
         [](auto& b, auto& l, int, int) { b.resize(l.block[0] + 3); }, 0, ""},
    };
    int n = 0;
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        Layout l;
        int shape, data;
        auto b = Simple(r.game, l, shape, data);
        r.damage(b, l, shape, data);
        NifModel m;
        EXPECT_EQ(ReadNif(b, m), "");
        EXPECT_EQ(m.shapes.size(), r.shapes);
        if (*r.note) {
            EXPECT_TRUE(HasNote(m, r.note));
        }
        for (auto& s : m.shapes)
            for (auto x : s.indices) EXPECT_LT(x, s.VertexCount());
        ++n;
    }
    EXPECT_EQ(n, 10);
}

// Every prefix of a file of each game, and every byte of one flipped, reads
// without harm.
TEST(NifHostile, PrefixesAndFlips) {
    int files = 0;
    for (Game g : AllGames())
        for (auto k : nifcase::AllKinds()) {
            auto c = nifcase::Build(g, k);
            if (!c) continue;
            for (std::size_t n = 0; n < c->bytes.size(); ++n) {
                std::vector<std::uint8_t> b(c->bytes.begin(), c->bytes.begin() + n);
                NifModel m;
                ReadNif(b, m);
            }
            for (std::size_t i = 0; i < c->bytes.size(); ++i) {
                auto b = c->bytes;
                b[i] ^= 0xff;
                NifModel m;
                ReadNif(b, m);
                for (auto& s : m.shapes)
                    for (auto x : s.indices) ASSERT_LT(x, s.VertexCount());
            }
            ++files;
        }
    EXPECT_EQ(files, 35);
}

// A chain of nodes deeper than the walk goes, and a node listing the same
// child a million times, end quickly.
TEST(NifHostile, DeepAndWideScenes) {
    Writer w(Game::Skyrim);
    int below = w.Geometry("NiTriShape", "S", Xform{}, w.TriShapeData(Quad(0, 0, 1, 1, 0)));
    for (int i = 0; i < 2000; ++i) below = w.Node("NiNode", "N", Xform{}, {below});
    NifModel m;
    ASSERT_EQ(ReadNif(w.Bytes({below}), m), "");
    EXPECT_TRUE(m.shapes.empty());
    EXPECT_TRUE(HasNote(m, "deeper"));

    Writer wide(Game::Skyrim);
    int shape = wide.Geometry("NiTriShape", "S", Xform{}, wide.TriShapeData(Quad(0, 0, 1, 1, 0)));
    int node = wide.Node("NiNode", "N", Xform{}, std::vector<int>(1000000, shape));
    ASSERT_EQ(ReadNif(wide.Bytes({node, node, node}), m), "");
    EXPECT_EQ(m.shapes.size(), 1u);
}

// Shapes that all name one large geometry block, and nodes naming the same
// property a hundred thousand times down a long chain: what is copied out
// stays bounded, and the note says so.
TEST(NifHostile, SharedDataAndRepeatedProperties) {
    Writer w(Game::Skyrim);
    Mesh big;
    for (int v = 0; v < 60000; ++v) big.positions.insert(big.positions.end(), {float(v), 0, 0});
    for (int t = 0; t + 2 < 60000; t += 3)
        big.triangles.insert(big.triangles.end(), {std::uint16_t(t), std::uint16_t(t + 1), std::uint16_t(t + 2)});
    int data = w.TriShapeData(big);
    std::vector<int> shapes;
    for (int i = 0; i < 3000; ++i) shapes.push_back(w.Geometry("NiTriShape", "S", Xform{}, data));
    auto bytes = w.Bytes({w.Node("NiNode", "Root", Xform{}, shapes)});
    NifModel m;
    ASSERT_EQ(ReadNif(bytes, m), "");
    EXPECT_LT(m.shapes.size(), 3000u);
    EXPECT_GT(m.shapes.size(), 10u);
    EXPECT_TRUE(HasNote(m, "share more data"));

    Writer o(Game::Oblivion5);
    int alpha = o.Alpha(1, 0);
    int below = o.Geometry("NiTriShape", "S", Xform{}, o.TriShapeData(Quad(0, 0, 1, 1, 0)));
    const std::vector<int> many(100000, alpha);
    for (int i = 0; i < 200; ++i) below = o.Node("NiNode", "N", Xform{}, {below}, many);
    ASSERT_EQ(ReadNif(o.Bytes({below}), m), "");
    ASSERT_EQ(m.shapes.size(), 1u);
    EXPECT_TRUE(m.shapes[0].alphaBlend);
}

// Without block sizes, a block not read followed by a long run of readable
// blocks that ends in a damaged one: every place the search tries reads far
// before failing. The search stops within its bound.
TEST(NifHostile, BoundedSearchForTheNextBlock) {
    Writer w(Game::Oblivion5);
    w.Raw("bhkRigidBody", std::vector<std::uint8_t>(64, 7));
    for (int i = 0; i < 3000; ++i) w.Alpha(0xED, 1);
    w.Raw("NiAlphaProperty", {1, 2, 3}); // cut short: the run never reads through
    auto bytes = w.Bytes({0});
    NifModel m;
    ASSERT_EQ(ReadNif(bytes, m), "");
    EXPECT_TRUE(m.shapes.empty());
    EXPECT_TRUE(HasNote(m, "left out"));
}
