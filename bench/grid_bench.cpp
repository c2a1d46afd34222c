// Grid list benchmark: repainting a list of 1,000 rows x 6 columns, rebuilding its rows, and
// the update-list page showing 5,000 to 20,000 offered items, all of them checked and unchecked,
// queued and paused.
// Run by hand from the build folder: bin/grid_bench (uses the offscreen platform). The page
// benchmarks run one pass per repetition, each on a page made afresh, and report the fastest
// repetition ("_min") beside the median: the first pass of a process is several times slower.
// Without XDG_RUNTIME_DIR the program makes a runtime folder of its own and removes it at its end.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/mylistctrl.h"
#include "engine/downloadmanger.h"
#include "engine/updatemanger.h"
#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "pages/main_test_dlg.h"
#include "platform/core/drives.h"
#include "platform/core/filesystem.h"
#include "platform/ui/app.h"
#include "support/temp_folder.h"

#include "bench_log.h"

namespace {

constexpr int kRows = 1000;
constexpr UINT kListId = 1037;

class CBenchParent : public CWnd {
public:
    CMyListCtrl2* pList = nullptr;
    afx_msg void OnMeasureItem(int, LPMEASUREITEMSTRUCT lpMeasureItemStruct)
    {
        if (pList)
            pList->MeasureItem(lpMeasureItemStruct);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBenchParent, CWnd)
    ON_WM_MEASUREITEM()
END_MESSAGE_MAP()

// The update page's list in its window, built as the page builds it.
struct GridFixture {
    CBenchParent parent;
    CMyListCtrl2 list;
    CFont font;

