// The card's record files, the uninstall of a card that is gone, failed installs kept for a card
// that was pulled, and the scan's reads of planted links and FIFOs: both pages in the main dialog.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "main_test_dlg.h"
#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "pages/propertypagesoftmanage.h"
#include "platform/core/drives.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "services/cardrecords.h"
#include "services/codepage.h"
#include "services/public.h"
#include "support/window_layer_test.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class CardRecordsTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        m_root = m_dir + "/";
        m_card = m_root + "card/";
        fs::create_directories(m_root + "app");
        fs::create_directories(m_card + "Scan");
        m_saved = {theApp.m_strAppPath, theApp.m_strCardPath, theApp.m_strScanPath, theApp.m_strCurrentSN};
        m_lang = CStringToString(GetLanguageCode());
        theApp.m_strAppPath = CString::FromUtf8(m_root + "app/");
        theApp.m_strCurrentSN = u"SN1";
        theApp.m_vecSoftManage.clear();
        theApp.m_bClickSound = 0;
        SetDriveProvider(&m_drives);
        m_drives.SetDrives({DRIVE_INFO{CString::FromUtf8(m_card), DRIVE_REMOVABLE}});
        m_boxes.SetDefaultAnswer(IDOK);
    }
    void TearDown() override
    {
        m_dlg.reset();
        SetDriveProvider(nullptr);
        theApp.m_vecSoftManage.clear();
        theApp.m_strAppPath = m_saved[0];
        theApp.m_strCardPath = m_saved[1];
        theApp.m_strScanPath = m_saved[2];
        theApp.m_strCurrentSN = m_saved[3];
        CWindowLayerTest::TearDown();
    }

    // The main dialog with both pages, the card scanned.
    void OpenDialog()
    {
        m_dlg = std::make_unique<CMainTestDlg>();
        ASSERT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        Rescan();
    }
    void Rescan()
    {
        theApp.m_strCardPath = CString::FromUtf8(m_card);
        Installed().RefreshSoftList(TRUE, TRUE);
        PumpMessages();
    }
    CPropertyPageSoftManage& Installed() { return *m_dlg->m_pageSoftManage; }
    CPropertyPageDownLoad& Updates() { return *m_dlg->m_pageDownload; }
    int Rows() { return Installed().m_listctrl.GetItemCount(); }
    std::string Cell(int r, int c) { return Installed().m_listctrl.GetCellText(r, c).ToUtf8(); }
    int RowOf(const std::string& name)
    {
        for (int r = 0; r < Rows(); ++r)
            if (Cell(r, 1) == name)
                return r;
        return -1;
    }
    void PutSoftware(const std::string& folder, const std::string& name, const std::string& version)
    {
        const std::string dir = m_card + "Scan/" + folder + "/";
        Put(dir + "Car.bmp", "BM");
        Put(dir + m_lang + ".cfg", name + "\r\n");
        Put(dir + "Version.txt", version + "\r\n");
    }

    std::string m_root;
    std::string m_card;
    std::string m_lang;
    std::vector<CString> m_saved;
    CTestDriveProvider m_drives;
    CMessageBoxRecorder m_boxes;
    std::unique_ptr<CMainTestDlg> m_dlg;
};

// --- The record files are never written through what stands at their names ------------------------

enum class Plant { LinkToVictim, DanglingLink, HardLinkToVictim, Fifo, LinkToDevNull };

struct PLANT_CASE {
    const char* pszName;
    const char* pszFile;  // below "Scan/"
    Plant plant;
};

class RecordFilePlantTest : public CardRecordsTest, public ::testing::WithParamInterface<PLANT_CASE> {};

