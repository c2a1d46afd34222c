// The user-interface thread: Qt application, message queues, timers, pumps and CWinApp.
#include "platform/ui/app.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/drives.h"
#include "platform/core/lasterror.h"
#include "platform/core/module.h"
#include "platform/core/thread.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input_qt_p.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/paint_qt_p.h"
#include "platform/ui/resource.h"
#include "platform/ui/windowimpl_qt_p.h"
#include "platform/ui/xprocess_p.h"

namespace vx {

namespace {

// Three private event types: one drains the queues, one drains them and paints at low priority,
// and one restarts the timer on the UI thread for callers on other threads.
const QEvent::Type kPumpEvent = static_cast<QEvent::Type>(QEvent::User + 0x4C1);
const QEvent::Type kPaintEvent = static_cast<QEvent::Type>(QEvent::User + 0x4C2);
const QEvent::Type kRearmEvent = static_cast<QEvent::Type>(QEvent::User + 0x4C3);

// time is the tick count at posting and becomes the MSG time.
struct Posted {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    DWORD time;
};

// Holds either a function, from RunOnUiThread, or a window message, from SendMessage. done and
// result are guarded by g_queueLock and announced through g_sentDone; the waiting thread and the
// queue share the object.
struct SentCall {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wp = 0;
    LPARAM lp = 0;
    std::function<void()> fn;
    bool done = false;
    LRESULT result = 0;
};

// Keyed by window and id. start is reset each time the timer fires; order is set when the timer is
// first created and kept when it is replaced, so a timer killed and created again is never
// mistaken for its stale copy.
struct TimerRec {
    HWND hwnd;
    UINT_PTR id;
    UINT period;
    DWORD start;
    TIMERPROC proc;
    uint64_t order;
};

// 0 until EnsureUiThread names the thread that runs Qt.
std::atomic<DWORD> g_uiThread{0};
// Each flag lets at most one pump or paint event wait in Qt's queue; the handler clears it before
// draining, so a post made during the drain queues another.
std::atomic<bool> g_pumpPending{false};
std::atomic<bool> g_paintPending{false};
// Set by WM_QUIT and never cleared, so a Run that starts after the quit returns at once.
std::atomic<bool> g_quit{false};
std::atomic<int> g_quitCode{0};
// Counts every send, posted message and timer dispatched; PumpMessages compares it between rounds
// to see whether anything happened.
std::atomic<uint64_t> g_dispatched{0};

// Guards g_posted, g_sent, g_droppedProcs, and the done and result fields of queued calls.
std::mutex g_queueLock;
std::condition_variable g_sentDone;
std::deque<Posted> g_posted;
// Message number -> what frees the payload of such a message when it cannot be delivered.
std::map<UINT, DROPPEDMSGPROC> g_droppedProcs;
std::deque<std::shared_ptr<SentCall>> g_sent;

std::mutex g_timerLock;
std::vector<TimerRec> g_timers;
uint64_t g_timerOrder = 0;
// Ids for thread timers set with id 0 count up from here; the first is 0x7F01.
UINT_PTR g_nextThreadTimer = 0x7F00;

// Nesting depth of dispatch on this thread. Buried widgets are deleted only at depth 0, so no
// widget is freed while a handler of its own may still be on the stack.
thread_local int t_depth = 0;
struct BuriedWidget {
    QPointer<QWidget> widget;
    uintptr_t nHandle = 0;  // the handle its window had
};
// Touched only on the UI thread, so it needs no lock.
std::vector<BuriedWidget> g_graveyard;
// The innermost loop started by CWinApp::Run; WM_QUIT exits it.
QEventLoop* g_mainLoop = nullptr;
bool g_layerMadeApp = false;
bool g_watchingDrives = false;

// Global objects of the program (the log above all) may wait on the UI thread while they are
// destroyed at exit. This object is built after the layer's queues, so it is destroyed before
// them: from then on a wait no longer dispatches into containers that are gone.
struct DispatchLifetime {
    ~DispatchLifetime() { SetWaitDispatcher(nullptr); }
} g_dispatchLifetime;

// Arrivals and removals of removable drives reach every top-level window as WM_DEVICECHANGE
// (posted: the watcher runs on a thread of its own; only the event kind is carried).
void StartDriveWatch()
{
    // Runs once until StopDriveWatch; both EnsureUiThread and AfxWinInit call it.
    if (g_watchingDrives)
        return;
    g_watchingDrives = true;
    SetDriveChangeCallback([](UINT nEvent, const CString&) { PostToTopLevels(WM_DEVICECHANGE, nEvent, 0); });
}

void StopDriveWatch()
{
    if (!g_watchingDrives)
        return;
    g_watchingDrives = false;
    SetDriveChangeCallback(nullptr);
}

class PumpObject;
PumpObject* g_pump = nullptr;
QTimer* g_timer = nullptr;

int DrainSent();
int DrainPosted();
int DispatchDueTimers();

// Created on the UI thread by EnsureUiThread, so Qt delivers its three event types there.
class PumpObject : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == kPumpEvent) {
            g_pumpPending.store(false);
            DispatchDepthGuard();
            return true;
        }
        if (e->type() == kPaintEvent) {
            g_paintPending.store(false);
            {
                DispatchDepth depth;
                DrainSent();
                DrainPosted();
                // The paint event paints as well; the pump event only asks for one, at low
                // priority, so input and messages are handled first.
                DispatchAllPaints();
            }
            if (t_depth == 0)
                FlushGraveyard();
            return true;
        }
        if (e->type() == kRearmEvent) {
            RearmTimers();
            return true;
        }
        return QObject::event(e);
    }

