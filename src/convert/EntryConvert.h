// What extraction converts entries into on their way out, chosen per run:
// textures (.dds) as PNG (the largest mip, a cube map as its cross),
// sounds (.xwm, .fuz) as WAV, a .fuz as its .xwm and .lip parts.
#pragma once

#include <cstdint>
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

class TExtractConverter : public TEntryConverter {
  public:
    explicit TExtractConverter(TConvertOptions Options) : options_(Options) {}
    const TConvertOptions& options() const { return options_; }

    bool Converts(std::string_view Name) const override;
    bool Convert(const TEntrySource& Source, int DirFd, const std::string& Leaf,
                 const std::string& Display, std::vector<TConvertedFile>& Files,
                 std::string& Note) const override;

  private:
    TConvertOptions options_;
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
