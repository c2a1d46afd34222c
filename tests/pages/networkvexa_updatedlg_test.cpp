// Tests of the main dialog's window side: layout, tabs and button column, the card drive and
// device changes, the helpers of the pages and the exit sequence.
#include "pages/networkvexa_updatedlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../app/app_ui_teardown.h"
#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "pages/propertypagesoftmanage.h"
#include "platform/core/clock.h"
#include "platform/core/drives.h"
#include "platform/core/filesystem.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "services/codepage.h"
#include "services/public.h"
#include "main_test_dlg.h"
#include "support/window_layer_test.h"

namespace {

// Message id that the sibling window's message map routes to OnSoftwareChanged; the dialog is
// expected to post this id when it closes, so both sides must use the same value.
constexpr UINT WM_SOFTWARE_CHANGED_TEST = 0x7F0;

// A top-level window that stands for the sibling program and records what it is posted.
class CSiblingWnd : public CWnd {
public:
    // Every (wParam, lParam) pair posted to the window, in arrival order; the sibling test expects
    // exactly one entry per dialog close.
    std::vector<std::pair<WPARAM, LPARAM>> received;
    LRESULT OnSoftwareChanged(WPARAM wParam, LPARAM lParam)
    {
        received.emplace_back(wParam, lParam);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

// Binds the test message id to the recorder, so only that message is stored and every other
// message goes to the CWnd defaults.
BEGIN_MESSAGE_MAP(CSiblingWnd, CWnd)
    ON_MESSAGE(WM_SOFTWARE_CHANGED_TEST, OnSoftwareChanged)
END_MESSAGE_MAP()

class MainDlgTest : public vexa_test::CWindowLayerTest {
protected:
    // Points the application folder at this test's own directory and clears the card path, serial,
    // software list and languages, so no state carries over from an earlier test. The test drive
    // provider is installed before any dialog is made, so the drive scan only sees folders that
    // SetDrives lists.
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        m_savedAppDir = GetAppDir();
        GetAppDir() = CString::FromUtf8(m_dir + "/");
        theApp.m_strAppPath = GetAppDir();
        theApp.m_strCardPath.Empty();
        theApp.m_strCurrentSN.Empty();
        theApp.m_vecSoftManage.clear();
        theApp.m_vecLanguages.clear();
        theApp.m_bClickSound = 0;
        SetDriveProvider(&m_drives);
    }
    // The dialog is destroyed first, while the test drive provider is still installed, and only
    // then is the global state changed in SetUp put back.
    void TearDown() override
    {
        m_dlg.reset();
        SetDriveProvider(nullptr);
        theApp.m_strCardPath.Empty();
        GetAppDir() = m_savedAppDir;
        CWindowLayerTest::TearDown();
    }

    // A folder that plays a removable drive; returns its root with the trailing "/".
    CString MakeDrive(const std::string& name)
    {
        // Creating an existing folder again is harmless, so a case loop can call this repeatedly
        // for the same name just to rebuild the expected path string.
        std::filesystem::create_directories(m_dir + "/" + name);
        return CString::FromUtf8(m_dir + "/" + name + "/");
    }
    void SetDrives(const std::vector<CString>& roots)
    {
        // Each list starts with a fixed "/" entry beside the removable ones; the drive tests
        // expect only the removable roots in m_vecDrives, so the fixed entry must never become the
        // card.
        std::vector<DRIVE_INFO> drives;
        drives.push_back(DRIVE_INFO{u"/", DRIVE_FIXED});
        for (const CString& root : roots)
            drives.push_back(DRIVE_INFO{root, DRIVE_REMOVABLE});
        m_drives.SetDrives(drives);
    }
    // Creates the dialog from its resource id and pumps pending messages so initialisation posted
    // during creation has run before the test checks anything. The fixture keeps ownership, and
    // any earlier dialog is released when m_dlg is reassigned.
    CMainTestDlg& MakeDialog()
    {
        m_dlg = std::make_unique<CMainTestDlg>();
        EXPECT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        PumpMessages();
        return *m_dlg;
    }
    // Tests only the window's own WS_VISIBLE style, not whether its parent is shown, so a hidden
    // page reads false even when the dialog itself is visible.
    static bool Visible(CWnd& wnd) { return (wnd.GetStyle() & WS_VISIBLE) != 0; }
    static bool Enabled(CWnd& wnd) { return wnd.IsWindowEnabled() != FALSE; }

    CTestDriveProvider m_drives;
    // Records every message box the dialog shows and hands out queued answers;
    // StagedClientClosesWithoutAsking relies on an empty queue answering Yes.
    CMessageBoxRecorder m_boxes;
    std::unique_ptr<CMainTestDlg> m_dlg;
    CString m_savedAppDir;
};

// The tab strip is 40 pixels high and the page starts at its bottom edge (48). The button column
// takes the 120 pixels from x = 680 to the 800-pixel edge over the full 480-pixel height.
TEST_F(MainDlgTest, LayoutRectanglesFollowTheApplicationDefaults)
{
    CMainTestDlg& dlg = MakeDialog();
    EXPECT_EQ(dlg.m_rcTab, CRect(0, 8, 680, 48));
    EXPECT_EQ(dlg.m_rcPage, CRect(0, 48, 680, 480));
    EXPECT_EQ(dlg.m_rcPageArea, CRect(0, -3, 680, 392));
    EXPECT_EQ(dlg.m_rcButtonColumn, CRect(680, 0, 800, 480));
    ASSERT_EQ(dlg.m_vecPages.size(), 2u);
    EXPECT_EQ(dlg.m_tabCtrl.GetItemCount(), 2);
    EXPECT_EQ(dlg.m_tabCtrl.GetCurSel(), 0);
    EXPECT_TRUE(Visible(*dlg.m_vecPages[0]));
}

// The exit button is moved out of place by hand; with m_bButtonsReady cleared, LayoutButtons must
// leave it at (0, 0, 10, 10) instead of putting it back at top 6.
TEST_F(MainDlgTest, LayoutButtonsDoesNothingBeforeTheCaptionsAreLoaded)
{
    CMainTestDlg& dlg = MakeDialog();
    CRect before;
    dlg.m_btnExit.GetWindowRect(&before);
    dlg.ScreenToClient(&before);
    EXPECT_EQ(before.top, 6);
    dlg.m_btnExit.MoveWindow(0, 0, 10, 10);
    dlg.m_bButtonsReady = 0;
    dlg.LayoutButtons();
    CRect after;
    dlg.m_btnExit.GetWindowRect(&after);
    dlg.ScreenToClient(&after);
    EXPECT_EQ(after, CRect(0, 0, 10, 10));
}

// With roots E and F, both the drive list and the combo are sorted descending, so F comes first,
// becomes the card root and is selected at index 0. The space text must already be filled during
// creation.
TEST_F(MainDlgTest, DrivesAreListedInDescendingOrderAndTheHighestIsTheCard)
{
    const CString e = MakeDrive("E"), f = MakeDrive("F");
    SetDrives({e, f});
    CMainTestDlg& dlg = MakeDialog();
    EXPECT_EQ(dlg.m_vecDrives, (std::vector<CString>{f, e}));
    EXPECT_EQ(ComboEntries(dlg.m_cmbDisk), (std::vector<CString>{u"F", u"E"}));
    EXPECT_EQ(theApp.m_strCardPath, f);
    EXPECT_EQ(dlg.m_cmbDisk.GetCurSel(), 0);
    CString space;
    dlg.m_stcDiskSpace.GetWindowText(space);
    EXPECT_EQ(space.Left(6), CString(u"Total:"));
}

// Two cards whose mount folders differ only in letter case are two drives with an entry each,
// and each entry chooses its own card.
TEST_F(MainDlgTest, CardsWhoseFoldersDifferOnlyInCaseHaveAnEntryEach)
{
    // The two folders differ only in case, so each entry is checked against the root at the same
    // index instead of relying on a fixed sort order between them.
    const CString upper = MakeDrive("media/u/SDCARD"), lower = MakeDrive("media/u/sdcard");
    SetDrives({upper, lower});
    CMainTestDlg& dlg = MakeDialog();
    ASSERT_EQ(dlg.m_vecDrives.size(), 2u);
    const std::vector<CString> entries = ComboEntries(dlg.m_cmbDisk);
    ASSERT_EQ(entries.size(), 2u);
    // Selecting each entry in turn and firing the selection handler must make exactly that entry's
    // root the card path.
    for (int i = 0; i < 2; ++i) {
        const CString& strDrive = dlg.m_vecDrives[static_cast<size_t>(i)];
        EXPECT_EQ(entries[static_cast<size_t>(i)], strDrive == upper ? CString(u"SDCARD") : CString(u"sdcard"));
        dlg.m_cmbDisk.SetCurSel(i);
        dlg.OnSelchangeDiskCombo();
        EXPECT_EQ(theApp.m_strCardPath, strDrive);
    }
}

// The panel beside the drive box shows the card's whole size as Total and its free space as Free.
TEST_F(MainDlgTest, TheDiskPanelShowsTheCardsTotalAndFreeSpace)
{
    const CString card = MakeDrive("CARD");
    SetDrives({card});
    CMainTestDlg& dlg = MakeDialog();
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceEx(card, &available, &total, &free));
    // Whole megabytes, computed by the same truncating division by 1024 twice that the expected
    // text uses.
    const ULONGLONG nTotalMB = total.QuadPart / 1024 / 1024;
    // The folder's file system holds something, so the two figures differ.
    ASSERT_LT(free.QuadPart / 1024 / 1024, nTotalMB);
    // GetDiskSpace is called again to rewrite the panel. Only the Total line is compared exactly,
    // since free space can change between the reading above and this one.
    ASSERT_TRUE(dlg.GetDiskSpace());
    CString strSpace;
    dlg.m_stcDiskSpace.GetWindowText(strSpace);
    CString strTotal;
    strTotal.Format(u"Total:%d MB\n", static_cast<int>(nTotalMB));
    EXPECT_EQ(strSpace.Left(strTotal.GetLength()), strTotal) << strSpace.ToUtf8();
    // Free space moves while other programs write; it stays below the total.
    const int nFree = std::stoi(strSpace.Mid(strSpace.Find(u"Free:") + 5).ToUtf8());
    EXPECT_LT(nFree, static_cast<int>(nTotalMB));
}

TEST_F(MainDlgTest, NoDriveLeavesTheCardRootAndTheSpaceTextEmpty)
{
    // With no removable drive the card path stays empty, GetDiskSpace reports failure and leaves
    // the panel text empty.
    SetDrives({});
    CMainTestDlg& dlg = MakeDialog();
    EXPECT_TRUE(theApp.m_strCardPath.IsEmpty());
    EXPECT_FALSE(dlg.GetDiskSpace());
    CString space;
    dlg.m_stcDiskSpace.GetWindowText(space);
    EXPECT_TRUE(space.IsEmpty());
}

// Worked example: 7600000000 / 1048576 is about 7247.98, truncated to 7247; 2147483648 / 1048576
// is exactly 2048. Only the total is followed by a newline.
TEST_F(MainDlgTest, FreeSpaceTextIsInWholeMegabytes)
{
    EXPECT_EQ(CNetWorkVexa_UpdateDlg::FormatDiskSpace(7600000000ULL, 2147483648ULL),
              CString(u"Total:7247 MB\nFree:2048 MB"));
}

TEST_F(MainDlgTest, ChoosingADriveMakesItTheCardRoot)
{
    const CString e = MakeDrive("E"), f = MakeDrive("F");
    SetDrives({e, f});
    CMainTestDlg& dlg = MakeDialog();
    // Index 1 is E because the list is sorted descending (F, E); the handler copies that root to
    // the card path and stores the index in m_nDiskIndex.
    dlg.m_cmbDisk.SetCurSel(1);
    dlg.OnSelchangeDiskCombo();
    EXPECT_EQ(theApp.m_strCardPath, e);
    EXPECT_EQ(dlg.m_nDiskIndex, 1);
    // No selection changes nothing.
    dlg.m_cmbDisk.SetCurSel(-1);
    dlg.OnSelchangeDiskCombo();
    EXPECT_EQ(theApp.m_strCardPath, e);
}

// Each case builds its drive set, creates a fresh dialog (whose start-up choice is the highest
// drive), then swaps the drive set and sends one device event. The case then checks the card root
// that results and how many "insert card" boxes appeared.
TEST_F(MainDlgTest, DeviceChanges)
{
    struct CASE {
        const char* name;
        std::vector<std::string> before;  // drives at start-up
        std::vector<std::string> after;   // drives when the event comes
        UINT nEvent;
        const char* card;  // expected card root (drive name), "" for none
        size_t nBoxes;
    };
    // Removing the card while E remains still shows the box but moves the card to E. Event 7 is
    // neither arrival nor removal, so the card stays E even though the drive set is now empty.
    const CASE cases[] = {
        {"arrival of the only drive", {}, {"E"}, DBT_DEVICEARRIVAL, "E", 0},
        {"arrival of a second drive keeps the card", {"E"}, {"E", "F"}, DBT_DEVICEARRIVAL, "E", 0},
        {"removal of another drive", {"E", "F"}, {"F"}, DBT_DEVICEREMOVECOMPLETE, "F", 0},
        {"removal of the card with another left", {"E", "F"}, {"E"}, DBT_DEVICEREMOVECOMPLETE, "E", 1},
        {"removal of the last drive", {"E"}, {}, DBT_DEVICEREMOVECOMPLETE, "", 1},
        {"removal without a card", {}, {}, DBT_DEVICEREMOVECOMPLETE, "", 1},
        {"other events", {"E"}, {}, 7, "E", 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CString> before, after;
        for (const std::string& d : c.before)
            before.push_back(MakeDrive(d));
        for (const std::string& d : c.after)
            after.push_back(MakeDrive(d));
        SetDrives(before);
        CMainTestDlg& dlg = MakeDialog();
        // Boxes shown while the dialog was created are counted first, so only those caused by the
        // event are compared with nBoxes.
        const size_t nBoxes = m_boxes.Count();
        SetDrives(after);
        EXPECT_TRUE(dlg.OnDeviceChange(c.nEvent, 0));
        // The folder already exists, so MakeDrive here only builds the root path the card should
        // have.
        const CString expected = *c.card ? MakeDrive(c.card) : CString();
        EXPECT_EQ(theApp.m_strCardPath, expected);
        EXPECT_EQ(m_boxes.Count() - nBoxes, c.nBoxes);
        if (c.nBoxes) {
            EXPECT_EQ(m_boxes.Last().strText, CString(u"Please insert SD Card."));
        }
        // After an arrival that leaves a card, the combo selection must point at the card's entry
        // in m_vecDrives, so the box and the card cannot disagree.
        if (c.nEvent == DBT_DEVICEARRIVAL && !theApp.m_strCardPath.IsEmpty()) {
            const int nSel = dlg.m_cmbDisk.GetCurSel();
            ASSERT_GE(nSel, 0);
            ASSERT_LT(nSel, static_cast<int>(dlg.m_vecDrives.size()));
            EXPECT_EQ(dlg.m_vecDrives[nSel], theApp.m_strCardPath);
        }
        // Each case needs a fresh dialog, because the next case's start-up drive scan must see
        // that case's own drive set.
        m_dlg.reset();
    }
}

// Kind 1 enables Install, 2 Pause, 3 Delete; kinds 4 and 0 must change none of them. All three are
// disabled before each call so a wrong target shows up.
TEST_F(MainDlgTest, EnableButtonByKind)
{
    CMainTestDlg& dlg = MakeDialog();
    struct CASE {
        int nKind;
        CWnd* pChanged;
    };
    const CASE cases[] = {
        {1, &dlg.m_btnInstall}, {2, &dlg.m_btnPause}, {3, &dlg.m_btnDelete}, {4, nullptr}, {0, nullptr}};
    CWnd* all[] = {&dlg.m_btnInstall, &dlg.m_btnPause, &dlg.m_btnDelete};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.nKind);
        for (CWnd* p : all)
            p->EnableWindow(FALSE);
        dlg.EnableButton(c.nKind, TRUE);
        for (CWnd* p : all)
            EXPECT_EQ(Enabled(*p), p == c.pChanged);
    }
}