TEST_P(RecordFilePlantTest, WritesANewFileAndLeavesTheVictimAlone)
{
    const PLANT_CASE& c = GetParam();
    PutSoftware("CarA", "Car A", "V1.00");
    OpenDialog();
    const std::string target = m_card + "Scan/" + c.pszFile;
    const std::string victim = m_root + "victim.txt";
    const std::string victimText = "outside file\n";
    if (c.plant != Plant::DanglingLink)
        Put(victim, victimText);
    int fifoReader = -1;
    switch (c.plant) {
        case Plant::LinkToVictim:
        case Plant::DanglingLink: fs::create_symlink(victim, target); break;
        case Plant::HardLinkToVictim: fs::create_hard_link(victim, target); break;
        case Plant::LinkToDevNull: fs::create_symlink("/dev/null", target); break;
        case Plant::Fifo:
            ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
            // A reader, so that a write into the FIFO shows instead of waiting for ever.
            fifoReader = open(target.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(fifoReader, 0);
            break;
    }

    if (std::string(c.pszFile) == "UpdateTime.txt")
        Installed().SetInstallDate(u"Car A", u"26-03-04");
    else
        Updates().AddFailedInstall(u"Car A");

    // The outside file is as it was (or still missing).
    if (c.plant == Plant::DanglingLink)
        EXPECT_FALSE(fs::exists(victim));
    else
        EXPECT_EQ(Bytes(victim), victimText);
    if (fifoReader >= 0) {
        char buf[64];
        EXPECT_LE(read(fifoReader, buf, sizeof buf), 0) << "written into the FIFO";
        close(fifoReader);
    }
    // The record is a file of its own on the card.
    struct stat st {};
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_NE(Bytes(target).find("Car A"), std::string::npos) << Bytes(target);
    // No temporary file is left beside it.
    int nEntries = 0;
    for (const auto& e : fs::directory_iterator(m_card + "Scan"))
        nEntries += e.path().filename().string().rfind("~", 0) == 0 ? 1 : 0;
    EXPECT_EQ(nEntries, 0);
}

const PLANT_CASE kPlantCases[] = {
    {"DatesLink", "UpdateTime.txt", Plant::LinkToVictim},
    {"DatesDanglingLink", "UpdateTime.txt", Plant::DanglingLink},
    {"DatesHardLink", "UpdateTime.txt", Plant::HardLinkToVictim},
    {"DatesFifo", "UpdateTime.txt", Plant::Fifo},
    {"FailedLink", "FailUpdate.txt", Plant::LinkToVictim},
    {"FailedDanglingLink", "FailUpdate.txt", Plant::DanglingLink},
    {"FailedHardLink", "FailUpdate.txt", Plant::HardLinkToVictim},
    {"FailedFifo", "FailUpdate.txt", Plant::Fifo},
    {"FailedDevNull", "FailUpdate.txt", Plant::LinkToDevNull},
};

INSTANTIATE_TEST_SUITE_P(Planted, RecordFilePlantTest, ::testing::ValuesIn(kPlantCases),
                         [](const ::testing::TestParamInfo<PLANT_CASE>& info) { return info.param.pszName; });

// --- An uninstall of a card that is gone ----------------------------------------------------------

enum class Left { Nothing, EmptyFolder, UserFiles };

struct GONE_CASE {
    const char* pszName;
    Left left;           // what is found at the card's path once it is gone
    bool bDeleteButton;  // Delete with both rows checked, else the row's own button
};

class UninstallGoneTest : public CardRecordsTest, public ::testing::WithParamInterface<GONE_CASE> {};

TEST_P(UninstallGoneTest, ReportsFailureKeepsTheRowsAndTouchesNothing)
{
    const GONE_CASE& c = GetParam();
    PutSoftware("CarA", "Car A", "V1.00");
    PutSoftware("CarB", "Car B", "V1.00");
    OpenDialog();
    ASSERT_EQ(Rows(), 2);
    const std::string away = m_root + "card_away/";
    fs::rename(m_card, m_root + "card_away");
    if (c.left == Left::EmptyFolder)
        fs::create_directories(m_card);
    if (c.left == Left::UserFiles) {
        Put(m_card + "Scan/CarA/user.txt", "mine");
        Put(m_card + "Scan/CarB/user.txt", "mine");
    }
    const size_t nBoxes = m_boxes.Boxes().size();

    if (c.bDeleteButton) {
        for (int r = 0; r < Rows(); ++r) {
            Installed().m_listctrl.SetCellCheck(r, 0, TRUE);
            Installed().SendMessage(WM_LISTCTRL_CHECKCLICK, r, 0);
        }
        m_boxes.QueueAnswer(IDYES);
        Installed().OnBnClickedButtonDelete();
    } else {
        EXPECT_FALSE(Installed().UninstallRow(RowOf("Car A"), FALSE));
    }

    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(theApp.m_vecSoftManage.size(), 2u);
    // One failure report; no further row is tried once the card is gone.
    std::vector<std::u16string> failures;
    for (size_t i = nBoxes; i < m_boxes.Boxes().size(); ++i)
        if (m_boxes.Boxes()[i].strText.Left(18) == u"Unistalling failed")
            failures.push_back(m_boxes.Boxes()[i].strText.GetString());
    EXPECT_EQ(failures.size(), 1u);
    // Nothing deleted: not on the card that went, not at its path.
    EXPECT_TRUE(fs::exists(away + "Scan/CarA/Version.txt"));
    EXPECT_TRUE(fs::exists(away + "Scan/CarB/Version.txt"));
    if (c.left == Left::UserFiles) {
        EXPECT_EQ(Bytes(m_card + "Scan/CarA/user.txt"), "mine");
        EXPECT_EQ(Bytes(m_card + "Scan/CarB/user.txt"), "mine");
    }
}

const GONE_CASE kGoneCases[] = {
    {"NothingLeftOwnButton", Left::Nothing, false},
    {"EmptyMountPointOwnButton", Left::EmptyFolder, false},
    {"UserFilesOwnButton", Left::UserFiles, false},
    {"NothingLeftDelete", Left::Nothing, true},
    {"UserFilesDelete", Left::UserFiles, true},
};

INSTANTIATE_TEST_SUITE_P(Card, UninstallGoneTest, ::testing::ValuesIn(kGoneCases),
                         [](const ::testing::TestParamInfo<GONE_CASE>& info) { return info.param.pszName; });

// While the card is there a software whose folder is already gone is removed without error, and
// the uninstall still works through the card.
TEST_F(CardRecordsTest, MissingFolderOnTheCardStillCountsAsRemoved)
{
    PutSoftware("CarA", "Car A", "V1.00");
    PutSoftware("CarB", "Car B", "V1.00");
    OpenDialog();
    fs::remove_all(m_card + "Scan/CarA");
    EXPECT_TRUE(Installed().UninstallRow(RowOf("Car A"), FALSE));
    EXPECT_TRUE(Installed().UninstallRow(RowOf("Car B"), FALSE));
    EXPECT_EQ(Rows(), 0);
    EXPECT_FALSE(fs::exists(m_card + "Scan/CarB"));
}

// --- A failed install while the card is gone ------------------------------------------------------

TEST_F(CardRecordsTest, FailedInstallIsWrittenWhenTheSameCardComesBack)
{
    PutSoftware("CarA", "CAR A", "V1.00");
    OpenDialog();
    ASSERT_EQ(Rows(), 1);
    fs::rename(m_card, m_root + "card_away");

    Updates().AddFailedInstall(u"CAR A");
    EXPECT_FALSE(fs::exists(m_card)) << "written where the card was";
    EXPECT_EQ(Updates().m_lstFailUpdate.Held(), std::list<std::string>{"CAR A"});

    // Another card at that place does not get it.
    fs::create_directories(m_card + "Scan");
    Rescan();
    EXPECT_FALSE(fs::exists(m_card + "Scan/FailUpdate.txt"));
    fs::remove_all(m_card);

    // The same card again: the name is on it, the page shows the failure.
    fs::rename(m_root + "card_away", m_card);
    Rescan();
    EXPECT_EQ(Bytes(m_card + "Scan/FailUpdate.txt"), "CAR A\r\n");
    ASSERT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 3), "Install Failed");

    // Written once: a later install that succeeds takes it off for good.
    Updates().RemoveFailedInstall(u"CAR A");
    EXPECT_EQ(Bytes(m_card + "Scan/FailUpdate.txt"), "");
    Rescan();
    EXPECT_EQ(Bytes(m_card + "Scan/FailUpdate.txt"), "");
    EXPECT_EQ(Cell(0, 3), "Installed");
}

