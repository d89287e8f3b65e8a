#include <gtest/gtest.h>

#include <string>

#include "cp932.h"

namespace {

using workspace::Cp932ToUtf8;
using workspace::Utf8ToCp932;

std::string Hex(const std::string &s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

// Texts that exist in both encodings convert exactly, both ways.
TEST(Cp932, ConvertsBothWays)
{
    struct Case {
        std::string utf8, cp932;
    } cases[] = {
        {"Window 0", "Window 0"},
        {"", ""},
        {"ラスター１", "\x83\x89\x83\x58\x83\x5E\x81\x5B\x82\x50"},
        {"作業状態の保存(&S)", "\x8D\xEC\x8B\xC6\x8F\xF3\x91\xD4\x82\xCC\x95\xDB\x91\xB6(&S)"},
        {"ｷｬﾝｾﾙ", "\xB7\xAC\xDD\xBE\xD9"}, // half-width katakana are single bytes
        {"C:\\data~1", "C:\\data~1"}, // 0x5C and 0x7E stay ASCII
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Hex(Utf8ToCp932(c.utf8)), Hex(c.cp932)) << c.utf8;
        EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8) << Hex(c.cp932);
    }
}

// What has no counterpart, or is not valid in the source encoding, becomes one '?' per
// character (per byte where no character can be made out), and the rest survives.
TEST(Cp932, ReplacesWhatCannotBeConverted)
{
    struct Case {
        std::string in, out;
    } toCp932[] = {
        {"a€b", "a?b"}, // no euro sign in code page 932
        {"x😀y", "x?y"}, // a four-byte character is one '?'
        {"a\xFF"
         "b",
            "a?b"}, // not UTF-8
        {"\xC0\xAF", "??"}, // overlong form
        {"\xED\xA0\x80!", "\?\?\?!"}, // a surrogate
        {"ラ\xE3\x82", "\x83\x89?"}, // cut short at the end
    },
      fromCp932[] = {
          {"\x80", "?"},
          {"a\xA0"
           "b",
              "a?b"},
          {"\x83\x89\x83", "ラ?"}, // a lead byte at the end
          {"\x81\x20z", "? z"}, // a lead byte with a trail byte that cannot follow it
      };
    for (const Case &c : toCp932)
        EXPECT_EQ(Hex(Utf8ToCp932(c.in)), Hex(c.out)) << Hex(c.in);
    for (const Case &c : fromCp932)
        EXPECT_EQ(Cp932ToUtf8(c.in), c.out) << Hex(c.in);
}

// A title read from a file and saved again unchanged must not change: every text that
// decoding can give encodes to bytes that decode to the same text. Checked for every lead
// byte with every trail byte.
TEST(Cp932, DecodedTextSurvivesEncodingAgain)
{
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        std::string bytes;
        for (int trail = 0; trail <= 0xFF; ++trail) {
            bytes += static_cast<char>(lead);
            bytes += static_cast<char>(trail);
        }
        const std::string text = Cp932ToUtf8(bytes);
        EXPECT_EQ(Cp932ToUtf8(Utf8ToCp932(text)), text) << "lead byte " << lead;
    }
}

} // namespace
