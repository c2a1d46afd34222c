// Esc and Enter on the start-up splash: it stays shown and the main window hears nothing.
#include <gtest/gtest.h>

#include "app/welcomedlg.h"
#include "app_ui_teardown.h"
#include "appmessages.h"
#include "networkvexa_update.h"
#include "platform/ui/testing.h"
#include "support/window_layer_test.h"

namespace {

// A popup that stands in for the main window and counts each WM_WELCOME_EXIT it receives, so a
// test can see whether the splash asked it to exit.
class CCountingMainWnd : public CWnd {
public:
    // The window is created in the constructor, so it has a handle before theApp.m_pMainWnd is
    // pointed at it.
    CCountingMainWnd() { CreateEx(0, nullptr, u"main", WS_POPUP, -1, -1, 3, 4, nullptr, nullptr); }
    int nExit = 0;
    afx_msg LRESULT OnWelcomeExit(WPARAM, LPARAM)
    {
        ++nExit;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCountingMainWnd, CWnd)
    ON_MESSAGE(WM_WELCOME_EXIT, OnWelcomeExit)
END_MESSAGE_MAP()

class WelcomeKeysTest : public vexa_test::CWindowLayerTest {
protected:
    // The splash is closed and m_pMainWnd is cleared before the base teardown, so theApp holds
    // neither a dialog nor a pointer to a window that has gone.
    void TearDown() override
    {
        theApp.CloseWelcome();
        theApp.m_pMainWnd = nullptr;
        vexa_test::CWindowLayerTest::TearDown();
    }
};

TEST_F(WelcomeKeysTest, EscapeAndEnterLeaveTheSplashShown)
{
    struct CASE {
        const char* pszName;
        UINT nKey;
        bool bFocusExit;  // the key reaches the Exit button rather than the splash itself
    };
    const CASE cases[] = {
        {"Esc on the splash", VK_ESCAPE, false},
        {"Enter on the splash", VK_RETURN, false},
        {"Esc on the Exit button", VK_ESCAPE, true},
        {"Enter on the Exit button", VK_RETURN, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CCountingMainWnd main;
        theApp.m_pMainWnd = &main;
        theApp.ShowWelcome();
        ASSERT_NE(theApp.m_pWelcomeDlg, nullptr);
        CWelcomeDlg& dlg = *theApp.m_pWelcomeDlg;
        PumpMessages();
        // The casts give both branches of the conditional the same type, CWnd&, so the key goes
        // either to the Exit button or to the dialog itself.
        CWnd& target = c.bFocusExit ? static_cast<CWnd&>(dlg.m_btnExit) : static_cast<CWnd&>(dlg);
        target.SetFocus();
        SimulateKey(target.GetSafeHwnd(), c.nKey);
        PumpMessages();
        EXPECT_TRUE(dlg.IsWindowVisible());
        EXPECT_TRUE(dlg.m_btnExit.IsWindowEnabled());
        EXPECT_EQ(main.nExit, 0);
        // Each case closes its splash and destroys its own main window, so the next case starts
        // with a fresh splash and an exit count of 0.
        theApp.CloseWelcome();
        theApp.m_pMainWnd = nullptr;
        main.DestroyWindow();
    }
}

TEST_F(WelcomeKeysTest, CancelAndOkCommandsDoNotHideTheSplash)
{
    theApp.ShowWelcome();
    ASSERT_NE(theApp.m_pWelcomeDlg, nullptr);
    CWelcomeDlg& dlg = *theApp.m_pWelcomeDlg;
    // IDCANCEL and IDOK are the commands a dialog normally ends itself on. Each is sent as a
    // button click, and the splash must still be visible afterwards.
    for (const UINT nId : {UINT(IDCANCEL), UINT(IDOK)}) {
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), 0);
        PumpMessages();
        EXPECT_TRUE(dlg.IsWindowVisible()) << nId;
    }
}

}  // namespace
