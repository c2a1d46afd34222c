// Card names in both directions and by one rule: software installed under a name that is not
// ASCII is found by the card scan behind both pages and uninstalled again, on a mount of either
// character set; a package's name that the card takes for an existing one replaces that one.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/installmanger.h"
#include "install_fixture.h"
#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "pages/propertypagesoftmanage.h"
#include "platform/core/cardnames.h"
#include "platform/core/rootfolder.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"
#include "support/fat_mount.h"
#include "support/log_text.h"
#include "support/wait_until.h"
#include "support/package_builder.h"
#include "support/temp_folder.h"
#include "pages/main_test_dlg.h"
#include "platform/core/drives.h"
#include "platform/ui/app.h"
#include "platform/ui/xprocess.h"

using namespace engine_test;

namespace {

// Both pages as the program makes them: inside the main dialog, with the card as its drive.
class CPagesOnCard {
public:
    explicit CPagesOnCard(const CString& strCard)
    {
        SetRuntimeFolder(CString::FromUtf8(m_runtime.Root()));
        m_drives.SetDrives({DRIVE_INFO{u"/", DRIVE_FIXED}, DRIVE_INFO{strCard, DRIVE_REMOVABLE}});
        SetDriveProvider(&m_drives);
        m_dlg.Create(CNetWorkVexa_UpdateDlg::IDD);
    }
    ~CPagesOnCard()
    {
        if (m_dlg.GetSafeHwnd())
            m_dlg.DestroyWindow();
        SetDriveProvider(nullptr);
        SetRuntimeFolder(CString());
    }
    bool IsMade() { return m_dlg.m_pageSoftManage && m_dlg.m_pageDownload; }
    CPropertyPageSoftManage& Soft() { return *m_dlg.m_pageSoftManage; }
    CPropertyPageDownLoad& Download() { return *m_dlg.m_pageDownload; }

private:
    vexa_test::CTempFolder m_runtime{"vexa_ui"};
    CTestDriveProvider m_drives;
    CMainTestDlg m_dlg;
};

struct MOUNT {
    const char* pszName;
    const char* pszCharset;
    bool bUtf8;
};

class CardNamesTest : public InstallFixture, public ::testing::WithParamInterface<MOUNT> {
protected:
    // The card's mount: the case's.
    virtual MOUNT Mount() const { return GetParam(); }
    void SetUp() override
    {
        InstallFixture::SetUp();
        m_nSavedLanguage = g_nLanguageIndex;
        for (int i = 0; i < LANGUAGE_COUNT; ++i) {
            if (CString(LANGUAGE_TABLE[i].lpszCode) == u"en")
                g_nLanguageIndex = i;
        }
        const MOUNT mount = Mount();
        // The card is FAT with the case's character set; every other folder keeps its own mount.
        CRootFolder::SetMountOptionsOverride(vexa_test::FatMount(mount.pszCharset, mount.bUtf8, CardRoot()));
        m_codec = CNameCodec(vexa_test::FatMountOptions(mount.pszCharset, mount.bUtf8));
    }
    void TearDown() override
    {
        CRootFolder::SetMountOptionsOverride(nullptr);
        theApp.m_vecSoftManage.clear();
        theApp.m_strCardPath.Empty();
        theApp.m_strScanPath.Empty();
        g_nLanguageIndex = m_nSavedLanguage;
        InstallFixture::TearDown();
    }
    // A name's bytes on this card.
    std::string OnCard(const CString& strName) const
    {
        std::string bytes;
        EXPECT_TRUE(m_codec.Encode(strName, bytes));
        return bytes;
    }
    // The names in a card folder, as bytes.
    std::set<std::string> NamesIn(const std::string& rel) const
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(CardPath(rel)))
            names.insert(e.path().filename().string());
        return names;
    }
    // A software folder named in the card's bytes, beside "Scan/Make/BMW" that reads "Shown"; the
    // card is the program's card.
    void WriteBesideAShownFolder(const std::string& rel, const std::string& name)
    {
        WriteBytes(CardPath(rel + "/Car.bmp"), "BM");
        WriteBytes(CardPath(rel + "/en.cfg"), name + "\r\n");
        WriteBytes(CardPath("Scan/Make/BMW/Car.bmp"), "BM");
        WriteBytes(CardPath("Scan/Make/BMW/en.cfg"), "Shown\r\n");
        theApp.m_strCardPath = CardRoot();
    }
    static void ExpectScanListsOnlyTheShownFolder(CPagesOnCard& pages)
    {
        ASSERT_TRUE(pages.IsMade());
        ASSERT_TRUE(pages.Soft().ScanSoftware());
        ASSERT_EQ(theApp.m_vecSoftManage.size(), 1u);
        EXPECT_EQ(theApp.m_vecSoftManage[0].strName, u"Shown");
    }
    // The log comes to say that the folder was left out of the scan.
    static bool LogsLeftOut(const CString& strFolder)
    {
        const std::u16string strRecord = u"left out: " + strFolder.str();
        return vexa_test::WaitUntil(
            [&] {
                return vexa_test::LogText(g_NetLog.GetLogFolder().ToUtf8()).find(strRecord) != std::u16string::npos;
            },
            30000);
    }

    CNameCodec m_codec;
    int m_nSavedLanguage = 0;
};

