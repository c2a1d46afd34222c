// Tests of CDataSheet over tables built by the test writer: plain and scrambled, the search and
// its consecutive-id shortcut, long and multi-piece records, the English fallback, damage.
#include "services/datasheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_folder.h"
#include "services_globals.h"
#include "services/codepage.h"
#include "support/texttable_writer.h"

using namespace vexa::test;

namespace {

// The text stored for each fixture id, with both numbers in decimal: Text(2, 0x20) is "text 2/32".
std::string Text(uint8_t group, uint16_t number)
{
    return "text " + std::to_string(group) + "/" + std::to_string(number);
}

CBinary Id(const Bytes& id) { return CBinary(id.data(), static_cast<short>(id.size())); }
CBinary Id(uint8_t group, uint16_t number) { return Id(TextId(group, number)); }

std::vector<BYTE> ToBytes(const CBinary& b) { return std::vector<BYTE>(b.GetData(), b.GetData() + b.GetSize()); }

// The ids of the standard fixture: 02/0001 to 02/0040 without 02/0011, and 70/0009.
std::vector<Bytes> FixtureIds()
{
    // 0x40 gives 64 numbers; dropping 0x11 leaves 63, and 70/0009 brings the total to 64, the
    // count that GetCount must report. The ids are pushed in increasing order.
    std::vector<Bytes> ids;
    for (uint16_t n = 1; n <= 0x40; ++n)
        if (n != 0x11)
            ids.push_back(TextId(0x02, n));
    ids.push_back(TextId(0x70, 0x0009));
    return ids;
}

void AddFixtureTexts(CTextTableWriter& writer, const std::string& prefix = "")
{
    // The group comes from byte 1 of the id and the number from bytes 4 and 5 in big-endian order,
    // so each stored text equals Text for that id.
    for (const Bytes& id : FixtureIds())
        writer.AddText(id, prefix + Text(id[1], static_cast<uint16_t>((id[4] << 8) | id[5])));
}

// version above 0x0100 marks a scrambled table, as PutField and the scrambledOnly check assume;
// keySize is the length passed to MakeKey.
struct Format {
    const char* name;
    uint16_t version;
    size_t keySize;
};

// "no key" is version 0x0101 with an empty key, and 0x0200 is scrambled too, so both the reader's
// handling of an empty key and of a version above 0x0101 are covered.
const Format FORMATS[] = {
    {"plain", 0x0100, 0},
    {"scrambled, full key", 0x0101, 255},
    {"scrambled, short key", 0x0200, 7},
    {"scrambled, no key", 0x0101, 0},
    {"scrambled, key of 400", 0x0101, 400},
};

class DataSheetTest : public ::testing::Test {
protected:
    // ProgramFolder() runs first so the folder exists. Tables left behind by an earlier test are
    // deleted, so an Open can only find what the current test writes.
    void SetUp() override
    {
        ProgramFolder();
        g_nLanguageIndex = 0;
        g_strTextLibPath.clear();
        RemoveFile(LanguageFile("en_text.tab"));
        RemoveFile(LanguageFile("de_text.tab"));
    }
    void TearDown() override
    {
        g_nLanguageIndex = 0;
        g_strTextLibPath.clear();
    }

