// Tests of windows and messages: handles, posting and sending across threads, message maps,
// reflection, key filtering, geometry and timers on the clock seam.
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/drives.h"
#include "platform/core/thread.h"
#include "platform/ui/app.h"
#include "platform/ui/button.h"
#include "platform/ui/dc.h"
#include "platform/ui/testing.h"
#include "platform/ui/xprocess.h"
#include "support/window_layer_test.h"

namespace {

// Private message numbers that CRecorder's map sends to OnA, OnB and OnSlow.
constexpr UINT WM_TEST_A = WM_USER + 1;
constexpr UINT WM_TEST_B = WM_USER + 2;
constexpr UINT WM_TEST_SLOW = WM_APP + 3;

// One message as its handler saw it.
struct Received {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

// A top-level window that records what reaches its map.
class CRecorder : public CWnd {
public:
    std::vector<Received> got;
    std::vector<UINT_PTR> timers;
    std::vector<UINT> commands;
    std::vector<UINT> notifies;
    // Atomic because the tests read it after sends that may come from worker threads.
    std::atomic<DWORD> handlerThread{0};
    int keysSeen = 0;
    // When set, PreTranslateMessage swallows Escape key-downs.
    bool eatEscape = false;

    // Visible popup at (10, 10), 200x120, with no parent, unless a caption or style is given.
    BOOL CreateTop(LPCTSTR caption = u"recorder", DWORD style = WS_POPUP | WS_VISIBLE)
    {
        return CreateEx(0, nullptr, caption, style, 10, 10, 200, 120, nullptr, nullptr);
    }

