// Names on a mount: the one case rule of card names, and the mount's character set both ways.
#include "platform/core/cardnames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "support/fat_mount.h"

namespace {

TEST(CardNamesTest, OneFoldForEveryAlphabetTheCardFolds)
{
    struct CASE {
        const char* pszWhat;
        CString strA;
        CString strB;
        bool bSame;
    } cases[] = {
        {"ASCII", u"Scan/VERSION.TXT", u"scan/version.txt", true},
        {"Latin-1", u"\u00C9T\u00C9.txt", u"\u00E9t\u00E9.txt", true},
        {"Latin-1 umlaut", u"\u00DCbersicht-Daten.txt", u"\u00FCbersicht-daten.txt", true},
        {"Latin Extended-A", u"\u0141\u00D3D\u0179", u"\u0142\u00F3d\u017A", true},
        {"Y with diaeresis", u"\u0178", u"\u00FF", true},
        {"Greek", u"\u0391\u0398\u0389\u039D\u0391", u"\u03B1\u03B8\u03AE\u03BD\u03B1", true},
        {"Greek final sigma", u"\u039F\u03A3", u"\u03BF\u03C2", true},
        {"Cyrillic", u"\u0424\u0410\u0419\u041B.txt", u"\u0444\u0430\u0439\u043B.txt", true},
        {"Cyrillic Io", u"\u0401\u0416", u"\u0451\u0436", true},
        {"Cyrillic extended", u"\u0490\u04E8", u"\u0491\u04E9", true},
        {"different letters", u"\u00E9t\u00E9.txt", u"ete.txt", false},
        {"multiplication sign is no letter", u"\u00D7", u"\u00F7", false},
        {"dotted capital I folds only in Turkish", u"\u0130", u"i", false},
        {"sharp s stands alone", u"\u00DF", u"ss", false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(FoldCardName(c.strA) == FoldCardName(c.strB), c.bSame);
        // Folding twice changes nothing more.
        EXPECT_EQ(FoldCardName(CString::FromUtf8(FoldCardName(c.strA))), FoldCardName(c.strA));
    }
}

TEST(CardNamesTest, NamesGoBothWaysThroughTheMountsCharacterSet)
{
    struct CASE {
        const char* pszWhat;
        const char* pszCharset;
        bool bUtf8;
        CString strName;
        bool bStored;
        std::string strBytes;
    } cases[] = {
        {"latin-1", "iso8859-1", false, u"CITRO\u00CBN", true, "CITRO\xCBN"},
        {"latin-1, every accent", "iso8859-1", false, u"\u00E0\u00FF\u00C0", true, "\xE0\xFF\xC0"},
        {"latin-1, a sign it lacks", "iso8859-1", false, u"\u20AC", false, ""},
        {"latin-1 mount with utf8", "iso8859-1", true, u"CITRO\u00CBN", true, "CITRO\xC3\x8BN"},
        {"utf8 character set", "utf8", false, u"\u0424\u0410\u0419\u041B", true, "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B"},
        {"no character set given", "", false, u"\u00E9", true, "\xC3\xA9"},
        {"koi8-r", "koi8-r", false, u"\u0444", true, "\xC6"},
        {"ASCII on any set", "cp437", false, u"Scan", true, "Scan"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const CNameCodec codec(vexa_test::FatMountOptions(c.pszCharset, c.bUtf8));
        std::string bytes;
        EXPECT_EQ(codec.Encode(c.strName, bytes) != FALSE, c.bStored);
        if (!c.bStored) {
            EXPECT_EQ(errno, EILSEQ);
            continue;
        }
        EXPECT_EQ(bytes, c.strBytes);
        CString strBack;
        ASSERT_TRUE(codec.Decode(bytes, strBack));
        EXPECT_EQ(strBack, c.strName);
        std::string folded;
        ASSERT_TRUE(codec.FoldOf(bytes, folded));
        EXPECT_EQ(folded, FoldCardName(c.strName));
    }
}

TEST(CardNamesTest, BytesThatAreNoTextAreNeverDecodedWithStandIns)
{
    struct CASE {
        const char* pszWhat;
        const char* pszCharset;
        std::string strBytes;
    } cases[] = {
        {"a Latin-1 byte on a UTF-8 mount", "utf8", "CITRO\xCBN"},
        {"a lone continuation byte", "", "a\x80z"},
        {"an encoded surrogate", "utf8", "\xED\xA0\x80"},
        {"a byte Shift-JIS has no character for", "cp932", "\xFF"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const CNameCodec codec(vexa_test::FatMountOptions(c.pszCharset, false));
        CString strName(u"unchanged");
        EXPECT_FALSE(codec.Decode(c.strBytes, strName));
        EXPECT_EQ(strName, u"unchanged");
        std::string folded;
        EXPECT_FALSE(codec.FoldOf(c.strBytes, folded));
    }
    EXPECT_EQ(EscapedName("CITRO\xCBN"), u"CITRO\\xCBN");
}

// The sets a FAT card can be mounted with, by the kernel's names.
const char* const kFatSets[] = {
    "ascii",     "cp437",       "cp737",       "cp775",      "cp850",     "cp852",      "cp855",       "cp857",
    "cp860",     "cp861",       "cp862",       "cp863",      "cp864",     "cp865",      "cp866",       "cp869",
    "cp874",     "cp932",       "cp936",       "cp949",      "cp950",     "cp1250",     "cp1251",      "cp1255",
    "euc-jp",    "iso8859-1",   "iso8859-2",   "iso8859-3",  "iso8859-4", "iso8859-5",  "iso8859-6",   "iso8859-7",
    "iso8859-9", "iso8859-13",  "iso8859-14",  "iso8859-15", "koi8-r",    "koi8-u",     "koi8-ru",     "utf8",
    "macroman",  "maccenteuro", "maccyrillic", "maciceland", "macgreek",  "macturkish", "maccroatian", "macromanian",
    "macceltic", "macgaelic",   "macinuit",
};
// Sets of ASCII only, and sets the converter does not know: no name that is not ASCII is taken.
const char* const kAsciiOnlySets[] = {"ascii",       "macgreek",  "macturkish", "maccroatian",
                                      "macromanian", "macceltic", "macgaelic",  "macinuit"};

bool IsAsciiOnlySet(const std::string& strSet)
{
    for (const char* pszSet : kAsciiOnlySets) {
        if (strSet == pszSet)
            return true;
    }
    return false;
}

// Every character of the Basic Multilingual Plane, as a name of its own, on every set: a name is
// taken only when its bytes read back as that name, so no two names share bytes.
TEST(CardNamesTest, EveryNameTakenReadsBackAsItselfAndOwnsItsBytes)
{
    for (const char* pszSet : kFatSets) {
        SCOPED_TRACE(pszSet);
        const CNameCodec codec(vexa_test::FatMountOptions(pszSet, false));
        std::map<std::string, char16_t> owners;
        int nTaken = 0;
        for (unsigned c = 1; c <= 0xFFFF; ++c) {
            if ((c >= 0xD800 && c <= 0xDFFF) || c == u'/')
                continue;
            const CString strName(std::u16string(1, static_cast<char16_t>(c)));
            std::string bytes;
            if (!codec.Encode(strName, bytes)) {
                EXPECT_EQ(errno, EILSEQ);
                continue;
            }
            CString strBack;
            EXPECT_TRUE(codec.Decode(bytes, strBack)) << std::hex << c;
            EXPECT_EQ(strBack, strName) << std::hex << c << " reads back as another name";
            const auto [it, bNew] = owners.emplace(bytes, static_cast<char16_t>(c));
            EXPECT_TRUE(bNew) << std::hex << c << " shares its bytes with " << static_cast<unsigned>(it->second);
            if (c >= 0x80)
                ++nTaken;
        }
        if (IsAsciiOnlySet(pszSet))
            EXPECT_EQ(nTaken, 0);
        else
            EXPECT_GE(nTaken, 64) << "the set's own letters are taken";
    }
}

// Every byte string of one or two bytes (three on EUC-JP) that is read as a name is found again by
// that name: its fold is the name's, and what the name is written with reads back as the name.
TEST(CardNamesTest, EveryNameReadIsFoundAgainByItsName)
{
    for (const char* pszSet : kFatSets) {
        SCOPED_TRACE(pszSet);
        const CNameCodec codec(vexa_test::FatMountOptions(pszSet, false));
        std::vector<std::string> samples;
        for (int a = 0x80; a <= 0xFF; ++a) {
            samples.emplace_back(1, static_cast<char>(a));
            for (int b = 0x21; b <= 0xFF; ++b) {
                if (b != '/' && b != '?')
                    samples.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
            }
        }
        // EUC-JP's third plane takes three bytes.
        if (std::string(pszSet) == "euc-jp") {
            for (int a = 0xA1; a <= 0xFE; ++a) {
                for (int b = 0xA1; b <= 0xFE; ++b)
                    samples.push_back(std::string{'\x8F', static_cast<char>(a), static_cast<char>(b)});
            }
        }
        for (const std::string& bytes : samples) {
            CString strName;
            if (!codec.Decode(bytes, strName))
                continue;
            std::string folded;
            EXPECT_TRUE(codec.FoldOf(bytes, folded)) << EscapedName(bytes).ToUtf8();
            EXPECT_EQ(folded, FoldCardName(strName)) << EscapedName(bytes).ToUtf8();
            std::string again;
            CString strAgain;
            if (codec.Encode(strName, again)) {
                EXPECT_TRUE(codec.Decode(again, strAgain)) << EscapedName(bytes).ToUtf8();
                EXPECT_EQ(strAgain, strName) << EscapedName(bytes).ToUtf8();
            }
        }
    }
}

// The kernel's cp932 table lists these characters with other bytes than the converter writes for
// them: the listed bytes are the character's name, found by it and by the name it is written as.
TEST(CardNamesTest, NamesTheKernelListsWithOtherBytesAreTheirNames)
{
    struct CASE {
        const char* pszWhat;
        CString strName;
        std::string strWritten;
        std::string strListed;
    } cases[] = {
        {"approximately equal", u"\u2252-NEC-Folder", "\x81\xE0-NEC-Folder", "\x87\x90-NEC-Folder"},
        {"kanji of the IBM rows", u"\u7E8A", "\xFA\x5C", "\xED\x40"},
        {"small roman numeral one", u"\u2170", "\xFA\x40", "\xEE\xEF"},
        {"fullwidth broken bar", u"\uFFE4", "\xFA\x55", "\xEE\xFA"},
        {"roman numeral one", u"\u2160", "\x87\x54", "\xFA\x4A"},
        {"parenthesized stock", u"\u3231", "\x87\x8A", "\xFA\x58"},
        {"because", u"\u2235.txt", "\x81\xE6.txt", "\xFA\x5B.txt"},
    };
    const CNameCodec cp932(vexa_test::FatMountOptions("cp932", false));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::string bytes;
        ASSERT_TRUE(cp932.Encode(c.strName, bytes));
        EXPECT_EQ(bytes, c.strWritten);
        CString strName;
        ASSERT_TRUE(cp932.Decode(c.strListed, strName)) << "the listed bytes are the name";
        EXPECT_EQ(strName, c.strName);
        std::string strListedFold, strWrittenFold;
        ASSERT_TRUE(cp932.FoldOf(c.strListed, strListedFold));
        ASSERT_TRUE(cp932.FoldOf(c.strWritten, strWrittenFold));
        EXPECT_EQ(strListedFold, strWrittenFold) << "one name on the card";
        // Listed alone it is one entry's; beside the bytes it is written with it is two entries'.
        EXPECT_FALSE(CSharedNames(cp932, {"Scan", c.strListed}).Holds(c.strWritten));
        const CSharedNames both(cp932, {c.strListed, c.strWritten});
        EXPECT_TRUE(both.Holds(c.strListed));
        EXPECT_TRUE(both.Holds(c.strWritten));
    }
}

// Entries of one listing that show the same bytes, or bytes of the same name, are no one's;
// every other entry stays its own.
TEST(CardNamesTest, EntriesThatShowOneNameBelongToNoName)
{
    const CNameCodec cp932(vexa_test::FatMountOptions("cp932", false));
    const CNameCodec latin1(vexa_test::FatMountOptions("iso8859-1", false));
    const std::string strNot = "\x81\xCA" "ABCD";  // U+00AC and U+FFE2 both list so
    struct CASE {
        const char* pszWhat;
        const CNameCodec& codec;
        std::vector<std::string> listed;
        std::vector<std::string> shared;
        std::vector<std::string> own;
    } cases[] = {
        {"the same bytes twice", cp932, {"BMW", strNot, strNot}, {strNot}, {"BMW", "\x81\xCB" "ABCD"}},
        {"two bytes of one name", cp932, {"\x81\xE0-X", "\x87\x90-X", "Y"}, {"\x81\xE0-X", "\x87\x90-X"}, {"Y"}},
        {"names that differ in case are two names", latin1, {"\xC9T\xC9", "\xE9t\xE9"}, {}, {"\xC9T\xC9", "\xE9t\xE9"}},
        {"no text is no one's name", cp932, {"\xFF", "\xFF", "\x81\xCA"}, {}, {"\x81\xCA"}},
        {"stand-ins are no name", cp932, {"????", "????"}, {}, {"????"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const CSharedNames shared(c.codec, c.listed);
        for (const std::string& strBytes : c.shared)
            EXPECT_TRUE(shared.Holds(strBytes)) << EscapedName(strBytes).ToUtf8();
        for (const std::string& strBytes : c.own)
            EXPECT_FALSE(shared.Holds(strBytes)) << EscapedName(strBytes).ToUtf8();
    }
    // A name the program writes in their place reaches neither, by bytes or by name.
    std::string strWritten;
    ASSERT_TRUE(cp932.Encode(u"\uFFE2ABCD", strWritten));
    EXPECT_TRUE(CSharedNames(cp932, {strNot, strNot}).Holds(strWritten));
}

// A zero byte ends a name where the system reads it, and a separator splits it: neither is
// taken, on any set (on UTF-8 and ASCII mounts no conversion looks at the name).
TEST(CardNamesTest, NamesHoldingAZeroOrASeparatorAreRefusedOnEverySet)
{
    const CString strNul(std::u16string(u"..\0x", 4));
    const CString strHidden(std::u16string(u"Scan\0.txt", 9));
    MOUNT_OPTIONS ext4;
    ext4.strFsType = "ext4";
    const CNameCodec codecs[] = {
        CNameCodec(vexa_test::FatMountOptions("utf8", false)),
        CNameCodec(vexa_test::FatMountOptions("iso8859-1", true)),
        CNameCodec(vexa_test::FatMountOptions("ascii", false)),
        CNameCodec(vexa_test::FatMountOptions("iso8859-1", false)),
        CNameCodec(vexa_test::FatMountOptions("cp932", false)),
        CNameCodec(ext4),
    };
    for (const CNameCodec& codec : codecs) {
        SCOPED_TRACE(codec.GetCharset());
        for (const CString& strName : {strNul, strHidden, CString(u"a/b")}) {
            std::string bytes("unchanged");
            errno = 0;
            EXPECT_FALSE(codec.Encode(strName, bytes));
            EXPECT_EQ(errno, EILSEQ);
            EXPECT_EQ(bytes, "unchanged");
        }
    }
}

// A name holding half of a surrogate pair cannot be carried as UTF-8: it would be written with
// U+FFFD and read back as another name, so it is refused; the whole pair is taken.
TEST(CardNamesTest, ALoneSurrogateIsRefused)
{
    MOUNT_OPTIONS ext4;
    ext4.strFsType = "ext4";
    const CNameCodec codecs[] = {CNameCodec(), CNameCodec(ext4), CNameCodec(vexa_test::FatMountOptions("utf8", false)),
                                 CNameCodec(vexa_test::FatMountOptions("cp932", true))};
    const CString lone[] = {CString(std::u16string{u'a', 0xD800, u'b'}), CString(std::u16string{u'a', 0xDC00}),
                            CString(std::u16string{0xDFFF, 0xD800})};
    for (const CNameCodec& codec : codecs) {
        for (const CString& strName : lone) {
            std::string bytes;
            errno = 0;
            EXPECT_FALSE(codec.Encode(strName, bytes)) << bytes;
            EXPECT_EQ(errno, EILSEQ);
        }
        std::string bytes;
        ASSERT_TRUE(codec.Encode(CString(std::u16string{u'a', 0xD83D, 0xDE00}), bytes));
        EXPECT_EQ(bytes, "a\xF0\x9F\x98\x80");
    }
}

// Names that sets of the Far East and Arabic write with the bytes of another name.
TEST(CardNamesTest, NamesThatWouldReadBackAsOthersAreRefused)
{
    struct CASE {
        const char* pszWhat;
        const char* pszCharset;
        CString strName;
        bool bTaken;
    } cases[] = {
        {"yen sign on Shift-JIS, the backslash's byte", "cp932", u"\u00A5x.txt", false},
        {"overline on EUC-JP, the tilde's byte", "euc-jp", u"\u203E", false},
        {"yen sign on EUC-JP", "euc-jp", u"\u00A5", false},
        {"Arabic percent on cp864, the percent's byte", "cp864", u"\u066A", false},
        {"percent on cp864", "cp864", u"%", true},
        {"Shift-JIS letters", "cp932", u"\u30C6\u30B9\u30C8", true},
        {"Mac Roman letters", "macroman", u"\u00E9t\u00E9", true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const CNameCodec codec(vexa_test::FatMountOptions(c.pszCharset, false));
        std::string bytes;
        EXPECT_EQ(codec.Encode(c.strName, bytes) != FALSE, c.bTaken);
    }
    // Of names that one set writes with the same bytes, one at most is taken.
    const CNameCodec cp932(vexa_test::FatMountOptions("cp932", false));
    const char16_t pairs[][2] = {{0x2014, 0x2015}, {0x2016, 0x2225}, {0x2212, 0xFF0D}};
    for (const auto& pair : pairs) {
        std::string a, b;
        const bool bA = cp932.Encode(CString(std::u16string(1, pair[0])), a) != FALSE;
        const bool bB = cp932.Encode(CString(std::u16string(1, pair[1])), b) != FALSE;
        EXPECT_FALSE(bA && bB && a == b) << std::hex << static_cast<unsigned>(pair[0]);
    }
}

// On FAT "?" is what the kernel shows for a character its set lacks, never a name's own: such a
// name is neither read nor written, on any set.
TEST(CardNamesTest, TheKernelsStandInIsNoName)
{
    for (const char* pszSet : {"iso8859-1", "utf8", "cp932"}) {
        SCOPED_TRACE(pszSet);
        const CNameCodec fat(vexa_test::FatMountOptions(pszSet, false));
        CString strName(u"unchanged");
        EXPECT_FALSE(fat.Decode("??????", strName));
        EXPECT_FALSE(fat.Decode("CITRO?N", strName));
        EXPECT_EQ(strName, u"unchanged");
        std::string folded;
        EXPECT_FALSE(fat.FoldOf("??????", folded));
        std::string bytes;
        EXPECT_FALSE(fat.Encode(u"a?b", bytes));
        EXPECT_TRUE(fat.ShowsStandIn("a?b"));
        EXPECT_TRUE(fat.Decode("BMW", strName));
    }
    // Elsewhere "?" is a character like any other.
    MOUNT_OPTIONS ext4;
    ext4.strFsType = "ext4";
    CString strName;
    EXPECT_TRUE(CNameCodec(ext4).Decode("a?b", strName));
    EXPECT_EQ(strName, u"a?b");
    EXPECT_FALSE(IsPlainName("a?b"));
    EXPECT_TRUE(IsPlainName("Scan"));
}

TEST(CardNamesTest, TheOverrideAnswersOnlyForTheFoldersItChooses)
{
    SetMountOptionsOverride(vexa_test::FatMount("iso8859-1", false, u"/card/"));
    MOUNT_OPTIONS options;
    EXPECT_TRUE(GetFolderMountOptions(u"/card/Scan", 0, options));
    EXPECT_EQ(options.strIoCharset, "iso8859-1");
    EXPECT_EQ(NameCodecOf(u"/card/Scan", 0).GetCharset(), "ISO8859-1");
    // Not the card's: the mount table's answer (no mount has device 0).
    EXPECT_TRUE(NameCodecOf(u"/elsewhere", 0).IsUtf8());
    SetMountOptionsOverride(nullptr);
    EXPECT_TRUE(NameCodecOf(u"/card/Scan", 0).IsUtf8());
}

}  // namespace
