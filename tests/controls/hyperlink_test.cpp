// Tests of the link static in a dialog: its colours and icons in each state (normal, hovered,
// pressed, disabled with the grey icon made from the normal one), the hand cursor, leave
// tracking with its 300 ms check, the tooltip's delays, and a click that opens the product page
// and tells the parent.
#include "controls/hyperlink.h"

#include <gtest/gtest.h>

#include <vector>

#include "networkvexa_update.h"
#include "platform/core/clock.h"
#include "platform/core/process.h"
#include "platform/ui/app.h"
#include "platform/ui/cursor.h"
#include "platform/ui/dialog.h"
#include "platform/ui/testing.h"
#include "services/public.h"
#include "support/window_layer_test.h"

namespace {

constexpr UINT kLinkId = 1234;
// The state colours the link starts with.
constexpr COLORREF kNormal = 0x00FF0000;
constexpr COLORREF kHover = 0x000000FF;
constexpr COLORREF kPressed = 0x00E100C8;
constexpr COLORREF kBack = 0x00FFFFFF;
// Icons 190, 191 and 192 are discs of these colours on white.
constexpr COLORREF kIconNormal = RGB(40, 120, 200);
constexpr COLORREF kIconHover = RGB(230, 120, 20);
constexpr COLORREF kIconPressed = RGB(200, 0, 225);

// Records each target passed to Open and reports success, while Spawn always fails. Installed
// through m_launcherOverride, so a click is recorded instead of opening anything.
class CRecordingLauncher : public IProcessLauncher {
public:
    std::vector<CString> opened;
    BOOL Spawn(const CString&) override { return FALSE; }
    BOOL Open(const CString& strTarget) override
    {
        opened.push_back(strTarget);
        return TRUE;
    }
};

// Records the wParam and lParam of each WM_COMMAND and reports it handled, so the tests can see
// what the link notifies.
class CLinkHostDlg : public CDialog {
public:
    std::vector<std::pair<WPARAM, LPARAM>> commands;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        commands.emplace_back(wParam, lParam);
        return TRUE;
    }
};

class HyperLinkTest : public vexa_test::CWindowLayerTest {
protected:
    // Saves and replaces the app path and the download address. It then builds a 300 x 100 dialog
    // with a 150 x 24 static at (20, 30), sets icons and tooltip, and subclasses the static.
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        m_strOldPath = theApp.m_strAppPath;
        m_strOldUrl = theApp.m_strDownloadUrl;
        // The trailing slash matters because the Setup.ini path is built by appending the file
        // name to this path.
        theApp.m_strAppPath = CString::FromUtf8(m_dir) + u"/";
        theApp.m_strDownloadUrl = u"http://dl.example.com:8080/files/";
        CDialogTemplate tpl;
        tpl.dwStyle = WS_POPUP | WS_VISIBLE;
        tpl.sizeClient = CSize(300, 100);
        tpl.LText(u"Our products", kLinkId, 20, 30, 150, 24);
        ASSERT_TRUE(m_dlg.CreateIndirect(tpl));
        m_link.SetIcons(190, 191, 192, 0);
        m_link.SetToolTipText(u"Visit our products");
        ASSERT_TRUE(m_link.SubclassDlgItem(kLinkId, &m_dlg));
        PumpMessages();
        // The cursor rests far away unless a test puts it on the link.
        SetCursorPos(700, 500);
    }
    // Destroys link then dialog, and puts back the app path and download address saved in SetUp.
    void TearDown() override
    {
        m_link.DestroyWindow();
        m_dlg.DestroyWindow();
        theApp.m_strAppPath = m_strOldPath;
        theApp.m_strDownloadUrl = m_strOldUrl;
        CWindowLayerTest::TearDown();
    }
    bool Shows(COLORREF clr) const
    {
        // Scans all 150 x 24 pixels of the link for the colour, since the text position is not
        // fixed by the test.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 150; ++x)
                if (GetWindowPixel(m_link.m_hWnd, x, y) == clr)
                    return true;
        return false;
    }
    // The pixel of the icon's centre and corner (the icon sits left, centred: rows 4 to 19).
    COLORREF IconCentre() const { return GetWindowPixel(m_link.m_hWnd, 8, 12); }
    COLORREF IconCorner() const { return GetWindowPixel(m_link.m_hWnd, 0, 4); }
    // Converts a link client point to screen coordinates, for SetCursorPos and for comparing with
    // m_rcPressed.
    CPoint LinkScreen(CPoint client) const
    {
        m_link.ClientToScreen(&client);
        return client;
    }
    // Sends the mouse message to the link and pumps so that handlers and repaints have run.
    void Mouse(UINT message, CPoint client, UINT nFlags = 0)
    {
        SimulateMouse(m_link.m_hWnd, message, client, TRUE, nFlags);
        PumpMessages();
    }
    // (250, 80) in dialog coordinates lies outside the link, which spans 20 to 170 by 30 to 54.
    void MoveToDialog()
    {
        SimulateMouse(m_dlg.m_hWnd, WM_MOUSEMOVE, CPoint(250, 80));
        PumpMessages();
    }
    // Moves m_clock forward and pumps, so any timers now due fire before the next check.
    void Advance(DWORD ms)
    {
        m_clock.Advance(ms);
        PumpMessages();
    }

    // The overrides are declared before m_dlg and m_link. Members are destroyed in reverse order,
    // so the overrides stay in force until the link and dialog are gone.
    CFakeClock m_clock;
    CClockOverride m_clockOverride{&m_clock};
    CRecordingLauncher m_launcher;
    CProcessLauncherOverride m_launcherOverride{&m_launcher};
    CLinkHostDlg m_dlg;
    CHyperLink m_link;
    CString m_strOldPath;
    CString m_strOldUrl;
};

