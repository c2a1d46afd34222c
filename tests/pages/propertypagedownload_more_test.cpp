// Tests of the update-list page's further members: the first serial choice, version pieces,
// counts by name, the shared font, commands and messages without a control, the error trace.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "pages/propertypagedownload.h"
#include "platform/core/drives.h"
#include "platform/core/file.h"
#include "platform/core/lasterror.h"
#include "platform/ui/app.h"
#include "platform/ui/msgbox.h"
#include "chooser_answer.h"
#include "main_test_dlg.h"
#include "soft_items.h"
#include "support/window_layer_test.h"

namespace {

class PageMoreTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        m_savedSN = theApp.m_strCurrentSN;
        m_savedState = theApp.m_nLoginState;
        theApp.m_strCurrentSN = u"SN1";
        theApp.m_bClickSound = 0;
        SetDriveProvider(&m_drives);
    }
    void TearDown() override
    {
        // The window is destroyed only if creation succeeded, and before the pointer is reset, so
        // tests that never call MakeDialog tear down without touching a window.
        if (m_dlg && m_dlg->GetSafeHwnd() != nullptr)
            m_dlg->DestroyWindow();
        m_dlg.reset();
        // The shared soft-item map and the running and waiting lists are emptied, so records added
        // by one test cannot show up as rows or queued work in the next.
        vexa_test::ClearSoftItems();
        g_arrRunningItems.clear();
        g_arrWaitingItems.clear();
        theApp.m_vecSN.clear();
        theApp.m_strCurrentSN = m_savedSN;
        theApp.m_nLoginState = m_savedState;
        SetDriveProvider(nullptr);
        // InitListCtrlItem only acts while this static flag is FALSE, so it is reset here or a
        // later test would find the page already initialised.
        CPropertyPageDownLoad::s_bListItemsInitialized = FALSE;
        CWindowLayerTest::TearDown();
    }
    // Appends a new record to the current map entry for the given serial and returns the same
    // pointer, so a test can also place it in the waiting list or give it a worker thread.
    static LISTVIEWITEM* AddItem(const char16_t* pszSerial, const char16_t* pszName, const char16_t* pszVersion)
    {
        auto* pItem = new LISTVIEWITEM;
        pItem->m_strTitle = pszName;
        pItem->m_strVer = pszVersion;
        // A nonzero size marks the record as already sized, so the page does not send a size query
        // for it.
        pItem->m_dwSize = 1;
        // Port 1 on loopback has no server, so any request made for this record fails instead of
        // reaching the network.
        pItem->m_strUrl = u"http://127.0.0.1:1/none.zip";
        theApp.m_mapSoftItems[pszSerial].push_back(pItem);
        return pItem;
    }
    // Creates the real main dialog and pumps messages so its creation work finishes before the
    // page is used; EXPECT rather than ASSERT because the function returns a reference.
    CPropertyPageDownLoad& MakeDialog()
    {
        m_dlg = std::make_unique<CMainTestDlg>();
        EXPECT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        PumpMessages();
        return *m_dlg->m_pageDownload;
    }

    CString m_savedSN;
    int m_savedState = 0;
    CTestDriveProvider m_drives;
    CMessageBoxRecorder m_boxes;
    std::unique_ptr<CMainTestDlg> m_dlg;
};

