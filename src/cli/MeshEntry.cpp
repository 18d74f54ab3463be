// SPDX-License-Identifier: GPL-3.0-or-later
#include "MeshEntry.h"

#include <algorithm>
#include <cstdio>

#include "Text.h"

namespace cli {
namespace {

// Mesh entries larger than this are not read: no game's mesh comes close.
constexpr std::int64_t kLargestMesh = std::int64_t{1} << 30;

// Slashes are turned first so that the loop strips a leading one of either kind: "/Meshes/A.nif"
// becomes "meshes\a.nif".
std::string Key(std::string_view path) {
    std::string key = LowerAscii(path);
    std::replace(key.begin(), key.end(), '/', '\\');
    while (!key.empty() && key.front() == '\\') key.erase(key.begin());
    return key;
}

// Negative zero compares equal to 0.0 and is replaced, so it prints as "0" and not "-0". %g keeps
// six significant digits: 1234.5678 gives "1234.57".
std::string Number(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(v) == 0.0 ? 0.0 : double(v));
    return b;
}

std::string Triple(const std::array<float, 3>& v) { return Number(v[0]) + " " + Number(v[1]) + " " + Number(v[2]); }

// Turns both ways of failing, an exception and a result without Success, into a text in why, and
// leaves bytes untouched then. A negative size passes the limit test, so the extraction itself
// decides.
bool Extract(TBSAFile& file, std::vector<std::uint8_t>& bytes, std::string& why) {
    if (file.GetRealSize() > kLargestMesh) return why = "too large to read", false;
    TBSAExtractResult r;
    try {
        file.Extract(r);
    } catch (const std::exception& e) {
        return why = e.what(), false;
    }
    if (!r.Success) return why = r.ErrorMsg, false;
    bytes = std::move(r.Data);
    return true;
}

} // namespace

// emplace does not replace an existing key, so of entries with equal keys the first in archive
// order is kept. The map does not own the entries; the archive must outlive it.
TArchiveFiles::TArchiveFiles(const TBSA& archive) {
    for (TBSAFolder* folder : archive.getFolders())
        for (TBSAFile& file : folder->Files) byPath_.emplace(Key(file.ArchivePath()), &file);
}

TBSAFile* TArchiveFiles::Find(std::string_view path) const {
    auto it = byPath_.find(Key(path));
    return it == byPath_.end() ? nullptr : it->second;
}

bool TArchiveFiles::Read(std::string_view path, std::string_view folder, std::vector<std::uint8_t>& bytes) const {
    std::string key = Key(path);
    // A mesh may name a path from above the data folder: "Data\Textures\A.dds" is looked up as
    // "textures\a.dds".
    if (key.starts_with("data\\")) key.erase(0, 5);
    const std::string prefix = std::string(folder) + "\\";
    // The path as given goes first; the prefix is added only if that fails and is not already
    // there, so "textures\textures\" is never tried.
    auto find = [&](const std::string& k) {
        TBSAFile* file = Find(k);
        if (!file && !k.starts_with(prefix)) file = Find(prefix + k);
        return file;
    };
    TBSAFile* file = find(key);
    // Morrowind's meshes name .tga and .bmp textures the game finds as .dds.
    if (!file && folder == "textures" && (key.ends_with(".tga") || key.ends_with(".bmp")))
        file = find(key.substr(0, key.size() - 4) + ".dds");
    std::string why;
    // The test of file comes first, so a missing entry is not dereferenced. The reason in why is
    // dropped; callers learn only that nothing was read.
    return file && Extract(*file, bytes, why);
}

bool IsMeshPath(std::string_view path) {
    // The length test keeps the subtraction from wrapping round on short paths, and a bare ".nif"
    // does not count as a mesh.
    return path.size() > 4 && SameTextAscii(path.substr(path.size() - 4), ".nif");
}

std::string ReadMeshEntry(TBSAFile& file, const TArchiveFiles& files, NifModel& model) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!Extract(file, bytes, why)) return why;
    return ReadNif(bytes, model, [&files](std::string_view path, std::vector<std::uint8_t>& out) {
        return files.Read(path, "materials", out);
    });
}

std::vector<std::vector<std::string>> MeshInfoFields(const NifModel& m) {
    std::vector<std::vector<std::string>> lines;
    // Scripts read these fields by position, and the help text of info lists them in the same
    // order, so the two have to change together.
    lines.push_back({"Mesh", NifVersionText(m.version), std::to_string(m.userVersion), std::to_string(m.stream),
                     std::to_string(m.blocks.size())});
    for (const NifShape& s : m.shapes)
        lines.push_back({"Shape", s.name, s.blockType, std::to_string(s.VertexCount()),
                         std::to_string(s.TriangleCount()), Triple(s.boundsMin), Triple(s.boundsMax),
                         s.FirstTexture()});
    return lines;
}

} // namespace cli
