// Events, waits, threads, critical sections, interlocked operations and the wait dispatcher.
#include "platform/core/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/clock.h"
#include "support/wait_until.h"
#include "support/watched_clock.h"
#include "platform/core/lasterror.h"

namespace {

// Each case runs the same steps on a fresh event that starts clear. Only the second zero-timeout
// wait after SetEvent differs. A manual-reset event stays signalled, so that wait gets
// WAIT_OBJECT_0 again. An auto-reset event was cleared by the first successful wait, so that wait
// times out.
TEST(EventTest, ManualAndAutoReset)
{
    struct CASE {
        const char* name;
        BOOL manual;
        DWORD secondWait;
    } cases[] = {
        {"manual reset stays signalled", TRUE, WAIT_OBJECT_0},
        {"auto reset lets one wait through", FALSE, WAIT_TIMEOUT},
    };
    for (const CASE& c : cases) {
        HANDLE h = CreateEvent(nullptr, c.manual, FALSE, nullptr);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT) << c.name;
        EXPECT_TRUE(SetEvent(h));
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << c.name;
        EXPECT_EQ(WaitForSingleObject(h, 0), c.secondWait) << c.name;
        // For the manual-reset case ResetEvent must clear a still-signalled event. For the
        // auto-reset case the event is already clear, and the call must still succeed.
        EXPECT_TRUE(ResetEvent(h));
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT) << c.name;
        EXPECT_TRUE(CloseHandle(h));
    }
    // The third CreateEvent argument TRUE starts the event signalled, so a zero-timeout wait
    // succeeds without any SetEvent.
    HANDLE initially = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(initially, 0), WAIT_OBJECT_0);
    CloseHandle(initially);
}

// Once closed, the same handle value fails every call: wait, close and set. The failed wait
// reports ERROR_INVALID_HANDLE through GetLastError.
TEST(EventTest, ClosedOrUnknownHandlesFail)
{
    HANDLE h = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_FALSE(SetEvent(h));
    // A null handle fails at once with WAIT_FAILED rather than blocking.
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

// Three threads block on one auto-reset event, and each SetEvent must let exactly one of them
// through.
TEST(EventTest, AutoResetReleasesOneWaiterPerSet)
{
    CEvent event;  // auto reset, not signalled
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            // Lock returns true only when the wait succeeded, so passed counts released waiters;
            // the 5000 ms bound keeps a waiter from blocking forever.
            if (event.Lock(5000))
                ++passed;
        });
    // After the i-th SetEvent the loop spins until i waiters have passed. It then sleeps 5 ms so a
    // wrongly released extra waiter would have time to show in the count, which must still be
    // exactly i.
    for (int i = 1; i <= 3; ++i) {
        event.SetEvent();
        while (passed.load() < i)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(passed.load(), i);
    }
    for (auto& t : waiters)
        t.join();
}

TEST(EventTest, WaitForMultiple)
{
    // With the argument order (initially signalled, manual reset), a is a manual-reset event and b
    // an auto-reset one, both starting clear.
    CEvent a(FALSE, TRUE), b(FALSE, FALSE);
    HANDLE both[] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    b.SetEvent();
    // Wait-any returns WAIT_OBJECT_0 plus the index of the signalled handle. b is index 1, so the
    // result is WAIT_OBJECT_0 + 1, and this wait also consumes b's auto-reset signal.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    b.SetEvent();
    // With a still clear, wait-all times out and must not take b's signal, which the next single
    // wait proves.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // the failed wait-all took nothing
    b.SetEvent();
    a.SetEvent();
    // Once both events are signalled, wait-all returns WAIT_OBJECT_0. It then clears only the
    // auto-reset member, as the next two waits show.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // manual reset stays
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);   // auto reset taken
    // A handle count of zero is rejected with WAIT_FAILED.
    EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
}

