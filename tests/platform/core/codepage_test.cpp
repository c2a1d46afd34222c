// Code page conversions: round trips, missing characters, invalid input, the Windows calls.
#include "platform/core/codepage.h"

#include <gtest/gtest.h>

#include "platform/core/lasterror.h"

namespace {

// One sample holds the code page, its text in UTF-16 and the same text as that page's bytes.
struct ROUND_TRIP {
    UINT cp;
    const char16_t* wide;
    const char* narrow;
};

// One sample per code page, narrow bytes as the code page stores them.
const ROUND_TRIP kRoundTrips[] = {
    {28591, u"Español Française",
     "Espa\xF1ol Fran\xE7"
     "aise"},
    {28592, u"Polski: łódź",
     "Polski: \xB3\xF3"
     "d\xBC"},
    {936, u"中文(简体)", "\xD6\xD0\xCE\xC4(\xBC\xF2\xCC\xE5)"},
    {950, u"中文(繁體)", "\xA4\xA4\xA4\xE5(\xC1\x63\xC5\xE9)"},
    {932, u"日本の言語", "\x93\xFA\x96\x7B\x82\xCC\x8C\xBE\x8C\xEA"},
    {1251, u"Русский", "\xD0\xF3\xF1\xF1\xEA\xE8\xE9"},
    {949, u"한국의", "\xC7\xD1\xB1\xB9\xC0\xC7"},
    {1252, u"€ Grüße",
     "\x80 Gr\xFC\xDF"
     "e"},
    {CP_UTF8, u"Grüße 中 😀",
     "Gr\xC3\xBC\xC3\x9F"
     "e \xE4\xB8\xAD \xF0\x9F\x98\x80"},
};

// Each sample must convert exactly in both directions, and the code page goes into any failure
// message.
TEST(CodePageTest, EachCodePageRoundTrips)
{
    for (const ROUND_TRIP& c : kRoundTrips) {
        std::u16string wide = c.wide;
        EXPECT_EQ(WideToMultiByte(c.cp, wide), std::string(c.narrow)) << c.cp;
        EXPECT_EQ(MultiByteToWide(c.cp, std::string(c.narrow)), wide) << c.cp;
    }
}

// Bytes 1 to 255 must each give exactly one UTF-16 unit, so the sizes match, and they must convert
// back to the same bytes.
TEST(CodePageTest, EveryByteOfTheSingleBytePagesRoundTrips)
{
    for (UINT cp : {28591u, 28592u, 1251u, 1252u}) {
        std::string all;
        for (int b = 1; b < 256; ++b)
            all += static_cast<char>(b);
        std::u16string wide = MultiByteToWide(cp, all);
        ASSERT_EQ(wide.size(), all.size()) << cp;
        EXPECT_EQ(WideToMultiByte(cp, wide), all) << cp;
    }
}

TEST(CodePageTest, MissingCharactersBecomeTheDefaultCharacter)
{
    // A character the page lacks becomes '?', while neighbours the page has keep their own bytes.
    struct CASE {
        UINT cp;
        const char16_t* wide;
        const char* narrow;
    } cases[] = {
        {28591, u"a中b", "a?b"}, {28592, u"ñ", "?"}, {1251, u"aé€", "a?\x88"}, {1252, u"Ж", "?"},    {936, u"한", "?"},
        {932, u"x한y", "x?y"},   {949, u"ÿ", "?"},   {950, u"😀", "?"},         {28591, u"😀z", "?z"},
    };
    // A surrogate pair counts as one character, so "😀z" in page 28591 gives just "?z".
    for (const CASE& c : cases) {
        std::u16string wide = c.wide;
        EXPECT_EQ(WideToMultiByte(c.cp, wide), std::string(c.narrow)) << c.cp;
    }
}

TEST(CodePageTest, InvalidInputNeverStopsTheConversion)
{
    struct CASE {
        const char* name;
        UINT cp;
        std::string narrow;
        std::u16string wide;
    } cases[] = {
        {"utf-8 stray continuation", CP_UTF8, "a\x80z", u"a\xFFFDz"},
        {"utf-8 cut sequence at end", CP_UTF8, "ab\xE4\xB8", u"ab\xFFFD\xFFFD"},
        {"utf-8 bad byte", CP_UTF8, "\xFFok", u"\xFFFDok"},
        {"gbk lead byte at end", 936, "x\xD6", u"x?"},
        {"shift-jis bad pair", 932, "\x81\x20z", u"\x30FB z"},
        {"big5 lead byte at end", 950, "ok\xA4", u"ok?"},
        {"uhc bad trail", 949, "\xC7\x0Aq", u"?\nq"},
    };
    // UTF-8 puts U+FFFD for each bad byte, so two leftover bytes at the end give two of them. The
    // double-byte pages put '?' or U+30FB for a bad or cut pair, and a following space or newline
    // survives as its own character.
    for (const CASE& c : cases)
        EXPECT_EQ(MultiByteToWide(c.cp, c.narrow), c.wide) << c.name;
    // A lone surrogate goes to UTF-8 as U+FFFD and to the other pages as '?'.
    std::u16string lone = u"a";
    lone += static_cast<char16_t>(0xD800);
    lone += u"b";
    EXPECT_EQ(WideToMultiByte(CP_UTF8, lone),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(WideToMultiByte(1252, lone), "a?b");
}

TEST(CodePageTest, AnsiIsTheLocaleCharacterSet)
{
    // The C locale of a test program counts as UTF-8, as every current Linux uses.
    EXPECT_EQ(GetACP(), CP_UTF8);
    std::u16string name = u"Größe 日本";
    EXPECT_EQ(MultiByteToWide(CP_ACP, WideToMultiByte(CP_ACP, name)), name);
    EXPECT_TRUE(IsValidCodePage(CP_ACP));
    // An unsupported page such as 437 is reported invalid, and converting with it gives an empty
    // string.
    EXPECT_FALSE(IsValidCodePage(437));
    EXPECT_TRUE(MultiByteToWide(437, std::string("abc")).empty());
}

TEST(CodePageTest, WindowsCallsSizeAndFill)
{
    const char* text = "Gr\xFC\xDF"
                       "e";
    EXPECT_EQ(MultiByteToWideChar(1252, 0, text, -1, nullptr, 0), 6);  // with the zero
    char16_t buf[16];
    // Given room, the same count comes back and the terminator is written, so buf reads as a C
    // string.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, text, -1, buf, 16), 6);
    EXPECT_EQ(std::u16string(buf), u"Grüße");
    EXPECT_EQ(MultiByteToWideChar(1252, 0, text, 3, buf, 16), 3);
    // Three units cannot hold six, so the call returns 0 with a buffer error, while an unknown
    // page gives a parameter error.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, text, -1, buf, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(12345, 0, text, -1, buf, 16), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    char out[16];
    BOOL used = TRUE;
    // Two characters take four bytes here, and the terminator makes 5.
    EXPECT_EQ(WideCharToMultiByte(936, 0, u"中文", -1, nullptr, 0), 5);
    EXPECT_EQ(WideCharToMultiByte(936, 0, u"中文", -1, out, 16, nullptr, &used), 5);
    EXPECT_STREQ(out, "\xD6\xD0\xCE\xC4");
    // The flag says whether any character fell back to the default. It is false here, but true
    // below once '中' becomes '?' in page 28591.
    EXPECT_FALSE(used);
    EXPECT_EQ(WideCharToMultiByte(28591, 0, u"a中", 2, out, 16, nullptr, &used), 2);
    EXPECT_EQ(std::string(out, 2), "a?");
    EXPECT_TRUE(used);
    // A three-unit input with a two-byte buffer also returns 0 with the buffer error.
    EXPECT_EQ(WideCharToMultiByte(28591, 0, u"abc", 3, out, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(CodePageTest, EmptyInput)
{
    EXPECT_TRUE(MultiByteToWide(936, "", 0).empty());
    EXPECT_TRUE(WideToMultiByte(936, u"", 0).empty());
    // A null pointer with a nonzero length gives an empty result too.
    EXPECT_TRUE(MultiByteToWide(936, nullptr, 3).empty());
}

}  // namespace
