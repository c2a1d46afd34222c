// Server client under a hostile server: how long a "<LOGIN>" takes to arrive behind megabytes of
// zero length words, and what a flood of 3,000 message boxes dismissed one by one inside the main
// window's loop leaves behind (windows destroyed but not freed, growth of the peak resident size).
// Run by hand from the build folder: bench/server_bench (uses the offscreen platform).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "app/socketclass.h"
#include "appmessages.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "support/fake_update_server.h"

namespace {

using namespace vexa::test;

// Receives the socket's messages in place of the main window: each data message frees the frame's
// byte array in lParam, counts it in nFrames and passes its wParam back to pSocket->FrameHandled.
class CFrameOwner : public CWnd {
public:
    CSocketClass* pSocket = nullptr;
    int nFrames = 0;
    afx_msg LRESULT OnSocketData(WPARAM wParam, LPARAM lParam)
    {
        delete[] reinterpret_cast<BYTE*>(lParam);
        ++nFrames;
        if (pSocket)
            pSocket->FrameHandled(static_cast<UINT>(wParam));
        return 1;
    }
    afx_msg LRESULT OnSocketOther(WPARAM, LPARAM lParam) { return 0; }
    afx_msg LRESULT OnSocketStatus(WPARAM, LPARAM lParam)
    {
        // The status message carries a char array in lParam, freed here.
        delete[] reinterpret_cast<char*>(lParam);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CFrameOwner, CWnd)
    ON_MESSAGE(WM_SOCKET_DATA, OnSocketData)
    ON_MESSAGE(WM_SOCKET_STATE, OnSocketOther)
    ON_MESSAGE(WM_SOCKET_STATUS, OnSocketStatus)
END_MESSAGE_MAP()

void BM_LoginBehindZeroWords(benchmark::State& state)
{
    // state.range(0) is in megabytes: Arg(8) gives 8 * 1024 * 1024 = 8,388,608 zero bytes before
    // the login frame.
    const size_t nZeroBytes = static_cast<size_t>(state.range(0)) * 1024 * 1024;
    const std::string flood = std::string(nZeroBytes, '\0') + Frame("<LOGIN>1|x");
    for (auto _ : state) {
        CFakeUpdateServer server;
        server.Start();
        CFrameOwner owner;
        owner.CreateEx(0, nullptr, u"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
        CSocketClass socket;
        owner.pSocket = &socket;
        socket.Connect("127.0.0.1", server.GetPort(), owner.GetSafeHwnd());
        // Connecting is done before the clock starts, so only the flood's delivery is measured.
        server.WaitForOpenConnections(1, std::chrono::seconds(10));
        PumpMessagesUntil([&] { return socket.m_bConnected != 0; }, 10000);

        const auto start = std::chrono::steady_clock::now();
        // The push runs on its own thread so this thread can keep pumping messages while the
        // server writes; timing ends at the first delivered frame.
        std::thread pusher([&] { server.Push(flood); });
        PumpMessagesUntil([&] { return owner.nFrames > 0; }, 600000);
        const auto end = std::chrono::steady_clock::now();
        pusher.join();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Stays 0 when the wait ran out before any frame arrived.
        state.counters["arrived"] = owner.nFrames;
        // After Stop, pumping lets messages still queued for owner be handled, and their buffers
        // freed, while owner and socket still exist.
        socket.Stop();
        PumpMessages();
    }
}
BENCHMARK(BM_LoginBehindZeroWords)->Arg(8)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Registered with a template at the start of BM_MessageBoxFlood so DoModal has a layout to build.
constexpr UINT IDD_FLOOD = 9201;
const char16_t kCaption[] = u"Server message";

class CFloodDlg : public CDialog {
public:
    CFloodDlg() : CDialog(IDD_FLOOD, nullptr) {}
    int nBoxes = 0;
    int nMostNotFreed = 0;
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // As the server client does: each box is opened from a handler of the main window.
        for (int i = 0; i < nBoxes; ++i) {
            MessageBox(u"message", kCaption, MB_OK);
            // After each box is dismissed, keeps the largest count of destroyed windows not yet
            // freed.
            nMostNotFreed = std::max(nMostNotFreed, GetDestroyedWindowsNotFreed());
        }
        // Ending from OnInitDialog makes DoModal return as soon as every box has been dismissed.
        EndDialog(IDOK);
        return TRUE;
    }
};

// Dismisses every box as soon as it shows.
class CPresser : public CWnd {
public:
    // Runs every millisecond (SetTimer(1, 1)) and presses Escape on whichever box shows kCaption.
    void OnTimer(UINT_PTR)
    {
        if (HWND box = FindWindow(nullptr, kCaption))
            SimulateKey(box, VK_ESCAPE);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CPresser, CWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

long PeakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes and only ever grows, so two readings bound the growth between
    // them.
    return usage.ru_maxrss;
}

void BM_MessageBoxFlood(benchmark::State& state)
{
    CDialogTemplate t;
    t.strCaption = u"Main";
    t.sizeClient = CSize(200, 100);
    RegisterDialogTemplate(IDD_FLOOD, t);
    SetMessageBoxResponder(nullptr);
    CPresser presser;
    presser.CreateEx(0, nullptr, u"presser", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
    presser.SetTimer(1, 1);
    for (auto _ : state) {
        const long nBeforeKb = PeakResidentKb();
        CFloodDlg dlg;
        dlg.nBoxes = static_cast<int>(state.range(0));
        dlg.DoModal();
        state.counters["boxes_not_freed_at_most"] = dlg.nMostNotFreed;
        // For example, 120,000 KB before and 150,720 KB after gives 30,720 / 1024 = 30 MB.
        state.counters["peak_rss_growth_MB"] = static_cast<double>(PeakResidentKb() - nBeforeKb) / 1024.0;
        state.counters["peak_rss_MB"] = static_cast<double>(PeakResidentKb()) / 1024.0;
    }
    presser.DestroyWindow();
}
// One iteration of 3,000 boxes, timed in real time because each box waits on the presser's timer.
BENCHMARK(BM_MessageBoxFlood)->Arg(3000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