TEST_P(CardNamesTest, SoftwareInstalledUnderItsNameIsScannedShownAndUninstalled)
{
    struct CASE {
        CString strFolder;
        bool bLatin1;  // a latin-1 card can hold the name
    } cases[] = {
        {u"CITRO\u00CBN", true},
        {u"\u00C9t\u00E9 Daten", true},
        {u"BMW", true},
        {u"\u0160koda", false},
        {u"\u0424\u0418\u0410\u0422", false},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.strFolder.ToUtf8());
        if (!m_codec.IsUtf8() && !c.bLatin1)
            continue;
        std::filesystem::remove_all(CardPath(""));
        std::filesystem::create_directories(CardPath(""));
        const std::string strFolder = c.strFolder.ToUtf8();
        CPackageBuilder builder;
        builder.AddFile("Scan/Make/" + strFolder + "/Car.bmp", "BM")
            .AddFile("Scan/Make/" + strFolder + "/en.cfg", "Soft " + std::to_string(nID) + "\r\n")
            .AddFile("Scan/Make/" + strFolder + "/Version.txt", "V2.00\r\n");
        Write(builder, "Soft.zip");
        ASSERT_EQ(Install(NewTask(nID, "Soft.zip")), 0);
        ASSERT_EQ(NamesIn("Scan/Make"), std::set<std::string>{OnCard(c.strFolder)}) << "written in the card's set";

        // The scan behind both pages.
        theApp.m_strCardPath = CardRoot();
        CPagesOnCard pages(CardRoot());
        ASSERT_TRUE(pages.IsMade());
        CPropertyPageSoftManage& softPage = pages.Soft();
        ASSERT_TRUE(softPage.ScanSoftware());
        ASSERT_EQ(theApp.m_vecSoftManage.size(), 1u);
        const SOFTMANAGE_LIST& rec = theApp.m_vecSoftManage[0];
        const CString strShown = CString::FromUtf8("Soft " + std::to_string(nID));
        EXPECT_EQ(rec.strName, strShown);
        EXPECT_EQ(rec.strVersion, u"V2.00");
        EXPECT_EQ(rec.strFolderPath, CardRoot() + u"Scan/Make/" + c.strFolder + u"/");
        CString strVersion;
        EXPECT_EQ(pages.Download().GetSDVersion(strShown, strVersion), 1);
        EXPECT_EQ(strVersion, u"V2.00");

        // And the uninstall finds it through the same names.
        EXPECT_TRUE(softPage.UninstallRow(0, FALSE));
        EXPECT_TRUE(NamesIn("Scan/Make").empty());
        EXPECT_TRUE(theApp.m_vecSoftManage.empty());
        ++nID;
    }
}

// The card holds names that differ from the package's only in letter case (Latin-1, Cyrillic):
// the package's files replace them, never stand beside them.
TEST_P(CardNamesTest, NamesTheCardTakesForExistingOnesReplaceThem)
{
    struct CASE {
        CString strOnCard;
        CString strInPackage;
        bool bLatin1;
    } cases[] = {
        {u"\u00C9T\u00C9.txt", u"\u00E9t\u00E9.txt", true},
        {u"\u00DCbersicht-Daten.txt", u"\u00FCbersicht-daten.txt", true},
        {u"\u0424\u0410\u0419\u041B.txt", u"\u0444\u0430\u0439\u043B.txt", false},
    };
    std::filesystem::create_directories(CardPath("Scan/Make/X1"));
    CPackageBuilder builder;
    std::set<std::string> expected;
    for (const CASE& c : cases) {
        if (!m_codec.IsUtf8() && !c.bLatin1)
            continue;
        WriteBytes(CardPath("Scan/Make/X1/" + OnCard(c.strOnCard)), "old");
        builder.AddFile("Scan/Make/X1/" + c.strInPackage.ToUtf8(), "new");
        expected.insert(OnCard(c.strOnCard));
    }
    Write(builder, "X1.zip");
    EXPECT_EQ(Install(NewTask(1, "X1.zip")), 0);
    EXPECT_EQ(NamesIn("Scan/Make/X1"), expected) << "one file per name the card takes for one";
    for (const std::string& name : expected)
        EXPECT_EQ(ReadBytes(CardPath("Scan/Make/X1/" + name)), "new") << name;
}

