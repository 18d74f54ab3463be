// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameHash.h"

#include <array>
#include <string>

namespace {

// Only ASCII letters are folded; bytes from 0x80 up pass unchanged. The unsigned result keeps them
// from being sign-extended in the hashes.
std::uint8_t Fold(char c) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return static_cast<std::uint8_t>(c);
}

// h = h * 0x1003F + byte over the bytes, modulo 2^32.
std::uint32_t Rolling(std::string_view bytes) {
    std::uint32_t h = 0;
    for (char c : bytes) h = h * 0x1003Fu + Fold(c);
    return h;
}

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

} // namespace

std::uint64_t BsaNameHash(std::string_view Name, bool Folder) {
    std::string_view root = Name, ext;
    if (!Folder) {
        const std::size_t dot = Name.rfind('.');
        if (dot != std::string_view::npos) {
            root = Name.substr(0, dot);
            ext = Name.substr(dot);
        }
    }
    const std::size_t n = root.size();
    std::uint32_t low = 0;
    if (n > 0) {
        low = Fold(root[n - 1]);
        if (n > 2) low |= std::uint32_t{Fold(root[n - 2])} << 8;
        low |= static_cast<std::uint32_t>(n) << 16;
        low |= std::uint32_t{Fold(root[0])} << 24;
    }
    // Five extensions mark the low word: each adds 0x80 to some of its bytes.
    // The addition is byte by byte, every byte wrapping on its own (the carry
    // is lost), which sets the top bit of a byte holding an ASCII letter but
    // clears it on a byte of 0x80 or above, as the games compute it.
    struct TMark {
        std::string_view ext;
        std::uint32_t adds; // the 0x80s added, one per byte
    };
    static constexpr TMark kMarks[] = {
        {".kf", 0x00000080u},  {".nif", 0x00008000u},  {".dds", 0x00008080u},
        {".wav", 0x80000000u}, {".adp", 0x80008000u},
    };
    std::string lowered;
    for (char c : ext) lowered += static_cast<char>(Fold(c));
    for (const TMark& mark : kMarks) {
        if (lowered != mark.ext) continue;
        std::uint32_t sum = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t byte = ((low >> shift) + (mark.adds >> shift)) & 0xFFu;
            sum |= byte << shift;
        }
        low = sum;
        break;
    }
    const std::uint32_t h2 = n > 3 ? Rolling(root.substr(1, n - 3)) : 0;
    const std::uint32_t high = h2 + Rolling(ext);
    return std::uint64_t{high} << 32 | low;
}

std::uint32_t Ba2NameHash(std::string_view Text) {
    std::uint32_t crc = 0;
    for (char c : Text) crc = kCrcTable[(crc ^ Fold(c)) & 0xFF] ^ (crc >> 8);
    return crc;
}
