// The scrambled server settings file: layout, round trips, the table's period and Save's rules.
#include "app/svrinfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_temp_folder.h"

namespace {

using vexa_app_test::CTempFolder;
using vexa_app_test::ReadBytes;
using vexa_app_test::WriteBytes;

// Runs the production Scramble over the plain bytes into an output of the same length, which gives
// the expected file contents.
std::string Scrambled(const std::string& plain)
{
    std::string out(plain.size(), '\0');
    CSvrInfo::Scramble(reinterpret_cast<const BYTE*>(plain.data()), reinterpret_cast<BYTE*>(out.data()),
                       static_cast<int>(plain.size()));
    return out;
}

// Save writes name, address, URL prefix and port in that order, each as "@Key@value$", separated
// by six tabs. A zero byte follows, and everything is scrambled. FormatRecord returns the same
// record without the zero byte.
TEST(SvrInfoTest, SaveWritesTheScrambledRecordAndItsZeroByte)
{
    CTempFolder folder;
    CSvrInfo info(folder.WPath("SvrInfo.txt"));
    info.Save(u"update.example", u"192.168.10.20", 8123, u"http://127.0.0.1:8080/upfile/");

    const std::string record = "@SvrName@update.example$\t\t\t\t\t\t@SvrIP@192.168.10.20$\t\t\t\t\t\t"
                               "@WebSvrUrlPrev@http://127.0.0.1:8080/upfile/$\t\t\t\t\t\t@SvrPort@8123$";
    EXPECT_EQ(ReadBytes(folder.Path("SvrInfo.txt")), Scrambled(record + std::string(1, '\0')));
    EXPECT_EQ(info.FormatRecord().ToUtf8(), record);
}

TEST(SvrInfoTest, WritingThenReadingGivesTheSameFourValues)
{
    CTempFolder folder;
    CSvrInfo(folder.WPath("SvrInfo.txt")).Save(u"host.example", u"10.0.0.200", 999, u"http://127.0.0.1/upfile/");
    CSvrInfo back(folder.WPath("SvrInfo.txt"));
    EXPECT_EQ(back.GetSvrName(), u"host.example");
    EXPECT_EQ(back.GetSvrIP(), u"10.0.0.200");
    EXPECT_EQ(back.GetSvrPort(), 999);
    EXPECT_EQ(back.GetWebSvrUrlPrev(), u"http://127.0.0.1/upfile/");
}

// Scrambling zeros exposes the table itself. Periods 1, 2, 4, 11 and 22 are the proper divisors of
// 44, and any shorter period of a 44-periodic sequence would imply one of them, so failing all
// five shows the period is exactly 44.
TEST(SvrInfoTest, TheTableRepeatsEvery44BytesAndNoSooner)
{
    const std::string zeros(3 * CSvrInfo::TABLE_SIZE, '\0');
    const std::string out = Scrambled(zeros);
    for (int i = 0; i + CSvrInfo::TABLE_SIZE < static_cast<int>(out.size()); ++i)
        EXPECT_EQ(out[i], out[i + CSvrInfo::TABLE_SIZE]) << i;
    for (int period : {1, 2, 4, 11, 22}) {
        bool repeats = true;
        for (int i = 0; i + period < CSvrInfo::TABLE_SIZE; ++i)
            repeats = repeats && out[i] == out[i + period];
        EXPECT_FALSE(repeats) << period;
    }
    // Prefilled with a nonzero byte, so the round trip also proves Unscramble writes every byte.
    std::string back(out.size(), '\x7f');
    CSvrInfo::Unscramble(reinterpret_cast<const BYTE*>(out.data()), reinterpret_cast<BYTE*>(back.data()),
                         static_cast<int>(out.size()));
    EXPECT_EQ(back, zeros);
}

// Reading stops at the record's zero byte, so bytes appended after it never reach the field
// lookup.
TEST(SvrInfoTest, BytesAfterTheZeroByteAreIgnored)
{
    CTempFolder folder;
    CSvrInfo(folder.WPath("SvrInfo.txt")).Save(u"host.example", u"10.0.0.200", 999, u"http://a/upfile/");
    const std::string stored = ReadBytes(folder.Path("SvrInfo.txt"));
    // Anything appended, even text that would scramble back to another field, is not read.
    WriteBytes(folder.Path("SvrInfo.txt"), stored + Scrambled("@SvrPort@1$@SvrName@other$").substr(0, 27));
    CSvrInfo back(folder.WPath("SvrInfo.txt"));
    EXPECT_EQ(back.GetSvrName(), u"host.example");
    EXPECT_EQ(back.GetSvrPort(), 999);
}

// An empty text or a zero port leaves the stored field unchanged, and a six-character address is
// treated the same way.
TEST(SvrInfoTest, SaveNeverClearsAField)
{
    CTempFolder folder;
    CSvrInfo info(folder.WPath("SvrInfo.txt"));
    info.Save(u"host.example", u"10.0.0.200", 999, u"http://a/upfile/");
    struct CASE {
        const char* name;
        const char16_t* host;
        const char16_t* address;
        int port;
        const char16_t* prefix;
    } cases[] = {
        {"all empty", u"", u"", 0, u""},
        {"address of 6 characters", u"", u"1.2.34", 0, u""},
    };
    for (const CASE& c : cases) {
        info.Save(c.host, c.address, c.port, c.prefix);
        CSvrInfo back(folder.WPath("SvrInfo.txt"));
        EXPECT_EQ(back.GetSvrName(), u"host.example") << c.name;
        EXPECT_EQ(back.GetSvrIP(), u"10.0.0.200") << c.name;
        EXPECT_EQ(back.GetSvrPort(), 999) << c.name;
        EXPECT_EQ(back.GetWebSvrUrlPrev(), u"http://a/upfile/") << c.name;
    }
    // A seven-character address is written, which bounds the six-character case above.
    info.Save(u"", u"1.2.3.4", 0, u"");
    EXPECT_EQ(CSvrInfo(folder.WPath("SvrInfo.txt")).GetSvrIP(), u"1.2.3.4");
}

// On a first save there is no earlier value to keep, so the empty address is stored empty.
TEST(SvrInfoTest, TheDefaultsOfAFirstRunLeaveTheAddressEmpty)
{
    CTempFolder folder;
    CSvrInfo info(folder.WPath("SvrInfo.txt"));
    info.Save(SVRINFO_DEFAULT_HOST, u"", SVRINFO_DEFAULT_PORT, u"http://127.0.0.1/upfile/");
    CSvrInfo back(folder.WPath("SvrInfo.txt"));
    EXPECT_EQ(back.GetSvrName(), SVRINFO_DEFAULT_HOST);
    EXPECT_TRUE(back.GetSvrIP().IsEmpty());
    EXPECT_EQ(back.GetSvrPort(), 999);
    EXPECT_EQ(back.GetWebSvrUrlPrev(), u"http://127.0.0.1/upfile/");
}

// The lookup is case-sensitive and needs the closing "$". The first match wins, and a missing key
// or an empty value gives an empty result.
TEST(SvrInfoTest, FieldLookupAndPortDigits)
{
    CTempFolder folder;
    CSvrInfo info(folder.WPath("none.txt"));
    struct CASE {
        const char16_t* key;
        const char16_t* record;
        const char16_t* value;
    } cases[] = {
        {u"SvrIP", u"@SvrIP@1.2.3.4$", u"1.2.3.4"}, {u"SvrIP", u"@SvrIP@1.2.3.4", u""},
        {u"SvrIP", u"@svrip@1.2.3.4$", u""},        {u"SvrIP", u"@SvrIP@$", u""},
        {u"SvrIP", u"@SvrIP@a$@SvrIP@b$", u"a"},    {u"SvrName", u"@SvrIP@a$", u""},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(info.GetField(c.key, c.record), c.value) << CString(c.record);

    // The port is read from its leading digits up to the first non-digit. No digits give 0, and a
    // value too large is clamped to the largest int.
    struct PORT {
        const char* text;
        int port;
    } ports[] = {{"8080", 8080}, {"12ab", 12}, {"x1", 0}, {"", 0}, {"99999999999", 2147483647}};
    for (const PORT& p : ports) {
        const std::string record = std::string("@SvrName@h$@SvrPort@") + p.text + "$";
        WriteBytes(folder.Path("SvrInfo.txt"), Scrambled(record + std::string(1, '\0')));
        EXPECT_EQ(CSvrInfo(folder.WPath("SvrInfo.txt")).GetSvrPort(), p.port) << p.text;
    }
}

// With no file, every text field is empty and the port is 0.
TEST(SvrInfoTest, AMissingFileLeavesTheFieldsEmpty)
{
    CTempFolder folder;
    CSvrInfo info(folder.WPath("SvrInfo.txt"));
    EXPECT_TRUE(info.GetSvrName().IsEmpty());
    EXPECT_TRUE(info.GetSvrIP().IsEmpty());
    EXPECT_TRUE(info.GetWebSvrUrlPrev().IsEmpty());
    EXPECT_EQ(info.GetSvrPort(), 0);
}

}  // namespace

namespace {

// A link planted at the settings file's name is replaced; the file it points to stays as it was.
TEST(SvrInfoTest, SaveReplacesALinkInsteadOfWritingThroughIt)
{
    CTempFolder folder;
    CTempFolder outside;
    WriteBytes(outside.Path("victim"), "victim");
    std::filesystem::create_symlink(outside.Path("victim"), folder.Path("SvrInfo.txt"));
    CSvrInfo info(folder.WPath("SvrInfo.txt"));
    // Save puts a regular file at the name instead of writing into the linked file.
    info.Save(u"host", u"127.0.0.1", 999, u"http://127.0.0.1/upfile/");
    EXPECT_EQ(ReadBytes(outside.Path("victim")), "victim");
    EXPECT_FALSE(std::filesystem::is_symlink(folder.Path("SvrInfo.txt")));
    // Reading back from the name shows the new record went into the replacing file.
    CSvrInfo back(folder.WPath("SvrInfo.txt"));
    EXPECT_EQ(back.GetSvrName(), u"host");
    EXPECT_EQ(back.GetSvrPort(), 999);
}

}  // namespace
