// Tests of the update-list page's per-item download path: item workers against the test HTTP
// server and a test card, their two messages, the install steps and the unzip module.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "pages/propertypagedownload.h"
#include "pages/propertypagesoftmanage.h"
#include "platform/core/drives.h"
#include "platform/core/lasterror.h"
#include "platform/core/module.h"
#include "platform/ui/app.h"
#include "platform/ui/msgbox.h"
#include "services/public.h"
#include "main_test_dlg.h"
#include "soft_items.h"
#include "support/fake_http_server.h"
#include "support/nginx_fixture.h"
#include "support/package_builder.h"
#include "support/window_layer_test.h"

namespace fs = std::filesystem;

namespace {

using vexa_test::ReadBytes;

// Upper bound, in milliseconds, for every wait in this file that pumps messages until a worker
// finishes; a hung worker fails the test after 30 seconds instead of blocking it.
constexpr int WAIT_MS = 30000;

// For the test's scope, one of the page's package hooks puts another file at the package's name
// (from strOther) the first time it runs.
class CPackageSwap {
public:
    // A static setter of the page, such as SetPackageCheckedHook or SetPackageOpenedHook; it takes
    // the hook to call, or nullptr to remove it.
    typedef void (*SETHOOK)(CPropertyPageDownLoad::PACKAGECHECKEDHOOK);
    // Installs a hook that captures this and both paths by value; each call counts itself, checks
    // that the page passed the package's own path, and then moves strOther over the package's
    // name.
    CPackageSwap(SETHOOK pfnSet, const std::string& strPackage, const std::string& strOther) : m_pfnSet(pfnSet)
    {
        m_pfnSet([this, strPackage, strOther](const CString& strAt) {
            ++m_nCalls;
            EXPECT_EQ(strAt.ToUtf8(), strPackage);
            // The rename replaces the name in place, so a later open by name finds the other file,
            // while a descriptor the page opened earlier still reads the first one on a POSIX file
            // system.
            fs::rename(strOther, strPackage);
        });
    }
    // The hook holds this, so it is removed when the swap goes out of scope and cannot fire into a
    // destroyed object in a later test.
    ~CPackageSwap() { m_pfnSet(nullptr); }
    // Copies are forbidden because the installed hook holds the original's address, and a copy's
    // destructor would remove the hook the original still relies on.
    CPackageSwap(const CPackageSwap&) = delete;
    CPackageSwap& operator=(const CPackageSwap&) = delete;
    // Tests compare this with 1 to show that the page reached the hooked point exactly once.
    int Calls() const { return m_nCalls; }

private:
    // The setter that was given, kept so the destructor can clear the same hook.
    SETHOOK m_pfnSet;
    // Raised by the hook, which runs on whatever thread calls it.
    int m_nCalls = 0;
};

// Points the global app state at a temporary tree (app, dl, card/Scan), serves packages from a
// local HTTP server and shows the real dialog, so the page's workers, handlers and install steps
// run as they do in the program.
class ItemPathTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        m_root = m_dir + "/";
        // The scan folder under the card must exist, because the failed-install list
        // FailUpdate.txt is written there.
        for (const char* pszFolder : {"app", "dl", "card/Scan"})
            fs::create_directories(m_root + pszFolder);
        // Saved in a fixed order, 0 to 4, that TearDown uses to restore each field.
        m_savedAppDir = GetAppDir();
        m_saved = {theApp.m_strAppPath, theApp.m_strDownloadPath, theApp.m_strAccount, theApp.m_strCurrentSN,
                   theApp.m_strScanPath};
        // GetAppDir returns a reference, so this assignment redirects the program folder until
        // TearDown puts back the saved value.
        GetAppDir() = CString::FromUtf8(m_root + "app/");
        theApp.m_strAppPath = GetAppDir();
        theApp.m_strDownloadPath = CString::FromUtf8(m_root + "dl/");
        theApp.m_strAccount = u"acct";
        theApp.m_strCurrentSN = u"SN1";
        // The finished handler appends to this vector, and tests count its entries, so it starts
        // empty.
        theApp.m_vecSoftManage.clear();
        theApp.m_bClickSound = 0;
        // The provider has no drives, so the dialog's drive combo finds none; the card path is set
        // by hand below.
        SetDriveProvider(&m_drives);
        // Started before the dialog so that any request made while the dialog is created finds a
        // listening server.
        ASSERT_TRUE(m_server.Start());
        m_dlg = std::make_unique<CMainTestDlg>();
        ASSERT_TRUE(m_dlg->Create(CNetWorkVexa_UpdateDlg::IDD));
        PumpMessages();
        // Owned by the dialog; the pointer is only valid while m_dlg lives.
        m_page = m_dlg->m_pageDownload.get();
        ASSERT_NE(m_page, nullptr);
        // The drive combo found no drive; the test card is set afterwards.
        theApp.m_strCardPath = CString::FromUtf8(m_root + "card/");
        theApp.m_strScanPath = CString::FromUtf8(m_root + "card/Scan/");
    }
    void TearDown() override
    {
        if (m_dlg) {
            // Asks every worker to stop; the loop below then pumps messages until each running
            // item's thread pointer is cleared, so no worker outlives the dialog.
            m_dlg->m_bUserStop = 1;
            for (LISTVIEWITEM* pItem : g_arrRunningItems)
                if (pItem->m_pThread != nullptr)
                    PumpMessagesUntil([&] { return pItem->m_pThread == nullptr; }, WAIT_MS);
            // The unzip module stays loaded: what it still holds after an extraction would count as
            // leaked once it is unloaded.
            m_dlg->DestroyWindow();
            // The global item lists are cleared only after the dialog and its workers are gone.
            m_dlg.reset();
        }
        g_arrRunningItems.clear();
        g_arrWaitingItems.clear();
        vexa_test::ClearSoftItems();
        theApp.m_vecSoftManage.clear();
        // Stopped only after the workers ended, so no request is cut off by a closed server.
        m_server.Stop();
        SetDriveProvider(nullptr);
        theApp.m_strCardPath.Empty();
        GetAppDir() = m_savedAppDir;
        theApp.m_strAppPath = m_saved[0];
        theApp.m_strDownloadPath = m_saved[1];
        theApp.m_strAccount = m_saved[2];
        theApp.m_strCurrentSN = m_saved[3];
        theApp.m_strScanPath = m_saved[4];
        // Undoes the module path set by LoadBuiltUnzipLibrary or by the unzip-module test.
        SetModuleFileNameForTest(CString());
        CWindowLayerTest::TearDown();
    }

    // An offered item of SN1 whose package the server holds at path (content null: not served).
    LISTVIEWITEM* AddItem(const char16_t* pszName, const char16_t* pszVersion, const std::string& path,
                          const std::string* pContent)
    {
        // Without content the server holds nothing at the path; the 404 case relies on this to get
        // Not Found.
        if (pContent != nullptr)
            m_server.AddFile(path, *pContent);
        auto* pItem = new LISTVIEWITEM;
        pItem->m_strTitle = pszName;
        pItem->m_strVer = pszVersion;
        pItem->m_strPubDate = u"2020-01-01";
        pItem->m_dwSize = 1;  // known, so no size query asks the server
        // The URL points at the local server, so the file name the page derives from it is the
        // last segment of path, for example pkg.bin.
        pItem->m_strUrl = CString::FromUtf8(m_server.Url(path));
        // Added under SN1, the serial set as current in SetUp, so the next list refresh shows the
        // item.
        theApp.m_mapSoftItems[u"SN1"].push_back(pItem);
        return pItem;
    }
    // The rows of the offered items; each item learns its row.
    void FillRows()
    {
        // Rebuilds the rows from the offered items; the loop then stores each row in its item,
        // because the status cell and the row updates find the row through m_nItem.
        m_page->SendMessage(WM_REFRESH_SOFTLIST);
        for (int r = 0; r < m_page->GetListCtrl().GetItemCount(); ++r)
            if (LISTVIEWITEM* pItem = m_page->FindItemByRow(r))
                pItem->m_nItem = r;
    }
    // The one offered item "Car A" V2.00 with its row.
    LISTVIEWITEM* OfferCarA(const std::string& path, const std::string* pContent)
    {
        LISTVIEWITEM* pItem = AddItem(u"Car A", u"V2.00", path, pContent);
        FillRows();
        return pItem;
    }
    // Starts the item's worker as the only running item.
    void StartWorker(LISTVIEWITEM* pItem)
    {
        // Replaces the running list with this one item; ProcessItemQueue(TRUE) then starts its
        // worker.
        g_arrRunningItems = {pItem};
        m_page->ProcessItemQueue(TRUE);
    }
    // InstallItem for an item of a worker of this page.
    BOOL Install(LISTVIEWITEM& item)
    {
        // The context lives on the stack, and InstallItem runs on the test's thread, so the
        // install steps are tested without a download.
        ITEM_THREAD_CONTEXT context;
        context.pPage = m_page;
        context.pItem = &item;
        return m_page->InstallItem(&context);
    }
    bool RunToFinish(int nFinished)
    {
        // m_nItemsFinished keeps counting across a test, so a second run in the same test waits
        // for 2, not 1.
        return PumpMessagesUntil([&] { return m_page->m_nItemsFinished >= nFinished; }, WAIT_MS);
    }
    // The download folder is the download path, then the account, then the serial, then
    // "download"; CreateDownloadFile is expected to build the same path.
    std::string LocalPath(const std::string& name) const { return m_root + "dl/acct/SN1/download/" + name; }
    void WriteLocal(const std::string& name, const std::string& data)
    {
        // Lets a test place a local file before the worker starts, as a partial or whole earlier
        // download.
        fs::create_directories(m_root + "dl/acct/SN1/download");
        std::ofstream(LocalPath(name), std::ios::binary) << data;
    }
    CString StatusCell(const LISTVIEWITEM* pItem)
    {
        // Reads the status text as the list shows it, which can differ from the item's m_strStatus
        // until the update message has been handled.
        return m_page->GetListCtrl().GetCellText(pItem->m_nItem, CPropertyPageDownLoad::COL_STATUS);
    }
    // The failed-install list as stored on the card: one name per line, each ended by CRLF.
    std::string FailUpdateText() { return ReadBytes(m_root + "card/Scan/FailUpdate.txt"); }
    // The path's body comes in 1000-byte pieces, 20 ms apart.
    void SlowDown(const std::string& path)
    {
        HTTP_FAULT slow;
        // With 1000-byte pieces 20 ms apart, a 60000-byte payload takes 60 pieces, at least 1.2 s,
        // which leaves time to stop or close the dialog in the middle of a download.
        slow.mode = HttpFault::Throttle;
        slow.chunkBytes = 1000;
        slow.delayMs = 20;
        m_server.SetFault(path, slow);
    }
    // The project's unzip library, beside the program as the build places it.
    bool LoadBuiltUnzipLibrary()
    {
        // The page looks for the unzip library beside the module path, so pointing that path into
        // the build's bin folder finds the libunzip32.so the build made.
        SetModuleFileNameForTest(CString::FromUtf8(std::string(VEXA_BINARY_DIR) + "/bin/VexaUpdate"));
        return m_page->LoadUnzipDll() != FALSE;
    }

    std::string m_root;
    CString m_savedAppDir;
    std::vector<CString> m_saved;
    CTestDriveProvider m_drives;
    CMessageBoxRecorder m_boxes;
    CFakeHttpServer m_server;
    std::unique_ptr<CMainTestDlg> m_dlg;
    CPropertyPageDownLoad* m_page = nullptr;
};

