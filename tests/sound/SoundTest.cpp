// SPDX-License-Identifier: GPL-3.0-or-later
// Sounds decoded from memory: WAVE, xWMA and FUZE made here, their lengths,
// rates and channels, the tone they carry, the limits, and headers that lie.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "SoundDecoder.h"
#include "SoundFixtures.h"

using testsound::Bytes;

namespace {

// The tone's frequency as the decoded samples of channel 0 show it, from
// their rising zero crossings (skipping the first and last tenth, where
// codecs fade in and out).
double MeasuredHz(const TDecodedSound& s) {
    // Works in doubles so that both sample formats share the crossing search below.
    std::vector<double> v(s.Frames);
    for (std::uint64_t i = 0; i < s.Frames; ++i) {
        // Samples are interleaved, so channel 0 of frame i is at i times the channel count, here
        // counted in samples and turned into bytes by the 2 or 4 below.
        const std::size_t k = static_cast<std::size_t>(i) * static_cast<std::size_t>(s.Channels);
        if (s.Format == TSampleFormat::Int16) {
            std::int16_t x;
            // Copied rather than read through a cast pointer, since Samples is a buffer of bytes.
            std::memcpy(&x, s.Samples.data() + 2 * k, 2);
            v[i] = x / 32768.0;
        } else {
            float x;
            std::memcpy(&x, s.Samples.data() + 4 * k, 4);
            v[i] = x;
        }
    }
    // With no frames both ends are 0 and the loop below does not run, so the result is 0 rather
    // than a read out of range.
    const std::size_t from = v.size() / 10, to = v.size() - v.size() / 10;
    std::size_t first = 0, last = 0, crossings = 0;
    // A sample of exactly 0 counts as the upper side. The tones do land on 0, and a strict
    // comparison on both sides would miss those crossings.
    for (std::size_t i = from + 1; i < to; ++i)
        if (v[i - 1] < 0 && v[i] >= 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    // One crossing spans no period, and dividing by last - first would then divide by 0.
    if (crossings < 2) return 0;
    // n crossings enclose n - 1 periods. For 500 Hz at 8000 Hz over 2000 frames, the 100 crossings
    // from 208 to 1792 give 99 * 8000 / 1584 = 500.
    return (crossings - 1) * static_cast<double>(s.SampleRate) / static_cast<double>(last - first);
}

TEST(Sound, DecodesWave) {
    const auto tone = testsound::Tone(22050, 2, 0.5, 440);
    const TDecodedSound s = DecodeSound(testsound::Wav(tone, 22050, 2));
    ASSERT_EQ(s.Error, "");
    EXPECT_EQ(s.SampleRate, 22050);
    EXPECT_EQ(s.Channels, 2);
    EXPECT_EQ(s.Format, TSampleFormat::Int16);
    // Frames count once for all channels: half a second at 22050 Hz is 11025 frames, though the
    // tone holds 22050 samples.
    EXPECT_EQ(s.Frames, 11025u);
    EXPECT_DOUBLE_EQ(s.Seconds, 0.5);
    EXPECT_FALSE(s.Truncated);
    EXPECT_EQ(s.Note, "");
    // 16-bit PCM comes through unchanged.
    ASSERT_EQ(s.Samples.size(), tone.size() * 2);
    EXPECT_EQ(std::memcmp(s.Samples.data(), tone.data(), s.Samples.size()), 0);
}

class WmaSound : public ::testing::Test {
  protected:
    // Runs before each test of the fixture, so every test gets its own stream to damage. A skip
    // here also keeps the test's body from running.
    void SetUp() override {
        tone = testsound::Tone(44100, 2, 1.0, 1000);
        wma = testsound::EncodeWma(tone, 44100, 2, 128000);
        if (wma.packets.empty()) GTEST_SKIP() << "this FFmpeg has no WMA v2 encoder";
        xwma = testsound::Xwma(wma);
    }
    // The ASSERT only leaves this helper, not the test that called it, so a test should call it
    // last or check for failure itself.
    void ExpectTone(const TDecodedSound& s) {
        ASSERT_EQ(s.Error, "");
        EXPECT_EQ(s.Header.Container, TSoundContainer::Xwma);
        EXPECT_EQ(s.Header.FormatTag, 0x161);
        EXPECT_EQ(s.SampleRate, 44100);
        EXPECT_EQ(s.Channels, 2);
        EXPECT_EQ(s.Format, TSampleFormat::Float32);
        EXPECT_EQ(s.DamagedPackets, 0u);
        // Whole frames of the encoder: the second, give or take the codec's
        // delay and the last frame's padding.
        const auto frame = static_cast<std::uint64_t>(wma.frameSize);
        // The bounds are unsigned, so two frames must stay below 44100 or the lower one wraps. A
        // frame size of 2048 would allow 40004 to 48196 frames.
        EXPECT_GE(s.Frames, 44100u - 2 * frame);
        EXPECT_LE(s.Frames, 44100u + 2 * frame);
        // Compares the length the header gives with the length really decoded; a tenth of a second
        // leaves room for delay and padding.
        EXPECT_NEAR(s.Header.Seconds(), s.Seconds, 0.1);
        EXPECT_NEAR(MeasuredHz(s), 1000, 10);
    }
    std::vector<std::int16_t> tone;
    testsound::Wma wma;
    Bytes xwma;
};

TEST_F(WmaSound, DecodesXwma) { ExpectTone(DecodeSound(xwma)); }

TEST_F(WmaSound, DecodesFuzAfterItsLipData) {
    // 333 is odd, so the stream starts at byte 345. A decoder that rounded the lip data up to an
    // even size would miss the RIFF tag.
    const TDecodedSound s = DecodeSound(testsound::Fuz(Bytes(333, 0xAB), xwma));
    EXPECT_TRUE(s.Header.Fuze);
    EXPECT_EQ(s.Header.FuzeVersion, 1u);
    EXPECT_EQ(s.Header.LipSize, 333u);
    ExpectTone(s);
}

TEST(Sound, FuzMayHoldWave) {
    const auto tone = testsound::Tone(8000, 1, 0.25, 500);
    // With no lip data the stream follows directly at byte 12.
    const TDecodedSound s = DecodeSound(testsound::Fuz({}, testsound::Wav(tone, 8000, 1)));
    ASSERT_EQ(s.Error, "");
    EXPECT_EQ(s.Frames, 2000u);
    EXPECT_NEAR(MeasuredHz(s), 500, 5);
}

TEST(Sound, StopsAtTheLimitsAndSaysSo) {
    const auto tone = testsound::Tone(8000, 1, 3.0, 500);
    // 1.5 seconds at 8000 Hz are 12000 of the 24000 frames, or 24000 bytes in mono. The note drops
    // the half second and says 0:01.
    TDecodedSound s = DecodeSound(testsound::Wav(tone, 8000, 1), {.MaxSeconds = 1.5});
    ASSERT_EQ(s.Error, "");
    EXPECT_TRUE(s.Truncated);
    EXPECT_EQ(s.Frames, 12000u);
    EXPECT_EQ(s.Samples.size(), 24000u);
    EXPECT_EQ(s.Note, "Only the first 0:01 of 0:03 are decoded.");

    // The limit counts decoded bytes, so 1000 bytes hold 500 mono frames of 16 bits. The time
    // limit keeps its default.
    s = DecodeSound(testsound::Wav(tone, 8000, 1), {.MaxBytes = 1000});
    EXPECT_TRUE(s.Truncated);
    EXPECT_EQ(s.Frames, 500u);
}

TEST(Sound, DurationText) {
    // Minutes are not padded until hours come before them: 727 is 12 * 60 + 7, and 3723 is 3600 +
    // 2 * 60 + 3. A negative length reads as zero.
    EXPECT_EQ(SoundDurationText(3.254), "0:03.25");
    EXPECT_EQ(SoundDurationText(727), "12:07.00");
    EXPECT_EQ(SoundDurationText(3723), "1:02:03.00");
    EXPECT_EQ(SoundDurationText(-1), "0:00.00");
}

// ---- Headers that lie -------------------------------------------------------------

struct HostileSound {
    const char* label;
    std::function<Bytes()> build;
    // The whole message, compared exactly, so rewording one in the decoder means changing it here
    // too.
    std::string error;
};

// Works on its own copy and writes lowest byte first. Nothing checks the range, so at + width must
// lie within b. Fields of 16 bits need a width of 2, or the field after them is overwritten as
// well.
Bytes Patched(Bytes b, std::size_t at, std::uint32_t value, int width = 4) {
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
}

// 800 samples make 1600 bytes of data behind 44 bytes of headers. The messages below count on
// this: 1636 is the file's 1644 bytes less the first 8.
Bytes SmallWav() { return testsound::Wav(testsound::Tone(8000, 1, 0.1, 500), 8000, 1); }

// In SmallWav: RIFF size at 4, the format chunk's size at 16, the format
// tag at 20, channels at 22, rate at 24, block align at 32, bits at 34, the
// data chunk's size at 40.
std::vector<HostileSound> HostileSounds() {
    const std::string riff = "The sound cannot be played: ";
    const std::string fuze = "The sound after the FUZE header cannot be played: ";
    // Each case should break one rule and leave the rest valid, since the decoder reports a single
    // error and an earlier check would hide the one meant.
    return {
        {"empty", [] { return Bytes{}; }, riff + "it does not start as a RIFF stream."},
        {"not RIFF", [] { return Bytes(64, 'x'); }, riff + "it does not start as a RIFF stream."},
        {"other RIFF form",
         [] {
             Bytes b = SmallWav();
             // The form name sits at 8, after the RIFF tag and size; the chunks stay those of a
             // good WAVE file.
             std::memcpy(b.data() + 8, "AVI ", 4);
             return b;
         },
         riff + "its RIFF stream holds \"AVI \" instead of WAVE or XWMA."},
        {"RIFF size past the end", [] { return Patched(SmallWav(), 4, 0xFFFFFFF0); },
         riff + "its RIFF header claims 4294967280 bytes, but 1636 bytes follow."},
        {"data chunk past the end", [] { return Patched(SmallWav(), 40, 100000); },
         riff + "its \"data\" chunk claims 100000 bytes, but 1600 bytes follow."},
        {"format chunk too small", [] { return Patched(SmallWav(), 16, 8); },
         riff + "its format chunk has 8 bytes, too few for a sound format."},
        {"no channels", [] { return Patched(SmallWav(), 22, 0, 2); },
         riff + "it claims 0 channels."},
        {"65535 channels", [] { return Patched(SmallWav(), 22, 65535, 2); },
         riff + "it claims 65535 channels."},
        {"rate of 4 GHz", [] { return Patched(SmallWav(), 24, 0xFFFFFFFF); },
         riff + "it claims a sample rate of 4294967295 Hz."},
        {"blocks of 0 bytes", [] { return Patched(SmallWav(), 32, 0, 2); },
         riff + "it claims blocks of 0 bytes."},
        {"PCM that does not add up", [] { return Patched(SmallWav(), 34, 12, 2); },
         riff + "its PCM format (12 bits, 1 channels, blocks of 2 bytes) does not add up."},
        {"float that does not add up",
         [] { return Patched(Patched(Patched(SmallWav(), 20, 3, 2), 34, 32, 2), 32, 1800, 2); },
         riff + "its float format (32 bits, 1 channels, blocks of 1800 bytes) does not add up."},
        {"no data chunk",
         [] {
             Bytes b = SmallWav();
             // Keeps the 12 bytes of RIFF header and the 24 of the format chunk. The RIFF size
             // becomes 28 to match, or the stream would fail for claiming too much instead.
             b.resize(36);
             return Patched(b, 4, 28);
         },
         riff + "it has no data chunk."},
        {"data before format",
         [] {
             Bytes chunks;
             testsound::PutTag(chunks, "data");
             testsound::PutU32(chunks, 0);
             Bytes b;
             testsound::PutTag(b, "RIFF");
             // 12 is the form name plus the empty chunk's 8-byte header, so the order of the
             // chunks is the only thing wrong.
             testsound::PutU32(b, 12);
             testsound::PutTag(b, "WAVE");
             b.insert(b.end(), chunks.begin(), chunks.end());
             return b;
         },
         riff + "its data chunk comes before its format chunk."},
        {"FUZE cut short", [] { return Bytes{'F', 'U', 'Z', 'E', 1, 0, 0, 0}; },
         "The FUZE header is cut short (8 bytes)."},
        {"FUZE lip size past the end",
         [] { return Patched(testsound::Fuz(Bytes(10), SmallWav()), 8, 0x7FFFFFFF); },
         "The FUZE header claims 2147483647 bytes of lip-sync data, but 1654 bytes follow."},
        {"FUZE without a sound", [] { return testsound::Fuz(Bytes(10), {}); },
         "The FUZE file holds no sound after its lip-sync data."},
        {"FUZE with garbage after", [] { return testsound::Fuz({}, Bytes(40, 7)); },
         fuze + "it does not start as a RIFF stream."},
    };
}

TEST(Sound, HostileHeadersFailWithAMessage) {
    for (const HostileSound& c : HostileSounds()) {
        // Names the case in any failure inside this pass. The checks are EXPECTs, so one bad case
        // does not stop the others.
        SCOPED_TRACE(c.label);
        const TDecodedSound s = DecodeSound(c.build());
        EXPECT_EQ(s.Error, c.error);
        EXPECT_TRUE(s.Samples.empty());
    }
}

// What follows the data chunk is not the sound, even when it is another
// data chunk: it plays only what the header found, however long the chunks
// after it claim to be.
TEST(Sound, PlaysOnlyTheDataChunkTheHeaderFound) {
    // Mono, so the tone's size is also its number of frames, as the check below needs.
    const auto tone = testsound::Tone(8000, 1, 0.1, 500);
    struct Case {
        const char* label;
        std::uint32_t secondSize; // the second data chunk's claimed size
        std::size_t secondBytes;  // the bytes that follow it
    };
    const Case cases[] = {{"a whole second data chunk", 400, 400},
                          {"a second data chunk claiming more than follows", 64000, 100},
                          {"a second data chunk of no bytes", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes b = testsound::Wav(tone, 8000, 1);
        // A small LIST chunk stands between the two data chunks, so the second one does not
        // directly follow the sound.
        testsound::PutTag(b, "LIST");
        testsound::PutU32(b, 4);
        testsound::PutTag(b, "INFO");
        testsound::PutTag(b, "data");
        testsound::PutU32(b, c.secondSize);
        // Writes the bytes really present, which in the second case are far fewer than the size
        // just claimed.
        b.insert(b.end(), c.secondBytes, 0x55);
        // The RIFF size must cover the added chunks, or they would lie outside the stream and test
        // nothing. The first case has 2064 bytes in all, so it says 2056.
        b = Patched(b, 4, static_cast<std::uint32_t>(b.size() - 8));
        const TDecodedSound s = DecodeSound(b);
        ASSERT_EQ(s.Error, "");
        EXPECT_EQ(s.Frames, tone.size());
        ASSERT_EQ(s.Samples.size(), tone.size() * 2);
        EXPECT_EQ(std::memcmp(s.Samples.data(), tone.data(), s.Samples.size()), 0);
        // Both lengths must leave out the second data chunk: a header that added it up would
        // disagree with what was decoded.
        EXPECT_DOUBLE_EQ(s.Seconds, s.Header.Seconds());
    }
}

TEST_F(WmaSound, HostileXwmaHeaders) {
    // The format chunk starts at 20; with the encoder's extradata it holds
    // 18 + extradata bytes; the table of decoded sizes follows.
    const std::size_t dpds = 20 + 18 + wma.extradata.size() + (wma.extradata.size() % 2);
    // dpds is where the table's tag starts: its size is at + 4, its first entry at + 8 and its
    // second at + 12. Setting the second to 1 puts it below the first, and the message calls it
    // packet 1 because packets count from 0. Offset 28 is the format's bytes per second.
    struct Case {
        const char* label;
        Bytes bytes;
        std::string error;
    } cases[] = {
        {"PCM in xWMA", Patched(xwma, 20, 1, 2),
         "The sound cannot be played: an xWMA stream holds PCM instead of WMA."},
        {"no bytes per second", Patched(xwma, 28, 0),
         "The sound cannot be played: it claims 0 bytes per second."},
        {"table size not a multiple of 4", Patched(xwma, dpds + 4, 6),
         "The sound cannot be played: its table of decoded sizes has 6 bytes, not a multiple "
         "of 4."},
        {"table going backwards", Patched(xwma, dpds + 8 + 4, 1),
         "The sound cannot be played: its table of decoded sizes goes backwards at packet 1."},
    };
    // The cases hold finished bytes rather than builders, since they are made from this fixture's
    // own stream.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(DecodeSound(c.bytes).Error, c.error);
    }
}

TEST_F(WmaSound, DamagedPacketsAreSkippedOrRefused) {
    // Packets of noise where the encoded ones were: a plain message, or
    // no more samples than the packets hold, never a crash.
    Bytes noisy = xwma;
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::uint32_t seed = 1;
    // The data chunk comes last in the file and Xwma fills packets up to whole blocks, so with one
    // block per packet this is where the first one starts. The headers and the table before it
    // stay intact.
    for (std::size_t i = noisy.size() - wma.packets.size() * wma.blockAlign; i < noisy.size(); ++i) {
        seed = seed * 1664525 + 1013904223;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        noisy[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    const TDecodedSound s = DecodeSound(noisy);
    // Either outcome is accepted, as noise may happen to decode. The bound allows one frame per
    // packet and one more.
    if (s.Error.empty())
        EXPECT_LE(s.Frames, (wma.packets.size() + 1) * static_cast<std::uint64_t>(wma.frameSize));
    else
        EXPECT_EQ(s.Error, "The sound could not be decoded: its data is damaged.");
}

} // namespace
