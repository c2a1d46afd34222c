// Tests of the text lookup: defaults, the cache and its eviction, languages, threads, damaged
// tables, and the TextLib functions with embedded ids.
#include "services/textlib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_folder.h"
#include "services_globals.h"
#include "services/codepage.h"
#include "support/texttable_writer.h"

using namespace vexa::test;

namespace {

// Wraps the bytes TextId gives in a CBinary, the form the lookup functions take; the size is
// narrowed to short for CBinary's constructor.
CBinary Id(uint8_t group, uint16_t number)
{
    const Bytes id = TextId(group, number);
    return CBinary(id.data(), static_cast<short>(id.size()));
}

// The text the tables below hold for a number, so a test can rebuild what it expects, e.g. Text(3,
// "English ") gives "English 3".
std::string Text(uint16_t number, const std::string& prefix = "text ") { return prefix + std::to_string(number); }

// Writes group 2 texts numbered 0 to count - 1, each as Text(n, prefix). The ASSERT_TRUE only
// leaves this helper on failure, not the calling test.
void WriteTable(const std::string& file, uint16_t count, const std::string& prefix, uint16_t version = 0x0101)
{
    CTextTableWriter writer(version, MakeKey(255, 0x33));
    for (uint16_t n = 0; n < count; ++n)
        writer.AddText(TextId(2, n), Text(n, prefix));
    ASSERT_TRUE(writer.WriteFile(LanguageFile(file)));
}

class TextLibTest : public ::testing::Test {
protected:
    // The cache and the language settings are globals that outlive a test, so each test starts
    // from language 0, code page 28591, an empty cache and none of the three tables on disk.
    void SetUp() override
    {
        ProgramFolder();
        g_nLanguageIndex = 0;
        g_nCodePage = 28591;
        ClearTextCache();
        RemoveFile(LanguageFile("en_text.tab"));
        RemoveFile(LanguageFile("de_text.tab"));
        RemoveFile(LanguageFile("ru_text.tab"));
    }
    // Restores the globals so a later test does not inherit a changed language, code page or
    // cached text.
    void TearDown() override
    {
        ClearTextCache();
        g_nLanguageIndex = 0;
        g_nCodePage = 28591;
    }
};

// Ten texts exist, so number 99 is absent, and group 0x70 was never written; both give the
// default.
TEST_F(TextLibTest, TextOrDefault)
{
    WriteTable("en_text.tab", 10, "English ");
    EXPECT_EQ(GetStdTextOrDefault(Id(2, 3), u"Default"), CString(u"English 3"));
    EXPECT_EQ(adsGetStdText(Id(2, 4)), "English 4");
    EXPECT_EQ(adsGetStdText_CString(Id(2, 5)), CString(u"English 5"));
    EXPECT_EQ(GetStdTextOrDefault(Id(2, 99), u"Not there"), CString(u"Not there"));
    EXPECT_EQ(GetStdTextOrDefault(Id(0x70, 9), u"Status"), CString(u"Status"));
}

// Without any table the plain lookup gives an empty string, and the default variant falls back to
// its default.
TEST_F(TextLibTest, NoTableGivesTheDefault)
{
    EXPECT_EQ(adsGetStdText(Id(2, 1)), "");
    EXPECT_EQ(GetStdTextOrDefault(Id(2, 1), u"OK"), CString(u"OK"));
}

TEST_F(TextLibTest, CacheKeepsTwentyOneEntriesAndDropsTheOldest)
{
    WriteTable("en_text.tab", 30, "old ");
    for (uint16_t n = 0; n < 21; ++n)
        EXPECT_EQ(adsGetStdText(Id(2, n)), Text(n, "old "));
    // The cache now holds ids 0 to 20 in lookup order, and eviction takes from the front, so
    // 02/0000 is the first to go.
    EXPECT_EQ(g_vctTextCache.size(), 21u);

    // From now on a read of the file shows: cached texts stay old.
    WriteTable("en_text.tab", 30, "new ");
    EXPECT_EQ(adsGetStdText(Id(2, 0)), Text(0, "old "));  // a hit does not reorder
    // A miss reads the rewritten file, and since 21 entries are already held, the size stays at
    // 21.
    EXPECT_EQ(adsGetStdText(Id(2, 21)), Text(21, "new "));
    EXPECT_EQ(g_vctTextCache.size(), 21u);
    // The 22nd lookup dropped the first one, which is read again.
    EXPECT_EQ(adsGetStdText(Id(2, 0)), Text(0, "new "));
    // That dropped 02/0001; 02/0002 is still cached.
    EXPECT_EQ(adsGetStdText(Id(2, 2)), Text(2, "old "));
    EXPECT_EQ(adsGetStdText(Id(2, 1)), Text(1, "new "));
}

// A lookup that finds nothing still adds an entry, so the second table's text for 7 stays hidden
// behind the first miss until the cache is cleared.
TEST_F(TextLibTest, MissingTextIsCachedEmpty)
{
    WriteTable("en_text.tab", 5, "first ");
    EXPECT_EQ(GetStdTextOrDefault(Id(2, 7), u"Default"), CString(u"Default"));
    WriteTable("en_text.tab", 10, "second ");
    EXPECT_EQ(GetStdTextOrDefault(Id(2, 7), u"Default"), CString(u"Default"));
    EXPECT_EQ(g_vctTextCache.size(), 1u);
    ClearTextCache();
    EXPECT_TRUE(g_vctTextCache.empty());
    EXPECT_EQ(GetStdTextOrDefault(Id(2, 7), u"Default"), CString(u"second 7"));
}

TEST_F(TextLibTest, LanguageChangeAfterClearReadsTheNewTable)
{
    WriteTable("en_text.tab", 5, "English ");
    WriteTable("de_text.tab", 5, "Deutsch ", 0x0100);
    EXPECT_EQ(adsGetStdText(Id(2, 1)), "English 1");
    g_nLanguageIndex = 3;
    // Changing the language index does not clear the cache; the caller must call ClearTextCache
    // for the new table to be read.
    EXPECT_EQ(adsGetStdText(Id(2, 1)), "English 1");  // still cached
    ClearTextCache();
    EXPECT_EQ(adsGetStdText(Id(2, 1)), "Deutsch 1");
    // Spanish has no table: English.
    ClearTextCache();
    g_nLanguageIndex = 1;
    EXPECT_EQ(adsGetStdText(Id(2, 1)), "English 1");
}

TEST_F(TextLibTest, WidensWithTheProgramCodePage)
{
    CTextTableWriter writer;
    writer.AddText(TextId(2, 1), "\xcf\xf0\xe8\xe2\xe5\xf2");  // "Привет" in code page 1251
    writer.AddText(TextId(2, 2), "Gr\xfc\xdf");                // "Grüß" in code page 28591
    ASSERT_TRUE(writer.WriteFile(LanguageFile("ru_text.tab")));
    ASSERT_TRUE(writer.WriteFile(LanguageFile("en_text.tab")));
    // Index 7 reads ru_text.tab, and its bytes are widened with g_nCodePage at lookup, so the same
    // bytes read under 28591 would give other characters.
    g_nLanguageIndex = 7;
    g_nCodePage = 1251;
    EXPECT_EQ(adsGetStdText_CString(Id(2, 1)), CString(u"Привет"));
    ClearTextCache();
    g_nLanguageIndex = 0;
    g_nCodePage = 28591;
    EXPECT_EQ(adsGetStdText_CString(Id(2, 2)), CString(u"Grüß"));
}

// The cache keeps its own copy of the id: the caller's CBinary stays at one reference, and the
// entry has other storage with equal content, so changing or freeing the caller's id cannot touch
// the cache.
TEST_F(TextLibTest, CacheKeepsAnUnsharedCopyOfTheId)
{
    WriteTable("en_text.tab", 5, "x");
    CBinary id = Id(2, 1);
    adsGetStdText(id);
    EXPECT_EQ(id.GetRefCount(), 1);
    ASSERT_EQ(g_vctTextCache.size(), 1u);
    EXPECT_NE(g_vctTextCache[0]->id.GetData(), id.GetData());
    EXPECT_EQ(g_vctTextCache[0]->id.GetRefCount(), 1);
    EXPECT_TRUE(g_vctTextCache[0]->id == id);
}

TEST_F(TextLibTest, LookupsFromSeveralThreads)
{
    constexpr uint16_t kIds = 60;  // more than the cache holds, so entries come and go
    WriteTable("en_text.tab", kIds, "threaded ");
    std::atomic<int> wrong{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 1500; ++i) {
                // Numbers run 0 to 64, so 60 to 64 are absent and must give "none", e.g. t = 1, i
                // = 9 gives (63 + 13) % 65 = 11, and t = 0, i = 9 gives 63.
                const uint16_t n = static_cast<uint16_t>((i * 7 + t * 13) % (kIds + 5));
                const CString text = GetStdTextOrDefault(Id(2, n), u"none");
                const CString expected = n < kIds ? CString::FromUtf8(Text(n, "threaded ")) : CString(u"none");
                if (text != expected)
                    ++wrong;
            }
        });
    }
    // Clears continually while the eight workers look up, so lookups, evictions and clears
    // overlap.
    std::thread clearer([&done] {
        while (!done) {
            ClearTextCache();
            std::this_thread::yield();
        }
    });
    for (std::thread& th : threads)
        th.join();
    // Set only after every worker has joined, so the clearing spans all their lookups.
    done = true;
    clearer.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(g_vctTextCache.size(), 21u);
}

