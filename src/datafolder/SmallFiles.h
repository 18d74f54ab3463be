// SPDX-License-Identifier: GPL-3.0-or-later
// The small text files a Data folder brings along (ini files, Plugins.txt,
// .ccc, a mod manager's lists): reading one whole, with bounds, and trimming
// their lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads a small file whole: opened without blocking, refused at once when
// it is anything but a regular file (a FIFO, a device) or claims more than
// MaxSize bytes, then read. false with a message in Error. Every file a
// Data folder brings along (ini files, Plugins.txt, .ccc) is read so.
bool ReadSmallFile(const std::string& Path, std::string& Bytes, std::string& Error,
                   std::size_t MaxSize = std::size_t{4} << 20);

// Trims spaces and tabs at both ends.
std::string_view TrimBlank(std::string_view Text);

// Takes the next line of Text (ended by LF, CR or CR LF) into Line; false
// once Text is empty.
bool NextLine(std::string_view& Text, std::string_view& Line);
