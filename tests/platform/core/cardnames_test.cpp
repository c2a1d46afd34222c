// Names on a mount: the one case rule of card names, and the mount's character set both ways.
#include "platform/core/cardnames.h"

#include <gtest/gtest.h>

#include <cerrno>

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