TEST_F(TextLibTest, DamagedTablesGiveTheDefault)
{
    // Each damaged image starts from this good two-record table, so one part at a time is broken.
    CTextTableWriter writer(0x0101, MakeKey(255));
    writer.AddText(TextId(2, 1), "one");
    writer.AddText(TextId(2, 2), "two");
    const Bytes good = writer.Build();
    struct Damage {
        const char* name;
        Bytes image;
    } damages[] = {
        {"truncated in the index", Bytes(good.begin(), good.begin() + 20)},
        {"truncated behind the records", Bytes(good.begin(), good.end() - 100)},
        {"key size beyond the buffer",
         [&] {
             Bytes b = good;
             b[b.size() - 1] = 0x7F;
             return b;
         }()},
        {"key size beyond the file",
         [&] {
             Bytes b(good.begin(), good.begin() + 30);
             b.push_back(0xFF);
             b.push_back(0);
             return b;
         }()},
        {"record count beyond the file",
         [&] {
             Bytes b = good;
             b[12] = 0x10;
             return b;
         }()},
        {"record offsets beyond the file",
         [&] {
             Bytes b = good;
             // Both index entries get a field six bytes in, written through ScrambleField with the
             // key the writer was given.
             for (size_t i = 0; i < 2; ++i) {
                 Bytes off = {0x7F, 0xFF, 0xFF, 0x00};
                 ScrambleField(off.data(), 4, MakeKey(255));
                 std::copy(off.begin(), off.end(), b.begin() + static_cast<long>(writer.IndexEntryOffset(i) + 6));
             }
             return b;
         }()},
        {"piece lengths beyond the file",
         [&] {
             Bytes b = good;
             // Both records get a two-byte field one byte in, scrambled with the writer's key like
             // the offsets above.
             for (size_t i = 0; i < 2; ++i) {
                 Bytes len = {0xFF, 0xF0};
                 ScrambleField(len.data(), 2, MakeKey(255));
                 std::copy(len.begin(), len.end(), b.begin() + static_cast<long>(writer.RecordOffset(i) + 1));
             }
             return b;
         }()},
        {"not a table", Bytes(300, 0xEE)},
        {"empty", Bytes()},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Cleared for each image, since otherwise the empty entries left by the previous image
        // would answer without reading the file.
        ClearTextCache();
        ASSERT_TRUE(WriteBytes(LanguageFile("en_text.tab"), d.image));
        EXPECT_EQ(GetStdTextOrDefault(Id(2, 1), u"Default one"), CString(u"Default one"));
        EXPECT_EQ(GetStdTextOrDefault(Id(2, 2), u"Default two"), CString(u"Default two"));
    }
}

