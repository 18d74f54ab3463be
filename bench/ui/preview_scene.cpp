// SPDX-License-Identifier: GPL-3.0-or-later
// Shows one scene of the preview for the README's screenshots, with sample
// files it writes into WORK first (an archive of textures, a string table
// and a script; a Data folder whose texture differs between a loose file
// and a mod's archive), then writes WORK/ready and waits to be ended:
//   preview_scene SCENE WORK
// SCENE: alpha, normal, cube, string-table, text, compare, mesh,
// mesh-textures or mesh-compare.
// take_preview_screenshots.sh runs it once a scene under Xvfb and openbox.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include "AboutDialog.h"
#include "CompareView.h"
#include "DataFolderWindow.h"
#include "DataList.h"
#include "DataWriter.h"
#include "Dds.h"
#include "ExtractDialog.h"
#include "FileList.h"
#include "FolderTree.h"
#include "MeshPage.h"
#include "NifWriter.h"
#include "MainWindow.h"
#include "PreviewPane.h"
#include "QtPlatform.h"

namespace {

using Rgba = std::array<float, 4>; // 0..1
using Picture = std::function<Rgba(float X, float Y)>; // X, Y in 0..1

// Eases from 0 to 1 between the edges with no corner at either end. t is clamped, so an X outside
// the edges gives exactly 0 or 1. Smooth(0.94, 1.0, 0.97) has t = 0.5 and gives 0.25 * 2 = 0.5.
// Edge0 must differ from Edge1, or the division is by zero.
float Smooth(float Edge0, float Edge1, float X) {
    const float t = std::clamp((X - Edge0) / (Edge1 - Edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Clamping comes before the cast, because the pictures can go past 0..1 and the narrowing would
// wrap. 0.5 becomes 127.5, which lround takes to 128.
std::uint8_t Byte(float V) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(V, 0.0f, 1.0f) * 255));
}

// A DDS file of the picture: R8G8B8A8 (or R8G8 with two channels) with
// every mip, each face drawn by Faces[face].
std::string Dds(std::uint16_t Side, bool TwoChannels, const std::vector<Picture>& Faces) {
    TextureInfo info;
    info.width = info.height = Side;
    // The full chain down to 1x1: a Side of 256 has log2 8, so 9 mips, as many as the halving loop
    // below writes.
    info.mips = static_cast<std::uint8_t>(std::log2(Side) + 1);
    info.dxgiFormat = TwoChannels ? 49 : 28; // R8G8_UNORM, R8G8B8A8_UNORM
    // Six pictures make a cube map; the other callers pass one picture for a plain texture.
    info.cubeMap = Faces.size() == 6;
    std::vector<std::uint8_t> file(kDdsMaxHeaderSize);
    // The buffer starts at the largest header size and is cut to the size that was built, so the
    // pixels follow the header without a gap.
    file.resize(BuildDdsHeader(info, file.data()));
    // DDS stores a face with all its mips before the next face, so the face loop has to be the
    // outermost. The side loop ends after 1, as 1 / 2 is 0.
    for (const Picture& face : Faces)
        for (std::uint32_t side = Side; side >= 1; side /= 2)
            for (std::uint32_t y = 0; y < side; ++y)
                for (std::uint32_t x = 0; x < side; ++x) {
                    // Each mip is drawn afresh from the picture, not shrunk from the one above.
                    // The half pixel samples at pixel centres, so the 1x1 mip takes the point
                    // (0.5, 0.5).
                    const Rgba c = face((x + 0.5f) / side, (y + 0.5f) / side);
                    file.push_back(Byte(c[0]));
                    file.push_back(Byte(c[1]));
                    // R8G8 has two bytes a pixel; the picture's blue and alpha are dropped.
                    if (TwoChannels) continue;
                    file.push_back(Byte(c[2]));
                    file.push_back(Byte(c[3]));
                }
    return {file.begin(), file.end()};
}

// A round shield emblem: a gold rim, a red field with a white star, a soft
// transparent edge and a half-transparent glass centre.
Rgba Emblem(float X, float Y) {
    const float dx = X - 0.5f, dy = Y - 0.5f;
    // Doubled, so that r is 0 at the centre, 1 at the middle of each side and about 1.41 in the
    // corners.
    const float r = std::sqrt(dx * dx + dy * dy) * 2;
    const float angle = std::atan2(dy, dx);
    // The outline's radius swings five times around between 0.3 and 0.8, which the 0.75 below
    // brings to 0.225 and 0.6, well inside the rim. The quarter turn puts one point straight up,
    // as Y grows downwards. Five whole periods also hide the jump of atan2 from pi to -pi.
    const float star = 0.55f + 0.25f * std::cos(5 * (angle + std::numbers::pi_v<float> / 2));
    Rgba c;
    if (r > 0.82f) c = {0.85f, 0.68f, 0.25f, 1}; // rim
    else if (r < star * 0.75f) c = {0.95f, 0.93f, 0.85f, 1}; // star
    else c = {0.62f, 0.08f, 0.10f, 1};
    // Drawn over the star: its radius of 0.16 is less than the star's narrowest 0.225, so the
    // glass is ringed by star all the way round.
    if (r < 0.16f) c = {0.4f, 0.7f, 0.95f, 0.45f}; // glass
    // Full brightness at the top, 0.75 at the bottom. Only the three colours are scaled, so the
    // shading leaves the alpha alone.
    const float shade = 0.75f + 0.25f * (1 - Y);
    for (int i = 0; i < 3; ++i)
        c[i] *= shade;
    // Multiplied, not assigned, so the glass keeps its 0.45. From r = 1 outwards, corners
    // included, the picture is fully transparent.
    c[3] *= 1 - Smooth(0.94f, 1.0f, r);
    return c;
}

// A plate of rivets and a seam: the X and Y of the surface's normal.
Rgba Rivets(float X, float Y) {
    float nx = 0, ny = 0;
    // Splits the plate into 4 by 4 cells, each with its own coordinates from -0.5 to 0.5 around
    // the rivet's centre.
    const float cx = std::fmod(X * 4, 1.0f) - 0.5f, cy = std::fmod(Y * 4, 1.0f) - 0.5f;
    const float r = std::sqrt(cx * cx + cy * cy);
    if (r < 0.22f) {
        // The tilt grows from 0 at the rivet's centre to a length of 1 at its edge, where the
        // normal lies flat, as on a half sphere.
        nx = cx / 0.22f;
        ny = cy / 0.22f;
    }
    // Zero at X = 0.125 and X = 0.625, so the two seams run through the first and third columns of
    // rivets.
    const float seam = std::fmod(X * 2 + 0.25f, 1.0f) - 0.5f;
    if (std::fabs(seam) < 0.04f) nx += seam / 0.04f * 0.7f;
    nx += 0.08f * std::sin(Y * 60);
    // Moves -1..1 into 0..1, so a flat spot is 0.5. Y is negated because the picture's Y runs
    // down: the upper half of a rivet gets a green above 0.5. Where a seam or the ripple adds to a
    // rivet the sum can pass 1, and Byte clamps it.
    return {nx * 0.5f + 0.5f, -ny * 0.5f + 0.5f, 0, 1};
}

// A sky's face: a horizon on the four sides, sky above, ground below.
Picture SkyFace(int Face) {
    // Face is captured by value, since the picture is called after SkyFace has returned.
    return [Face](float X, float Y) -> Rgba {
        const Rgba sky = {0.35f, 0.55f, 0.9f, 1}, haze = {0.85f, 0.8f, 0.7f, 1},
                   ground = {0.25f, 0.3f, 0.2f, 1};
        // The height in the blend: 0 is sky, 0.5 haze and 1 ground. The top and bottom faces hold
        // it constant, so they start as one flat colour.
        float t;
        if (Face == 2) t = 0; // +Y: up
        else if (Face == 3) t = 1; // -Y: down
        else t = Y;
        Rgba c;
        // Both halves reach the haze at t = 0.5, so they meet without a step. Up to 0.1 it is pure
        // sky and from 0.7 pure ground.
        for (int i = 0; i < 4; ++i)
            c[i] = t < 0.5f ? sky[i] + (haze[i] - sky[i]) * Smooth(0.1f, 0.5f, t)
                            : haze[i] + (ground[i] - haze[i]) * Smooth(0.5f, 0.7f, t);
        if (Face == 2) {
            const float dx = X - 0.5f, dy = Y - 0.5f;
            // 1 within 0.05 of the face's centre and 0 from 0.09 on; the loop below moves the
            // colour towards white by that share.
            const float sun = 1 - Smooth(0.05f, 0.09f, std::sqrt(dx * dx + dy * dy));
            for (int i = 0; i < 3; ++i)
                c[i] = c[i] + (1 - c[i]) * sun;
        }
        // Hills along the horizon of the side faces.
        if (Face != 2 && Face != 3) {
            // The hilltops lie between Y = 0.5 and 0.38, smaller being higher. The face number
            // shifts the wave, so the four sides differ.
            const float hill = 0.5f - 0.06f * (1 + std::sin(X * 9 + Face * 1.7f));
            if (Y > hill && Y < 0.52f) c = {0.3f, 0.36f, 0.28f, 1};
        }
        return c;
    };
}

// Rusty iron: a brushed grey with darker streaks; Worn adds a rust patch
// and a scratch, as another mod's version might.
Picture Iron(bool Worn) {
    return [Worn](float X, float Y) -> Rgba {
        // The two waves together stay within 0.08 either way, so the grey stays between 0.40 and
        // 0.61 before the rivet and the wear are drawn.
        const float streak = 0.05f * std::sin(Y * 70 + std::sin(X * 7) * 3) + 0.03f * std::sin(X * 23);
        Rgba c = {0.48f + streak, 0.5f + streak, 0.53f + streak, 1};
        const float rx = X - 0.3f, ry = Y - 0.35f;
        const float rivet = std::sqrt(rx * rx + ry * ry);
        if (rivet < 0.04f) c = {0.3f, 0.3f, 0.32f, 1};
        if (Worn) {
            const float px = X - 0.65f, py = Y - 0.6f;
            // Full rust within a distance of 0.08 and none from 0.2 on. The 1.5 weighs sideways
            // distance more, which makes the patch taller than it is wide.
            const float rust = 1 - Smooth(0.08f, 0.2f, std::sqrt(px * px * 1.5f + py * py));
            c = {c[0] + (0.55f - c[0]) * rust, c[1] + (0.3f - c[1]) * rust, c[2] + (0.15f - c[2]) * rust, 1};
            // A line from (0.15, 0.2) to (0.55, 0.4), tested last so that it lies over whatever is
            // beneath it.
            if (std::fabs((Y - 0.2f) - (X - 0.15f) * 0.5f) < 0.006f && X > 0.15f && X < 0.55f)
                c = {0.8f, 0.8f, 0.82f, 1};
        }
        return c;
    };
}

// Oak staves between two iron hoops, as a barrel's side (U around, V down).
Rgba Staves(float X, float Y) {
    // The position across one of 14 staves; the joint takes 0.04 of it on each side.
    const float stave = std::fmod(X * 14, 1.0f);
    const float grain = 0.06f * std::sin(Y * 90 + std::sin(X * 40) * 4) + 0.04f * std::sin(X * 300);
    Rgba c = {0.52f + grain, 0.34f + grain * 0.8f, 0.18f + grain * 0.5f, 1};
    if (stave < 0.04f || stave > 0.96f) c = {0.25f, 0.15f, 0.08f, 1}; // the joints
    // The hoops come after the joints and replace their colour, so the joints don't show through
    // the iron.
    for (float hoop : {0.14f, 0.86f})
        if (std::fabs(Y - hoop) < 0.045f) {
            const float shine = 0.1f * std::cos((Y - hoop) * 60);
            c = {0.3f + shine, 0.3f + shine, 0.32f + shine, 1};
            // X * 28 gives 28 rivets over the picture's width, two to a stave.
            if (std::fabs(std::fmod(X * 28, 1.0f) - 0.5f) < 0.08f && std::fabs(Y - hoop) < 0.015f)
                c = {0.55f, 0.55f, 0.58f, 1}; // rivets
        }
    return c;
}

// The barrel's lid: boards across, rings of the grain.
Rgba Lid(float X, float Y) {
    const float board = std::fmod(X * 5, 1.0f);
    // The rings are centred off the middle, at (0.3, 0.6), and repeat every 2 pi / 120, about 0.05
    // of the lid's width.
    const float rings = 0.05f * std::sin(std::sqrt((X - 0.3f) * (X - 0.3f) + (Y - 0.6f) * (Y - 0.6f)) * 120);
    Rgba c = {0.6f + rings, 0.42f + rings, 0.24f + rings, 1};
    if (board < 0.03f || board > 0.97f) c = {0.28f, 0.17f, 0.09f, 1};
    return c;
}

// A barrel of Segments around: its side, its lid and (Rope) a rope around
// its middle whose texture no archive holds.
std::string Barrel(int Segments, bool Rope) {
    testnif::Writer w(testnif::Game::SkyrimSE);
    const float pi = std::numbers::pi_v<float>;
    const float height = 80;
    // The bulge: 28 at the bottom and the top, 33 halfway up.
    const auto radius = [&](float Z) { return 28 + 5 * std::sin(pi * Z / height); };
    testnif::Mesh side, lid, rope;
    const int rings = 12;
    // One more row and column than there are quads. The first and last columns share their
    // positions but not their U, so the last quad doesn't run the texture backwards. 40 segments
    // give 13 * 41 = 533 vertices.
    for (int j = 0; j <= rings; ++j)
        for (int i = 0; i <= Segments; ++i) {
            const float a = 2 * pi * i / Segments, z = height * j / rings, r = radius(z);
            // Minus the derivative of radius(z), which is the Z part of the outward normal before
            // it is scaled to length 1: about -0.2 at the bottom, 0 in the middle and 0.2 at the
            // top.
            const float slope = -5 * pi / height * std::cos(pi * z / height);
            const float n = std::sqrt(1 + slope * slope);
            side.positions.insert(side.positions.end(), {r * std::cos(a), r * std::sin(a), z});
            side.normals.insert(side.normals.end(), {std::cos(a) / n, std::sin(a) / n, slope / n});
            // U runs to 2, so the texture goes round twice and its 14 staves make 28. V is turned
            // over, as the picture's top belongs at the barrel's top.
            side.uvs.insert(side.uvs.end(), {float(i) / Segments * 2, 1 - float(j) / rings});
            side.colors.insert(side.colors.end(), {1, 1, 1, 1});
        }
    const auto at = [&](int I, int J) { return static_cast<std::uint16_t>(J * (Segments + 1) + I); };
    for (int j = 0; j < rings; ++j)
        for (int i = 0; i < Segments; ++i)
            side.triangles.insert(side.triangles.end(),
                                  {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    // A disc of radius 26.5, set 2 below the barrel's upper edge.
    const float top = radius(height) - 1.5f;
    // Vertex 0 is the hub of a fan and the edge starts at vertex 1; this order is what the
    // triangle indices below count on.
    lid.positions = {0, 0, height - 2};
    lid.normals = {0, 0, 1};
    lid.uvs = {0.5f, 0.5f};
    lid.colors = {1, 1, 1, 1};
    for (int i = 0; i <= Segments; ++i) {
        const float a = 2 * pi * i / Segments;
        lid.positions.insert(lid.positions.end(), {top * std::cos(a), top * std::sin(a), height - 2});
        lid.normals.insert(lid.normals.end(), {0, 0, 1});
        lid.uvs.insert(lid.uvs.end(), {0.5f + 0.5f * std::cos(a), 0.5f - 0.5f * std::sin(a)});
        lid.colors.insert(lid.colors.end(), {1, 1, 1, 1});
        // The last edge vertex closes the circle and starts no triangle. With 40 segments the last
        // triangle is 0, 40, 41.
        if (i < Segments)
            lid.triangles.insert(lid.triangles.end(), {0, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 2)});
    }
    // The number of each shape written, gathered for the root node, which is made last and takes
    // them all.
    std::vector<int> shapes;
    shapes.push_back(w.BSTriShape("BSTriShape", "BarrelSide", {}, side,
                                  w.Lighting("", w.TextureSet({"textures\\clutter\\barrel\\staves_d.dds",
                                                               "textures\\clutter\\barrel\\staves_n.dds"}))));
    shapes.push_back(w.BSTriShape("BSTriShape", "BarrelLid", {}, lid,
                                  w.Lighting("", w.TextureSet({"textures\\clutter\\barrel\\lid_d.dds"}))));
    if (Rope) {
        // A torus around the middle.
        const int around = 10;
        for (int j = 0; j <= around; ++j)
            for (int i = 0; i <= Segments; ++i) {
                const float a = 2 * pi * i / Segments, b = 2 * pi * j / around;
                // The tube's centre circle is 33 + 1.2 = 34.2 from the axis and its own radius
                // 2.2, so its inner side at 32 sinks 1 into the staves and leaves no gap.
                const float R = radius(height / 2) + 1.2f, r = 2.2f;
                const float cx = std::cos(a), cy = std::sin(a);
                rope.positions.insert(rope.positions.end(), {(R + r * std::cos(b)) * cx, (R + r * std::cos(b)) * cy,
                                                             height / 2 + r * std::sin(b)});
                rope.normals.insert(rope.normals.end(), {std::cos(b) * cx, std::cos(b) * cy, std::sin(b)});
                rope.uvs.insert(rope.uvs.end(), {float(i) / Segments * 8, float(j) / around});
                rope.colors.insert(rope.colors.end(), {1, 1, 1, 1});
            }
        for (int j = 0; j < around; ++j)
            for (int i = 0; i < Segments; ++i)
                rope.triangles.insert(rope.triangles.end(), {at(i, j), at(i + 1, j + 1), at(i + 1, j), at(i, j),
                                                             at(i, j + 1), at(i + 1, j + 1)});
        shapes.push_back(w.BSTriShape("BSTriShape", "Rope", {}, rope,
                                      w.Lighting("", w.TextureSet({"textures\\clutter\\barrel\\rope_d.dds",
                                                                   "textures\\clutter\\barrel\\rope_n.dds"}))));
    }
    const std::vector<std::uint8_t> bytes = w.Bytes({w.Node("BSFadeNode", "Barrel01", {}, shapes)});
    return {bytes.begin(), bytes.end()};
}

// Builds a string table: the count and the size of the text data, then an id and an offset for
// each text, then the texts, each ended by a zero byte. "Ruby" and "Torch" get offsets 0 and 5
// with 11 bytes of data, 8 + 16 + 11 = 35 bytes in all.
std::string Utf8Table(const std::vector<std::pair<std::uint32_t, std::string>>& Texts) {
    std::string directory, data;
    // Appends the number lowest byte first, whatever the byte order of the machine.
    const auto put = [](std::string& Out, std::uint32_t V) {
        for (int i = 0; i < 4; ++i)
            Out += static_cast<char>(V >> (8 * i));
    };
    for (const auto& [id, text] : Texts) {
        put(directory, id);
        // Taken before the text is appended, so it is where this text begins, counted from the
        // start of the data and not of the table.
        put(directory, static_cast<std::uint32_t>(data.size()));
        data += text;
        data += '\0';
    }
    // The header can only be made now, since it holds the size of the finished data.
    std::string table;
    put(table, static_cast<std::uint32_t>(Texts.size()));
    put(table, static_cast<std::uint32_t>(data.size()));
    return table + directory + data;
}

const char* const kScript = R"(Scriptname LanternSwitch extends ObjectReference
{Lights the lanterns of a hall when the lever is pulled.}

ObjectReference Property LanternMarker Auto
Sound Property LeverSound Auto
bool Property StartLit = false Auto

bool lit

Event OnInit()
    lit = StartLit
    UpdateLanterns()
EndEvent

Event OnActivate(ObjectReference akActionRef)
    lit = !lit
    LeverSound.Play(self)
    UpdateLanterns()
EndEvent

Function UpdateLanterns()
    if lit
        LanternMarker.EnableNoWait(true)
    else
        LanternMarker.DisableNoWait(true)
    endif
EndFunction
)";

// Writes the files for all the scenes, whichever one was asked for: Preview.bsa serves the main
// window's scenes, and the Game, AppData and MyGames folders serve the two comparisons.
void WriteSamples(const std::string& Work) {
    testdata::Files files;
    files.push_back({"textures\\interface\\emblem.dds", Dds(256, false, {Emblem})});
    files.push_back({"textures\\armor\\iron\\plate_n.dds", Dds(256, true, {Rivets})});
    std::vector<Picture> faces;
    // The order is that of a DDS cube map, +X, -X, +Y, -Y, +Z, -Z, which is why SkyFace takes 2 as
    // up and 3 as down.
    for (int f = 0; f < 6; ++f)
        faces.push_back(SkyFace(f));
    files.push_back({"textures\\sky\\clearsky_e.dds", Dds(128, false, faces)});
    const char* const names[] = {
        "Iron Sword", "Iron Dagger", "Iron War Axe", "Steel Greatsword", "Hunting Bow",
        "Iron Arrow", "Leather Armor", "Leather Boots", "Iron Helmet", "Hide Shield",
        "Potion of Minor Healing", "Potion of Minor Magicka", "Sweetroll", "Cabbage",
        "Torch", "Lockpick", "Gold Ring", "Silver Necklace", "Ruby", "Soul Gem (Petty)",
        "Lantern Hall", "The lever is stuck.", "Pull the lever", "Whiterun Guard",
        "Hold Steward", "Innkeeper", "You need a key to open this door.",
        "Light the lanterns?", "Candlelight", "Éclair de lune"};
    std::vector<std::pair<std::uint32_t, std::string>> texts;
    // The ids are 7 apart, so they have gaps: 0x1A2F0, 0x1A2F7, 0x1A2FE and so on.
    for (std::uint32_t i = 0; i < std::size(names); ++i)
        texts.push_back({0x1A2F0 + i * 7, names[i]});
    files.push_back({"strings\\lanterns_english.strings", Utf8Table(texts)});
    files.push_back({"scripts\\source\\lanternswitch.psc", kScript});
    // A barrel whose rope's textures no archive holds.
    files.push_back({"meshes\\clutter\\barrel01.nif", Barrel(40, true)});
    files.push_back({"textures\\clutter\\barrel\\staves_d.dds", Dds(512, false, {Staves})});
    files.push_back({"textures\\clutter\\barrel\\lid_d.dds", Dds(256, false, {Lid})});
    testdata::Bsa(Work + "/Preview.bsa", files);

    // A Skyrim Special Edition install where a loose texture overrides a
    // mod's version of it.
    const std::string game = Work + "/Game", data = game + "/Data";
    testdata::Put(game + "/SkyrimSE.exe", "MZ");
    testdata::Put(data + "/Skyrim.esm", testdata::PluginHeader(1));
    testdata::Put(data + "/IronWorks.esp", testdata::PluginHeader(0));
    testdata::Put(Work + "/AppData/Plugins.txt", "*IronWorks.esp\n");
    // The ini names no archives, so IronWorks.bsa has to come in through its plugin, which the
    // asterisk in Plugins.txt marks as active.
    testdata::Put(Work + "/MyGames/Skyrim.ini", "[Archive]\nsResourceArchiveList=\n");
    testdata::Bsa(data + "/IronWorks.bsa", {{"textures\\armor\\iron\\cuirass.dds", Dds(512, false, {Iron(true)})},
                                            {"meshes\\clutter\\barrel01.nif", Barrel(12, false)},
                                            {"textures\\clutter\\barrel\\staves_d.dds", Dds(512, false, {Staves})},
                                            {"textures\\clutter\\barrel\\lid_d.dds", Dds(256, false, {Lid})}});
    // Differs from the archive's version in size, 256 against 512, as well as in wear, so the
    // comparison has both to show.
    testdata::Put(data + "/textures/armor/iron/cuirass.dds", Dds(256, false, {Iron(false)}));
    // The loose barrel: rounder, with a rope.
    testdata::Put(data + "/meshes/clutter/barrel01.nif", Barrel(40, true));
}

// Walks down from the first top node, selects the last folder and then the file by its exact name.
// Each name in Folders must exist below the one before it, as the found node is used at once. If
// no row is called Name, no file is selected.
void SelectInArchive(MainWindow& Main, const QStringList& Folders, const QString& Name) {
    TTreeNode* node = Main.folderTreeModel->TopNodes().front().get();
    for (const QString& text : Folders) {
        Main.folderTree->expand(Main.folderTreeModel->IndexFromNode(node));
        node = node->FindChild(text);
    }
    Main.folderTree->selectionModel()->setCurrentIndex(Main.folderTreeModel->IndexFromNode(node),
                                                        QItemSelectionModel::ClearAndSelect);
    // The list has to hold this folder's files before its rows are searched below.
    Main.showSelectedFolder();
    const QAbstractItemModel* model = Main.fileList->model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data().toString() == Name)
            Main.fileList->selectionModel()->setCurrentIndex(
                model->index(r, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Calls Then once Ready holds, checking every 50 ms.
void When(std::function<bool()> Ready, std::function<void()> Then) {
    // Has no parent, so it lives on after When returns and is deleted by its own handler. The
    // first check comes after 50 ms, not at once, and the checks go on for as long as Ready says
    // no.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, Ready, Then] {
        if (!Ready()) return;
        // Stopped before Then is called, so Then runs only once even if it lets further events in.
        // deleteLater is needed because this lambda belongs to the timer's connection: deleting
        // the timer here would destroy Then before its call.
        timer->stop();
        timer->deleteLater();
        Then();
    });
    timer->start(50);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: preview_scene alpha|normal|cube|string-table|text|compare|mesh|mesh-textures|mesh-compare WORK\n");
        return 2;
    }
    const std::string scene = argv[1], work = argv[2];
    // Comes before any window, since the archive and the Data folder are opened further down.
    WriteSamples(work);
    QApplication application(argc, argv);
    TQtPlatform platform;
    // Needed for the comparisons too, as the Data folder window is got from it, though it is not
    // shown for them.
    MainWindow main(platform, nullptr);
    main.setDialogs(new ExtractDialog(platform, &main), new AboutDialog(platform, &main));
    // Holds its own copy of the path for the later timer call. The temporary stream is closed at
    // the end of the statement, so the line is in the file by then.
    const auto ready = [work] { std::ofstream(work + "/ready") << "ready\n"; };

