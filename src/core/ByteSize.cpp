// SPDX-License-Identifier: GPL-3.0-or-later
#include "ByteSize.h"

#include <cmath>
#include <cstdio>
#include <iterator>

// Divides by 1024 until the value drops below 1024 or TB is reached, so larger counts stay in TB.
// Counts under 1024 are printed exactly.
std::string ByteSizeText(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // Whole numbers stay whole ("4 MB"); others keep one decimal below 100.
    const double tenths = std::round(value * 10);
    // 5.3 gives 53 tenths and keeps its decimal; 4.04 gives 40 and prints as "4"; 99.96 rounds to
    // 1000 and prints as "100".
    if (tenths >= 1000 || static_cast<std::uint64_t>(tenths) % 10 == 0)
        std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}
