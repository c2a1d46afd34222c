// The notification-area icon and its hidden window.
#include "controls/systemtray.h"

#include "platform/ui/app.h"
#include "platform/ui/gdi.h"

IMPLEMENT_DYNAMIC(CSystemTray, CWnd)

BEGIN_MESSAGE_MAP(CSystemTray, CWnd)
END_MESSAGE_MAP()

CSystemTray::CSystemTray() : m_tnd{} {}

CSystemTray::~CSystemTray()
{
    // Only an icon that Create added (hWnd set) is removed. NIM_DELETE needs only the window and
    // id, so no flags are sent.
    if (m_tnd.hWnd) {
        m_tnd.uFlags = 0;
        Shell_NotifyIcon(NIM_DELETE, &m_tnd);
    }
    DestroyWindow();
}

BOOL CSystemTray::Create(UINT uCallbackMessage, LPCTSTR lpszTip, HICON hIcon, UINT uID)
{
    // This hidden 10x10 popup has no parent. It is the window the shell sends the icon's callback
    // message to.
    if (!CreateEx(0, nullptr, u"CSystemTray Dummy Window", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr))
        return FALSE;
    m_tnd = MakeNotifyIconData(m_hWnd, uID, uCallbackMessage, hIcon, lpszTip ? CString(lpszTip) : CString());
    return Shell_NotifyIcon(NIM_ADD, &m_tnd);
}

BOOL CSystemTray::SetIcon(UINT nIDResource)
{
    // The icon comes from the application when there is one, otherwise from the system's LoadIcon
    // with no instance.
    HICON hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(nIDResource) : ::LoadIcon(nullptr, MAKEINTRESOURCE(nIDResource));
    if (!hIcon)
        return FALSE;
    // Only the icon changes. SetNotifyWnd sets all three flags again before adding the icon anew.
    m_tnd.uFlags = NIF_ICON;
    m_tnd.hIcon = hIcon;
    return Shell_NotifyIcon(NIM_MODIFY, &m_tnd);
}

BOOL CSystemTray::SetNotifyWnd(CWnd* pWnd)
{
    if (!pWnd || !::IsWindow(pWnd->GetSafeHwnd()))
        return FALSE;
    // The shell knows an icon by its window: the icon moves to the new window whole, so that
    // its mouse goes there and the destructor still finds it.
    Shell_NotifyIcon(NIM_DELETE, &m_tnd);
    m_tnd.hWnd = pWnd->GetSafeHwnd();
    m_tnd.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    return Shell_NotifyIcon(NIM_ADD, &m_tnd);
}

LRESULT CSystemTray::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A callback message of 0 is never matched, so before Create every message goes to CWnd.
    if (m_tnd.uCallbackMessage && message == m_tnd.uCallbackMessage)
        return OnTrayNotification(wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
}

LRESULT CSystemTray::OnTrayNotification(WPARAM wParam, LPARAM lParam)
{
    if (wParam != m_tnd.uID)
        return 0;
    CWnd* pMainWnd = AfxGetMainWnd();
    if (!pMainWnd || !::IsWindow(pMainWnd->GetSafeHwnd()))
        return 1;
    // A double click toggles the main window: a visible one is hidden, a hidden one is brought to
    // the front and shown normally.
    if (LOWORD(lParam) == WM_LBUTTONDBLCLK) {
        if (pMainWnd->IsWindowVisible()) {
            pMainWnd->ShowWindow(SW_HIDE);
        } else {
            pMainWnd->SetForegroundWindow();
            pMainWnd->ShowWindow(SW_SHOWNORMAL);
        }
    } else if (LOWORD(lParam) == WM_RBUTTONUP) {
        CMenu menu;
        // The menu resource has the same number as the icon's id; if it or its first sub-menu is
        // missing, nothing opens and the notification still counts as handled.
        if (!menu.LoadMenu(m_tnd.uID))
            return 1;
        CMenu* pSubMenu = menu.GetSubMenu(0);
        if (!pSubMenu)
            return 1;
        CPoint pos;
        GetCursorPos(&pos);
        // The main window comes to the front and owns the menu, so the menu's commands are sent to
        // it.
        pMainWnd->SetForegroundWindow();
        pSubMenu->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, pos.x, pos.y, pMainWnd);
    }
    return 1;
}
