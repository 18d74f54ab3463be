// SPDX-License-Identifier: GPL-3.0-or-later
// The code page an archive's names are written in, and their decoding into
// UTF-8. Archive names are bytes in the code page of the Windows that wrote
// them (Windows-1252 in Western Europe, 1251 for Russian, 1250 for Central
// Europe, 932/936 for Japanese/Chinese); some tools write UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Cp1252.h"

enum class TNameEncoding : std::uint8_t {
    // UTF-8 when every name of the archive is valid UTF-8 and at least one
    // is not ASCII, else Windows-1252.
    Automatic,
    Windows1250,
    Windows1251,
    Windows1252,
    Windows932,
    Windows936,
    Utf8,
};

// Every choice, in the order a menu lists them.
std::span<const TNameEncoding> NameEncodings();
// "Automatic", "Windows-1250", ..., "UTF-8".
std::string_view NameEncodingName(TNameEncoding Encoding);
// A name as NameEncodingName gives it or a short form ("auto", "1251",
// "cp1251", "utf8"), in any letter case; false when it names none.
bool ParseNameEncoding(std::string_view Text, TNameEncoding& Encoding);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or code points past U+10FFFF).
bool IsValidUtf8(std::string_view Bytes);

// What Automatic picks, from the names seen: feed it every raw name of an
// archive.
class TNameScan {
  public:
    void Add(std::string_view raw);
    bool AllAscii() const { return ascii_; }
    TNameEncoding Pick() const {
        return !ascii_ && utf8_ ? TNameEncoding::Utf8 : TNameEncoding::Windows1252;
    }

  private:
    bool ascii_ = true, utf8_ = true;
};

// Decodes the names of one archive into UTF-8, in one code page (not
// Automatic). Bytes the code page does not define become U+FFFD, except in
// Windows-1252, whose undefined bytes map to the C1 control characters as
// Windows maps them. Not shared between threads.
class TNameDecoder {
  public:
    explicit TNameDecoder(TNameEncoding Encoding = TNameEncoding::Windows1252);
    ~TNameDecoder();
    TNameDecoder(const TNameDecoder&) = delete;
    TNameDecoder& operator=(const TNameDecoder&) = delete;

    TNameEncoding encoding() const { return encoding_; }
    // Appends the decoded name to out (a std::string or any store with
    // append(const char*, size_t) and push_back).
    template <typename String> void Append(String& out, std::string_view raw) {
        if (encoding_ == TNameEncoding::Windows1252) return AppendCp1252AsUtf8(out, raw);
        if (Plain(raw)) return static_cast<void>(out.append(raw.data(), raw.size()));
        const std::string& decoded = DecodeOther(raw);
        out.append(decoded.data(), decoded.size());
    }
    std::string Decode(std::string_view raw) {
        std::string out;
        Append(out, raw);
        return out;
    }
    // The length of the decoded name.
    std::size_t Length(std::string_view raw);

  private:
    // True when raw decodes to itself: ASCII, or valid UTF-8 read as UTF-8.
    bool Plain(std::string_view raw) const;
    const std::string& DecodeOther(std::string_view raw);
    TNameEncoding encoding_;
    void* iconv_ = nullptr; // iconv_t, for the code pages iconv decodes
    std::string scratch_;
};
