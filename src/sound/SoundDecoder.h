// SPDX-License-Identifier: GPL-3.0-or-later
// Sounds decoded into PCM samples for playing: .wav, .xwm and .fuz entries,
// read from memory through FFmpeg's libraries (never a temporary file).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "SoundHeader.h"

enum class TSampleFormat { Int16, Float32 };

// Decoding stops at whichever comes first; a sound cut short says so.
struct TSoundLimits {
    double MaxSeconds = 30 * 60;
    std::uint64_t MaxBytes = std::uint64_t{256} << 20;
};

struct TDecodedSound {
    // Empty when something was decoded; otherwise why not, and no samples.
    std::string Error;
    TSoundHeader Header;
    // Interleaved samples at the source's rate: 16-bit integers for sources
    // of 16 bits or fewer, 32-bit floats for the others (WMA decodes to
    // floats).
    TSampleFormat Format = TSampleFormat::Int16;
    int SampleRate = 0;
    int Channels = 0;
    std::vector<std::uint8_t> Samples;
    std::uint64_t Frames = 0; // samples per channel
    double Seconds = 0;       // of the decoded samples
    bool Truncated = false;   // stopped at a limit
    unsigned DamagedPackets = 0;
    // Said beside the sound when it is not all there: "Only the first 30:00
    // of 41:07 are decoded." or "3 damaged packets were skipped."
    std::string Note;

    std::size_t BytesPerFrame() const {
        return static_cast<std::size_t>(Channels) * (Format == TSampleFormat::Int16 ? 2 : 4);
    }
};

TDecodedSound DecodeSound(std::span<const std::uint8_t> bytes, const TSoundLimits& limits = {});

// A length as the sound's information shows it: "0:03.25", "12:07.00",
// "1:02:03.00".
std::string SoundDurationText(double seconds);
