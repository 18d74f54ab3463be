// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginList.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ByteReader.h"
#include "Cp1252.h"
#include "EntryData.h"
#include "FolderWalk.h"
#include "SafeOutput.h"
#include "SmallFiles.h"
#include "Text.h"

namespace {

// Calls line(text, number) for each line, trimmed, without blanks and '#'
// comments; number counts from 1.
template <typename F> void EachLine(std::string_view bytes, F line) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::size_t number = 0;
    for (std::string_view text; NextLine(bytes, text);) {
        ++number;
        text = TrimBlank(text);
        if (!text.empty() && text[0] != '#') line(text, number);
    }
}

// A plugin name as the games write it: no folder, no control characters.
bool PlausibleName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    // Without the cast, a signed char would make bytes from 0x80 up negative and get accented
    // names refused.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\') return false;
    return true;
}

// Refused lines that hold a control character (a NUL cuts a name short),
// which the caller warns of; other implausible names are skipped quietly.
void NoteRefused(std::string_view text, std::size_t number, std::vector<std::size_t>* refused) {
    if (refused && HasControlCharacter(text)) refused->push_back(number);
}

} // namespace

std::vector<TPluginLine> ParsePluginsTxt(std::string_view Bytes, bool StarMarksActive,
                                         std::vector<std::size_t>* Refused) {
    std::vector<TPluginLine> lines;
    EachLine(Bytes, [&](std::string_view text, std::size_t number) {
        const bool star = text[0] == '*';
        if (star) text = TrimBlank(text.substr(1));
        if (!PlausibleName(text)) return NoteRefused(text, number, Refused);
        lines.push_back({Cp1252ToUtf8(text), star || !StarMarksActive});
    });
    return lines;
}

std::vector<std::string> ParseCccFile(std::string_view Bytes, std::vector<std::size_t>* Refused) {
    std::vector<std::string> names;
    EachLine(Bytes, [&](std::string_view text, std::size_t number) {
        if (PlausibleName(text))
            names.push_back(Cp1252ToUtf8(text));
        else
            NoteRefused(text, number, Refused);
    });
    return names;
}

bool ParsePluginFlags(const std::uint8_t* Data, std::size_t Size, std::uint32_t& Flags) {
    ByteReader r(Data, Size);
    char type[4];
    std::uint32_t size = 0;
    if (!r.tag(type) || !r.u32(size)) return false;
    // TES4: type, data size, flags. TES3: type, data size, 4 unused bytes, flags.
    if (std::memcmp(type, "TES4", 4) == 0) return r.u32(Flags);
    if (std::memcmp(type, "TES3", 4) == 0) return r.skip(4) && r.u32(Flags);
    return false;
}

bool ReadPluginFlags(const std::string& Path, std::uint32_t& Flags) {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // TES3 needs the most: its flags occupy bytes 12 to 15, while those of TES4 end at byte 11. A
    // shorter read is passed on with its real length.
    std::uint8_t head[16];
    ssize_t n;
    do
        n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 && ParsePluginFlags(head, static_cast<std::size_t>(n), Flags);
}

bool HasMasterExtension(std::string_view Name) {
    if (Name.size() < 4) return false;
    const std::string ext = LowerAscii(Name.substr(Name.size() - 4));
    return ext == ".esm" || ext == ".esl";
}