// The first character is always skipped, whatever it is: "12.3" gives 2, 3. A piece that is not a
// number reads as 0 ("Vx.5" gives 0, 5), and an empty piece between two dots adds nothing ("V1..2"
// gives 1, 2).
TEST_F(PageMoreTest, SplitVersionSkipsTheLetterAndReadsEachPiece)
{
    struct CASE {
        const char16_t* pszVersion;
        std::vector<int> parts;
    };
    const CASE cases[] = {
        {u"V1.2.30", {1, 2, 30}}, {u"V10", {10}},    {u"", {}},         {u"V", {}},
        {u"V1..2", {1, 2}},       {u"Vx.5", {0, 5}}, {u"12.3", {2, 3}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(CString(c.pszVersion).ToUtf8());
        // The leading 99 checks that SplitVersion appends to the vector and does not clear it
        // first.
        std::vector<int> parts = {99};
        CPropertyPageDownLoad::SplitVersion(c.pszVersion, parts);
        std::vector<int> expected = {99};
        expected.insert(expected.end(), c.parts.begin(), c.parts.end());
        EXPECT_EQ(parts, expected);
    }
}

TEST_F(PageMoreTest, CountItemsByNameIgnoresCaseAndOtherSerials)
{
    CPropertyPageDownLoad page;
    EXPECT_EQ(page.CountItemsByName(u"Car A"), 0);
    AddItem(u"SN1", u"Car A", u"V1");
    AddItem(u"SN1", u"car a", u"V2");
    AddItem(u"SN1", u"Car B", u"V1");
    AddItem(u"SN2", u"Car A", u"V1");
    // Two of the three SN1 records match "CAR A" regardless of case; the SN2 record with the same
    // name is not counted because only the current serial is searched.
    EXPECT_EQ(page.CountItemsByName(u"CAR A"), 2);
    EXPECT_EQ(page.CountItemsByName(u"Car C"), 0);
    theApp.m_strCurrentSN = u"SN3";
    // A current serial with no map entry counts zero.
    EXPECT_EQ(page.CountItemsByName(u"Car A"), 0);
}

TEST_F(PageMoreTest, StaticFontIsMadeAgainOnEachCall)
{
    CFont* pFirst = CPropertyPageDownLoad::MakeStaticFont();
    ASSERT_NE(pFirst, nullptr);
    LOGFONT lf{};
    ASSERT_NE(pFirst->GetLogFont(&lf), 0);
    EXPECT_EQ(lf.lfHeight, 21);
    EXPECT_EQ(CString(lf.lfFaceName), CString(u"Arial"));
    // The second call hands back the same object, and its font handle is still live afterwards.
    EXPECT_EQ(CPropertyPageDownLoad::MakeStaticFont(), pFirst);
    EXPECT_NE(pFirst->GetSafeHandle(), nullptr);
}

TEST_F(PageMoreTest, InitListCtrlItemRunsOncePerProcess)
{
    theApp.m_vecSN = {u"ONLY"};
    theApp.m_nLoginState = LS_LIST_RECEIVED;
    CPropertyPageDownLoad page;
    // With a single serial and no records for it, the serial becomes current and the state moves
    // from LS_LIST_RECEIVED to LS_NO_FILES.
    page.InitListCtrlItem();
    EXPECT_EQ(theApp.m_strCurrentSN, CString(u"ONLY"));
    EXPECT_EQ(theApp.m_nLoginState, LS_NO_FILES);

    theApp.m_vecSN = {u"OTHER"};
    theApp.m_nLoginState = LS_LIST_RECEIVED;
    // The flag is already set, so this call changes neither the serial nor the state.
    page.InitListCtrlItem();
    EXPECT_EQ(theApp.m_strCurrentSN, CString(u"ONLY"));
    EXPECT_EQ(theApp.m_nLoginState, LS_LIST_RECEIVED);

    CPropertyPageDownLoad::s_bListItemsInitialized = FALSE;
    AddItem(u"OTHER", u"Car A", u"V1");
    // Once the flag is cleared the call runs again; OTHER now has a record, so the state stays
    // LS_LIST_RECEIVED.
    page.InitListCtrlItem();
    EXPECT_EQ(theApp.m_strCurrentSN, CString(u"OTHER"));
    EXPECT_EQ(theApp.m_nLoginState, LS_LIST_RECEIVED);
}

// One serial is taken as it is; with several the user chooses in the chooser.
TEST_F(PageMoreTest, InitListCtrlItemAsksForASerialOnlyWhenThereAreSeveral)
{
    struct CASE {
        const char* name;
        std::vector<CString> serials;
        int nChooser;
        const char16_t* pszCurrent;
    };
    // With no serials the current one is kept. With two or more the chooser is shown once, and the
    // answer leaves the first serial current.
    const CASE cases[] = {
        {"none", {}, 0, u"SN1"},
        {"one", {u"ONLY"}, 0, u"ONLY"},
        {"two", {u"FIRST", u"SECOND"}, 1, u"FIRST"},
        {"three", {u"FIRST", u"SECOND", u"THIRD"}, 1, u"FIRST"},
    };
    const CString strSavedLanguage = theApp.m_strLanguage;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_strCurrentSN = u"SN1";
        theApp.m_vecSN = c.serials;
        // One language entry per serial, so both vectors have the same length in every case.
        theApp.m_vecLanguages.assign(c.serials.size(), CString(u"en"));
        CPropertyPageDownLoad::s_bListItemsInitialized = FALSE;
        CChooserAnswer answer;
        CPropertyPageDownLoad page;
        page.InitListCtrlItem();
        EXPECT_EQ(answer.Shown(), c.nChooser);
        EXPECT_EQ(theApp.m_strCurrentSN, CString(c.pszCurrent));
    }
    theApp.m_vecLanguages.clear();
    theApp.m_strLanguage = strSavedLanguage;
}

TEST_F(PageMoreTest, TimersRepaintAndStopTheOneShot)
{
    CPropertyPageDownLoad& page = MakeDialog();
    struct CASE {
        UINT_PTR nTimer;
        bool bKills;
    };
    for (const CASE& c : {CASE{1000, true}, CASE{1111, true}, CASE{7, false}}) {
        SCOPED_TRACE(c.nTimer);
        // The period is long enough that timer 1111 never fires during the test, and it is
        // re-armed for each case.
        page.SetTimer(1111, 100000);
        page.SendMessage(WM_TIMER, c.nTimer);
        // KillTimer returns FALSE when the timer no longer exists. So timers 1000 and 1111 make
        // the page stop the one-shot, and timer 7 leaves it running.
        EXPECT_EQ(page.KillTimer(1111) == FALSE, c.bKills);
    }
    // Command 1001 only traces.
    page.SendMessage(WM_COMMAND, 1001);
}

