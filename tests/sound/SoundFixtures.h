// SPDX-License-Identifier: GPL-3.0-or-later
// Sounds made for the tests: tones as 16-bit PCM in a WAVE file, encoded
// to WMA v2 with FFmpeg's encoder and wrapped in an xWMA file, and either
// behind a FUZE header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsound {

using Bytes = std::vector<std::uint8_t>;

// A sine tone of hz, interleaved, the same in every channel but for a phase
// step per channel.
std::vector<std::int16_t> Tone(int rate, int channels, double seconds, double hz);

// A WAVE file of 16-bit PCM.
Bytes Wav(const std::vector<std::int16_t>& samples, int rate, int channels);

struct Wma {
    int rate = 0, channels = 0, bitRate = 0, blockAlign = 0, frameSize = 0;
    Bytes extradata; // what the encoder says its stream needs
    std::vector<Bytes> packets;
};

// The tone encoded to WMA v2; empty packets when this FFmpeg has no encoder.
Wma EncodeWma(const std::vector<std::int16_t>& samples, int rate, int channels, int bitRate);

// An xWMA file: RIFF "XWMA", a WAVEFORMATEX (tag 0x161) carrying the
// encoder's extradata, a table of decoded sizes ("dpds"), the packets.
Bytes Xwma(const Wma& wma);

// "FUZE", version, the lip-sync data's size, the lip-sync data, the stream.
Bytes Fuz(const Bytes& lip, const Bytes& stream, std::uint32_t version = 1);

void PutU16(Bytes& b, std::uint16_t v);
void PutU32(Bytes& b, std::uint32_t v);
void PutTag(Bytes& b, const char* tag);

} // namespace testsound
