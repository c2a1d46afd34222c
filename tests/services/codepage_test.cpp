// The language table, the choice from "Setup.ini" and the program code page conversions.
#include "services/codepage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/core/module.h"
#include "services/public.h"

namespace {

// A program folder of its own for this test program.
const std::string& Folder()
{
    // Built once: mkdtemp makes a unique folder, the module file name is pointed at "VexaUpdate"
    // inside it so program-folder lookups resolve there, and the folder is removed at exit. The
    // string is allocated and never deleted, so it is still valid when the atexit handler calls
    // Folder().
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa_lang_XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place and returns null on failure; no test can run
        // without the folder, so the program aborts.
        if (!mkdtemp(pattern.data()))
            std::abort();
        SetModuleFileNameForTest(CString::FromUtf8(pattern + "/VexaUpdate"));
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return new std::string(pattern);
    }();
    return *folder;
}

// Set before any test runs, as the program folder is cached on first use.
const bool kFolderReady = !Folder().empty();

CString SetupIni() { return CString::FromUtf8(Folder() + "/Setup.ini"); }

class LanguageTest : public ::testing::Test {
protected:
    // Each test starts with no Setup.ini and with index 0 and code page 28591. These are the
    // values a missing file or entry leads to.
    void SetUp() override
    {
        std::filesystem::remove(Folder() + "/Setup.ini");
        g_nCodePage = 28591;
        g_nLanguageIndex = 0;
    }
    void TearDown() override
    {
        g_nCodePage = 28591;
        g_nLanguageIndex = 0;
    }
};

struct LANGUAGE_ROW {
    const char* name;  // UTF-8, byte for byte as "Setup.ini" stores it (in UTF-16)
    const char* code;
    int codePage;
};

