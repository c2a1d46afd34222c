// CSystemTray: an icon in the desktop's notification area with a hidden window of its own that
// receives the icon's mouse messages. A double click hides or shows the main window; a release
// of the right button opens the first sub-menu of the menu resource numbered like the icon. No
// window of the program builds it.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/menu.h"
#include "platform/ui/notifyicon.h"
#include "platform/ui/window.h"

class CSystemTray : public CWnd {
    DECLARE_DYNAMIC(CSystemTray)
public:
    CSystemTray();
    ~CSystemTray() override;

    // Makes the hidden window and adds the icon; the shell's result (FALSE without a
    // notification area or when the window cannot be made).
    BOOL Create(UINT uCallbackMessage, LPCTSTR lpszTip, HICON hIcon, UINT uID);
    // The icon resource shown instead; FALSE when it cannot be loaded or shown.
    BOOL SetIcon(UINT nIDResource);
    // The window that receives the icon's mouse messages from now on.
    BOOL SetNotifyWnd(CWnd* pWnd);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // wParam the icon's id, lParam the mouse message; 1 when handled, 0 for another icon.
    virtual LRESULT OnTrayNotification(WPARAM wParam, LPARAM lParam);

    NOTIFYICONDATA m_tnd;

    DECLARE_MESSAGE_MAP()
};
