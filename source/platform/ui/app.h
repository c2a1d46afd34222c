// The user-interface thread, its message loops and the application object (CWinApp).
//
// Rules of the emulation:
// - One thread owns every window: the thread that calls AfxWinInit, or, when nothing called it,
//   the first thread that makes a window or runs a message loop (tests do so). It creates the
//   Qt application object when none exists and installs the wait dispatcher of thread.h, so every
//   wait it makes on a worker keeps dispatching posted and sent messages, timers and worker
//   message boxes.
// - While the user-interface thread lives, arrivals and removals of removable drives
//   (platform/core/drives.h) are posted to every top-level window as WM_DEVICECHANGE with
//   wParam DBT_DEVICEARRIVAL (0x8000) or DBT_DEVICEREMOVECOMPLETE (0x8004) and lParam 0.
// - Message loops: CWinApp::Run, every modal loop (DoModal, message boxes) and PumpMessages all
//   dispatch the same queue: sent messages from other threads, then posted messages in order,
//   then input, then WM_PAINT and WM_TIMER.
#pragma once

#include <functional>
#include <string>

#include "platform/core/cstring.h"
#include "platform/ui/window.h"

// Makes the calling thread the user-interface thread and creates the Qt application object on
// the platform CheckDisplay (display.h) chooses. argc/argv are given by a program's main: without
// a usable display it then returns FALSE and makes nothing, so the program can say what it needs.
// Without argc/argv (tests) the offscreen platform is used when no display is usable.
BOOL AfxWinInit(int argc = 0, char** argv = nullptr);
// Destroys every remaining window, drops queued messages and timers, and stops the drive
// watch. The thread stays the user-interface thread (windows may be made again, as tests do);
// the Qt application object lives until the process ends.
void AfxWinTerm();
BOOL AfxIsUiThread();

// Dispatches everything that is due now on the user-interface thread: sent and posted messages,
// input, paints and due timers, until nothing is left. Returns the number of messages dispatched.
int PumpMessages();
// Keeps dispatching for the given real time (tests: let a worker's message arrive).
void PumpMessagesFor(DWORD dwMilliseconds);
// Dispatches until pred() is true or the real time-out passes; returns pred().
bool PumpMessagesUntil(const std::function<bool()>& pred, DWORD dwTimeoutMs);

// Runs fn on the user-interface thread and waits for it (directly when called there).
void RunOnUiThread(const std::function<void()>& fn);

// Ends CWinApp::Run (the main loop) with the code.
void PostQuitMessage(int nExitCode);

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The main window: message boxes of the framework are owned by it. Cleared by the layer when
    // that window is destroyed.
    CWnd* m_pMainWnd = nullptr;
    LPCTSTR m_pszAppName = nullptr;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The main loop until PostQuitMessage; returns ExitInstance's result.
    virtual int Run();
    // Every AfxMessageBox goes through here (on the thread that calls AfxMessageBox). The default
    // shows the box with the application name as caption, owned by m_pMainWnd.
    virtual int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    CWnd* GetMainWnd() { return m_pMainWnd; }

    HICON LoadIcon(UINT nIDResource) const;
    HICON LoadIcon(LPCTSTR lpszResourceName) const;
    HICON LoadStandardIcon(LPCTSTR lpszIconName) const;

protected:
    CString m_strAppName;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// The program's entry: AfxWinInit, InitInstance, then Run (or ExitInstance when InitInstance
// returns FALSE), AfxWinTerm. Returns the exit code.
int AfxWinMain(int argc, char** argv);
