// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli extract --to-png, --to-wav and --split-fuz: the files each
// conversion writes against what `texture` writes, what SoundDecoder
// decodes and the parts of the .fuz; a file that does not convert is
// written as it is and named in a note.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/wait.h>

#include "../sound/SoundFixtures.h"
#include "../textures/DdsFixtures.h"
#include "../textures/PngRead.h"
#include "BsaWriter.h"
#include "FileText.h"
#include "SoundDecoder.h"
#include "TempDir.h"
#include "TextureViews.h"

namespace fs = std::filesystem;

namespace {

struct CliRun {
    int status;
    std::string err;
};

std::string Str(const std::vector<std::uint8_t>& v) {
    return {v.begin(), v.end()};
}

class ConvertCli : public ::testing::Test {
  protected:
    CliRun cli(const std::string& args) {
        const std::string cmd =
            std::string(PELKRAN_CLI) + " " + args + " >/dev/null 2>" + q(dir / "stderr");
        const int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / "stderr")};
    }
    std::string q(const std::string& s) { return "'" + s + "'"; }
    TempDir dir;
};

// A 64 × 32 BC1 texture with three mips, and a 16 × 16 BC1 cube map with
// two, of pattern blocks (every block decodes).
std::vector<std::uint8_t> PlainTexture() {
    return testdds::Make({32, 64, 3, 71, false}, (16 * 8 + 8 * 4 + 4 * 2) * 8);
}
std::vector<std::uint8_t> CubeTexture() {
    return testdds::Make({16, 16, 2, 71, true}, 6 * (16 + 4) * 8);
}

TEST_F(ConvertCli, ToPngWritesWhatTextureWrites) {
    testbsa::WriteArchive(
        dir / "t.bsa",
        {{"textures\\armor",
          {{"iron.dds", Str(PlainTexture()), true}, {"bad.dds", "not a texture", false}}},
         {"textures\\sky", {{"cube.dds", Str(CubeTexture()), false}}},
         {"meshes", {{"box.nif", "mesh bytes", true}}}},
        {.archiveFlags = 0x7});
    const std::string out = dir / "out";
    CliRun r = cli("extract --to-png " + q(dir / "t.bsa") + " " + q(out));
    ASSERT_EQ(r.status, 0) << r.err;

    // Each texture as PNG beside where its .dds would be, byte for byte what
    // `texture` writes (a cube map with --cross).
    ASSERT_EQ(cli("texture " + q(dir / "t.bsa") + " textures/armor/iron.dds " + q(dir / "iron.png"))
                  .status,
              0);
    ASSERT_EQ(cli("texture " + q(dir / "t.bsa") + " textures/sky/cube.dds " + q(dir / "cube.png") +
                  " --cross")
                  .status,
              0);
    EXPECT_FALSE(ReadFile(dir / "iron.png").empty());
    EXPECT_EQ(ReadFile(out + "/textures/armor/iron.png"), ReadFile(dir / "iron.png"));
    EXPECT_EQ(ReadFile(out + "/textures/sky/cube.png"), ReadFile(dir / "cube.png"));
    EXPECT_FALSE(fs::exists(out + "/textures/armor/iron.dds"));
    EXPECT_FALSE(fs::exists(out + "/textures/sky/cube.dds"));

    // The cross is the preview's: the largest mip's six faces in their cells.
    const std::vector<std::uint8_t> cube = CubeTexture();
    DdsTexture t;
    ASSERT_EQ(ParseDds(cube, t), "");
    DecodedImage cross;
    ASSERT_EQ(DecodeCubeCross(t, cube, 0, cross), "");
    const testpng::Image png = testpng::Read(testdds::ReadAll(out + "/textures/sky/cube.png"));
    ASSERT_EQ(png.error, "");
    EXPECT_EQ(png.width, 64u);
    EXPECT_EQ(png.height, 48u);
    EXPECT_EQ(png.rgba, cross.pixels);

    // What does not decode is written as it is, named in a note; the rest
    // is left alone.
    EXPECT_EQ(ReadFile(out + "/textures/armor/bad.dds"), "not a texture");
    EXPECT_FALSE(fs::exists(out + "/textures/armor/bad.png"));
    EXPECT_NE(r.err.find("note: textures\\armor\\bad.dds: Not converted to PNG, written as it is"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 of 4 files could not be converted"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(out + "/meshes/box.nif"), "mesh bytes");
}

// The samples of a WAV file the conversion wrote, after checking that its
// header describes Sound.
std::string WavSamples(const std::string& path, const TDecodedSound& sound) {
    const std::string wav = ReadFile(path);
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 8, "WAVEfmt ") != 0 ||
        wav.compare(36, 4, "data") != 0)
        return "no WAV header in " + path;
    auto u16 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(wav[at])) | std::uint32_t(std::uint8_t(wav[at + 1])) << 8;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const bool floats = sound.Format == TSampleFormat::Float32;
    if (u16(20) != (floats ? 3u : 1u) || u16(22) != std::uint32_t(sound.Channels) ||
        u32(24) != std::uint32_t(sound.SampleRate) || u16(34) != (floats ? 32u : 16u) ||
        u32(40) != wav.size() - 44 || u32(4) != wav.size() - 8)
        return "a header that does not describe the sound in " + path;
    return wav.substr(44);
}

