// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFiles.h"

#include "Cp1252.h"
#include "SmallFiles.h"

namespace {

// The newline keeps the two parts apart: without it, section "ab" with key "c" and section "a"
// with key "bc" would share one entry.
std::string Key(std::string_view section, std::string_view key) {
    std::string k = LowerAscii(section);
    k += '\n';
    k += LowerAscii(key);
    return k;
}

} // namespace

std::string_view UnquoteValue(std::string_view Value) {
    // At least two characters are needed, or a lone quotation mark would count as both the opening
    // and the closing one. The result is a view into Value, so the caller must keep that text
    // alive.
    if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') &&
        Value.back() == Value.front())
        return Value.substr(1, Value.size() - 2);
    return Value;
}

std::vector<std::string> SplitList(std::string_view Text) {
    std::vector<std::string> items;
    while (!Text.empty()) {
        const std::size_t comma = Text.find(',');
        const std::string_view item = TrimBlank(Text.substr(0, comma));
        if (!item.empty()) items.emplace_back(item);
        // Leaving here matters: npos + 1 wraps to 0, which would remove nothing and loop forever.
        if (comma == std::string_view::npos) break;
        Text.remove_prefix(comma + 1);
    }
    return items;
}

bool TIniFile::Load(const std::string& Path, std::string& Error) {
    path_ = Path;
    // Cleared before reading, so a Load that fails leaves the new path with no values from the
    // file before.
    values_.clear();
    std::string text;
    if (!ReadSmallFile(Path, text, Error, kMaxSize)) return false;
    Parse(text);
    return true;
}

void TIniFile::Parse(std::string_view Bytes, bool KeepQuotes) {
    // Windows-1252, as the games' profile functions read it; UTF-8 when the
    // file says so with a byte order mark.
    std::string decoded;
    std::string_view Text = Bytes;
    if (Text.substr(0, 3) == "\xEF\xBB\xBF") {
        Text.remove_prefix(3);
    } else {
        decoded = Cp1252ToUtf8(Text);
        Text = decoded;
    }
    std::string section;
    std::size_t number = 0;
    for (std::string_view line; NextLine(Text, line);) {
        ++number;
        line = TrimBlank(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // A header without ']' leaves the section before it in force. Text after the ']' is
            // ignored.
            if (close != std::string_view::npos) section = TrimBlank(line.substr(1, close - 1));
            continue;
        }
        // The split is at the first '=', so a value may itself contain '='.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = TrimBlank(line.substr(0, eq));
        if (key.empty()) continue;
        // The first occurrence of a key wins, also over a later section of
        // the same name.
        const std::string_view value = TrimBlank(line.substr(eq + 1));
        values_.emplace(Key(section, key),
                        Entry{std::string(KeepQuotes ? value : UnquoteValue(value)), number});
    }
}

std::optional<std::string> TIniFile::Get(std::string_view Section, std::string_view Key_) const {
    const auto it = values_.find(Key(Section, Key_));
    if (it == values_.end()) return std::nullopt;
    return it->second.value;
}

std::size_t TIniFile::Line(std::string_view Section, std::string_view Key_) const {
    const auto it = values_.find(Key(Section, Key_));
    return it == values_.end() ? 0 : it->second.line;
}

std::optional<TIniChain::Value> TIniChain::Get(std::string_view Section, std::string_view Key,
                                               std::size_t Lowest) const {
    // The test runs before the decrement: with three files and Lowest 1, the files tried are 2,
    // then 1. A Lowest at or past the end tries none. From points into files_, so a later Add may
    // leave it dangling.
    for (std::size_t i = files_.size(); i-- > Lowest;)
        if (std::optional<std::string> v = files_[i].Get(Section, Key))
            return Value{std::move(*v), &files_[i], files_[i].Line(Section, Key)};
    return std::nullopt;
}
