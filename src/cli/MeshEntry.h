// SPDX-License-Identifier: GPL-3.0-or-later
// Meshes in an archive, shared by pelkran-cli mesh and info: finding an
// entry and the files a mesh names (its textures, its material files) as
// the game finds them, reading the mesh, and the lines info prints for it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "Bsa.h"
#include "Nif.h"

namespace cli {

// The archive's entries by path, case-blind and with either separator.
class TArchiveFiles {
  public:
    explicit TArchiveFiles(const TBSA& archive);
    TBSAFile* Find(std::string_view path) const;
    // The bytes of a file a mesh names: the path as given, or below
    // `folder` ("textures", "materials") when it is not already there.
    // false when the archive does not hold it or it cannot be read.
    bool Read(std::string_view path, std::string_view folder, std::vector<std::uint8_t>& bytes) const;

  private:
    std::unordered_map<std::string, TBSAFile*> byPath_;
};

// Extracts `file` and reads it as a NIF, its material files from `files`.
// "" or why it cannot be read.
std::string ReadMeshEntry(TBSAFile& file, const TArchiveFiles& files, NifModel& model);

// Whether a path names a mesh (.nif, case-blind).
bool IsMeshPath(std::string_view path);

// "Mesh\tVERSION\tUSERVERSION\tSTREAM\tBLOCKS" and one "Shape\t..." line per
// drawable shape; names as stored (the caller makes them printable).
std::vector<std::vector<std::string>> MeshInfoFields(const NifModel& model);

} // namespace cli