TEST_F(PageMoreTest, ExitCommandClosesTheMainDialog)
{
    CPropertyPageDownLoad& page = MakeDialog();
    ASSERT_TRUE(m_dlg->GetStyle() & WS_VISIBLE);
    // Command 1017 sent to the page closes its parent.
    page.SendMessage(WM_COMMAND, 1017);
    PumpMessages();
    // The main dialog closed without asking (its Exit button was not used).
    EXPECT_FALSE(m_dlg->GetStyle() & WS_VISIBLE);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(PageMoreTest, ClosingThePageHidesTheList)
{
    CPropertyPageDownLoad& page = MakeDialog();
    ASSERT_TRUE(page.GetListCtrl().IsWindowVisible());
    // WM_CLOSE sent to the page hides the list control.
    page.SendMessage(WM_CLOSE);
    EXPECT_FALSE(page.GetListCtrl().IsWindowVisible());
}

TEST_F(PageMoreTest, ClearSoftItemsDropsTheSerialsRecordsAndRows)
{
    CPropertyPageDownLoad& page = MakeDialog();
    LISTVIEWITEM* pQueued = AddItem(u"SN1", u"Car A", u"V1");
    AddItem(u"SN1", u"Car B", u"V1");
    AddItem(u"SN2", u"Car C", u"V1");
    // The rebuild shows only the current serial's records, hence two rows, not three.
    page.SendMessage(WM_REFRESH_SOFTLIST);
    ASSERT_EQ(page.GetListCtrl().GetItemCount(), 2);
    // The first record is also queued, to check that clearing removes it from the waiting list.
    g_arrWaitingItems = {pQueued};
    page.SendMessage(WM_CLEAR_SOFT_ITEMS);
    EXPECT_TRUE(theApp.m_mapSoftItems[u"SN1"].empty());
    EXPECT_EQ(theApp.m_mapSoftItems[u"SN2"].size(), 1u);
    EXPECT_EQ(page.GetListCtrl().GetItemCount(), 0);
    EXPECT_TRUE(g_arrWaitingItems.empty());
}

// Worker body that blocks until the test signals the event.
UINT WaitForEvent(LPVOID pParam)
{
    static_cast<CEvent*>(pParam)->Lock();
    return 0;
}

TEST_F(PageMoreTest, ClearSoftItemsKeepsRecordsWhileAWorkerRuns)
{
    CPropertyPageDownLoad& page = MakeDialog();
    LISTVIEWITEM* pItem = AddItem(u"SN1", u"Car A", u"V1");
    // Manual-reset event, created unsignaled, so the worker stays blocked until SetEvent.
    CEvent release(FALSE, TRUE);
    // Started suspended so that m_bAutoDelete can be cleared before the thread runs. Otherwise the
    // CWinThread object could delete itself on exit, before the test waits on its handle and
    // deletes it.
    pItem->m_pThread = AfxBeginThread(&WaitForEvent, &release, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(pItem->m_pThread, nullptr);
    pItem->m_pThread->m_bAutoDelete = FALSE;
    pItem->m_pThread->ResumeThread();
    // The record has a live worker thread, so clearing must keep it in the map.
    page.SendMessage(WM_CLEAR_SOFT_ITEMS);
    EXPECT_EQ(theApp.m_mapSoftItems[u"SN1"].size(), 1u);
    release.SetEvent();
    WaitForSingleObject(pItem->m_pThread->m_hThread, INFINITE);
    delete pItem->m_pThread;
    pItem->m_pThread = nullptr;
}

TEST_F(PageMoreTest, TraceErrorJoinsTheErrorText)
{
    const CString strSystem = GetSystemErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(strSystem.IsEmpty());
    // Each form gives "<context> : <message>\r\n". The message comes from the system text for an
    // error code, or from the exception's own message, and a null exception uses a fixed text.
    EXPECT_EQ(CPropertyPageDownLoad::TraceError(ERROR_FILE_NOT_FOUND, u"Open"), u"Open : " + strSystem + u"\r\n");
    CFileException error(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, u"/x/y.txt");
    EXPECT_EQ(CPropertyPageDownLoad::TraceError(&error, u"Read"), u"Read : " + error.GetErrorMessage() + u"\r\n");
    EXPECT_EQ(CPropertyPageDownLoad::TraceError(nullptr, u"Wait"), CString(u"Wait : An error has been occured\r\n"));
}

}  // namespace
