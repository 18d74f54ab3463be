// SPDX-License-Identifier: GPL-3.0-or-later
#include "EntryConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "ByteReader.h"
#include "FilesCore.h"
#include "SoundHeader.h"
#include "Text.h"
#include "TexturePng.h"

namespace {

// A texture larger than this is not decoded: the largest a game can use
// (16384 × 16384, mips included) stays well below.
constexpr std::uint64_t kLargestTexture = std::uint64_t{2} << 30;
// Up to this size a texture is read whole once; a larger one in bands.
constexpr std::uint64_t kTextureWhole = std::uint64_t{64} << 20;
// Sounds are read whole; one larger than this is not converted.
constexpr std::uint64_t kLargestSound = std::uint64_t{512} << 20;

// Just the last dot counts, so "a.b.dds" gives "dds"; a name without a dot gives an empty view,
// which matches none of the types. The view points into name.
std::string_view Extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// The whole content, at most Limit bytes; "" or why not.
std::string ReadWhole(const TEntrySource& source, std::uint64_t limit,
                      std::vector<std::uint8_t>& bytes) {
    // A negative Size means that it is not known yet; then the read below finds out.
    if (source.Size >= 0 && static_cast<std::uint64_t>(source.Size) > limit)
        return "too large to convert (" + std::to_string(source.Size) + " bytes)";
    // One byte more than allowed is asked for, so that content of exactly limit bytes passes while
    // anything longer shows itself by the extra byte.
    if (std::string error = source.Read(0, limit + 1, bytes); !error.empty()) return error;
    if (bytes.size() > limit)
        return "too large to convert (more than " + std::to_string(limit) + " bytes)";
    return {};
}

// The files of one entry being written: each started in the folder, then
// filled; dropped together unless Keep hands them over.
class Outputs {
  public:
    // Leaf and display are kept as references and must outlive this object.
    Outputs(int dirFd, const std::string& leaf, const std::string& display)
        : dirFd_(dirFd), leaf_(leaf), display_(display) {}

    // Writes a file named Name through Fill, which gets a sink and returns
    // "" or why it could not make the content. "" or why not.
    template <typename TFill> std::string Add(const std::string& name, TFill&& fill) {
        // The path for messages, with the leaf swapped for the new name: "textures/rock.dds" with
        // leaf "rock.dds" and name "rock.png" gives "textures/rock.png". It relies on display
        // ending in leaf.
        const std::string shown = display_.size() >= leaf_.size()
                                      ? display_.substr(0, display_.size() - leaf_.size()) + name
                                      : name;
        // Added before Create, so a file that fails to start leaves an entry behind. Convert does
        // not call Keep after an error, so such an entry is not handed over.
        files_.emplace_back();
        files_.back().Leaf = name;
        std::string error;
        if (!files_.back().Pending.Create(dirFd_, shown, error)) return error;
        TFileStream out(TFileStream::Borrowed{files_.back().Pending.Handle()});
        int writeError = 0;
        bool failed = false;
        auto sink = [&](const std::uint8_t* data, std::size_t n) {
            // After a failed write nothing more is written, and the first error stays the one
            // reported.
            if (failed) return false;
            if (out.WriteAll(data, n)) return true;
            // Taken at once, before another call can change errno.
            writeError = errno;
            failed = true;
            return false;
        };
        std::string why = fill(sink);
        // A write failure goes before what fill returned: WriteBytes and WriteWav ignore it and
        // return "", and another fill may report no more than that its sink stopped.
        if (failed) return WithReason("Can't write file " + Quoted(shown), writeError);
        return why;
    }
    void Keep(std::vector<TConvertedFile>& files) { files = std::move(files_); }