TEST_F(HyperLinkTest, EachStateShowsItsColourAndIcon)
{
    // After subclassing, the static is owner-drawn and sends notifications.
    EXPECT_EQ(m_link.GetStyle() & (SS_TYPEMASK | SS_NOTIFY), DWORD(SS_OWNERDRAW | SS_NOTIFY));
    // (149, 0) is the link's right edge, away from icon and text, so it shows the background
    // colour.
    EXPECT_EQ(GetWindowPixel(m_link.m_hWnd, 149, 0), kBack);
    EXPECT_TRUE(Shows(kNormal));
    EXPECT_EQ(IconCentre(), kIconNormal);

    Mouse(WM_MOUSEMOVE, CPoint(60, 12));
    EXPECT_TRUE(m_link.m_bHover);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND));
    EXPECT_TRUE(Shows(kHover));
    EXPECT_FALSE(Shows(kNormal));
    EXPECT_EQ(IconCentre(), kIconHover);

    Mouse(WM_LBUTTONDOWN, CPoint(60, 12), MK_LBUTTON);
    EXPECT_TRUE(m_link.m_bPressed);
    EXPECT_EQ(CWnd::GetCapture(), &m_link);
    EXPECT_TRUE(Shows(kPressed));
    EXPECT_EQ(IconCentre(), kIconPressed);
    // The press stores the link's rectangle in screen coordinates.
    EXPECT_EQ(m_link.m_rcPressed, CRect(LinkScreen(CPoint(0, 0)), CSize(150, 24)));

    Mouse(WM_LBUTTONUP, CPoint(60, 12));
    EXPECT_FALSE(m_link.m_bPressed);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_TRUE(Shows(kHover));

    MoveToDialog();  // the mouse leaves; the cursor is away from the link
    EXPECT_FALSE(m_link.m_bHover);
    EXPECT_TRUE(Shows(kNormal));
    EXPECT_EQ(IconCentre(), kIconNormal);
}

TEST_F(HyperLinkTest, ADisabledLinkIsGreyWithTheNormalIconMadeGrey)
{
    m_link.EnableWindow(FALSE);
    PumpMessages();
    EXPECT_TRUE(m_link.m_bDisabled);
    // Disabled text uses the system grey-text colour instead of kNormal.
    EXPECT_TRUE(Shows(GetSysColor(COLOR_GRAYTEXT)));
    EXPECT_FALSE(Shows(kNormal));
    // Each colour becomes the grey of its average: (40 + 120 + 200) / 3 = 120; white becomes 254.
    EXPECT_EQ(IconCentre(), RGB(120, 120, 120));
    EXPECT_EQ(IconCorner(), RGB(254, 254, 254));
    m_link.EnableWindow(TRUE);
    PumpMessages();
    EXPECT_FALSE(m_link.m_bDisabled);
    EXPECT_EQ(IconCentre(), kIconNormal);
}

TEST_F(HyperLinkTest, ALeaveWhileTheCursorIsStillOverTheLinkWaitsForTheCheck)
{
    // The first half leaves while the cursor is still over the link: the 300 ms check keeps the
    // hover. The second half moves the cursor away: hover persists at 250 ms and ends by 310 ms.
    Mouse(WM_MOUSEMOVE, CPoint(60, 12));
    ASSERT_TRUE(Shows(kHover));
    const CPoint onLink = LinkScreen(CPoint(100, 10));
    SetCursorPos(onLink.x, onLink.y);
    MoveToDialog();
    EXPECT_TRUE(Shows(kHover));  // not repainted yet
    Advance(300);                // the check finds the cursor still there: nothing changes
    EXPECT_TRUE(Shows(kHover));

    Mouse(WM_MOUSEMOVE, CPoint(60, 12));
    MoveToDialog();
    SetCursorPos(700, 500);
    Advance(250);
    EXPECT_TRUE(Shows(kHover));
    Advance(60);
    EXPECT_TRUE(Shows(kNormal));
    EXPECT_FALSE(m_link.m_bHover);
}

