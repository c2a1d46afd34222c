// The notification area: icons a window puts into the desktop's tray (Shell_NotifyIcon).
//
// Rules of the emulation:
// - An icon is known by its window and id. NIM_ADD fails for an icon that exists, NIM_MODIFY
//   and NIM_DELETE for one that does not; NIM_MODIFY changes only what its flags name (NIF_ICON,
//   NIF_TIP, NIF_MESSAGE). The layer keeps each icon's record and hands it to a provider, which
//   shows it.
// - The real provider is Qt's system tray icon. Where the desktop has no notification area,
//   adding an icon fails (FALSE), as on a desktop whose shell does not run.
// - The user's mouse on an icon reaches the icon's window as its callback message (when the icon
//   has NIF_MESSAGE), posted with wParam the icon's id and lParam the mouse message: a click is
//   WM_LBUTTONDOWN then WM_LBUTTONUP, a double click WM_LBUTTONDBLCLK, the context click
//   WM_RBUTTONDOWN then WM_RBUTTONUP, the middle button WM_MBUTTONUP.
// - Icons of a window that is destroyed stay until deleted (as the desktop keeps them until the
//   mouse passes); their callbacks go nowhere.
// - Tests install a recording provider (CNotifyAreaRecorder) instead of the desktop's.
#pragma once

#include <mutex>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/ui/window.h"

enum : DWORD {
    NIM_ADD = 0,
    NIM_MODIFY = 1,
    NIM_DELETE = 2,
    NIM_SETFOCUS = 3,
    NIM_SETVERSION = 4,
};
enum : UINT {
    NIF_MESSAGE = 0x01,
    NIF_ICON = 0x02,
    NIF_TIP = 0x04,
    NIF_STATE = 0x08,
    NIF_INFO = 0x10,
};

struct NOTIFYICONGUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

// The shell's record of one icon, field for field.
struct NOTIFYICONDATAW {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    NOTIFYICONGUID guidItem;
    HICON hBalloonIcon;
};
typedef NOTIFYICONDATAW NOTIFYICONDATA;
typedef NOTIFYICONDATAW* PNOTIFYICONDATAW;

BOOL Shell_NotifyIcon(DWORD dwMessage, PNOTIFYICONDATAW lpData);
// Puts the text into the record's tip, cut to the 127 characters it holds.
void SetNotifyIconTip(NOTIFYICONDATAW& nid, const CString& strTip);
// A record for adding an icon: message, icon and tip all given (NIF_MESSAGE | NIF_ICON | NIF_TIP).
NOTIFYICONDATAW MakeNotifyIconData(HWND hWnd, UINT uID, UINT uCallbackMessage, HICON hIcon, const CString& strTip);
// TRUE when the desktop shows a notification area (or a provider of a test is installed).
BOOL IsNotifyAreaAvailable();

// What shows the icons. Called on the user-interface thread.
class INotifyAreaProvider {
public:
    virtual ~INotifyAreaProvider() = default;
    // The icon's whole current record after NIM_ADD / NIM_MODIFY; FALSE when it cannot be shown.
    virtual BOOL Show(DWORD dwMessage, const NOTIFYICONDATAW& icon) = 0;
    virtual BOOL Remove(HWND hWnd, UINT uID) = 0;
};
// nullptr restores the desktop's provider. The provider must outlive its installation.
void SetNotifyAreaProvider(INotifyAreaProvider* pProvider);
// The user's mouse message on an icon, delivered as the rules above say (any thread).
BOOL NotifyIconMouse(HWND hWnd, UINT uID, UINT nMouseMessage);

// A provider for tests: records every call and keeps the icons shown. Installs itself for its
// lifetime.
class CNotifyAreaRecorder : public INotifyAreaProvider {
public:
    struct CALL {
        DWORD dwMessage;       // NIM_ADD, NIM_MODIFY or NIM_DELETE
        NOTIFYICONDATAW icon;  // the whole record (only hWnd and uID for NIM_DELETE)
    };
    CNotifyAreaRecorder();
    ~CNotifyAreaRecorder() override;
    CNotifyAreaRecorder(const CNotifyAreaRecorder&) = delete;
    CNotifyAreaRecorder& operator=(const CNotifyAreaRecorder&) = delete;

    BOOL Show(DWORD dwMessage, const NOTIFYICONDATAW& icon) override;
    BOOL Remove(HWND hWnd, UINT uID) override;

    std::vector<CALL> Calls() const;
    std::vector<NOTIFYICONDATAW> Icons() const;
    // The user clicks (WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP ...) on a shown icon.
    BOOL Click(HWND hWnd, UINT uID, UINT nMouseMessage);

private:
    mutable std::mutex m_lock;
    std::vector<CALL> m_calls;
    std::vector<NOTIFYICONDATAW> m_icons;
};