class TextLibSheetTest : public TextLibTest {
protected:
    void SetUp() override
    {
        TextLibTest::SetUp();
        // g_TextSheet and its flags stay set across tests, so they are closed and reset here for
        // adsGetTextFromTextLib to open the table again.
        g_TextSheet.Close();
        g_bTextLibOpened = false;
        g_bHelpTextOpened = false;
        // The tables an earlier test wrote would be found by this one's first lookup.
        std::error_code ec;
        std::filesystem::remove_all(ProgramFolder() + "/lib", ec);
        std::filesystem::create_directories(ProgramFolder() + "/lib");
        CDataSheet::SetTextLibPath(ProgramFolder() + "/lib/");
    }
    void TearDown() override
    {
        g_TextSheet.Close();
        g_bTextLibOpened = false;
        CDataSheet::SetTextLibPath("");
        TextLibTest::TearDown();
    }
    // The text table and the help table, each with its own text for the id 02/0001.
    static void WriteTextAndHelpTables()
    {
        // The text table holds "text table" for 02/0001; the help table is written with the
        // writer's defaults under its own file name.
        WriteLib({{1, "text table"}});
        CTextTableWriter help;
        help.AddText(TextId(2, 1), "help table");
        ASSERT_TRUE(help.WriteFile(ProgramFolder() + "/lib/en_ds_help.tab"));
    }
    static void WriteLib(const std::vector<std::pair<uint16_t, std::string>>& texts,
                         const std::string& file = "en_text.tab")
    {
        // Texts are always in group 2, under the numbers given, in the lib folder; the file
        // defaults to the English text table.
        CTextTableWriter writer(0x0101, MakeKey(255, 7));
        for (const auto& [n, text] : texts)
            writer.AddText(TextId(2, n), text);
        ASSERT_TRUE(writer.WriteFile(ProgramFolder() + "/lib/" + file));
    }
};