    static CTextTableWriter Writer(const Format& f) { return CTextTableWriter(f.version, MakeKey(f.keySize)); }
};

TEST_F(DataSheetTest, PlainAndScrambledTablesGiveTheSameTexts)
{
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        CTextTableWriter writer = Writer(f);
        AddFixtureTexts(writer);
        ASSERT_TRUE(writer.WriteFile(LanguageFile("en_text.tab")));

        CDataSheet sheet;
        // With path mode FALSE the tables are looked up at LanguageFile(); TableNamesAndFolders
        // shows where the default mode looks.
        sheet.SetPathMode(FALSE);
        ASSERT_TRUE(sheet.Open(TEXT_TABLE_TEXT));
        EXPECT_EQ(sheet.GetCount(), 64);
        struct Lookup {
            const char* name;
            Bytes id;
            std::string expected;
        } lookups[] = {
            {"first", TextId(0x02, 0x0001), Text(2, 1)},     {"last", TextId(0x70, 0x0009), Text(0x70, 9)},
            {"middle", TextId(0x02, 0x0020), Text(2, 0x20)}, {"missing inside", TextId(0x02, 0x0011), ""},
            {"below the first", TextId(0x00, 0x0000), ""},   {"just below the first", TextId(0x02, 0x0000), ""},
            {"above the last", TextId(0xFF, 0xFFFF), ""},    {"just above the last", TextId(0x70, 0x000A), ""},
            {"in a group gap", TextId(0x03, 0x0001), ""},
        };
        for (const Lookup& l : lookups) {
            SCOPED_TRACE(l.name);
            EXPECT_EQ(sheet.GetText(Id(l.id)), l.expected);
        }
        // Every id, once each, in a scrambled order.
        for (size_t i = 0; i < FixtureIds().size(); ++i) {
            // 37 and 64 share no factor, so (i * 37) % 64 visits each of the 64 ids exactly once,
            // out of order, which defeats the consecutive-id shortcut.
            const Bytes id = FixtureIds()[(i * 37) % FixtureIds().size()];
            EXPECT_EQ(sheet.GetText(Id(id)), Text(id[1], static_cast<uint16_t>((id[4] << 8) | id[5])));
        }
    }
}

TEST_F(DataSheetTest, ScrambledFieldsDoNotShowThePlainBytes)
{
    CTextTableWriter plain(0x0100);
    CTextTableWriter scrambled(0x0101, MakeKey(255));
    plain.AddText(TextId(2, 1), "Hello scrambled world");
    scrambled.AddText(TextId(2, 1), "Hello scrambled world");
    // The same text is written with both formats; only the plain image may contain the word, and
    // both keep bytes 6 to 15 identical.
    const Bytes p = plain.Build();
    const Bytes s = scrambled.Build();
    const std::string word = "scrambled";
    EXPECT_NE(std::search(p.begin(), p.end(), word.begin(), word.end()), p.end());
    EXPECT_EQ(std::search(s.begin(), s.end(), word.begin(), word.end()), s.end());
    // The header and the record count stay plain.
    EXPECT_TRUE(std::equal(s.begin() + 6, s.begin() + 16, p.begin() + 6));

    // The writer's scrambling is the inverse of the reader's per-field descrambling.
    Bytes field = {0x00, 0x01, 0x7F, 0x80, 0xFF, 'A', 'T'};
    const Bytes original = field;
    const Bytes key = MakeKey(3);
    // A 3-byte key over 7 bytes checks that the key repeats over a field longer than itself and
    // that 0x00, 0x7F, 0x80 and 0xFF all come back unchanged.
    ScrambleField(field.data(), field.size(), key);
    EXPECT_NE(field, original);
    DescrambleField(field.data(), field.size(), key);
    EXPECT_EQ(field, original);
}

