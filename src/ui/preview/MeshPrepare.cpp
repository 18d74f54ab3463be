// SPDX-License-Identifier: GPL-3.0-or-later
#include "MeshPrepare.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "ByteSize.h"
#include "DdsTexture.h"
#include "MeshFiles.h"

namespace {

// Turns a parsed NIF model into what the preview can draw and say about it, without touching the
// window or OpenGL. PrepareMesh reads the bytes and hands the model to PrepareMeshModel, which
// places the vertices in the scene, interleaves them and gathers texture rows that shapes refer to
// by index. DecodeMeshTextures works from that result later and decodes only the rows a shape is
// drawn with. MakeDrawBuffers runs the same preparation again and pairs shapes by position, so two
// runs over one model must give the same order. MeshDifferences compares two prepared meshes as
// lines of text.
std::string Count(std::size_t N) {
    // Thousands grouped with commas, as the other information lines do.
    std::string digits = std::to_string(N);
    // Works from the right so that an inserted comma does not shift the places still to come:
    // 1234567 gets one at 4, then at 1, giving 1,234,567. Three digits or fewer start at 0 or
    // below and stay as they are.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string Plural(std::size_t N, const char* One, const char* Many) {
    return Count(N) + " " + (N == 1 ? One : Many);
}

// The largest texture a mesh's shape may name for the preview to read.
constexpr std::uint64_t kMaxTextureFile = std::uint64_t{512} << 20;
// The largest material file.
constexpr std::uint64_t kMaxMaterialFile = std::uint64_t{4} << 20;

} // namespace

std::string NifGameName(const NifModel& M) {
    const std::uint32_t v = M.version;
    if (v <= 0x04000002) return "Morrowind";
    if (v < 0x14020007) {
        if (M.userVersion >= 10 || v == 0x14000004 || v == 0x14000005) return "Oblivion";
        return "unknown game";
    }
    if (v == 0x14020007) {
        if (M.userVersion == 11) return M.stream <= 11 ? "Oblivion" : "Fallout 3 or New Vegas";
        // The streams below 170 must match exactly: 120, for example, falls through to "unknown
        // game" at the end.
        if (M.userVersion == 12) {
            if (M.stream == 83) return "Skyrim";
            if (M.stream == 100) return "Skyrim Special Edition";
            if (M.stream == 130) return "Fallout 4";
            if (M.stream == 155) return "Fallout 76";
            if (M.stream >= 170) return "Starfield";
        }
    }
    return "unknown game";
}