    LRESULT OnA(WPARAM wp, LPARAM lp)
    {
        got.push_back({WM_TEST_A, wp, lp});
        handlerThread = GetCurrentThreadId();
        // Returns twice wParam, so a send of 21 must come back as 42 if it was handled.
        return static_cast<LRESULT>(wp * 2);
    }
    LRESULT OnB(WPARAM wp, LPARAM lp)
    {
        got.push_back({WM_TEST_B, wp, lp});
        return 0;
    }
    // The 50 ms sleep makes a worker's send stay blocked long enough to be seen; 77 is the result
    // the worker must get back.
    LRESULT OnSlow(WPARAM wp, LPARAM lp)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        got.push_back({WM_TEST_SLOW, wp, lp});
        return 77;
    }
    void OnTimer(UINT_PTR id) { timers.push_back(id); }
    void OnButton7() { commands.push_back(7); }
    // The value written to *result becomes the return value of the WM_NOTIFY send, 5 here.
    void OnTabNotify(NMHDR* nm, LRESULT* result)
    {
        notifies.push_back(nm->code);
        *result = 5;
    }
    // Counts every key-down that passes through this window. Returning TRUE marks the message as
    // handled, so nothing further processes it; anything else goes on to the base class.
    BOOL PreTranslateMessage(MSG* pMsg) override
    {
        if (pMsg->message == WM_KEYDOWN) {
            ++keysSeen;
            if (eatEscape && pMsg->wParam == VK_ESCAPE)
                return TRUE;
        }
        return CWnd::PreTranslateMessage(pMsg);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CRecorder, CWnd)
    ON_MESSAGE(WM_TEST_A, OnA)
    ON_MESSAGE(WM_TEST_B, OnB)
    ON_MESSAGE(WM_TEST_SLOW, OnSlow)
    ON_WM_TIMER()
    ON_BN_CLICKED(7, OnButton7)
    ON_NOTIFY(NM_CLICK, 9, OnTabNotify)
END_MESSAGE_MAP()

// A control that handles its own click notification (reflection).
class CSelfButton : public CButton {
public:
    int reflected = 0;
    void OnReflectedClick() { ++reflected; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSelfButton, CButton)
    ON_CONTROL_REFLECT(BN_CLICKED, OnReflectedClick)
END_MESSAGE_MAP()

class WindowTest : public vexa_test::CWindowLayerTest {};

TEST_F(WindowTest, HandlesAreKnownUntilDestroyed)
{
    CRecorder w;
    ASSERT_TRUE(w.CreateTop());
    const HWND h = w.m_hWnd;
    EXPECT_TRUE(IsWindow(h));
    EXPECT_EQ(CWnd::FromHandle(h), &w);
    EXPECT_TRUE(w.DestroyWindow());
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(w.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandle(h), nullptr);
    EXPECT_FALSE(IsWindow(nullptr));
}

TEST_F(WindowTest, PostedMessagesArriveInOrder)
{
    CRecorder w;
    ASSERT_TRUE(w.CreateTop());
    // Alternates A and B, with wParam i and lParam 100 + i, so the order of arrival can be checked
    // message by message.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(w.PostMessage(i % 2 ? WM_TEST_B : WM_TEST_A, static_cast<WPARAM>(i), 100 + i));
    EXPECT_TRUE(w.got.empty());  // nothing runs before a loop dispatches
    PumpMessages();
    ASSERT_EQ(w.got.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w.got[static_cast<size_t>(i)].msg, static_cast<UINT>(i % 2 ? WM_TEST_B : WM_TEST_A));
        EXPECT_EQ(w.got[static_cast<size_t>(i)].wp, static_cast<WPARAM>(i));
    }
}

TEST_F(WindowTest, PostFromWorkersKeepsEachThreadsOrder)
{
    CRecorder w;
    ASSERT_TRUE(w.CreateTop());
    const HWND h = w.m_hWnd;
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([h, t] {
            for (int i = 0; i < 50; ++i)
                PostMessage(h, WM_TEST_A, static_cast<WPARAM>(t * 1000 + i), 0);
        });
    for (auto& t : workers)
        t.join();
    PumpMessages();
    ASSERT_EQ(w.got.size(), 150u);
    // Only the order within each thread is checked; how the three threads interleave is left free.
    int last[3] = {-1, -1, -1};
    for (const auto& r : w.got) {
        const int t = static_cast<int>(r.wp / 1000), i = static_cast<int>(r.wp % 1000);
        EXPECT_GT(i, last[t]);
        last[t] = i;
    }
}

TEST_F(WindowTest, PostToDestroyedWindowFailsAtOnce)
{
    CRecorder w;
    ASSERT_TRUE(w.CreateTop());
    const HWND h = w.m_hWnd;
    w.DestroyWindow();
    // The poster learns at once that nobody will free its payload.
    auto* payload = new int(5);
    const BOOL posted = PostMessage(h, WM_TEST_A, 0, reinterpret_cast<LPARAM>(payload));
    EXPECT_FALSE(posted);
    if (!posted)
        delete payload;
    // A post from a worker thread to the dead handle must fail in the same way.
    std::thread worker([h] { EXPECT_FALSE(PostMessage(h, WM_TEST_A, 0, 0)); });
    worker.join();
    EXPECT_FALSE(w.PostMessage(WM_TEST_A));  // the object has no window any more
}

TEST_F(WindowTest, QueuedMessagesOfADestroyedWindowAreDropped)
{
    // Allocated on the heap so the object is already deleted when the queued message would be
    // dispatched; pumping must not reach it.
    auto* w = new CRecorder;
    ASSERT_TRUE(w->CreateTop());
    w->PostMessage(WM_TEST_A, 1, 0);
    w->DestroyWindow();
    delete w;
    EXPECT_NO_FATAL_FAILURE(PumpMessages());
}

// Global because the drop procedure is a plain function with no context.
std::vector<std::pair<UINT, LPARAM>> g_dropped;
void RecordDropped(UINT msg, WPARAM, LPARAM lp) { g_dropped.emplace_back(msg, lp); }

TEST_F(WindowTest, PayloadsOfUndeliverableMessagesGoToTheirDropProcedure)
{
    g_dropped.clear();
    // Registered for WM_TEST_A only, so B's payload 12 must not appear in g_dropped.
    SetDroppedMessageProc(WM_TEST_A, RecordDropped);
    // Queued for a window that is destroyed before the message is dispatched.
    auto* w = new CRecorder;
    ASSERT_TRUE(w->CreateTop());
    ASSERT_TRUE(w->PostMessage(WM_TEST_A, 0, 11));
    ASSERT_TRUE(w->PostMessage(WM_TEST_B, 0, 12));  // no procedure: dropped as it is
    w->DestroyWindow();
    delete w;
    PumpMessages();
    // Still queued when the layer shuts down.
    CRecorder w2;
    ASSERT_TRUE(w2.CreateTop());
    ASSERT_TRUE(w2.PostMessage(WM_TEST_A, 0, 13));
    // Shuts the layer down with lParam 13 still queued for w2, so the drop procedure also runs at
    // shutdown. It is unregistered afterwards so later tests are not affected.
    AfxWinTerm();
    SetDroppedMessageProc(WM_TEST_A, nullptr);
    EXPECT_EQ(g_dropped, (std::vector<std::pair<UINT, LPARAM>>{{WM_TEST_A, 11}, {WM_TEST_A, 13}}));
}

TEST_F(WindowTest, SendOnTheUserInterfaceThreadIsADirectCall)
{
    CRecorder w;
    ASSERT_TRUE(w.CreateTop());
    // A send on the UI thread runs OnA at once: 21 * 2 = 42, and handlerThread is the test's own
    // thread.
    EXPECT_EQ(w.SendMessage(WM_TEST_A, 21, 0), 42);
    ASSERT_EQ(w.got.size(), 1u);
    EXPECT_EQ(w.handlerThread.load(), GetCurrentThreadId());
}

TEST_F(WindowTest, SendFromAWorkerBlocksUntilHandledOnTheUserInterfaceThread)
{
    CRecorder w;
    ASSERT_TRUE(w.CreateTop());
    const HWND h = w.m_hWnd;
    std::atomic<bool> returned{false};
    std::atomic<LRESULT> result{0};
    std::thread worker([&] {
        result = SendMessage(h, WM_TEST_SLOW, 3, 0);
        returned = true;
    });
    // For these 30 ms nothing pumps, so the worker must still be waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(returned.load());  // nobody has dispatched it yet
    // Pumps until the worker's send has returned, giving up after 10000 ms.
    ASSERT_TRUE(PumpMessagesUntil([&] { return returned.load(); }, 10000));
    worker.join();
    EXPECT_EQ(result.load(), 77);
    ASSERT_EQ(w.got.size(), 1u);
}

TEST_F(WindowTest, SendFromAWorkerToAGoneWindowFailsAtOnce)
{
    CRecorder w;
    ASSERT_TRUE(w.CreateTop());
    const HWND h = w.m_hWnd;
    w.DestroyWindow();
    std::atomic<LRESULT> result{-1};
    std::thread worker([&] { result = SendMessage(h, WM_TEST_A, 1, 0); });
    worker.join();  // no pumping: it must not wait for the user-interface thread
    // A send to a handle that no longer exists returns 0 without running a handler.
    EXPECT_EQ(result.load(), 0);
}

TEST_F(WindowTest, ASendWaitingWhileTheWindowIsDestroyedReturns)
{
    auto* w = new CRecorder;
    ASSERT_TRUE(w->CreateTop());
    const HWND h = w->m_hWnd;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        SendMessage(h, WM_TEST_A, 1, 0);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The handle is destroyed while the worker is still waiting and the queue was never pumped, so
    // the send must return without OnA ever running.
    w->DestroyWindow();
    worker.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(w->got.empty());
    delete w;
}

TEST_F(WindowTest, UserInterfaceWaitsOnAWorkerKeepDispatching)
{
    CRecorder w;
    ASSERT_TRUE(w.CreateTop());
    const HWND h = w.m_hWnd;
    // Manual-reset event that starts unsignalled. The worker's send needs the UI thread while the
    // UI thread waits on this event, so the wait must keep dispatching or both threads would
    // block.
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        SendMessage(h, WM_TEST_A, 4, 0);  // needs the user-interface thread
        SetEvent(done);
    });
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    worker.join();
    CloseHandle(done);
    ASSERT_EQ(w.got.size(), 1u);
}