// --- What is read from one card stays with that card ------------------------------------------------

// How the second card comes: another drive chosen, or the card in the reader changed (another
// card at the same place); or the same card again, which keeps what was read from it.
enum class Next { OtherDrive, OtherCardInTheReader, SameCardAgain };

struct NEXT_CASE {
    const char* pszName;
    Next next;
    const char* pszFailFile;  // "Scan/FailUpdate.txt" of the card in use after a failed install
    const char* pszDateFile;  // "Scan/UpdateTime.txt" of it after an install date
};

void PrintTo(const NEXT_CASE& c, std::ostream* os) { *os << c.pszName; }

class NextCardTest : public CardRecordsTest, public ::testing::WithParamInterface<NEXT_CASE> {
protected:
    // Card A holds "CAR A", its failed install and its date, and both pages have read them; then
    // the next card is put in use and rescanned (the place it is at returned).
    std::string UseNextCard(Next next)
    {
        PutSoftware("CarA", "CAR A", "V1.00");
        Put(m_card + "Scan/FailUpdate.txt", "CAR A\r\n");
        Put(m_card + "Scan/UpdateTime.txt", "CAR A|26-01-01\r\n");
        OpenDialog();
        Updates().SendMessage(WM_REFRESH_SOFTLIST);
        EXPECT_EQ(Updates().m_lstFailUpdate.Held(), std::list<std::string>{"CAR A"});
        EXPECT_EQ(Cell(RowOf("CAR A"), 4), "26-01-01");
        const std::string cardA = m_card;
        if (next == Next::OtherDrive) {
            m_card = m_root + "card_b/";
            m_drives.SetDrives({DRIVE_INFO{CString::FromUtf8(cardA), DRIVE_REMOVABLE},
                                DRIVE_INFO{CString::FromUtf8(m_card), DRIVE_REMOVABLE}});
        } else {
            fs::rename(cardA, m_root + "card_a_away");
            if (next == Next::SameCardAgain)
                fs::rename(m_root + "card_a_away", cardA);
        }
        if (next != Next::SameCardAgain)
            PutSoftware("CarB", "CAR B", "V1.00");
        else {
            // The card's own files went meanwhile: what was read from it is kept.
            fs::remove(m_card + "Scan/FailUpdate.txt");
            fs::remove(m_card + "Scan/UpdateTime.txt");
        }
        Rescan();
        Updates().SendMessage(WM_REFRESH_SOFTLIST);
        return m_card;
    }
};