// Model must not be null. Files may be: the texture rows are then still listed, with Looked left
// false.
void PrepareMeshModel(std::shared_ptr<const NifModel> Model, const std::shared_ptr<TMeshFiles>& Files,
                      std::uint64_t FileSize, TPreparedMesh& Out) {
    // The totals below are added up, so Out has to start empty. Model is a pointer of its own and
    // outlives this even when Out held the same model.
    Out = TPreparedMesh{};
    Out.Model = Model;
    Out.Files = Files;
    Out.FileSize = FileSize;
    Out.Game = NifGameName(*Model);
    std::map<std::string, int> rowOf; // by game path and slot
    // Gives the row for a path in a slot and adds it on first sight. The key uses the game path,
    // so spellings that GameFilePath brings to the same path share a row, while one file under two
    // slot names gets two.
    const auto addTexture = [&](const std::string& Path, const std::string& Slot,
                                const std::string& Shape) -> int {
        std::string game = GameFilePath(Path, "textures");
        const std::string key = game + '\n' + Slot;
        if (auto it = rowOf.find(key); it != rowOf.end()) {
            TMeshTextureRow& row = Out.Textures[static_cast<std::size_t>(it->second)];
            if (row.Shapes.find(Shape) == std::string::npos) row.Shapes += ", " + Shape;
            return it->second;
        }
        TMeshTextureRow row;
        row.Path = Path;
        row.Slot = Slot;
        row.Shapes = Shape;
        row.GamePath = std::move(game);
        if (Files) {
            // The lookup's own game path replaces the one worked out above, as DecodeMeshTextures
            // reads by it. The key was built earlier and is unaffected.
            const TMeshFiles::TFound found = Files->FindTexture(Path);
            row.GamePath = found.GamePath;
            row.Where = found.Where;
            row.Looked = true;
        }
        Out.Textures.push_back(std::move(row));
        // Shapes keep an index, not a pointer, because the vector may move its rows as it grows.
        const int index = static_cast<int>(Out.Textures.size()) - 1;
        rowOf.emplace(key, index);
        return index;
    };

    // Stays true until the first vertex of any shape, so that the bounds start from a real point
    // and not from the zeros in Out.
    bool first = true;
    for (const NifShape& s : Model->shapes) {
        TMeshDrawShape d;
        // MeshDifferences matches by this name too, so unnamed shapes pair with one another in
        // order.
        d.Name = s.name.empty() ? "(unnamed)" : s.name;
        d.Kind = s.blockType;
        const std::size_t n = s.VertexCount();
        d.VertexCount = n;
        // An attribute counts only when its array fits the vertex count exactly, which keeps the
        // indexing below in range. Otherwise the vertex gets a normal along +z, coordinates 0 or
        // the colour white.
        const bool hasNormals = s.normals.size() == n * 3;
        const bool hasUvs = s.uvs.size() == n * 2;
        const bool hasColours = s.colors.size() == n * 4;
        d.Vertices.resize(n * kMeshVertexFloats);
        const NifTransform& w = s.world;
        for (std::size_t i = 0; i < n; ++i) {
            float* v = d.Vertices.data() + i * kMeshVertexFloats;
            const std::array<float, 3> p =
                w.Apply({s.positions[i * 3], s.positions[i * 3 + 1], s.positions[i * 3 + 2]});
            v[0] = p[0];
            v[1] = p[1];
            v[2] = p[2];
            if (first) {
                Out.BoundsMin = Out.BoundsMax = p;
                first = false;
            }
            for (int k = 0; k < 3; ++k) {
                Out.BoundsMin[k] = std::min(Out.BoundsMin[k], p[k]);
                Out.BoundsMax[k] = std::max(Out.BoundsMax[k], p[k]);
            }
            float nx = 0, ny = 0, nz = 1;
            if (hasNormals) {
                const float* m = s.normals.data() + i * 3;
                const auto& r = w.rotation;
                // A direction takes the rotation but no translation. The matrix is stored row by
                // row: a normal of (0, 0, 1) becomes r[2], r[5], r[8].
                nx = r[0] * m[0] + r[1] * m[1] + r[2] * m[2];
                ny = r[3] * m[0] + r[4] * m[1] + r[5] * m[2];
                nz = r[6] * m[0] + r[7] * m[1] + r[8] * m[2];
                const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
                // Dividing by a zero or non-finite length would put NaN or nonsense into the
                // buffer, so such a normal becomes +z.
                if (len > 1e-12f && std::isfinite(len)) {
                    nx /= len;
                    ny /= len;
                    nz /= len;
                } else {
                    nx = ny = 0;
                    nz = 1;
                }
            }
            // The order of these twelve floats is a contract with TMeshView::upload, which reads
            // attributes at offsets 0, 3, 6 and 8.
            v[3] = nx;
            v[4] = ny;
            v[5] = nz;
            v[6] = hasUvs ? s.uvs[i * 2] : 0;
            v[7] = hasUvs ? s.uvs[i * 2 + 1] : 0;
            for (int k = 0; k < 4; ++k) v[8 + k] = hasColours ? s.colors[i * 4 + static_cast<std::size_t>(k)] : 1;
        }
        // Only the triangles whose corners exist (the reader checks them; a
        // model filled in code may not).
        d.Indices.reserve(s.indices.size());
        // Adding to t instead of subtracting from the size avoids unsigned wrap on a short list.
        // Leftover indices are dropped: seven give the triangles at 0 and 3.
        for (std::size_t t = 0; t + 2 < s.indices.size(); t += 3)
            if (s.indices[t] < n && s.indices[t + 1] < n && s.indices[t + 2] < n)
                d.Indices.insert(d.Indices.end(), s.indices.begin() + static_cast<std::ptrdiff_t>(t),
                                 s.indices.begin() + static_cast<std::ptrdiff_t>(t) + 3);
        // Counted after the filter. TMeshView::upload relies on this: a count above zero with no
        // indices means the buffers were let go of.
        d.TriangleCount = d.Indices.size() / 3;
        d.AlphaBlend = s.alphaBlend;
        d.AlphaTest = s.alphaTest;
        d.AlphaThreshold = static_cast<float>(s.alphaThreshold) / 255.0f;
        d.DoubleSided = s.doubleSided;
        if (s.hasMaterialColors)
            d.Colour = {s.diffuse[0], s.diffuse[1], s.diffuse[2], s.alpha};
        for (const NifTexture& t : s.textures) {
            if (t.path.empty()) continue;
            const int row = addTexture(t.path, NifTextureSlotName(t.slot), d.Name);
            d.TextureRows.push_back(row);
            // The first diffuse texture is the one drawn; the others are only listed.
            if (d.Texture < 0 && t.slot == NifTextureSlot::Diffuse) d.Texture = row;
        }
        Out.Vertices += d.VertexCount;
        Out.Triangles += d.TriangleCount;
        Out.Shapes.push_back(std::move(d));
    }
    // False when no shape has a vertex; the bounds are then still zeros.
    Out.HasBounds = !first;
    Out.Info = Out.Game + " (NIF " + NifVersionText(Model->version);
    if (Model->userVersion || Model->stream)
        Out.Info += ", user " + std::to_string(Model->userVersion) + ", stream " + std::to_string(Model->stream);
    Out.Info += ") · " + Plural(Out.Shapes.size(), "shape", "shapes") + " · " +
                Plural(Out.Vertices, "vertex", "vertices") + " · " +
                Plural(Out.Triangles, "triangle", "triangles") + " · " + ByteSizeText(FileSize);
}

