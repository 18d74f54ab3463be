// SPDX-License-Identifier: GPL-3.0-or-later
#include "StringTable.h"

#include <cstdio>

#include "ByteReader.h"
#include "Cp1252.h"
#include "Text.h"
#include "Utf8.h"

namespace {

constexpr std::uint64_t kHeaderSize = 8;
constexpr std::uint64_t kRecordSize = 8;

// Overlapping texts could make a small table decode into gigabytes: the
// texts may take this many times the data block (and a megabyte) at most.
constexpr std::uint64_t kOverlapFactor = 16;

// bytes is a view into the table's data block; the text is copied only when ReadStringTable fills
// the entries.
struct RawText {
    std::uint32_t id;
    std::string_view bytes;
};

std::string Damaged(const std::string& why) { return "The string table is damaged: " + why + "."; }

std::string Bytes(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Finds every text in the data block; "" or what is wrong.
std::string FindTexts(ByteReader& directory, std::string_view data, std::uint32_t count,
                      TStringTableKind kind, std::vector<RawText>& texts) {
    // For a data block of 1000 bytes this allows 16000 + 1048576 = 1064576 bytes of text.
    const std::uint64_t most = kOverlapFactor * data.size() + (std::uint64_t{1} << 20);
    std::uint64_t total = 0;
    // ReadStringTable has already checked that count records fit in the file, so a false count
    // cannot reserve more than the file justifies.
    texts.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t id = 0, offset = 0;
        // These reads need no checks because the directory reader spans exactly count records of 8
        // bytes.
        directory.u32(id);
        directory.u32(offset);
        // Captures id by value, so it has to be created after id was read.
        auto name = [id] { return "string " + StringIdText(id); };
        // Equality is refused too, as a text needs at least one byte for its end or length; with
        // an empty data block every record fails here.
        if (offset >= data.size())
            return Damaged(name() + " starts at offset " + std::to_string(offset) +
                           ", past the end of the data block (" + Bytes(data.size()) + ")");
        std::string_view rest = data.substr(offset);
        std::string_view text;
        if (kind == TStringTableKind::Strings) {
            // This kind has no lengths: a text runs to its closing zero, which must lie in the
            // data block.
            const std::size_t end = rest.find('\0');
            if (end == std::string_view::npos)
                return Damaged(name() + " at offset " + std::to_string(offset) +
                               " does not end within the data block");
            text = rest.substr(0, end);
        } else {
            if (rest.size() < 4)
                return Damaged(name() + " at offset " + std::to_string(offset) +
                               " has no room for its length");
            const std::uint32_t length =
                ByteReader::le32(reinterpret_cast<const std::uint8_t*>(rest.data()));
            // The length does not count its own 4 bytes, so they are removed before it is compared
            // with what is left.
            rest.remove_prefix(4);
            if (length > rest.size())
                return Damaged(name() + " at offset " + std::to_string(offset) + " claims " +
                               Bytes(length) + ", but only " + Bytes(rest.size()) +
                               " follow in the data block");
            // The length counts the closing zero; a text ends at its first zero.
            text = rest.substr(0, length);
            // A length of 6 over "Hello" and a zero gives "Hello". If there is no zero, find
            // returns npos and the whole length is kept.
            text = text.substr(0, text.find('\0'));
        }
        // Counted per record, so records that share the same bytes add them up again, as each gets
        // its own copy later.
        total += text.size();
        if (total > most)
            return Damaged("its texts overlap so much that they add up to more than " +
                           Bytes(most));
        texts.push_back({id, text});
    }
    return "";
}

// Decides for the table as a whole: a single text that is not valid UTF-8, such as one with a lone
// byte 0xE9 between ASCII letters, makes it Cp1252. Pure ASCII reads the same either way and is
// reported as Cp1252.
TStringEncoding ChooseEncoding(const std::vector<RawText>& texts) {
    bool beyondAscii = false;
    for (const RawText& t : texts) {
        if (!utf8::Valid(t.bytes)) return TStringEncoding::Cp1252;
        for (char c : t.bytes) beyondAscii |= static_cast<std::uint8_t>(c) >= 0x80;
    }
    return beyondAscii ? TStringEncoding::Utf8 : TStringEncoding::Cp1252;
}

} // namespace

std::optional<TStringTableKind> StringTableKind(std::string_view name) {
    // Dots and separators are searched together, so that a dot in a folder name does not pass for
    // an extension.
    const std::size_t dot = name.find_last_of("./\\");
    if (dot == std::string_view::npos || name[dot] != '.') return std::nullopt;
    const std::string_view ext = name.substr(dot + 1);
    if (SameTextAscii(ext, "strings")) return TStringTableKind::Strings;
    if (SameTextAscii(ext, "dlstrings")) return TStringTableKind::DlStrings;
    if (SameTextAscii(ext, "ilstrings")) return TStringTableKind::IlStrings;
    return std::nullopt;
}

std::string StringIdText(std::uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

TStringTable ReadStringTable(std::span<const std::uint8_t> bytes, TStringTableKind kind,
                             TStringEncoding encoding) {
    TStringTable table;
    ByteReader header(bytes.data(), bytes.size());
    std::uint32_t count = 0, dataSize = 0;
    if (!header.u32(count) || !header.u32(dataSize)) {
        table.Error = Damaged("its " + Bytes(bytes.size()) + " are too few for the header");
        return table;
    }
    // Calculated in 64 bits, so even the largest count cannot wrap. Two strings put the end of the
    // directory at 8 + 8 * 2 = 24, where the data block and its offset 0 begin.
    const std::uint64_t directoryEnd = kHeaderSize + kRecordSize * count;
    if (directoryEnd > bytes.size()) {
        table.Error = Damaged("it claims " + std::to_string(count) + " strings, whose list needs " +
                              Bytes(directoryEnd) + ", but the file has " + Bytes(bytes.size()));
        return table;
    }
    // The check before this one keeps the subtraction from going below 0.
    if (dataSize > bytes.size() - directoryEnd) {
        table.Error = Damaged("its data block claims " + Bytes(dataSize) + ", but only " +
                              Bytes(bytes.size() - directoryEnd) + " follow the list of strings");
        return table;
    }
    ByteReader directory(bytes.data() + kHeaderSize, static_cast<std::size_t>(directoryEnd - kHeaderSize));
    // Covers only the dataSize bytes claimed, so anything after them in the file is ignored.
    const std::string_view data(reinterpret_cast<const char*>(bytes.data() + directoryEnd), dataSize);

    std::vector<RawText> texts;
    // One bad record fails the whole table: Error is set and Entries stays empty.
    if (std::string error = FindTexts(directory, data, count, kind, texts); !error.empty()) {
        table.Error = std::move(error);
        return table;
    }
    // An encoding the caller names is used without looking at the texts.
    table.Encoding = encoding == TStringEncoding::Automatic ? ChooseEncoding(texts) : encoding;
    // Entries keep the order of the directory, and ids that occur twice are kept twice.
    table.Entries.resize(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        TStringEntry& e = table.Entries[i];
        e.Id = texts[i].id;
        if (table.Encoding == TStringEncoding::Utf8)
            utf8::AppendRepaired(e.Text, texts[i].bytes);
        else
            AppendCp1252AsUtf8(e.Text, texts[i].bytes);
    }
    return table;
}