TEST_F(DataSheetTest, ConsecutiveIdsProbeOneIndexEntry)
{
    for (const Format& f : FORMATS) {
        SCOPED_TRACE(f.name);
        CTextTableWriter writer = Writer(f);
        AddFixtureTexts(writer);
        ASSERT_TRUE(writer.WriteFile(LanguageFile("en_text.tab")));
        CDataSheet sheet;
        sheet.SetPathMode(FALSE);
        ASSERT_TRUE(sheet.Open(TEXT_TABLE_TEXT));

        // The first lookup after Open has no earlier found id, so it has to search and probes more
        // than one entry.
        EXPECT_EQ(sheet.GetText(Id(2, 0x10)), Text(2, 0x10));
        EXPECT_GT(sheet.GetLastProbeCount(), 1);
        // 02/0011 is missing: the one probe finds 02/0012, so "not found" without a search.
        EXPECT_EQ(sheet.GetText(Id(2, 0x11)), "");
        EXPECT_EQ(sheet.GetLastProbeCount(), 1);
        // Not found keeps the last found id: 02/0012 is not last found + 1.
        EXPECT_EQ(sheet.GetText(Id(2, 0x12)), Text(2, 0x12));
        EXPECT_GT(sheet.GetLastProbeCount(), 1);
        // Each n is one more than the last id found, so one probe of the next index entry settles
        // it.
        for (uint16_t n = 0x13; n <= 0x40; ++n) {
            EXPECT_EQ(sheet.GetText(Id(2, n)), Text(2, n));
            EXPECT_EQ(sheet.GetLastProbeCount(), 1);
        }
        // 02/0041 after 02/0040: the next entry is 70/0009, so not found after one probe.
        EXPECT_EQ(sheet.GetText(Id(2, 0x41)), "");
        EXPECT_EQ(sheet.GetLastProbeCount(), 1);
        // Past the last index position.
        EXPECT_EQ(sheet.GetText(Id(0x70, 9)), Text(0x70, 9));
        // 70/0009 is the last index entry, so after it there is no next entry to probe and the
        // count is 0.
        EXPECT_EQ(sheet.GetText(Id(0x70, 10)), "");
        EXPECT_EQ(sheet.GetLastProbeCount(), 0);
        // Close forgets the last found id.
        EXPECT_EQ(sheet.GetText(Id(2, 0x21)), Text(2, 0x21));
        sheet.Close();
        ASSERT_TRUE(sheet.Open(TEXT_TABLE_TEXT));
        EXPECT_EQ(sheet.GetText(Id(2, 0x22)), Text(2, 0x22));
        EXPECT_GT(sheet.GetLastProbeCount(), 1);
    }
}

TEST_F(DataSheetTest, NoShortcutAcrossACarry)
{
    // 02/0100 is 02/00FF plus one only with a carry into the high byte of the number; the test
    // checks only that each text is still found, not how many probes it takes.
    CTextTableWriter writer(0x0101, MakeKey(255));
    writer.AddText(TextId(2, 0x00FF), "ff");
    writer.AddText(TextId(2, 0x0100), "100");
    writer.AddText(TextId(2, 0x0200), "200");
    ASSERT_TRUE(writer.WriteFile(LanguageFile("en_text.tab")));
    CDataSheet sheet;
    sheet.SetPathMode(FALSE);
    ASSERT_TRUE(sheet.Open(TEXT_TABLE_TEXT));
    EXPECT_EQ(sheet.GetText(Id(2, 0x00FF)), "ff");
    EXPECT_EQ(sheet.GetText(Id(2, 0x0100)), "100");
    EXPECT_EQ(sheet.GetText(Id(2, 0x0200)), "200");
}

TEST_F(DataSheetTest, IdOfAnotherLengthHasNoPieces)
{
    CTextTableWriter writer;
    writer.AddText(TextId(2, 1), "one");
    ASSERT_TRUE(writer.WriteFile(LanguageFile("en_text.tab")));
    CDataSheet sheet;
    sheet.SetPathMode(FALSE);
    ASSERT_TRUE(sheet.Open(TEXT_TABLE_TEXT));
    const Bytes id = TextId(2, 1);
    // Only the full 6-byte id matches: a 5-byte prefix, a 7-byte id that contains the 6 bytes, and
    // an empty id all give no pieces.
    EXPECT_EQ(sheet.GetData(CBinary(id.data(), 5)).GetSize(), 0);
    EXPECT_EQ(sheet.GetData(CBinary(id.data(), 6)).GetSize(), 1);
    const Bytes seven = {0xFF, 2, 0, 0, 0, 1, 0};
    EXPECT_EQ(sheet.GetData(Id(seven)).GetSize(), 0);
    EXPECT_EQ(sheet.GetData(CBinary()).GetSize(), 0);
}