TEST_F(MainDlgTest, PageButtonsFollowTheListPosition)
{
    CMainTestDlg& dlg = MakeDialog();
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 60, 400, 260), &dlg, 4000));
    list.InsertColumn(0, u"Name", LVCFMT_LEFT, 200);
    // Rows that fit in the list's visible area, which depends on its 200-pixel height and font, so
    // the cases are sized from it instead of a fixed count.
    const int nPerPage = list.GetCountPerPage();
    struct CASE {
        const char* name;
        int nRows;
        bool bScrollToEnd;
        bool bUp;
        bool bDown;
    };
    // Page Up is enabled only when the list is scrolled away from its first row, and Page Down
    // only while rows remain below the view. An empty list or one exact page disables both.
    const CASE cases[] = {
        {"no rows", 0, false, false, false},
        {"one page", nPerPage, false, false, false},
        {"more than a page, at the top", nPerPage * 3, false, false, true},
        {"more than a page, at the end", nPerPage * 3, true, true, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        list.DeleteAllItems();
        for (int i = 0; i < c.nRows; ++i)
            list.InsertItem(i, u"row");
        if (c.bScrollToEnd)
            list.EnsureVisible(c.nRows - 1, FALSE);
        dlg.UpdatePageButtons(&list);
        EXPECT_EQ(Enabled(dlg.m_btnPageUp), c.bUp);
        EXPECT_EQ(Enabled(dlg.m_btnPageDown), c.bDown);
    }
    dlg.m_btnPageUp.EnableWindow(TRUE);
    dlg.m_btnPageDown.EnableWindow(TRUE);
    // A list control with no window must disable both buttons even though they were enabled just
    // before.
    CListCtrl noWindow;
    dlg.UpdatePageButtons(&noWindow);
    EXPECT_FALSE(Enabled(dlg.m_btnPageUp));
    EXPECT_FALSE(Enabled(dlg.m_btnPageDown));
}