// Row i must match LANGUAGE_TABLE[i], because the tests compare by index; other tests rely on
// index 3 having code "de" and index 7 having code "ru".
const LANGUAGE_ROW kLanguages[] = {
    {"English", "en", 28591},
    {"Espa\xC3\xB1ol", "es", 28591},
    {"Fran\xC3\xA7"
     "aise",
     "fr", 28591},
    {"Deutsch", "de", 28591},
    {"\xE4\xB8\xAD\xE6\x96\x87(\xE7\xAE\x80\xE4\xBD\x93)", "cn", 936},
    {"\xE4\xB8\xAD\xE6\x96\x87(\xE7\xB9\x81\xE9\xAB\x94)", "hk", 950},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE8\xA8\x80\xE8\xAA\x9E", "jp", 932},
    {"\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", "ru", 1251},
    {"Polski", "pl", 28592},
    {"Portugu\xC3\xAAs", "pt", 28591},
    {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x9D\x98", "kr", 949},
    {"Svensk", "se", 28591},
    {"Nederlands", "nl", 28591},
    {"Italiano", "it", 28591},
};

TEST(LanguageTableTest, NamesCodesAndCodePagesByteForByte)
{
    ASSERT_EQ(LANGUAGE_COUNT, 14);
    for (int i = 0; i < LANGUAGE_COUNT; ++i) {
        EXPECT_EQ(CString(LANGUAGE_TABLE[i].lpszName).ToUtf8(), kLanguages[i].name) << i;
        EXPECT_EQ(CString(LANGUAGE_TABLE[i].lpszCode).ToUtf8(), kLanguages[i].code) << i;
        EXPECT_EQ(LANGUAGE_TABLE[i].nCodePage, kLanguages[i].codePage) << i;
    }
}

TEST_F(LanguageTest, EachLanguageNameGivesItsIndexAndCodePage)
{
    for (int i = 0; i < LANGUAGE_COUNT; ++i) {
        // Sentinel values that no row has, so a LoadLanguage that left the globals alone would
        // fail the checks.
        g_nCodePage = 0;
        g_nLanguageIndex = -1;
        ASSERT_TRUE(WriteIniValue(u"Setup", u"Language", CString::FromUtf8(kLanguages[i].name), SetupIni()));
        CCodePage::LoadLanguage();
        EXPECT_EQ(g_nLanguageIndex, i) << kLanguages[i].name;
        EXPECT_EQ(g_nCodePage, kLanguages[i].codePage) << kLanguages[i].name;
        EXPECT_EQ(GetLanguageCode().ToUtf8(), kLanguages[i].code);
    }
}

TEST_F(LanguageTest, MissingFileOrEntryGivesEnglish)
{
    struct CASE {
        const char* name;
        const char16_t* section;  // nullptr: no file
    } cases[] = {{"no file", nullptr}, {"other section", u"Other"}};
    for (const CASE& c : cases) {
        std::filesystem::remove(Folder() + "/Setup.ini");
        if (c.section) {
            ASSERT_TRUE(WriteIniValue(c.section, u"Language", u"Deutsch", SetupIni()));
        }
        // Values other than English are set first, so the test shows that a missing file or
        // section resets to index 0 and 28591 and does not just leave them unchanged.
        g_nCodePage = 1251;
        g_nLanguageIndex = 7;
        CCodePage::LoadLanguage();
        EXPECT_EQ(g_nLanguageIndex, 0) << c.name;
        EXPECT_EQ(g_nCodePage, 28591) << c.name;
    }
}

TEST_F(LanguageTest, UnknownOrWronglyCasedNameKeepsThePreviousChoice)
{
    // A lowercase name, an unknown name and a leading space all miss, so the name in the file must
    // match the table exactly, case included.
    for (const char16_t* name : {u"english", u"Klingon", u" Deutsch"}) {
        ASSERT_TRUE(WriteIniValue(u"Setup", u"Language", name, SetupIni()));
        g_nCodePage = 1251;
        g_nLanguageIndex = 7;
        // Unlike a missing file, a name that does not match leaves the earlier index 7 and code
        // page 1251 in place.
        CCodePage::LoadLanguage();
        EXPECT_EQ(g_nLanguageIndex, 7) << CString(name);
        EXPECT_EQ(g_nCodePage, 1251) << CString(name);
    }
}

TEST_F(LanguageTest, TheObjectLoadsOnConstruction)
{
    ASSERT_TRUE(WriteIniValue(u"Setup", u"Language", u"Русский", SetupIni()));
    // Constructing a CCodePage loads the language with no explicit call.
    CCodePage codePage;
    EXPECT_EQ(g_nLanguageIndex, 7);
    EXPECT_EQ(g_nCodePage, 1251);
    EXPECT_EQ(GetLanguageCode(), CString(u"ru"));
    // The directory comes from the module file name set in Folder() and ends with a slash.
    EXPECT_EQ(GetModuleDir(), CString::FromUtf8(Folder() + "/"));
}

TEST_F(LanguageTest, CodeOutsideTheTableIsEnglish)
{
    // -1, 14 (equal to LANGUAGE_COUNT, one past the last row) and 100 all fall back to "en".
    for (int index : {-1, 14, 100}) {
        g_nLanguageIndex = index;
        EXPECT_EQ(GetLanguageCode(), CString(u"en")) << index;
    }
}

TEST(LanguageMapTest, NamesAndCodesIgnoreAsciiCase)
{
    EXPECT_EQ(LanguageNameToCode(u"deutsch"), CString(u"de"));
    // The non-ASCII letter is written in the same case as in the table, so only the ASCII letters
    // differ and the name still matches.
    EXPECT_EQ(LanguageNameToCode(u"ESPAñOL"), CString(u"es"));
    EXPECT_EQ(LanguageNameToCode(u"ESPAÑOL"), CString());  // only A to Z fold
    EXPECT_EQ(LanguageNameToCode(u"Klingon"), CString());
    EXPECT_EQ(LanguageCodeToName(u"JP"), CString(u"日本の言語"));
    EXPECT_EQ(LanguageCodeToName(u"xx"), CString());
    // The A forms give a narrow std::string code or take a narrow code; a miss gives an empty
    // result, as the wide forms do.
    EXPECT_EQ(LanguageNameToCodeA(u"Italiano"), "it");
    EXPECT_EQ(LanguageNameToCodeA(u"nothing"), "");
    EXPECT_EQ(LanguageCodeToNameA("KR"), CString(u"한국의"));
    EXPECT_EQ(LanguageCodeToNameA(""), CString());
}

class ConversionTest : public ::testing::Test {
protected:
    void TearDown() override { g_nCodePage = 28591; }
};

TEST_F(ConversionTest, ProgramCodePageRoundTrip)
{
    // The program-code-page conversions follow g_nCodePage at each call, so changing it between
    // calls changes the result.
    g_nCodePage = 936;
    const std::string gbk = "\xD6\xD0\xCE\xC4 abc";
    CString wide;
    MultiByteToCString(gbk, wide);
    EXPECT_EQ(wide, CString(u"中文 abc"));
    EXPECT_EQ(CStringToString(wide), gbk);
    EXPECT_EQ(StringToCString(gbk), wide);

    g_nCodePage = 1251;
    EXPECT_EQ(CStringToString(u"Привет"), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(CStringToString(u"中"), "?");  // missing from the code page
}

TEST_F(ConversionTest, EmptyAndZeroTerminatedInput)
{
    CString out(u"keep");
    // out starts as "keep", so the check shows that empty input clears the output and does not
    // just leave it as it was.
    MultiByteToCString("", out);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_TRUE(StringToCString("").IsEmpty());
    EXPECT_EQ(CStringToString(CString()), "");
    std::string narrow = "unchanged";
    // Unlike MultiByteToCString, an empty CString leaves the output string untouched.
    CStringToMultiByte(CString(), narrow);
    EXPECT_EQ(narrow, "unchanged");
    // The whole zero-terminated string: an embedded zero ends it.
    MultiByteToCString(std::string("ab\0cd", 5), out);
    EXPECT_EQ(out, CString(u"ab"));
}

TEST_F(ConversionTest, AnsiCodePageIsUtf8)
{
    g_nCodePage = 28591;  // the ANSI conversions do not follow the program code page
    std::string narrow;
    CStringToMultiByte(u"Größe 日本", narrow);
    EXPECT_EQ(narrow,
              "Gr\xC3\xB6\xC3\x9F"
              "e \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(CStringToStdString(u"Größe"),
              "Gr\xC3\xB6\xC3\x9F"
              "e");
    EXPECT_EQ(CStringToStdString(CString()), "");
    CString wide;
    // The return is 6 for a five-character result, one more than the length of the converted
    // string.
    EXPECT_EQ(AnsiToCString("Gr\xC3\xB6\xC3\x9F"
                            "e",
                            wide),
              6);
    EXPECT_EQ(wide, CString(u"Größe"));
    // Null input returns 0 and leaves the earlier contents of wide unchanged.
    EXPECT_EQ(AnsiToCString(nullptr, wide), 0);
    EXPECT_EQ(wide, CString(u"Größe"));
    // An explicit code page, here 949, is used in place of both the program code page and UTF-8.
    MultiByteToCStringCP("\xC7\xD1", wide, 949);
    EXPECT_EQ(wide, CString(u"한"));
}

}  // namespace
