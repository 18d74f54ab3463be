// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli mesh and info on meshes in an archive: what is written, the
// lines printed, and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>

#include <tiny_gltf.h>

#include "BsaWriter.h"
#include "Dds.h"
#include "FileText.h"
#include "NifFixtures.h"
#include "TempDir.h"

using namespace testnif;
namespace fs = std::filesystem;

namespace {

// Runs the command-line program through the shell and checks its exit status, its two output
// streams and the files it leaves. The fixture writes one archive, m.bsa, before each test and
// keeps the command's captured output in the same temporary folder. Meshes come from the NIF
// fixtures and go into the archive as raw bytes. The tests read an exported GLB back with tinygltf
// and compare the info lines as text.
struct CliRun {
    int status;
    std::string out, err;
};

std::string Str(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// The pixel data has to be 2 × 2 × 4 = 16 bytes to fit the header; the values run 0, 16, up to
// 240, so none wraps.
std::string SmallDds() {
    TextureInfo t;
    t.width = t.height = 2;
    t.mips = 1;
    t.dxgiFormat = 28;
    std::vector<std::uint8_t> file(kDdsMaxHeaderSize);
    // The header is built in a buffer of the largest size, which is then cut to the length
    // returned, so the pixels follow directly.
    file.resize(BuildDdsHeader(t, file.data()));
    for (int i = 0; i < 16; ++i) file.push_back(std::uint8_t(i * 16));
    return Str(file);
}

class MeshCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // Build gives an empty optional where a game lacks the shape kind, so only pairs that
        // exist may be dereferenced without a check.
        skyrim = *nifcase::Build(Game::Skyrim, nifcase::ShapeKind::TriStrips);
        fo4 = *nifcase::Build(Game::Fallout4, nifcase::ShapeKind::BSTriShape);
        // bad.nif holds just the first word of a NIF header, enough to be found in the archive and
        // then refused by the reader. The material is taken from the Fallout 4 case, whose map
        // must not be empty.
        testbsa::WriteArchive(
            dir / "m.bsa",
            {{"meshes\\test", {{"quad.nif", Str(skyrim.bytes)}, {"fo4.nif", Str(fo4.bytes)}, {"bad.nif", "Gamebryo"}}},
             {"textures\\test", {{"quad.dds", SmallDds()}}},
             {"materials\\test", {{"quad.bgsm", Str(fo4.materials.begin()->second)}}}});
    }
    // args goes into a shell command as it is, so callers quote their paths with q(). Every run
    // overwrites the captured stdout and stderr, which is why the result carries copies. A shell
    // that does not exit normally gives -1, which no test expects.
    CliRun cli(const std::string& args) {
        const std::string cmd =
            std::string(PELKRAN_CLI) + " " + args + " >" + (dir / "stdout") + " 2>" + (dir / "stderr");
        const int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stdout"), ReadFile(dir / "stderr")};
    }
    // Single quotes keep spaces together for the shell; s itself must hold no single quote.
    std::string q(const std::string& s) { return "'" + s + "'"; }
    TempDir dir;
    nifcase::Case skyrim, fo4;
};

} // namespace