TEST_F(WindowTest, ControlNotificationsReachTheParentMapOrTheControlItself)
{
    CRecorder parent;
    ASSERT_TRUE(parent.CreateTop());
    CButton plain;
    ASSERT_TRUE(plain.Create(u"plain", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 60, 20), &parent, 7));
    CSelfButton self;
    // Both buttons use id 7. The plain button's click reaches the parent's OnButton7; the
    // reflecting button handles its own click, so the parent's count stays at 1.
    ASSERT_TRUE(self.Create(u"self", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 30, 60, 50), &parent, 7));
    plain.SendMessage(BM_CLICK);
    EXPECT_EQ(parent.commands.size(), 1u);
    self.SendMessage(BM_CLICK);
    EXPECT_EQ(self.reflected, 1);
    EXPECT_EQ(parent.commands.size(), 1u);  // the control handled it
}

TEST_F(WindowTest, NotificationsFindTheirHandlerByCodeAndId)
{
    CRecorder parent;
    ASSERT_TRUE(parent.CreateTop());
    CWnd child;
    ASSERT_TRUE(child.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &parent, 9));
    // NMHDR fields are window, id and code. Only code NM_CLICK from id 9 has a handler, which sets
    // the result to 5; NM_DBLCLK finds none and the send returns 0.
    NMHDR nm{child.m_hWnd, 9, NM_CLICK};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 9, reinterpret_cast<LPARAM>(&nm)), 5);
    NMHDR other{child.m_hWnd, 9, NM_DBLCLK};
    EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 9, reinterpret_cast<LPARAM>(&other)), 0);
    ASSERT_EQ(parent.notifies.size(), 1u);
    EXPECT_EQ(parent.notifies[0], static_cast<UINT>(NM_CLICK));
}