TEST_F(DataSheetTest, RecordPiecesAndTheirText)
{
    // A zero in the last byte, with 'A' and 'Z' just before it, so the text is "A", 39997 'x' and
    // "Z": 39999 characters.
    const Bytes big40000 = [] {
        Bytes b(40000, 'x');
        b[0] = 'A';
        b[39998] = 'Z';
        b[39999] = 0;
        return b;
    }();
    // No zero anywhere, so the text is all 65535 bytes, ending in 'E'.
    const Bytes big65535 = [] {
        Bytes b(65535, 'y');
        b[65534] = 'E';
        return b;
    }();
    // entrySizes are the entries the writer stores: each piece is split every 32700 bytes, so
    // 40000 becomes 32700 + 7300 and 65535 becomes 32700 + 32700 + 135. text is the pieces joined
    // up to the first zero byte.
    struct Case {
        const char* name;
        std::vector<Bytes> pieces;
        std::vector<size_t> entrySizes;
        std::string text;
    } cases[] = {
        {"one piece with its zero", {{'a', 'b', 0}}, {3}, "ab"},
        {"one piece without zero", {{'a', 'b'}}, {2}, "ab"},
        {"text up to the first zero", {{'a', 0, 'b', 0}}, {4}, "a"},
        {"two pieces joined", {{'H', 'e', 'l'}, {'l', 'o', 0}}, {3, 3}, "Hello"},
        {"two pieces, zero in the first", {{'H', 0}, {'l', 'o'}}, {2, 2}, "H"},
        {"three pieces give the first", {{'o', 'n', 'e', 0}, {'t', 'w', 'o'}, {'3'}}, {4, 3, 1}, "one"},
        {"second piece of length 0 ends the record", {{'a', 0}, {}, {'c'}}, {2}, "a"},
        {"no pieces", {}, {}, ""},
        {"40000-byte piece", {big40000}, {32700, 7300}, std::string("A") + std::string(39997, 'x') + "Z"},
        {"piece of 32700 stays whole", {Bytes(32700, 'q')}, {32700}, std::string(32700, 'q')},
        {"piece of 32701 splits", {Bytes(32701, 'q')}, {32700, 1}, std::string(32701, 'q')},
        {"65535-byte piece stays below the limit", {big65535}, {32700, 32700, 135}, std::string(65534, 'y') + "E"},
    };
    // Only the plain format and the format with the full 255-byte key run here.
    for (const Format& f : {FORMATS[0], FORMATS[1]}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            CTextTableWriter writer = Writer(f);
            // Records on both sides of 02/0002 show that reading it neither takes in nor damages
            // its neighbours.
            writer.AddText(TextId(2, 1), "before");
            writer.AddRecord(TextId(2, 2), c.pieces);
            writer.AddText(TextId(2, 3), "after");
            ASSERT_TRUE(writer.WriteFile(LanguageFile("en_text.tab")));
            CDataSheet sheet;
            sheet.SetPathMode(FALSE);
            ASSERT_TRUE(sheet.Open(TEXT_TABLE_TEXT));

            const CBinaryGroup group = sheet.GetData(Id(2, 2));
            ASSERT_EQ(group.GetSize(), static_cast<int>(c.entrySizes.size()));
            Bytes joined;
            for (int i = 0; i < group.GetSize(); ++i) {
                EXPECT_EQ(static_cast<size_t>(group.GetAt(static_cast<short>(i)).GetSize()), c.entrySizes[i]);
                const std::vector<BYTE> b = ToBytes(group.GetAt(static_cast<short>(i)));
                joined.insert(joined.end(), b.begin(), b.end());
            }
            // The expected bytes stop at the first empty piece, to match the case where a
            // zero-length second piece ends the record.
            Bytes all;
            for (const Bytes& p : c.pieces) {
                if (p.empty())
                    break;
                all.insert(all.end(), p.begin(), p.end());
            }
            EXPECT_EQ(joined, all);
            EXPECT_EQ(sheet.GetText(Id(2, 2)), c.text);
            EXPECT_EQ(sheet.GetText(Id(2, 1)), "before");
            EXPECT_EQ(sheet.GetText(Id(2, 3)), "after");
        }
    }
}

