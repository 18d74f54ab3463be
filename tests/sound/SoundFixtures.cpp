// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundFixtures.h"

#include <cmath>
#include <memory>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace testsound {

// Builds sound files byte by byte in memory, so the tests need no files on disk. Fields go into a
// growing byte vector lowest byte first; chunks are assembled from them, and a RIFF wrapper goes
// on last because its size depends on all the chunks. Samples from Tone go either straight into
// Wav or through EncodeWma into Xwma, and Fuz can put its header before either result. The
// functions share no state.
void PutU16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Reads four characters whatever the string's length, so a short name needs its padding, as "fmt "
// has.
void PutTag(Bytes& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag[i]));
}

namespace {

void PutChunk(Bytes& b, const char* tag, const Bytes& body) {
    PutTag(b, tag);
    PutU32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets. The pad byte is not counted in the chunk's size: a body
    // of 3 bytes says 3 and takes 4.
    if (body.size() % 2) b.push_back(0);
}

Bytes Riff(const char* form, const Bytes& chunks) {
    Bytes b;
    PutTag(b, "RIFF");
    // Counts the form name and the chunks, but not "RIFF" or this field, so it is the file's
    // length less 8.
    PutU32(b, static_cast<std::uint32_t>(4 + chunks.size()));
    PutTag(b, form);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

} // namespace

std::vector<std::int16_t> Tone(int rate, int channels, double seconds, double hz) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<std::int16_t> s(frames * static_cast<std::size_t>(channels));
    // The peak of 12000 stays well within 16 bits. Channel c is shifted by c radians, so swapped
    // channels would show.
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[i * channels + c] = static_cast<std::int16_t>(
                12000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate + c));
    return s;
}

Bytes Wav(const std::vector<std::int16_t>& samples, int rate, int channels) {
    Bytes fmt;
    PutU16(fmt, 1);
    PutU16(fmt, static_cast<std::uint16_t>(channels));
    PutU32(fmt, static_cast<std::uint32_t>(rate));
    // Bytes per second, then bytes per frame: 22050 Hz in stereo gives 88200 and 4.
    PutU32(fmt, static_cast<std::uint32_t>(rate * channels * 2));
    PutU16(fmt, static_cast<std::uint16_t>(channels * 2));
    PutU16(fmt, 16);
    Bytes data;
    for (std::int16_t v : samples) PutU16(data, static_cast<std::uint16_t>(v));
    Bytes chunks;
    PutChunk(chunks, "fmt ", fmt);
    PutChunk(chunks, "data", data);
    return Riff("WAVE", chunks);
}

// Without an encoder, or when it refuses the settings, packets stays empty. A failure while
// encoding returns a fresh Wma, so no partial stream gets out.
Wma EncodeWma(const std::vector<std::int16_t>& samples, int rate, int channels, int bitRate) {
    Wma out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec) return out;
    auto freeContext = [](AVCodecContext* c) { avcodec_free_context(&c); };
    std::unique_ptr<AVCodecContext, decltype(freeContext)> ctx(avcodec_alloc_context3(codec),
                                                               freeContext);
    ctx->sample_rate = rate;
    ctx->bit_rate = bitRate;
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&ctx->ch_layout, channels);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return out;
    out.rate = rate;
    out.channels = channels;
    out.bitRate = bitRate;
    // The encoder sets these while opening, so they can't be read before avcodec_open2 succeeds.
    out.blockAlign = ctx->block_align;
    out.frameSize = ctx->frame_size;
    out.extradata.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);

    auto freeFrame = [](AVFrame* f) { av_frame_free(&f); };
    auto freePacket = [](AVPacket* p) { av_packet_free(&p); };
    std::unique_ptr<AVFrame, decltype(freeFrame)> frame(av_frame_alloc(), freeFrame);
    std::unique_ptr<AVPacket, decltype(freePacket)> packet(av_packet_alloc(), freePacket);
    // Takes packets until the encoder wants more input or has ended. One frame may yield no
    // packet, so packets need not match frames at each step.
    auto receive = [&] {
        while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
            out.packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    };
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(out.frameSize)) {
        // The buffer's size comes from these three fields, and av_frame_unref clears them, so each
        // pass sets them again.
        frame->nb_samples = out.frameSize;
        frame->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0) return {};
        for (int c = 0; c < channels; ++c) {
            auto* dst = reinterpret_cast<float*>(frame->data[c]);
            for (int i = 0; i < out.frameSize; ++i) {
                const std::size_t k = at + static_cast<std::size_t>(i);
                // Splits interleaved samples into one plane per channel, scaled to -1..1, and
                // fills the last frame with silence.
                dst[i] = k < frames ? samples[k * channels + c] / 32768.0f : 0.0f;
            }
        }
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0) return {};
        av_frame_unref(frame.get());
        receive();
    }
    // A null frame tells the encoder that the input has ended, so the final receive gets what it
    // still holds.
    avcodec_send_frame(ctx.get(), nullptr);
    receive();
    return out;
}

Bytes Xwma(const Wma& wma) {
    Bytes fmt;
    PutU16(fmt, 0x161);
    PutU16(fmt, static_cast<std::uint16_t>(wma.channels));
    PutU32(fmt, static_cast<std::uint32_t>(wma.rate));
    PutU32(fmt, static_cast<std::uint32_t>(wma.bitRate / 8));
    PutU16(fmt, static_cast<std::uint16_t>(wma.blockAlign));
    PutU16(fmt, 16);
    PutU16(fmt, static_cast<std::uint16_t>(wma.extradata.size()));
    fmt.insert(fmt.end(), wma.extradata.begin(), wma.extradata.end());
    Bytes dpds, data;
    std::uint32_t decoded = 0;
    for (const Bytes& p : wma.packets) {
        // The table is cumulative, in bytes of 16-bit PCM: stereo frames of 2048 samples give
        // 8192, 16384 and so on.
        decoded += static_cast<std::uint32_t>(wma.frameSize * wma.channels * 2);
        PutU32(dpds, decoded);
        data.insert(data.end(), p.begin(), p.end());
        // Fills the packet up to a whole block. The outer remainder makes the padding 0, not a
        // full block, when it already fits.
        data.resize(data.size() + (static_cast<std::size_t>(wma.blockAlign) - p.size() % wma.blockAlign) % wma.blockAlign);
    }
    Bytes chunks;
    PutChunk(chunks, "fmt ", fmt);
    PutChunk(chunks, "dpds", dpds);
    PutChunk(chunks, "data", data);
    return Riff("XWMA", chunks);
}

// Nothing is padded here: the stream starts at 12 plus the lip size, even when that is odd.
Bytes Fuz(const Bytes& lip, const Bytes& stream, std::uint32_t version) {
    Bytes b;
    PutTag(b, "FUZE");
    PutU32(b, version);
    PutU32(b, static_cast<std::uint32_t>(lip.size()));
    b.insert(b.end(), lip.begin(), lip.end());
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

} // namespace testsound