TEST_F(TextLibSheetTest, TextFromTextLibOpensOnceAndStaysOpen)
{
    // A failed open leaves g_bTextLibOpened false, so the next call tries again and finds the
    // table written after it.
    EXPECT_EQ(adsGetTextFromTextLib(Id(2, 1)), "");
    EXPECT_FALSE(g_bTextLibOpened);
    WriteLib({{1, "library one"}});
    EXPECT_EQ(adsGetTextFromTextLib(Id(2, 1)), "library one");
    EXPECT_TRUE(g_bTextLibOpened);
    // Stays open, also when the language changes.
    WriteLib({{1, "German one"}}, "de_text.tab");
    g_nLanguageIndex = 3;
    // The sheet opened for index 0 keeps answering after the language changes, so the German table
    // is not read.
    EXPECT_EQ(adsGetTextFromTextLib(Id(2, 1)), "library one");
    RemoveFile(ProgramFolder() + "/lib/de_text.tab");
}

TEST_F(TextLibSheetTest, EmbeddedIdsAreReplacedByTheirTexts)
{
    WriteLib({
        {0x10, "Press |FF0200000047| now"},
        {0x11, "Press |FF0200000047| now|tail dropped"},
        {0x12, "Word|second word"},
        {0x13, "No separator at all"},
        {0x14, "Bad |FF02000000G7| id|"},
        {0x15, "|ff0200000047||FF0200000048|"},
        {0x16, "Odd digits |FF020000004| end|"},
        {0x47, "OK"},
        {0x48, "Cancel"},
    });
    struct Case {
        const char* name;
        uint16_t id;
        std::string separator;
        std::string expected;
    } cases[] = {
        {"word, id, separator", 0x10, "|", "Press OK"},
        {"text behind the last separator dropped", 0x11, "|", "Press OK now"},
        {"one piece comes back unchanged", 0x12, "|", "Word|second word"},
        {"no separator", 0x13, "|", "No separator at all"},
        {"id that is not hexadecimal gives nothing", 0x14, "|", "Bad  id"},
        {"small hex digits and two ids", 0x15, "|", "OKCancel"},
        {"odd number of digits is another id", 0x16, "|", "Odd digits  end"},
        {"empty separator gives the text", 0x10, "", "Press |FF0200000047| now"},
        {"longer separator", 0x10, "| ", "Press |FF0200000047| now"},
        {"missing text", 0x30, "|", ""},
    };
    // Traced from the cases: the text is split at the separator, the piece behind the last
    // separator is dropped, every second piece is read as a hex id and replaced by its text, and a
    // text that gives fewer than two pieces comes back whole. "| " leaves "Press |FF0200000047" as
    // the only piece, and 11 digits give the id FF 02 00 00 00 04, which is absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(adsGetTextFromTextLibEx(Id(2, c.id), c.separator), c.expected);
    }
}