// --- Downloads -----------------------------------------------------------------------------------

TEST_F(ItemPathTest, DownloadsThePackageAndHandsItToTheInstall)
{
    const std::string payload = PackagePayload(40000);
    LISTVIEWITEM* pItem = OfferCarA("/pkg.bin", &payload);
    // The flag is cleared first, so the check after the call shows that ProcessItemQueue set it.
    g_arrRunningItems = {pItem};
    theApp.m_bItemWorkerStarted = 0;
    // ProcessItemQueue returns 0 here even though it started a worker.
    EXPECT_EQ(m_page->ProcessItemQueue(TRUE), 0);
    EXPECT_EQ(theApp.m_bItemWorkerStarted, 1);
    ASSERT_TRUE(RunToFinish(1));
    EXPECT_EQ(pItem->m_pThread, nullptr);
    EXPECT_TRUE(ReadBytes(LocalPath("pkg.bin")) == payload);
    ASSERT_GE(m_server.Requests().size(), 1u);
    // No local file existed, so the single request asked from byte 0.
    EXPECT_EQ(m_server.Requests()[0].rangeStart, 0);
    // The download completed (the last percentage was 100); a package that is no zip is refused
    // and the name stays in the failed-install list.
    EXPECT_EQ(CPropertyPageDownLoad::GetLastItemPercent(), 100);
    // The payload is no zip, so the install refuses it, adds the name to the failed-install list
    // and leaves m_bComplete at 0.
    EXPECT_EQ(StatusCell(pItem), CString(u"Not a zip file"));
    EXPECT_EQ(FailUpdateText(), "Car A\r\n");
    EXPECT_EQ(pItem->m_bComplete, 0);
}

