// Events, threads and waits over the standard library; handles live in one registry.
#include "platform/core/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/lasterror.h"

namespace {

// One record serves both events and threads. For a thread, isThread is true, manualReset is true
// and exitCode stays STILL_ACTIVE until ThreadMain stores the procedure's result. SetEvent and
// ResetEvent refuse thread objects, so only the ending thread signals them.
struct WaitObject {
    bool isThread = false;
    bool manualReset = true;
    bool signaled = false;  // guarded by the registry lock
    DWORD exitCode = STILL_ACTIVE;
};

// One lock and one condition for every wait object: waits on several objects need one place
// to sleep, and the program has few objects. Built on first use and never destroyed, as global
// objects create events while they are built and wait for threads while they are destroyed.
struct REGISTRY {
    std::mutex lock;
    std::condition_variable changed;
    // Each handle number holds its own shared_ptr. DuplicateHandle adds a second number for the
    // same object, so the object lives until every number is closed and every Wait that copied the
    // pointer has returned.
    std::unordered_map<uintptr_t, std::shared_ptr<WaitObject>> handles;
    // Numbers start at 0x100 and grow by 4 in AddHandle, so none is nullptr and none is reused
    // until the counter wraps. A closed number stays unknown to FindLocked and fails instead of
    // reaching another object.
    uintptr_t nextHandle = 0x100;
};

REGISTRY& Registry()
{
    // A function-local static is built on the first call even when that call comes from another
    // global's constructor, and its initialisation is thread-safe.
    static REGISTRY* registry = new REGISTRY;
    return *registry;
}

// Wait dispatches only when g_dispatchThread equals the waiting thread's id. Both values are
// written by SetWaitDispatcher.
std::atomic<WAITDISPATCHPROC> g_dispatch{nullptr};
std::atomic<DWORD> g_dispatchThread{0};

// How long a wait sleeps between looks at a fake clock or between dispatcher calls.
constexpr DWORD kDispatchSliceMs = 10;
// Under a fake clock a wait wakes every 2 real ms to read fake time again, because time moving on
// the fake clock does not wake the condition.
constexpr auto kPollSlice = std::chrono::milliseconds(2);
// With the real clock one pass sleeps at most 100 ms, so a clock installed meanwhile is noticed
// within that time.
constexpr DWORD kRealSliceMs = 100;

HANDLE AddHandle(std::shared_ptr<WaitObject> obj)
{
    REGISTRY& r = Registry();
    std::lock_guard<std::mutex> lock(r.lock);
    uintptr_t id = r.nextHandle;
    r.nextHandle += 4;
    r.handles.emplace(id, std::move(obj));
    return reinterpret_cast<HANDLE>(id);
}

// The caller must hold the registry lock. The returned copy keeps the object alive even if
// CloseHandle erases the entry afterwards.
std::shared_ptr<WaitObject> FindLocked(HANDLE h)
{
    auto it = Registry().handles.find(reinterpret_cast<uintptr_t>(h));
    return it == Registry().handles.end() ? nullptr : it->second;
}

// Every waiter wakes and rechecks with TrySatisfy under the lock, so an auto-reset event is taken
// by the first waiter to look and the others sleep again.
void Signal(const std::shared_ptr<WaitObject>& obj)
{
    {
        std::lock_guard<std::mutex> lock(Registry().lock);
        obj->signaled = true;
    }
    Registry().changed.notify_all();
}

// Under the registry lock: the satisfied index (its auto-reset events reset), or -1.
int TrySatisfy(const std::vector<std::shared_ptr<WaitObject>>& objs, bool waitAll)
{
    // Nothing is reset unless every object is signalled, so a partial match never consumes an
    // auto-reset event.
    if (waitAll) {
        for (const auto& o : objs)
            if (!o->signaled)
                return -1;
        for (const auto& o : objs)
            if (!o->manualReset)
                o->signaled = false;
        return 0;
    }
    // The lowest signalled index wins. For example, with A unsignalled, B signalled (auto reset)
    // and C signalled, the result is 1 and only B is reset.
    for (size_t i = 0; i < objs.size(); ++i)
        if (objs[i]->signaled) {
            if (!objs[i]->manualReset)
                objs[i]->signaled = false;
            return static_cast<int>(i);
        }
    return -1;
}

// All handles are resolved before any waiting, so one unknown handle fails the whole call at once.
// A zero time-out tests once: TrySatisfy fails, lastElapsed is 0 >= 0, and the call returns
// WAIT_TIMEOUT.
DWORD Wait(DWORD nCount, const HANDLE* handles, bool waitAll, DWORD ms)
{
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> lock(Registry().lock);
    std::vector<std::shared_ptr<WaitObject>> objs;
    for (DWORD i = 0; i < nCount; ++i) {
        auto obj = FindLocked(handles[i]);
        if (!obj) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objs.push_back(std::move(obj));
    }
    // The clock is looked up on every pass: a test may put its fake clock away while a worker
    // still waits, and the time already waited carries over to the clock that follows.
    const IClock* clock = nullptr;
    DWORD start = ReadTickCount(&clock);
    DWORD waited = 0;  // time counted on clocks that were replaced meanwhile
    DWORD lastElapsed = 0;
    WAITDISPATCHPROC dispatch = g_dispatch.load();
    const bool dispatching = dispatch && g_dispatchThread.load() == GetCurrentThreadId();
    for (;;) {
        int index = TrySatisfy(objs, waitAll);
        if (index >= 0)
            return WAIT_OBJECT_0 + static_cast<DWORD>(index);
        const IClock* current = nullptr;
        DWORD now = ReadTickCount(&current);
        // On a new clock, counting starts afresh from its current tick, and the time counted so
        // far carries over. For example, with ms 500 and 300 ms counted on a fake clock that is
        // then removed, waited becomes 300 and 200 ms remain on the real clock.
        if (current != clock) {
            clock = current;
            start = now;
            waited = lastElapsed;
        }
        const bool fakeTime = !IsRealClock(clock);
        // Unsigned subtraction keeps now - start correct across a wrap of the 32-bit tick count.
        lastElapsed = waited + (now - start);
        DWORD remaining = INFINITE;
        // An INFINITE wait never times out, and remaining stays INFINITE.
        if (ms != INFINITE) {
            if (lastElapsed >= ms)
                return WAIT_TIMEOUT;
            remaining = ms - lastElapsed;
        }
        if (dispatching) {
            // The lock is dropped while the dispatcher runs so other threads can signal meanwhile.
            // The objects are then tested again before sleeping.
            lock.unlock();
            dispatch(std::min(remaining, kDispatchSliceMs));
            lock.lock();
            index = TrySatisfy(objs, waitAll);
            if (index >= 0)
                return WAIT_OBJECT_0 + static_cast<DWORD>(index);
            // The dispatcher may return at once when nothing is queued: do not spin.
            Registry().changed.wait_for(lock, std::chrono::milliseconds(1));
        } else if (fakeTime) {
            Registry().changed.wait_for(lock, kPollSlice);
        } else {
            // A wakeup by notify_all, by a time-out or a spurious one just starts the next pass.
            Registry().changed.wait_for(lock, std::chrono::milliseconds(std::min(remaining, kRealSliceMs)));
        }
    }
}

}  // namespace