TEST_F(WindowTest, PreTranslateMessageFiltersKeysFromTheFocusUp)
{
    CRecorder parent;
    ASSERT_TRUE(parent.CreateTop());
    CRecorder child;
    // The child is a CRecorder too, so both windows count key-downs. The key goes first to the
    // focused child, then to the parent.
    ASSERT_TRUE(child.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &parent, 3));
    child.SetFocus();
    parent.eatEscape = true;
    // Escape is seen once by each window and swallowed by the parent. 'A' passes both, so the
    // parent's count goes to 2.
    SimulateKey(child.m_hWnd, VK_ESCAPE);
    EXPECT_EQ(child.keysSeen, 1);
    EXPECT_EQ(parent.keysSeen, 1);
    SimulateKey(child.m_hWnd, 'A', u'a');
    EXPECT_EQ(parent.keysSeen, 2);
}

TEST_F(WindowTest, ChildGeometryIsInTheParentsClientCoordinates)
{
    CRecorder parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"framed", WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 50, 300, 200, nullptr,
                                nullptr));
    CRect wr, cr;
    parent.GetWindowRect(wr);
    parent.GetClientRect(cr);
    EXPECT_EQ(wr, CRect(100, 50, 400, 250));
    // A 3-pixel frame on each side and the caption band on top.
    EXPECT_EQ(cr, CRect(0, 0, 300 - 6, 200 - 6 - GetSystemMetrics(SM_CYCAPTION)));
    CWnd child;
    ASSERT_TRUE(child.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(10, 20, 60, 40), &parent, 1));
    CRect chr;
    child.GetWindowRect(chr);
    // Screen x = 100 + 3 + 10 = 113; y = 50 + 3 + the caption height + 20.
    EXPECT_EQ(chr.TopLeft(), CPoint(100 + 3 + 10, 50 + 3 + GetSystemMetrics(SM_CYCAPTION) + 20));
    CPoint p(0, 0);
    child.ClientToScreen(&p);
    parent.ScreenToClient(&p);
    EXPECT_EQ(p, CPoint(10, 20));
    child.MoveWindow(5, 6, 70, 30);
    child.GetWindowRect(chr);
    parent.ScreenToClient(chr);
    // MoveWindow takes x, y, width and height, so (5, 6, 70, 30) gives the rectangle (5, 6, 75,
    // 36).
    EXPECT_EQ(chr, CRect(5, 6, 75, 36));
}

TEST_F(WindowTest, ShowHideEnableAndText)
{
    CRecorder parent;
    ASSERT_TRUE(parent.CreateTop(u"title", WS_POPUP));
    EXPECT_FALSE(parent.IsWindowVisible());
    CWnd child;
    ASSERT_TRUE(child.Create(nullptr, u"kid", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &parent, 4));
    EXPECT_FALSE(child.IsWindowVisible());  // its parent is hidden
    parent.ShowWindow(SW_SHOW);
    EXPECT_TRUE(child.IsWindowVisible());
    // EnableWindow returns whether the window was disabled before: FALSE the first time, TRUE the
    // second.
    EXPECT_FALSE(child.EnableWindow(FALSE));
    EXPECT_FALSE(child.IsWindowEnabled());
    EXPECT_TRUE(child.EnableWindow(TRUE));  // it was disabled
    CString text;
    parent.GetWindowText(text);
    EXPECT_EQ(text, CString(u"title"));
    parent.SetWindowText(u"other");
    parent.GetWindowText(text);
    EXPECT_EQ(text, CString(u"other"));
    EXPECT_EQ(parent.GetDlgItem(4), &child);
    EXPECT_EQ(child.GetParent(), &parent);
    EXPECT_EQ(child.GetDlgCtrlID(), 4);
}

