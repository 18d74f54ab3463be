// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes the fuzzer's bytes as a sound (.wav, .xwm or .fuz) through
// FFmpeg, from memory, under limits the first byte picks. What comes back
// must hold together: an error and no samples, or samples that fill whole
// frames within the limits, in the format and rate the header gave.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "SoundDecoder.h"
#include "SoundHeader.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// The body of the first data chunk of a RIFF stream whose chunks lie inside it.
std::span<const std::uint8_t> DataChunk(std::span<const std::uint8_t> riff) {
    std::size_t at = 12;
    while (at + 8 <= riff.size()) {
        const std::uint32_t size = riff[at + 4] | riff[at + 5] << 8 | riff[at + 6] << 16 |
                                   std::uint32_t{riff[at + 7]} << 24;
        if (std::equal(riff.begin() + at, riff.begin() + at + 4, "data")) return riff.subspan(at + 8, size);
        at += 8 + std::size_t{size} + size % 2;
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    TSoundLimits limits;
    limits.MaxSeconds = 0.25 * (1 + data[0] % 8);
    limits.MaxBytes = std::uint64_t{1} << (8 + (data[0] >> 3) % 16);
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const TDecodedSound s = DecodeSound(bytes, limits);
    (void)SoundDurationText(s.Seconds);
    if (!s.Error.empty()) {
        Check(s.Samples.empty() && s.Frames == 0, "samples beside an error");
        return 0;
    }
    Check(s.Header.Error.empty(), "decoded past a header error");
    Check(s.Frames == 0 || (s.Channels > 0 && s.SampleRate > 0), "samples without channels or rate");
    Check(s.Samples.size() == s.Frames * s.BytesPerFrame(), "samples do not fill whole frames");
    Check(s.Samples.size() <= limits.MaxBytes, "more bytes than the limit");
    Check(static_cast<double>(s.Frames) <= limits.MaxSeconds * s.SampleRate + 1, "longer than the limit");
    Check(s.Seconds >= 0 && s.Seconds <= limits.MaxSeconds + 1e-6, "seconds beyond the limit");
    const TSoundHeader& h = s.Header;
    if (h.FormatTag == 1 || h.FormatTag == 3) {
        Check(s.Frames <= h.DataSize / h.BlockAlign, "more frames than the data holds");
        // 16-bit PCM comes back as it is stored.
        if (h.FormatTag == 1 && h.BitsPerSample == 16) {
            const std::span<const std::uint8_t> stored = DataChunk(h.Stream);
            Check(s.Format == TSampleFormat::Int16 && s.Channels == h.Channels && s.SampleRate == int(h.SampleRate),
                  "16-bit PCM in another shape");
            Check(s.Samples.size() <= stored.size() &&
                      std::equal(s.Samples.begin(), s.Samples.end(), stored.begin()),
                  "16-bit PCM decoded to other samples");
        }
    }
    return 0;
}
