// SPDX-License-Identifier: GPL-3.0-or-later
#include "MeshExport.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <unistd.h>

#include <tiny_gltf.h>

#include "FilesCore.h"
#include "PngWriter.h"
#include "Text.h"
#include "TextureDecode.h"

namespace {

// The path must be longer than the tail, so a name that is nothing but the extension is refused:
// ".glb" fails, "a.glb" passes. The same test comes first so that the subtraction in substr can't
// wrap below zero.
bool EndsWithCaseBlind(const std::string& s, std::string_view tail) {
    return s.size() > tail.size() && SameTextAscii(std::string_view(s).substr(s.size() - tail.size()), tail);
}

// Writes one file complete or not at all: into an unnamed file in its folder,
// named once everything is in.
class OutputFolder {
  public:
    // A bare file name has no parent path, so the current folder stands in: "a.obj" gives ".",
    // "out/a.obj" gives "out".
    explicit OutputFolder(const std::filesystem::path& file)
        : folder_(file.has_parent_path() ? file.parent_path().string() : ".") {}

    // Must succeed before Write is called, since Write creates its files through the handle kept
    // here. O_DIRECTORY makes a path that is not a folder fail now rather than at the first file.
    // Returns "" on success, as Write does.
    std::string Open() {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return WithReason("cannot use " + Quoted(folder_), errno);
        dir_ = TFolderHandle(fd);
        return {};
    }

    // Each failure returns before Commit, so leaf is only given to a file whose bytes were all
    // accepted. Commit gets the bare leaf, while display carries the folder too, for the messages.
    std::string Write(const std::string& leaf, const void* data, std::size_t size, const TFileId& protect) {
        const std::string display = (std::filesystem::path(folder_) / leaf).string();
        TPendingFile pending;
        std::string error;
        if (!pending.Create(dir_.get(), display, error)) return error;
        TFileStream stream(TFileStream::Borrowed{pending.Handle()});
        if (!stream.WriteAll(data, size)) return WithReason("Can't write file " + Quoted(display), errno);
        if (!pending.Commit(leaf, protect, error)) return error;
        return {};
    }

