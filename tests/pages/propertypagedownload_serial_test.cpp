// Tests of "SerialRecord.txt": the typed serial numbers in the class library's archive format of a
// wide-character build, read and written byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "support/window_layer_test.h"

namespace fs = std::filesystem;

namespace {

using vexa_test::ReadBytes;

// Little-endian pieces of an archive, written out here so the fixtures read as bytes.
std::string Word(unsigned n) { return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)}; }
// Low word first, then high word, so Dword(0xFFFE) gives the bytes FE FF 00 00.
std::string Dword(unsigned long n) { return Word(n & 0xFFFF) + Word((n >> 16) & 0xFFFF); }
// Each UTF-16 code unit becomes two little-endian bytes with no terminator, so u"A1" becomes 41 00
// 31 00.
std::string Wide(const std::u16string& s)
{
    std::string out;
    for (char16_t ch : s)
        out += Word(ch);
    return out;
}
// The wide marker: 0xFF, then 0xFFFE.
const std::string kWide = "\xFF\xFE\xFF";

// Points the program's folder at the test's own temporary folder, so SerialRecord.txt is made
// there, and empties the shared serial set before and after each test so no case sees another's
// serials.
class SerialRecordTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        m_savedApp = theApp.m_strAppPath;
        // The trailing slash is needed: FilePath expects the page to put the file name straight
        // after the folder.
        theApp.m_strAppPath = CString::FromUtf8(m_dir + "/");
        g_setInputSerial.clear();
    }
    void TearDown() override
    {
        g_setInputSerial.clear();
        theApp.m_strAppPath = m_savedApp;
        CWindowLayerTest::TearDown();
    }
    std::string FilePath() const { return m_dir + "/SerialRecord.txt"; }
    void WriteFile(const std::string& bytes) { std::ofstream(FilePath(), std::ios::binary) << bytes; }
    // Returns a copy of the global set as LoadInputSerial left it, so a test can compare it after
    // later changes.
    std::set<CString> Load()
    {
        m_page.LoadInputSerial();
        return g_setInputSerial;
    }

    CString m_savedApp;
    CPropertyPageDownLoad m_page;
};

struct ROUND_TRIP {
    const char* pszName;
    std::set<CString> serials;
    std::string bytes;
};

// Each case is checked both ways: saving the set must give exactly these bytes, and loading these
// bytes must give back exactly the set.
TEST_F(SerialRecordTest, ArchiveBytesReadAndWrittenExactly)
{
    const std::u16string s300(300, u'7');
    const std::u16string sFFFE(0xFFFE, u'x');
    // The length prefix grows in steps: below 255 it is one byte; at 255 it is FF then a word; at
    // 0xFFFF the word is FFFF and a double word follows. For example, 300 is FF, then 2C 01. The
    // two-serial case lists A1 before B22 because std::set keeps its elements sorted.
    const ROUND_TRIP cases[] = {
        {"empty set", {}, Word(0)},
        {"two serials in the set's order",
         {u"B22", u"A1"},
         Word(2) + kWide + "\x02" + Wide(u"A1") + kWide + "\x03" + Wide(u"B22")},
        {"empty serial", {u""}, Word(1) + kWide + std::string(1, '\0')},
        {"characters beyond ASCII", {u"SN-\u00e9\u4e2d"}, Word(1) + kWide + "\x05" + Wide(u"SN-\u00e9\u4e2d")},
        {"254 characters still take a byte",
         {CString(std::u16string(254, u'a'))},
         Word(1) + kWide + "\xFE" + Wide(std::u16string(254, u'a'))},
        {"255 characters take a word",
         {CString(std::u16string(255, u'b'))},
         Word(1) + kWide + "\xFF" + Word(255) + Wide(std::u16string(255, u'b'))},
        {"300 characters", {CString(s300)}, Word(1) + kWide + "\xFF" + Word(300) + Wide(s300)},
        {"0xFFFE characters take a double word",
         {CString(sFFFE)},
         Word(1) + kWide + "\xFF" + Word(0xFFFF) + Dword(0xFFFE) + Wide(sFFFE)},
    };
    for (const ROUND_TRIP& c : cases) {
        SCOPED_TRACE(c.pszName);
        g_setInputSerial = c.serials;
        m_page.SaveInputSerial();
        EXPECT_TRUE(ReadBytes(FilePath()) == c.bytes);
        // The set gets a different entry before loading, so the check proves that loading replaces
        // what was there.
        g_setInputSerial = {u"left over"};
        WriteFile(c.bytes);
        EXPECT_EQ(Load(), c.serials);
    }
}