private:
    static void DispatchDepthGuard()
    {
        {
            DispatchDepth depth;
            DrainSent();
            DrainPosted();
            if (HasPendingPaints())
                NotifyPaintPending();
        }
        if (t_depth == 0)
            FlushGraveyard();
    }
};

// Callable from any thread; before EnsureUiThread there is no pump object, and queued messages
// wait for the first pump.
void WakeUi()
{
    if (g_pump && !g_pumpPending.exchange(true))
        QCoreApplication::postEvent(g_pump, new QEvent(kPumpEvent));
}

void CountDispatch() { g_dispatched.fetch_add(1); }

// Takes one call at a time and releases the lock while running it, so a call sent from inside a
// handler is run in the same drain; the loop ends only when the queue is empty. A call for a
// window that no longer exists gets 0. notify_all wakes every waiter, and each checks its own done
// flag.
int DrainSent()
{
    int n = 0;
    for (;;) {
        std::shared_ptr<SentCall> call;
        {
            std::lock_guard<std::mutex> g(g_queueLock);
            if (g_sent.empty())
                break;
            call = g_sent.front();
            g_sent.pop_front();
        }
        LRESULT result = 0;
        if (call->fn)
            call->fn();
        else if (Exists(call->hwnd))
            result = CallWindowProcOf(call->hwnd, call->msg, call->wp, call->lp);
        {
            std::lock_guard<std::mutex> g(g_queueLock);
            call->result = result;
            call->done = true;
        }
        g_sentDone.notify_all();
        CountDispatch();
        ++n;
    }
    return n;
}

// Looks the handler up under the lock but calls it outside. Thread messages, those with no window,
// are never handed to it.
void Dropped(const Posted& p)
{
    DROPPEDMSGPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> g(g_queueLock);
        auto it = g_droppedProcs.find(p.msg);
        if (it != g_droppedProcs.end())
            proc = it->second;
    }
    if (proc && p.hwnd)
        proc(p.msg, p.wp, p.lp);
}

// Thread messages other than WM_QUIT are discarded. WM_QUIT keeps its code for ExitInstance and
// ends the innermost Run loop.
void DispatchQueued(const Posted& p)
{
    MSG msg{p.hwnd, p.msg, p.wp, p.lp, p.time, POINT{0, 0}};
    if (!p.hwnd) {
        if (p.msg == WM_QUIT) {
            g_quitCode.store(static_cast<int>(p.wp));
            g_quit.store(true);
            if (g_mainLoop)
                g_mainLoop->exit(static_cast<int>(p.wp));
        }
        return;
    }
    if (!Exists(p.hwnd)) {
        Dropped(p);  // the window went away after the post
        return;
    }
    if (RunPreTranslate(&msg))
        return;
    // Checked again because pre-translation may have destroyed the window.
    if (Exists(p.hwnd))
        CallWindowProcOf(p.hwnd, p.msg, p.wp, p.lp);
}

