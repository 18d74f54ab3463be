// SPDX-License-Identifier: GPL-3.0-or-later
// Text made of words and numbers, so that it compresses about as well as the
// text files in real archives do.
#pragma once

#include <cstddef>
#include <random>
#include <string>

inline std::string Words(std::mt19937& rng, std::size_t size) {
    static const char* const kWords[] = {"texture", "mesh",   "normal", "armor",  "iron", "steel",
                                         "sound",   "dragon", "sword",  "shield", "the",  "of",
                                         "and",     "light",  "shadow", "0.25",   "1.0",  "vertex"};
    std::string s;
    s.reserve(size + 16);
    while (s.size() < size) {
        s += kWords[rng() % (sizeof kWords / sizeof *kWords)];
        s += (rng() % 9 == 0) ? '\n' : ' ';
        if (rng() % 5 == 0) s += std::to_string(rng() % 100000);
    }
    s.resize(size);
    return s;
}
