// Card names as the kernel's own vfat lists them, with the cp932 character set: names it lists
// with other bytes than were written are found by their names, and names it lists for two entries
// reach neither. Runs where the kernel has vfat (../shared/tools/vfat-vm), else skips.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <set>
#include <string>

#include "install_fixture.h"
#include "platform/core/filesystem.h"
#include "platform/core/rootfolder.h"
#include "services/public.h"
#include "support/package_builder.h"
#include "support/vfat_card.h"

using namespace engine_test;

namespace {

class VfatNamesTest : public InstallFixture {
protected:
    void SetUp() override
    {
        InstallFixture::SetUp();
        const std::string strWhy = m_card.Make("utf8");
        if (!strWhy.empty())
            GTEST_SKIP() << strWhy;
    }
    void TearDown() override
    {
        m_card.Unmount();
        InstallFixture::TearDown();
    }
    // The card as a Japanese desktop mounts it.
    void MountShiftJis()
    {
        if (!m_card.Mount("iocharset=cp932"))
            GTEST_SKIP() << "the kernel offers no cp932 character set for vfat";
    }
    // The names in a card folder, as the kernel lists their bytes.
    std::set<std::string> NamesIn(const std::string& rel) const
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(CardPath(rel)))
            names.insert(e.path().filename().string());
        return names;
    }

    vexa_test::CVfatCard m_card{m_tmp.Path("card.img"), CardPath("")};
};

// Written with the converter's bytes, listed with the kernel's: each software folder is still
// listed by its name, read through it, replaced by a second install and deleted.
TEST_F(VfatNamesTest, NamesListedWithOtherBytesThanWrittenAreFoundByTheirNames)
{
    ASSERT_NO_FATAL_FAILURE(MountShiftJis());
    if (IsSkipped())
        return;
    struct CASE {
        const char* pszChar;
        std::string strListed;
    } cases[] = {
        {"\u2252", "\x87\x90"}, {"\u7E8A", "\xED\x40"}, {"\u2170", "\xEE\xEF"}, {"\uFFE4", "\xEE\xFA"},
        {"\u2160", "\xFA\x4A"}, {"\u3231", "\xFA\x58"}, {"\u2235", "\xFA\x5B"},
    };
    CPackageBuilder builder;
    std::list<CString> expected;
    std::set<std::string> listed;
    for (const CASE& c : cases) {
        const std::string strFolder = std::string(c.pszChar) + "-NEC-Folder";
        builder.AddFile("Scan/Make/" + strFolder + "/en.cfg", strFolder + "\r\n")
            .AddFile("Scan/Make/" + strFolder + "/" + c.pszChar + "approx.txt", "approx");
        expected.push_back(CString::FromUtf8(CardPath("Scan/Make/" + strFolder + "/")));
        listed.insert(c.strListed + "-NEC-Folder");
    }
    Write(builder, "NEC.zip");
    ASSERT_EQ(Install(NewTask(1, "NEC.zip")), 0);
    // Mounted anew, as a card put in again: the kernel keeps no name it was given.
    ASSERT_TRUE(m_card.Mount("iocharset=cp932"));
    ASSERT_EQ(NamesIn("Scan/Make"), listed) << "the kernel lists other bytes than were written";

    std::list<CString> lstFolders, lstLeftOut;
    ListSubFolders(CString::FromUtf8(CardPath("Scan/Make/")), lstFolders, &lstLeftOut);
    lstFolders.sort();
    expected.sort();
    EXPECT_EQ(lstFolders, expected);
    EXPECT_TRUE(lstLeftOut.empty());
    for (const CString& strFolder : expected) {
        CString strLine;
        EXPECT_TRUE(ReadFirstLine(strFolder + u"en.cfg", strLine)) << strFolder.ToUtf8();
    }

    ASSERT_EQ(Install(NewTask(2, "NEC.zip")), 0) << "installed again over what it wrote";
    ASSERT_TRUE(m_card.Mount("iocharset=cp932"));
    EXPECT_EQ(NamesIn("Scan/Make"), listed);
    CRootFolder card;
    ASSERT_TRUE(card.Open(CardRoot()));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszChar);
        EXPECT_EQ(NamesIn("Scan/Make/" + c.strListed + "-NEC-Folder").size(), 2u);
        EXPECT_TRUE(card.DeleteTree(u"Scan/Make/" + CString::FromUtf8(std::string(c.pszChar) + "-NEC-Folder")));
    }
    EXPECT_TRUE(NamesIn("Scan/Make").empty());
}

// "¬ABCD" (U+00AC) and "￢ABCD" (U+FFE2) are both listed as 81 CA 41 42 43 44 through cp932: the
// name reaches neither folder, by a listing, a read, a write or a deletion.
TEST_F(VfatNamesTest, TwoEntriesListedWithTheSameBytesReachNoFile)
{
    const std::string strFirst = "\xC2\xAC" "ABCD";
    const std::string strSecond = "\xEF\xBF\xA2" "ABCD";
    WriteBytes(CardPath("Scan/Make/" + strFirst + "/en.cfg"), "NOT_A\r\n");
    WriteBytes(CardPath("Scan/Make/" + strSecond + "/en.cfg"), "NOT_B\r\n");
    WriteBytes(CardPath("Scan/Make/BMW/en.cfg"), "BMW\r\n");
    ASSERT_NO_FATAL_FAILURE(MountShiftJis());
    if (IsSkipped())
        return;
    const std::string strListed = "\x81\xCA" "ABCD";
    ASSERT_EQ(NamesIn("Scan/Make"), (std::set<std::string>{"BMW", strListed})) << "both show as one name";

    std::list<CString> lstFolders, lstLeftOut;
    ListSubFolders(CString::FromUtf8(CardPath("Scan/Make/")), lstFolders, &lstLeftOut);
    EXPECT_EQ(lstFolders, std::list<CString>{CString::FromUtf8(CardPath("Scan/Make/BMW/"))});
    EXPECT_EQ(lstLeftOut.size(), 2u);
    const CString strName = CString::FromUtf8(strSecond);
    EXPECT_FALSE(FileExists(CString::FromUtf8(CardPath("Scan/Make/" + strSecond + "/en.cfg"))));
    CRootFolder card;
    ASSERT_TRUE(card.Open(CardRoot()));
    EXPECT_FALSE(card.DeleteTree(u"Scan/Make/" + strName));
    EXPECT_EQ(card.CreateFile(u"Scan/Make/" + strName + u"/new.txt"), -1);
    CPackageBuilder builder;
    builder.AddFile("Scan/Make/" + strSecond + "/en.cfg", "planted\r\n");
    Write(builder, "Into.zip");
    EXPECT_EQ(Install(NewTask(1, "Into.zip")), -1);
    card.Close();

    ASSERT_TRUE(m_card.Mount("utf8"));
    EXPECT_EQ(ReadBytes(CardPath("Scan/Make/" + strFirst + "/en.cfg")), "NOT_A\r\n");
    EXPECT_EQ(ReadBytes(CardPath("Scan/Make/" + strSecond + "/en.cfg")), "NOT_B\r\n");
    EXPECT_EQ(NamesIn("Scan/Make/" + strFirst).size(), 1u);
    EXPECT_EQ(NamesIn("Scan/Make/" + strSecond).size(), 1u);
}

}  // namespace
