// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a read NIF model out: glTF 2.0 (.glb, .gltf) with Y up and metres,
// its diffuse textures as PNG, or OBJ + MTL in game units as stored. Files
// appear only complete. No Qt, so the window's "Export mesh..." calls it too.
#pragma once

#include <string>
#include <vector>

#include "Nif.h"
#include "SafeOutput.h"

enum class MeshExportFormat { Glb, Gltf, Obj };

// The format an output path's extension asks for (case-blind); false when
// it names none of .glb, .gltf, .obj.
bool MeshExportFormatFor(const std::string& path, MeshExportFormat& format);

// One game unit in metres.
constexpr double kNifUnitMetres = 0.0142875;

// Writes `model` to `path` in `format`. Each shape's diffuse texture is found
// through `textures` (its path as the shader names it, e.g.
// "textures\\a\\b_d.dds"; may be empty), decoded and written as PNG: inside
// a .glb, beside a .gltf or an .obj (NAME_N.png). glTF gets one node and one
// primitive per shape, positions in metres with Y up (glTF x, y, z = NIF x,
// z, -y); OBJ the shapes' positions placed in the scene, in game units, and
// an .mtl beside it. "" on success, `notes` then holding what was left out
// (a texture not found or not decoded, a shape without triangles). Otherwise
// why nothing (or not all) was written; a file is never left half written.
// `protect` is a file that must not be replaced (the archive read from).
std::string ExportMesh(const NifModel& model, const std::string& path, MeshExportFormat format,
                       const NifFileLookup& textures, std::vector<std::string>* notes = nullptr,
                       const TFileId& protect = {});
