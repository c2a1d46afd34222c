/*
 * Pins down how CString formats, edits and converts text. Format follows Windows wide printf
 * rules: lower-case %s takes wide text, %S and %hs take narrow text, and fields hundreds of units
 * wide come out whole. Editing calls count UTF-16 units and clamp positions outside the string,
 * case changes touch only ASCII letters, and comparisons go by code unit. The UTF-8 round trip
 * keeps valid text and turns each bad byte into U+FFFD.
 */
#include "platform/core/cstring.h"

#include <gtest/gtest.h>

TEST(CStringFormat, WindowsWidePrintfRules)
{
    struct Case {
        const char* name;
        CString got;
        const char16_t* want;
    };
    CString s1;
    s1.Format(u"%d|%5d|%-5d|%05d|%+d", 42, 7, 7, 7, 3);
    CString s2;
    s2.Format(u"%u|%x|%X|%08X|%o", 4294967295u, 255, 255, 0xBEEF, 8);
    CString s3;
    // 1 << 40 is 1099511627776, while 1 << 32 passed to plain %d shows only its low 32 bits, which
    // are all zero.
    s3.Format(u"%I64d|%lld|%d", static_cast<long long>(1) << 40, -5LL, static_cast<long long>(1) << 32);
    CString wide(u"wide");
    CString s4;
    s4.Format(u"[%s][%S][%hs][%ls][%10s][%-6s][%.2s]", wide, "narrow", "h", u"l", u"right", u"left", u"abc");
    CString s5;
    s5.Format(u"%c%C%lc", u'\u00e9', 'x', u'y');
    CString s6;
    // 2.25 at one decimal rounds down to 2.2, not up to 2.3.
    s6.Format(u"%.2f|%6.1f|%e|%g", 3.14159, 2.25, 1000.0, 0.5);
    CString s7;
    s7.Format(u"100%%|%*d|%-*d|", 4, 1, 3, 2);
    CString s8;
    s8.Format(u"%s", static_cast<const char16_t*>(nullptr));
    CString s9;
    s9.Format(u"%d %s", 1);  // missing arguments never read past the list
    CString s10;
    // 70000 read as a short wraps to 70000 - 65536 = 4464.
    s10.Format(u"%hd|%hu", 70000, 70000);
    const Case cases[] = {
        {"integers with flags and width", s1, u"42|    7|7    |00007|+3"},
        {"unsigned, hex and octal", s2, u"4294967295|ff|FF|0000BEEF|10"},
        {"64-bit prefixes; plain %d takes 32 bits", s3, u"1099511627776|-5|0"},
        {"strings: lower-case wide, capitals and h narrow", s4, u"[wide][narrow][h][l][     right][left  ][ab]"},
        {"characters", s5, u"\u00e9xy"},
        {"floating point", s6, u"3.14|   2.2|1.000000e+03|0.5"},
        {"percent and star widths", s7, u"100%|   1|2  |"},
        {"null string", s8, u"(null)"},
        {"missing arguments", s9, u"1 (null)"},
        {"short sizes", s10, u"4464|4464"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, CString(c.want)) << c.name;
}

TEST(CStringFormat, WideFieldsAreNeverCut)
{
    struct Case {
        const char* name;
        CString got;
        int length;
    };
    CString d;
    d.Format(u"%600d", 7);
    CString x;
    // 1000 columns of left-aligned 'FF' plus the '|' make 1001 units.
    x.Format(u"%-1000X|", 255u);
    CString ll;
    // The sign leads the zero padding, so the 700 units start with "-0".
    ll.Format(u"%0700I64d", static_cast<long long>(-1));
    CString prec;
    prec.Format(u"%.800d", 1);
    CString f;
    f.Format(u"%600.1f", 2.5);
    const Case cases[] = {
        {"integer width", d, 600},        {"left-aligned hex width", x, 1001}, {"64-bit zero-padded width", ll, 700},
        {"integer precision", prec, 800}, {"floating width", f, 600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got.GetLength(), c.length) << c.name;
    EXPECT_EQ(d.Right(2), CString(u" 7"));
    EXPECT_EQ(ll.Left(2), CString(u"-0"));
    EXPECT_EQ(x.Left(3), CString(u"FF "));
}

TEST(CString, EditingOperationsCountUtf16Units)
{
    CString s(u"ab\U0001F600cd");  // the emoji takes two units
    EXPECT_EQ(s.GetLength(), 6);
    EXPECT_EQ(s.Find(u"cd"), 4);
    EXPECT_EQ(s.Mid(4), CString(u"cd"));
    // Indices past either end are clamped or give an empty string, and GetAt out of range returns
    // a zero unit.
    EXPECT_EQ(s.Left(100), s);
    EXPECT_EQ(s.Right(-1), CString());
    EXPECT_EQ(s.Mid(10, 2), CString());
    EXPECT_EQ(s.GetAt(99), u'\0');

    CString t(u"one two one");
    EXPECT_EQ(t.Replace(u"one", u"1"), 2);
    EXPECT_EQ(t, CString(u"1 two 1"));
    t.Insert(0, u"[");
    // An insert position beyond the end appends.
    t.Insert(100, u']');
    EXPECT_EQ(t, CString(u"[1 two 1]"));
    // Deleting two units from index 1 drops "1 " from "[1 two 1]", and a count past the end
    // deletes up to the end.
    t.Delete(1, 2);
    EXPECT_EQ(t, CString(u"[two 1]"));
    t.Delete(5, 100);
    EXPECT_EQ(t, CString(u"[two "));
    EXPECT_EQ(t.ReverseFind(u't'), 1);
    EXPECT_EQ(t.Find(u'x'), -1);
    EXPECT_EQ(t.Find(u't', 50), -1);
}

TEST(CString, CaseFoldsOnlyAsciiLetters)
{
    CString s(u"Straße ÄBC");
    s.MakeUpper();
    EXPECT_EQ(s, CString(u"STRAßE ÄBC"));
    EXPECT_EQ(CString(u"ENGLISH").CompareNoCase(u"english"), 0);
    EXPECT_NE(CString(u"Ä").CompareNoCase(u"ä"), 0);
    // Comparison by code unit puts "V10.00" before "V9.00" because '1' sorts below '9'.
    EXPECT_LT(CString(u"V10.00").Compare(u"V9.00"), 0);
    EXPECT_GT(CString(u"b").Compare(u"a"), 0);
}

TEST(CString, BuffersTrimAndTokens)
{
    CString s;
    char16_t* p = s.GetBuffer(8);
    p[0] = u'h';
    p[1] = u'i';
    p[2] = 0;
    // ReleaseBuffer with no length takes the text up to the first zero, so the string becomes
    // "hi".
    s.ReleaseBuffer();
    EXPECT_EQ(s, CString(u"hi"));

    CString t(u"  x y \r\n");
    t.Trim();
    EXPECT_EQ(t, CString(u"x y"));

    CString list(u"a|b||c");
    int pos = 0;
    std::vector<CString> parts;
    // Empty tokens between adjacent separators are skipped, and pos turns -1 once no token is
    // left, which ends the loop before that last result is stored.
    for (CString tok = list.Tokenize(u"|", pos); pos != -1; tok = list.Tokenize(u"|", pos))
        parts.push_back(tok);
    EXPECT_EQ(parts, (std::vector<CString>{u"a", u"b", u"c"}));
}

TEST(CString, Utf8RoundTripAndBadInput)
{
    const std::string text = "Español 中文 \xF0\x9F\x98\x80";
    EXPECT_EQ(CString(text).ToUtf8(), text);
    EXPECT_EQ(CString("\xFF"
                      "a\xC3")
                  .str(),
              std::u16string(u"\uFFFDa\uFFFD"));
}