// Tab 0 shows Install and Pause with Delete hidden; tab 1 shows only Delete. The page that is
// switched away from is both hidden and disabled.
TEST_F(MainDlgTest, TabsSwitchPagesAndButtonSets)
{
    CMainTestDlg& dlg = MakeDialog();
    EXPECT_TRUE(Visible(dlg.m_btnInstall));
    EXPECT_TRUE(Visible(dlg.m_btnPause));
    EXPECT_FALSE(Visible(dlg.m_btnDelete));

    dlg.m_tabCtrl.SetCurSel(1);
    // Starts at 1 so the test can see that the handler writes 0 into the result.
    LRESULT result = 1;
    dlg.OnSelchangeTab(nullptr, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dlg.m_nCurTab, 1);
    EXPECT_FALSE(Visible(dlg.m_btnInstall));
    EXPECT_FALSE(Visible(dlg.m_btnPause));
    EXPECT_TRUE(Visible(dlg.m_btnDelete));
    EXPECT_FALSE(Visible(*dlg.m_vecPages[0]));
    EXPECT_TRUE(Visible(*dlg.m_vecPages[1]));
    EXPECT_TRUE(Enabled(*dlg.m_vecPages[1]));
    EXPECT_FALSE(Enabled(*dlg.m_vecPages[0]));

    dlg.m_tabCtrl.SetCurSel(0);
    dlg.OnSelchangeTab(nullptr, &result);
    EXPECT_TRUE(Visible(dlg.m_btnInstall));
    EXPECT_FALSE(Visible(dlg.m_btnDelete));
    EXPECT_TRUE(Visible(*dlg.m_vecPages[0]));
    EXPECT_FALSE(Visible(*dlg.m_vecPages[1]));
}