TEST_F(ItemPathTest, ResumesFromThePartialFileAfterAStop)
{
    const std::string payload = PackagePayload(60000, 7);
    LISTVIEWITEM* pItem = OfferCarA("/pkg.bin", &payload);
    SlowDown("/pkg.bin");
    StartWorker(pItem);
    // Waits for at least 5000 bytes on disk, five throttled pieces, so the stop comes in the
    // middle of the 60000.
    ASSERT_TRUE(PumpMessagesUntil(
        [&] { return vexa_test::Exists(LocalPath("pkg.bin")) && fs::file_size(LocalPath("pkg.bin")) >= 5000; },
        WAIT_MS));
    m_dlg->m_bUserStop = 1;
    ASSERT_TRUE(RunToFinish(1));
    EXPECT_EQ(StatusCell(pItem), CString(u"User Stop"));
    // The partial file must be a strict prefix of the payload: more than 0 bytes, fewer than all
    // of them, and unchanged.
    const size_t nPartial = fs::file_size(LocalPath("pkg.bin"));
    ASSERT_GT(nPartial, 0u);
    ASSERT_LT(nPartial, payload.size());
    EXPECT_TRUE(ReadBytes(LocalPath("pkg.bin")) == payload.substr(0, nPartial));

    // The throttle is removed, and the stop flag is cleared, before the same running list is
    // processed again.
    m_server.ClearFaults();
    m_dlg->m_bUserStop = 0;
    m_page->ProcessItemQueue(TRUE);
    ASSERT_TRUE(RunToFinish(2));
    EXPECT_TRUE(ReadBytes(LocalPath("pkg.bin")) == payload);
    const auto requests = m_server.Requests();
    // The resumed request starts at the partial size and gets 206, so the worker appended to the
    // file rather than starting it over.
    EXPECT_EQ(requests.back().rangeStart, static_cast<long long>(nPartial));
    EXPECT_EQ(requests.back().status, 206);
}

TEST_F(ItemPathTest, WholeFileGets416AndIsInstalledUnchanged)
{
    const std::string payload = PackagePayload(5000, 3);
    LISTVIEWITEM* pItem = OfferCarA("/pkg.bin", &payload);
    // The whole payload is already local, so the worker asks from byte 5000, the end of the file.
    WriteLocal("pkg.bin", payload);
    StartWorker(pItem);
    ASSERT_TRUE(RunToFinish(1));
    ASSERT_EQ(m_server.Requests().size(), 1u);
    EXPECT_EQ(m_server.Requests()[0].rangeStart, 5000);
    // A range past the end gets 416; the file stays the 5000 bytes it was, and the install step
    // still runs on it.
    EXPECT_EQ(m_server.Requests()[0].status, 416);
    // Nothing of the 416 answer was appended; the install step ran.
    EXPECT_TRUE(ReadBytes(LocalPath("pkg.bin")) == payload);
    EXPECT_EQ(StatusCell(pItem), CString(u"Not a zip file"));
}

TEST_F(ItemPathTest, ThroughNginxResumesAndKeepsAWholeFileWhole)
{
    // The test runs only where an nginx binary is found; otherwise it is skipped, not failed.
    if (!CNginxFixture::IsInstalled())
        GTEST_SKIP() << "nginx is not installed";
    const std::string payload = PackagePayload(120000, 21);
    fs::create_directories(m_root + "www");
    std::ofstream(m_root + "www/pkg.bin", std::ios::binary) << payload;
    CNginxFixture nginx;
    ASSERT_TRUE(nginx.Start(m_root + "www/")) << nginx.ErrorLog();
    LISTVIEWITEM* pItem = AddItem(u"Car A", u"V2.00", "/pkg.bin", nullptr);
    // The item was added without content on the local server, so only nginx serves it.
    pItem->m_strUrl = CString::FromUtf8(nginx.Url("/pkg.bin"));
    FillRows();
    g_arrRunningItems = {pItem};
    // Resumed over a partial file, then asked again when already whole: nginx answers 416 with
    // an error page of its own, which must not end up in the package.
    WriteLocal("pkg.bin", payload.substr(0, 50000));
    m_page->ProcessItemQueue(TRUE);
    ASSERT_TRUE(RunToFinish(1));
    EXPECT_TRUE(ReadBytes(LocalPath("pkg.bin")) == payload);
    m_page->ProcessItemQueue(TRUE);
    ASSERT_TRUE(RunToFinish(2));
    EXPECT_TRUE(ReadBytes(LocalPath("pkg.bin")) == payload);
    EXPECT_EQ(StatusCell(pItem), CString(u"Not a zip file"));
}

TEST_F(ItemPathTest, ServerThatIgnoresTheRangeStartsTheFileAgain)
{
    const std::string payload = PackagePayload(20000, 5);
    LISTVIEWITEM* pItem = OfferCarA("/pkg.bin", &payload);
    WriteLocal("pkg.bin", payload.substr(0, 3000));
    HTTP_FAULT ignore;
    ignore.mode = HttpFault::IgnoreRange;
    // The server ignores the Range header and sends the whole body with its full status.
    m_server.SetFault("/pkg.bin", ignore);
    StartWorker(pItem);
    ASSERT_TRUE(RunToFinish(1));
    EXPECT_EQ(m_server.Requests()[0].rangeStart, 3000);
    // The request still asked from byte 3000, yet the file is exactly the payload: the worker
    // wrote the full body from the start instead of appending its 20000 bytes after the 3000.
    EXPECT_TRUE(ReadBytes(LocalPath("pkg.bin")) == payload);
}