TEST_F(ConvertCli, SoundsAsWavAndFuzAsItsParts) {
    const std::vector<std::int16_t> tone = testsound::Tone(22050, 1, 0.5, 440);
    const testsound::Wma wma = testsound::EncodeWma(tone, 22050, 1, 48000);
    if (wma.packets.empty()) GTEST_SKIP() << "this FFmpeg has no WMA v2 encoder";
    const testsound::Bytes xwma = testsound::Xwma(wma);
    const testsound::Bytes lip(333, 0xAB);
    const testsound::Bytes fuz = testsound::Fuz(lip, xwma), bare = testsound::Fuz({}, xwma);
    const testsound::Bytes wave = testsound::Wav(tone, 22050, 1);
    const testsound::Bytes wavFuz = testsound::Fuz(lip, wave);
    // A FUZE header claiming more lip-sync data than follows.
    const std::string cut("FUZE\1\0\0\0\xff\0\0\0", 12);
    testbsa::WriteArchive(
        dir / "s.bsa",
        {{"sound\\voice",
          {{"hello.fuz", Str(fuz), true},
           {"bare.fuz", Str(bare), false},
           {"pcm.fuz", Str(wavFuz), false},
           {"cut.fuz", cut, false}}},
         {"sound\\fx", {{"hum.xwm", Str(xwma), true}, {"bad.xwm", "RIFF noise", false}}}},
        {.archiveFlags = 0x7});
    const TDecodedSound decoded = DecodeSound(xwma), pcm = DecodeSound(wave);
    ASSERT_EQ(decoded.Error, "");
    ASSERT_EQ(pcm.Error, "");
    const std::string xwmaSamples = Str(decoded.Samples), pcmSamples = Str(pcm.Samples);

    // --to-wav: every sound as WAV of the samples SoundDecoder gives; the
    // lip-sync data is dropped.
    std::string out = dir / "wav";
    CliRun r = cli("extract --to-wav " + q(dir / "s.bsa") + " " + q(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WavSamples(out + "/sound/fx/hum.wav", decoded), xwmaSamples);
    EXPECT_EQ(WavSamples(out + "/sound/voice/hello.wav", decoded), xwmaSamples);
    EXPECT_EQ(WavSamples(out + "/sound/voice/bare.wav", decoded), xwmaSamples);
    EXPECT_EQ(WavSamples(out + "/sound/voice/pcm.wav", pcm), pcmSamples);
    EXPECT_EQ(Str(pcm.Samples).size(), tone.size() * 2);
    EXPECT_FALSE(fs::exists(out + "/sound/voice/hello.lip"));
    EXPECT_FALSE(fs::exists(out + "/sound/fx/hum.xwm"));
    // Those that do not decode: as they are, each named.
    EXPECT_EQ(ReadFile(out + "/sound/fx/bad.xwm"), "RIFF noise");
    EXPECT_EQ(ReadFile(out + "/sound/voice/cut.fuz"), cut);
    EXPECT_NE(r.err.find("note: sound\\fx\\bad.xwm: Not converted to WAV"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("note: sound\\voice\\cut.fuz: Not converted to WAV"), std::string::npos)
        << r.err;

    // --split-fuz: the .xwm and .lip bytes are the .fuz's parts; without lip
    // data only the .xwm; other sounds are left alone.
    out = dir / "split";
    r = cli("extract --split-fuz " + q(dir / "s.bsa") + " " + q(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(out + "/sound/voice/hello.xwm"), Str(xwma));
    EXPECT_EQ(ReadFile(out + "/sound/voice/hello.lip"), Str(lip));
    EXPECT_EQ(ReadFile(out + "/sound/voice/bare.xwm"), Str(xwma));
    EXPECT_FALSE(fs::exists(out + "/sound/voice/bare.lip"));
    EXPECT_FALSE(fs::exists(out + "/sound/voice/hello.fuz"));
    EXPECT_EQ(ReadFile(out + "/sound/fx/hum.xwm"), Str(xwma));
    EXPECT_EQ(ReadFile(out + "/sound/voice/cut.fuz"), cut);
    EXPECT_NE(r.err.find("note: sound\\voice\\cut.fuz: Not converted to .xwm and .lip"),
              std::string::npos)
        << r.err;

    // Both: the .lip and a .wav.
    out = dir / "both";
    r = cli("extract --split-fuz --to-wav " + q(dir / "s.bsa") + " " + q(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(out + "/sound/voice/hello.lip"), Str(lip));
    EXPECT_EQ(WavSamples(out + "/sound/voice/hello.wav", decoded), xwmaSamples);
    EXPECT_FALSE(fs::exists(out + "/sound/voice/hello.xwm"));
    EXPECT_FALSE(fs::exists(out + "/sound/voice/hello.fuz"));
    EXPECT_EQ(WavSamples(out + "/sound/fx/hum.wav", decoded), xwmaSamples);
}

} // namespace
