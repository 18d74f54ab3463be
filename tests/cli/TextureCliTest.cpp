// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli texture: PNG and raw rows from BSA and BA2 textures, and its
// exit statuses.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/wait.h>

#include "Ba2Writer.h"
#include "BsaWriter.h"
#include "FileText.h"
#include "TempDir.h"
#include "../textures/DdsFixtures.h"
#include "../textures/PngRead.h"

namespace fs = std::filesystem;

namespace {

// Runs the built pelkran-cli through the shell and checks its exit status, error text and output
// files. Each test writes a small archive into the fixture's temporary folder, calls cli() on it
// and reads the result back. Expected pixels come from slices of the decoded reference files, or
// from blocks made in code whose colour is known. The tests that need the reference files skip
// when those are absent; the other two make all their input themselves.
struct CliRun {
    int status;
    std::string err;
};

// Copies by iterator range, so zero bytes inside a texture are kept; a conversion through a C
// string would stop at the first one.
std::string Str(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

class TextureCli : public ::testing::Test {
  protected:
    // Each run overwrites the same stderr file, so its text is read back before the next call can
    // replace it. The status is -1 when the shell did not exit normally, which matches none of the
    // statuses 0, 1 and 2 the tests expect.
    CliRun cli(const std::string& args) {
        const std::string cmd = std::string(PELKRAN_CLI) + " texture " + args + " >/dev/null 2>" + (dir / "stderr");
        const int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stderr")};
    }
    // Single quotes keep the shell from splitting or expanding a path. Nothing is escaped, so the
    // text must not hold a single quote itself.
    std::string q(const std::string& s) { return "'" + s + "'"; }
    // The manifest stands for the whole set: when it exists, the tests go on to read the single
    // files without checking for each.
    bool haveReferences() { return fs::exists(testdds::kReferenceFolder + "/manifest.tsv"); }
    std::vector<std::uint8_t> reference(const std::string& name, const char* ext) {
        return testdds::ReadAll(testdds::kReferenceFolder + "/" + name + ext);
    }
    // GoogleTest builds a new fixture object for each test, so this member is not shared between
    // them. ExitStatuses relies on that when it lists what is in the folder.
    TempDir dir;
};

TEST_F(TextureCli, WritesRawRowsAndPngFromABsa) {
    if (!haveReferences()) GTEST_SKIP() << "no reference textures";
    // The .dds goes into the archive and the .ref holds its decoded pixels, with the mips one
    // after another from the largest down.
    const auto bc7 = reference("img_bc7", ".dds"), bc7Ref = reference("img_bc7", ".ref");
    const auto hdr = reference("img_bc6h_uf16", ".dds"), hdrRef = reference("img_bc6h_uf16", ".ref");
    const auto cube = reference("cube_bc1", ".dds"), cubeRef = reference("cube_bc1", ".ref");
    testbsa::WriteArchive(dir / "t.bsa",
                          {{"textures\\armor", {{"iron.dds", Str(bc7), true}, {"sky.dds", Str(hdr), false}}},
                           {"textures\\sky", {{"cube.dds", Str(cube), true}}}},
                          {.archiveFlags = 0x7});

    // Mip 0 and mip 2 of a 64 × 32 BC7 texture as raw rows: the reference's slices.
    CliRun r = cli(q(dir / "t.bsa") + " TEXTURES/Armor/IRON.dds " + q(dir / "iron.rgba"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "iron.rgba"), std::string(bc7Ref.begin(), bc7Ref.begin() + 64 * 32 * 4));
    // The shell takes this unquoted name too, so the four backslashes in the source become two in
    // the command and one in the argument the program gets.
    r = cli(q(dir / "t.bsa") + " textures\\\\armor\\\\iron.dds " + q(dir / "mip2.rgba") + " --mip 2");
    ASSERT_EQ(r.status, 0) << r.err;
    // Skips mips 0 and 1: (2048 + 512) pixels × 4 bytes = 10240. Mip 2 is 16 × 8, so 512 bytes are
    // compared from there.
    const std::size_t mip2 = (64 * 32 + 32 * 16) * 4;
    EXPECT_EQ(ReadFile(dir / "mip2.rgba"), std::string(bc7Ref.begin() + mip2, bc7Ref.begin() + mip2 + 16 * 8 * 4));

    // The same as PNG.
    r = cli(q(dir / "t.bsa") + " textures/armor/iron.dds " + q(dir / "iron.png"));
    ASSERT_EQ(r.status, 0) << r.err;
    testpng::Image png = testpng::Read(testdds::ReadAll(dir / "iron.png"));
    EXPECT_EQ(png.error, "");
    EXPECT_EQ(png.width, 64u);
    EXPECT_EQ(png.height, 32u);
    // The reference goes on with the smaller mips, so only as many bytes as the PNG has are
    // compared.
    EXPECT_TRUE(std::equal(png.rgba.begin(), png.rgba.end(), bc7Ref.begin()));

    // BC6H: floats as they are in raw rows, clamped to 0..1 in the PNG.
    r = cli(q(dir / "t.bsa") + " textures/armor/sky.dds " + q(dir / "sky.rgba"));
    ASSERT_EQ(r.status, 0) << r.err;
    // A pixel here is four 32-bit floats, 16 bytes, against 4 bytes in the 8-bit case.
    EXPECT_EQ(ReadFile(dir / "sky.rgba"), std::string(hdrRef.begin(), hdrRef.begin() + 64 * 32 * 16));
    r = cli(q(dir / "t.bsa") + " textures/armor/sky.dds " + q(dir / "sky.png"));
    ASSERT_EQ(r.status, 0) << r.err;
    png = testpng::Read(testdds::ReadAll(dir / "sky.png"));
    ASSERT_EQ(png.rgba.size(), 64u * 32 * 4);
    // Byte i of the PNG belongs to float i of the reference, which starts at byte i × 4. Adding
    // 0.5 before the cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and anything above 1
    // gives 255.
    for (std::size_t i = 0; i < png.rgba.size(); ++i) {
        float v;
        std::memcpy(&v, &hdrRef[i * 4], 4);
        const float c = v < 0 ? 0 : v > 1 ? 1 : v;
        ASSERT_EQ(png.rgba[i], static_cast<std::uint8_t>(c * 255.0f + 0.5f)) << i;
    }

    // A cube map's face 5, mip 1.
    r = cli(q(dir / "t.bsa") + " textures/sky/cube.dds " + q(dir / "face.rgba") + " --face 5 --mip 1");
    ASSERT_EQ(r.status, 0) << r.err;
    // The reference holds each face with all three of its mips before the next face. Five faces
    // take 5 × 1344 × 4 = 26880 bytes and face 5's own mip 0 another 4096, so the slice starts at
    // 30976.
    const std::size_t face5mip1 = 5 * (32 * 32 + 16 * 16 + 8 * 8) * 4 + 32 * 32 * 4;
    EXPECT_EQ(ReadFile(dir / "face.rgba"),
              std::string(cubeRef.begin() + face5mip1, cubeRef.begin() + face5mip1 + 16 * 16 * 4));
}

TEST_F(TextureCli, DecodesBa2Textures) {
    if (!haveReferences()) GTEST_SKIP() << "no reference textures";
    // The pixels of img_bc7 without their header, in a DX10 archive: one
    // chunk with the first mip, one with the other two.
    const auto bc7 = reference("img_bc7", ".dds"), bc7Ref = reference("img_bc7", ".ref");
    // The pixels start after 148 bytes of header: 4 of magic, 124 of DDS header and 20 of DX10
    // header. Mip 0 has 16 × 8 blocks of 16 bytes, which is 2048.
    testba2::Chunk first(std::string(bc7.begin() + 148, bc7.begin() + 148 + 2048));
    testba2::Chunk rest(std::string(bc7.begin() + 148 + 2048, bc7.end()));
    first.firstMip = first.lastMip = 0;
    rest.firstMip = 1;
    rest.lastMip = 2;
    // The height comes before the width here: the texture is 64 wide and 32 high.
    testba2::WriteArchive(dir / "t.ba2", {{"textures\\iron.dds", {first, rest}, {32, 64, 3, 98, 0}}},
                          {.type = "DX10"});
    // Mip 1 is the start of the second chunk, so the right rows come out only if the chunk's mip
    // range is respected and mip 2 behind it is left off.
    const CliRun r = cli(q(dir / "t.ba2") + " textures/iron.dds " + q(dir / "iron.rgba") + " --mip 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "iron.rgba"),
              std::string(bc7Ref.begin() + 64 * 32 * 4, bc7Ref.begin() + (64 * 32 + 32 * 16) * 4));
}

// A BA2 texture is read in parts: only the chunks of the mip written. Here
// the chunk of mip 0 is junk and the small mips' chunk declares more than
// it holds; mip 1 and mip 2, each in a chunk of its own, still decode (red
// BC1 blocks), while asking for the damaged ones fails with status 1.
TEST_F(TextureCli, Ba2TextureReadsOnlyTheChunksOfItsMip) {
    const std::uint32_t side = 256;
    std::vector<testba2::Chunk> chunks;
    std::string small;
    // Halving 256 down to 1 gives nine mips. Mips 0 to 2 get a chunk each and mips 3 to 8 share
    // the fourth.
    for (std::uint32_t mip = 0, s = side; mip < 9; ++mip, s = std::max(1u, s / 2)) {
        std::string blocks;
        // Rounding up gives the 2 × 2 and 1 × 1 mips a whole block as well. In each block the
        // first colour is 0xF800, pure red in 5:6:5, and the zero index bits pick it for all 16
        // pixels.
        for (std::uint32_t b = 0; b < ((s + 3) / 4) * ((s + 3) / 4); ++b)
            blocks += std::string("\x00\xf8\x00\x00\x00\x00\x00\x00", 8); // all red
        if (mip < 3) {
            chunks.emplace_back(blocks, true);
            chunks.back().firstMip = chunks.back().lastMip = static_cast<std::uint16_t>(mip);
        } else {
            small += blocks;
        }
    }
    chunks.emplace_back(small, true);
    chunks.back().firstMip = 3;
    chunks.back().lastMip = 8;
    // Only the stored bytes are spoilt; the declared size stays that of the real content, 4096
    // blocks × 8 = 32768 bytes.
    chunks[0].packed = std::string(4096, '\xff');
    chunks[0].declaredSize = static_cast<std::uint32_t>(chunks[0].content.size());
    // The six small mips make 87 blocks, so 696 bytes are declared while 100 are stored.
    chunks[3].packed = std::string(100, '\x01');
    chunks[3].declaredSize = static_cast<std::uint32_t>(chunks[3].content.size());
    testba2::WriteArchive(dir / "t.ba2", {{"textures\\big.dds", chunks, {side, side, 9, 71, 0}}},
                          {.type = "DX10"});
    for (const std::uint32_t mip : {1u, 2u}) {
        const std::string out = dir / ("mip" + std::to_string(mip) + ".rgba");
        const CliRun r = cli(q(dir / "t.ba2") + " textures/big.dds " + q(out) + " --mip " + std::to_string(mip));
        ASSERT_EQ(r.status, 0) << mip << ": " << r.err;
        std::string red;
        for (std::uint32_t i = 0; i < (side >> mip) * (side >> mip); ++i)
            red += std::string("\xff\x00\x00\xff", 4);
        EXPECT_EQ(ReadFile(out), red) << mip;
    }
    // Mip 5 lies in the damaged shared chunk. The error names the file with a backslash although
    // it was asked for with a slash.
    for (const std::uint32_t mip : {0u, 5u}) {
        const CliRun r = cli(q(dir / "t.ba2") + " textures/big.dds " + q(dir / "bad.png") + " --mip " +
                             std::to_string(mip));
        EXPECT_EQ(r.status, 1) << mip << ": " << r.err;
        EXPECT_NE(r.err.find("textures\\big.dds: "), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "bad.png"));
    }
}

TEST_F(TextureCli, ExitStatuses) {
    // Made in code: a 4 × 4 BC1 texture, the same cut short, a texture
    // whose header claims 65535 × 65535, and a mesh.
    const std::vector<std::uint8_t> good = testdds::Make({4, 4, 1, 71, false}, 8);
    // Only the size fields change and the data stays that of a 4 × 4 texture, yet the error
    // expected below is about the size, not about truncated data.
    std::vector<std::uint8_t> huge = good;
    testdds::Set32(huge, testdds::kWidth, 65535);
    testdds::Set32(huge, testdds::kHeight, 65535);
    testbsa::WriteArchive(dir / "t.bsa",
                          {{"textures", {{"good.dds", Str(good)},
                                         {"short.dds", Str(good).substr(0, 130)},
                                         {"huge.dds", Str(huge)},
                                         {"bad.dds", Str(good), true, std::string("not zlib"), 136}}},
                           {"meshes", {{"m.nif", "Gamebryo File Format"}}}});
    const std::string a = q(dir / "t.bsa") + " ";
    struct Case {
        std::string args;
        int status;
        std::string err;
    };
    // Status 1 is for an archived file that cannot be decoded, status 2 for a request that cannot
    // be met, such as a missing file, a bad option or an unusable output path. Each case that
    // names an output has its own name, so a leftover points to the case that made it.
    const std::vector<Case> cases = {
        {a + "textures/good.dds " + q(dir / "ok.png"), 0, ""},
        {a + "meshes/m.nif " + q(dir / "o1.png"), 1, "meshes\\m.nif: Not a DDS texture"},
        {a + "textures/short.dds " + q(dir / "o2.png"), 1, "textures\\short.dds: The texture's data is truncated"},
        {a + "textures/huge.dds " + q(dir / "o3.png"), 1, "too large (65535 × 65535"},
        {a + "textures/bad.dds " + q(dir / "o4.png"), 1, "textures\\bad.dds: "},
        {a + "textures/none.dds " + q(dir / "o5.png"), 2, "no file \"textures/none.dds\" in"},
        {a + "textures/good.dds " + q(dir / "o6.bmp"), 2, "OUT must end in .png or .rgba"},
        {a + "textures/good.dds " + q(dir / "o7.png") + " --mip 1", 2, "has 1 mip: --mip 1 is out of range"},
        {a + "textures/good.dds " + q(dir / "o8.png") + " --face 1", 2, "has one face: --face 1 is out of range"},
        {a + "textures/good.dds " + q(dir / "o9.png") + " --mip x", 2, "--mip takes a number"},
        {a + "textures/good.dds " + q(dir / "o10.png") + " --bogus", 2, "unknown option --bogus"},
        {a + "textures/good.dds", 2, "wrong arguments"},
        {a + "textures/good.dds " + q(dir / "no/such/folder/o11.png"), 2, "cannot use"},
        {q(dir / "missing.bsa") + " textures/good.dds " + q(dir / "o12.png"), 2, "missing.bsa"},
    };
    for (const Case& c : cases) {
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
    }
    // Nothing is left behind by a failure, under any name.
    std::vector<std::string> written;
    // The archive and the captured stderr are the test's own files; whatever else is there came
    // from the program.
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() != ".bsa" && e.path().filename() != "stderr")
            written.push_back(e.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{"ok.png"});
    EXPECT_EQ(testpng::Read(testdds::ReadAll(dir / "ok.png")).error, "");
}

} // namespace