// No clock override is installed here, so the 30 ms timeout runs on real time. Unsigned
// subtraction of tick counts stays correct even if the counter wraps.
TEST(EventTest, RealTimeoutElapses)
{
    CEvent e;
    DWORD start = GetTickCount();
    EXPECT_FALSE(e.Lock(30));
    EXPECT_GE(GetTickCount() - start, 30u);
}

// Thread procedure whose exit code is its parameter, cast back from the pointer it was passed as.
UINT ReturnParam(LPVOID p) { return static_cast<UINT>(reinterpret_cast<uintptr_t>(p)); }

// Thread procedure that blocks until the passed event is set, then exits with 7 so the test can
// tell the exit code came from it.
UINT WaitForEvent(LPVOID p)
{
    static_cast<CEvent*>(p)->Lock();
    return 7;
}

TEST(ThreadTest, WaitOnTheThreadHandleWaitsForItsEnd)
{
    CEvent go(FALSE, TRUE);
    // CREATE_SUSPENDED lets the test clear m_bAutoDelete before the thread can run and end. That
    // keeps the object and its handle valid for the waits below.
    CWinThread* t = AfxBeginThread(WaitForEvent, &go, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    t->m_bAutoDelete = FALSE;
    EXPECT_NE(t->m_nThreadID, 0u);
    EXPECT_NE(t->m_nThreadID, GetCurrentThreadId());
    // ResumeThread returns the previous suspend count, which is 1 for a thread created suspended.
    EXPECT_EQ(t->ResumeThread(), 1u);
    // The thread is still blocked on go, so its handle is not yet signalled and its exit code
    // reads STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 20), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t->m_hThread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    go.SetEvent();
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, INFINITE), WAIT_OBJECT_0);
    // Unlike an auto-reset event, a finished thread's handle stays signalled for every later wait.
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 0), WAIT_OBJECT_0);  // stays signalled
    EXPECT_TRUE(GetExitCodeThread(t->m_hThread, &code));
    EXPECT_EQ(code, 7u);
    // With auto delete off, the test owns the object and deletes it itself.
    delete t;
}

