// Writing a read NIF model out: glTF 2.0 (.glb, .gltf) with Y up and metres,
// its diffuse textures as PNG, or OBJ + MTL in game units as stored. Files
// appear only complete. No Qt, so the window's "Export mesh..." calls it too.
#pragma once

#include <string>
#include <vector>

#include "Nif.h"

enum class MeshExportFormat { Glb, Gltf, Obj };

// The format an output path's extension asks for (case-blind); false when
// it names none of .glb, .gltf, .obj.
bool MeshExportFormatFor(const std::string& path, MeshExportFormat& format);

// One game unit in metres.
constexpr double kNifUnitMetres = 0.0142875;

// Writes `model` to `path` in `format`. Textures are found through `textures`
// (a path as the shader names it, e.g. "textures\\a\\b_d.dds"; may be empty)
// and written as PNG: inside a .glb, beside a .gltf (as NAME_N.png), beside
// an .obj named from its .mtl. "" on success; `notes` gets what was left out
// (a texture not found or not decoded). Otherwise the message why nothing
// was written.
std::string ExportMesh(const NifModel& model, const std::string& path, MeshExportFormat format,
                       const NifFileLookup& textures, std::vector<std::string>* notes = nullptr);