// The shared part of a thread: its procedure, its wait object and its owner.
struct ThreadState {
    // CWinThread and the running thread share this state through shared_ptr, so either may end
    // first. The lock guards the flags, owner and id; resumed serves both the id handshake and the
    // release from suspension.
    std::mutex lock;
    std::condition_variable resumed;
    bool suspended = false;
    bool cancelled = false;
    // ThreadMain deletes the owner only while this is still set and m_bAutoDelete is TRUE. The
    // CWinThread destructor clears it.
    CWinThread* owner = nullptr;
    std::shared_ptr<WaitObject> object;
    AFX_THREADPROC proc = nullptr;
    LPVOID param = nullptr;
    DWORD threadId = 0;
    bool idKnown = false;
};

// The name and attributes are ignored, and creation cannot fail here.
HANDLE CreateEvent(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCTSTR lpName)
{
    auto obj = std::make_shared<WaitObject>();
    obj->manualReset = bManualReset != FALSE;
    obj->signaled = bInitialState != FALSE;
    return AddHandle(std::move(obj));
}

// The lookup and Signal take the lock separately. The shared_ptr keeps the object valid even if
// another thread closes the handle in between.
BOOL SetEvent(HANDLE hEvent)
{
    std::shared_ptr<WaitObject> obj;
    {
        std::lock_guard<std::mutex> lock(Registry().lock);
        obj = FindLocked(hEvent);
    }
    if (!obj || obj->isThread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Signal(obj);
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent)
{
    std::lock_guard<std::mutex> lock(Registry().lock);
    auto obj = FindLocked(hEvent);
    if (!obj || obj->isThread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    obj->signaled = false;
    return TRUE;
}

// obj is declared before the guard, so it is destroyed after the guard unlocks.
BOOL CloseHandle(HANDLE hObject)
{
    std::shared_ptr<WaitObject> obj;  // freed outside the lock
    std::lock_guard<std::mutex> lock(Registry().lock);
    auto it = Registry().handles.find(reinterpret_cast<uintptr_t>(hObject));
    if (it == Registry().handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    obj = std::move(it->second);
    Registry().handles.erase(it);
    return TRUE;
}

HANDLE DuplicateHandle(HANDLE hObject)
{
    std::shared_ptr<WaitObject> obj;
    {
        std::lock_guard<std::mutex> lock(Registry().lock);
        obj = FindLocked(hObject);
    }
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return AddHandle(std::move(obj));
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) { return Wait(1, &hHandle, false, dwMilliseconds); }

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds)
{
    return Wait(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

// The thread id is stored before the procedure, so a Wait that loads the new procedure also sees
// its thread.
void SetWaitDispatcher(WAITDISPATCHPROC dispatch)
{
    g_dispatchThread.store(dispatch ? GetCurrentThreadId() : 0);
    g_dispatch.store(dispatch);
}

DWORD GetCurrentThreadId()
{
    // The kernel thread id is read once per thread and cached; live threads never share one.
    thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode)
{
    std::lock_guard<std::mutex> lock(Registry().lock);
    auto obj = FindLocked(hThread);
    if (!obj || !obj->isThread || !lpExitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = obj->exitCode;
    return TRUE;
}

LONG InterlockedIncrement(volatile LONG* lpAddend) { return __atomic_add_fetch(lpAddend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(volatile LONG* lpAddend) { return __atomic_sub_fetch(lpAddend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* Target, LONG Value)
{
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchangeAdd(volatile LONG* Addend, LONG Value)
{
    return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(volatile LONG* Destination, LONG Exchange, LONG Comparand)
{
    // On a mismatch the builtin writes the current value into Comparand. On a match Comparand
    // already equals the old value.
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comparand;  // holds the old value either way
}

// bInitiallyOwn becomes the initial signalled state. The defaults give an auto-reset event that
// starts unsignalled.
CEvent::CEvent(BOOL bInitiallyOwn, BOOL bManualReset, LPCTSTR lpszName, void* lpsaAttribute)
    : m_hObject(CreateEvent(nullptr, bManualReset, bInitiallyOwn, nullptr))
{}

CEvent::~CEvent() { CloseHandle(m_hObject); }

BOOL CEvent::SetEvent() { return ::SetEvent(m_hObject); }

BOOL CEvent::ResetEvent() { return ::ResetEvent(m_hObject); }

// A time-out and a failed wait both give FALSE.
BOOL CEvent::Lock(DWORD dwTimeout) { return WaitForSingleObject(m_hObject, dwTimeout) == WAIT_OBJECT_0; }

BOOL CCriticalSection::Lock(DWORD dwTimeout)
{
    // Zero only tries the lock. Being recursive, the mutex lets its owning thread through at once.
    if (dwTimeout == INFINITE) {
        m_mutex.lock();
        return TRUE;
    }
    return m_mutex.try_lock_for(std::chrono::milliseconds(dwTimeout)) ? TRUE : FALSE;
}

CSingleLock::CSingleLock(CSyncObject* pObject, BOOL bInitialLock) : m_pObject(pObject)
{
    if (bInitialLock)
        Lock();
}

CSingleLock::~CSingleLock() { Unlock(); }

BOOL CSingleLock::Lock(DWORD dwTimeout)
{
    // A lock that already holds returns TRUE without locking again, so one CSingleLock holds at
    // most one level of a recursive lock.
    if (!m_pObject || m_bAcquired)
        return m_bAcquired;
    m_bAcquired = m_pObject->Lock(dwTimeout);
    return m_bAcquired;
}

BOOL CSingleLock::Unlock()
{
    // If the object's Unlock fails, m_bAcquired stays TRUE. The call itself always returns TRUE.
    if (m_pObject && m_bAcquired)
        m_bAcquired = !m_pObject->Unlock();
    return TRUE;
}

CWinThread::~CWinThread()
{
    if (m_state) {
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->owner = nullptr;
        // A thread still suspended is cancelled and woken. ThreadMain then skips the procedure and
        // signals the handle with exit code 0.
        if (m_state->suspended) {
            // Never resumed: let the thread end without running its procedure.
            m_state->cancelled = true;
            m_state->suspended = false;
            m_state->resumed.notify_all();
        }
    }
    if (m_hThread)
        CloseHandle(m_hThread);
}

DWORD CWinThread::ResumeThread()
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    if (!m_state->suspended)
        return 0;
    m_state->suspended = false;
    m_state->resumed.notify_all();
    return 1;
}

namespace {

// The thread publishes its id, waits for release, runs the procedure unless cancelled, and signals
// its handle with the result. It deletes its owner only after that.
void ThreadMain(std::shared_ptr<ThreadState> state)
{
    {
        std::unique_lock<std::mutex> lock(state->lock);
        state->threadId = GetCurrentThreadId();
        state->idKnown = true;
        state->resumed.notify_all();
        state->resumed.wait(lock, [&] { return !state->suspended; });
    }
    DWORD code = 0;
    if (!state->cancelled)
        code = state->proc(state->param);
    {
        std::lock_guard<std::mutex> lock(Registry().lock);
        // The exit code is written under the same lock as the signal, so a waiter released by the
        // signal reads the final code.
        state->object->exitCode = code;
        state->object->signaled = true;
    }
    Registry().changed.notify_all();
    CWinThread* toDelete = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->lock);
        if (state->owner && state->owner->m_bAutoDelete)
            toDelete = state->owner;
        state->owner = nullptr;
    }
    // The delete happens after state->lock is released, because the destructor locks it again and
    // std::mutex is not recursive.
    delete toDelete;
}

}  // namespace

// nStackSize and the security attributes are ignored, and the priority is only stored.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, void* lpSecurityAttrs)
{
    if (!pfnThreadProc)
        return nullptr;
    auto state = std::make_shared<ThreadState>();
    state->proc = pfnThreadProc;
    state->param = pParam;
    state->suspended = true;  // held until the object is complete
    state->object = std::make_shared<WaitObject>();
    state->object->isThread = true;
    state->object->manualReset = true;

    CWinThread* thread = new CWinThread;
    thread->m_state = state;
    thread->m_nPriority = nPriority;
    thread->m_hThread = AddHandle(state->object);
    state->owner = thread;
    try {
        std::thread(ThreadMain, state).detach();
    } catch (const std::system_error&) {
        state->owner = nullptr;
        state->suspended = false;
        state->cancelled = true;
        delete thread;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(state->lock);
    // The caller waits until ThreadMain has published its id, so m_nThreadID is set on return.
    // Meanwhile the thread is still held by suspended.
    state->resumed.wait(lock, [&] { return state->idKnown; });
    thread->m_nThreadID = state->threadId;
    if (!(dwCreateFlags & CREATE_SUSPENDED)) {
        state->suspended = false;
        state->resumed.notify_all();
    }
    return thread;
}