TEST(ThreadTest, AutoDeleteFreesTheObject)
{
    // The sanitizer build reports a leak when the object is not deleted.
    CWinThread* t =
        AfxBeginThread(ReturnParam, reinterpret_cast<LPVOID>(3), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    // Auto delete stays on, so the object may be freed as soon as the thread ends. The test
    // therefore waits and reads the exit code through its own duplicate handle, which it closes
    // afterwards.
    HANDLE mine = DuplicateHandle(t->m_hThread);
    t->ResumeThread();
    EXPECT_EQ(WaitForSingleObject(mine, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(mine, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(mine);
}

// Deleting a thread object whose thread was never resumed must still end that thread, without ever
// running its procedure. The duplicate handle becomes signalled while ran stays 0.
TEST(ThreadTest, DeletingANeverResumedThreadEndsIt)
{
    std::atomic<int> ran{0};
    CWinThread* t = AfxBeginThread(
        [](LPVOID p) -> UINT {
            ++*static_cast<std::atomic<int>*>(p);
            return 0;
        },
        &ran, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    HANDLE mine = DuplicateHandle(t->m_hThread);
    // Auto delete is turned off so the explicit delete below is the only one.
    t->m_bAutoDelete = FALSE;
    delete t;
    EXPECT_EQ(WaitForSingleObject(mine, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 0);
    CloseHandle(mine);
}

TEST(ThreadTest, WaitAllOnSeveralThreads)
{
    std::vector<CWinThread*> threads;
    std::vector<HANDLE> handles;
    for (int i = 0; i < 4; ++i) {
        // Each thread exits with its index. Auto delete is cleared before resuming, so every
        // handle stays valid for the wait-all.
        CWinThread* t = AfxBeginThread(ReturnParam, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(i)),
                                       THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        t->m_bAutoDelete = FALSE;
        t->ResumeThread();
        threads.push_back(t);
        handles.push_back(t->m_hThread);
    }
    // Wait-all returns WAIT_OBJECT_0 only after all four threads have ended, bounded by 5000 ms.
    EXPECT_EQ(WaitForMultipleObjects(4, handles.data(), TRUE, 5000), WAIT_OBJECT_0);
    for (CWinThread* t : threads)
        delete t;
}

TEST(LockTest, CriticalSectionIsRecursiveAndExcludes)
{
    CCriticalSection cs;
    cs.Lock();
    // A zero-timeout Lock by the owner succeeds and raises the recursion count to two. That is why
    // Unlock is called twice below.
    EXPECT_TRUE(cs.Lock(0));  // the owner enters again
    std::atomic<bool> otherGot{true};
    // otherGot starts true, so the check can only pass if the other thread's Lock really returned
    // FALSE after its 10 ms.
    std::thread other([&] { otherGot = cs.Lock(10); });
    other.join();
    EXPECT_FALSE(otherGot.load());
    cs.Unlock();
    cs.Unlock();

    long counter = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            for (int n = 0; n < 10000; ++n) {
                // CSingleLock with TRUE locks on construction and unlocks when it leaves scope
                // each iteration. So the plain long counter is only incremented under the section:
                // 4 workers × 10000 = 40000.
                CSingleLock lock(&cs, TRUE);
                EXPECT_TRUE(lock.IsLocked());
                ++counter;
            }
        });
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(LockTest, SingleLockUnlocksOnce)
{
    CCriticalSection cs;
    {
        // Constructed without TRUE, the lock starts unlocked. The second Lock is left held and
        // must be released by the destructor when the block ends.
        CSingleLock lock(&cs);
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_TRUE(lock.Lock());
        EXPECT_TRUE(lock.Unlock());
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_TRUE(lock.Lock());
    }
    std::atomic<bool> got{false};
    std::thread other([&] {
        // The other thread can get the section within 1000 ms only if that destructor released it,
        // and it unlocks what it took.
        got = cs.Lock(1000);
        if (got)
            cs.Unlock();
    });
    other.join();
    EXPECT_TRUE(got.load());
}

TEST(InterlockedTest, ResultsAndAtomicity)
{
    // Increment and decrement return the new value, while exchange and exchange-add return the old
    // one. Trace: 5 → 6 → 5, exchange to 9 returns 5, adding 3 returns 9 and leaves 12.
    volatile LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(v, 12);
    // Arguments are (target, new value, comparand), and the old value is returned either way.
    // Comparand 99 ≠ 12 leaves v alone, while comparand 12 stores 1.
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 99), 12);  // no match: unchanged
    EXPECT_EQ(v, 12);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
    EXPECT_EQ(v, 1);

    // Four threads each add 1 ten thousand times to one variable; any lost update would leave it
    // below 40000.
    volatile LONG count = 0;
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            for (int n = 0; n < 10000; ++n)
                InterlockedIncrement(&count);
        });
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(count, 40000);
}

TEST(WaitClockTest, TimeoutsCountFakeTime)
{
    // The watched fake clock counts its reads. While CClockOverride holds it, the 60000 ms wait
    // must end only when fake time has moved 60000 ms.
    vexa_test::CWatchedClock fake;
    CClockOverride use(&fake);
    CEvent never(FALSE, TRUE);
    // The sentinel stays until the waiter thread stores the wait's result.
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForSingleObject(never, 60000); });
    // Its start and a look past it: the wait has begun.
    EXPECT_TRUE(vexa_test::WaitUntil([&] { return fake.Reads() >= 2; }));
    EXPECT_EQ(result.load(), 0xDEADu);  // real time does not count
    // 59999 ms is one short of the timeout. Once the waiter has read the clock after this step, it
    // must still be waiting.
    fake.Step(59999);
    EXPECT_TRUE(vexa_test::WaitUntil([&] { return fake.ReadsSinceStep() >= 1; })) << "the wait saw the step";
    EXPECT_EQ(result.load(), 0xDEADu);
    // The last millisecond brings elapsed fake time to exactly 60000, so the wait ends with
    // WAIT_TIMEOUT and join returns.
    fake.Advance(1);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
}

