// SPDX-License-Identifier: GPL-3.0-or-later
// The containers of the games' sounds, read before any decoder sees them:
// RIFF WAVE (.wav), RIFF XWMA (.xwm) and FUZE (.fuz: lip-sync data, then
// an xWMA or WAVE stream). Every size is checked against the bytes, so the
// decoder is handed only a stream whose chunks all lie inside it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class TSoundContainer { Wave, Xwma };

struct TSoundHeader {
    // Empty when the header makes sense; otherwise what is wrong, and the
    // other fields are not to be used.
    std::string Error;
    TSoundContainer Container = TSoundContainer::Wave;
    bool Fuze = false;
    std::uint32_t FuzeVersion = 0;
    std::uint32_t LipSize = 0; // lip-sync bytes before the stream
    // The format chunk (WAVEFORMATEX).
    std::uint16_t FormatTag = 0; // 1 PCM, 3 float, 0x161 WMA v2, 0x162 WMA Pro...
    std::uint16_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint32_t BytesPerSecond = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0;
    std::uint64_t DataSize = 0; // the encoded samples (the data chunk)
    std::uint64_t DataOffset = 0; // where they start in Stream
    // xWMA: the bytes the whole stream decodes into (16-bit samples), from
    // its table of decoded sizes per packet; 0 without one.
    std::uint64_t DecodedSize = 0;
    // The RIFF stream itself, inside the bytes that were read. The decoder
    // is handed it only up to the end of the data chunk: what follows (a
    // second data chunk, say) is not part of the sound the header describes.
    std::span<const std::uint8_t> Stream;

    // The length in seconds the header promises (0 when it cannot tell).
    double Seconds() const;
};

// True for the extensions of sounds the preview plays: wav, xwm, fuz.
bool HasSoundExtension(std::string_view name);

TSoundHeader ReadSoundHeader(std::span<const std::uint8_t> bytes);

// "PCM", "IEEE float", "WMA v2", "WMA Pro", "format 0x0002"...
std::string SoundFormatName(std::uint16_t tag);