// Can fill a const mesh because the two arrays are mutable. No Files are passed, since only the
// arrays are kept and texture lookups would be wasted.
void MakeDrawBuffers(const TPreparedMesh& Mesh) {
    TPreparedMesh again;
    PrepareMeshModel(Mesh.Model, nullptr, Mesh.FileSize, again);
    for (std::size_t i = 0; i < Mesh.Shapes.size() && i < again.Shapes.size(); ++i) {
        Mesh.Shapes[i].Vertices = std::move(again.Shapes[i].Vertices);
        Mesh.Shapes[i].Indices = std::move(again.Shapes[i].Indices);
    }
}

// On an error from ReadNif, Out keeps what it held before.
std::string PrepareMesh(std::span<const std::uint8_t> File, const std::shared_ptr<TMeshFiles>& Files,
                        TPreparedMesh& Out) {
    auto model = std::make_shared<NifModel>();
    NifFileLookup material;
    if (Files)
        material = [&Files](std::string_view Path, std::vector<std::uint8_t>& Bytes) {
            const std::string game = GameFilePath(Path, "materials");
            if (Files->Where(game).empty()) return false;
            return Files->Read(game, Bytes, kMaxMaterialFile).empty();
        };
    if (std::string error = ReadNif(File, *model, material); !error.empty()) return error;
    PrepareMeshModel(std::move(model), Files, File.size(), Out);
    return {};
}

TMeshPictures DecodeMeshTextures(const TPreparedMesh& Mesh, const std::function<bool()>& Current,
                                 std::uint32_t MaxSide) {
    TMeshPictures out;
    if (!Mesh.Files) return out;
    // Marking rows first means that a texture shared by several shapes is decoded once.
    std::vector<bool> wanted(Mesh.Textures.size(), false);
    for (const TMeshDrawShape& s : Mesh.Shapes)
        if (s.Texture >= 0) wanted[static_cast<std::size_t>(s.Texture)] = true;
    for (std::size_t i = 0; i < Mesh.Textures.size(); ++i) {
        const TMeshTextureRow& row = Mesh.Textures[i];
        // A missing texture is skipped without an error line; its empty Where already tells.
        if (!wanted[i] || row.Where.empty()) continue;
        // Stopping early still returns the pictures decoded so far. Without a Current function the
        // work runs to the end.
        if (Current && !Current()) break;
        std::vector<std::uint8_t> bytes;
        if (std::string error = Mesh.Files->Read(row.GamePath, bytes, kMaxTextureFile); !error.empty()) {
            out.Errors.push_back(row.Path + ": " + error);
            continue;
        }
        DdsTexture texture;
        if (std::string error = ParseDds(bytes, texture); !error.empty()) {
            out.Errors.push_back(row.Path + ": " + error);
            continue;
        }
        if (texture.cubeMap() || texture.mips == 0) continue;
        std::uint32_t mip = 0;
        // Steps down until the longer side fits: 4096 x 2048 with a limit of 1024 stops at mip 2.
        // When none fits, the last mip is taken, even if it is larger than MaxSide.
        while (mip + 1 < texture.mips && std::max(texture.MipWidth(mip), texture.MipHeight(mip)) > MaxSide)
            ++mip;
        DecodedImage image;
        if (std::string error = DecodeSurface(texture, bytes, 0, mip, image); !error.empty()) {
            out.Errors.push_back(row.Path + ": " + error);
            continue;
        }
        // TMeshView uploads only RGBA8, so float pictures are brought down to it here.
        if (image.type == PixelType::Rgba32f) {
            DecodedImage eight;
            eight.width = image.width;
            eight.height = image.height;
            eight.pixels.resize(std::size_t{image.width} * image.height * 4);
            FloatToRgba8(reinterpret_cast<const float*>(image.pixels.data()),
                         std::size_t{image.width} * image.height, eight.pixels.data());
            image = std::move(eight);
        }
        // The row index travels along because skipped rows leave gaps.
        out.Pictures.emplace_back(static_cast<int>(i), std::move(image));
    }
    return out;
}

