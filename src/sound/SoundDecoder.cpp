// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

// ---- FFmpeg objects, freed in the right way --------------------------------------

struct IoFree {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer); // FFmpeg may have replaced the one given
        // avio_context_free releases only the context, so the buffer has to go first, while io
        // still leads to it.
        avio_context_free(&io);
    }
};
struct FormatFree {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using IoPtr = std::unique_ptr<AVIOContext, IoFree>;
using FormatPtr = std::unique_ptr<AVFormatContext, FormatFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// ---- Reading from memory ---------------------------------------------------------

struct MemorySource {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

// The read callback FFmpeg calls through the AVIOContext; opaque is the MemorySource given to
// MemoryIo. With 10 bytes left and n = 65536 it copies 10 and returns 10; the next call returns
// AVERROR_EOF, since FFmpeg expects that code at the end rather than 0.
int ReadMemory(void* opaque, std::uint8_t* buf, int n) {
    auto* src = static_cast<MemorySource*>(opaque);
    // SeekMemory refuses targets outside the bytes and k is at most left, so pos stays within size
    // and this cannot wrap.
    const std::size_t left = src->bytes.size() - src->pos;
    if (left == 0) return AVERROR_EOF;
    const std::size_t k = std::min(left, static_cast<std::size_t>(std::max(n, 0)));
    std::memcpy(buf, src->bytes.data() + src->pos, k);
    src->pos += k;
    return static_cast<int>(k);
}

std::int64_t SeekMemory(void* opaque, std::int64_t offset, int whence) {
    auto* src = static_cast<MemorySource*>(opaque);
    const auto size = static_cast<std::int64_t>(src->bytes.size());
    // AVSEEK_FORCE is a flag that may be ORed into whence; left in, it would make the comparisons
    // below fail.
    whence &= ~AVSEEK_FORCE;
    // A question about the total size, not a seek: pos must stay where it is.
    if (whence == AVSEEK_SIZE) return size;
    std::int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<std::int64_t>(src->pos);
    else if (whence == SEEK_END)
        base = size;
    else if (whence != SEEK_SET)
        return AVERROR(EINVAL);
    // Tested without forming base + offset first, which could overflow for a huge offset. With
    // size 100 and SEEK_END, offsets from -100 to 0 pass; landing exactly on the end is allowed,
    // and the next read then reports the end.
    if (offset < -base || offset > size - base) return AVERROR(EINVAL);
    src->pos = static_cast<std::size_t>(base + offset);
    return base + offset;
}

constexpr int kIoBuffer = 1 << 16;

// The returned context keeps the address of src, so src must outlive it and must not move.
IoPtr MemoryIo(MemorySource& src) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    if (!buffer) return nullptr;
    AVIOContext* io = avio_alloc_context(buffer, kIoBuffer, 0, &src, ReadMemory, nullptr, SeekMemory);
    // Once the context exists it owns the buffer and IoFree releases both; until then the buffer
    // has to be freed here.
    if (!io) av_free(buffer);
    return IoPtr(io);
}

std::string FfmpegReason(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

std::string CannotDecode(const std::string& why) {
    return "The sound could not be decoded: " + why + ".";
}

// The log level belongs to the whole process, not to one decoder, so it is set once, however many
// threads decode at the same time.
void Quiet() {
    static std::once_flag once;
    // Damaged streams are reported by the results; the libraries' own lines
    // would only reach the terminal.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Judges the format the decoder puts out, not the bits the header names. The P variants hold one
// plane per channel; startResampler has them interleaved.
bool SixteenBitsEnough(AVSampleFormat f) {
    return f == AV_SAMPLE_FMT_U8 || f == AV_SAMPLE_FMT_U8P || f == AV_SAMPLE_FMT_S16 ||
           f == AV_SAMPLE_FMT_S16P;
}

// ---- The decoding loop -------------------------------------------------------------

class Decoder {
  public:
    Decoder(TDecodedSound& out, const TSoundLimits& limits) : out_(out), limits_(limits) {}

    // "" or why nothing could be decoded.
    std::string Run(AVFormatContext& format, AVCodecContext& codec) {
        // These three come first because BytesPerFrame, used for the limit below, depends on
        // Channels and Format.
        out_.SampleRate = codec.sample_rate;
        out_.Channels = codec.ch_layout.nb_channels;
        out_.Format = SixteenBitsEnough(codec.sample_fmt) ? TSampleFormat::Int16
                                                          : TSampleFormat::Float32;
        if (out_.SampleRate <= 0 || out_.Channels <= 0) return "its format makes no sense";
        // Turns both limits into one frame count. For 16-bit stereo at 44100 Hz the default limits
        // give 1800 * 44100 = 79380000 frames by time and 268435456 / 4 = 67108864 by size, so
        // size wins, at about 25 minutes. The check above keeps the divisor from being 0.
        maxFrames_ = static_cast<std::uint64_t>(
            std::min(limits_.MaxSeconds * out_.SampleRate,
                     static_cast<double>(limits_.MaxBytes / out_.BytesPerFrame())));
        PacketPtr packet(av_packet_alloc());
        FramePtr frame(av_frame_alloc());
        if (!packet || !frame) throw std::bad_alloc();
        int rc = 0;
        // full() is tested before reading, so no further packet is fetched once the limit is
        // reached. Otherwise the loop ends with the failing code in rc, which is looked at below.
        while (!full() && (rc = av_read_frame(&format, packet.get())) >= 0) {
            if (avcodec_send_packet(&codec, packet.get()) < 0) ++out_.DamagedPackets;
            av_packet_unref(packet.get());
            // The decoder is emptied after each packet, because one that still holds finished
            // frames may refuse the next packet.
            if (std::string error = drain(codec, *frame); !error.empty()) return error;
        }
        if (full()) {
            out_.Truncated = true;
            return "";
        }
        // A read error is fatal only when nothing has been decoded; otherwise the part already in
        // Samples is kept.
        if (rc < 0 && rc != AVERROR_EOF && out_.Frames == 0) return FfmpegReason(rc);
        // A null packet tells the decoder that no more input follows, so that it hands out the
        // frames it was still holding back.
        avcodec_send_packet(&codec, nullptr);
        if (std::string error = drain(codec, *frame); !error.empty()) return error;
        // Without input, convert fetches what the resampler has buffered. swr_ is still null when
        // no frame ever arrived.
        if (swr_ && !full()) convert(nullptr, 0);
        return "";
    }

  private:
    bool full() const { return out_.Frames >= maxFrames_; }

    // Takes frames until the decoder wants more input (EAGAIN) or has ended (EOF). Only a
    // resampler that cannot be set up is returned as an error; damage is counted and Run goes on
    // with the next packet.
    std::string drain(AVCodecContext& codec, AVFrame& frame) {
        while (!full()) {
            const int rc = avcodec_receive_frame(&codec, &frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
            if (rc < 0) {
                ++out_.DamagedPackets;
                break;
            }
            // Set up from the first frame, which carries the actual sample format and channel
            // layout.
            if (!swr_) {
                if (std::string error = startResampler(frame); !error.empty()) return error;
            }
            // The resampler was configured for one channel count and rate; a frame with fewer
            // channels would make it read planes that do not exist.
            if (frame.ch_layout.nb_channels != out_.Channels || frame.sample_rate != out_.SampleRate) {
                ++out_.DamagedPackets; // a stream that changes its shape midway
            } else {
                convert(const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
            }
            av_frame_unref(&frame);
        }
        return "";
    }

    // Layout and rate are the same on both sides, so only the sample type and the interleaving
    // change and the frame count is preserved.
    std::string startResampler(const AVFrame& frame) {
        AVChannelLayout layout{};
        // An unspecified layout gives no speaker positions, so the usual one for the channel count
        // stands in for it.
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels == 0)
            av_channel_layout_default(&layout, out_.Channels);
        else
            av_channel_layout_copy(&layout, &frame.ch_layout);
        SwrContext* raw = nullptr;
        const int rc = swr_alloc_set_opts2(
            &raw, &layout,
            out_.Format == TSampleFormat::Int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT,
            out_.SampleRate, &layout, static_cast<AVSampleFormat>(frame.format), out_.SampleRate, 0,
            nullptr);
        av_channel_layout_uninit(&layout);
        // Handed to swr_ before the result is checked, so a context that fails in swr_init is
        // freed too.
        swr_.reset(raw);
        if (rc < 0 || swr_init(swr_.get()) < 0) return "its samples cannot be converted";
        return "";
    }

    // Appends converted frames to Samples and keeps its size equal to Frames * BytesPerFrame(). A
    // null in with count 0 flushes the resampler.
    void convert(const std::uint8_t** in, int count) {
        // An upper bound that includes samples buffered inside the resampler; the real number is
        // known only after converting.
        const int room = swr_get_out_samples(swr_.get(), count);
        if (room <= 0) return;
        const std::size_t bpf = out_.BytesPerFrame();
        std::vector<std::uint8_t>& s = out_.Samples;
        const std::size_t at = s.size();
        s.resize(at + static_cast<std::size_t>(room) * bpf);
        // Taken after the resize, which may have moved the storage.
        std::uint8_t* dst = s.data() + at;
        int got = swr_convert(swr_.get(), &dst, room, in, count);
        if (got < 0) got = 0;
        std::uint64_t frames = static_cast<std::uint64_t>(got);
        // With maxFrames_ 1000, 900 frames held and 256 converted, only 100 are kept; the resize
        // below cuts off the rest together with the unused room.
        if (out_.Frames + frames > maxFrames_) {
            frames = maxFrames_ - out_.Frames;
            out_.Truncated = true;
        }
        out_.Frames += frames;
        s.resize(at + static_cast<std::size_t>(frames) * bpf);
    }

    TDecodedSound& out_;
    const TSoundLimits& limits_;
    std::uint64_t maxFrames_ = 0;
    SwrPtr swr_;
};

// Drops the fraction and never splits off hours: 2467.9 gives "41:07" and 3725 gives "62:05".
std::string Minutes(double seconds) {
    const auto whole = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::string NoteFor(const TDecodedSound& s) {
    std::string note;
    if (s.Truncated) {
        note = "Only the first " + Minutes(s.Seconds);
        // The full length is named only when the header promises more than was decoded; an unknown
        // length is 0 and is left out.
        if (s.Header.Seconds() > s.Seconds) note += " of " + Minutes(s.Header.Seconds());
        note += " are decoded.";
    }
    if (s.DamagedPackets) {
        if (!note.empty()) note += ' ';
        note += std::to_string(s.DamagedPackets) +
                (s.DamagedPackets == 1 ? " damaged packet was" : " damaged packets were") +
                " skipped.";
    }
    return note;
}

// Returns "" or the reason for failing, and throws std::bad_alloc when memory runs out. The locals
// are destroyed in reverse order, so the codec and format contexts go before io, and io before the
// source it reads from.
std::string Decode(const TSoundHeader& header, const TSoundLimits& limits, TDecodedSound& out) {
    Quiet();
    // The stream up to the end of its data chunk: the WAVE demuxer would
    // otherwise go on to a later data chunk and decode that too.
    MemorySource source{header.Stream.first(static_cast<std::size_t>(header.DataOffset + header.DataSize))};
    IoPtr io = MemoryIo(source);
    if (!io) throw std::bad_alloc();
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) throw std::bad_alloc();
    raw->pb = io.get();
    // Marks pb as the caller's, so closing the format context leaves it for IoPtr to free.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The container is already known from the header, so the demuxer is named instead of being
    // probed for.
    const AVInputFormat* demuxer =
        av_find_input_format(header.Container == TSoundContainer::Xwma ? "xwma" : "wav");
    if (!demuxer) return "this FFmpeg has no reader for it";
    int rc = avformat_open_input(&raw, nullptr, demuxer, nullptr); // frees raw when it fails
    if (rc < 0) return FfmpegReason(rc);
    FormatPtr format(raw);
    if (format->nb_streams < 1 || format->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return "it holds no sound";
    const AVCodecParameters* par = format->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return "FFmpeg cannot decode " + SoundFormatName(header.FormatTag);
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context) throw std::bad_alloc();
    if ((rc = avcodec_parameters_to_context(context.get(), par)) < 0 ||
        (rc = avcodec_open2(context.get(), codec, nullptr)) < 0)
        return FfmpegReason(rc);
    // Decoding only as much as the limits let through.
    if (header.FormatTag == 1 || header.FormatTag == 3) {
        // Only PCM and float have a fixed block per frame, so only their size is known beforehand.
        // A 24-bit mono sound of 300000 bytes has 100000 frames and, decoded to floats, reserves
        // 400000 bytes. ReadFormat has ruled out a BlockAlign of 0.
        const double frames = std::min(static_cast<double>(header.DataSize / header.BlockAlign),
                                       limits.MaxSeconds * header.SampleRate);
        const std::size_t bpf = static_cast<std::size_t>(header.Channels) *
                                (SixteenBitsEnough(context->sample_fmt) ? 2 : 4);
        out.Samples.reserve(static_cast<std::size_t>(
            std::min(frames * static_cast<double>(bpf), static_cast<double>(limits.MaxBytes))));
    }
    Decoder decoder(out, limits);
    return decoder.Run(*format, *context);
}

} // namespace

TDecodedSound DecodeSound(std::span<const std::uint8_t> bytes, const TSoundLimits& limits) {
    TDecodedSound out;
    // The header's Stream is a view into bytes, so the result's Header.Stream is usable only as
    // long as the caller keeps them.
    out.Header = ReadSoundHeader(bytes);
    if (!out.Header.Error.empty()) {
        out.Error = out.Header.Error;
        return out;
    }
    try {
        std::string why = Decode(out.Header, limits, out);
        // Run skips damaged packets without failing, so a sound in which nothing else was found is
        // turned into an error here.
        if (why.empty() && out.Frames == 0 && out.DamagedPackets)
            why = "its data is damaged";
        if (!why.empty()) {
            out.Error = CannotDecode(why);
            out.Samples = {};
            out.Frames = 0;
            return out;
        }
    } catch (const std::bad_alloc&) {
        // Replacing the whole result releases the partly filled Samples and drops the header too.
        out = TDecodedSound{};
        out.Error = "Out of memory while decoding the sound.";
        return out;
    }
    out.Samples.shrink_to_fit();
    // Has to precede NoteFor, which reads Seconds.
    out.Seconds = out.SampleRate ? static_cast<double>(out.Frames) / out.SampleRate : 0;
    out.Note = NoteFor(out);
    return out;
}

std::string SoundDurationText(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, becomes 0 as well.
    if (!(seconds >= 0)) seconds = 0;
    // Rounded once, before splitting, so that a carry reaches the minutes: 59.999 becomes 6000
    // hundredths and "1:00.00", not "0:60.00".
    const auto hundredths = static_cast<long long>(std::llround(seconds * 100));
    const long long s = hundredths / 100, h = s / 3600, m = s / 60 % 60;
    char text[48];
    if (h)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", h, m, s % 60, hundredths % 100);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", m, s % 60, hundredths % 100);
    return text;
}