TEST_F(DataSheetTest, FallsBackToEnglish)
{
    CTextTableWriter english;
    english.AddText(TextId(2, 1), "Yes");
    ASSERT_TRUE(english.WriteFile(LanguageFile("en_text.tab")));
    // Without de_text.tab, Open falls back to en_text.tab; once the German table exists it is used
    // instead.
    g_nLanguageIndex = 3;  // Deutsch

    {
        CDataSheet sheet;
        sheet.SetPathMode(FALSE);
        ASSERT_TRUE(sheet.Open(TEXT_TABLE_TEXT));
        EXPECT_EQ(sheet.GetText(Id(2, 1)), "Yes");
    }

    CTextTableWriter german(0x0101, MakeKey(200));
    german.AddText(TextId(2, 1), "Ja");
    ASSERT_TRUE(german.WriteFile(LanguageFile("de_text.tab")));
    {
        CDataSheet sheet;
        sheet.SetPathMode(FALSE);
        ASSERT_TRUE(sheet.Open(TEXT_TABLE_TEXT));
        EXPECT_EQ(sheet.GetText(Id(2, 1)), "Ja");
    }

    // A German table that exists but is damaged is not replaced by the English one.
    ASSERT_TRUE(WriteBytes(LanguageFile("de_text.tab"), {'A', 'T'}));
    {
        CDataSheet sheet;
        sheet.SetPathMode(FALSE);
        EXPECT_FALSE(sheet.Open(TEXT_TABLE_TEXT));
        // A failed Open leaves the open type at -1, and GetText then gives an empty string.
        EXPECT_EQ(sheet.GetOpenType(), -1);
        EXPECT_EQ(sheet.GetText(Id(2, 1)), "");
    }

    // Neither table: nothing opens.
    RemoveFile(LanguageFile("de_text.tab"));
    RemoveFile(LanguageFile("en_text.tab"));
    CDataSheet sheet;
    sheet.SetPathMode(FALSE);
    EXPECT_FALSE(sheet.Open(TEXT_TABLE_TEXT));
}

TEST_F(DataSheetTest, OpenOfTheOpenTypeKeepsTheFile)
{
    CTextTableWriter writer;
    writer.AddText(TextId(2, 1), "kept");
    ASSERT_TRUE(writer.WriteFile(LanguageFile("en_text.tab")));
    CDataSheet sheet;
    sheet.SetPathMode(FALSE);
    ASSERT_TRUE(sheet.Open(TEXT_TABLE_TEXT));
    EXPECT_EQ(sheet.GetOpenType(), TEXT_TABLE_TEXT);
    RemoveFile(LanguageFile("en_text.tab"));
    // Not opened again: the open file still answers.
    EXPECT_TRUE(sheet.Open(TEXT_TABLE_TEXT));
    EXPECT_EQ(sheet.GetText(Id(2, 1)), "kept");
    // Another type closes it and fails.
    EXPECT_FALSE(sheet.Open(TEXT_TABLE_DTC));
    EXPECT_EQ(sheet.GetOpenType(), -1);
    EXPECT_EQ(sheet.GetText(Id(2, 1)), "");
    EXPECT_FALSE(sheet.Open(7));
    EXPECT_FALSE(sheet.Open(-1));
}

TEST_F(DataSheetTest, TableNamesAndFolders)
{
    CTextTableWriter writer;
    writer.AddText(TextId(2, 1), "menu");
    // The menu table's file name has no language prefix, unlike en_text.tab.
    ASSERT_TRUE(writer.WriteFile(LanguageFile("menu.tab")));
    CDataSheet sheet;
    sheet.SetPathMode(FALSE);
    EXPECT_TRUE(sheet.Open(TEXT_TABLE_MENU));
    EXPECT_EQ(sheet.GetText(Id(2, 1)), "menu");
    RemoveFile(LanguageFile("menu.tab"));

    // Path mode 1: the program folder itself, or the text library path.
    CTextTableWriter beside;
    beside.AddText(TextId(2, 1), "beside the program");
    ASSERT_TRUE(beside.WriteFile(ProgramFolder() + "/en_dtc.tab"));
    CDataSheet lib;
    // With no SetPathMode call, the table is read from the program folder itself.
    EXPECT_TRUE(lib.Open(TEXT_TABLE_DTC));
    EXPECT_EQ(lib.GetText(Id(2, 1)), "beside the program");
    lib.Close();

    std::filesystem::create_directories(ProgramFolder() + "/lib");
    CTextTableWriter other;
    other.AddText(TextId(2, 1), "library path");
    ASSERT_TRUE(other.WriteFile(ProgramFolder() + "/lib/en_dtc.tab"));
    // Once a text library path is set, tables are read from it (the trailing slash is part of the
    // path); SetUp and TearDown clear it through g_strTextLibPath.
    CDataSheet::SetTextLibPath(ProgramFolder() + "/lib/");
    EXPECT_TRUE(lib.Open(TEXT_TABLE_DTC));
    EXPECT_EQ(lib.GetText(Id(2, 1)), "library path");
    // A table opened by file name has no type (-1); an empty name fails.
    EXPECT_TRUE(lib.OpenFile("en_dtc.tab"));
    EXPECT_EQ(lib.GetOpenType(), -1);
    EXPECT_FALSE(lib.OpenFile(""));

    g_nLanguageIndex = 7;
    // Index 7 gives "ru_" but index 12, whose row has code "nl", gives "en_", so the prefix does
    // not follow the language code for every row.
    EXPECT_EQ(CDataSheet::GetLanguagePrefix(), "ru_");
    g_nLanguageIndex = 12;
    EXPECT_EQ(CDataSheet::GetLanguagePrefix(), "en_");
    EXPECT_EQ(CDataSheet::GetExeDir(), ProgramFolder());
}

