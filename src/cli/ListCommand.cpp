// SPDX-License-Identifier: GPL-3.0-or-later
// pelkran-cli list: one line per file of an archive, or of those whose path
// --match (a pattern with * and ?) or --regex selects; of several archives,
// each line then led by its archive.
#include <algorithm>
#include <locale>
#include <optional>
#include <regex>

#include "Bsa.h"
#include "Cli.h"
#include "Options.h"

namespace cli {
namespace {

// A regular expression is searched in this many bytes of a path at most:
// std::regex recurses and backtracks, and a path of an archive is short.
constexpr std::size_t kRegexPathLimit = 1024;

// The code points of UTF-8 text (a byte that starts no sequence stands for
// itself), lower-cased as the C.UTF-8 locale does, so that a pattern
// ignores case beyond ASCII too.
std::u32string Folded(std::string_view text) {
    static const std::ctype<wchar_t>* ctype = [] {
        try {
            static const std::locale utf8("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>>(utf8);
        } catch (const std::exception&) {
            return static_cast<const std::ctype<wchar_t>*>(nullptr);
        }
    }();
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const int length = b < 0x80         ? 1
                           : (b >> 5) == 6  ? 2
                           : (b >> 4) == 14 ? 3
                           : (b >> 3) == 30 ? 4
                                            : 0;
        char32_t c = b;
        if (length > 1 && i + length <= text.size()) {
            c = b & (0xFF >> (length + 1));
            for (int k = 1; k < length; ++k)
                c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += length;
        } else {
            ++i;
        }
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        else if (c >= 0x80 && ctype)
            c = static_cast<char32_t>(ctype->tolower(static_cast<wchar_t>(c)));
        out.push_back(c);
    }
    return out;
}

// '*' any run of characters, '?' one, over the whole of Text; a mismatch
// resumes after the last '*', so that the time stays linear in practice.
bool WildcardMatch(const std::u32string& pattern, const std::u32string& text) {
    std::size_t p = 0, t = 0, starP = std::u32string::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starT = t;
        } else if (starP != std::u32string::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

// Which paths are listed: all, those a pattern matches whole, or those a
// regular expression is found in.
struct TFilter {
    std::optional<std::u32string> pattern;
    std::optional<std::regex> regex;
    bool Selects(const std::string& path) const {
        if (regex) {
            try {
                return std::regex_search(path.begin(),
                                         path.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(path.size(), kRegexPathLimit)),
                                         *regex);
            } catch (const std::regex_error&) {
                return false; // too complex for this path
            }
        }
        return !pattern || WildcardMatch(*pattern, Folded(path));
    }
};

// Named: each line starts with the archive as given, and a tab.
int List(const std::string& path, const TFilter& filter, bool named) {
    TBSA archive;
    if (std::string msg = archive.Load(path, nullptr, gEncoding); !msg.empty()) {
        Error(msg);
        return kUnusable;
    }
    TStdout out;
    std::size_t unreadable = 0;
    for (TBSAFolder* folder : archive.getFolders()) {
        for (TBSAFile& file : folder->Files) {
            if (filter.pattern || filter.regex) {
                // A file at the root is matched and listed by its name alone.
                const std::string whole = folder->Name.empty()
                                              ? std::string(file.Name)
                                              : folder->Name + '\\' + std::string(file.Name);
                if (!filter.Selects(whole)) continue;
            }
            if (named) {
                out.Printable(path);
                out << '\t';
            }
            if (!folder->Name.empty()) { // a file at the root is listed by its name alone
                out.Printable(folder->Name);
                out << '\\';
            }
            out.Printable(file.Name);
            out << '\t';
            if (const std::int64_t size = file.GetRealSize(); size >= 0) {
                out.Number(size);
            } else {
                out << '?';
                ++unreadable;
            }
            out << '\t';
            out.Number(file.DataSize);
            out << (file.Compressed ? "\tcompressed\n" : "\tstored\n");
            out.Step();
        }
    }
    if (!out.Finish()) return kUnusable;
    if (unreadable) {
        Error(std::to_string(unreadable) + " sizes could not be read");
        return kSomeFailed;
    }
    return kOk;
}

int Run(const std::vector<std::string>& args) {
    TParsedArgs parsed;
    if (!ParseOptions(args, {{"--match", true}, {"--regex", false}}, parsed)) return Usage();
    if (parsed.Operands.empty()) {
        Error("wrong arguments");
        return Usage();
    }
    TFilter filter;
    const auto match = parsed.Values.find("--match");
    const bool regex = parsed.Flags.count("--regex") > 0;
    if (regex && match == parsed.Values.end()) {
        Error("--regex needs --match PATTERN");
        return kUnusable;
    }
    if (match != parsed.Values.end()) {
        if (regex) {
            try {
                filter.regex.emplace(match->second, std::regex::ECMAScript | std::regex::icase);
            } catch (const std::regex_error& e) {
                Error("bad regular expression " + Quoted(match->second) + ": " + e.what());
                return kUnusable;
            }
        } else {
            filter.pattern = Folded(match->second);
        }
    }
    // Each archive in turn; one that cannot be read is told and the others
    // listed, the worst status given.
    int status = kOk;
    for (const std::string& path : parsed.Operands)
        status = std::max(status, List(path, filter, parsed.Operands.size() > 1));
    return status;
}

} // namespace

extern const TCommand kListCommand = {
    "list",
    "  pelkran-cli list ARCHIVE... [--match PATTERN [--regex]]\n",
    "list     prints one line per file: folder\\name, uncompressed size, size of\n"
    "         the data block in the archive, and 'compressed' or 'stored',\n"
    "         separated by tabs. Control characters in names (bytes below\n"
    "         0x20, and 0x7F) are printed as \\xHH, e.g. a newline as \\x0a; a\n"
    "         size that cannot be read is printed as '?' (exit status 1).\n"
    "         --match PATTERN lists only the files whose whole folder\\name\n"
    "         PATTERN matches, ignoring case: '*' any run of characters, '?'\n"
    "         one character, as the window's find bar. With --regex, PATTERN\n"
    "         is an ECMAScript regular expression searched in folder\\name\n"
    "         (its first 1024 bytes), ignoring ASCII case; a bad one exits\n"
    "         with status 2.\n"
    "         With several archives each line starts with its archive, as\n"
    "         given, and a tab; one that cannot be read is told on standard\n"
    "         error and the others listed (exit status 2).\n",
    Run,
};

} // namespace cli