TEST_F(MeshCli, WritesGlbWithTheTextureFromTheArchive) {
    // The entry is asked for in another case and with forward slashes than it was stored with, and
    // must still be found.
    CliRun r = cli("mesh " + q(dir / "m.bsa") + " MESHES/Test/QUAD.nif " + q(dir / "quad.glb"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = ReadFile(dir / "quad.glb");
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    ASSERT_TRUE(loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(bytes.data()),
                                            unsigned(bytes.size())))
        << err;
    ASSERT_EQ(model.meshes.size(), 1u);
    ASSERT_EQ(model.images.size(), 1u);
    EXPECT_EQ(model.images[0].width, 2);
    // Nine indices are three triangles, the same count the info line gives for this strip shape.
    EXPECT_EQ(model.accessors[model.meshes[0].primitives[0].indices].count, 9u);

    r = cli("mesh " + q(dir / "m.bsa") + " meshes/test/quad.nif " + q(dir / "quad.obj"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "quad.mtl"));
    EXPECT_TRUE(fs::exists(dir / "quad_0.png"));
}

TEST_F(MeshCli, ExitStatuses) {
    struct Row {
        std::string args;
        int status;
        // Wrong arguments, missing entries and unusable folders end in 2, and a mesh that cannot
        // be read in 1. For info the same bad mesh is just a remark on stderr, and the status
        // stays 0.
        const char* message;
    } rows[] = {
        {"mesh " + q(dir / "m.bsa") + " meshes/test/quad.nif " + q(dir / "out.fbx"), 2, "must end in"},
        {"mesh " + q(dir / "m.bsa") + " meshes/test/none.nif " + q(dir / "out.glb"), 2, "no entry"},
        {"mesh " + q(dir / "none.bsa") + " meshes/test/quad.nif " + q(dir / "out.glb"), 2, ""},
        {"mesh " + q(dir / "m.bsa") + " meshes/test/quad.nif", 2, "needs ARCHIVE, ENTRY and OUT"},
        {"mesh " + q(dir / "m.bsa") + " meshes/test/bad.nif " + q(dir / "out.glb"), 1, "bad.nif: not a NIF file"},
        {"mesh " + q(dir / "m.bsa") + " meshes/test/quad.nif " + q(dir / "no/such/out.glb"), 2, "cannot use"},
        {"info " + q(dir / "m.bsa") + " meshes/test/bad.nif", 0, "not read as a mesh: not a NIF file"},
    };
    int n = 0;
    for (auto& row : rows) {
        SCOPED_TRACE(row.args);
        CliRun r = cli(row.args);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        ++n;
    }
    // The rows share these output names, so a single failed run that left a partial file would
    // show up at this point.
    EXPECT_FALSE(fs::exists(dir / "out.glb"));
    EXPECT_FALSE(fs::exists(dir / "out.fbx"));
    // A row added to the table needs this count raised too.
    EXPECT_EQ(n, 7);
}

TEST_F(MeshCli, InfoLines) {
    CliRun r = cli("info " + q(dir / "m.bsa") + " meshes/test/quad.nif");
    ASSERT_EQ(r.status, 0) << r.err;
    // After the entry's properties: the version, then a line per shape.
    const auto mesh = r.out.find("\nMesh\t");
    ASSERT_NE(mesh, std::string::npos) << r.out;
    // Comparing all the rest of the output means that nothing may follow the one shape line.
    EXPECT_EQ(r.out.substr(mesh + 1),
              "Mesh\t20.2.0.7\t12\t83\t7\n"
              "Shape\tQuad\tNiTriStrips\t4\t3\t-2 -1 0.5\t6 3 0.5\ttextures\\test\\quad.dds\n");
    r = cli("info " + q(dir / "m.bsa") + " meshes/test/fo4.nif");
    ASSERT_EQ(r.status, 0) << r.err;
    // The last field is the material's path as the mesh spells it, not the texture that the
    // material names.
    EXPECT_NE(r.out.find("\nMesh\t20.2.0.7\t12\t130\t5\n"
                         "Shape\tQuad\tBSTriShape\t4\t2\t-2 -1 0.5\t6 3 0.5\tMaterials\\Test\\Quad.BGSM\n"),
              std::string::npos)
        << r.out;
    // Not a mesh: no Mesh line.
    r = cli("info " + q(dir / "m.bsa") + " textures/test/quad.dds");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Mesh\t"), std::string::npos);
}

// Textures are found as the games find them: below textures\ when the path
// does not start there, past a leading data\, and a Morrowind .tga as .dds.
TEST_F(MeshCli, FindsTexturesAsTheGamesDo) {
    struct Row {
        Game game;
        std::string path;
    } rows[] = {{Game::Morrowind, "Test\\Quad.tga"}, {Game::Oblivion5, "data\\textures\\test\\quad.dds"},
                {Game::Fallout3, "test/quad.dds"}};
    int n = 0;
    for (auto& row : rows) {
        SCOPED_TRACE(row.path);
        Writer w(row.game);
        std::vector<int> props;
        // Stream 34 keeps its textures in a texture set under a lighting property; the other games
        // here use a texturing property with a source block.
        if (VersionOf(row.game).stream == 34)
            props.push_back(w.PPLighting(w.TextureSet({row.path})));
        else
            props.push_back(w.Texturing(w.Source(row.path)));
        int shape = w.Geometry("NiTriShape", "S", Xform{}, w.TriShapeData(Quad(0, 0, 1, 1, 0)), props);
        int root = w.Node("NiNode", "Root", Xform{}, {shape});
        testbsa::WriteArchive(dir / "t.bsa", {{"meshes", {{"a.nif", Str(w.Bytes({root}))}}},
                                             {"textures\\test", {{"quad.dds", SmallDds()}}}});
        CliRun r = cli("mesh " + q(dir / "t.bsa") + " meshes/a.nif " + q(dir / "a.glb"));
        ASSERT_EQ(r.status, 0) << r.err;
        // An empty stderr shows that no missing texture was reported, and the image count below
        // shows that one was embedded.
        EXPECT_EQ(r.err, "");
        const std::string bytes = ReadFile(dir / "a.glb");
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string err, warn;
        ASSERT_TRUE(loader.LoadBinaryFromMemory(&model, &err, &warn,
                                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                                unsigned(bytes.size())));
        EXPECT_EQ(model.images.size(), 1u);
        ++n;
    }
    EXPECT_EQ(n, 3);
}
