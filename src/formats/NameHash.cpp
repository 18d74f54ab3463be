/*
 * Computes the two name hashes from bytes folded to lower case and backslashes. The BSA hash packs
 * the ends and length of the name into its low half and a rolling hash of the rest into its high
 * half, while the BA2 hash is a table-driven CRC.
 */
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
        // Only the last dot splits, and ext keeps it: "a.b.nif" gives "a.b" and ".nif". A folder
        // is hashed whole, dots included.
        const std::size_t dot = Name.rfind('.');
        if (dot != std::string_view::npos) {
            root = Name.substr(0, dot);
            ext = Name.substr(dot);
        }
    }
    const std::size_t n = root.size();
    std::uint32_t low = 0;
    if (n > 0) {
        // From the lowest byte up: last character, the one before it (for three or more), length,
        // first character. "abc" gives 0x61036263.
        low = Fold(root[n - 1]);
        if (n > 2) low |= std::uint32_t{Fold(root[n - 2])} << 8;
        low |= static_cast<std::uint32_t>(n) << 16;
        low |= std::uint32_t{Fold(root[0])} << 24;
    }
    std::string lowered;
    for (char c : ext) lowered += static_cast<char>(Fold(c));
    if (lowered == ".kf")
        low |= 0x80;
    else if (lowered == ".nif")
        low |= 0x8000;
    else if (lowered == ".dds")
        low |= 0x8080;
    else if (lowered == ".wav")
        low |= 0x80000000u;
    // The middle leaves out the first character and the last two, which low already holds:
    // "abcdef" hashes "bcd" here. The n > 3 test also keeps n - 3 from wrapping round for short
    // names.
    const std::uint32_t h2 = n > 3 ? Rolling(root.substr(1, n - 3)) : 0;
    const std::uint32_t high = h2 + Rolling(ext);
    return std::uint64_t{high} << 32 | low;
}

std::uint32_t Ba2NameHash(std::string_view Text) {
    std::uint32_t crc = 0;
    for (char c : Text) crc = kCrcTable[(crc ^ Fold(c)) & 0xFF] ^ (crc >> 8);
    return crc;
}