TEST_F(MainDlgTest, SetChildFontSkipsTheExcludedWindows)
{
    CMainTestDlg& dlg = MakeDialog();
    CFont font;
    LOGFONT lf{};
    // Copies six characters so the face name gets its terminating zero as well.
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
    lf.lfHeight = 31;
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    // A null entry in the exclusion list must be skipped without harm; the exit button keeps its
    // old font while the other children get the new one.
    CWnd* exclude[] = {nullptr, &dlg.m_btnExit};
    CNetWorkVexa_UpdateDlg::SetChildFont(&dlg, &font, exclude, 2);
    EXPECT_EQ(dlg.m_cmbDisk.GetFont()->GetSafeHandle(), font.GetSafeHandle());
    EXPECT_NE(dlg.m_btnExit.GetFont()->GetSafeHandle(), font.GetSafeHandle());
    // With no exclusion list and a count of 0 every child, the exit button included, gets the
    // font.
    CNetWorkVexa_UpdateDlg::SetChildFont(&dlg, &font, nullptr, 0);
    EXPECT_EQ(dlg.m_btnExit.GetFont()->GetSafeHandle(), font.GetSafeHandle());
}

// A fresh dialog has started no download, so it is not running and the busy state is 0.
TEST_F(MainDlgTest, DownloadIsNotRunningWithoutItemThreads)
{
    CMainTestDlg& dlg = MakeDialog();
    EXPECT_FALSE(dlg.IsDownloadRunning());
    EXPECT_EQ(dlg.GetBusyState(), 0);
}