TEST_P(NextCardTest, FailedInstallsAndDatesOfOneCardNeverReachAnother)
{
    const NEXT_CASE& c = GetParam();
    const std::string card = UseNextCard(c.next);
    Updates().AddFailedInstall(u"CAR B");
    EXPECT_EQ(Bytes(card + "Scan/FailUpdate.txt"), c.pszFailFile);
    Installed().SetInstallDate(u"CAR B", u"26-02-02");
    EXPECT_EQ(Bytes(card + "Scan/UpdateTime.txt"), c.pszDateFile);
    if (c.next == Next::OtherDrive) {
        // The first card keeps its own records as they were.
        EXPECT_EQ(Bytes(m_root + "card/Scan/FailUpdate.txt"), "CAR A\r\n");
        EXPECT_EQ(Bytes(m_root + "card/Scan/UpdateTime.txt"), "CAR A|26-01-01\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, NextCardTest,
    ::testing::Values(NEXT_CASE{"OtherDrive", Next::OtherDrive, "CAR B\r\n", "CAR B|26-02-02\r\n"},
                      NEXT_CASE{"OtherCardInTheReader", Next::OtherCardInTheReader, "CAR B\r\n",
                                "CAR B|26-02-02\r\n"},
                      NEXT_CASE{"SameCardAgain", Next::SameCardAgain, "CAR A\r\nCAR B\r\n",
                                "CAR A|26-01-01\r\nCAR B|26-02-02\r\n"}),
    [](const ::testing::TestParamInfo<NEXT_CASE>& info) { return std::string(info.param.pszName); });

// A write carries the identity of the card its items were read from: another card at that place
// is refused, even when the scan noted it.
TEST_F(CardRecordsTest, ListOfOneCardIsNotWrittenToAnother)
{
    PutSoftware("CarA", "CAR A", "V1.00");
    OpenDialog();
    const CString strScan = CString::FromUtf8(m_card + "Scan/");
    const CString strCardA = CardIdentityOf(strScan);
    ASSERT_FALSE(strCardA.IsEmpty());
    EXPECT_TRUE(WriteCardList(strScan, u"List.txt", {"A"}, "\n", strCardA));
    fs::rename(m_card, m_root + "card_away");
    fs::create_directories(m_card + "Scan");
    Rescan();
    ASSERT_NE(CardIdentityOf(strScan), strCardA);
    EXPECT_FALSE(WriteCardList(strScan, u"List.txt", {"A"}, "\n", strCardA));
    EXPECT_FALSE(WriteCardList(strScan, u"List.txt", {"A"}, "\n", CString()));
    EXPECT_FALSE(fs::exists(m_card + "Scan/List.txt"));
    EXPECT_TRUE(WriteCardList(strScan, u"List.txt", {"B"}, "\n", CardIdentityOf(strScan)));
    EXPECT_EQ(Bytes(m_card + "Scan/List.txt"), "B\r\n");
}

// --- The scan reads no link and waits on no FIFO ---------------------------------------------------

enum class Odd { LinkToVictim, Fifo };

struct SCAN_CASE {
    const char* pszName;
    const char* pszFile;  // in the software folder
    Odd odd;
    bool bListed;
    const char* pszVersion;
};

class ScanPlantTest : public CardRecordsTest, public ::testing::WithParamInterface<SCAN_CASE> {};

TEST_P(ScanPlantTest, TakesTheFileForMissingAndGoesOn)
{
    const SCAN_CASE& c = GetParam();
    PutSoftware("CarA", "Car A", "V1.00");
    PutSoftware("CarB", "Car B", "V2.00");
    const std::string victim = m_root + "victim.txt";
    Put(victim, "CarB\r\n");
    std::string file = c.pszFile;
    if (file == "lang")
        file = m_lang + ".cfg";
    const std::string target = m_card + "Scan/CarA/" + file;
    fs::remove(target);
    int fifoKeeper = -1;
    if (c.odd == Odd::LinkToVictim) {
        fs::create_symlink(victim, target);
    } else {
        ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
        // Held open for reading and writing: a reader that opens it waits for data, for ever.
        fifoKeeper = open(target.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(fifoKeeper, 0);
    }
    theApp.m_strCardPath = CString::FromUtf8(m_card);
    // A page of its own, without a window: the scan alone, on a thread the test can wait for.
    CPropertyPageSoftManage page;
    std::atomic<bool> bDone{false};
    std::thread scan([&] {
        page.ScanSoftware();
        bDone = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!bDone && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool bHung = !bDone;
    if (bHung && fifoKeeper >= 0) {
        // Lets the stuck read end, so the test can report it.
        const char unblock[] = "hung\n";
        EXPECT_GT(write(fifoKeeper, unblock, sizeof unblock - 1), 0);
    }
    scan.join();
    if (fifoKeeper >= 0)
        close(fifoKeeper);
    EXPECT_FALSE(bHung) << "the scan waited on the FIFO";

    EXPECT_EQ(Bytes(victim), "CarB\r\n");
    const SOFTMANAGE_LIST* pCarA = nullptr;
    for (const SOFTMANAGE_LIST& r : theApp.m_vecSoftManage)
        if (r.strFolderPath.ToUtf8() == m_card + "Scan/CarA/")
            pCarA = &r;
    // The other software is read as ever.
    EXPECT_EQ(theApp.m_vecSoftManage.size(), c.bListed ? 2u : 1u);
    if (c.bListed) {
        ASSERT_NE(pCarA, nullptr);
        EXPECT_EQ(pCarA->strName.ToUtf8(), "Car A");
        EXPECT_EQ(pCarA->strVersion.ToUtf8(), c.pszVersion);
        EXPECT_TRUE(pCarA->strLinkFolder.IsEmpty()) << pCarA->strLinkFolder.ToUtf8();
    } else {
        EXPECT_EQ(pCarA, nullptr) << pCarA->strName.ToUtf8();
    }
}

const SCAN_CASE kScanCases[] = {
    {"LanguageFileLink", "lang", Odd::LinkToVictim, false, ""},
    {"LanguageFileFifo", "lang", Odd::Fifo, false, ""},
    {"LinkFileLink", "link.txt", Odd::LinkToVictim, true, "V1.00"},
    {"LinkFileFifo", "link.txt", Odd::Fifo, true, "V1.00"},
    {"VersionFileLink", "Version.txt", Odd::LinkToVictim, true, ""},
    {"VersionFileFifo", "Version.txt", Odd::Fifo, true, ""},
};

INSTANTIATE_TEST_SUITE_P(Card, ScanPlantTest, ::testing::ValuesIn(kScanCases),
                         [](const ::testing::TestParamInfo<SCAN_CASE>& info) { return info.param.pszName; });

// --- A card root that is a link -------------------------------------------------------------------

TEST_F(CardRecordsTest, CardRootThatIsALinkIsNoCard)
{
    PutSoftware("CarA", "Car A", "V1.00");
    const std::string linkRoot = m_root + "linked_card";
    fs::create_symlink(m_root + "card", linkRoot);
    m_drives.SetDrives({DRIVE_INFO{CString::FromUtf8(linkRoot + "/"), DRIVE_REMOVABLE}});
    std::vector<CString> drives;
    GetRemovableDrives(drives);
    EXPECT_TRUE(drives.empty());
    EXPECT_EQ(GetDriveType(CString::FromUtf8(linkRoot + "/")), static_cast<UINT>(DRIVE_NO_ROOT_DIR));

    // Taken as the card all the same (chosen before it was swapped): the scan refuses it.
    m_dlg = std::make_unique<CMainTestDlg>();
    ASSERT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
    theApp.m_strCardPath = CString::FromUtf8(linkRoot + "/");
    EXPECT_FALSE(Installed().ScanSoftware());
    EXPECT_TRUE(theApp.m_vecSoftManage.empty());
}

}  // namespace