// The messages queued when the drain starts; later ones wait for the next round, so a window
// that keeps posting to itself cannot starve input and paints.
int DrainPosted()
{
    size_t count;
    {
        std::lock_guard<std::mutex> g(g_queueLock);
        count = g_posted.size();
    }
    int n = 0;
    for (size_t i = 0; i < count; ++i) {
        Posted p;
        {
            std::lock_guard<std::mutex> g(g_queueLock);
            // A nested drain, started by a handler, may already have taken the rest.
            if (g_posted.empty())
                break;
            p = g_posted.front();
            g_posted.pop_front();
        }
        DispatchQueued(p);
        CountDispatch();
        ++n;
    }
    {
        std::lock_guard<std::mutex> g(g_queueLock);
        // Whatever arrived during the drain gets a pump event of its own.
        if (!g_posted.empty() || !g_sent.empty())
            WakeUi();
    }
    return n;
}

// Timers run only when nothing is queued, so WM_TIMER yields to posted and sent messages.
bool PostedEmpty()
{
    std::lock_guard<std::mutex> g(g_queueLock);
    return g_posted.empty() && g_sent.empty();
}

// Due timers are copied under the lock and sorted by due time, with ties broken by creation order.
// For example, start 1000 with period 50 (due 1050) fires before start 990 with period 100 (due
// 1090). Before firing, each must still exist, since an earlier callback may have killed it, and
// its period restarts from the moment of dispatch, so a timer late by several periods fires once.
int DispatchDueTimers()
{
    const DWORD now = GetTickCount();
    std::vector<TimerRec> due;
    {
        std::lock_guard<std::mutex> g(g_timerLock);
        for (auto& t : g_timers) {
            // Unsigned subtraction keeps the test right across tick wrap.
            if (static_cast<DWORD>(now - t.start) >= t.period)
                due.push_back(t);
        }
    }
    std::sort(due.begin(), due.end(), [](const TimerRec& a, const TimerRec& b) {
        const DWORD da = a.start + a.period, db = b.start + b.period;
        // The difference is compared as signed so a due time just past the wrap still sorts after
        // one just before it.
        return da != db ? static_cast<int32_t>(da - db) < 0 : a.order < b.order;
    });
    int n = 0;
    for (const auto& d : due) {
        bool alive = false;
        {
            std::lock_guard<std::mutex> g(g_timerLock);
            for (auto& t : g_timers) {
                if (t.hwnd == d.hwnd && t.id == d.id && t.order == d.order) {
                    t.start = GetTickCount();
                    alive = true;
                }
            }
        }
        if (!alive)
            continue;
        if (d.hwnd && !Exists(d.hwnd))
            continue;
        MSG msg{d.hwnd, WM_TIMER, d.id, reinterpret_cast<LPARAM>(d.proc), now, POINT{0, 0}};
        // A timer consumed by pre-translation has still been restarted above.
        if (d.hwnd && RunPreTranslate(&msg))
            continue;
        if (d.proc)
            d.proc(d.hwnd, WM_TIMER, d.id, now);
        else if (Exists(d.hwnd))
            CallWindowProcOf(d.hwnd, WM_TIMER, d.id, 0);
        CountDispatch();
        ++n;
    }
    return n;
}

// Runs when the single-shot QTimer expires; it must be armed again every time, which RearmTimers
// does.
void OnTimerTick()
{
    {
        DispatchDepth depth;
        DrainSent();
        DrainPosted();
        if (PostedEmpty())
            DispatchDueTimers();
    }
    RearmTimers();
    if (t_depth == 0)
        FlushGraveyard();
}

// Installed by EnsureUiThread so a wait on the UI thread keeps Qt events, queues, paints and
// timers moving; processEvents without WaitForMoreEvents returns once nothing is pending.
void UiWaitDispatch(DWORD maxMs)
{
    // One round of everything that is due; the waiting loop of thread.h calls again.
    QCoreApplication::sendPostedEvents();
    if (auto* d = QAbstractEventDispatcher::instance())
        d->processEvents(QEventLoop::AllEvents);
    // Held to the end, so no buried widget is deleted from inside a wait.
    DispatchDepth depth;
    DrainSent();
    DrainPosted();
    DispatchAllPaints();
    if (PostedEmpty())
        DispatchDueTimers();
}

