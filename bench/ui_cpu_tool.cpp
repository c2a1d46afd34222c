// CPU time of the user-interface thread while windows wait, and while software lists arrive.
// Prints figures; nothing is asserted. Run by hand from the build folder, e.g.
//   bin/ui_cpu_tool                 every measurement below with its defaults
//   bin/ui_cpu_tool splash 10       splash over a main dialog whose server accepts and never answers
//   bin/ui_cpu_tool half 10         the same with a server that sent half a frame
//   bin/ui_cpu_tool main 10         the main window shown and idle (its frame timer runs)
//   bin/ui_cpu_tool chooser 10      the serial-number chooser open and idle
//   bin/ui_cpu_tool lists 15 5000   15 "<UPD_SOFT>" lists of 5,000 items arriving together
// The waits are measured in real time; the figures are the thread's CPU time per second of it
// (CLOCK_THREAD_CPUTIME_ID read on the user-interface thread itself), in percent of one core.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/svrinfo.h"
#include "appmessages.h"
#include "bench_log.h"
#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "pages/propertypagedownload.h"
#include "pages/selectsndlg.h"
#include "pages/shown_main_dlg.h"
#include "platform/ui/app.h"
#include "platform/ui/msgbox.h"
#include "services/public.h"
#include "support/fake_update_server.h"

using namespace vexa::test;

namespace {

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A program folder of its own with the server settings, removed at the end.
class CProgramFolder {
public:
    CProgramFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ui_cpu_XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_dir = pattern + "/";
        m_saved = GetAppDir();
        GetAppDir() = CString::FromUtf8(m_dir);
        theApp.m_strAppPath = CString::FromUtf8(m_dir);
        theApp.m_strAccount = u"tester";
        theApp.m_strPassword = u"s3cret";
        theApp.m_strDownloadUrl = u"http://127.0.0.1:1/upfile/";
        theApp.m_strClientVersion = u"V4.00";
        theApp.m_nLoginState = LS_WAITING;
    }
    ~CProgramFolder()
    {
        GetAppDir() = m_saved;
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    void WriteServerSettings(int nPort)
    {
        CSvrInfo info(theApp.m_strAppPath + SVRINFO_FILE_NAME);
        info.Save(u"update.invalid", u"127.0.0.1", nPort, u"http://127.0.0.1:1/upfile/");
    }

private:
    std::string m_dir;
    CString m_saved;
};

struct FIGURES {
    double avg = 0, low = 1e9, high = 0;
};

// Measures the thread's CPU in one-second steps after a warm-up, then calls done(). Lives on the
// user-interface thread as a window with a timer, so it runs inside whatever modal loop is up.
class CMeter : public CWnd {
public:
    enum { IDT_START = 1, IDT_STEP = 2 };
    int nSeconds = 10;
    std::function<bool()> ready = [] { return true; };
    std::function<void()> done;
    FIGURES figures;
    bool bFinished = false;