// A name whose bytes are no text in the card's set names no folder as text: the scan leaves it
// out and says so in the log, never shows it with stand-in characters.
TEST_P(CardNamesTest, NamesThatAreNoTextAreLeftOutOfTheScanAndLogged)
{
    if (!m_codec.IsUtf8())
        GTEST_SKIP() << "every byte is a character of latin-1";
    WriteBesideAShownFolder("Scan/Make/CITRO\xCBN", "Hidden");
    CPagesOnCard pages(CardRoot());
    ASSERT_NO_FATAL_FAILURE(ExpectScanListsOnlyTheShownFolder(pages));
    EXPECT_TRUE(LogsLeftOut(CardRoot() + u"Scan/Make/CITRO\\xCBN"));
}

// A card written elsewhere holds names this mount's set cannot show: the kernel lists each as
// "?" stand-ins, which may show several folders as one name and reach whichever comes first. Such
// a folder is left out of the scan and logged, so that no row and no uninstall reaches it.
TEST_P(CardNamesTest, NamesShownOnlyAsStandInsAreLeftOutOfTheScanAndLogged)
{
    // Six letters the set lacks, as the kernel lists them.
    const std::string strShown(6, '?');
    WriteBesideAShownFolder("Scan/Make/" + strShown, "CYR_A");
    CPagesOnCard pages(CardRoot());
    ASSERT_NO_FATAL_FAILURE(ExpectScanListsOnlyTheShownFolder(pages));
    CString strVersion;
    EXPECT_NE(pages.Download().GetSDVersion(u"CYR_A", strVersion), 1) << "no update takes the folder as its own";
    EXPECT_TRUE(LogsLeftOut(CardRoot() + u"Scan/Make/" + CString::FromUtf8(strShown)));
    // Nor is a file read by that name.
    const CString strStandInFile = CardRoot() + u"Scan/Make/" + CString::FromUtf8(strShown) + u"/en.cfg";
    EXPECT_FALSE(FileExists(strStandInFile));
    CString strLine;
    EXPECT_FALSE(ReadFirstLine(strStandInFile, strLine));
    // Uninstalling what is listed leaves the other folder alone.
    EXPECT_TRUE(pages.Soft().UninstallRow(0, FALSE));
    EXPECT_EQ(NamesIn("Scan/Make"), std::set<std::string>{strShown});
    EXPECT_EQ(ReadBytes(CardPath("Scan/Make/" + strShown + "/en.cfg")), "CYR_A\r\n");

    // Nor does a replacing package empty it when its old folder names it so.
    CPackageBuilder builder;
    builder.AddFile("Scan/Make/X1/en.cfg", "X1\r\n");
    Write(builder, "_del_X1.zip");
    UPDATE_ITEM* pTask = NewTask(1, "_del_X1.zip");
    pTask->strOldFolder = CardRoot() + u"Scan/Make/" + CString::FromUtf8(strShown) + u"/";
    Install(pTask);
    EXPECT_EQ(ReadBytes(CardPath("Scan/Make/" + strShown + "/en.cfg")), "CYR_A\r\n");
}

// A card mounted with cp932, where the kernel lists some characters with other bytes than the
// converter writes for them, and shows some pairs of names as the same bytes.
class ShiftJisCardTest : public CardNamesTest {
protected:
    MOUNT Mount() const override { return MOUNT{"cp932", "cp932", false}; }
    // Renames what the program wrote to the bytes the kernel lists for it (a vfat run shows it
    // so: the written bytes then reach nothing, the listed ones the entry).
    void ListAsTheKernelDoes(const std::string& rel, const std::string& strWritten, const std::string& strListed)
    {
        std::filesystem::rename(CardPath(rel + strWritten), CardPath(rel + strListed));
    }
};

