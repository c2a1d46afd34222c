// Where the login dialog and the splash put their controls: every control's rectangle in its
// dialog's client coordinates.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/logindlg.h"
#include "app/welcomedlg.h"
#include "app_temp_folder.h"
#include "app_ui_teardown.h"
#include "networkvexa_update.h"
#include "platform/ui/app.h"
#include "platform/ui/msgbox.h"
#include "support/window_layer_test.h"

namespace {

// The control's rectangle in the client coordinates of its dialog.
CRect PlaceInDialog(CWnd& dlg, CWnd& control)
{
    // GetWindowRect gives screen coordinates; ScreenToClient then converts both corners, so the
    // result matches the layout's dialog-relative numbers wherever the dialog sits on the screen.
    CRect rc;
    control.GetWindowRect(&rc);
    dlg.ScreenToClient(&rc);
    return rc;
}

// Turns a rectangle into text such as "(107, 132)-(312, 155)", so a failed EXPECT_EQ prints both
// corners of the expected and the actual rectangle.
std::string Describe(const CRect& rc)
{
    return "(" + std::to_string(rc.left) + ", " + std::to_string(rc.top) + ")-(" + std::to_string(rc.right) + ", " +
        std::to_string(rc.bottom) + ")";
}

class LayoutTest : public vexa_test::CWindowLayerTest {
protected:
    // Points the global application at a fresh "app/" folder in a temporary folder and empties the
    // logon list, so the dialogs start from no leftover files or accounts.
    void SetUp() override
    {
        vexa_test::CWindowLayerTest::SetUp();
        // Saved here so TearDown can hand the global application object its old path back for
        // later tests.
        m_savedAppPath = theApp.m_strAppPath;
        std::filesystem::create_directories(m_folder.Path("app"));
        theApp.m_strAppPath = m_folder.WPath("app/");
        theApp.m_vecLogonInfo.clear();
    }
    void TearDown() override
    {
        // Closes the splash that ShowWelcome opened and clears the main window pointer before the
        // base class tears the window layer down.
        theApp.CloseWelcome();
        theApp.m_pMainWnd = nullptr;
        theApp.m_strAppPath = m_savedAppPath;
        vexa_test::CWindowLayerTest::TearDown();
    }

    vexa_app_test::CTempFolder m_folder;
    CString m_savedAppPath;
    CMessageBoxRecorder m_boxes;
};

}  // namespace

TEST_F(LayoutTest, LoginDialogControlsStandWhereTheLayoutPutsThem)
{
    CLoginDlg dlg;
    ASSERT_TRUE(dlg.Create(CLoginDlg::IDD));
    struct CASE {
        const char* pszName;
        CWnd* pControl;
        CRect rc;
    };
    const CASE cases[] = {
        // The combo's height takes in its drop-down list.
        {"account combo", &dlg.m_cmbAccount, CRect(107, 97, 312, 320)},
        {"password box", &dlg.m_editPassword, CRect(107, 132, 312, 155)},
        {"remember box", dlg.GetDlgItem(CLoginDlg::IDC_REMEMBER), CRect(107, 189, 300, 212)},
        {"Login button", &dlg.m_btnLogin, CRect(260, 242, 333, 269)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // GetDlgItem can return null when the dialog has no control with that id; asserting first
        // keeps PlaceInDialog from dereferencing it.
        ASSERT_NE(c.pControl, nullptr);
        CRect rc = PlaceInDialog(dlg, *c.pControl);
        // Only the combo gets special handling; every other control is measured by its own window.
        if (c.pControl == &dlg.m_cmbAccount) {
            // The combo's window is its closed face; the rest is the room of its list.
            dlg.m_cmbAccount.GetDroppedControlRect(&rc);
            dlg.ScreenToClient(&rc);
        }
        EXPECT_EQ(Describe(rc), Describe(c.rc));
    }
    dlg.DestroyWindow();
}

TEST_F(LayoutTest, SplashExitButtonStandsInTheLowerRightCorner)
{
    theApp.ShowWelcome();
    ASSERT_NE(theApp.m_pWelcomeDlg, nullptr);
    CWelcomeDlg& dlg = *theApp.m_pWelcomeDlg;
    // The expected rectangle is a 78 by 34 button whose top-left corner is at (699, 431), so right
    // is 777 and bottom is 465.
    EXPECT_EQ(Describe(PlaceInDialog(dlg, dlg.m_btnExit)), Describe(CRect(699, 431, 699 + 78, 431 + 34)));
}