  private:
    int dirFd_;
    const std::string& leaf_;
    const std::string& display_;
    std::vector<TConvertedFile> files_;
};

using Sink = std::function<bool(const std::uint8_t*, std::size_t)>;

std::string WriteBytes(const Sink& sink, std::span<const std::uint8_t> bytes) {
    // The result can be dropped because Outputs::Add remembers a failed write.
    sink(bytes.data(), bytes.size());
    return {};
}

// Sets up parts.Read as the one way to the texture's bytes, from memory or from the source, so
// that the header and pixel code below is the same for both.
std::string WritePng(const TEntrySource& source, const Sink& sink) {
    if (source.Size >= 0 && static_cast<std::uint64_t>(source.Size) > kLargestTexture)
        return "too large to decode as a texture (" + std::to_string(source.Size) + " bytes)";
    // Read whole once when small enough (or of a size not known yet), else
    // through reads of the parts wanted.
    auto whole = std::make_shared<std::vector<std::uint8_t>>();
    TTextureParts parts;
    if (source.Size < 0 || static_cast<std::uint64_t>(source.Size) <= kTextureWhole) {
        // The limit matters when the size is unknown: such a texture is refused beyond
        // kTextureWhole, not kLargestTexture, as reading in bands needs the total.
        if (std::string error = ReadWhole(source, kTextureWhole, *whole); !error.empty())
            return error;
        // The captured shared pointer keeps the bytes alive as long as any copy of the function.
        parts.Read = [whole](std::uint64_t From, std::uint64_t Size,
                             std::vector<std::uint8_t>& Bytes, std::uint64_t& Total) {
            Total = whole->size();
            // From is limited first, so that the subtraction in the next line cannot wrap around.
            // With 80 bytes held, a read of 10 at 100 becomes one of 0 at 80.
            From = std::min<std::uint64_t>(From, whole->size());
            Size = std::min<std::uint64_t>(Size, whole->size() - From);
            Bytes.assign(whole->begin() + static_cast<std::ptrdiff_t>(From),
                         whole->begin() + static_cast<std::ptrdiff_t>(From + Size));
            return std::string();
        };
    } else {
        const std::uint64_t total = static_cast<std::uint64_t>(source.Size);
        // Holds source by reference, which is fine as parts does not outlive this call.
        parts.Read = [&source, total](std::uint64_t From, std::uint64_t Size,
                                      std::vector<std::uint8_t>& Bytes, std::uint64_t& Total) {
            Total = total;
            return source.Read(From, Size, Bytes);
        };
    }
    DdsTexture texture;
    if (std::string error = ReadTextureHeader(parts, texture); !error.empty()) return error;
    bool refused = false;
    return WriteTexturePng(parts, texture, texture.cubeMap() ? kCrossFaces : 0, 0, sink, refused);
}

// The sound in Bytes decoded and written as WAV.
std::string WriteWav(const TSoundDecodeFn& decode, std::span<const std::uint8_t> bytes,
                     const Sink& sink) {
    if (!decode) return "no sound decoder is available";
    const TDecodedSound sound = decode(bytes);
    if (!sound.Error.empty()) return sound.Error;
    // A sound that decodes in part counts as a failure, so that Convert reports it and the caller
    // writes the original instead of a shortened WAV.
    if (sound.Truncated) return sound.Note.empty() ? "only part of it decodes" : sound.Note;
    const std::vector<std::uint8_t> header = WaveHeader(sound);
    // The samples follow only if the header went through; Outputs::Add reports the failure
    // otherwise.
    if (sink(header.data(), header.size())) sink(sound.Samples.data(), sound.Samples.size());
    return {};
}

// Low byte first, whatever the machine's own order: 0x1234 becomes 34 12. Bits above the lower 16
// are dropped.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

} // namespace

// Replaces what follows the last dot, the same cut as Extension makes; a name without a dot gets
// the extension appended.
std::string WithExtension(std::string_view Name, std::string_view Ext) {
    const std::size_t dot = Name.rfind('.');
    std::string out(dot == std::string_view::npos ? Name : Name.substr(0, dot));
    out += '.';
    out += Ext;
    return out;
}

// Lip and Sound are views into Bytes, so they last as long as it does. They are to be used only
// when the result is empty.
std::string SplitFuze(std::span<const std::uint8_t> Bytes, std::span<const std::uint8_t>& Lip,
                      std::span<const std::uint8_t>& Sound) {
    if (Bytes.size() < 12 || std::memcmp(Bytes.data(), "FUZE", 4) != 0) return "no FUZE header";
    const std::uint32_t lip = ByteReader::le32(Bytes.data() + 8);
    // The size comes from the file and is checked before it is used to cut. The first test has
    // made sure of 12 bytes, so the subtraction cannot wrap around.
    if (lip > Bytes.size() - 12)
        return "the FUZE header claims " + std::to_string(lip) + " bytes of lip-sync data, but " +
               std::to_string(Bytes.size() - 12) + " follow it";
    // In a file of 100 bytes with a lip size of 30, Lip is bytes 12 to 41 and Sound the 58 from
    // byte 42 on.
    Lip = Bytes.subspan(12, lip);
    Sound = Bytes.subspan(12 + std::size_t{lip});
    if (Sound.empty()) return "the FUZE file holds no sound after its lip-sync data";
    return {};
}

std::vector<std::uint8_t> WaveHeader(const TDecodedSound& Sound) {
    const bool floats = Sound.Format == TSampleFormat::Float32;
    const std::uint32_t bits = floats ? 32 : 16;
    const std::uint32_t align = static_cast<std::uint32_t>(Sound.BytesPerFrame());
    const std::uint32_t data = static_cast<std::uint32_t>(Sound.Samples.size());
    std::vector<std::uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk with its
    // header and 8 for the data chunk's header make 36.
    Put32(h, 36 + data + (data & 1));
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(h, 16);
    // The WAVE format tag: 3 is IEEE float, 1 integer PCM.
    Put16(h, floats ? 3 : 1);
    Put16(h, static_cast<std::uint32_t>(Sound.Channels));
    Put32(h, static_cast<std::uint32_t>(Sound.SampleRate));
    // Bytes a second: 44,100 frames of 4 bytes make 176,400.
    Put32(h, static_cast<std::uint32_t>(Sound.SampleRate) * align);
    Put16(h, align);
    Put16(h, bits);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    Put32(h, data);
    return h;
}

