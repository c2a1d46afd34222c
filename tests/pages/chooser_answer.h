// Plays the user at the serial chooser that comes up while it lives: a message it posts to itself
// (dispatched inside the chooser's modal loop, also where a test clock holds the timers) presses
// OK on the choice the chooser shows. Until a chooser is up the message is posted again, a bounded
// number of times, so nothing else waits on it for long.
// Each test program includes this once.
#pragma once

#include "pages/selectsndlg.h"
#include "platform/ui/window.h"

class CChooserAnswer : public CWnd {
public:
    static constexpr UINT WM_LOOK = 0x8000 + 0x177;

    CChooserAnswer()
    {
        CreateEx(0, nullptr, u"chooser answer", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr);
        PostMessage(WM_LOOK);
    }
    ~CChooserAnswer() override
    {
        if (GetSafeHwnd() != nullptr)
            DestroyWindow();
    }
    // How many choosers came up.
    int Shown() const { return m_nShown; }

    afx_msg LRESULT OnLook(WPARAM, LPARAM)
    {
        const HWND hWnd = ::FindWindow(nullptr, u"Select S/N and language");
        auto* pDlg = hWnd ? dynamic_cast<CSelectSNDlg*>(AfxWndFromHandle(hWnd)) : nullptr;
        // A chooser not yet ended has no modal result.
        if (pDlg != nullptr && pDlg->IsWindowVisible() && pDlg->m_nModalResult == -1) {
            ++m_nShown;
            pDlg->OnBnClickedOk();
        } else if (++m_nLooks < kMaxLooks) {
            PostMessage(WM_LOOK);
        }
        return 0;
    }
    DECLARE_MESSAGE_MAP()

private:
    static constexpr int kMaxLooks = 1000;
    int m_nShown = 0;
    int m_nLooks = 0;
};

BEGIN_MESSAGE_MAP(CChooserAnswer, CWnd)
    ON_MESSAGE(CChooserAnswer::WM_LOOK, OnLook)
END_MESSAGE_MAP()