// The element count uses the same steps as string lengths: 0xFFFF is written as the word FFFF
// followed by the double word.
TEST_F(SerialRecordTest, CountsOf0xFFFFAndMoreTakeADoubleWord)
{
    std::set<CString> serials;
    std::string elements;
    for (int i = 0; i < 0xFFFF; ++i) {
        CString s;
        // Zero-padding to five digits makes every element a length byte of 5 with 10 bytes of
        // text, and makes the set's sorted order match the loop's order, so the bytes can be built
        // in that order.
        s.Format(u"%05d", i);
        serials.insert(s);
        elements += kWide + "\x05" + Wide(std::u16string(s.GetString()));
    }
    g_setInputSerial = serials;
    m_page.SaveInputSerial();
    const std::string bytes = Word(0xFFFF) + Dword(0xFFFF) + elements;
    EXPECT_TRUE(ReadBytes(FilePath()) == bytes);
    // The set is emptied before loading, so the size check proves that all 0xFFFF entries were
    // read.
    g_setInputSerial.clear();
    EXPECT_EQ(Load().size(), 0xFFFFu);
    EXPECT_EQ(g_setInputSerial, serials);
}

TEST_F(SerialRecordTest, NarrowStringsOfANarrowBuildAreRead)
{
    const std::string long300(300, 'Z');
    // A narrow archive has no wide marker and one byte per character: "abc" takes a length byte of
    // 3; 300 characters take FF, then the word 300; the final zero byte is an empty serial.
    WriteFile(Word(3) +
              "\x03"
              "abc" +
              "\xFF" + Word(300) + long300 + std::string(1, '\0'));
    EXPECT_EQ(Load(), (std::set<CString>{u"abc", CString(long300.c_str()), u""}));
}

// Whatever the damage, loading leaves the set empty and the file is rewritten as just a zero
// count.
TEST_F(SerialRecordTest, DamagedFileIsRewrittenEmpty)
{
    struct CASE {
        const char* pszName;
        std::string bytes;
        unsigned long long nSize = 0;  // a hole after the bytes up to this size
    };
    const CASE cases[] = {
        {"whole serials, then a hole to 64 GiB: larger than a list file can be", Word(1) + kWide + "\x02" + Wide(u"A1"),
         64ull << 30},
        {"fewer serials than counted", Word(3) + kWide + "\x02" + Wide(u"A1")},
        {"string cut short", Word(1) + kWide + "\x05" + Wide(u"AB")},
        {"length far past the end", Word(1) + kWide + "\xFF" + Word(0xFFFF) + Dword(0x7FFFFFFF) + Wide(u"A")},
        {"64-bit length",
         Word(1) + kWide + "\xFF" + Word(0xFFFF) + Dword(0xFFFFFFFF) + Dword(0xFFFFFFFF) + Dword(0xFF)},
        {"count cut short", std::string(1, '\x01')},
        {"empty file", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteFile(c.bytes);
        if (c.nSize) {
            // Truncating to a larger size extends the file, and the added part reads as zero
            // bytes.
            ASSERT_EQ(truncate(FilePath().c_str(), static_cast<off_t>(c.nSize)), 0);
        }
        EXPECT_TRUE(Load().empty());
        EXPECT_EQ(ReadBytes(FilePath()), Word(0));
    }
}

// With no file, a set that held a serial comes back empty and no file is made.
TEST_F(SerialRecordTest, MissingFileLeavesTheSetEmptyAndWritesNothing)
{
    g_setInputSerial = {u"A1"};
    EXPECT_TRUE(Load().empty());
    EXPECT_FALSE(vexa_test::Exists(FilePath()));
}

// Saving through a symbolic link must leave the link's target untouched and put a regular file in
// the link's place.
TEST_F(SerialRecordTest, SavingNeverWritesThroughALink)
{
    const std::string target = m_dir + "/elsewhere.txt";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, FilePath());
    g_setInputSerial = {u"A1"};
    m_page.SaveInputSerial();
    EXPECT_EQ(ReadBytes(target), "keep");
    EXPECT_FALSE(fs::is_symlink(FilePath()));
    EXPECT_EQ(ReadBytes(FilePath()), Word(1) + kWide + "\x02" + Wide(u"A1"));
}

// When the folder does not exist, saving does not create it and the set keeps its entry.
TEST_F(SerialRecordTest, UnwritableFolderIsOnlyTraced)
{
    theApp.m_strAppPath = CString::FromUtf8(m_dir + "/missing/");
    g_setInputSerial = {u"A1"};
    m_page.SaveInputSerial();
    EXPECT_FALSE(vexa_test::Exists(m_dir + "/missing"));
    EXPECT_EQ(g_setInputSerial.size(), 1u);
}

}  // namespace
