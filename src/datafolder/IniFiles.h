// SPDX-License-Identifier: GPL-3.0-or-later
// Game ini files as the games read them: "[Section]" lines, "key=value"
// lines, ';' or '#' starting a comment line. Sections and keys are compared
// without regard to case; within one file the first value of a key wins (a
// key repeated, or set again in a second section of the same name, is
// ignored), as the Windows profile functions the games use return it. The
// text is Windows-1252, or UTF-8 after a UTF-8 byte order mark, and kept as
// UTF-8. Values are trimmed, then a pair of matching quotation marks (" or
// ') around the whole value is dropped, as the profile functions drop it.
// Any bytes are accepted: lines that are none of the above are skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Text.h"
#include <unordered_map>
#include <vector>

class TIniFile {
  public:
    // Reads the file at Path; false with a message in Error when it cannot be
    // read. Files larger than kMaxSize are refused (no game ini is).
    bool Load(const std::string& Path, std::string& Error);
    // Takes the bytes of a file (Windows-1252, or UTF-8 after a byte order
    // mark; CR line ends allowed). KeepQuotes: values are kept as written,
    // quotation marks and all (for files another program reads its own way).
    void Parse(std::string_view Bytes, bool KeepQuotes = false);

    // The value of Key in Section, when the file sets it (possibly to "").
    std::optional<std::string> Get(std::string_view Section, std::string_view Key) const;
    // The line (from 1) that sets Key in Section; 0 when none does.
    std::size_t Line(std::string_view Section, std::string_view Key) const;
    const std::string& Path() const { return path_; }

    static constexpr std::size_t kMaxSize = std::size_t{16} << 20;

  private:
    std::string path_;
    struct Entry {
        std::string value;
        std::size_t line;
    };
    std::unordered_map<std::string, Entry> values_; // by "section\nkey", lower-case
};

// Several ini files of one game, lowest precedence first: a key is taken
// whole from the highest file that sets it.
class TIniChain {
  public:
    void Add(TIniFile File) { files_.push_back(std::move(File)); }
    bool Empty() const { return files_.empty(); }
    const std::vector<TIniFile>& Files() const { return files_; }

    struct Value {
        std::string Text;
        const TIniFile* From = nullptr; // the file that set it
        std::size_t Line = 0;           // the line of From that set it
    };
    // From the highest file that sets it, among the files from index Lowest on.
    std::optional<Value> Get(std::string_view Section, std::string_view Key,
                             std::size_t Lowest = 0) const;

  private:
    std::vector<TIniFile> files_;
};

// A value as the Windows profile functions return it: one pair of matching
// quotation marks (" or ') enclosing the whole of it dropped.
std::string_view UnquoteValue(std::string_view Value);

// A comma-separated list, each item trimmed, empty items dropped.
std::vector<std::string> SplitList(std::string_view Text);
