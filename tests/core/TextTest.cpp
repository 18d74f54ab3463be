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
