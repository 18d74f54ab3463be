// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextPreview.h"

#include <algorithm>
#include <array>

#include "ByteSize.h"
#include "Text.h"
#include "Utf8.h"

#include "Cp1252.h"

namespace {

// Decides whether an entry reads as text, guesses its encoding and decodes its first part into
// UTF-8. PreviewText drives the work: it clips the bytes to the preview limit, asks
// DetectTextEncoding, falls back on looser guesses when just the extension speaks for text, skips
// the byte order mark, backs off from a character split by the cut and hands the rest to
// DecodeText. Detection goes from strict to loose, since Windows-1252 gives a meaning to nearly
// every byte and would hide the other encodings if tried first. No state is kept between calls.
constexpr std::array<std::string_view, 13> kTextExtensions = {
    "txt", "ini", "xml", "json", "psc", "lst", "csv", "html", "cfg", "log", "toml", "yaml", "md"};

std::string_view AsChars(std::span<const std::uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

bool StartsWith(std::span<const std::uint8_t> b, std::initializer_list<std::uint8_t> mark) {
    // The size test must come first: std::equal reads as many bytes of b as the mark has.
    return b.size() >= mark.size() && std::equal(mark.begin(), mark.end(), b.begin());
}

std::optional<TTextEncoding> ByteOrderMark(std::span<const std::uint8_t> b) {
    if (StartsWith(b, {0xEF, 0xBB, 0xBF})) return TTextEncoding::Utf8Bom;
    if (StartsWith(b, {0xFF, 0xFE})) return TTextEncoding::Utf16Le;
    if (StartsWith(b, {0xFE, 0xFF})) return TTextEncoding::Utf16Be;
    return std::nullopt;
}

std::size_t MarkLength(TTextEncoding e) {
    switch (e) {
    case TTextEncoding::Utf8Bom:
        return 3;
    case TTextEncoding::Utf16Le:
    case TTextEncoding::Utf16Be:
        return 2;
    default:
        return 0;
    }
}

// Counts what speaks against text. A zero character never occurs in text;
// other control characters but tab, line feed, form feed and carriage
// return are allowed in a few.
class Printability {
  public:
    void Add(char32_t c, bool defined = true) {
        // Every character counts towards the total, odd or not, so the limit in MostlyPrintable is
        // a share of the text.
        ++total_;
        if (c == 0) zero_ = true;
        const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') ||
                             (c >= 0x7F && c < 0xA0);
        if (control || !defined) ++odd_;
    }
    // One odd character in twenty is the limit: 5 in 100 pass, 6 do not. A single zero fails at
    // any length, and an empty text passes.
    bool MostlyPrintable() const { return !zero_ && odd_ * 20 <= total_; }

  private:
    std::size_t total_ = 0, odd_ = 0;
    bool zero_ = false;
};

bool PrintableUtf8(std::string_view s) {
    Printability p;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        if (b < 0x80) {
            p.Add(b);
            ++i;
            continue;
        }
        const int n = utf8::CharLength(s.substr(i));
        if (n <= 0) break; // the cut-off end; ill-formed text is refused before
        // The lead byte keeps 7 - n payload bits, and each continuation byte adds six. E2 82 AC
        // has n = 3: 0xE2 & 0x0F is 2, then 0x82, then 0x20AC.
        char32_t cp = b & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
        p.Add(cp);
        i += static_cast<std::size_t>(n);
    }
    return p.MostlyPrintable();
}

bool UndefinedInCp1252(std::uint8_t b) {
    return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

bool PrintableCp1252(std::string_view s) {
    Printability p;
    for (char c : s) {
        const auto b = static_cast<std::uint8_t>(c);
        // 0x80..0x9F are letters and signs in this code page, not controls.
        if (b >= 0x80)
            p.Add(U'a', !UndefinedInCp1252(b));
        else
            p.Add(b);
    }
    return p.MostlyPrintable();
}

char16_t Unit(std::span<const std::uint8_t> b, std::size_t i, bool bigEndian) {
    // The caller must make sure that i + 1 is inside b. The bytes 41 00 give 0x0041 in little
    // endian and 0x4100 in big endian.
    return bigEndian ? static_cast<char16_t>(b[i] << 8 | b[i + 1])
                     : static_cast<char16_t>(b[i] | b[i + 1] << 8);
}

bool PrintableUtf16(std::span<const std::uint8_t> b, bool bigEndian) {
    Printability p;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        const char16_t u = Unit(b, i, bigEndian);
        // A lone surrogate is no character; counted as one that is not.
        p.Add(u >= 0xD800 && u <= 0xDFFF ? U'a' : u, !(u >= 0xDC00 && u <= 0xDFFF));
        // A valid pair counts as one character. Skipping its low half here keeps that half from
        // being counted as undefined on the next round.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
            const char16_t next = Unit(b, i + 2, bigEndian);
            if (next >= 0xDC00 && next <= 0xDFFF) i += 2;
        }
    }
    return p.MostlyPrintable();
}