TEST_F(HyperLinkTest, TheTooltipShowsAfter1200msAndPopsAfter1600ms)
{
    EXPECT_EQ(m_link.m_tip.GetDelayTime(TTDT_INITIAL), 1200);
    EXPECT_EQ(m_link.m_tip.GetDelayTime(TTDT_AUTOPOP), 1600);
    Mouse(WM_MOUSEMOVE, CPoint(60, 12));
    // 1150 ms is before the 1200 ms initial delay, and 1250 ms is after it. A further 1600 ms then
    // reaches the auto-pop time.
    Advance(1150);
    EXPECT_FALSE(m_link.m_tip.IsWindowVisible());
    Advance(100);
    ASSERT_TRUE(m_link.m_tip.IsWindowVisible());
    CString text;
    m_link.m_tip.GetWindowText(text);
    EXPECT_EQ(text, CString(u"Visit our products"));
    Advance(1600);
    EXPECT_FALSE(m_link.m_tip.IsWindowVisible());
}

TEST_F(HyperLinkTest, AClickOpensTheProductPageAndTellsTheParent)
{
    Mouse(WM_MOUSEMOVE, CPoint(60, 12));
    Mouse(WM_LBUTTONDOWN, CPoint(60, 12), MK_LBUTTON);
    Mouse(WM_LBUTTONUP, CPoint(60, 12));
    // The product page comes from the download address: scheme, host and port are kept, and the
    // path is replaced by products.php.
    EXPECT_EQ(m_launcher.opened, std::vector<CString>{u"http://dl.example.com:8080/products.php"});
    ASSERT_EQ(m_dlg.commands.size(), 1u);
    EXPECT_EQ(m_dlg.commands[0].first, MAKEWPARAM(kLinkId, STN_CLICKED));
    // wParam packs the link's id with STN_CLICKED, and lParam carries the link's window handle.
    EXPECT_EQ(m_dlg.commands[0].second, reinterpret_cast<LPARAM>(m_link.m_hWnd));
}

TEST_F(HyperLinkTest, AReleaseOutsideTheLinkOpensNothing)
{
    Mouse(WM_MOUSEMOVE, CPoint(60, 12));
    Mouse(WM_LBUTTONDOWN, CPoint(60, 12), MK_LBUTTON);
    Mouse(WM_LBUTTONUP, CPoint(200, 60));  // captured: the release still comes here
    // The release lands outside the link, so the hover ends and neither the page nor the parent is
    // touched.
    EXPECT_FALSE(m_link.m_bHover);
    EXPECT_TRUE(m_launcher.opened.empty());
    EXPECT_TRUE(m_dlg.commands.empty());
}

TEST_F(HyperLinkTest, TheProductPageComesFromTheSettingAndOnlyAWebAddressIsOpened)
{
    struct Case {
        const char* name;
        const char16_t* setting;  // nullptr: none
        const char16_t* downloadUrl;
        const char16_t* page;
        bool opened;
    };
    // The cases show that a setting wins over the download address. A non-web setting is returned
    // but not opened, and an empty download address gives an empty page.
    const Case cases[] = {
        {"default from the download address", nullptr, u"https://files.example.net/a/b?x=1",
         u"https://files.example.net/products.php", true},
        {"the setting", u"https://shop.example.org/catalogue", u"http://dl.example.com/",
         u"https://shop.example.org/catalogue", true},
        {"a setting that is no web address", u"file:///etc/passwd", u"http://dl.example.com/", u"file:///etc/passwd",
         false},
        {"no download address", nullptr, u"", u"", false},
    };
    const CString strIni = theApp.m_strAppPath + u"Setup.ini";
    for (const Case& c : cases) {
        ::unlink(strIni.ToUtf8().c_str());
        if (c.setting) {
            ASSERT_TRUE(WriteIniValue(u"Setup", u"ProductPage", c.setting, strIni));
        }
        theApp.m_strDownloadUrl = c.downloadUrl;
        EXPECT_EQ(CHyperLink::GetProductPage(), CString(c.page)) << c.name;
        m_launcher.opened.clear();
        Mouse(WM_MOUSEMOVE, CPoint(60, 12));
        Mouse(WM_LBUTTONDOWN, CPoint(60, 12), MK_LBUTTON);
        Mouse(WM_LBUTTONUP, CPoint(60, 12));
        EXPECT_EQ(m_launcher.opened.size(), c.opened ? 1u : 0u) << c.name;
        // Moving away ends the hover, so the next case starts from the normal state.
        MoveToDialog();
    }
}

TEST_F(HyperLinkTest, WithoutTheNotifyFlagTheParentIsNotTold)
{
    // With the flags cleared, the click still opens the page, but no WM_COMMAND reaches the
    // dialog.
    m_link.SetFlags(0);
    Mouse(WM_MOUSEMOVE, CPoint(60, 12));
    Mouse(WM_LBUTTONDOWN, CPoint(60, 12), MK_LBUTTON);
    Mouse(WM_LBUTTONUP, CPoint(60, 12));
    EXPECT_EQ(m_launcher.opened.size(), 1u);
    EXPECT_TRUE(m_dlg.commands.empty());
}

}  // namespace