TEST_F(MainDlgTest, EnterIsDroppedAndEscapeClosesWithoutAskingByDefault)
{
    CMainTestDlg& dlg = MakeDialog();
    MSG enter{dlg.GetSafeHwnd(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    // Enter is swallowed (returns true) and must not close the dialog.
    EXPECT_TRUE(dlg.PreTranslateMessage(&enter));
    EXPECT_TRUE(Visible(dlg));
    MSG escape{dlg.GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    // Escape is not swallowed and closes the dialog at once, with no question, while m_bAskExit is
    // still unset.
    EXPECT_FALSE(dlg.PreTranslateMessage(&escape));
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_FALSE(Visible(dlg));
}

// The exit button asks with a Yes/No box; answering No keeps the dialog open and leaves m_bAskExit
// set to 1.
TEST_F(MainDlgTest, ExitAsksAndNoKeepsTheDialog)
{
    CMainTestDlg& dlg = MakeDialog();
    m_boxes.QueueAnswer(IDNO);
    dlg.OnBnClickedButtonExit();
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText, CString(u"Do you want to exit the program?"));
    EXPECT_EQ(m_boxes.Last().nType & MB_YESNO, static_cast<UINT>(MB_YESNO));
    EXPECT_TRUE(Visible(dlg));
    EXPECT_EQ(dlg.m_bAskExit, 1);

    // A later Escape asks again; Yes closes.
    m_boxes.QueueAnswer(IDYES);
    MSG escape{dlg.GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    dlg.PreTranslateMessage(&escape);
    EXPECT_EQ(m_boxes.Count(), 2u);
    EXPECT_FALSE(Visible(dlg));
}

TEST_F(MainDlgTest, StagedClientClosesWithoutAsking)
{
    CMainTestDlg& dlg = MakeDialog();
    // No answer is queued, so the recorder answers this first question with Yes. The IDNO queued
    // next stays unused if no second box appears.
    dlg.OnBnClickedButtonExit();  // answered Yes by default
    m_boxes.QueueAnswer(IDNO);
    dlg.m_bAskExit = 1;
    // SetAskExit(FALSE) must override the flag just set to 1, so the WM_CLOSE that follows closes
    // with the box count still at 1.
    dlg.SetAskExit(FALSE);
    dlg.SendMessage(WM_CLOSE);
    EXPECT_EQ(m_boxes.Count(), 1u);
}

// The sibling is a popup looked up by its window title. Closing must post it exactly one message
// whose wParam says whether SetSoftwareChanged was called and whose lParam is 0.
TEST_F(MainDlgTest, SiblingProgramHearsWhetherSoftwareChanged)
{
    for (const int bChanged : {0, 1}) {
        SCOPED_TRACE(bChanged);
        CSiblingWnd sibling;
        ASSERT_TRUE(sibling.CreateEx(0, nullptr, u"OrvaneZento", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
        CMainTestDlg& dlg = MakeDialog();
        if (bChanged)
            dlg.SetSoftwareChanged();
        // The message is posted rather than sent, so it only reaches the recorder after the queue
        // is pumped.
        dlg.OnClose();
        PumpMessages();
        ASSERT_EQ(sibling.received.size(), 1u);
        EXPECT_EQ(sibling.received[0].first, static_cast<WPARAM>(bChanged));
        EXPECT_EQ(sibling.received[0].second, 0);
        sibling.DestroyWindow();
        m_dlg.reset();
    }
}

// With no sibling window present, closing shows no box and still hides the dialog.
TEST_F(MainDlgTest, ClosingWithoutASiblingPostsNothing)
{
    CMainTestDlg& dlg = MakeDialog();
    dlg.OnClose();
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_FALSE(Visible(dlg));
}

// A card with one vehicle software on it (Car A at V1.00) and an offer of Car A at V2.00.
TEST_F(MainDlgTest, CardArrivalAndRemovalRescanAndRebuildUnlessATaskRuns)
{
    // The card holds a Scan/CarA folder with a picture, a name file for the current language and a
    // version file. The update page offers Car A at V2.00 under serial SN1, so its status reads
    // "Need to update" while the card is present and "Need To Install" without it.
    struct CASE {
        const char* name;
        UINT nEvent;
        bool bTaskRunning;
        int nSoftRows;              // installed-software rows after the event
        const char16_t* pszStatus;  // the update row's status after the event
    };
    // Arrival starts with no drive and removal starts with the card inserted. The installed list
    // follows the card in every case, but the update status changes only when no task is running.
    const CASE cases[] = {
        {"arrival", DBT_DEVICEARRIVAL, false, 1, u"Need to update"},
        {"arrival while a task runs", DBT_DEVICEARRIVAL, true, 1, u"Need To Install"},
        {"removal", DBT_DEVICEREMOVECOMPLETE, false, 0, u"Need To Install"},
        {"removal while a task runs", DBT_DEVICEREMOVECOMPLETE, true, 0, u"Need to update"},
    };
    const CString card = MakeDrive("card");
    const std::string soft = m_dir + "/card/Scan/CarA/";
    std::filesystem::create_directories(soft);
    std::ofstream(soft + "Car.bmp") << "";
    // The name file's name comes from the current language code, so the dialog reads this
    // software's title as "Car A", matching the offered item.
    std::ofstream(soft + GetLanguageCode().ToUtf8() + ".cfg") << "Car A\r\n";
    std::ofstream(soft + "Version.txt") << "V1.00\r\n";
    theApp.m_strCurrentSN = u"SN1";
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const bool bArrival = c.nEvent == DBT_DEVICEARRIVAL;
        SetDrives(bArrival ? std::vector<CString>{} : std::vector<CString>{card});
        CMainTestDlg& dlg = MakeDialog();
        // The item is handed to the application's per-serial map; the test does not delete it.
        auto* pItem = new LISTVIEWITEM;
        pItem->m_strTitle = u"Car A";
        pItem->m_strVer = u"V2.00";
        pItem->m_dwSize = 1;
        theApp.m_mapSoftItems[u"SN1"].push_back(pItem);
        // Makes the download page rebuild its list from the map before the event, so the status
        // before the event can be checked.
        dlg.m_pageDownload->SendMessage(WM_REFRESH_SOFTLIST);
        CMyListCtrl2& updates = dlg.m_pageDownload->GetListCtrl();
        ASSERT_EQ(updates.GetItemCount(), 1);
        EXPECT_EQ(updates.GetCellText(0, 2), CString(bArrival ? u"Need To Install" : u"Need to update"));
        EXPECT_EQ(dlg.m_pageSoftManage->m_listctrl.GetItemCount(), bArrival ? 0 : 1);

        // The task flag is set only after the page is built and just before the event, so it
        // affects only the handling of the device change.
        dlg.m_bTaskRunning = c.bTaskRunning ? 1 : 0;
        SetDrives(bArrival ? std::vector<CString>{card} : std::vector<CString>{});
        dlg.OnDeviceChange(c.nEvent, 0);
        EXPECT_EQ(theApp.m_strCardPath, bArrival ? card : CString());
        EXPECT_EQ(dlg.m_pageSoftManage->m_listctrl.GetItemCount(), c.nSoftRows);
        EXPECT_EQ(theApp.m_vecSoftManage.size(), static_cast<size_t>(c.nSoftRows));
        ASSERT_EQ(updates.GetItemCount(), 1);
        EXPECT_EQ(updates.GetCellText(0, 2), CString(c.pszStatus));
        m_dlg.reset();
    }
}

// Tab 1 is tried first so a reload that falls back to tab 0 would fail. After the reload both tabs
// exist and only the selected tab's page is visible.
TEST_F(MainDlgTest, LanguageChangeKeepsTheSelectedTab)
{
    for (const int nTab : {1, 0}) {
        SCOPED_TRACE(nTab);
        CMainTestDlg& dlg = MakeDialog();
        dlg.m_tabCtrl.SetCurSel(nTab);
        LRESULT result = 1;
        dlg.OnSelchangeTab(nullptr, &result);
        dlg.ReloadLanguageTexts();
        EXPECT_EQ(dlg.m_tabCtrl.GetCurSel(), nTab);
        EXPECT_EQ(dlg.m_tabCtrl.GetItemCount(), 2);
        EXPECT_TRUE(Visible(*dlg.m_vecPages[nTab]));
        EXPECT_FALSE(Visible(*dlg.m_vecPages[1 - nTab]));
        m_dlg.reset();
    }
}

// Each entry is the last folder name of its root. When names collide, parent folders are added
// until they differ: "/mnt/b/SD/" and "/media/a/SD/" give "b/SD" and "a/SD", and with the same
// parent "u" one more level is needed. A drive letter loses its backslash and "/" stays "/".
TEST_F(MainDlgTest, DriveEntriesShowTheMountFolderNames)
{
    struct CASE {
        const char* name;
        std::vector<CString> roots;  // as sorted for the combo
        std::vector<CString> names;
    };
    const CASE cases[] = {
        {"mount folders of their own names",
         {u"/media/vexa-user/CARD_B/", u"/media/vexa-user/CARD_A/"},
         {u"CARD_B", u"CARD_A"}},
        {"the same name under two folders", {u"/mnt/b/SD/", u"/media/a/SD/"}, {u"b/SD", u"a/SD"}},
        {"same name and parent", {u"/mnt/u/SD/", u"/media/u/SD/"}, {u"mnt/u/SD", u"media/u/SD"}},
        {"without the trailing separator", {u"/media/u/NO NAME"}, {u"NO NAME"}},
        {"the file system root", {u"/"}, {u"/"}},
        {"a drive letter", {u"F:\\", u"E:\\"}, {u"F:", u"E:"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CNetWorkVexa_UpdateDlg::DriveDisplayNames(c.roots), c.names);
    }
}

TEST_F(MainDlgTest, DriveBoxTellsCardsApartAndTheTipNamesTheWholePath)
{
    // The fake clock replaces the real one, so the tooltip's start delay can be passed by
    // advancing time instead of waiting.
    CFakeClock clock;
    CClockOverride clockOverride(&clock);
    const std::string mounts = "media/vexa-user-with-a-long-name/";
    const CString a = MakeDrive(mounts + "CARD_A"), b = MakeDrive(mounts + "CARD_B");
    SetDrives({a, b});
    CMainTestDlg& dlg = MakeDialog();
    EXPECT_EQ(ComboEntries(dlg.m_cmbDisk), (std::vector<CString>{u"CARD_B", u"CARD_A"}));
    const auto tip = [&] {
        CString str;
        dlg.m_tipDisk.GetText(str, &dlg.m_cmbDisk);
        return str;
    };
    // At start the highest root, CARD_B, is selected and the tip text is its whole path.
    EXPECT_EQ(tip(), b);
    dlg.m_cmbDisk.SetCurSel(1);
    dlg.OnSelchangeDiskCombo();
    EXPECT_EQ(theApp.m_strCardPath, a);
    EXPECT_EQ(tip(), a);
    // A card arriving beside them keeps the chosen one, entry and tip.
    const CString c = MakeDrive(mounts + "CARD_C");
    SetDrives({a, b, c});
    // CARD_C sorts first, so the chosen CARD_A moves from index 1 to index 2; the selection and
    // the tip must still name CARD_A.
    dlg.OnDeviceChange(DBT_DEVICEARRIVAL, 0);
    EXPECT_EQ(ComboEntries(dlg.m_cmbDisk), (std::vector<CString>{u"CARD_C", u"CARD_B", u"CARD_A"}));
    EXPECT_EQ(dlg.m_cmbDisk.GetCurSel(), 2);
    EXPECT_EQ(tip(), a);

    // Each entry fits the closed box, where the whole path would not.
    CRect rcBox;
    // Each entry must be at least 20 pixels narrower than the closed box, while CARD_A's whole
    // path must be wider than the box; this is what makes the short names and the tip necessary.
    dlg.m_cmbDisk.GetClientRect(&rcBox);
    CDC* pDC = dlg.m_cmbDisk.GetDC();
    CFont* pOld = pDC->SelectObject(dlg.m_cmbDisk.GetFont());
    for (const CString& strEntry : ComboEntries(dlg.m_cmbDisk))
        EXPECT_LT(pDC->GetTextExtent(strEntry).cx, rcBox.Width() - 20) << strEntry.ToUtf8();
    EXPECT_GT(pDC->GetTextExtent(a).cx, rcBox.Width());
    pDC->SelectObject(pOld);
    dlg.m_cmbDisk.ReleaseDC(pDC);

    // The mouse resting on the box shows the chosen card's whole path.
    SimulateMouse(dlg.m_cmbDisk.GetSafeHwnd(), WM_MOUSEMOVE, CPoint(20, rcBox.Height() / 2));
    PumpMessages();
    // Moves time 50 milliseconds past the tooltip's initial delay, then pumps so the tip can show
    // itself.
    clock.Advance(static_cast<DWORD>(dlg.m_tipDisk.GetDelayTime(TTDT_INITIAL)) + 50);
    PumpMessages();
    ASSERT_TRUE(dlg.m_tipDisk.IsWindowVisible());
    CString strShown;
    dlg.m_tipDisk.GetWindowText(strShown);
    EXPECT_EQ(strShown, a);
}

TEST_F(MainDlgTest, PublicTitleNamesTheAccountOverThePagesOnly)
{
    constexpr COLORREF kBand = RGB(0, 61, 107);
    constexpr COLORREF kWhite = RGB(255, 255, 255);
    theApp.m_strClientVersion = u"V4.00";
    theApp.m_strAccount = u"alice";
    CMainTestDlg& dlg = MakeDialog();
    const HWND hWnd = dlg.GetSafeHwnd();
    // The white pixels of the band, relative to the leftmost one.
    struct TEXT_PIXELS {
        int left = 10000, right = -1;
        std::vector<std::pair<int, int>> points;
    };
    // Scans the top 40 rows for white pixels and stores their coordinates relative to the leftmost
    // one, so two drawings of the same text compare equal wherever they are centred.
    const auto readBand = [&](int nWidth) {
        TEXT_PIXELS text;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < nWidth; ++x)
                if (GetWindowPixel(hWnd, x, y) == kWhite) {
                    text.left = std::min(text.left, x);
                    text.right = std::max(text.right, x);
                    text.points.emplace_back(x, y);
                }
        for (auto& pt : text.points)
            pt.first -= text.left;
        return text;
    };

    CDC* pDC = dlg.GetDC();
    dlg.DrawPublicTitle(pDC);
    dlg.ReleaseDC(pDC);
    // Both inner corners of the 680-by-40 band have the band colour, and a pixel at x = 682 does
    // not.
    EXPECT_EQ(GetWindowPixel(hWnd, 2, 2), kBand);
    EXPECT_EQ(GetWindowPixel(hWnd, 678, 37), kBand);
    EXPECT_NE(GetWindowPixel(hWnd, 682, 2), kBand) << "the band ends at the page area's right edge";
    const TEXT_PIXELS drawn = readBand(680);
    ASSERT_LT(drawn.left, drawn.right);
    // The text's middle must lie within 4 pixels of 340, half the 680-pixel page width.
    EXPECT_NEAR((drawn.left + drawn.right) / 2.0, 340.0, 4.0);

    // A known text in the title font on the band reads back the same, wherever it is centred.
    EXPECT_EQ(CNetWorkVexa_UpdateDlg::GetPublicTitleText(), CString(u"Orvane Vexa UpdateV4.00  :alice"));
    // Draws a given text in the title font, centred on an 800-pixel band over the window, and
    // returns its white pixels; this overwrites what DrawPublicTitle drew, which is why the drawn
    // pixels are read first.
    const auto reference = [&](const CString& strText) {
        CDC* pRefDC = dlg.GetDC();
        CRect rcBand(0, 0, 800, 40);
        pRefDC->FillSolidRect(rcBand, kBand);
        CFont* pOld = pRefDC->SelectObject(theApp.m_skin.GetTitleFont());
        pRefDC->SetTextColor(kWhite);
        pRefDC->SetBkMode(TRANSPARENT);
        pRefDC->DrawText(strText, rcBand, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        pRefDC->SelectObject(pOld);
        dlg.ReleaseDC(pRefDC);
        return readBand(800).points;
    };
    // The drawn title matches the expected text pixel for pixel, and a different account name
    // gives different pixels, so the account really is part of what is drawn.
    EXPECT_EQ(drawn.points, reference(u"Orvane Vexa UpdateV4.00  :alice"));
    EXPECT_NE(drawn.points, reference(u"Orvane Vexa UpdateV4.00  :bob"));
}

// Redraws with one drive inserted, saves the window as a PNG under the build folder and checks one
// pixel in the button column and one white pixel in the page area.
TEST_F(MainDlgTest, RendersTheMainWindow)
{
    const CString e = MakeDrive("E");
    SetDrives({e});
    CMainTestDlg& dlg = MakeDialog();
    dlg.RedrawWindow();
    PumpMessages();
    std::filesystem::create_directories(VEXA_BINARY_DIR "/png");
    ASSERT_TRUE(SaveWindowPng(dlg.GetSafeHwnd(), CString::FromUtf8(VEXA_BINARY_DIR "/png/main_dialog.png")));
    // The button column's colour at the right edge.
    EXPECT_EQ(GetWindowPixel(dlg.GetSafeHwnd(), 686, 175), 0x00FBE2CFu);
    EXPECT_EQ(GetWindowPixel(dlg.GetSafeHwnd(), 300, 300), 0x00FFFFFFu);
}

}  // namespace