// Software installed under a name the kernel lists with other bytes is found by that name: it
// shows in the installed list, a second install of its package replaces its files, and it is
// uninstalled.
TEST_F(ShiftJisCardTest, NamesListedWithOtherBytesThanWrittenAreFoundByTheirNames)
{
    struct CASE {
        CString strChar;
        std::string strWritten;
        std::string strListed;
    } cases[] = {
        {u"\u2252", "\x81\xE0", "\x87\x90"}, {u"\u7E8A", "\xFA\x5C", "\xED\x40"},
        {u"\u2170", "\xFA\x40", "\xEE\xEF"}, {u"\uFFE4", "\xFA\x55", "\xEE\xFA"},
        {u"\u2160", "\x87\x54", "\xFA\x4A"}, {u"\u3231", "\x87\x8A", "\xFA\x58"},
        {u"\u2235", "\x81\xE6", "\xFA\x5B"},
    };
    int nID = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.strChar.ToUtf8());
        std::filesystem::remove_all(CardPath(""));
        std::filesystem::create_directories(CardPath(""));
        const std::string strFolder = c.strChar.ToUtf8() + "-NEC-Folder";
        const std::string strFile = c.strChar.ToUtf8() + "approx.txt";
        CPackageBuilder builder;
        builder.AddFile("Scan/Make/" + strFolder + "/Car.bmp", "BM")
            .AddFile("Scan/Make/" + strFolder + "/en.cfg", "NEC " + std::to_string(nID) + "\r\n")
            .AddFile("Scan/Make/" + strFolder + "/Version.txt", "V2.00\r\n")
            .AddFile("Scan/Make/" + strFolder + "/" + strFile, "approx");
        Write(builder, "NEC.zip");
        ASSERT_EQ(Install(NewTask(nID, "NEC.zip")), 0);
        const std::string strWrittenFolder = c.strWritten + "-NEC-Folder";
        const std::string strListedFolder = c.strListed + "-NEC-Folder";
        ASSERT_EQ(NamesIn("Scan/Make"), std::set<std::string>{strWrittenFolder});
        ListAsTheKernelDoes("Scan/Make/", strWrittenFolder, strListedFolder);
        ListAsTheKernelDoes("Scan/Make/" + strListedFolder + "/", c.strWritten + "approx.txt",
                            c.strListed + "approx.txt");

        theApp.m_strCardPath = CardRoot();
        CPagesOnCard pages(CardRoot());
        ASSERT_TRUE(pages.IsMade());
        ASSERT_TRUE(pages.Soft().ScanSoftware());
        ASSERT_EQ(theApp.m_vecSoftManage.size(), 1u) << "shown in the installed list";
        const CString strShown = CString::FromUtf8("NEC " + std::to_string(nID));
        EXPECT_EQ(theApp.m_vecSoftManage[0].strName, strShown);
        EXPECT_EQ(theApp.m_vecSoftManage[0].strFolderPath, CardRoot() + u"Scan/Make/" + CString::FromUtf8(strFolder) + u"/");
        CString strVersion;
        EXPECT_EQ(pages.Download().GetSDVersion(strShown, strVersion), 1);
        EXPECT_EQ(strVersion, u"V2.00");

        // Installed again: the files it finds by their names are replaced, none stands twice.
        ASSERT_EQ(Install(NewTask(nID, "NEC.zip")), 0);
        EXPECT_EQ(NamesIn("Scan/Make"), std::set<std::string>{strListedFolder});
        const std::set<std::string> files = NamesIn("Scan/Make/" + strListedFolder);
        EXPECT_EQ(files.size(), 4u);
        EXPECT_EQ(files.count(c.strListed + "approx.txt") + files.count(c.strWritten + "approx.txt"), 1u);

        ASSERT_TRUE(pages.Soft().ScanSoftware());
        ASSERT_EQ(theApp.m_vecSoftManage.size(), 1u);
        EXPECT_TRUE(pages.Soft().UninstallRow(0, FALSE));
        EXPECT_TRUE(NamesIn("Scan/Make").empty()) << "uninstalled";
        ++nID;
    }
}

