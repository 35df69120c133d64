/*
 * Checks the conversions between UTF-8 and Windows-1251 and the small text helpers built on them:
 * a round trip, a single "?" for anything with no counterpart, rejection of overlong and surrogate
 * UTF-8, ASCII-only lowercasing and trimming of control characters.
 */
#include "base/Encoding.h"

#include <gtest/gtest.h>

namespace harvolen {
namespace {

TEST(Encoding, Cp1251RoundTrip) {
    const std::string text = "Привет, мир! Ёё №";
    const std::string cp = Utf8ToCp1251(text);
    // The text has seventeen characters and each takes one byte in Windows-1251, so the size shows
    // that no multibyte sequence is left.
    EXPECT_EQ(cp.size(), 17u);
    EXPECT_EQ(static_cast<unsigned char>(cp[0]), 0xCF);  // П
    EXPECT_EQ(Cp1251ToUtf8(cp), text);
}

TEST(Encoding, MissingCharactersAndBrokenUtf8BecomeQuestionMarks) {
    EXPECT_EQ(Utf8ToCp1251("a\xE4\xB8\xAD"
                           "b"),
              "a?b");                                      // a CJK letter
    EXPECT_EQ(Utf8ToCp1251("x\xF0\x9F\x98\x80y"), "x?y");  // an emoji
    EXPECT_EQ(Utf8ToCp1251("\xFF\xC3"), "??");             // not UTF-8 at all
    EXPECT_EQ(Cp1251ToUtf8("\x98"), "?");                  // the one unassigned byte
}

TEST(Encoding, Utf8Validity) {
    EXPECT_TRUE(IsValidUtf8("plain"));
    EXPECT_TRUE(IsValidUtf8("тысяч"));
    EXPECT_FALSE(IsValidUtf8("\xF2\xFB\xF1\xFF\xF7"));  // "тысяч" in Windows-1251
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));              // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));          // surrogate
}

TEST(Encoding, LowerAndTrim) {
    // Only ASCII letters change, and the Cyrillic letter passes through as it was.
    EXPECT_EQ(AsciiLower("<A HREF=\"X\">Ж</A>"), "<a href=\"x\">Ж</a>");
    // The explicit length of 10 keeps the leading zero byte, where a conversion from a plain
    // literal would stop.
    EXPECT_EQ(TrimControl(std::string_view("\0 \t x y \r\n", 10)), "x y");
    EXPECT_EQ(TrimControl("   "), "");
}

}  // namespace
}  // namespace harvolen
