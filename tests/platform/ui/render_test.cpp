// Renders each control of the layer, a dialog, a message box and a window with a painted band to
// PNG files in the build folder (png/), for a person to look at.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "platform/ui/app.h"
#include "platform/ui/button.h"
#include "platform/ui/combobox.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/edit.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/static.h"
#include "platform/ui/tabctrl.h"
#include "platform/ui/testing.h"
#include "platform/ui/xprocess.h"
#include "support/window_layer_test.h"

namespace {

// Builds the png folder under the build directory on every call; create_directories does nothing
// when the folder already exists.
std::string OutDir()
{
    const std::string dir = std::string(VEXA_BINARY_DIR) + "/png";
    std::filesystem::create_directories(dir);
    return dir;
}

// An ASSERT inside this void helper ends only Save, not the calling test. A file of more than 100
// bytes is taken as a sign that an image was written, not just an empty or header-only file.
void Save(HWND h, const std::string& name)
{
    const std::string path = OutDir() + "/" + name;
    ASSERT_TRUE(SaveWindowPng(h, CString::FromUtf8(path))) << path;
    EXPECT_GT(std::filesystem::file_size(path), 100u);
}

// Dialog on template 9100, which the test registers before Create. DDX_Control attaches the
// members to controls 10, 11, 12, 20 and 30, so those ids must be present in the template.
class CGallery : public CDialog {
public:
    CGallery() : CDialog(9100) {}
    CBitmapButton m_bmpNormal, m_bmpPressed, m_bmpDisabled;
    CComboBox m_combo;
    CTabCtrl m_tabs;
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, 10, m_bmpNormal);
        DDX_Control(pDX, 11, m_bmpPressed);
        DDX_Control(pDX, 12, m_bmpDisabled);
        DDX_Control(pDX, 20, m_combo);
        DDX_Control(pDX, 30, m_tabs);
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // The three buttons become owner-drawn so that CBitmapButton paints them. Each is given
        // the same bitmaps; in MFC's argument order these are the up, down, focus and disabled
        // pictures, with no focus picture.
        for (CBitmapButton* b : {&m_bmpNormal, &m_bmpPressed, &m_bmpDisabled}) {
            b->ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
            b->LoadBitmaps(132, 134, 0, 133);
        }
        // Pressed, disabled and normal give three different states, and the test compares their
        // faces pixel by pixel later.
        m_bmpPressed.SetState(TRUE);
        m_bmpDisabled.EnableWindow(FALSE);
        m_combo.AddString(u"/media/user/CARD/");
        m_combo.AddString(u"/run/media/user/SD/");
        m_combo.SetCurSel(0);
        m_tabs.InsertItem(0, u"Updates");
        m_tabs.InsertItem(1, u"Installed Programs");
        // Ids 41 and 50 are the template's "Checked box" and edit field; they are set here because
        // the template alone leaves them unchecked and empty.
        CheckDlgButton(41, BST_CHECKED);
        SetDlgItemText(50, u"typed text");
        return TRUE;
    }
};

class RenderTest : public vexa_test::CWindowLayerTest {};

// Lays out every control on a 520x330 client area; the three 92x57 "Exit" buttons are the ones
// that CGallery turns into bitmap buttons.
TEST_F(RenderTest, EveryControlOfTheLayer)
{
    CDialogTemplate t;
    t.strCaption = u"Controls of the window layer";
    t.sizeClient = CSize(520, 330);
    t.LText(u"Left static text", 1, 10, 10, 160, 20);
    t.CText(u"Centred static", 2, 180, 10, 160, 20);
    t.RText(u"Right static", 3, 350, 10, 160, 20);
    t.Control(WC_STATIC, u"A static with several words that wrap onto a second line", 4, 10, 35, 160, 40,
              SS_LEFT | WS_BORDER);
    t.PushButton(u"Push", 5, 180, 40, 75, 25);
    t.DefPushButton(u"Default", 6, 265, 40, 75, 25);
    t.Control(WC_BUTTON, u"Disabled", 7, 350, 40, 75, 25, BS_PUSHBUTTON | WS_DISABLED);
    t.PushButton(u"Exit", 10, 10, 85, 92, 57);
    t.PushButton(u"Exit", 11, 110, 85, 92, 57);
    t.PushButton(u"Exit", 12, 210, 85, 92, 57);
    t.ComboBox(20, 310, 85, 200, 150);
    t.CheckBox(u"Unchecked box", 40, 10, 155, 150, 20);
    t.CheckBox(u"Checked box", 41, 170, 155, 150, 20);
    t.Control(WC_BUTTON, u"Disabled box", 42, 330, 155, 150, 20, BS_AUTOCHECKBOX | WS_DISABLED);
    t.EditText(50, 310, 120, 200, 24);
    t.TabControl(30, 10, 185, 500, 130);
    RegisterDialogTemplate(9100, t);
    CGallery dlg;
    ASSERT_TRUE(dlg.Create(9100));
    // Pumping lets the dialog and its controls paint before the window is captured to PNG.
    PumpMessages();
    Save(dlg.m_hWnd, "layer_controls.png");
    // The owner-drawn bitmap buttons show their state's face.
    const COLORREF normal = GetWindowPixel(dlg.m_bmpNormal.m_hWnd, 46, 28);
    EXPECT_NE(normal, GetWindowPixel(dlg.m_bmpPressed.m_hWnd, 46, 28));
    EXPECT_NE(normal, GetWindowPixel(dlg.m_bmpDisabled.m_hWnd, 46, 28));
    dlg.DestroyWindow();
}

