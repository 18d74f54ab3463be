// SPDX-License-Identifier: GPL-3.0-or-later
// What the preview draws of a NIF mesh, made on the pane's worker: each
// shape's vertices placed in the scene (position, normal, texture
// coordinates, colour), its triangles and how it blends, the textures the
// mesh names with where the game finds them, and the game the version
// numbers tell. The textures' pixels follow in a second step, so that the
// untextured mesh shows first. No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Nif.h"
#include "TextureDecode.h"

class TMeshFiles;

// Floats per vertex in TMeshDrawShape::Vertices: position (3), normal (3),
// texture coordinates (2), colour (4).
constexpr int kMeshVertexFloats = 12;

struct TMeshDrawShape {
    std::string Name, Kind;
    // kMeshVertexFloats per vertex, in the scene's space, and three indices
    // per triangle. The drawing lets go of them (on the window's thread)
    // once its context holds them, and makes them again from the model when
    // a new context wants them (MakeDrawBuffers).
    mutable std::vector<float> Vertices;
    mutable std::vector<std::uint32_t> Indices;
    std::size_t VertexCount = 0, TriangleCount = 0;
    int Texture = -1; // the diffuse texture: an index into TPreparedMesh::Textures
    std::vector<int> TextureRows; // every texture it names, the same way
    bool AlphaBlend = false, AlphaTest = false;
    float AlphaThreshold = 0.5f; // 0..1
    bool DoubleSided = false;
    std::array<float, 4> Colour{1, 1, 1, 1}; // the material's diffuse and alpha
};

// A texture path the mesh names.
struct TMeshTextureRow {
    std::string Path;     // as the mesh names it
    std::string GamePath; // as the game looks it up
    std::string Slot;     // "diffuse", "normal", ...
    std::string Where;    // the archive's name or "loose"; "" when missing
    std::string Shapes;   // the shapes that name it, comma-separated
    bool Looked = false;  // false: nowhere to look (no source given)
};

struct TPreparedMesh {
    std::shared_ptr<const NifModel> Model;
    std::vector<TMeshDrawShape> Shapes;
    std::vector<TMeshTextureRow> Textures;
    bool HasBounds = false;
    std::array<float, 3> BoundsMin{0, 0, 0}, BoundsMax{0, 0, 0};
    std::string Game;     // "Skyrim Special Edition", ... or "unknown game"
    std::string Info;     // the information line
    std::uint64_t FileSize = 0;
    std::size_t Vertices = 0, Triangles = 0;
    std::shared_ptr<TMeshFiles> Files; // where its textures are read from
};

// The game a NIF's version numbers belong to.
std::string NifGameName(const NifModel& Model);

// Reads a NIF file and prepares it; "" or why it cannot be shown. Files
// (may be null) finds its textures and the material files its shaders name.
std::string PrepareMesh(std::span<const std::uint8_t> File, const std::shared_ptr<TMeshFiles>& Files,
                        TPreparedMesh& Out);
// Prepares a model read before (the tests fill one in code).
void PrepareMeshModel(std::shared_ptr<const NifModel> Model, const std::shared_ptr<TMeshFiles>& Files,
                      std::uint64_t FileSize, TPreparedMesh& Out);

// Makes each shape's Vertices and Indices again from Mesh's model.
void MakeDrawBuffers(const TPreparedMesh& Mesh);

// The decoded diffuse textures, by index into TPreparedMesh::Textures:
// RGBA8, drawn from the largest mip at most MaxSide on a side.
struct TMeshPictures {
    std::vector<std::pair<int, DecodedImage>> Pictures;
    std::vector<std::string> Errors; // a texture found but not decoded, and why
};
constexpr std::uint32_t kMeshTextureMaxSide = 1024;
// Current: whether the work is still wanted (checked between textures).
TMeshPictures DecodeMeshTextures(const TPreparedMesh& Mesh, const std::function<bool()>& Current = nullptr,
                                 std::uint32_t MaxSide = kMeshTextureMaxSide);

// What differs between two versions of a mesh, a line each: the header
// (version, user version, stream, game), the counts of blocks, shapes,
// vertices and triangles, the block types one has more of, and per shape
// (by name) its counts, kind and textures, and the shapes only one has.
std::vector<std::string> MeshDifferences(const TPreparedMesh& Left, const TPreparedMesh& Right);