TEST_F(ItemPathTest, ErrorStatusShowsItsReasonAndDeletesThePartialFile)
{
    struct CASE {
        const char* pszName;
        bool bServerError;
        const char16_t* pszStatus;
    };
    // 404 comes from a path the server does not hold; 500 comes from a fault set on a path it does
    // hold.
    const CASE cases[] = {{"404", false, u"Not Found"}, {"500", true, u"Internal Server Error"}};
    int nFinished = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The same text serves as the content the server holds for 500 and as the local partial
        // file that the error must delete.
        const std::string data = "partial";
        const std::string path = std::string("/") + c.pszName + ".bin";
        LISTVIEWITEM* pItem = AddItem(u"Car A", u"V2.00", path, c.bServerError ? &data : nullptr);
        if (c.bServerError) {
            HTTP_FAULT error;
            error.mode = HttpFault::ServerError;
            m_server.SetFault(path, error);
        }
        FillRows();
        WriteLocal(std::string(c.pszName) + ".bin", data);
        g_arrRunningItems = {pItem};
        m_page->ProcessItemQueue(TRUE);
        // The finished count keeps growing over the cases, so each case waits for one more.
        ASSERT_TRUE(RunToFinish(++nFinished));
        EXPECT_EQ(StatusCell(pItem), CString(c.pszStatus));
        EXPECT_FALSE(vexa_test::Exists(LocalPath(std::string(c.pszName) + ".bin")));
        EXPECT_EQ(pItem->m_bComplete, 0);
        // A failed download does not add the name to the failed-install list, unlike a refused
        // package.
        EXPECT_EQ(FailUpdateText(), "");
        // Clears the offered items so the next case's refresh shows only its own row.
        vexa_test::ClearSoftItems();
        g_arrRunningItems.clear();
    }
}

TEST_F(ItemPathTest, WaitingItemsStartOneAfterAnother)
{
    const std::string first = PackagePayload(40000, 11);
    const std::string second = PackagePayload(45000, 12);
    LISTVIEWITEM* pFirst = AddItem(u"Car A", u"V2.00", "/a.bin", &first);
    LISTVIEWITEM* pSecond = AddItem(u"Car B", u"V3.00", "/b.bin", &second);
    FillRows();
    g_arrRunningItems = {pFirst};
    g_arrWaitingItems = {pSecond};
    m_page->ProcessItemQueue(TRUE);
    ASSERT_TRUE(RunToFinish(2));
    EXPECT_TRUE(g_arrWaitingItems.empty());
    // When the first item finished, the waiting item moved to the end of the running list, and the
    // waiting list is empty.
    EXPECT_EQ(g_arrRunningItems, (std::vector<LISTVIEWITEM*>{pFirst, pSecond}));
    // The second item's worker starts only after the first one has finished.
    const auto requests = m_server.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.front().target, "/a.bin");
    EXPECT_EQ(requests.back().target, "/b.bin");
    // Every request for a.bin comes before every request for b.bin, so the two downloads never
    // overlapped.
    EXPECT_TRUE(std::is_partitioned(requests.begin(), requests.end(),
                                    [](const HTTP_LOGGED_REQUEST& r) { return r.target == "/a.bin"; }));
    EXPECT_TRUE(ReadBytes(LocalPath("a.bin")) == first);
    EXPECT_TRUE(ReadBytes(LocalPath("b.bin")) == second);
    // Neither payload is a zip, so both names are added, in the order the items finished.
    EXPECT_EQ(FailUpdateText(), "Car A\r\nCar B\r\n");
    // Nothing runs or waits any more: Select All is cleared.
    EXPECT_EQ(m_page->m_nItemBusy.load(), 0);
    EXPECT_TRUE(m_page->GetListCtrl().IsNoRowChecked());
}