// Two folders whose bytes are two spellings of one name: the name would reach either, so it
// reaches neither. Both are left out of the scan and logged; no update, uninstall or package
// reaches them by that name.
TEST_F(ShiftJisCardTest, EntriesThatShowOneNameReachNoFile)
{
    const std::string strFirst = "\x81\xE0-X";
    const std::string strSecond = "\x87\x90-X";
    const CString strName = u"\u2252-X";
    WriteBesideAShownFolder("Scan/Make/" + strFirst, "NEC_A");
    WriteBytes(CardPath("Scan/Make/" + strSecond + "/Car.bmp"), "BM");
    WriteBytes(CardPath("Scan/Make/" + strSecond + "/en.cfg"), "NEC_B\r\n");
    CPagesOnCard pages(CardRoot());
    ASSERT_NO_FATAL_FAILURE(ExpectScanListsOnlyTheShownFolder(pages));
    EXPECT_TRUE(LogsLeftOut(CardRoot() + u"Scan/Make/" + strName));
    CString strVersion;
    EXPECT_NE(pages.Download().GetSDVersion(u"NEC_A", strVersion), 1);
    const CString strFolder = CardRoot() + u"Scan/Make/" + strName + u"/";
    EXPECT_FALSE(FileExists(strFolder + u"en.cfg"));
    CString strLine;
    EXPECT_FALSE(ReadFirstLine(strFolder + u"en.cfg", strLine));
    EXPECT_TRUE(pages.Soft().UninstallRow(0, FALSE));

    // A replacing package whose old folder names them, or one that writes into that name.
    CPackageBuilder builder;
    builder.AddFile("Scan/Make/X1/en.cfg", "X1\r\n");
    Write(builder, "_del_X1.zip");
    UPDATE_ITEM* pTask = NewTask(1, "_del_X1.zip");
    pTask->strOldFolder = strFolder;
    Install(pTask);
    CPackageBuilder into;
    into.AddFile("Scan/Make/" + strName.ToUtf8() + "/en.cfg", "planted\r\n");
    Write(into, "Into.zip");
    EXPECT_EQ(Install(NewTask(2, "Into.zip")), -1);
    CRootFolder card;
    ASSERT_TRUE(card.Open(CardRoot()));
    EXPECT_FALSE(card.DeleteTree(u"Scan/Make/" + strName));
    EXPECT_EQ(card.CreateFile(u"Scan/Make/" + strName + u"/new.txt"), -1);
    EXPECT_EQ(errno, ENOTUNIQ);
    EXPECT_EQ(ReadBytes(CardPath("Scan/Make/" + strFirst + "/en.cfg")), "NEC_A\r\n");
    EXPECT_EQ(ReadBytes(CardPath("Scan/Make/" + strSecond + "/en.cfg")), "NEC_B\r\n");
    EXPECT_EQ(NamesIn("Scan/Make/" + strFirst).size(), 2u);
    EXPECT_EQ(NamesIn("Scan/Make/" + strSecond).size(), 2u);
}

// A name holding a zero byte ends there where the system reads it: "..\0x" would be ".." and lead
// above the card. On mounts whose names need no conversion as on the others, nothing outside the
// card is written or deleted.
TEST_F(ShiftJisCardTest, NamesHoldingAZeroReachNothingOutsideTheCard)
{
    const std::string strVictim = m_tmp.Path("victim");
    const std::u16string strUp(u"..\0x", 4);
    const MOUNT mounts[] = {{"utf8", "iso8859-1", true}, {"utf8 set", "utf8", false}, {"ascii", "ascii", false}};
    for (const MOUNT& mount : mounts) {
        SCOPED_TRACE(mount.pszName);
        CRootFolder::SetMountOptionsOverride(vexa_test::FatMount(mount.pszCharset, mount.bUtf8, CardRoot()));
        WriteBytes(strVictim + "/Scan/keep.txt", "outside");
        CRootFolder card;
        ASSERT_TRUE(card.Open(CardRoot()));
        ASSERT_TRUE(card.GetCodec() == CNameCodec(vexa_test::FatMountOptions(mount.pszCharset, mount.bUtf8)));
        EXPECT_EQ(card.CreateFile(CString(strUp + u"/victim/planted.txt")), -1);
        EXPECT_FALSE(card.DeleteTree(CString(strUp + u"/victim/Scan")));
        EXPECT_FALSE(Exists(strVictim + "/planted.txt"));
        EXPECT_EQ(ReadBytes(strVictim + "/Scan/keep.txt"), "outside");
        EXPECT_TRUE(NamesIn("").empty()) << "nor anything made on the card";
    }
}

const MOUNT kMounts[] = {
    {"latin1", "iso8859-1", false},
    {"utf8", "iso8859-1", true},
};
INSTANTIATE_TEST_SUITE_P(Mounts, CardNamesTest, ::testing::ValuesIn(kMounts),
                         [](const ::testing::TestParamInfo<MOUNT>& info) { return std::string(info.param.pszName); });

}  // namespace
