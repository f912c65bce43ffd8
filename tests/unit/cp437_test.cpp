// The code page 437 table and the UTF-8 conversions both ways.
#include <gtest/gtest.h>

#include "term/cp437.h"

namespace {

TEST(Cp437Test, EveryUpperByteComesBackFromItsCharacter) {
    // A glyph written twice or mistyped in the table breaks the way back.
    for (int b = 128; b < 256; ++b) {
        auto back = Cp437FromUnicode(Cp437ToUnicode(static_cast<unsigned char>(b)));
        ASSERT_TRUE(back.has_value()) << b;
        EXPECT_EQ(*back, b);
    }
    for (int b = 32; b < 127; ++b) EXPECT_EQ(Cp437FromUnicode(static_cast<char32_t>(b)), b);
}

TEST(Cp437Test, OnlyPrintableCharactersHaveAForm) {
    // The PC's glyphs for bytes 1-31 and 127 are never taken back: a
    // character typed or drawn never becomes a control byte.
    for (char32_t cp : {U'\0', U'\t', U'\x1b', U'\x7f', U'☺', U'▼', U'⌂', U'€', U'😀'})
        EXPECT_FALSE(Cp437FromUnicode(cp).has_value()) << static_cast<uint32_t>(cp);
}

TEST(Cp437Test, Utf8Decoding) {
    struct Case {
        const char* text;
        char32_t cp;
        size_t length;
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\xc3\xa9", U'é', 2},
        {"\xe2\x94\x80x", U'─', 3},
        {"\xf0\x9f\x98\x80", U'😀', 4},
        {"", 0, 0},
        {"\x80", 0, 0},
        {"\xc0\x80", 0, 0},
        {"\xe2\x94", 0, 0},
        {"\xe2"
         "A"
         "\x80",
         0, 0},
        {"\xf5\x80\x80\x80", 0, 0},
    };
    for (const Case& c : cases) {
        Utf8Char got = Utf8Decode(c.text);
        EXPECT_EQ(got.length, c.length) << c.text;
        EXPECT_EQ(got.cp, c.cp) << c.text;
    }
}

TEST(Cp437Test, Utf8TextToBytes) {
    struct Case {
        const char* utf8;
        const char* cp437;
    };
    const Case cases[] = {
        {"plain \t\r\n", "plain \t\r\n"},  // ASCII passes through, controls included
        {"╔═╗ █▄▀ «»", "\xc9\xcd\xbb \xdb\xdc\xdf \xae\xaf"},
        {"café ½", "caf\x82 \xab"},
        {"€ 😀 ☺", "? ? ?"},           // no code page 437 form
        {"a\x80z\xe2\x94", "a?z??"},  // stray and cut-short bytes
    };
    for (const Case& c : cases) EXPECT_EQ(Cp437FromUtf8(c.utf8, '?'), c.cp437) << c.utf8;
}

}  // namespace