  private:
    std::string folder_;
    TFolderHandle dir_;
};

// The shape's diffuse texture as PNG bytes; "" or why not.
std::string TexturePng(const std::string& texture, const NifFileLookup& lookup, std::vector<std::uint8_t>& png) {
    std::vector<std::uint8_t> dds;
    // A lookup that was not set counts as a texture not found, so a caller without one still gets
    // the mesh.
    if (!lookup || !lookup(texture, dds)) return "the texture " + texture + " was not found";
    DdsTexture t;
    DecodedImage image;
    if (std::string e = DecodeDds(dds, 0, 0, t, image); !e.empty()) return "the texture " + texture + ": " + e;
    // Room for one row at four bytes a pixel, reused for every row that needs converting.
    std::vector<std::uint8_t> row(std::size_t(image.width) * 4);
    // The encoder's output is appended to png as it comes, so after a failure png may hold part of
    // an image. CollectImages drops it in that case.
    PngWriter w([&png](const std::uint8_t* d, std::size_t n) {
        png.insert(png.end(), d, d + n);
        return true;
    });
    bool ok = w.Begin(image.width, image.height);
    // A failed Begin skips the loop and the first refused row ends it. Finish is then not called
    // either, because ok is tested before it below.
    for (std::uint32_t y = 0; ok && y < image.height; ++y) {
        const std::uint8_t* src = image.pixels.data() + y * image.RowBytes();
        // The PNG rows are 8-bit RGBA, so float pixels are converted row by row, and rows of other
        // types are passed on as they lie.
        if (image.type == PixelType::Rgba32f) {
            FloatToRgba8(reinterpret_cast<const float*>(src), image.width, row.data());
            src = row.data();
        }
        ok = w.AddRow(src);
    }
    if (!ok || !w.Finish()) return "the texture " + texture + " could not be made a PNG";
    return {};
}

// The first diffuse entry wins when there are several; null when there is none. The pointer leads
// into the shape's own list and is good only as long as that list is unchanged.
const NifTexture* Diffuse(const NifShape& s) {
    for (const NifTexture& t : s.textures)
        if (t.slot == NifTextureSlot::Diffuse) return &t;
    return nullptr;
}

// A damaged file may hold NaN or infinite values, which neither JSON nor OBJ
// can carry: they are written as 0.
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// The length is kept, so a count checked on the original also holds for the copy.
std::vector<float> FiniteCopy(const std::vector<float>& v) {
    std::vector<float> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = Finite(v[i]);
    return out;
}

// CollectImages and both exporters must agree on this test: a shape left out of the mesh then has
// no texture converted or written for it.
bool Drawable(const NifShape& s) { return s.VertexCount() > 0 && s.TriangleCount() > 0; }

// The textures the shapes draw with, each made a PNG once: shape -> image
// index (or -1).
struct Images {
    // Runs parallel to source. The position here is the image's number everywhere: in its file
    // name, in the glTF image and texture lists, and in ofShape.
    std::vector<std::vector<std::uint8_t>> png;
    std::vector<std::string> source;
    // Holds an entry for every shape of the model, drawable or not, so it is indexed by the place
    // in model.shapes.
    std::vector<int> ofShape;
};

// A texture that fails costs a note, not the export. With three drawable shapes using "A.dds",
// "a.dds" and a missing file, png gets one image and ofShape becomes 0, 0, -1.
Images CollectImages(const NifModel& model, const NifFileLookup& lookup, std::vector<std::string>& notes) {
    Images out;
    std::map<std::string, int> byPath; // lower case
    for (const NifShape& s : model.shapes) {
        int index = -1;
        if (const NifTexture* t = Diffuse(s); t && Drawable(s)) {
            const std::string key = LowerAscii(t->path);
            // A hit may also be a remembered failure (-1), so a missing texture shared by many
            // shapes is looked up and noted only once, under the first shape's name.
            if (auto it = byPath.find(key); it != byPath.end()) {
                index = it->second;
            } else {
                std::vector<std::uint8_t> png;
                if (std::string e = TexturePng(t->path, lookup, png); !e.empty()) {
                    notes.push_back(s.name + ": " + e);
                    byPath[key] = -1;
                } else {
                    index = int(out.png.size());
                    out.png.push_back(std::move(png));
                    out.source.push_back(t->path);
                    byPath[key] = index;
                }
            }
        }
        // Must run on every pass, also for shapes without a texture, or later shapes would get
        // their neighbour's image.
        out.ofShape.push_back(index);
    }
    return out;
}

// For "mesh.gltf" and image 1 this gives "mesh_1.png". The exporters use it both to write the PNG
// and to refer to it, so the two can't drift apart.
std::string ImageName(const std::filesystem::path& out, int i) {
    return out.stem().string() + "_" + std::to_string(i) + ".png";
}

// glTF from the NIF's axes: x stays, y is the NIF's z, z its -y.
std::array<double, 3> ToGltf(const std::array<float, 3>& v, double scale) {
    // With scale 1, (1, 2, 3) becomes (1, 3, -2). This is a pure rotation, not a mirroring, so the
    // triangles keep their winding and the indices need no change.
    return {v[0] * scale, v[2] * scale, -double(v[1]) * scale};
}

// Pads to a multiple of four first, because glTF wants float and 32-bit index data aligned: after
// a 10-byte PNG the next data starts at 12. Returns a byte offset and not a pointer, since a later
// resize may move the buffer.
template <class T> std::size_t Append(std::vector<unsigned char>& buffer, const T* data, std::size_t count) {
    while (buffer.size() % 4) buffer.push_back(0);
    const std::size_t at = buffer.size();
    buffer.resize(at + count * sizeof(T));
    std::memcpy(buffer.data() + at, data, count * sizeof(T));
    return at;
}

// All data lies in the one buffer, number 0. Offset and length are in bytes; target is 0 for
// images, which are neither vertex nor index data.
int View(tinygltf::Model& g, std::size_t offset, std::size_t length, int target) {
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = offset;
    v.byteLength = length;
    v.target = target;
    g.bufferViews.push_back(v);
    return int(g.bufferViews.size() - 1);
}

// The count is in elements, not in floats: 12 floats of VEC3 are 4. Each accessor gets a view of
// its own, so its offset within the view stays 0.
int Accessor(tinygltf::Model& g, int view, int componentType, int type, std::size_t count) {
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    g.accessors.push_back(a);
    return int(g.accessors.size() - 1);
}

std::string ExportGltf(const NifModel& model, const std::filesystem::path& path, bool binary,
                       const NifFileLookup& lookup, std::vector<std::string>& notes, const TFileId& protect) {
    OutputFolder folder(path);
    // The folder is tried before any texture is decoded, so that a bad path fails at once.
    if (std::string e = folder.Open(); !e.empty()) return e;
    Images images = CollectImages(model, lookup, notes);
    tinygltf::Model g;
    g.asset.version = "2.0";
    g.asset.generator = "Pelkran";
    g.buffers.resize(1);
    // This reference holds only while g.buffers keeps its single element; nothing may be added to
    // that list below.
    std::vector<unsigned char>& buf = g.buffers[0].data;
    tinygltf::Scene scene;
    tinygltf::Node root;
    root.name = "NIF";

    // One sampler; textures per image.
    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
    g.samplers.push_back(sampler);
    for (std::size_t i = 0; i < images.png.size(); ++i) {
        tinygltf::Image img;
        img.name = images.source[i];
        img.mimeType = "image/png";
        // A .glb carries its PNGs inside the buffer. A .gltf only names them here, and the files
        // are written at the end.
        if (binary) {
            std::size_t at = Append(buf, images.png[i].data(), images.png[i].size());
            img.bufferView = View(g, at, images.png[i].size(), 0);
        } else {
            img.uri = ImageName(path, int(i));
        }
        g.images.push_back(img);
        tinygltf::Texture tex;
        // Texture i always shows image i, so a number from ofShape can serve directly as a texture
        // index.
        tex.source = int(i);
        tex.sampler = 0;
        g.textures.push_back(tex);
    }

    const double m = kNifUnitMetres;
    for (std::size_t si = 0; si < model.shapes.size(); ++si) {
        const NifShape& s = model.shapes[si];
        // Leaving a shape out makes the mesh, material and node numbers fall behind si. They are
        // therefore taken from the list sizes, and only ofShape is indexed by si.
        if (!Drawable(s)) {
            notes.push_back(s.name + " (" + s.blockType + ") has no triangles to draw and was left out");
            continue;
        }
        const std::size_t n = s.VertexCount();
        tinygltf::Primitive prim;
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        // Positions in metres, Y up.
        std::vector<float> pos(n * 3);
        // Drawable has made sure of at least one vertex, so these starting values are always
        // replaced.
        std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
        for (std::size_t v = 0; v < n; ++v) {
            auto p = ToGltf({Finite(s.positions[v * 3]), Finite(s.positions[v * 3 + 1]),
                             Finite(s.positions[v * 3 + 2])},
                            m);
            for (int k = 0; k < 3; ++k) {
                // The bounds are taken from the value after rounding to float, so they match the
                // stored data exactly; glTF requires them for positions.
                pos[v * 3 + k] = float(p[k]);
                lo[k] = std::min(lo[k], double(pos[v * 3 + k]));
                hi[k] = std::max(hi[k], double(pos[v * 3 + k]));
            }
        }
        std::size_t at = Append(buf, pos.data(), pos.size());
        int a = Accessor(g, View(g, at, pos.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER), TINYGLTF_COMPONENT_TYPE_FLOAT,
                         TINYGLTF_TYPE_VEC3, n);
        g.accessors[a].minValues.assign(lo.begin(), lo.end());
        g.accessors[a].maxValues.assign(hi.begin(), hi.end());
        prim.attributes["POSITION"] = a;
        // Optional attributes are written only when their count fits the vertices, since all
        // attributes of a primitive must have the same count.
        if (s.normals.size() == n * 3) {
            std::vector<float> nor(n * 3);
            for (std::size_t v = 0; v < n; ++v) {
                auto q = ToGltf({Finite(s.normals[v * 3]), Finite(s.normals[v * 3 + 1]), Finite(s.normals[v * 3 + 2])}, 1);
                double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
                // glTF wants unit normals. One of almost no length has no direction and would
                // divide by about zero, so it is made to point up.
                if (len < 1e-6) q = {0, 1, 0}, len = 1;
                for (int k = 0; k < 3; ++k) nor[v * 3 + k] = float(q[k] / len);
            }
            at = Append(buf, nor.data(), nor.size());
            prim.attributes["NORMAL"] = Accessor(g, View(g, at, nor.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
                                                 TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, n);
        }
        if (s.uvs.size() == n * 2) {
            // glTF counts v from the top, so the coordinates stay as they are; ExportObj has to
            // flip them.
            const std::vector<float> uvs = FiniteCopy(s.uvs);
            at = Append(buf, uvs.data(), uvs.size());
            prim.attributes["TEXCOORD_0"] = Accessor(g, View(g, at, s.uvs.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
                                                     TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, n);
        }
        if (s.colors.size() == n * 4) {
            std::vector<float> colors = FiniteCopy(s.colors);
            // Works only after FiniteCopy, because clamp lets NaN through.
            for (float& c : colors) c = std::clamp(c, 0.0f, 1.0f);
            at = Append(buf, colors.data(), colors.size());
            prim.attributes["COLOR_0"] = Accessor(g, View(g, at, s.colors.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
                                                  TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, n);
        }
        // The indices count from the shape's own first vertex and each shape has its own
        // accessors, so no base is added as in ExportObj.
        at = Append(buf, s.indices.data(), s.indices.size());
        prim.indices = Accessor(g, View(g, at, s.indices.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                                TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, s.indices.size());

        tinygltf::Material mat;
        mat.name = s.name.empty() ? "shape " + std::to_string(s.block) : s.name;
        // Both factors default to 1 in glTF, which would show the surface as metal.
        mat.pbrMetallicRoughness.metallicFactor = 0;
        mat.pbrMetallicRoughness.roughnessFactor = 1;
        if (s.hasMaterialColors)
            mat.pbrMetallicRoughness.baseColorFactor = {std::clamp(double(Finite(s.diffuse[0])), 0.0, 1.0),
                                                        std::clamp(double(Finite(s.diffuse[1])), 0.0, 1.0),
                                                        std::clamp(double(Finite(s.diffuse[2])), 0.0, 1.0),
                                                        std::clamp(double(Finite(s.alpha)), 0.0, 1.0)};
        if (images.ofShape[si] >= 0) mat.pbrMetallicRoughness.baseColorTexture.index = images.ofShape[si];
        // glTF has one alpha mode per material, so blending wins when a shape asks for both. A
        // threshold of 128 gives a cutoff of about 0.502.
        if (s.alphaBlend) {
            mat.alphaMode = "BLEND";
        } else if (s.alphaTest) {
            mat.alphaMode = "MASK";
            mat.alphaCutoff = s.alphaThreshold / 255.0;
        }
        mat.doubleSided = s.doubleSided;
        g.materials.push_back(mat);
        prim.material = int(g.materials.size() - 1);

        tinygltf::Mesh mesh;
        mesh.name = mat.name;
        mesh.primitives.push_back(prim);
        g.meshes.push_back(mesh);

        // The shape's place in the scene, in the same axes and units: the
        // rotation turned into glTF's axes, the translation in metres.
        tinygltf::Node node;
        node.name = mat.name;
        node.mesh = int(g.meshes.size() - 1);
        const auto& r = s.world.rotation;
        // A maps NIF to glTF axes; R' = A R A^T.
        auto R = [&](int i, int j) { return double(r[i * 3 + j]); };
        // Rows and columns are reordered alike: the third of each is the NIF's second, negated, so
        // R(1, 1) meets two minus signs and stays positive. A turn about the NIF's z thus becomes
        // the same turn about glTF's y.
        const double rg[3][3] = {{R(0, 0), R(0, 2), -R(0, 1)}, {R(2, 0), R(2, 2), -R(2, 1)},
                                 {-R(1, 0), -R(1, 2), R(1, 1)}};
        auto t = ToGltf(s.world.translation, m);
        node.matrix.assign(16, 0.0);
        // glTF matrices are stored by columns: row 1 of column 2 lands at 2 * 4 + 1 = 9. The scale
        // is multiplied in here and not into the positions.
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row) node.matrix[c * 4 + row] = rg[row][c] * s.world.scale;
        node.matrix[12] = t[0], node.matrix[13] = t[1], node.matrix[14] = t[2], node.matrix[15] = 1;
        for (double& x : node.matrix)
            if (!std::isfinite(x)) x = 0;
        g.nodes.push_back(node);
        root.children.push_back(int(g.nodes.size() - 1));
    }
    // Added last, because the list takes a copy and the root's children are complete only after
    // the loop.
    g.nodes.push_back(root);
    scene.nodes.push_back(int(g.nodes.size() - 1));
    g.scenes.push_back(scene);
    g.defaultScene = 0;
    // Without a drawable shape the buffer is empty, and glTF allows no buffer of zero length, so
    // it is removed. Otherwise its size is rounded up to a multiple of four, 13 to 16.
    if (buf.empty())
        g.buffers.clear();
    else
        buf.resize((buf.size() + 3) & ~std::size_t(3));

    tinygltf::TinyGLTF writer;
    // The PNGs are already encoded and are either in the buffer or written below through the
    // folder, so the library gets no image writer.
    writer.SetImageWriter(nullptr, nullptr);
    std::ostringstream text;
    if (!writer.WriteGltfSceneToStream(&g, text, !binary, binary)) return "the glTF could not be written";
    if (!binary)
        for (std::size_t i = 0; i < images.png.size(); ++i)
            if (std::string e = folder.Write(ImageName(path, int(i)), images.png[i].data(), images.png[i].size(),
                                             protect);
                !e.empty())
                return e;
    // The main file goes last: it appears only once the images it names are in place. Images
    // written before a failure stay.
    const std::string bytes = text.str();
    return folder.Write(path.filename().string(), bytes.data(), bytes.size(), protect);
}

// Values too small to matter become a plain 0, which also removes the sign of -0. Six significant
// digits are kept: 0.1234567 gives "0.123457".
std::string Number(double v) {
    if (!std::isfinite(v)) v = 0;
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", std::abs(v) < 1e-30 ? 0.0 : v);
    return b;
}

// OBJ names may not hold spaces.
std::string ObjName(std::string s, std::size_t i) {
    // The shape's number keeps equal names apart, which matters because the name also ties a shape
    // to its material: "Iron Sword" as shape 2 becomes "Iron_Sword_2".
    if (s.empty()) s = "shape";
    for (char& c : s)
        if (static_cast<unsigned char>(c) <= ' ' || c == '#') c = '_';
    return s + "_" + std::to_string(i);
}

std::string ExportObj(const NifModel& model, const std::filesystem::path& path, const NifFileLookup& lookup,
                      std::vector<std::string>& notes, const TFileId& protect) {
    OutputFolder folder(path);
    if (std::string e = folder.Open(); !e.empty()) return e;
    Images images = CollectImages(model, lookup, notes);
    const std::string mtlName = path.stem().string() + ".mtl";
    std::string obj = "# Pelkran: NIF " + NifVersionText(model.version) + " in game units\nmtllib " + mtlName + "\n";
    std::string mtl = "# Pelkran\n";
    // OBJ counts vertices from 1 and through the whole file, not per object.
    std::size_t base = 1;
    for (std::size_t si = 0; si < model.shapes.size(); ++si) {
        const NifShape& s = model.shapes[si];
        if (!Drawable(s)) {
            notes.push_back(s.name + " (" + s.blockType + ") has no triangles to draw and was left out");
            continue;
        }
        const std::string name = ObjName(s.name, si);
        const std::size_t n = s.VertexCount();
        obj += "o " + name + "\nusemtl " + name + "\n";
        for (std::size_t v = 0; v < n; ++v) {
            // OBJ has no scene nodes, so each shape's place is worked into its vertices. Axes and
            // units stay the game's, unlike in ExportGltf.
            auto p = s.world.Apply({s.positions[v * 3], s.positions[v * 3 + 1], s.positions[v * 3 + 2]});
            obj += "v " + Number(p[0]) + " " + Number(p[1]) + " " + Number(p[2]);
            // Colours after the position are a common extension of the format, not part of its
            // core.
            if (s.colors.size() == n * 4)
                obj += " " + Number(s.colors[v * 4]) + " " + Number(s.colors[v * 4 + 1]) + " " +
                       Number(s.colors[v * 4 + 2]);
            obj += "\n";
        }
        // With these counts checked, the n-th position, texture coordinate and normal belong
        // together, and one index can serve for all three.
        const bool uv = s.uvs.size() == n * 2, nor = s.normals.size() == n * 3;
        // OBJ counts v from the bottom: 0.25 is written as 0.75.
        if (uv)
            for (std::size_t v = 0; v < n; ++v)
                obj += "vt " + Number(s.uvs[v * 2]) + " " + Number(1.0 - s.uvs[v * 2 + 1]) + "\n";
        if (nor)
            for (std::size_t v = 0; v < n; ++v) {
                // Normals turn with the shape (its scale is uniform).
                NifTransform r = s.world;
                // Apply would otherwise move and stretch the normal as if it were a point; only
                // the rotation may act on it.
                r.translation = {0, 0, 0};
                r.scale = 1;
                auto q = r.Apply({s.normals[v * 3], s.normals[v * 3 + 1], s.normals[v * 3 + 2]});
                obj += "vn " + Number(q[0]) + " " + Number(q[1]) + " " + Number(q[2]) + "\n";
            }
        for (std::size_t t = 0; t < s.indices.size(); t += 3) {
            obj += "f";
            for (int k = 0; k < 3; ++k) {
                const std::string i = std::to_string(base + s.indices[t + k]);
                obj += " " + i;
                // For index 5 this gives "5/5/5" with both, "5/5" with texture coordinates only,
                // "5//5" with normals only, and a bare "5" with neither.
                if (uv || nor) obj += "/" + (uv ? i : std::string()) + (nor ? "/" + i : std::string());
            }
            obj += "\n";
        }
        // After a first shape of 4 vertices the next one starts at 5. Shapes left out write no
        // vertices and must not advance this.
        base += n;
        mtl += "newmtl " + name + "\n";
        mtl += "Kd " + Number(s.diffuse[0]) + " " + Number(s.diffuse[1]) + " " + Number(s.diffuse[2]) + "\n";
        mtl += "Ks " + Number(s.specular[0]) + " " + Number(s.specular[1]) + " " + Number(s.specular[2]) + "\n";
        mtl += "d " + Number(std::clamp(double(s.alpha), 0.0, 1.0)) + "\n";
        if (images.ofShape[si] >= 0) mtl += "map_Kd " + ImageName(path, images.ofShape[si]) + "\n";
        mtl += "\n";
    }
    // Images first, then the materials that name them, then the OBJ that names the materials, so
    // no file appears before those it refers to.
    for (std::size_t i = 0; i < images.png.size(); ++i)
        if (std::string e = folder.Write(ImageName(path, int(i)), images.png[i].data(), images.png[i].size(), protect);
            !e.empty())
            return e;
    if (std::string e = folder.Write(mtlName, mtl.data(), mtl.size(), protect); !e.empty()) return e;
    return folder.Write(path.filename().string(), obj.data(), obj.size(), protect);
}

} // namespace

// Leaves format untouched when it returns false.
bool MeshExportFormatFor(const std::string& path, MeshExportFormat& format) {
    if (EndsWithCaseBlind(path, ".glb"))
        format = MeshExportFormat::Glb;
    else if (EndsWithCaseBlind(path, ".gltf"))
        format = MeshExportFormat::Gltf;
    else if (EndsWithCaseBlind(path, ".obj"))
        format = MeshExportFormat::Obj;
    else
        return false;
    return true;
}

std::string ExportMesh(const NifModel& model, const std::string& path, MeshExportFormat format,
                       const NifFileLookup& textures, std::vector<std::string>* notes, const TFileId& protect) {
    // Takes the notes when the caller wants none, so the exporters can add to a list without
    // testing for null.
    std::vector<std::string> local;
    std::vector<std::string>& out = notes ? *notes : local;
    const std::filesystem::path p(path);
    // A path such as "out/" ends in no name, and the names of the images and materials are built
    // from it.
    if (p.filename().empty()) return "no file name in " + Quoted(path);
    if (format == MeshExportFormat::Obj) return ExportObj(model, p, textures, out, protect);
    return ExportGltf(model, p, format == MeshExportFormat::Glb, textures, out, protect);
}