TEST_F(TextLibSheetTest, HelpTextAndTextLibTakeTurnsOnTheSheet)
{
    WriteTextAndHelpTables();
    // Calls alternate between the text table and the help table, and each call must still get its
    // own table's text.
    EXPECT_EQ(adsGetTextFromTextLib(Id(2, 1)), "text table");
    EXPECT_EQ(GetHelpText(Id(2, 1)), "help table");
    EXPECT_EQ(adsGetTextFromTextLib(Id(2, 1)), "text table");
    EXPECT_EQ(GetHelpText(Id(2, 1)), "help table");
}

TEST_F(TextLibSheetTest, HelpTextLeavesTheTextTableOpen)
{
    WriteTextAndHelpTables();
    EXPECT_EQ(adsGetTextFromTextLib(Id(2, 1)), "text table");
    // The text table stays open for the rest of the process: its file is no longer needed.
    RemoveFile(ProgramFolder() + "/lib/en_text.tab");
    EXPECT_EQ(GetHelpText(Id(2, 1)), "help table");
    EXPECT_TRUE(g_bHelpTextOpened);
    EXPECT_TRUE(g_bTextLibOpened);
    EXPECT_EQ(adsGetTextFromTextLib(Id(2, 1)), "text table");
    // "text table" holds no separator, so the Ex lookup gives it whole.
    EXPECT_EQ(adsGetTextFromTextLibEx(Id(2, 1), "|"), "text table");
    // The help table too is opened once.
    RemoveFile(ProgramFolder() + "/lib/en_ds_help.tab");
    EXPECT_EQ(GetHelpText(Id(2, 1)), "help table");
}

TEST(TextLibHelpers, HexToBinary)
{
    struct Case {
        std::string hex;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"FF0200000047", {0xFF, 0x02, 0x00, 0x00, 0x00, 0x47}},
        {"ff0a", {0xFF, 0x0A}},
        {"abc", {0xAB, 0x0C}},
        {"", {}},
        {"G0", {}},
        {"0x12", {}},
        {"12 3", {}},
        {"-1", {}},
    };
    // An odd digit count makes the last digit a byte of its own ("abc" gives AB 0C). Lowercase is
    // accepted, but any other character, a "0x" prefix, a space or a sign gives nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const CBinary b = HexToBinary(c.hex);
        EXPECT_EQ(std::vector<BYTE>(b.GetData(), b.GetData() + b.GetSize()), c.bytes);
    }
}

TEST(TextLibHelpers, SplitToVector)
{
    std::vector<std::string> pieces = {"kept"};
    // Empty text gives false and leaves the vector as it was.
    EXPECT_FALSE(SplitToVector("", "|", pieces));
    EXPECT_EQ(pieces, std::vector<std::string>{"kept"});
    EXPECT_TRUE(SplitToVector("a|b||c", "|", pieces));
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", ""}));
    // No separator gives false but, unlike empty text, clears the vector.
    EXPECT_FALSE(SplitToVector("abc", "|", pieces));
    EXPECT_TRUE(pieces.empty());
    // A separator of several characters works the same way, and the empty piece behind the final
    // "::" is dropped with the rest of the tail.
    EXPECT_TRUE(SplitToVector("a::b::", "::", pieces));
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(SplitToVector("abc", "", pieces));
}

}  // namespace