    if (scene == "compare" || scene == "mesh-compare") {
        const bool mesh = scene == "mesh-compare";
        DataFolderWindow* view = main.dataFolderWindow();
        // The folders and the hash cache all lie inside WORK, and WriteSamples makes no
        // "no-steam", so the scene doesn't depend on what is installed on the machine.
        TDataFolderOptions options;
        options.MyGamesFolder = work + "/MyGames";
        options.AppDataFolder = work + "/AppData";
        options.SteamRoots = {work + "/no-steam"};
        options.HashCacheFile = work + "/cache/hashes";
        view->defaultOptions = options;
        view->resize(900, 500);
        view->show();
        view->openDataFolder(QString::fromStdString(work + "/Game/Data"), options);
        // textures\armor\iron, its cuirass; or meshes\clutter, its barrel.
        const QAbstractItemModel* tree = view->folderTree->model();
        QModelIndex index = tree->index(0, 0);
        const QStringList folders = mesh ? QStringList{QStringLiteral("meshes"), QStringLiteral("clutter")}
                                         : QStringList{QStringLiteral("textures"), QStringLiteral("armor"),
                                                       QStringLiteral("iron")};
        for (const QString& text : folders) {
            view->folderTree->expand(index);
            for (int r = 0; r < tree->rowCount(index); ++r)
                if (tree->index(r, 0, index).data().toString() == text) {
                    // The loop must end here: its condition asks for the row count of index, which
                    // is now the child.
                    index = tree->index(r, 0, index);
                    break;
                }
        }
        view->folderTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        view->showSelectedFolder();
        // Row 0 is enough, because each of the two folders holds a single file in the sample
        // install, its loose and archived versions sharing one path.
        view->fileList->selectionModel()->setCurrentIndex(
            view->fileList->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->compareView->resize(1100, 660);
        view->compareVersions();
        TCompareView* compare = view->compareView;
        // Both conditions are needed: not being pending doesn't by itself mean that there is
        // something to show.
        When([compare] { return !compare->Pending() && compare->Kind() != TCompareKind::Nothing; },
             [compare, ready, mesh] {
                 if (!mesh) compare->DifferenceBox->setChecked(true);
                 compare->raise();
                 compare->activateWindow();
                 // Leaves the event loop half a second to raise and repaint the window before the
                 // ready file tells that the picture can be taken.
                 QTimer::singleShot(500, ready);
             });
        // The timers set above fire only inside this loop, so the ready file is written from here.
        return QApplication::exec();
    }

    main.show();
    main.openArchive(QString::fromStdString(work + "/Preview.bsa"));
    main.setPreviewShown(true);
    // Once the window manager has placed the window: its size, the panes'
    // widths, then the file.
    QTimer::singleShot(300, [&main, scene, ready] {
        main.resize(1100, 640);
        // The two widths fill the window's 1100; the right one, 910, is shared out again as 330
        // and 580 by the next call.
        main.splitter->setSizes({190, 910});
        main.previewSplitter->setSizes({330, 580});
        // The folders must match the paths WriteSamples put into Preview.bsa. A scene name that
        // fits none of these selects nothing.
        if (scene == "alpha") SelectInArchive(main, {"textures", "interface"}, QStringLiteral("emblem.dds"));
        else if (scene == "normal") SelectInArchive(main, {"textures", "armor", "iron"}, QStringLiteral("plate_n.dds"));
        else if (scene == "cube") SelectInArchive(main, {"textures", "sky"}, QStringLiteral("clearsky_e.dds"));
        else if (scene == "string-table") SelectInArchive(main, {"strings"}, QStringLiteral("lanterns_english.strings"));
        else if (scene == "text") SelectInArchive(main, {"scripts", "source"}, QStringLiteral("lanternswitch.psc"));
        else if (scene == "mesh" || scene == "mesh-textures")
            SelectInArchive(main, {"meshes", "clutter"}, QStringLiteral("barrel01.nif"));
        // The mesh is selected first; this then turns its side panel to the second tab.
        if (scene == "mesh-textures") main.previewPane->MeshPage->Panel->setCurrentIndex(1);
        // Copied as a pointer into the check, which goes on running after this lambda has ended.
        TPreviewPane* pane = main.previewPane;
        When([pane] { return !pane->Pending() && pane->Kind() != TPreviewKind::Nothing; },
             [ready] { QTimer::singleShot(500, ready); });
    });
    return QApplication::exec();
}