TEST(WaitClockTest, FakeSleepsOfAnotherThreadEndTheWait)
{
    CFakeClock fake;
    CClockOverride use(&fake);
    CEvent never(FALSE, TRUE);
    std::atomic<bool> done{false};
    // Another thread's fake sleeps move the time on, whenever the wait started.
    std::thread sleeper([&] {
        while (!done.load())
            Sleep(1000);
    });
    // 3 × 60 × 1000 = 180000 ms of fake time, made up from the sleeper's 1000 ms fake sleeps; real
    // time alone never ends this wait.
    EXPECT_EQ(WaitForSingleObject(never, 3 * 60 * 1000), WAIT_TIMEOUT);
    // done is set only after the wait returns, so the sleeper keeps moving fake time on until
    // then.
    done = true;
    sleeper.join();
}

TEST(WaitClockTest, AWaitOutlivesTheFakeClock)
{
    CEvent event(FALSE, TRUE);
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter;
    {
        CFakeClock fake;
        CClockOverride use(&fake);
        waiter = std::thread([&] { result = WaitForSingleObject(event, 60000); });
        // The 10 ms real sleep gives the waiter time to start its wait while the fake clock is
        // still installed.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The fake clock is gone; the wait goes on with the real one and still sees its event.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    event.SetEvent();
    waiter.join();
    // WAIT_OBJECT_0 shows that the event, not a timeout, ended the wait begun under the destroyed
    // fake clock.
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

// These globals feed the dispatcher, a plain function with no way to capture test state; the test
// resets them before each use.
std::atomic<int> g_dispatchCalls{0};
std::atomic<DWORD> g_maxSlice{0};
CEvent* g_setOnThirdCall = nullptr;

// The dispatcher keeps the largest slice it has been offered. On its third call it sets the event
// it was given, if any.
void CountingDispatcher(DWORD maxMs)
{
    if (maxMs > g_maxSlice.load())
        g_maxSlice = maxMs;
    if (++g_dispatchCalls == 3 && g_setOnThirdCall)
        g_setOnThirdCall->SetEvent();
}

TEST(WaitDispatchTest, TheInstallingThreadDispatchesWhileItWaits)
{
    CEvent done(FALSE, TRUE);
    g_dispatchCalls = 0;
    g_maxSlice = 0;
    g_setOnThirdCall = &done;
    // The dispatcher is installed from this test thread, so only this thread's waits call it.
    SetWaitDispatcher(CountingDispatcher);
    // The event is set from inside the dispatcher, as a message handler of the UI thread would.
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    // Exactly three calls: the third one sets done, and the wait returns without another dispatch.
    EXPECT_EQ(g_dispatchCalls.load(), 3);
    // Each slice is at most 10 ms, so the waiting thread dispatches at least that often.
    EXPECT_LE(g_maxSlice.load(), 10u);

    // Another thread's waits do not dispatch.
    done.ResetEvent();
    g_dispatchCalls = 0;
    // The other thread never installed the dispatcher, so its 30 ms wait times out without calling
    // it.
    std::thread other([&] { WaitForSingleObject(done, 30); });
    other.join();
    EXPECT_EQ(g_dispatchCalls.load(), 0);

    // A time-out still ends a dispatching wait.
    g_setOnThirdCall = nullptr;
    // With g_setOnThirdCall null nothing sets done, so the 40 ms wait times out after dispatching
    // at least once.
    EXPECT_EQ(WaitForSingleObject(done, 40), WAIT_TIMEOUT);
    EXPECT_GT(g_dispatchCalls.load(), 0);
    // Installing nullptr removes the dispatcher, after which a wait on this thread makes no calls.
    SetWaitDispatcher(nullptr);
    g_dispatchCalls = 0;
    EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_TIMEOUT);
    EXPECT_EQ(g_dispatchCalls.load(), 0);
}

}  // namespace
