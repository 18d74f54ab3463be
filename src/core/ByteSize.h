// SPDX-License-Identifier: GPL-3.0-or-later
// Byte counts in the short form the preview's notes and information lines
// use: "812 bytes", "64 KB", "5.3 MB", "1.2 GB" (1 KB = 1024 bytes).
#pragma once

#include <cstdint>
#include <string>

std::string ByteSizeText(std::uint64_t bytes);