// Starts Qt on the platform the display check chose. Given as "-platform", which Qt takes over
// QT_QPA_PLATFORM, so the environment that programs started from here inherit stays the user's.
// Qt keeps argc and argv for the life of the application object, which is the process's.
void MakeQtApplication(int argc, char** argv, const std::string& strPlatform)
{
    // Static, and each string's data() is writable, as Qt wants; argv ends in a null pointer. For
    // example, {"prog"} with the platform "offscreen" becomes {"prog", "-platform", "offscreen"},
    // so argc is 3.
    static std::vector<std::string> s_args;
    static std::vector<char*> s_argv;
    static int s_argc = 0;
    s_args.assign(argv, argv + argc);
    s_args.push_back("-platform");
    s_args.push_back(strPlatform);
    s_argv.clear();
    for (std::string& arg : s_args)
        s_argv.push_back(arg.data());
    s_argv.push_back(nullptr);
    s_argc = static_cast<int>(s_args.size());
    // Allocated and never deleted.
    new QApplication(s_argc, s_argv.data());
    g_layerMadeApp = true;
    ReleaseDisplayProbe();
}

}  // namespace

DispatchDepth::DispatchDepth() { ++t_depth; }
DispatchDepth::~DispatchDepth() { --t_depth; }
int CurrentDepth() { return t_depth; }

bool IsUi()
{
    const DWORD ui = g_uiThread.load();
    // 0 never matches, so before EnsureUiThread no thread counts as the UI thread.
    return ui != 0 && ui == GetCurrentThreadId();
}

bool HasUiThread() { return g_uiThread.load() != 0; }

// The first thread to call becomes the UI thread, so the first call must come from the thread
// meant to run Qt. An application that AfxWinInit has already built is used as it is.
void EnsureUiThread()
{
    if (g_uiThread.load() != 0)
        return;
    if (!QCoreApplication::instance()) {
        // Tests: without a usable display they run offscreen.
        const DISPLAYCHOICE choice = CheckDisplay();
        static char name[] = "vexa";
        char* argv[] = {name, nullptr};
        MakeQtApplication(1, argv, choice.nState == DISPLAY_READY ? choice.strPlatform : "offscreen");
    }
    g_uiThread.store(GetCurrentThreadId());
    g_pump = new PumpObject;
    g_timer = new QTimer;
    g_timer->setSingleShot(true);
    g_timer->setTimerType(Qt::PreciseTimer);
    // The lambda runs on the UI thread, where the timer lives.
    QObject::connect(g_timer, &QTimer::timeout, [] { OnTimerTick(); });
    SetWaitDispatcher(&UiWaitDispatch);
    StartDriveWatch();
}

void NotifyPaintPending()
{
    // Low priority lets pending input and posted messages run before paints.
    if (g_pump && !g_paintPending.exchange(true))
        QCoreApplication::postEvent(g_pump, new QEvent(kPaintEvent), Qt::LowEventPriority);
}

void RearmTimers()
{
    if (!g_timer)
        return;
    // A QTimer may be started only from its own thread, so other threads post a request instead.
    if (!IsUi()) {
        QCoreApplication::postEvent(g_pump, new QEvent(kRearmEvent));
        return;
    }
    DWORD wait = INFINITE;
    bool any = false;
    {
        std::lock_guard<std::mutex> g(g_timerLock);
        const DWORD now = GetTickCount();
        for (const auto& t : g_timers) {
            any = true;
            const DWORD elapsed = now - t.start;
            // An overdue timer gives 0. For example, a period of 100 with 30 elapsed leaves 70.
            const DWORD left = elapsed >= t.period ? 0 : t.period - elapsed;
            wait = std::min(wait, left);
        }
    }
    if (!any) {
        g_timer->stop();
        return;
    }
    // A fake clock moves without telling anyone: look at it every few milliseconds.
    if (!IsRealClock(GetClock()))
        wait = std::min<DWORD>(wait, 5);
    // The 60-second cap keeps the conversion to int in range and has long timers rechecked every
    // minute.
    g_timer->start(static_cast<int>(std::min<DWORD>(wait, 60000)));
}