// UTF-8 that is well-formed but for a character cut off at the end when
// the text goes on.
bool ValidUtf8(std::string_view s, bool complete) {
    // With the whole text at hand a character cut off at the end is a real error, so nothing is
    // dropped then.
    if (!complete) {
        // Drop a lead byte and its continuations that the cut split.
        for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
            const auto b = static_cast<std::uint8_t>(s[s.size() - back]);
            if ((b & 0xC0) == 0x80) continue;
            // Only a negative length means cut off; an ill-formed end stays and makes Valid fail.
            // For a text ending in E2 82 the loop passes 82, finds E2 at back = 2 and drops both
            // bytes.
            if (b >= 0xC0 && utf8::CharLength(s.substr(s.size() - back)) < 0) s.remove_suffix(back);
            break;
        }
    }
    return utf8::Valid(s);
}

// UTF-16 without a byte order mark, as some editors write it: text with
// mostly ASCII has a zero byte at every other position.
std::optional<TTextEncoding> UnmarkedUtf16(std::span<const std::uint8_t> b) {
    // Fewer than two units say too little about where the zeros lie.
    if (b.size() < 4) return std::nullopt;
    std::size_t zeroEven = 0, zeroOdd = 0;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        zeroEven += b[i] == 0;
        zeroOdd += b[i + 1] == 0;
    }
    const std::size_t units = b.size() / 2;
    // Little endian puts the zero high byte of an ASCII character at the odd position. At least
    // 70% of the units must have it there and under 10% at the other: "Hi!" and a line feed give 4
    // and 0 of 4 units. A block of zeros fails both tests, as both counts are high.
    if (zeroOdd * 10 >= units * 7 && zeroEven * 10 < units) return TTextEncoding::Utf16Le;
    if (zeroEven * 10 >= units * 7 && zeroOdd * 10 < units) return TTextEncoding::Utf16Be;
    return std::nullopt;
}

// How much of head, the first part of a longer text, to decode so that no
// character is split at its end.
std::size_t CutAt(std::span<const std::uint8_t> head, TTextEncoding e) {
    std::size_t cut = head.size();
    switch (e) {
    case TTextEncoding::Utf8:
    case TTextEncoding::Utf8Bom:
        // The last lead byte, when its character goes on past the end.
        for (std::size_t back = 1; back <= 4 && back <= cut; ++back) {
            const std::uint8_t b = head[cut - back];
            if ((b & 0xC0) == 0x80) continue;
            // An ill-formed sequence gives 0, not a negative length, and is left in for the
            // decoder to replace.
            if (b >= 0xC0 && utf8::CharLength(AsChars(head.subspan(cut - back))) < 0) cut -= back;
            break;
        }
        return cut;
    case TTextEncoding::Utf16Le:
    case TTextEncoding::Utf16Be:
        // Half a unit at the end is dropped first, so that the last whole unit can be looked at. A
        // high surrogate there waits for a partner beyond the cut and goes too.
        cut &= ~std::size_t{1};
        if (cut >= 2) {
            const char16_t last = Unit(head, cut - 2, e == TTextEncoding::Utf16Be);
            if (last >= 0xD800 && last <= 0xDBFF) cut -= 2;
        }
        return cut;
    case TTextEncoding::Cp1252:
        break;
    }
    return cut;
}

void AppendUtf16(std::string& out, std::span<const std::uint8_t> b, bool bigEndian) {
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        char32_t c = Unit(b, i, bigEndian);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < b.size()) {
            const char16_t low = Unit(b, i + 2, bigEndian);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits above 0x10000. D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A surrogate still here has no partner and cannot be written as UTF-8. Zeros are replaced
        // now as well, so ReplaceZeros finds none in this output.
        if ((c >= 0xD800 && c <= 0xDFFF) || c == 0) c = utf8::kReplacement;
        utf8::Append(out, c);
    }
    if (b.size() % 2) utf8::Append(out, utf8::kReplacement);
}

// Zero characters, which some widgets take for the end of the text.
void ReplaceZeros(std::string& s, std::size_t from) {
    static const std::string kReplacement = "\xEF\xBF\xBD";
    // Texts without a zero, the usual case, are left as they are and not copied.
    if (s.find('\0', from) == std::string::npos) return;
    std::string out = s.substr(0, from);
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '\0')
            out += kReplacement;
        else
            out += s[i];
    }
    s = std::move(out);
}

} // namespace

const char* TextEncodingName(TTextEncoding encoding) {
    switch (encoding) {
    case TTextEncoding::Utf8:
        return "UTF-8";
    case TTextEncoding::Utf8Bom:
        return "UTF-8 with BOM";
    case TTextEncoding::Utf16Le:
        return "UTF-16 LE";
    case TTextEncoding::Utf16Be:
        return "UTF-16 BE";
    case TTextEncoding::Cp1252:
        break;
    }
    return "Windows-1252";
}