// Both models must be set. An empty result means that none of the compared values differ, not that
// the files are equal: vertex positions, for one, are not looked at.
std::vector<std::string> MeshDifferences(const TPreparedMesh& L, const TPreparedMesh& R) {
    std::vector<std::string> out;
    const NifModel& a = *L.Model;
    const NifModel& b = *R.Model;
    const auto differ = [&](const std::string& What, const std::string& Left, const std::string& Right) {
        if (Left != Right) out.push_back(What + ": " + Left + " ≠ " + Right);
    };
    differ("Version", NifVersionText(a.version), NifVersionText(b.version));
    differ("User version", std::to_string(a.userVersion), std::to_string(b.userVersion));
    differ("Stream", std::to_string(a.stream), std::to_string(b.stream));
    differ("Game", L.Game, R.Game);
    differ("Blocks", Count(a.blocks.size()), Count(b.blocks.size()));
    differ("Shapes", Count(L.Shapes.size()), Count(R.Shapes.size()));
    differ("Vertices", Count(L.Vertices), Count(R.Vertices));
    differ("Triangles", Count(L.Triangles), Count(R.Triangles));
    // Block types by how many of each.
    std::map<std::string, std::pair<std::size_t, std::size_t>> types;
    // A type seen on one side only starts the other at 0, so it is reported as well.
    for (const NifBlock& k : a.blocks) ++types[k.type].first;
    for (const NifBlock& k : b.blocks) ++types[k.type].second;
    for (const auto& [type, n] : types)
        if (n.first != n.second) out.push_back("Blocks " + type + ": " + Count(n.first) + " ≠ " + Count(n.second));
    // Shapes by name, in the left's order; the same name twice pairs in order.
    std::vector<bool> paired(R.Shapes.size(), false);
    // Joined in the order the shape names them, so the same textures in another order count as a
    // difference.
    const auto textures = [&](const TPreparedMesh& M, const TMeshDrawShape& S) {
        std::string list;
        for (int row : S.TextureRows)
            list += (list.empty() ? "" : ", ") + M.Textures[static_cast<std::size_t>(row)].GamePath;
        return list;
    };
    for (const TMeshDrawShape& s : L.Shapes) {
        // Takes the first unpaired shape of that name. With two called Head on the left and one on
        // the right, the second is reported as only in the left.
        std::size_t j = 0;
        while (j < R.Shapes.size() && (paired[j] || R.Shapes[j].Name != s.Name)) ++j;
        if (j == R.Shapes.size()) {
            out.push_back("Only in the left: shape " + s.Name);
            continue;
        }
        paired[j] = true;
        const TMeshDrawShape& r = R.Shapes[j];
        const std::string name = "Shape " + s.Name;
        differ(name + " kind", s.Kind, r.Kind);
        differ(name + " vertices", Count(s.VertexCount), Count(r.VertexCount));
        differ(name + " triangles", Count(s.TriangleCount), Count(r.TriangleCount));
        differ(name + " textures", textures(L, s), textures(R, r));
        differ(name + " blending", s.AlphaBlend ? "on" : "off", r.AlphaBlend ? "on" : "off");
        differ(name + " alpha test", s.AlphaTest ? "on" : "off", r.AlphaTest ? "on" : "off");
    }
    for (std::size_t j = 0; j < R.Shapes.size(); ++j)
        if (!paired[j]) out.push_back("Only in the right: shape " + R.Shapes[j].Name);
    return out;
}