// Hidden at once and deleted later at depth 0; the handle number lets FlushGraveyardFrom pick
// widgets by age.
void Bury(QWidget* widget, HWND h)
{
    if (!widget)
        return;
    widget->hide();
    g_graveyard.push_back(BuriedWidget{widget, reinterpret_cast<uintptr_t>(h)});
}

void FlushGraveyard() { FlushGraveyardFrom(0); }

// Deletes every widget buried with a handle at or above nFirstHandle, so 0 deletes all; the others
// stay in their order. It repeats until a pass finds nothing to delete.
void FlushGraveyardFrom(uintptr_t nFirstHandle)
{
    for (;;) {
        // Taken out first: deleting a widget may bury more.
        std::vector<BuriedWidget> dead;
        auto keep = std::stable_partition(g_graveyard.begin(), g_graveyard.end(),
                                          [&](const BuriedWidget& b) { return b.nHandle < nFirstHandle; });
        if (keep == g_graveyard.end())
            return;
        dead.assign(std::make_move_iterator(keep), std::make_move_iterator(g_graveyard.end()));
        g_graveyard.erase(keep, g_graveyard.end());
        for (auto& b : dead)
            delete b.widget.data();  // QPointer: a child already deleted with its parent is null
    }
}

int BuriedCount() { return static_cast<int>(g_graveyard.size()); }

// Releases senders still queued for a window, each getting 0; function calls and a send already
// running are not affected.
void FailSendsTo(HWND h)
{
    {
        std::lock_guard<std::mutex> g(g_queueLock);
        for (auto it = g_sent.begin(); it != g_sent.end();) {
            if ((*it)->hwnd == h && !(*it)->fn) {
                (*it)->done = true;
                (*it)->result = 0;
                it = g_sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    g_sentDone.notify_all();
}

void KillTimersOf(HWND h)
{
    std::lock_guard<std::mutex> g(g_timerLock);
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [h](const TimerRec& t) { return t.hwnd == h; }),
                   g_timers.end());
}

}  // namespace vx

using namespace vx;

