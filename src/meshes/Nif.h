// SPDX-License-Identifier: GPL-3.0-or-later
// Reading NIF meshes (Morrowind to Fallout 76) into a model a viewer or an
// exporter can draw: the header (version, block types and sizes, strings),
// the scene's nodes composed from the roots, and per drawable shape its
// vertices, triangles, textures and material. Every count and size is checked
// against the block and the file; a block that is not understood or is
// damaged is skipped by its size with a note. No Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A node's or shape's placement: p' = translation + scale * rotation * p,
// rotation row-major (rotation[r * 3 + c]).
struct NifTransform {
    std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<float, 3> translation{0, 0, 0};
    float scale = 1;

    // This placement applied after `inner` (parent * child).
    NifTransform operator*(const NifTransform& inner) const;
    std::array<float, 3> Apply(const std::array<float, 3>& p) const;
};

// What a texture path is used for. The shader's texture set names its slots
// by position; a material file or Oblivion's texturing property by name.
enum class NifTextureSlot : std::uint8_t {
    Diffuse,
    Normal,
    Glow,            // glow, skin tint or the subsurface map
    Height,          // parallax
    Environment,     // cube map
    EnvironmentMask,
    Inner,           // multilayer inner layer
    Specular,        // backlight / specular / smoothness
    Greyscale,
    Wrinkles,
    Displacement,
    Lighting,        // Fallout 4 lighting / flow
    Distance,
    Decal,
    Detail,
    Dark,
    Gloss,
    Other,
};
const char* NifTextureSlotName(NifTextureSlot slot);

struct NifTexture {
    NifTextureSlot slot = NifTextureSlot::Other;
    std::uint32_t index = 0; // position in the texture set (or the property's slot)
    std::string path;        // as stored, e.g. "textures\\foo\\bar_d.dds"
};

struct NifShape {
    std::string name;
    std::string blockType;   // e.g. "BSTriShape"
    std::uint32_t block = 0; // index in NifModel::blocks
    NifTransform world;      // the shape's own transform composed with its parents'

    // Per vertex, in the shape's own space: xyz, xyz, uv, rgba. Normals, UVs
    // and colours are empty when the shape has none.
    std::vector<float> positions, normals, uvs, colors;
    std::vector<std::uint32_t> indices; // three per triangle, each < VertexCount()

    std::vector<NifTexture> textures; // in slot order as stored
    std::string shaderType;           // the shader property's block type, "" if none
    std::string materialPath;         // the material file a shader names, "" if none
    bool materialRead = false;        // its textures came from that file

    bool alphaBlend = false, alphaTest = false;
    std::uint16_t alphaFlags = 0;
    std::uint8_t alphaThreshold = 0;

    bool hasMaterialColors = false;  // NiMaterialProperty or the shader's colours
    std::array<float, 3> ambient{1, 1, 1}, diffuse{1, 1, 1}, specular{1, 1, 1}, emissive{0, 0, 0};
    float glossiness = 0, alpha = 1, emissiveMultiple = 1;
    bool doubleSided = false;
    bool skinned = false;

    // Bounds of the positions in the shape's own space (zero when empty).
    std::array<float, 3> boundsMin{0, 0, 0}, boundsMax{0, 0, 0};

    std::size_t VertexCount() const { return positions.size() / 3; }
    std::size_t TriangleCount() const { return indices.size() / 3; }
    // The material file's path when the shader names one, else the first
    // texture path of its set, else "".
    std::string FirstTexture() const;
};

struct NifBlock {
    std::string type;
    std::string name;         // the object's name where it has one
    std::uint64_t offset = 0; // in the file
    std::uint32_t size = 0;   // as the header gives it (0 where it gives none)
    bool read = false;        // understood and used
};

struct NifModel {
    std::string versionLine;       // "Gamebryo File Format, Version 20.2.0.7"
    std::uint32_t version = 0;     // packed, e.g. 0x14020007
    std::uint32_t userVersion = 0; // 11, 12, ...
    std::uint32_t stream = 0;      // the Bethesda stream number: 34, 83, 100, 130, 155...
    bool bigEndian = false;

    std::vector<NifBlock> blocks;
    std::vector<std::string> strings;
    std::vector<std::uint32_t> roots; // block indices from the footer
    std::vector<NifShape> shapes;     // drawable shapes, in scene order
    std::vector<std::string> notes;   // what was skipped or doubtful, and why

    // World-space bounds over all shapes (hasBounds false when nothing drawn).
    bool hasBounds = false;
    std::array<float, 3> boundsMin{0, 0, 0}, boundsMax{0, 0, 0};
};

// "20.2.0.7" for 0x14020007.
std::string NifVersionText(std::uint32_t version);

// Finds a file's bytes by its path as a shader names it (a material file);
// false when there is no such file.
using NifFileLookup = std::function<bool(std::string_view path, std::vector<std::uint8_t>& bytes)>;

// Reads `file` into `out`. "" on success (notes may still say what was
// skipped); otherwise why the file cannot be read as a NIF at all (not a
// NIF, a version we do not read, a damaged header). `material` may be empty.
std::string ReadNif(std::span<const std::uint8_t> file, NifModel& out,
                    const NifFileLookup& material = {});
