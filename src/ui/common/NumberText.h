// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers as the windows write them: byte counts rounded to kilobytes or
// megabytes, and counts of things with their digits grouped.
#pragma once

#include <cstdint>

#include <QString>

// A byte count as the list and the status panel show it: "1023 b",
// "1,50 Kb", "1 024,00 Kb", "5 120,00 Mb" (the decimal separator is the
// user's locale's: "1.50 Kb" in English).
QString FormatSize(std::int64_t Size);

// A total of sizes, and how many sizes that could not be read it leaves
// out: "10,63 Kb", "10,63 Kb, 1 size unknown".
QString TotalSizeText(std::int64_t Total, std::int64_t Unknown);

// A count with its digits grouped by threes and the noun after it, singular
// for one: "1 file", "1 234 files".
QString FormatCount(std::int64_t Count, const char* Singular, const char* Plural);