TEST_F(DataSheetTest, WholeFileImageAndSelect)
{
    CTextTableWriter writer(0x0101, MakeKey(99));
    writer.AddRecord(TextId(2, 1), {{'r', 'e', 'd', 0}, {'1', 0}});
    writer.AddRecord(TextId(2, 2), {{'b', 'l', 'u', 'e', 0}, {'2', 0}});
    writer.AddRecord(TextId(2, 3), {{'r', 'e', 'd', 0}, {'3', 0}});
    ASSERT_TRUE(writer.WriteFile(LanguageFile("ds.tab")));
    CDataSheet sheet;
    sheet.SetPathMode(FALSE);
    // The file is removed right after the whole-file open, yet later lookups still succeed, so
    // they are served from the image read into memory.
    sheet.SetWholeFile();
    ASSERT_TRUE(sheet.OpenFile("ds.tab"));
    RemoveFile(LanguageFile("ds.tab"));

    CBinaryGroup group;
    EXPECT_TRUE(sheet.GetDataFromImage(Id(2, 2), group));
    ASSERT_EQ(group.GetSize(), 2);
    EXPECT_EQ(ToBytes(group.GetAt(0)), (std::vector<BYTE>{'b', 'l', 'u', 'e', 0}));
    // A lookup that misses returns FALSE and empties the group it was given.
    EXPECT_FALSE(sheet.GetDataFromImage(Id(2, 9), group));
    EXPECT_EQ(group.GetSize(), 0);

    std::vector<CDataSheet::SELECT_RESULT> results;
    // Each condition is a piece index and a text. Records whose piece 0 reads "red" are 02/0001
    // and 02/0003, and they come back in id order with their pieces. With TRUE as the last
    // argument, only one result is returned.
    EXPECT_TRUE(sheet.Select({{0, "red"}}, results, FALSE));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(ToBytes(results[0].id), TextId(2, 1));
    EXPECT_EQ(ToBytes(results[1].id), TextId(2, 3));
    EXPECT_EQ(ToBytes(results[1].pieces.GetAt(1)), (std::vector<BYTE>{'3', 0}));
    results.clear();
    // Both conditions must hold, so only 02/0003 matches.
    EXPECT_TRUE(sheet.Select({{0, "red"}, {1, "3"}}, results, FALSE));
    ASSERT_EQ(results.size(), 1u);
    results.clear();
    EXPECT_TRUE(sheet.Select({{0, "red"}}, results, TRUE));
    EXPECT_EQ(results.size(), 1u);
}

// Writes a field of the built image as the writer would (scrambled when the table is).
void PutField(Bytes& image, size_t offset, Bytes field, const Format& f)
{
    // The damaged value is scrambled with the writer's key, so the reader descrambles it to
    // exactly the bad value meant, not to random bytes.
    if (f.version > 0x0100)
        ScrambleField(field.data(), field.size(), MakeKey(f.keySize));
    std::copy(field.begin(), field.end(), image.begin() + static_cast<long>(offset));
}

Bytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

TEST_F(DataSheetTest, DamagedTablesGiveNotFound)
{
    struct Damage {
        const char* name;
        bool scrambledOnly;
        void (*apply)(Bytes& image, const CTextTableWriter& w, const Format& f);
    } damages[] = {
        {"bad magic", false, [](Bytes& b, const CTextTableWriter&, const Format&) { b[1] = 'X'; }},
        {"header only", false, [](Bytes& b, const CTextTableWriter&, const Format&) { b.resize(16); }},
        {"cut in the header", false, [](Bytes& b, const CTextTableWriter&, const Format&) { b.resize(11); }},
        {"empty file", false, [](Bytes& b, const CTextTableWriter&, const Format&) { b.clear(); }},
        {"record count beyond the file", false,
         [](Bytes& b, const CTextTableWriter&, const Format&) {
             // The big-endian record count sits in bytes 12 to 15; 0xFFFFFFFF claims far more
             // index entries than the file holds.
             std::copy_n(BE32(0xFFFFFFFF).begin(), 4, b.begin() + 12);
         }},
        {"record count one too many", false,
         [](Bytes& b, const CTextTableWriter&, const Format&) {
             const uint32_t n = (b[12] << 24 | b[13] << 16 | b[14] << 8 | b[15]) + 200;
             std::copy_n(BE32(n).begin(), 4, b.begin() + 12);
         }},
        {"record offsets beyond the file", false,
         [](Bytes& b, const CTextTableWriter& w, const Format& f) {
             // The 6 bytes after an index entry's start hold the id, so +6 reaches the record
             // offset; each record gets its own value near 2^32.
             for (size_t i = 0; i < 3; ++i)
                 PutField(b, w.IndexEntryOffset(i) + 6, BE32(0xFFFFFFF0u - static_cast<uint32_t>(i)), f);
         }},
        {"record offsets at the file's end", false,
         [](Bytes& b, const CTextTableWriter& w, const Format& f) {
             for (size_t i = 0; i < 3; ++i)
                 PutField(b, w.IndexEntryOffset(i) + 6, BE32(static_cast<uint32_t>(b.size())), f);
         }},
        {"piece counts beyond the file", false,
         [](Bytes& b, const CTextTableWriter& w, const Format& f) {
             // 0xFF is written over each record's first byte, the piece count. The image is then
             // cut at the key offset, and for scrambled formats the key and its two-byte
             // little-endian size are appended again, so only the counts are damaged.
             for (size_t i = 0; i < 3; ++i)
                 PutField(b, w.RecordOffset(i), {0xFF}, f);
             b.resize(w.KeyOffset());  // no key table behind the records in a plain table
             if (f.version > 0x0100) {
                 const Bytes key = MakeKey(f.keySize);
                 b.insert(b.end(), key.begin(), key.end());
                 b.push_back(static_cast<uint8_t>(key.size()));
                 b.push_back(static_cast<uint8_t>(key.size() >> 8));
             }
         }},
        {"piece lengths beyond the file", false,
         [](Bytes& b, const CTextTableWriter& w, const Format& f) {
             // 0xFFFF is written over the first piece length, which follows the count byte.
             for (size_t i = 0; i < 3; ++i)
                 PutField(b, w.RecordOffset(i) + 1, {0xFF, 0xFF}, f);
         }},
        {"last record cut short", false,
         [](Bytes& b, const CTextTableWriter& w, const Format&) { b.resize(w.RecordOffset(2) + 5); }},
        {"key table larger than the buffer", true,
         [](Bytes& b, const CTextTableWriter&, const Format&) {
             // The key size is stored little-endian in the last two bytes: 0x91 + 0x01 × 256 =
             // 401, one more than the 400-byte key of the largest format.
             b[b.size() - 2] = 0x91;  // 401
             b[b.size() - 1] = 0x01;
         }},
        {"key table larger than the file", true,
         [](Bytes& b, const CTextTableWriter&, const Format&) {
             // Only 40 bytes are kept, and a key size of 100 is appended, so the size claims more
             // bytes than come before it.
             b.resize(40);
             b.push_back(0x64);  // 100
             b.push_back(0x00);
         }},
        {"key size cut off", true, [](Bytes& b, const CTextTableWriter&, const Format&) { b.resize(b.size() - 1); }},
    };

    for (const Format& f : FORMATS) {
        for (const Damage& d : damages) {
            // Damage to the key table is only meaningful where a key table exists, so plain
            // formats skip those cases.
            if (d.scrambledOnly && f.version <= 0x0100)
                continue;
            SCOPED_TRACE(std::string(f.name) + ": " + d.name);
            CTextTableWriter writer = Writer(f);
            writer.AddText(TextId(2, 1), "one");
            writer.AddText(TextId(2, 2), "two");
            writer.AddText(TextId(2, 3), "three");
            Bytes image = writer.Build();
            d.apply(image, writer, f);
            ASSERT_TRUE(WriteBytes(LanguageFile("en_text.tab"), image));

            CDataSheet sheet;
            sheet.SetPathMode(FALSE);
            // The result of Open is ignored: some damage fails the Open and some only shows up at
            // lookup, and GetText must give no wrong text either way.
            sheet.Open(TEXT_TABLE_TEXT);
            for (uint16_t n = 0; n <= 4; ++n) {
                const std::string text = sheet.GetText(Id(2, n));
                // Damage may spare a record; it never yields a wrong text.
                if (!text.empty()) {
                    EXPECT_TRUE((n == 1 && text == "one") || (n == 2 && text == "two")) << n << ": " << text;
                }
            }
            // Each damage reaches the third record, so whether the table opened or not, 02/0003
            // must give neither text nor pieces.
            EXPECT_EQ(sheet.GetText(Id(2, 3)), "");
            EXPECT_EQ(sheet.GetData(Id(2, 3)).GetSize(), 0);
        }
    }
}