TEST_F(ItemPathTest, DownloadFolderThatCannotBeMadeEndsTheWorker)
{
    const std::string payload = PackagePayload(1000);
    LISTVIEWITEM* pItem = OfferCarA("/pkg.bin", &payload);
    // A plain file stands where the download path's folder must be made, so creating the folder
    // fails before any request.
    std::ofstream(m_root + "blocker") << "a file where the download folder should be";
    theApp.m_strDownloadPath = CString::FromUtf8(m_root + "blocker/");
    StartWorker(pItem);
    ASSERT_TRUE(RunToFinish(1));
    // Only the fixed start of the message is compared; the rest of the status text is not checked.
    EXPECT_EQ(StatusCell(pItem).Left(31), CString(u"Can't create file for download:"));
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

TEST_F(ItemPathTest, StopAskedBeforeTheStartStartsNoWorker)
{
    const std::string payload = PackagePayload(1000);
    LISTVIEWITEM* pItem = OfferCarA("/pkg.bin", &payload);
    g_arrRunningItems = {pItem};
    // The stop is set before ProcessItemQueue, so no worker starts and the item is marked stopped.
    m_dlg->m_bUserStop = 1;
    m_page->ProcessItemQueue(TRUE);
    EXPECT_EQ(pItem->m_pThread, nullptr);
    // The stopped status reaches the list only through a posted message, hence the pump before
    // reading the cell.
    PumpMessages();
    EXPECT_EQ(StatusCell(pItem), CString(u"User Stop"));
    EXPECT_EQ(m_server.RequestCount(), 0u);
    // With the stop still set, a call with FALSE also returns 0.
    EXPECT_EQ(m_page->ProcessItemQueue(FALSE), 0);
}

TEST_F(ItemPathTest, ClosingThePageEndsItsWorkersFirst)
{
    const std::string payload = PackagePayload(200000, 8);
    LISTVIEWITEM* pItem = OfferCarA("/pkg.bin", &payload);
    SlowDown("/pkg.bin");
    StartWorker(pItem);
    // At least one request has arrived, so the worker is inside the throttled download when the
    // window is destroyed.
    ASSERT_TRUE(PumpMessagesUntil([&] { return m_server.RequestCount() > 0; }, WAIT_MS));
    // The main dialog frees the item records after its window (and the page's) went.
    m_dlg->DestroyWindow();
    // Right after DestroyWindow returns, the worker has ended and set its stopped status, and the
    // local file is shorter than the payload.
    EXPECT_EQ(pItem->m_pThread, nullptr);
    EXPECT_EQ(pItem->m_strStatus, CString(u"User Stop"));
    EXPECT_LT(fs::file_size(LocalPath("pkg.bin")), payload.size());
    EXPECT_TRUE(g_arrRunningItems.empty());
    m_dlg.reset();
    // The page went with the dialog, so the borrowed pointer is cleared.
    m_page = nullptr;
}

UINT WaitForRelease(LPVOID pParam)
{
    // Holds the thread until the test sets the event, so an item can hold a thread that has not
    // finished.
    static_cast<CEvent*>(pParam)->Lock();
    return 0;
}

TEST_F(ItemPathTest, AnItemWhoseWorkerHasNotFinishedGetsNoSecondOne)
{
    const std::string payload = PackagePayload(1000);
    LISTVIEWITEM* pItem = OfferCarA("/pkg.bin", &payload);
    // CEvent(FALSE, TRUE) starts unsignalled and resets only by hand.
    CEvent release(FALSE, TRUE);
    // The thread is created suspended so that auto-delete can be turned off before it runs; the
    // test then waits on m_hThread and deletes the object itself.
    CWinThread* pThread = AfxBeginThread(&WaitForRelease, &release, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(pThread, nullptr);
    pThread->m_bAutoDelete = FALSE;
    pThread->ResumeThread();
    pItem->m_pThread = pThread;
    // The item still holds an unfinished thread, so StartItemDownload keeps that thread and sends
    // no request.
    m_page->StartItemDownload(pItem);
    EXPECT_EQ(pItem->m_pThread, pThread);
    release.SetEvent();
    WaitForSingleObject(pThread->m_hThread, INFINITE);
    delete pThread;
    // Cleared after the delete, so the item no longer refers to the freed thread object.
    pItem->m_pThread = nullptr;
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

// --- Install -------------------------------------------------------------------------------------

TEST_F(ItemPathTest, TheProgramsOwnPackageIsStagedForTheNextStart)
{
    const std::string payload = PackagePayload(7000, 9);
    LISTVIEWITEM* pItem = AddItem(u"Ri Zedu PC Suite", u"V2.10", "/RiZedu_2.zip", &payload);
    FillRows();
    ASSERT_GE(pItem->m_nItem, 0);
    StartWorker(pItem);
    ASSERT_TRUE(RunToFinish(1));
    // The program's own package is copied byte for byte into "Update Files" below the program
    // folder, named like the package with .exe for .zip, instead of being extracted.
    const std::string target = m_root + "app/Update Files/RiZedu_2.exe";
    EXPECT_TRUE(ReadBytes(target) == payload);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // Owner read, write and execute only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadIniValue(u"MANVERSION", u"Version", u"", CString::FromUtf8(m_root + "app/Update Files/Version.txt")),
              CString(u"V2.10"));
    // The recorder keeps the message boxes instead of showing them, so their text and caption can
    // be checked.
    const auto boxes = m_boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strText, CString(u"Please rerun Vexa Update to finish the updating!"));
    EXPECT_EQ(boxes[0].strCaption, CString(u"Vexa Update"));
    EXPECT_EQ(StatusCell(pItem), CString(u"Please rerun Vexa Update to finish updating!"));
}

TEST_F(ItemPathTest, ZipPackageIsExtractedBelowTheCardByTheUnzipLibrary)
{
    ASSERT_TRUE(LoadBuiltUnzipLibrary());
    fs::create_directories(m_root + "pkg");
    CPackageBuilder()
        .AddFolder("Scan/Car A/")
        .AddFile("Scan/Car A/Version.txt", "V2.00\r\n")
        .AddFile("Scan/Car A/en.cfg", "Car A\r\n")
        .AddFile("Scan/Car A/data.bin", PackagePayload(30000, 4))
        .Write(m_root + "pkg/car.zip");
    const std::string package = ReadBytes(m_root + "pkg/car.zip");
    LISTVIEWITEM* pItem = AddItem(u"Car A", u"V2.00", "/car.zip", &package);
    FillRows();
    // Car B is listed as failed before the run; after it, Car B is still listed and no Car A line
    // was added.
    m_page->m_lstFailUpdate.Of(theApp.m_strScanPath) = {"Car B"};
    StartWorker(pItem);
    ASSERT_TRUE(RunToFinish(1));
    EXPECT_EQ(ReadBytes(m_root + "card/Scan/Car A/Version.txt"), "V2.00\r\n");
    EXPECT_TRUE(ReadBytes(m_root + "card/Scan/Car A/data.bin") == PackagePayload(30000, 4));
    EXPECT_EQ(StatusCell(pItem), CString(u"Complete!"));
    // The finished handler: the card now holds the version, the name left the failed-install
    // list again and the downloaded package is gone.
    ASSERT_EQ(theApp.m_vecSoftManage.size(), 1u);
    EXPECT_EQ(theApp.m_vecSoftManage[0].strName, CString(u"Car A"));
    EXPECT_EQ(theApp.m_vecSoftManage[0].strVersion, CString(u"V2.00"));
    EXPECT_EQ(FailUpdateText(), "Car B\r\n");
    // The finished handler deletes the local package once its item installed.
    EXPECT_FALSE(vexa_test::Exists(LocalPath("car.zip")));
    // Select All cleared every row once nothing ran, so the module was not freed.
    EXPECT_NE(m_page->m_hUnzipDll, nullptr);
}

TEST_F(ItemPathTest, StopDuringTheInstallLeavesTheItemStopped)
{
    ASSERT_TRUE(LoadBuiltUnzipLibrary());
    fs::create_directories(m_root + "pkg");
    CPackageBuilder().AddFile("Scan/Car A/a.txt", "a").AddFile("Scan/Car A/b.txt", "b").Write(m_root + "pkg/car.zip");
    LISTVIEWITEM item;
    item.m_strTitle = u"Car A";
    item.m_strLocalFile = CString::FromUtf8(m_root + "pkg/car.zip");
    // The stop is set before the call, so InstallItem gives up with "User Stop!", the install's
    // text, not the download's "User Stop".
    m_dlg->m_bUserStop = 1;
    EXPECT_FALSE(Install(item));
    EXPECT_EQ(item.m_strStatus, CString(u"User Stop!"));
    EXPECT_EQ(item.m_bComplete, 0);
    // Lets the messages the install posted be handled while the page still exists.
    PumpMessages();
}

TEST_F(ItemPathTest, ZipEntryThroughALinkOnTheCardFailsTheItem)
{
    ASSERT_TRUE(LoadBuiltUnzipLibrary());
    fs::create_directories(m_root + "outside");
    // The item's own folder on the card is a link to a folder outside it; the install must fail
    // and write nothing there.
    fs::create_symlink(m_root + "outside", m_root + "card/Scan/Car A");
    fs::create_directories(m_root + "pkg");
    CPackageBuilder().AddFile("Scan/Car A/Version.txt", "V2.00").Write(m_root + "pkg/car.zip");
    LISTVIEWITEM item;
    item.m_strTitle = u"Car A";
    item.m_strLocalFile = CString::FromUtf8(m_root + "pkg/car.zip");
    EXPECT_FALSE(Install(item));
    EXPECT_EQ(item.m_bComplete, 0);
    EXPECT_TRUE(fs::is_empty(m_root + "outside"));
    PumpMessages();
}

// The package is checked and extracted from one open: a file put at its name once the check is
// done (here one whose entries share their data, so that it writes far more than it holds) is
// never extracted.
TEST_F(ItemPathTest, PackageReplacedAfterItsCheckIsNotWhatIsExtracted)
{
    ASSERT_TRUE(LoadBuiltUnzipLibrary());
    fs::create_directories(m_root + "pkg");
    const std::string package = m_root + "pkg/car.zip";
    ASSERT_TRUE(CPackageBuilder().AddFile("Scan/Car A/a.txt", "checked").Write(package));
    // The other package's 20 entries share one block of 100000 bytes, so extracting it would write
    // 2,000,000 bytes from a small file.
    ASSERT_TRUE(WriteSharedDataPackage(m_root + "pkg/other.zip", "Scan/Car A/f", std::string(100000, 'z'), 20));
    const CPackageSwap swap(&CPropertyPageDownLoad::SetPackageCheckedHook, package, m_root + "pkg/other.zip");
    LISTVIEWITEM item;
    item.m_strTitle = u"Car A";
    item.m_strLocalFile = CString::FromUtf8(package);
    EXPECT_TRUE(Install(item));
    EXPECT_EQ(swap.Calls(), 1);
    EXPECT_EQ(ReadBytes(m_root + "card/Scan/Car A/a.txt"), "checked");
    // Exactly one file exists in the item's folder: the checked package's a.txt, and none of the
    // other package's entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root + "card/Scan/Car A"), fs::directory_iterator()), 1);
    PumpMessages();
}

// The check reads the open the extraction reads: a harmless file put at the package's name
// between the two does not let the opened package through. That one writes a file, then reaches
// a link on the card; its check refuses it before anything is written.
TEST_F(ItemPathTest, PackageReplacedBetweenItsOpenAndItsCheckIsNotWhatIsChecked)
{
    ASSERT_TRUE(LoadBuiltUnzipLibrary());
    fs::create_directories(m_root + "outside");
    // Car B's folder is a link out of the card, so the opened package's second entry would write
    // outside it.
    fs::create_symlink(m_root + "outside", m_root + "card/Scan/Car B");
    fs::create_directories(m_root + "pkg");
    const std::string package = m_root + "pkg/car.zip";
    ASSERT_TRUE(CPackageBuilder()
                    .AddFile("Scan/Car A/a.txt", "opened")
                    .AddFile("Scan/Car B/b.txt", "through the link")
                    .Write(package));
    ASSERT_TRUE(CPackageBuilder().AddFile("Scan/Car A/a.txt", "harmless").Write(m_root + "pkg/other.zip"));
    // The hook fires right after the open, so the name then holds a harmless package while the
    // page still reads the one it opened.
    const CPackageSwap swap(&CPropertyPageDownLoad::SetPackageOpenedHook, package, m_root + "pkg/other.zip");
    LISTVIEWITEM item;
    item.m_strTitle = u"Car A";
    item.m_strLocalFile = CString::FromUtf8(package);
    EXPECT_FALSE(Install(item));
    EXPECT_EQ(swap.Calls(), 1);
    EXPECT_EQ(item.m_bComplete, 0);
    // Even the first entry, Car A's a.txt, was not written: the whole package was refused before
    // extraction began.
    EXPECT_FALSE(fs::exists(m_root + "card/Scan/Car A/a.txt"));
    EXPECT_TRUE(fs::is_empty(m_root + "outside"));
    PumpMessages();
}

TEST_F(ItemPathTest, InstallRefusesWhatItCannotInstall)
{
    fs::create_directories(m_root + "pkg");
    CPackageBuilder().AddFile("../escape.txt", "x").Write(m_root + "pkg/hostile.zip");
    CPackageBuilder().AddFile("Scan/Car A/a.txt", "x").Write(m_root + "pkg/good.zip");
    struct CASE {
        const char* pszName;
        const char* pszLocal;
        const char16_t* pszCard;
        const char16_t* pszStatus;  // status afterwards, null: unchanged
    };
    const CASE cases[] = {
        {"local name too short", "a.z", u"card/", nullptr},
        {"not a zip", "pkg/hostile.bin", u"card/", u"Not a zip file"},
        {"entry outside the card", "pkg/hostile.zip", u"card/", nullptr},
        {"no card", "pkg/good.zip", u"", nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        LISTVIEWITEM item;
        item.m_strTitle = u"Car A";
        item.m_strStatus = u"before";
        // The item starts as complete with a known status, so each case shows that refusing clears
        // m_bComplete and changes the status only where a text is given.
        item.m_bComplete = 1;
        item.m_strLocalFile =
            std::string(c.pszLocal).size() <= 3 ? CString(c.pszLocal) : CString::FromUtf8(m_root + c.pszLocal);
        // An empty entry leaves the card path empty, so there is nowhere to install.
        theApp.m_strCardPath = CString(c.pszCard).IsEmpty() ? CString() : CString::FromUtf8(m_root) + c.pszCard;
        EXPECT_FALSE(Install(item));
        EXPECT_EQ(item.m_bComplete, 0);
        EXPECT_EQ(item.m_strStatus, CString(c.pszStatus != nullptr ? c.pszStatus : u"before"));
    }
    EXPECT_FALSE(vexa_test::Exists(m_root + "escape.txt"));
    // A null context is refused as well.
    EXPECT_FALSE(m_page->InstallItem(nullptr));
    PumpMessages();
}

// --- The finished message ------------------------------------------------------------------------

TEST_F(ItemPathTest, FinishedCompleteItemRecordsTheVersionAndCleansUp)
{
    LISTVIEWITEM* pItem = AddItem(u"Car A", u"V2.00", "/pkg.zip", nullptr);
    FillRows();
    WriteLocal("pkg.zip", "zip");
    pItem->m_strLocalFile = CString::FromUtf8(LocalPath("pkg.zip"));
    pItem->m_bComplete = 1;
    // "CAR A" is removed while "Car B" stays, so removing a name from the list ignores case.
    m_page->m_lstFailUpdate.Of(theApp.m_strScanPath) = {"CAR A", "Car B"};
    // Emptied so that the single entry the handler sets can be checked afterwards.
    m_dlg->m_tabCtrl.m_mapItemValue.clear();
    auto* pContext = new ITEM_THREAD_CONTEXT;
    pContext->pPage = m_page;
    pContext->pItem = pItem;
    // Sent, not posted, so the handler has finished by the time SendMessage returns.
    m_page->SendMessage(WM_ITEM_THREAD_FINISHED, reinterpret_cast<WPARAM>(pContext));
    EXPECT_FALSE(vexa_test::Exists(LocalPath("pkg.zip")));
    EXPECT_EQ(m_page->m_lstFailUpdate.Held(), (std::list<std::string>{"Car B"}));
    EXPECT_EQ(FailUpdateText(), "Car B\r\n");
    ASSERT_EQ(theApp.m_vecSoftManage.size(), 1u);
    EXPECT_EQ(theApp.m_vecSoftManage[0].strVersion, CString(u"V2.00"));
    EXPECT_EQ(m_dlg->m_tabCtrl.m_mapItemValue[3], 1);
    EXPECT_EQ(m_page->m_nItemsFinished, 1);
}

TEST_F(ItemPathTest, UpdateListItemWritesOnlyRowsThatExist)
{
    LISTVIEWITEM* pItem = AddItem(u"Car A", u"V2.00", "/pkg.zip", nullptr);
    FillRows();
    const CString strBefore = StatusCell(pItem);
    CMyListCtrl2& list = m_page->GetListCtrl();
    // A null item is ignored.
    m_page->SendMessage(WM_UPDATE_LIST_ITEM, 0);
    // Rows -1 and one past the last row lie outside the list; their status must not reach any
    // cell.
    for (int nRow : {-1, list.GetItemCount()}) {
        LISTVIEWITEM* pOther = AddItem(u"Car B", u"V1.00", "/other.zip", nullptr);
        pOther->m_nItem = nRow;
        pOther->m_strStatus = u"elsewhere";
        m_page->SendMessage(WM_UPDATE_LIST_ITEM, reinterpret_cast<WPARAM>(pOther));
    }
    // A record that is no longer offered (freed or replaced) is never touched.
    LISTVIEWITEM gone;
    gone.m_nItem = pItem->m_nItem;
    gone.m_strStatus = u"gone";
    m_page->SendMessage(WM_UPDATE_LIST_ITEM, reinterpret_cast<WPARAM>(&gone));
    auto* pContext = new ITEM_THREAD_CONTEXT;
    pContext->pPage = m_page;
    pContext->pItem = &gone;
    gone.m_bComplete = 1;
    m_page->SendMessage(WM_ITEM_THREAD_FINISHED, reinterpret_cast<WPARAM>(pContext));
    EXPECT_EQ(m_page->m_nItemsFinished, 0);
    EXPECT_EQ(StatusCell(pItem), strBefore);
    pItem->m_strStatus = u"Downloading ... 40%";
    // A checked item checks both its row and the cell in the name column.
    pItem->m_bChecked = TRUE;
    m_page->SendMessage(WM_UPDATE_LIST_ITEM, reinterpret_cast<WPARAM>(pItem));
    EXPECT_EQ(StatusCell(pItem), CString(u"Downloading ... 40%"));
    EXPECT_TRUE(list.IsRowChecked(pItem->m_nItem));
    EXPECT_TRUE(list.GetCellCheck(pItem->m_nItem, CPropertyPageDownLoad::COL_NAME));
    // Rows out of range and a page without a window are left alone.
    for (int nRow : {-1, 0, list.GetItemCount()})
        m_page->RedrawRow(nRow);
    // A page that was never created has no window, and RedrawRow leaves it alone.
    CPropertyPageDownLoad unshown;
    unshown.RedrawRow(0);
}

// --- Files and folders ---------------------------------------------------------------------------

TEST_F(ItemPathTest, DownloadFileNamesMustBeOnePathSegment)
{
    struct CASE {
        const char* pszName;
        const char16_t* pszAccount;
        const char16_t* pszSerial;
        const char* pszPath;
        bool bOk;
    };
    const CASE cases[] = {
        {"plain", u"acct", u"SN1", "/pkg.zip", true},
        {"account with a separator", u"a/../../x", u"SN1", "/pkg.zip", false},
        {"account ..", u"..", u"SN1", "/pkg.zip", false},
        {"empty serial", u"acct", u"", "/pkg.zip", false},
        {"address ending in /", u"acct", u"SN1", "/dir/", false},
    };
    // A 5-byte local file exists, so opening it for the download leaves the position at byte 5,
    // ready to resume.
    WriteLocal("pkg.zip", "12345");
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        theApp.m_strAccount = c.pszAccount;
        theApp.m_strCurrentSN = c.pszSerial;
        LISTVIEWITEM item;
        item.m_strUrl = CString::FromUtf8(m_server.Url(c.pszPath));
        CFile file;
        EXPECT_EQ(m_page->CreateDownloadFile(&file, &item) != FALSE, c.bOk);
        if (c.bOk) {
            EXPECT_EQ(item.m_strLocalFile, CString::FromUtf8(LocalPath("pkg.zip")));
            EXPECT_EQ(file.GetPosition(), 5u);
        } else {
            // Each refused name sets ERROR_INVALID_NAME and leaves the file closed.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
            EXPECT_FALSE(file.IsOpen());
        }
    }
    // The account with separators did not make a folder outside the tree.
    EXPECT_FALSE(vexa_test::Exists(m_root + "x"));
}

TEST_F(ItemPathTest, CreateNestedFoldersMakesEachMissingFolder)
{
    fs::create_directories(m_root + "outside");
    fs::create_symlink(m_root + "outside", m_root + "link");
    std::ofstream(m_root + "file") << "x";
    // The program folder reached through a link of the system's: that link is not below it.
    fs::create_symlink(m_root + "app", m_root + "applink");
    // The program folder is reached through a link; a folder made below it is allowed, though the
    // path holds a link.
    GetAppDir() = CString::FromUtf8(m_root + "applink/");
    struct CASE {
        const char* pszName;
        std::string strPath;
        bool bOk;
        std::string strMade;  // must exist afterwards, empty: nothing to check
    };
    const CASE cases[] = {
        {"empty", "", false, ""},
        {"nested with a trailing slash", m_root + "a/b/c/", true, m_root + "a/b/c"},
        {"nested without", m_root + "d/e", true, m_root + "d/e"},
        {"existing", m_root + "a/b", true, m_root + "a/b"},
        {"through a link", m_root + "link/made", false, ""},
        {"a link that is the folder", m_root + "link", false, ""},
        {"a file in the way", m_root + "file/sub", false, ""},
        {"a file where the folder should be", m_root + "file", false, ""},
        {"a link above the program folder", m_root + "applink/Update Files", true, m_root + "app/Update Files"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(m_page->CreateNestedFolders(CString::FromUtf8(c.strPath)) != FALSE, c.bOk);
        if (!c.strMade.empty()) {
            EXPECT_TRUE(fs::is_directory(c.strMade));
        }
    }
    // Nothing was made through the link to the outside folder.
    EXPECT_FALSE(vexa_test::Exists(m_root + "outside/made"));
}

// --- Extraction below the card -------------------------------------------------------------------

TEST_F(ItemPathTest, UnzipItemFilesFollowsTheListsAndReportsProgress)
{
    const std::string zip = m_root + "pkg.zip";
    CPackageBuilder()
        .AddFolder("Scan/Car A/")
        .AddFile("Scan/Car A/a.txt", "a")
        .AddFile("Scan/Car A/b.txt", "b")
        .AddFile("Scan/Car A/c.txt", "c")
        .Write(zip);
    struct CASE {
        const char* pszName;
        const char16_t* pszInclude;
        const char16_t* pszExclude;
        std::vector<std::string> written;
        const char16_t* pszStatus;
    };
    // Include and exclude entries are separated by "|", and the include list matches names
    // regardless of case, as "scan/car a/c.txt" shows.
    const CASE cases[] = {
        {"everything", u"", u"", {"a.txt", "b.txt", "c.txt"}, u"Installing...75%"},
        {"include list", u"Scan/Car A/a.txt|scan/car a/c.txt", u"", {"a.txt", "c.txt"}, u"Installing...100%"},
        {"exclude list", u"", u"Scan/Car A/b.txt", {"a.txt", "c.txt"}, u"Installing...50%"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Each case starts from an empty item folder, so only that case's files are found.
        fs::remove_all(m_root + "card/Scan/Car A");
        LISTVIEWITEM item;
        EXPECT_TRUE(
            m_page->UnzipItemFiles(CString::FromUtf8(zip), theApp.m_strCardPath, &item, c.pszInclude, c.pszExclude));
        for (const char* pszFile : {"a.txt", "b.txt", "c.txt"}) {
            const bool bWanted = std::find(c.written.begin(), c.written.end(), pszFile) != c.written.end();
            EXPECT_EQ(vexa_test::Exists(m_root + "card/Scan/Car A/" + pszFile), bWanted) << pszFile;
        }
        EXPECT_EQ(item.m_strStatus, CString(c.pszStatus));
    }
    PumpMessages();
}

TEST_F(ItemPathTest, UnzipItemFilesFallsBackToTheBackupCopy)
{
    const std::string zip = m_root + "pkg.zip";
    // Only the backup copy, the name with .bk added, is a zip; the file at the name itself is not.
    CPackageBuilder().AddFile("Scan/x.txt", "from the copy").Write(zip + ".bk");
    std::ofstream(zip, std::ios::binary) << "not a zip";
    LISTVIEWITEM item;
    EXPECT_TRUE(m_page->UnzipItemFiles(CString::FromUtf8(zip), theApp.m_strCardPath, &item, u"", u""));
    EXPECT_EQ(ReadBytes(m_root + "card/Scan/x.txt"), "from the copy");

    std::ofstream(zip, std::ios::binary) << "not a zip";
    std::ofstream(zip + ".bk", std::ios::binary) << "nor this";
    // When neither the file nor its backup opens, the call fails with "Open zip file failed".
    EXPECT_FALSE(m_page->UnzipItemFiles(CString::FromUtf8(zip), theApp.m_strCardPath, &item, u"", u""));
    EXPECT_EQ(item.m_strStatus, CString(u"Open zip file failed"));
    PumpMessages();
}

TEST_F(ItemPathTest, UnzipItemFilesWritesNothingOutsideTheCard)
{
    fs::create_directories(m_root + "outside");
    fs::create_symlink(m_root + "outside", m_root + "card/Scan/Linked");
    struct CASE {
        const char* pszName;
        CPackageBuilder package;
    };
    // Most packages put a good entry before a hostile one, and ok.txt must never appear, so the
    // whole package is refused before anything is written.
    const CASE cases[] = {
        {"parent segment", CPackageBuilder().AddFile("Scan/ok.txt", "1").AddFile("Scan/../../escape.txt", "x")},
        {"absolute", CPackageBuilder().AddFile("Scan/ok.txt", "1").AddFile("/tmp/escape.txt", "x")},
        {"drive prefix", CPackageBuilder().AddFile("Scan/ok.txt", "1").AddFile("C:/escape.txt", "x")},
        {"through a link", CPackageBuilder().AddFile("Scan/Linked/escape.txt", "x")},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string zip = m_root + "hostile.zip";
        ASSERT_TRUE(c.package.Write(zip));
        LISTVIEWITEM item;
        EXPECT_FALSE(m_page->UnzipItemFiles(CString::FromUtf8(zip), theApp.m_strCardPath, &item, u"", u""));
        EXPECT_FALSE(vexa_test::Exists(m_root + "card/Scan/ok.txt"));
    }
    EXPECT_TRUE(fs::is_empty(m_root + "outside"));
    EXPECT_FALSE(vexa_test::Exists(m_root + "escape.txt"));
    PumpMessages();
}

// --- The unzip module ----------------------------------------------------------------------------

TEST_F(ItemPathTest, UnzipModuleLoadsOnlyFromTheProgramFolder)
{
    // The program folder holds no unzip library yet, so loading fails and freeing with nothing
    // loaded returns FALSE.
    SetModuleFileNameForTest(CString::FromUtf8(m_root + "app/VexaUpdate"));
    EXPECT_FALSE(m_page->LoadUnzipDll());
    EXPECT_EQ(m_page->m_hUnzipDll, nullptr);
    EXPECT_FALSE(m_page->FreeUnzipDll());
    // With the library copied beside the program, loading succeeds; the first free returns TRUE,
    // and a second one returns FALSE.
    fs::copy_file(std::string(VEXA_BINARY_DIR) + "/bin/libunzip32.so", m_root + "app/libunzip32.so");
    EXPECT_TRUE(m_page->LoadUnzipDll());
    EXPECT_NE(m_page->m_hUnzipDll, nullptr);
    EXPECT_TRUE(m_page->FreeUnzipDll());
    EXPECT_EQ(m_page->m_hUnzipDll, nullptr);
    EXPECT_FALSE(m_page->FreeUnzipDll());
}

}  // namespace