// A window whose caption band the program paints.
class CBand : public CWnd {
public:
    // Paints the top band in window coordinates through a window DC: the full window width,
    // SM_CYSIZE + 5 pixels high. The text starts 15 pixels in, is vertically centred in the same
    // band, and the old font is selected back before f goes out of scope.
    void OnNcPaint()
    {
        CWindowDC dc(this);
        CRect wr;
        GetWindowRect(wr);
        dc.FillSolidRect(0, 0, wr.Width(), GetSystemMetrics(SM_CYSIZE) + 5, RGB(0, 61, 107));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(255, 255, 255));
        CFont f;
        f.CreateFont(26, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Tahoma");
        CFont* old = dc.SelectObject(&f);
        CRect band(15, 0, wr.Width(), GetSystemMetrics(SM_CYSIZE) + 5);
        dc.DrawText(CString(u"Orvane Vexa Update V4.00  :account"), band, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        dc.SelectObject(old);
    }
    // Returning TRUE reports the background as erased, so the client area stays the white filled
    // here.
    BOOL OnEraseBkgnd(CDC* pDC)
    {
        CRect rc;
        GetClientRect(rc);
        pDC->FillSolidRect(rc, RGB(255, 255, 255));
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBand, CWnd)
    ON_WM_NCPAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TEST_F(RenderTest, FramelessWindowWithAPaintedBandAndTheDefaultFrame)
{
    CBand band;
    // WS_CAPTION gives the window a non-client caption area, which OnNcPaint paints over with the
    // band.
    ASSERT_TRUE(
        band.CreateEx(0, nullptr, u"band", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 420, 160, nullptr, nullptr));
    CWnd plain;
    ASSERT_TRUE(plain.CreateEx(0, nullptr, u"Default caption and frame",
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, 0, 200, 420, 160,
                               nullptr, nullptr));
    PumpMessages();
    Save(band.m_hWnd, "layer_painted_band.png");
    Save(plain.m_hWnd, "layer_default_frame.png");
    // x 410 lies 10 pixels short of the right edge of the 420-wide window and y 3 lies inside the
    // band, so this checks that the band spans the whole width.
    EXPECT_EQ(GetWindowPixel(band.m_hWnd, 410, 3, FALSE), RGB(0, 61, 107));
}

// Polls from a timer for the box by its caption; saved makes sure it is captured only once.
// Clicking point (5, 5) inside the No button closes the box with IDNO.
class CBoxShooter : public CWnd {
public:
    bool saved = false;
    void OnTimer(UINT_PTR)
    {
        HWND box = FindWindow(nullptr, u"Vexa Update");
        if (!box || saved)
            return;
        Save(box, "layer_message_box.png");
        saved = true;
        SimulateClick(::GetDlgItem(box, IDNO), CPoint(5, 5));
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBoxShooter, CWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

TEST_F(RenderTest, MessageBoxOfTheLayer)
{
    // With no responder the box is shown for real and runs its own modal loop, in which the
    // shooter's 20 ms timer fires.
    SetMessageBoxResponder(nullptr);
    CBoxShooter shooter;
    ASSERT_TRUE(shooter.CreateEx(0, nullptr, u"shooter", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    shooter.SetTimer(1, 20);
    // MessageBox returns only after the shooter has saved the image and clicked No.
    EXPECT_EQ(MessageBox(nullptr, u"Do you want to exit the program?", u"Vexa Update", MB_YESNO | MB_ICONQUESTION),
              IDNO);
    EXPECT_TRUE(shooter.saved);
}

}  // namespace
