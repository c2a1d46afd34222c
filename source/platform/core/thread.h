// Threads, events, critical sections, waits and interlocked operations.
//
// HANDLE: events and threads are kernel-like objects named by a HANDLE. A handle is a number in
// a registry, never a pointer: a wait on a closed or unknown handle fails (WAIT_FAILED) instead of
// touching freed memory. A wait keeps its objects alive until it returns.
//
// Waits and the user-interface thread: the window layer installs a dispatcher with
// SetWaitDispatcher on its thread. Every wait made on that thread (WaitForSingleObject,
// WaitForMultipleObjects, CEvent::Lock) calls the dispatcher in slices of at most 10 ms until the
// wait is satisfied or times out, so posted messages and worker message boxes keep flowing while
// the UI thread waits for a worker. Critical sections never dispatch.
//
// Waits and the clock: a finite time-out is counted with the installed clock (clock.h). With a
// CFakeClock installed, a wait times out only once fake time has passed its time-out (advanced
// by another thread, by the dispatcher, or by CFakeClock::Sleep); it checks every few real
// milliseconds. A zero time-out only tests the objects.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/core/types.h"

typedef void* HANDLE;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

enum : DWORD {
    INFINITE = 0xFFFFFFFF,
    WAIT_OBJECT_0 = 0x00000000,
    WAIT_ABANDONED = 0x00000080,
    WAIT_TIMEOUT = 0x00000102,
    WAIT_FAILED = 0xFFFFFFFF,
    MAXIMUM_WAIT_OBJECTS = 64,
    STILL_ACTIVE = 259,
};

// Events: manual reset (stays signalled until reset) or auto reset (a satisfied wait resets it,
// one waiter is released per SetEvent). Names and security attributes are not supported.
HANDLE CreateEvent(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCTSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
// Releases the handle; the object lives on while another handle or a wait still uses it.
BOOL CloseHandle(HANDLE hObject);
// A second handle to the same object (the caller closes both).
HANDLE DuplicateHandle(HANDLE hObject);

// WAIT_OBJECT_0 (+ index), WAIT_TIMEOUT or WAIT_FAILED (unknown handle, last error
// ERROR_INVALID_HANDLE). A thread's handle is signalled when the thread has ended.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// Called on the thread that waits; maxMs is the most it may take before returning (it may
// return earlier). nullptr removes it. Only the thread that installs it dispatches.
typedef void (*WAITDISPATCHPROC)(DWORD maxMs);
void SetWaitDispatcher(WAITDISPATCHPROC dispatch);

DWORD GetCurrentThreadId();
// The thread procedure's result once the thread has ended, STILL_ACTIVE before.
BOOL GetExitCodeThread(HANDLE hThread, DWORD* lpExitCode);

// Interlocked operations (sequentially consistent); each returns what the Windows call returns.
LONG InterlockedIncrement(volatile LONG* lpAddend);                                          // the new value
LONG InterlockedDecrement(volatile LONG* lpAddend);                                          // the new value
LONG InterlockedExchange(volatile LONG* Target, LONG Value);                                 // the old value
LONG InterlockedExchangeAdd(volatile LONG* Addend, LONG Value);                              // the old value
LONG InterlockedCompareExchange(volatile LONG* Destination, LONG Exchange, LONG Comparand);  // old

// Base of the lockable objects that CSingleLock takes.
class CSyncObject {
public:
    virtual ~CSyncObject() = default;
    virtual BOOL Lock(DWORD dwTimeout = INFINITE) = 0;
    virtual BOOL Unlock() = 0;
};

// An event object owned by its C++ object (the handle closes with it).
class CEvent : public CSyncObject {
public:
    explicit CEvent(BOOL bInitiallyOwn = FALSE, BOOL bManualReset = FALSE, LPCTSTR lpszName = nullptr,
                    void* lpsaAttribute = nullptr);
    ~CEvent() override;
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    BOOL SetEvent();
    BOOL ResetEvent();
    // Waits until signalled (auto reset: and resets it). FALSE on time-out.
    BOOL Lock(DWORD dwTimeout = INFINITE) override;
    BOOL Unlock() override { return TRUE; }
    operator HANDLE() const { return m_hObject; }

    HANDLE m_hObject;
};

// A recursive lock: the owning thread may lock it again; each Lock needs its Unlock.
class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    BOOL Lock()
    {
        m_mutex.lock();
        return TRUE;
    }
    // A finite time-out is honoured in real time (critical sections do not follow the clock).
    BOOL Lock(DWORD dwTimeout) override;
    BOOL Unlock() override
    {
        m_mutex.unlock();
        return TRUE;
    }

private:
    std::recursive_timed_mutex m_mutex;
};

// Locks an object for a scope: unlocks in its destructor when it holds the lock.
class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* pObject, BOOL bInitialLock = FALSE);
    ~CSingleLock();
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    BOOL Lock(DWORD dwTimeout = INFINITE);
    BOOL Unlock();
    BOOL IsLocked() const { return m_bAcquired; }

private:
    CSyncObject* m_pObject;
    BOOL m_bAcquired = FALSE;
};

typedef UINT (*AFX_THREADPROC)(LPVOID);

enum : int {
    THREAD_PRIORITY_LOWEST = -2,
    THREAD_PRIORITY_BELOW_NORMAL = -1,
    THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_ABOVE_NORMAL = 1,
    THREAD_PRIORITY_HIGHEST = 2,
};
enum : DWORD { CREATE_SUSPENDED = 0x4 };

struct ThreadState;

// A worker thread started by AfxBeginThread.
//
// Ownership: with m_bAutoDelete TRUE (the default) the thread deletes this object when its
// procedure returns, so the starter must not touch the pointer afterwards; to keep it, start
// with CREATE_SUSPENDED, set m_bAutoDelete = FALSE, then ResumeThread. With m_bAutoDelete FALSE
// the starter deletes the object, normally after waiting on m_hThread; deleting it while the
// thread still runs is allowed (the thread runs on and no longer deletes anything).
// m_hThread is valid as long as the object lives; a waiter that needs the handle beyond that
// takes its own with DuplicateHandle.
class CWinThread {
public:
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts a thread created with CREATE_SUSPENDED; returns the previous suspend count (1),
    // 0 when it was running already.
    DWORD ResumeThread();
    // Priorities are kept but not applied (Linux threads of one user share one policy).
    BOOL SetThreadPriority(int nPriority)
    {
        m_nPriority = nPriority;
        return TRUE;
    }
    int GetThreadPriority() const { return m_nPriority; }
    operator HANDLE() const { return m_hThread; }

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;

private:
    friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD, void*);
    CWinThread() = default;
    std::shared_ptr<ThreadState> m_state;
    int m_nPriority = THREAD_PRIORITY_NORMAL;
};

// Starts pfnThreadProc(pParam) on a new thread; nullptr when no thread can be made.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0, void* lpSecurityAttrs = nullptr);
