// SPDX-License-Identifier: GPL-3.0-or-later
// What extraction converts entries into on their way out, chosen per run:
// textures (.dds) as PNG (the largest mip, a cube map as its cross),
// sounds (.xwm, .fuz) as WAV, a .fuz as its .xwm and .lip parts.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "EntryConversion.h"
#include "SoundDecoder.h"

struct TConvertOptions {
    bool ToPng = false;    // .dds as .png
    bool ToWav = false;    // .xwm and .fuz as .wav
    bool SplitFuz = false; // .fuz as .xwm and .lip (with ToWav: .lip and .wav)
    bool Any() const { return ToPng || ToWav || SplitFuz; }
};

// Decodes a sound for --to-wav: DecodeSound itself where the program links
// FFmpeg anyway (the windows), or one loaded only when a run asks for WAV
// (pelkran-cli, which would otherwise map FFmpeg's libraries on every start).
using TSoundDecodeFn = std::function<TDecodedSound(std::span<const std::uint8_t>)>;

class TExtractConverter : public TEntryConverter {
  public:
    // Without Decode, sounds asked to become WAV are written as they are,
    // with a note.
    explicit TExtractConverter(TConvertOptions Options, TSoundDecodeFn Decode = nullptr)
        : options_(Options), decode_(std::move(Decode)) {}
    const TConvertOptions& options() const { return options_; }

    bool Converts(std::string_view Name) const override;
    bool Convert(const TEntrySource& Source, int DirFd, const std::string& Leaf,
                 const std::string& Display, std::vector<TConvertedFile>& Files,
                 std::string& Note) const override;

    // Every name a file named Leaf may be written as: what it converts into,
    // then Leaf itself (for when it does not convert).
    std::vector<std::string> OutputNames(std::string_view Leaf) const;

  private:
    TConvertOptions options_;
    TSoundDecodeFn decode_;
};

// Name with its extension (after the last dot, if any) replaced by Ext
// (without its dot): "a.dds", "png" -> "a.png".
std::string WithExtension(std::string_view Name, std::string_view Ext);

// The parts of a .fuz: the lip-sync data and the sound after it, within
// Bytes. "" or why the FUZE header does not hold.
std::string SplitFuze(std::span<const std::uint8_t> Bytes, std::span<const std::uint8_t>& Lip,
                      std::span<const std::uint8_t>& Sound);

// A decoded sound as a WAV file: a RIFF WAVE header (PCM for 16-bit
// samples, IEEE float for 32-bit) and its samples.
std::vector<std::uint8_t> WaveHeader(const TDecodedSound& Sound);
