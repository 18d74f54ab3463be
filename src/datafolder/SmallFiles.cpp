// SPDX-License-Identifier: GPL-3.0-or-later
#include "SmallFiles.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Text.h"

// Reads a small file into memory under a size limit and cuts text into trimmed lines. NextLine
// consumes the caller's view from the front, and TrimBlank narrows a line; both hand out views
// into the same bytes without copying, so the buffer must outlive the lines.
std::string_view TrimBlank(std::string_view Text) {
    const std::size_t first = Text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = Text.find_last_not_of(" \t");
    return Text.substr(first, last - first + 1);
}

bool ReadSmallFile(const std::string& Path, std::string& Bytes, std::string& Error,
                   std::size_t MaxSize) {
    Bytes.clear();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could refuse it.
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Error = WithReason("Can't read " + Quoted(Path), errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Error = "Can't read " + Quoted(Path) + ": not a regular file";
        ::close(fd);
        return false;
    }
    // The size it claims is checked before anything is read; reading still
    // stops at MaxSize should the file grow meanwhile.
    if (static_cast<std::uint64_t>(st.st_size) > MaxSize) {
        Error = "Can't read " + Quoted(Path) + ": the file is too large";
        ::close(fd);
        return false;
    }
    Bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Error = WithReason("Can't read " + Quoted(Path), errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // Checked before appending, so Bytes never grows past MaxSize. On this failure it keeps
        // what was read so far; go by the return value.
        if (Bytes.size() + static_cast<std::size_t>(n) > MaxSize) {
            Error = "Can't read " + Quoted(Path) + ": the file is too large";
            ::close(fd);
            return false;
        }
        Bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool NextLine(std::string_view& Text, std::string_view& Line) {
    if (Text.empty()) return false;
    const std::size_t end = Text.find_first_of("\r\n");
    Line = Text.substr(0, end);
    if (end == std::string_view::npos) {
        Text = {};
    } else {
        // CR LF counts as one line end; taken as two, it would add an empty line and upset callers
        // that number lines. "a\r\n\r\nb" gives "a", "" and "b", and a final line end adds no
        // further line.
        const bool crlf = Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n';
        Text.remove_prefix(end + (crlf ? 2 : 1));
    }
    return true;
}