TEST_F(WindowTest, TimersFollowTheFakeClock)
{
    CFakeClock clock;
    CClockOverride use(&clock);
    CRecorder w;
    ASSERT_TRUE(w.CreateTop());
    // SetTimer returns the id it was given, so 60000 and 100 come back unchanged.
    ASSERT_EQ(w.SetTimer(60000, 60000), 60000u);
    ASSERT_EQ(w.SetTimer(100, 100), 100u);
    PumpMessages();
    EXPECT_TRUE(w.timers.empty());
    // 150 ms is one period of the 100 ms timer and less than the 60000 ms one, so only timer 100
    // fires.
    clock.Advance(150);
    PumpMessages();
    ASSERT_EQ(w.timers.size(), 1u);
    EXPECT_EQ(w.timers[0], 100u);
    clock.Advance(60000);  // the heartbeat is due; the fast timer fell behind and fires once
    PumpMessages();
    // After 60150 ms the list holds the first tick of timer 100, one heartbeat and a single late
    // tick of timer 100: 3 in all.
    ASSERT_EQ(w.timers.size(), 3u);
    EXPECT_EQ(std::count(w.timers.begin(), w.timers.end(), UINT_PTR(60000)), 1);
    EXPECT_TRUE(w.KillTimer(60000));
    // A second kill of the same id finds no timer and returns FALSE.
    EXPECT_FALSE(w.KillTimer(60000));
    clock.Advance(60000);
    PumpMessages();
    EXPECT_EQ(std::count(w.timers.begin(), w.timers.end(), UINT_PTR(60000)), 1);
}

TEST_F(WindowTest, TimersDieWithTheirWindow)
{
    CFakeClock clock;
    CClockOverride use(&clock);
    auto* w = new CRecorder;
    ASSERT_TRUE(w->CreateTop());
    const HWND h = w->m_hWnd;
    w->SetTimer(1, 10);
    w->DestroyWindow();
    delete w;
    clock.Advance(100);
    EXPECT_NO_FATAL_FAILURE(PumpMessages());
    // Once the window is gone its handle is refused, and SetTimer returns 0.
    EXPECT_EQ(SetTimer(h, 2, 10, nullptr), 0u);
}

class CDestroyLog : public CWnd {
public:
    // Points at a vector owned by the running test; the test must set it before any of these
    // windows is destroyed.
    static std::vector<std::string>* log;
    std::string name;
    void OnDestroy() { log->push_back("destroy " + name); }
    void OnNcDestroy()
    {
        log->push_back("ncdestroy " + name);
        CWnd::OnNcDestroy();
    }
    // Logs only; the objects live on the test's stack and are not deleted here.
    void PostNcDestroy() override { log->push_back("post " + name); }
    DECLARE_MESSAGE_MAP()
};
std::vector<std::string>* CDestroyLog::log = nullptr;
BEGIN_MESSAGE_MAP(CDestroyLog, CWnd)
    ON_WM_DESTROY()
    ON_WM_NCDESTROY()
END_MESSAGE_MAP()