TEST_F(DataSheetTest, EveryTruncationIsSafe)
{
    for (const Format& f : {FORMATS[0], FORMATS[2]}) {
        CTextTableWriter writer = Writer(f);
        writer.AddText(TextId(2, 1), "one");
        writer.AddRecord(TextId(2, 2), {{'t', 'w'}, {'o', 0}});
        writer.AddText(TextId(2, 3), "three");
        const Bytes image = writer.Build();
        // Every cut from 0 bytes up to one byte short of the full image is tried.
        for (size_t size = 0; size < image.size(); ++size) {
            SCOPED_TRACE(std::string(f.name) + ", size " + std::to_string(size));
            ASSERT_TRUE(
                WriteBytes(LanguageFile("en_text.tab"), Bytes(image.begin(), image.begin() + static_cast<long>(size))));
            CDataSheet sheet;
            sheet.SetPathMode(FALSE);
            sheet.Open(TEXT_TABLE_TEXT);
            const std::string expected[] = {"", "one", "two", "three", ""};
            for (uint16_t n = 0; n <= 4; ++n) {
                const std::string text = sheet.GetText(Id(2, n));
                // A plain table keeps the records before the cut; a scrambled one reads its
                // key size from the cut end and so may descramble to nonsense, never beyond.
                if (f.version <= 0x0100 && !text.empty()) {
                    EXPECT_EQ(text, expected[n]);
                }
            }
        }
    }
}

TEST_F(DataSheetTest, FileThatShrinksWhileOpen)
{
    CTextTableWriter writer;
    writer.AddText(TextId(2, 1), "one");
    writer.AddText(TextId(2, 2), "two");
    ASSERT_TRUE(writer.WriteFile(LanguageFile("en_text.tab")));
    CDataSheet sheet;
    sheet.SetPathMode(FALSE);
    ASSERT_TRUE(sheet.Open(TEXT_TABLE_TEXT));
    // The file shrinks to 20 bytes after Open. Both lookups must then come back empty, so each
    // lookup has to detect data that is no longer in the file.
    std::filesystem::resize_file(LanguageFile("en_text.tab"), 20);
    EXPECT_EQ(sheet.GetText(Id(2, 1)), "");
    EXPECT_EQ(sheet.GetText(Id(2, 2)), "");
}

}  // namespace