bool HasTextExtension(std::string_view name) {
    // Searching for separators along with the dot keeps a folder's dot from counting:
    // "a.txt/readme" stops at the slash and has no extension. ".ini" counts as having one.
    const std::size_t dot = name.find_last_of("./\\");
    if (dot == std::string_view::npos || name[dot] != '.') return false;
    const std::string_view ext = name.substr(dot + 1);
    return std::any_of(kTextExtensions.begin(), kTextExtensions.end(),
                       [ext](std::string_view e) { return SameTextAscii(e, ext); });
}

std::optional<TTextEncoding> DetectTextEncoding(std::span<const std::uint8_t> bytes, bool complete) {
    if (const std::optional<TTextEncoding> marked = ByteOrderMark(bytes)) {
        const auto rest = bytes.subspan(MarkLength(*marked));
        const bool ok = *marked == TTextEncoding::Utf8Bom
                            ? ValidUtf8(AsChars(rest), complete) && PrintableUtf8(AsChars(rest))
                            : PrintableUtf16(rest, *marked == TTextEncoding::Utf16Be);
        if (ok) return marked;
        // A marked text that fails its own check is refused outright; trying Windows-1252 next
        // would take the mark for letters.
        return std::nullopt;
    }
    const std::string_view s = AsChars(bytes);
    if (ValidUtf8(s, complete)) {
        if (PrintableUtf8(s)) return TTextEncoding::Utf8;
        // Well-formed UTF-8 with too many controls or a zero counts as binary. This also turns
        // away ASCII in unmarked UTF-16, whose zero bytes are valid UTF-8; PreviewText picks that
        // up by the extension.
        return std::nullopt;
    }
    if (PrintableCp1252(s)) return TTextEncoding::Cp1252;
    return std::nullopt;
}

std::string DecodeText(std::span<const std::uint8_t> bytes, TTextEncoding encoding) {
    std::string out;
    switch (encoding) {
    case TTextEncoding::Utf8:
    case TTextEncoding::Utf8Bom:
        out.reserve(bytes.size());
        utf8::AppendRepaired(out, AsChars(bytes));
        break;
    case TTextEncoding::Utf16Le:
    case TTextEncoding::Utf16Be:
        // A two-byte unit becomes at most three bytes of UTF-8, and a four-byte pair becomes four,
        // so this is enough but for an odd last byte.
        out.reserve(bytes.size() * 3 / 2);
        AppendUtf16(out, bytes, encoding == TTextEncoding::Utf16Be);
        break;
    case TTextEncoding::Cp1252:
        out.reserve(bytes.size() + bytes.size() / 4);
        AppendCp1252AsUtf8(out, AsChars(bytes));
        break;
    }
    ReplaceZeros(out, 0);
    return out;
}

std::optional<TTextPreview> PreviewText(std::string_view Name, std::span<const std::uint8_t> Bytes,
                                        std::uint64_t TotalBytes) {
    TTextPreview p;
    // Covers a total of 0, and keeps the total from falling below what was handed in.
    p.TotalBytes = std::max<std::uint64_t>(TotalBytes, Bytes.size());
    // Only the part that is shown is looked at.
    const std::span<const std::uint8_t> head = Bytes.first(std::min(Bytes.size(), kTextPreviewLimit));
    const bool complete = head.size() == p.TotalBytes;
    std::optional<TTextEncoding> encoding = DetectTextEncoding(head, complete);
    if (!encoding) {
        if (!HasTextExtension(Name)) return std::nullopt;
        // The bytes have failed detection, so these guesses skip the printability tests. The mark
        // comes first, then the pattern of zeros, which must precede the UTF-8 check because such
        // bytes can pass it.
        if (!(encoding = ByteOrderMark(head)) && !(encoding = UnmarkedUtf16(head)))
            encoding = ValidUtf8(AsChars(head), complete) ? TTextEncoding::Utf8 : TTextEncoding::Cp1252;
    }
    p.Encoding = *encoding;
    // Without a mark the empty optional never equals the encoding, so nothing is skipped.
    const std::size_t mark = ByteOrderMark(head) == encoding ? MarkLength(*encoding) : 0;
    // The maximum keeps end - mark from wrapping below zero.
    const std::size_t end = std::max(mark, complete ? head.size() : CutAt(head, *encoding));
    // Counts the mark too, so that a text shown whole has ShownBytes equal to TotalBytes.
    p.ShownBytes = end;
    p.Truncated = end < p.TotalBytes;
    p.Text = DecodeText(head.subspan(mark, end - mark), *encoding);
    if (p.Truncated)
        p.Note = "Only the first " + ByteSizeText(end) + " of " + ByteSizeText(p.TotalBytes) +
                 " are shown.";
    return p;
}