    void Start()
    {
        CreateEx(0, nullptr, u"meter", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr);
        SetTimer(IDT_START, 1000);
    }
    afx_msg void OnTimer(UINT_PTR nId)
    {
        if (nId == IDT_START) {
            if (!ready())
                return;
            KillTimer(IDT_START);
            m_cpu0 = m_cpuStep = ThreadCpuSeconds();
            m_wall0 = m_wallStep = WallSeconds();
            SetTimer(IDT_STEP, 1000);
            return;
        }
        const double cpu = ThreadCpuSeconds(), wall = WallSeconds();
        const double pct = 100.0 * (cpu - m_cpuStep) / (wall - m_wallStep);
        figures.low = std::min(figures.low, pct);
        figures.high = std::max(figures.high, pct);
        m_cpuStep = cpu;
        m_wallStep = wall;
        if (++m_nSteps < nSeconds)
            return;
        KillTimer(IDT_STEP);
        figures.avg = 100.0 * (cpu - m_cpu0) / (wall - m_wall0);
        bFinished = true;
        if (done)
            done();
    }
    DECLARE_MESSAGE_MAP()

private:
    double m_cpu0 = 0, m_wall0 = 0, m_cpuStep = 0, m_wallStep = 0;
    int m_nSteps = 0;
};
BEGIN_MESSAGE_MAP(CMeter, CWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

void PrintFigures(const char* what, const FIGURES& f)
{
    std::printf("%-58s UI thread CPU %6.2f %% of a core (per second: %.2f .. %.2f %%)\n", what, f.avg, f.low,
                f.high);
    std::fflush(stdout);
}

// The splash and the hidden main dialog as the program runs them, against a server that accepts
// and never answers (or that sent the first half of a frame).
FIGURES MeasureSplash(int nSeconds, bool bHalfFrame)
{
    CProgramFolder folder;
    CFakeUpdateServer server;
    if (bHalfFrame) {
        SCRIPT script;
        // A length word of 64 bytes and 10 of them: the frame never completes.
        script.onConnect = {SendRaw(std::string("\x40\x00\x00\x00", 4) + "<UPD_SOFT>")};
        server.SetScript(script);
    } else {
        server.SetSilent(true);
    }
    server.Start();
    folder.WriteServerSettings(server.GetPort());
    CMessageBoxRecorder boxes;
    theApp.ShowWelcome();
    CNetWorkVexa_UpdateDlg dlg;
    theApp.m_pMainWnd = &dlg;
    CMeter meter;
    meter.nSeconds = nSeconds;
    meter.ready = [&] { return theApp.m_pWelcomeDlg != nullptr && dlg.m_socket.m_bConnected; };
    meter.done = [&] { dlg.EndDialog(IDCANCEL); };
    meter.Start();
    dlg.DoModal();
    theApp.m_pMainWnd = nullptr;
    theApp.CloseWelcome();
    meter.DestroyWindow();
    if (!meter.bFinished)
        std::printf("(the splash did not wait the whole time)\n");
    return meter.figures;
}

// The main window after the login, shown and idle.
class CShownMainDlg : public CMainTestDlg {
public:
    // A list arriving prompts for updates; the bench answers no prompt.
    void PromptSoftwareUpdate() override {}
    using CNetWorkVexa_UpdateDlg::AreRepliesHeld;
};

FIGURES MeasureMainWindow(int nSeconds)
{
    CProgramFolder folder;
    CMessageBoxRecorder boxes;
    CShownMainDlg dlg;
    theApp.m_pMainWnd = &dlg;
    CMeter meter;
    meter.nSeconds = nSeconds;
    meter.done = [&] { dlg.EndDialog(IDCANCEL); };
    meter.Start();
    dlg.DoModal();
    theApp.m_pMainWnd = nullptr;
    meter.DestroyWindow();
    return meter.figures;
}

FIGURES MeasureChooser(int nSeconds)
{
    CProgramFolder folder;
    CMessageBoxRecorder boxes;
    theApp.m_vecSN = {u"986890000001", u"986890000002"};
    theApp.m_vecLanguages = {u"en,de", u"en"};
    CSelectSNDlg dlg;
    CMeter meter;
    meter.nSeconds = nSeconds;
    meter.done = [&] { dlg.EndDialog(IDCANCEL); };
    meter.Start();
    dlg.DoModal();
    meter.DestroyWindow();
    theApp.m_vecSN.clear();
    theApp.m_vecLanguages.clear();
    return meter.figures;
}

std::string SoftList(int nList, int nItems)
{
    std::vector<SOFT_ITEM> items(nItems);
    for (int i = 0; i < nItems; ++i) {
        const std::string name = "Make" + std::to_string(nList) + "_" + std::to_string(i);
        items[i].name = std::u16string(name.begin(), name.end());
        items[i].path = u"soft/" + items[i].name.value() + u".zip";
        items[i].version = u"V1.00";
        items[i].pubTime = u"2024-01-01";
        items[i].memo = u"memo";
    }
    return SoftListReply(items);
}

// Lists that arrive together at the main window: their frames wait in the queue as the socket
// hands them over, and the window works them off.
void MeasureLists(int nLists, int nItems)
{
    CProgramFolder folder;
    CMessageBoxRecorder boxes;
    boxes.SetDefaultAnswer(IDNO);
    const CString strSerial = u"986890000001";
    theApp.m_vecSN = {strSerial};
    theApp.m_vecLanguages = {u"en"};
    theApp.m_strCurrentSN = strSerial;
    theApp.m_strLanguage = u"en";
    CShownMainDlg dlg;
    dlg.Create(CNetWorkVexa_UpdateDlg::IDD);
    PumpMessages();
    std::vector<std::string> lists;
    for (int i = 0; i < nLists; ++i)
        lists.push_back(SoftList(i, nItems));

    const double cpu0 = ThreadCpuSeconds(), wall0 = WallSeconds();
    for (const std::string& payload : lists) {
        char* pBlock = new char[payload.size() + 1];
        std::memcpy(pBlock, payload.data(), payload.size());
        pBlock[payload.size()] = '\0';
        dlg.PostMessage(WM_SOCKET_DATA, payload.size() + 1, reinterpret_cast<LPARAM>(pBlock));
    }
    const int nExpected = nLists * nItems;
    CMyListCtrl2& list = dlg.m_pageDownload->GetListCtrl();
    const bool bAll = PumpMessagesUntil(
        [&] { return list.GetItemCount() == nExpected && !dlg.AreRepliesHeld(); }, 3600 * 1000);
    const double cpu = ThreadCpuSeconds() - cpu0, wall = WallSeconds() - wall0;
    std::printf("%3d lists of %d items (%7d rows%s): UI thread CPU %8.2f s, wall %8.2f s, %6.2f us per item\n",
                nLists, nItems, list.GetItemCount(), bAll ? "" : ", NOT ALL", cpu, wall, 1e6 * cpu / nExpected);
    std::fflush(stdout);
    dlg.DestroyWindow();
    PumpMessages();
    for (auto& entry : theApp.m_mapSoftItems) {
        for (LISTVIEWITEM* p : entry.second)
            delete p;
        entry.second.clear();
    }
    theApp.m_vecSN.clear();
    theApp.m_vecLanguages.clear();
}

int Arg(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    CBenchLog log;
    AfxWinInit();
    const std::string mode = argc > 1 ? argv[1] : "all";
    const bool all = mode == "all";
    if (all || mode == "splash")
        PrintFigures("splash, server accepts and never answers",
                     MeasureSplash(Arg(argc, argv, 2, 10), false));
    if (all || mode == "half")
        PrintFigures("splash, server sent half a frame", MeasureSplash(Arg(argc, argv, 2, 10), true));
    if (all || mode == "main")
        PrintFigures("main window shown, idle", MeasureMainWindow(Arg(argc, argv, 2, 10)));
    if (all || mode == "chooser")
        PrintFigures("serial-number chooser open, idle", MeasureChooser(Arg(argc, argv, 2, 10)));
    if (mode == "lists") {
        MeasureLists(Arg(argc, argv, 2, 15), Arg(argc, argv, 3, 5000));
    } else if (all) {
        for (int n : {15, 30, 60})
            MeasureLists(n, 5000);
    }
    AfxWinTerm();
    return 0;
}