    GridFixture()
    {
        parent.pList = &list;
        parent.CreateEx(0, nullptr, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 700, 420, nullptr, nullptr);
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, CRect(5, 5, 675, 405),
                    &parent, kListId);
        font.CreateFont(17, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
        list.SetFont(&font);
        list.SetRowHeight(36);
        list.ModifyStyle(0, LVS_OWNERDRAWFIXED);
        const struct {
            const char16_t* title;
            int format;
            int width;
        } columns[] = {{u"Program", LVCFMT_LEFT, 150}, {u"Version", LVCFMT_LEFT, 80},   {u"Status", LVCFMT_LEFT, 200},
                       {u" ", LVCFMT_CENTER, 80},      {u"Size(MB)", LVCFMT_RIGHT, 75}, {u" ", LVCFMT_CENTER, 66}};
        int c = 0;
        for (const auto& col : columns)
            list.InsertColumn(c++, col.title, col.format, col.width);
        list.InitHeader();
        Rebuild();
        PumpMessages();
    }
    ~GridFixture()
    {
        list.DestroyWindow();
        parent.DestroyWindow();
    }
    void Rebuild()
    {
        list.DeleteAllItems();
        for (int r = 0; r < kRows; ++r) {
            CString name;
            name.Format(u"Vehicle software %d", r);
            list.InsertItem(r, u"initialize");
            list.SetItemText(r, 0, name);
            list.SetCellType(r, 0, CELL_TYPE_CHECK);
            list.SetItemText(r, 2, u"Need To Update");
            list.SetCellTextColor(r, 2, 0x00676767);
            list.SetItemText(r, 1, u"V2.00");
            list.SetCellType(r, 1, CELL_TYPE_COMBO);
            list.AddCellComboItem(r, 1, u"V1.00");
            list.SetItemText(r, 3, u"Update");
            list.SetCellType(r, 3, CELL_TYPE_BUTTON);
            list.SetItemText(r, 5, u"Help");
            list.SetCellType(r, 5, CELL_TYPE_LINK);
            list.SetItemText(r, 4, u"12.50");
        }
    }
};

GridFixture* g_grid = nullptr;

// One page of rows painted again.
void BM_RepaintPage(benchmark::State& state)
{
    for (auto _ : state) {
        g_grid->list.Invalidate();
        PumpMessages();
    }
}
BENCHMARK(BM_RepaintPage)->Unit(benchmark::kMicrosecond);

// Every row painted once: the list scrolled through page by page from the top.
void BM_RepaintAllRows(benchmark::State& state)
{
    for (auto _ : state) {
        g_grid->list.SendMessage(WM_VSCROLL, SB_TOP, 0);
        PumpMessages();
        while (g_grid->list.GetTopIndex() + g_grid->list.GetCountPerPage() < kRows) {
            g_grid->list.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
            PumpMessages();
        }
    }
}
BENCHMARK(BM_RepaintAllRows)->Unit(benchmark::kMillisecond);

// All rows and cells deleted and made again, then the page shown.
void BM_Rebuild(benchmark::State& state)
{
    for (auto _ : state) {
        g_grid->Rebuild();
        PumpMessages();
    }
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

// The update-list page in the main dialog with an offer of N items (every fourth one a second
// version of the item before it, so the version cells get choices), half of them on the card at
// an older version; no card, so nothing on disk is scanned.
// A page that cannot be made skips the benchmark; the row count goes with its figures.
class CPageFixture {
public:
    explicit CPageFixture(benchmark::State& state) : m_state(state)
    {
        const int nItems = static_cast<int>(state.range(0));
        SetDriveProvider(&m_drives);
        // The page lives only in the main dialog, which empties the offer when it is made.
        m_pDlg = std::make_unique<CMainTestDlg>();
        if (m_pDlg->Create(CNetWorkVexa_UpdateDlg::IDD) && m_pDlg->m_pageDownload)
            m_pPage = m_pDlg->m_pageDownload.get();
        else
            state.SkipWithError("the main dialog could not be made");
        m_strSavedSN = theApp.m_strCurrentSN;
        theApp.m_strCurrentSN = u"BENCH";
        std::vector<LISTVIEWITEM*>& vecItems = theApp.m_mapSoftItems[theApp.m_strCurrentSN];
        theApp.m_vecSoftManage.clear();
        int nSoft = 0;
        for (int i = 0; i < nItems; ++i) {
            auto* pItem = new LISTVIEWITEM;
            const bool bSecond = i % 4 == 3;
            if (!bSecond)
                ++nSoft;
            pItem->m_strTitle.Format(u"Vehicle software %d", nSoft);
            pItem->m_strVer = bSecond ? u"V1.00" : u"V2.00";
            pItem->m_strPubDate.Format(u"2020-%05d", nItems - i);
            pItem->m_dwSize = 5242880;
            pItem->m_strUrl.Format(u"http://127.0.0.1:1/pkg%d.zip", i);
            vecItems.push_back(pItem);
            if (!bSecond && nSoft % 2 == 0) {
                SOFTMANAGE_LIST soft;
                soft.strName = pItem->m_strTitle;
                soft.strVersion = u"V0.50";
                theApp.m_vecSoftManage.push_back(soft);
            }
        }
    }
    ~CPageFixture()
    {
        if (m_pPage)
            m_state.counters["rows"] = m_pPage->GetListCtrl().GetItemCount();
        m_pDlg.reset();
        SetDriveProvider(nullptr);
        // The dialog freed the offered records as it ended; only their serial number is left.
        theApp.m_mapSoftItems.erase(theApp.m_strCurrentSN);
        theApp.m_vecSoftManage.clear();
        theApp.m_strCurrentSN = m_strSavedSN;
    }
    CPropertyPageDownLoad* Page() const { return m_pPage; }
    void Refill()
    {
        m_pPage->SendMessage(WM_REFRESH_SOFTLIST);
        PumpMessages();
    }

private:
    benchmark::State& m_state;
    CTestDriveProvider m_drives;
    CString m_strSavedSN;
    std::unique_ptr<CMainTestDlg> m_pDlg;
    CPropertyPageDownLoad* m_pPage = nullptr;
};

// The page rebuilt from the offer and shown.
void BM_PageRebuild(benchmark::State& state)
{
    CPageFixture fixture(state);
    if (!fixture.Page())
        return;
    for (auto _ : state)
        fixture.Refill();
}
// One pass per repetition on a page made afresh; the fastest and the median of them.
constexpr int kPageRepetitions = 5;
void PageRuns(benchmark::internal::Benchmark* b)
{
    b->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kPageRepetitions);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}
BENCHMARK(BM_PageRebuild)->Apply(PageRuns);

// Select All on the shown page, then off again, each shown.
void BM_PageSelectAll(benchmark::State& state)
{
    CPageFixture fixture(state);
    if (!fixture.Page())
        return;
    fixture.Refill();
    for (auto _ : state) {
        for (BOOL bCheck : {TRUE, FALSE}) {
            fixture.Page()->SelectAll(bCheck);
            PumpMessages();
        }
    }
}
BENCHMARK(BM_PageSelectAll)->Apply(PageRuns);

// Install Selected with every row checked (the engine paused, so every task stays queued), then
// Pause: the rows queued and taken out again one by one.
void BM_PageInstallSelected(benchmark::State& state)
{
    CPageFixture fixture(state);
    if (!fixture.Page())
        return;
    const vexa_test::CTempFolder card("grid_bench_card");
    if (!card.IsCreated()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const CString strCard = CString::FromUtf8(card.Root());
    const CString strSavedCard = theApp.m_strCardPath, strSavedDownload = theApp.m_strDownloadPath;
    theApp.m_strCardPath = strCard + u"/card/";
    theApp.m_strDownloadPath = strCard + u"/download/";
    CreateDirectory(theApp.m_strCardPath);
    CreateDirectory(theApp.m_strDownloadPath);
    fixture.Refill();
    CPropertyPageDownLoad* page = fixture.Page();
    InterlockedExchange(&page->GetUpdateManager()->GetDownLoadManger()->m_bPause, 1);
    for (auto _ : state) {
        page->SelectAll(TRUE);
        const auto start = std::chrono::steady_clock::now();
        page->OnBnClickedButtonDownload();
        PumpMessages();
        const auto queued = std::chrono::steady_clock::now();
        page->OnBnClickedButtonStop();
        const auto stopped = std::chrono::steady_clock::now();
        PumpMessages();
        const auto end = std::chrono::steady_clock::now();
        // The two halves apart: Install Selected, and Pause's WM_DOWNLOAD_PAUSED messages.
        const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        state.counters["install_ms"] = ms(queued - start);
        state.counters["pause_ms"] = ms(stopped - queued);
        state.counters["paused_msgs_ms"] = ms(end - stopped);
        state.PauseTiming();
        // Every row is offered newer than the card, so every one must have been queued.
        if (page->GetUpdateManager()->GetStoppedCount() != page->GetListCtrl().GetItemCount())
            state.SkipWithError("not every row was queued");
        page->GetUpdateManager()->RemoveAll();
        page->SelectAll(FALSE);
        state.ResumeTiming();
    }
    theApp.m_strCardPath = strSavedCard;
    theApp.m_strDownloadPath = strSavedDownload;
}
BENCHMARK(BM_PageInstallSelected)->Apply(PageRuns);

// The window layer and Qt keep runtime folders under $XDG_RUNTIME_DIR, or else in the temporary
// folder, where they would outlive the program.
class COwnRuntimeFolder {
public:
    COwnRuntimeFolder()
    {
        if (const char* env = std::getenv("XDG_RUNTIME_DIR"); env && *env)
            return;
        std::string pattern = (std::filesystem::temp_directory_path() / "grid_bench_runtime.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
    }
    ~COwnRuntimeFolder()
    {
        if (m_folder.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    COwnRuntimeFolder(const COwnRuntimeFolder&) = delete;
    COwnRuntimeFolder& operator=(const COwnRuntimeFolder&) = delete;

private:
    std::string m_folder;
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const COwnRuntimeFolder runtime;
    const CBenchLog benchLog;
    benchmark::Initialize(&argc, argv);
    AfxWinInit();
    {
        GridFixture grid;
        g_grid = &grid;
        benchmark::RunSpecifiedBenchmarks();
        g_grid = nullptr;
    }
    AfxWinTerm();
    benchmark::Shutdown();
    return 0;
}
