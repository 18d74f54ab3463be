// SPDX-License-Identifier: GPL-3.0-or-later
// The name hashes archives index their entries by. Both take names as
// stored in the archive (Windows-1252 bytes); letter case and the kind of
// slash do not matter.
#pragma once

#include <cstdint>
#include <string_view>

// BSA: the 64-bit hash of a folder path (Folder true: no extension) or of a
// file name. The games binary-search folders and files by it.
std::uint64_t BsaNameHash(std::string_view Name, bool Folder);

// BA2: CRC-32 (reflected polynomial 0xEDB88320, starting at 0, no final
// inversion) over the lower-cased bytes, '/' taken as '\'.
std::uint32_t Ba2NameHash(std::string_view Text);
