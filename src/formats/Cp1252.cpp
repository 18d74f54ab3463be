#include "Cp1252.h"

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    AppendCp1252AsUtf8(out, bytes);
    return out;
}

std::size_t Cp1252Utf8Length(std::string_view bytes) {
    std::size_t n = 0;
    for (char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        n += b < 0x80 ? 1 : (b < 0xA0 ? kCp1252High[b - 0x80] : b) < 0x800 ? 2 : 3;
    }
    return n;
}