// --- Posting and sending ---------------------------------------------------------------------------------
BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Windows of another process are handed to the cross-process path.
    if (hWnd && IsRemoteWindowVx(hWnd))
        return RemotePostMessageVx(hWnd, Msg, wParam, lParam);
    if (hWnd && !Exists(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A thread message before any UI thread exists fails without setting the last error.
    if (!hWnd && g_uiThread.load() == 0)
        return FALSE;
    {
        std::lock_guard<std::mutex> g(g_queueLock);
        g_posted.push_back(Posted{hWnd, Msg, wParam, lParam, GetTickCount()});
    }
    WakeUi();
    return TRUE;
}

// From the UI thread the window procedure is called directly. From another thread the call is
// queued, and the caller waits without a time-out until the UI thread runs it or FailSendsTo or
// AfxWinTerm releases it with 0.
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!Exists(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (IsUi())
        return CallWindowProcOf(hWnd, Msg, wParam, lParam);
    auto call = std::make_shared<SentCall>();
    call->hwnd = hWnd;
    call->msg = Msg;
    call->wp = wParam;
    call->lp = lParam;
    {
        std::lock_guard<std::mutex> g(g_queueLock);
        // Checked again under the lock that destruction takes to fail waiting sends.
        if (!Exists(hWnd))
            return 0;
        g_sent.push_back(call);
    }
    WakeUi();
    std::unique_lock<std::mutex> lk(g_queueLock);
    // The result is read under the same lock that the UI thread sets it under.
    g_sentDone.wait(lk, [&] { return call->done; });
    return call->result;
}

void RunOnUiThread(const std::function<void()>& fn)
{
    // With no UI thread yet, the function runs at once on the calling thread.
    if (IsUi() || g_uiThread.load() == 0) {
        fn();
        return;
    }
    auto call = std::make_shared<SentCall>();
    call->fn = fn;
    {
        std::lock_guard<std::mutex> g(g_queueLock);
        g_sent.push_back(call);
    }
    WakeUi();
    std::unique_lock<std::mutex> lk(g_queueLock);
    g_sentDone.wait(lk, [&] { return call->done; });
}

// Counts queued sends and function calls, not posted messages.
size_t PendingUiCalls()
{
    std::lock_guard<std::mutex> g(g_queueLock);
    return g_sent.size();
}

// Thread messages are accepted even before the UI thread exists; the pump wake is done inline
// because the queue lock is already held.
void PostQuitMessage(int nExitCode)
{
    std::lock_guard<std::mutex> g(g_queueLock);
    g_posted.push_back(Posted{nullptr, WM_QUIT, static_cast<WPARAM>(nExitCode), 0, GetTickCount()});
    if (g_pump && !g_pumpPending.exchange(true))
        QCoreApplication::postEvent(g_pump, new QEvent(kPumpEvent));
}

// --- Timers -------------------------------------------------------------------------------------------------
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    if (hWnd && !Exists(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A thread timer needs a callback to run.
    if (!hWnd && !lpTimerFunc)
        return 0;
    EnsureUiThread();
    // 0 becomes 10 ms, and the upper bound keeps the period a positive int.
    uElapse = std::clamp<UINT>(uElapse, 10, 0x7FFFFFFF);
    UINT_PTR id = nIDEvent;
    {
        std::lock_guard<std::mutex> g(g_timerLock);
        if (!hWnd && id == 0)
            id = ++g_nextThreadTimer;
        // The same window and id replace the period, start and callback but keep the creation
        // order.
        bool replaced = false;
        for (auto& t : g_timers) {
            if (t.hwnd == hWnd && t.id == id) {
                t.period = uElapse;
                t.start = GetTickCount();
                t.proc = lpTimerFunc;
                replaced = true;
            }
        }
        if (!replaced)
            g_timers.push_back(TimerRec{hWnd, id, uElapse, GetTickCount(), lpTimerFunc, ++g_timerOrder});
    }
    RearmTimers();
    // A window timer set with id 0 still returns 1, because 0 would mean failure.
    return id ? id : 1;
}

// Does not rearm: the QTimer may still fire, find nothing due, and stop in RearmTimers. FALSE when
// no timer matched.
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    bool found = false;
    {
        std::lock_guard<std::mutex> g(g_timerLock);
        auto it = std::remove_if(g_timers.begin(), g_timers.end(),
                                 [&](const TimerRec& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
        found = it != g_timers.end();
        g_timers.erase(it, g_timers.end());
    }
    return found ? TRUE : FALSE;
}

// --- Pumps ----------------------------------------------------------------------------------------------------
BOOL AfxWinInit(int argc, char** argv)
{
    // Without argv the display is checked later in EnsureUiThread, which falls back to offscreen.
    if (g_uiThread.load() == 0 && !QCoreApplication::instance()) {
        const DISPLAYCHOICE choice = CheckDisplay();
        // A program's main says what it needs rather than run where nobody sees it, or let Qt
        // abort on a display it cannot open.
        if (choice.nState != DISPLAY_READY && argc > 0 && argv)
            return FALSE;
        if (argc > 0 && argv)
            MakeQtApplication(argc, argv, choice.strPlatform);
    }
    EnsureUiThread();
    // Starts the drive watch again if AfxWinTerm stopped it.
    if (IsUi())
        StartDriveWatch();
    // FALSE when another thread already owns the UI.
    return IsUi() ? TRUE : FALSE;
}

void AfxWinTerm()
{
    if (!IsUi())
        return;
    // The order matters: the drive watch stops posting first, then windows are destroyed, waiting
    // senders are released with 0, posted messages are dropped through their handlers outside the
    // lock, and timers are cleared.
    StopDriveWatch();
    DestroyAllWindows();
    std::deque<Posted> dropped;
    {
        std::lock_guard<std::mutex> g(g_queueLock);
        for (auto& c : g_sent)
            c->done = true;
        g_sent.clear();
        dropped.swap(g_posted);
    }
    g_sentDone.notify_all();
    for (const Posted& p : dropped)
        Dropped(p);
    {
        std::lock_guard<std::mutex> g(g_timerLock);
        g_timers.clear();
    }
    if (t_depth == 0)
        FlushGraveyard();
}

BOOL AfxIsUiThread() { return IsUi() ? TRUE : FALSE; }

// Rounds continue until one dispatches nothing and leaves no queued message or pending paint, with
// a cap of 10000 rounds so a window that keeps posting to itself cannot hold it forever. Returns
// the number dispatched, and 0 off the UI thread.
int PumpMessages()
{
    EnsureUiThread();
    if (!IsUi())
        return 0;
    const uint64_t before = g_dispatched.load();
    for (int round = 0; round < 10000; ++round) {
        const uint64_t start = g_dispatched.load();
        QCoreApplication::sendPostedEvents();
        if (auto* d = QAbstractEventDispatcher::instance())
            d->processEvents(QEventLoop::AllEvents);
        {
            DispatchDepth depth;
            DrainSent();
            DrainPosted();
            DispatchAllPaints();
            if (PostedEmpty())
                DispatchDueTimers();
        }
        if (g_dispatched.load() == start && PostedEmpty() && !HasPendingPaints())
            break;
    }
    RearmTimers();
    if (t_depth == 0)
        FlushGraveyard();
    return static_cast<int>(g_dispatched.load() - before);
}

// Real time from steady_clock, not the installed clock; at least one pump even for 0 ms.
void PumpMessagesFor(DWORD dwMilliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    do {
        PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
}

// The predicate is checked after each pump, so a time-out of 0 still pumps and checks once.
bool PumpMessagesUntil(const std::function<bool()>& pred, DWORD dwTimeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwTimeoutMs);
    for (;;) {
        PumpMessages();
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// --- CWinApp ------------------------------------------------------------------------------------------------
namespace {
// The most recently constructed application; destroying an older one leaves it alone.
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(LPCTSTR lpszAppName)
{
    if (lpszAppName)
        m_strAppName = lpszAppName;
    // Points into m_strAppName's buffer, so it stays valid only while that string is unchanged.
    m_pszAppName = m_strAppName.GetString();
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
// The code carried by WM_QUIT, or 0 if none has come.
int CWinApp::ExitInstance() { return g_quitCode.load(); }

int CWinApp::Run()
{
    EnsureUiThread();
    if (!g_quit.load()) {
        QEventLoop loop;
        // Saved and restored so nested Run loops end one at a time.
        QEventLoop* outer = g_mainLoop;
        g_mainLoop = &loop;
        loop.exec();
        g_mainLoop = outer;
    }
    return ExitInstance();
}

int CWinApp::DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt)
{
    CString caption = m_strAppName;
    if (caption.IsEmpty()) {
        // The program's file name, as the class library names an application without a name.
        const CString exe = GetModuleFilePath();
        // ReverseFind gives -1 when there is no slash, so Mid(0) keeps the whole name;
        // "/usr/bin/app" gives "app".
        caption = exe.Mid(exe.ReverseFind(u'/') + 1);
    }
    HWND owner = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    return ::MessageBox(owner, lpszPrompt, caption, nType);
}

BOOL CWinApp::PreTranslateMessage(MSG* pMsg) { return FALSE; }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return ::LoadIcon(nullptr, MAKEINTRESOURCE(nIDResource)); }
HICON CWinApp::LoadIcon(LPCTSTR lpszResourceName) const { return ::LoadIcon(nullptr, lpszResourceName); }
HICON CWinApp::LoadStandardIcon(LPCTSTR lpszIconName) const { return nullptr; }

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

// -1 when initialisation fails or no application object exists. A failed InitInstance destroys the
// main window and returns ExitInstance's code. AfxWinTerm runs whenever AfxWinInit succeeded.
int AfxWinMain(int argc, char** argv)
{
    if (!AfxWinInit(argc, argv))
        return -1;
    CWinApp* app = AfxGetApp();
    int code = -1;
    if (app) {
        if (!app->InitInstance()) {
            if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd)
                app->m_pMainWnd->DestroyWindow();
            code = app->ExitInstance();
        } else {
            code = app->Run();
        }
    }
    AfxWinTerm();
    return code;
}

// The font library keeps caches for the life of the process that leak checkers report at exit;
// they are not the program's. (Read only by the leak checker of sanitizer builds; weak, so a
// program or test may give its own list.)
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// One handler per message number: a new one replaces the old, and null removes it.
void SetDroppedMessageProc(UINT Msg, DROPPEDMSGPROC proc)
{
    std::lock_guard<std::mutex> g(g_queueLock);
    if (proc)
        g_droppedProcs[Msg] = proc;
    else
        g_droppedProcs.erase(Msg);
}