TEST_F(WindowTest, DestructionOrderParentFirstThenChildrenNcDestroyChildrenFirst)
{
    std::vector<std::string> log;
    CDestroyLog::log = &log;
    CDestroyLog parent, child;
    parent.name = "parent";
    child.name = "child";
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"p", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    ASSERT_TRUE(child.Create(nullptr, u"", WS_CHILD, CRect(0, 0, 5, 5), &parent, 1));
    // Destroying the parent must also destroy the child: WM_DESTROY reaches the parent first,
    // WM_NCDESTROY and PostNcDestroy reach the child first.
    parent.DestroyWindow();
    const std::vector<std::string> want = {"destroy parent", "destroy child",    "ncdestroy child",
                                           "post child",     "ncdestroy parent", "post parent"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(child.m_hWnd, nullptr);
}

TEST_F(WindowTest, FindWindowByCaption)
{
    CRecorder a, b;
    ASSERT_TRUE(a.CreateTop(u"first caption"));
    ASSERT_TRUE(b.CreateTop(u"second caption", WS_POPUP));
    EXPECT_EQ(FindWindow(nullptr, u"second caption"), b.m_hWnd);  // hidden ones too
    EXPECT_EQ(FindWindow(nullptr, u"first caption"), a.m_hWnd);
    b.SetWindowText(u"renamed");
    EXPECT_EQ(FindWindow(nullptr, u"second caption"), nullptr);
}

// Records mouse messages, hover tracking and device changes.
class CMouseLog : public CWnd {
public:
    std::vector<UINT> msgs;
    std::vector<UINT> devices;
    CPoint last;
    void OnLButtonDown(UINT, CPoint p)
    {
        msgs.push_back(WM_LBUTTONDOWN);
        last = p;
    }
    void OnLButtonUp(UINT, CPoint) { msgs.push_back(WM_LBUTTONUP); }
    void OnLButtonDblClk(UINT, CPoint) { msgs.push_back(WM_LBUTTONDBLCLK); }
    void OnMouseMove(UINT, CPoint p)
    {
        msgs.push_back(WM_MOUSEMOVE);
        last = p;
        // Asks for WM_MOUSELEAVE; the request is renewed on each move, so leaving after any move
        // is reported.
        TRACKMOUSEEVENT t{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
        TrackMouseEvent(&t);
    }
    void OnMouseLeave() { msgs.push_back(WM_MOUSELEAVE); }
    // Records the event type; TRUE is returned for every device event.
    BOOL OnDeviceChange(UINT nEventType, DWORD_PTR)
    {
        devices.push_back(nEventType);
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CMouseLog, CWnd)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_DEVICECHANGE()
END_MESSAGE_MAP()

TEST_F(WindowTest, MouseMessagesWithDoubleClicksAndLeaveTracking)
{
    CMouseLog parent, a, b;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"p", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    ASSERT_TRUE(a.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &parent, 1));
    ASSERT_TRUE(b.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(100, 0, 150, 50), &parent, 2));
    SimulateMouse(a.m_hWnd, WM_LBUTTONDOWN, CPoint(7, 9));
    SimulateMouse(a.m_hWnd, WM_LBUTTONUP, CPoint(7, 9));
    SimulateMouse(a.m_hWnd, WM_LBUTTONDBLCLK, CPoint(7, 9));
    SimulateMouse(a.m_hWnd, WM_LBUTTONUP, CPoint(7, 9));
    EXPECT_EQ(a.msgs, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    EXPECT_EQ(a.last, CPoint(7, 9));
    a.msgs.clear();
    SimulateMouse(a.m_hWnd, WM_MOUSEMOVE, CPoint(10, 10));
    SimulateMouse(b.m_hWnd, WM_MOUSEMOVE, CPoint(10, 10));  // the pointer moved on to b
    // The leave notice is checked only after pumping, so it may be queued rather than sent
    // directly.
    PumpMessages();
    EXPECT_EQ(a.msgs, (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSELEAVE}));
    EXPECT_EQ(b.msgs, (std::vector<UINT>{WM_MOUSEMOVE}));
}

TEST_F(WindowTest, CapturedMouseMessagesGoToTheCapturingWindow)
{
    CMouseLog parent, a, b;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"p", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    ASSERT_TRUE(a.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &parent, 1));
    ASSERT_TRUE(b.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(100, 0, 150, 50), &parent, 2));
    // While a holds the capture, a press aimed at b goes to a instead.
    a.SetCapture();
    SimulateMouse(b.m_hWnd, WM_LBUTTONDOWN, CPoint(5, 5));
    EXPECT_TRUE(b.msgs.empty());
    ASSERT_EQ(a.msgs.size(), 1u);
    // b sits at x 100 in the parent and a at x 0, so b's point (5, 5) is (105, 5) for a.
    EXPECT_EQ(a.last, CPoint(105, 5));  // in a's coordinates
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowTest, DriveChangesArePostedToTopLevelWindows)
{
    // Test provider through which drives are added and removed; it is cleared again before the
    // checks.
    CTestDriveProvider drives;
    SetDriveProvider(&drives);
    CMouseLog top, child;
    ASSERT_TRUE(top.CreateEx(0, nullptr, u"top", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr));
    ASSERT_TRUE(child.Create(nullptr, u"", WS_CHILD, CRect(0, 0, 5, 5), &top, 1));
    std::thread other([&] { drives.AddDrive(u"/media/user/CARD"); });  // raised off the UI thread
    other.join();
    // Removal is raised on the UI thread itself, while arrival came from another thread; both must
    // arrive after pumping, in order.
    drives.RemoveDrive(u"/media/user/CARD");
    PumpMessages();
    SetDriveProvider(nullptr);
    EXPECT_EQ(top.devices, (std::vector<UINT>{DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}));
    // Only top-level windows are told of drive changes; the child's list stays empty.
    EXPECT_TRUE(child.devices.empty());
}

}  // namespace
