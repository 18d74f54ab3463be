// SPDX-License-Identifier: GPL-3.0-or-later
// Names quoted in messages: control characters spelled out, the rest as is.
#include <gtest/gtest.h>

#include "Text.h"

TEST(Quoted, SpellsOutControlCharacters) {
    const struct {
        std::string name, quoted;
    } cases[] = {
        {"plain\\name.dds", "\"plain\\name.dds\""},
        {"", "\"\""},
        {"\x1b]0;title\x07", "\"\\x1b]0;title\\x07\""},
        {"a\nb\rc\td", "\"a\\x0ab\\x0dc\\x09d\""},
        {std::string("nul\0x", 5), "\"nul\\x00x\""},
        {"del\x7f", "\"del\\x7f\""},
        {"caf\xc3\xa9 \xe9", "\"caf\xc3\xa9 \xe9\""}, // bytes above 0x7F stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Quoted(c.name), c.quoted);
        EXPECT_EQ('"' + Printable(c.name) + '"', c.quoted);
    }
}

// Names are checked several bytes at a time: a control character is found
// wherever it stands, in names shorter and longer than such a step.
TEST(Quoted, ControlCharacterAtEveryPlace) {
    int checked = 0;
    for (std::size_t length = 1; length <= 20; ++length)
        for (std::size_t at = 0; at < length; ++at)
            for (const char control : {'\x00', '\x1f', '\x7f', '\n'}) {
                std::string name(length, 'n');
                name[at] = control;
                static const char kHex[] = "0123456789abcdef";
                const auto b = static_cast<unsigned char>(control);
                const std::string want = std::string(at, 'n') + "\\x" + kHex[b >> 4] +
                                         kHex[b & 15] + std::string(length - at - 1, 'n');
                EXPECT_EQ(Printable(name), want) << "length " << length << ", at " << at;
                ++checked;
            }
    EXPECT_EQ(Printable("\001bcdefgh\002ij\003"), "\\x01bcdefgh\\x02ij\\x03");
    // Bytes just past the control range stay as they are.
    EXPECT_EQ(Printable(" !~\x80\xff abcdefgh \x20\x7e"), " !~\x80\xff abcdefgh \x20\x7e");
    EXPECT_EQ(checked, 20 * 21 / 2 * 4);
}
