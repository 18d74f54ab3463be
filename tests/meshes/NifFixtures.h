// SPDX-License-Identifier: GPL-3.0-or-later
// One scene per kind of shape and game: a root node, a rotated and scaled
// node below it, the shape below that with its shading, and what reading
// it must give.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "NifWriter.h"

namespace nifcase {

// Builds small scenes in memory together with the values a reader must give back for them.
// AllKinds feeds the callers' loops, Holds says whether a game takes a kind, and Build returns
// nothing for the pairs Holds refuses. For the others it picks the shading by the game's stream
// number and the geometry by kind. A block is written before the one that refers to it, since
// references are the numbers the Writer's calls return. What is expected is filled in beside those
// calls, so a change to one needs the other.
enum class ShapeKind { TriShape, TriStrips, LODTriShape, BSTriShape, SubIndex, MeshLOD, Dynamic, SkinnedSE, HalfPrecision };

inline const char* KindName(ShapeKind k) {
    static const char* const names[] = {"NiTriShape", "NiTriStrips", "BSLODTriShape", "BSTriShape", "BSSubIndexTriShape",
                                        "BSMeshLODTriShape", "BSDynamicTriShape", "skinned BSTriShape",
                                        "half-precision BSTriShape"};
    // Indexed by the enumerator's value, so the order must follow the enum. Build uses the text as
    // the block type for all but the last two kinds, so those entries are more than labels.
    return names[int(k)];
}

inline const std::vector<ShapeKind>& AllKinds() {
    static const std::vector<ShapeKind> all{ShapeKind::TriShape,   ShapeKind::TriStrips, ShapeKind::LODTriShape,
                                            ShapeKind::BSTriShape, ShapeKind::SubIndex,  ShapeKind::MeshLOD,
                                            ShapeKind::Dynamic,    ShapeKind::SkinnedSE, ShapeKind::HalfPrecision};
    return all;
}

struct Case {
    testnif::Game game;
    ShapeKind kind;
    std::vector<std::uint8_t> bytes;
    std::string blockType;
    std::size_t vertices = 0, triangles = 0;
    std::string texture0, materialPath;
    bool blend = false, test = false;
    testnif::Mesh mesh;
    // Outermost first: multiplied in this order they give the shape's world transform.
    std::vector<testnif::Xform> chain; // root, node, shape
    std::map<std::string, std::vector<std::uint8_t>> materials; // material files by path
};

// Whether a game's files hold this kind of shape.
inline bool Holds(testnif::Game g, ShapeKind k) {
    const std::uint32_t s = testnif::VersionOf(g).stream;
    switch (k) {
    case ShapeKind::TriShape:
    case ShapeKind::TriStrips: return s <= 83;
    case ShapeKind::LODTriShape: return s == 83;
    case ShapeKind::BSTriShape:
    case ShapeKind::MeshLOD:
    case ShapeKind::Dynamic: return s >= 100;
    case ShapeKind::SubIndex:
    case ShapeKind::HalfPrecision: return s >= 130;
    case ShapeKind::SkinnedSE: return s == 100;
    }
    // Reached only by a value with no case above. Build then returns nothing and the loops pass
    // over it, so a new kind needs a case to be tested.
    return false;
}

inline std::optional<Case> Build(testnif::Game g, ShapeKind k) {
    using namespace testnif;
    if (!Holds(g, k)) return std::nullopt;
    Case c;
    c.game = g;
    c.kind = k;
    Writer w(g);
    const std::uint32_t s = w.Version().stream;
    Mesh m = Quad(-2, -1, 6, 3, 0.5f);
    if (k == ShapeKind::TriStrips) {
        // A second strip that repeats a vertex: one degenerate window dropped.
        m.strips.push_back({1, 3, 3, 0, 2});
    }
    c.mesh = m;
    Xform root;
    root.t = {10, 20, 30};
    Xform mid = RotZ90({1, 2, 3}, 2);
    Xform own;
    own.t = {0, 0, 5};
    c.chain = {root, mid, own};

    std::vector<int> props;
    int shader = -1, alpha = -1;
    if (s == 0 || s == 11) {
        int src = w.Source("textures\\test\\quad.dds");
        props.push_back(w.Texturing(src));
        props.push_back(w.Material({0.8f, 0.6f, 0.4f}, {0, 0, 0}, 0.9f));
        // 0x00ED has bit 0 set, which turns blending on. The 0x00EC of the next branch has it
        // clear and turns testing on with 0x0200.
        props.push_back(w.Alpha(0x00ED, 128));
        c.texture0 = "textures\\test\\quad.dds";
        c.blend = true;
    } else if (s == 34) {
        int set = w.TextureSet({"textures\\test\\quad.dds", "textures\\test\\quad_n.dds"});
        props.push_back(w.PPLighting(set));
        props.push_back(w.Alpha(0x0200 | 0x00EC, 100));
        c.texture0 = "textures\\test\\quad.dds";
        c.test = true;
    } else if (s < 130) {
        int set = w.TextureSet({"textures\\test\\quad.dds", "textures\\test\\quad_n.dds", "", "", "", "", "", "",
                                "textures\\test\\quad_s.dds"});
        shader = w.Lighting("", set);
        alpha = w.Alpha(0x00ED | 0x0200, 64);
        c.texture0 = "textures\\test\\quad.dds";
        c.blend = c.test = true;
    } else {
        // The set names another texture than the material does, so a reader that takes the set in
        // place of the material file is caught. No alpha block is written either: the expected
        // alpha test has to come from the material.
        int set = w.TextureSet({"textures\\test\\stale.dds"});
        c.materialPath = "Materials\\Test\\Quad.BGSM";
        shader = w.Lighting(c.materialPath, set);
        c.materials["Materials\\Test\\Quad.BGSM"] =
            MaterialFile(false, 2, {"textures\\test\\quad.dds", "textures\\test\\quad_n.dds"}, false, true);
        c.texture0 = c.materialPath;
        c.test = true;
    }

    int shape = -1;
    BSTriOptions o;
    switch (k) {
    case ShapeKind::TriShape:
        shape = w.Geometry("NiTriShape", "Quad", own, w.TriShapeData(m), props, shader, alpha);
        c.triangles = 2;
        break;
    case ShapeKind::TriStrips:
        shape = w.Geometry("NiTriStrips", "Quad", own, w.TriStripsData(m), props, shader, alpha);
        // The second strip 1, 3, 3, 0, 2 has the windows 1-3-3 and 3-3-0, which use vertex 3 twice
        // and drop out, and 3-0-2, which stays.
        c.triangles = 3; // two from the quad's strip, one of the second's two
        break;
    case ShapeKind::LODTriShape:
        shape = w.Geometry("BSLODTriShape", "Quad", own, w.TriShapeData(m), props, shader, alpha);
        c.triangles = 2;
        break;
    case ShapeKind::SkinnedSE: {
        // Set before both calls below: the partition and the shape take the same options and must
        // agree on where the vertices are.
        o.inSkin = true;
        int skin = w.SkinInstance(w.SkinPartition(m, o), true);
        shape = w.BSTriShape("BSTriShape", "Quad", own, m, shader, alpha, skin, o);
        c.triangles = 2;
        break;
    }
    case ShapeKind::HalfPrecision:
        // The quad's coordinates (-2, -1, 6, 3 and 0.5) are exact in half precision, so this kind
        // needs no wider tolerance.
        o.fullPrecision = false;
        shape = w.BSTriShape("BSTriShape", "Quad", own, m, shader, alpha, -1, o);
        c.triangles = 2;
        break;
    default: {
        const char* type = k == ShapeKind::BSTriShape ? "BSTriShape"
                           : k == ShapeKind::SubIndex ? "BSSubIndexTriShape"
                           : k == ShapeKind::MeshLOD  ? "BSMeshLODTriShape"
                                                      : "BSDynamicTriShape";
        shape = w.BSTriShape(type, "Quad", own, m, shader, alpha, -1, o);
        c.triangles = 2;
    }
    }
    // These two kinds are variants of a plain BSTriShape block, and their KindName texts are
    // labels that are not block types.
    c.blockType = k == ShapeKind::SkinnedSE || k == ShapeKind::HalfPrecision ? "BSTriShape" : KindName(k);
    c.vertices = 4;
    int node = w.Node("NiNode", "Mid", mid, {shape});
    int top = w.Node(s >= 83 ? "BSFadeNode" : "NiNode", "Root", root, {node});
    c.bytes = w.Bytes({top});
    return c;
}

} // namespace nifcase