// Judges by name and options alone. The cases must match the branches in Convert, which tests them
// again for itself.
bool TExtractConverter::Converts(std::string_view Name) const {
    const std::string_view ext = Extension(Name);
    if (SameTextAscii(ext, "dds")) return options_.ToPng;
    if (SameTextAscii(ext, "xwm")) return options_.ToWav;
    if (SameTextAscii(ext, "fuz")) return options_.ToWav || options_.SplitFuz;
    return false;
}

std::vector<std::string> TExtractConverter::OutputNames(std::string_view Leaf) const {
    std::vector<std::string> names;
    if (Converts(Leaf)) {
        const std::string_view ext = Extension(Leaf);
        if (SameTextAscii(ext, "dds")) {
            names.push_back(WithExtension(Leaf, "png"));
        } else if (SameTextAscii(ext, "xwm")) {
            names.push_back(WithExtension(Leaf, "wav"));
        } else {
            // Listed for any fuz, as the name does not tell whether there is lip-sync data;
            // Convert writes no .lip when there is none.
            if (options_.SplitFuz) names.push_back(WithExtension(Leaf, "lip"));
            names.push_back(WithExtension(Leaf, options_.ToWav ? "wav" : "xwm"));
        }
    }
    // The original name is listed too, because a failed conversion leaves the file to be written
    // as it is.
    names.emplace_back(Leaf);
    return names;
}

// False with an empty Note means that there was nothing to convert, false with a Note that it
// failed. In both cases Files is empty and the caller still has the original to write.
bool TExtractConverter::Convert(const TEntrySource& Source, int DirFd, const std::string& Leaf,
                                const std::string& Display, std::vector<TConvertedFile>& Files,
                                std::string& Note) const {
    Files.clear();
    Note.clear();
    const std::string_view ext = Extension(Leaf);
    // Declared outside the try block, so files started before an exception are dropped on return
    // like those of any other failure.
    Outputs outputs(DirFd, Leaf, Display);
    std::string why, as;
    try {
        if (SameTextAscii(ext, "dds") && options_.ToPng) {
            as = "PNG";
            why = outputs.Add(WithExtension(Leaf, "png"),
                              [&](const Sink& sink) { return WritePng(Source, sink); });
        } else if (SameTextAscii(ext, "xwm") && options_.ToWav) {
            as = "WAV";
            std::vector<std::uint8_t> bytes;
            // Read before the output is started, so a sound that is too large or unreadable
            // creates no file.
            why = ReadWhole(Source, kLargestSound, bytes);
            if (why.empty())
                why = outputs.Add(WithExtension(Leaf, "wav"),
                                  [&](const Sink& sink) { return WriteWav(decode_, bytes, sink); });
        } else if (SameTextAscii(ext, "fuz") && (options_.ToWav || options_.SplitFuz)) {
            as = options_.SplitFuz ? (options_.ToWav ? ".lip and .wav" : ".xwm and .lip") : "WAV";
            std::vector<std::uint8_t> bytes;
            std::span<const std::uint8_t> lip, sound;
            why = ReadWhole(Source, kLargestSound, bytes);
            if (why.empty()) why = SplitFuze(bytes, lip, sound);
            // A fuz without lip-sync data has no .lip part.
            if (why.empty() && options_.SplitFuz && !lip.empty())
                why = outputs.Add(WithExtension(Leaf, "lip"),
                                  [&](const Sink& sink) { return WriteBytes(sink, lip); });
            // Runs after the .lip part; if the sound fails here, Keep is not reached and the .lip
            // goes as well, so no half of a fuz is left.
            if (why.empty() && options_.ToWav)
                why = outputs.Add(WithExtension(Leaf, "wav"),
                                  [&](const Sink& sink) { return WriteWav(decode_, sound, sink); });
            else if (why.empty())
                why = outputs.Add(WithExtension(Leaf, "xwm"),
                                  [&](const Sink& sink) { return WriteBytes(sink, sound); });
        } else {
            return false;
        }
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    } catch (const std::exception& e) {
        why = e.what();
    }
    // Errors and exceptions meet here, both as text in why.
    if (!why.empty()) {
        Note = "Not converted to " + as + ", written as it is: " + why;
        return false;
    }
    // The one place where the files leave outputs, reached when every part has been written.
    outputs.Keep(Files);
    return true;
}
