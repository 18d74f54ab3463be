// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameEncoding.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>

#include "Text.h"

namespace {

// One row per encoding, read for the display name, for parsing and for the choice of decoder. An
// empty iconv field keeps TNameDecoder from opening a converter.
struct EncodingInfo {
    TNameEncoding encoding;
    std::string_view name;   // as shown
    std::string_view iconv;  // glibc's name; "" when decoded here
    std::string_view number; // the code page alone, for --encoding
};

constexpr std::array<EncodingInfo, 7> kEncodings = {{
    {TNameEncoding::Automatic, "Automatic", "", "auto"},
    {TNameEncoding::Windows1250, "Windows-1250", "CP1250", "1250"},
    {TNameEncoding::Windows1251, "Windows-1251", "CP1251", "1251"},
    {TNameEncoding::Windows1252, "Windows-1252", "", "1252"},
    {TNameEncoding::Windows932, "Windows-932", "CP932", "932"},
    {TNameEncoding::Windows936, "Windows-936", "CP936", "936"},
    {TNameEncoding::Utf8, "UTF-8", "", "utf8"},
}};

// Falls back to the first row, Automatic, for a value no row holds, so the reference is valid for
// any argument.
const EncodingInfo& Info(TNameEncoding e) {
    for (const EncodingInfo& info : kEncodings)
        if (info.encoding == e) return info;
    return kEncodings[0];
}

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of s, 0 when
// there is none.
std::size_t Utf8Sequence(std::string_view s) {
    // The cast matters where char is signed: 0xC3 would otherwise be negative and fail every range
    // test below.
    const auto b = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    // Reads the first byte unchecked, so s must not be empty; both callers loop only while bytes
    // remain.
    const std::uint8_t c = b(0);
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms. They reach the
    // final return 0, as does a continuation byte with no lead.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        // E0 9F BF, for instance, would spell U+07FF, which fits in two bytes as DF BF.
        if (c == 0xE0 && b(1) < 0xA0) return 0; // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0; // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0; // overlong
        // F4 8F BF BF is U+10FFFF, the last code point; F4 90 80 80 would be one more.
        if (c == 0xF4 && b(1) >= 0x90) return 0; // past U+10FFFF
        return 4;
    }
    return 0;
}

// Eight bytes at a time: every name of an archive passes here on loading.
bool IsAscii(std::string_view s) {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        // memcpy because the name's bytes may not be aligned for a 64-bit read. Byte order is
        // irrelevant, since the mask tests the same bit in each byte.
        std::memcpy(&word, s.data() + i, 8);
        high |= word;
    }
    for (; i < s.size(); ++i) high |= static_cast<std::uint8_t>(s[i]);
    return (high & 0x8080808080808080u) == 0;
}

} // namespace

std::span<const TNameEncoding> NameEncodings() {
    // Static, so the returned span stays valid after the call.
    static constexpr TNameEncoding kAll[] = {
        TNameEncoding::Automatic,  TNameEncoding::Windows1250, TNameEncoding::Windows1251,
        TNameEncoding::Windows1252, TNameEncoding::Windows932, TNameEncoding::Windows936,
        TNameEncoding::Utf8};
    return kAll;
}

std::string_view NameEncodingName(TNameEncoding Encoding) { return Info(Encoding).name; }

// The "cp" and "windows-" forms are tried for code pages only, otherwise "cpauto" or
// "windows-utf8" would be accepted. Encoding is left untouched when false is returned.
bool ParseNameEncoding(std::string_view Text, TNameEncoding& Encoding) {
    for (const EncodingInfo& info : kEncodings) {
        const std::string cp = "cp" + std::string(info.number);
        const std::string windows = "windows-" + std::string(info.number);
        if (SameTextAscii(Text, info.name) || SameTextAscii(Text, info.number) ||
            (info.encoding != TNameEncoding::Automatic && info.encoding != TNameEncoding::Utf8 &&
             (SameTextAscii(Text, cp) || SameTextAscii(Text, windows)))) {
            Encoding = info.encoding;
            return true;
        }
    }
    return false;
}

bool IsValidUtf8(std::string_view Bytes) {
    while (!Bytes.empty()) {
        const std::size_t n = Utf8Sequence(Bytes);
        if (n == 0) return false;
        Bytes.remove_prefix(n);
    }
    return true;
}

// Both flags only ever go from true to false, so the order of names does not matter. After C3 A9
// Pick gives UTF-8; a later name holding a lone E9 turns it to Windows-1252 for good, and further
// names are no longer validated.
void TNameScan::Add(std::string_view raw) {
    if (IsAscii(raw)) return;
    ascii_ = false;
    if (utf8_) utf8_ = IsValidUtf8(raw);
}

TNameDecoder::TNameDecoder(TNameEncoding Encoding)
    : encoding_(Encoding == TNameEncoding::Automatic ? TNameEncoding::Windows1252 : Encoding) {
    const std::string_view name = Info(encoding_).iconv;
    if (name.empty()) return;
    // The copy into a std::string supplies the terminating zero that a string_view does not
    // promise.
    iconv_t cd = ::iconv_open("UTF-8", std::string(name).c_str());
    // Without the converter every byte past ASCII shows as U+FFFD.
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_ = cd;
}

TNameDecoder::~TNameDecoder() {
    if (iconv_) ::iconv_close(static_cast<iconv_t>(iconv_));
}

bool TNameDecoder::Plain(std::string_view raw) const {
    return IsAscii(raw) || (encoding_ == TNameEncoding::Utf8 && IsValidUtf8(raw));
}

std::size_t TNameDecoder::Length(std::string_view raw) {
    if (encoding_ == TNameEncoding::Windows1252) return Cp1252Utf8Length(raw);
    if (Plain(raw)) return raw.size();
    return DecodeOther(raw).size();
}

// The result refers to scratch_ and is overwritten by the next call, so callers must use or copy
// it at once.
const std::string& TNameDecoder::DecodeOther(std::string_view raw) {
    std::string& out = scratch_;
    out.clear();
    if (encoding_ == TNameEncoding::Utf8) {
        while (!raw.empty()) {
            const std::size_t n = Utf8Sequence(raw);
            if (n) {
                out.append(raw.data(), n);
            } else {
                out += kReplacement;
            }
            // Skips a single byte after a failure, so E9 41 gives U+FFFD and then "A".
            raw.remove_prefix(n ? n : 1);
        }
        return out;
    }
    auto cd = static_cast<iconv_t>(iconv_);
    char piece[256];
    while (!raw.empty()) {
        if (!iconv_) {
            // No converter: ASCII as it is, the rest replaced.
            if (static_cast<std::uint8_t>(raw.front()) < 0x80)
                out += raw.front();
            else
                out += kReplacement;
            raw.remove_prefix(1);
            continue;
        }
        char* in = const_cast<char*>(raw.data());
        std::size_t inLeft = raw.size();
        char* to = piece;
        std::size_t toLeft = sizeof piece;
        const std::size_t rc = ::iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(piece, static_cast<std::size_t>(to - piece));
        // iconv moves its pointers and counts even when it fails, so what it converted before
        // stopping is kept and only the unread bytes stay in raw.
        raw.remove_prefix(raw.size() - inLeft);
        // E2BIG only means that piece is full; the next round carries on with the rest. After the
        // other errors the offending byte is still at the front of raw: with 41 81 in Windows-932,
        // "A" is already in out and the lone lead byte 81 is replaced.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte the code page does not define, or a lead byte without
            // its second byte: replaced, and decoding goes on after it.
            out += kReplacement;
            raw.remove_prefix(1);
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}
