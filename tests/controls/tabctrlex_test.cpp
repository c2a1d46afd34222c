// Tests of the main dialog's tab strip: tab positions, colours, titles, the band, and a picture.
#include "controls/tabctrlex.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "controls/appskin.h"
#include "controls/safedc.h"
#include "platform/ui/app.h"
#include "platform/ui/testing.h"
#include "platform/ui/xprocess.h"

namespace {

// Colours the strip is expected to paint. kSelected is the chosen tab's ground and the band,
// kNormal is an unchosen tab's ground, and kWhite is the empty background and the chosen tab's
// title. COLORREF is laid out as 0x00BBGGRR, so kSelected equals RGB(0x33, 0x66, 0xCC).
constexpr COLORREF kSelected = 0x00CC6633, kNormal = 0x00F9ECE5, kWhite = RGB(255, 255, 255);

// Parent of the strip that counts TCN_SELCHANGE notifications. The tests read the count to tell a
// user selection apart from a programmatic one.
class CHost : public CWnd {
public:
    int selChanges = 0;
    void OnSelChange(NMHDR*, LRESULT* pResult)
    {
        ++selChanges;
        *pResult = 0;
    }
    DECLARE_MESSAGE_MAP()
};
// Only notifications from control id 1035 reach OnSelChange. This is the id SetUp gives the strip;
// with any other id, selChanges stays at zero.
BEGIN_MESSAGE_MAP(CHost, CWnd)
    ON_NOTIFY(TCN_SELCHANGE, 1035, OnSelChange)
END_MESSAGE_MAP()

class TabCtrlExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing six X characters in place, so the template must be a
        // writable buffer that ends in exactly those six.
        std::string tmpl = (std::filesystem::temp_directory_path() / "vexa-tab-test-XXXXXX").string();
        // mkdtemp returns null on failure, and the assertion then stops SetUp before any window is
        // made.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        SetRuntimeFolder(CString::FromUtf8(m_dir));
        AfxWinInit();
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, 0, 0, 700, 100, nullptr, nullptr));
        // TCS_OWNERDRAWFIXED leaves all item painting to CTabCtrlEx. The strip sits 8 pixels down
        // inside the 700 x 100 host.
        ASSERT_TRUE(tabs.Create(WS_CHILD | WS_VISIBLE | TCS_OWNERDRAWFIXED, CRect(0, 8, 680, 48), &host, 1035));
        tabs.SetFont(skin.GetTabFont());
        // Inserting through CTabCtrlEx also records each title in m_vecTitles, which is why that
        // vector holds two entries at the start of every test.
        tabs.InsertItem(0, u"Updates");
        tabs.InsertItem(1, u"Installed Programs");
        // Lets the pending paints run, so the pixel reads below see the drawn strip.
        PumpMessages();
    }
    void TearDown() override
    {
        // Windows are destroyed before AfxWinTerm. The runtime folder is cleared before its
        // directory is removed.
        host.DestroyWindow();
        AfxWinTerm();
        SetRuntimeFolder(CString());
        std::filesystem::remove_all(m_dir);
    }
    // Reads one pixel of the strip in its own client coordinates.
    COLORREF At(int x, int y) { return GetWindowPixel(tabs.m_hWnd, x, y); }
    CAppSkin skin;
    CHost host;
    CTabCtrlEx tabs;
    std::string m_dir;
};

// Tab i is painted 5 * (i + 1) pixels to the right of its item rectangle. Tab 0 covers r0.left + 5
// through r0.right + 4, and tab 1 covers r1.left + 10 through r1.right + 9.
TEST_F(TabCtrlExTest, TabsAreDrawnFiveAndTenPixelsRightOfTheirItems)
{
    CRect r0, r1;
    tabs.GetItemRect(0, r0);
    tabs.GetItemRect(1, r1);
    // Four rows down, the probes sit below the rounded top corners, so every column of a tab shows
    // its ground.
    const int body = r0.top + 4;
    EXPECT_EQ(At(r0.left + 4, body), kWhite);
    EXPECT_EQ(At(r0.left + 5, body), kSelected);
    EXPECT_EQ(At(r0.right + 4, body), kSelected);
    EXPECT_EQ(At(r1.left + 9, body), kWhite);  // tab 0 ended at r0.right + 5 = r1.left + 5
    EXPECT_EQ(At(r1.left + 10, body), kNormal);
    EXPECT_EQ(At(r1.right + 9, body), kNormal);
    EXPECT_EQ(At(r1.right + 10, body), kWhite);
}

// Each probe pair marks where one row begins. Rows 0, 1, 2 and 3 start 4, 2, 1 and 1 pixels in,
// and row 4 starts at the edge. The right corner mirrors this: top row to r0.right - 5, full width
// again by row 4.
TEST_F(TabCtrlExTest, TheTopCornersAreRounded)
{
    CRect r0;
    tabs.GetItemRect(0, r0);
    // Moves the rectangle to where tab 0 is actually painted.
    r0.OffsetRect(5, 0);
    struct Probe {
        int dx, dy;
        COLORREF want;
    } probes[] = {{3, 0, kWhite}, {4, 0, kSelected}, {1, 1, kWhite}, {2, 1, kSelected},
                  {0, 2, kWhite}, {1, 2, kSelected}, {0, 3, kWhite}, {0, 4, kSelected}};
    for (const auto& p : probes)
        EXPECT_EQ(At(r0.left + p.dx, r0.top + p.dy), p.want) << p.dx << "," << p.dy;
    EXPECT_EQ(At(r0.right - 5, r0.top), kSelected);
    EXPECT_EQ(At(r0.right - 4, r0.top), kWhite);
    EXPECT_EQ(At(r0.right - 1, r0.top + 4), kSelected);
}

TEST_F(TabCtrlExTest, SelectingRepaintsTheTabsAndTheirTextColours)
{
    CRect r0, r1;
    tabs.GetItemRect(0, r0);
    tabs.GetItemRect(1, r1);
    // Counts pure white and pure black pixels from four rows below the top to the bottom. The
    // chosen tab's title is white and the other's is black, so one count should be large and the
    // other zero.
    auto textOf = [&](const CRect& r, COLORREF ground) {
        // The colour that is neither the tab's ground nor white-on-white: its text.
        int white = 0, black = 0;
        for (int y = r.top + 4; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF c = At(x, y);
                white += c == kWhite;
                black += c == RGB(0, 0, 0);
            }
        return std::make_pair(white, black);
    };
    CRect t0 = r0, t1 = r1;
    t0.OffsetRect(5, 0);
    t1.OffsetRect(10, 0);
    auto [w0, b0] = textOf(t0, kSelected);
    auto [w1, b1] = textOf(t1, kNormal);
    // More than 20 pixels means a title was drawn at all, not just a stray pixel.
    EXPECT_GT(w0, 20);
    EXPECT_EQ(b0, 0);
    EXPECT_GT(b1, 20);
    EXPECT_EQ(w1, 0);
    SimulateClick(tabs.m_hWnd, r1.CenterPoint());  // a click selects and notifies
    PumpMessages();
    EXPECT_EQ(tabs.GetCurSel(), 1);
    // A click must produce exactly one notification to the host.
    EXPECT_EQ(host.selChanges, 1);
    // The pixel at (left + 1, top + 6) lies beside the title, so it shows the tab's ground.
    EXPECT_EQ(At(t0.left + 1, t0.top + 6), kNormal);
    EXPECT_EQ(At(t1.left + 1, t1.top + 6), kSelected);
    auto [w0b, b0b] = textOf(t0, kNormal);
    auto [w1b, b1b] = textOf(t1, kSelected);
    EXPECT_GT(b0b, 20);
    EXPECT_EQ(w0b, 0);
    EXPECT_GT(w1b, 20);
    EXPECT_EQ(b1b, 0);
}

// The band starts six rows below the body, whose height is the item's minus 4, and is three rows
// thick. For example, an item 24 high gives a body of 20 and band rows 26, 27 and 28.
TEST_F(TabCtrlExTest, TheBandLiesSixPixelsBelowTheBody)
{
    CRect r0, client;
    tabs.GetItemRect(0, r0);
    tabs.GetClientRect(client);
    const int bodyHeight = r0.Height() - 4;
    const int band = client.top + bodyHeight + 6;
    EXPECT_EQ(At(600, band - 1), kWhite);
    EXPECT_EQ(At(600, band), kSelected);
    EXPECT_EQ(At(600, band + 2), kSelected);
    EXPECT_EQ(At(600, band + 3), kWhite);
    // The band also runs left of the first tab, down to column 0.
    EXPECT_EQ(At(0, band + 1), kSelected);
}

TEST_F(TabCtrlExTest, TitlesFollowDeleteAllAndNewInserts)
{
    EXPECT_EQ(tabs.m_vecTitles.size(), 2u);
    // DeleteAllItems reports 1 and empties the title list together with the items.
    EXPECT_EQ(tabs.DeleteAllItems(), 1);
    EXPECT_TRUE(tabs.m_vecTitles.empty());
    tabs.InsertItem(0, u"Aktualisierungen");
    tabs.InsertItem(1, u"Programme");
    ASSERT_EQ(tabs.m_vecTitles.size(), 2u);
    EXPECT_EQ(tabs.m_vecTitles[0], CString(u"Aktualisierungen"));
    EXPECT_EQ(tabs.m_vecTitles[1], CString(u"Programme"));
    // Deleting item 0 shifts the remaining title down to index 0.
    EXPECT_EQ(tabs.DeleteItem(0), 1);
    ASSERT_EQ(tabs.m_vecTitles.size(), 1u);
    EXPECT_EQ(tabs.m_vecTitles[0], CString(u"Programme"));
    // Index 5 is past the single remaining item: the call reports 0 and the title list is
    // untouched.
    EXPECT_EQ(tabs.DeleteItem(5), 0);
    // GetItemValue gives 1 for an existing index and for index 17 alike.
    EXPECT_EQ(tabs.GetItemValue(0), 1);
    EXPECT_EQ(tabs.GetItemValue(17), 1);
}

TEST_F(TabCtrlExTest, ATabWithoutATitleIsDrawnWithoutOne)
{
    // A tab inserted through the base class has no title of the strip's own.
    tabs.CTabCtrl::InsertItem(2, u"third");
    // The strip now has three items but only two titles, so painting item 2 must cope with having
    // no title entry.
    tabs.Invalidate();
    EXPECT_NO_FATAL_FAILURE(PumpMessages());
    EXPECT_EQ(tabs.m_vecTitles.size(), 2u);
}

// The strip as the pictures show it, with either tab chosen by the program: the chosen tab's
// ground and white title, the other's light ground and black title, the band below both.
TEST_F(TabCtrlExTest, RenderToPng)
{
    // Pictures go to a png folder under the build directory, created on first use.
    const std::string dir = std::string(VEXA_BINARY_DIR) + "/png";
    std::filesystem::create_directories(dir);
    CRect r0, r1, client;
    tabs.GetItemRect(0, r0);
    tabs.GetItemRect(1, r1);
    tabs.GetClientRect(client);
    r0.OffsetRect(5, 0);
    r1.OffsetRect(10, 0);
    // Same band row as in TheBandLiesSixPixelsBelowTheBody.
    const int band = client.top + r0.Height() - 4 + 6;
    // Pixels of the colour in the tab's body, below its rounded corners.
    auto count = [&](const CRect& r, COLORREF clr) {
        int n = 0;
        for (int y = r.top + 4; y < r.bottom - 4; ++y)
            for (int x = r.left + 1; x < r.right - 1; ++x)
                n += At(x, y) == clr ? 1 : 0;
        return n;
    };
    struct CASE {
        int nSel;
        const char* pszPicture;
    } const cases[] = {{0, "/tabctrlex_first.png"}, {1, "/tabctrlex_second.png"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.nSel);
        // The selection is set directly rather than by a click. Invalidate and the pump make the
        // pixel checks below see the repainted strip.
        tabs.SetCurSel(c.nSel);
        tabs.Invalidate();
        PumpMessages();
        // Saves the whole host window, not just the strip.
        ASSERT_TRUE(SaveWindowPng(host.m_hWnd, CString::FromUtf8(dir + c.pszPicture)));
        const CRect& chosen = c.nSel == 0 ? r0 : r1;
        const CRect& other = c.nSel == 0 ? r1 : r0;
        EXPECT_EQ(At(chosen.left + 1, chosen.top + 6), kSelected);
        EXPECT_EQ(At(other.left + 1, other.top + 6), kNormal);
        EXPECT_GT(count(chosen, kWhite), 20);
        EXPECT_EQ(count(chosen, RGB(0, 0, 0)), 0);
        EXPECT_GT(count(other, RGB(0, 0, 0)), 20);
        EXPECT_EQ(count(other, kWhite), 0);
        EXPECT_EQ(At(600, band), kSelected);
    }
}

// A window painted through the surface: bitmaps, text in the shared fonts.
class CKitWindow : public CWnd {
public:
    // Must point at a skin before the window is created, because OnPaint dereferences it without a
    // check.
    CAppSkin* skin = nullptr;
    void OnPaint()
    {
        CPaintDC dc(this);
        CRect rc;
        GetClientRect(rc);
        // All drawing goes through CSafeDC over the full client rectangle instead of through the
        // paint DC directly.
        CSafeDC surface(&dc, rc);
        surface.FillSolidRect(CRect(0, 0, rc.right, 40), RGB(0, 61, 107));
        CFont* old = surface.SelectObject(skin->GetTitleFont());
        surface.SetTextColor(skin->GetTitleTextColor());
        CRect title(0, 0, rc.right, 40);
        surface.DrawText(CString(u"Orvane Vexa Update V4.00  :account"), title, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // Puts back the font that was selected before the title was drawn.
        surface.SelectObject(old);
        surface.DrawBitmap(180, CRect(10, 50, 354, 330));
        surface.DrawBitmap(132, CRect(370, 50, 462, 107));
        surface.DrawBitmap(134, CRect(370, 115, 462, 172));
        surface.DrawBitmap(133, CRect(370, 180, 462, 237));
        // Id 161 is drawn twice: once stretched into a 36 x 36 box and once through DrawBitmap
        // into a 10 x 10 box.
        surface.DrawBitmapStretched(161, CRect(370, 250, 406, 286));
        surface.DrawBitmap(161, CRect(420, 250, 430, 260));
    }
    // Reporting the background as erased keeps the default erase from painting over what OnPaint
    // draws.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CKitWindow, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

TEST_F(TabCtrlExTest, SurfaceWindowRenderToPng)
{
    CKitWindow w;
    w.skin = &skin;
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"kit", WS_POPUP | WS_VISIBLE, 0, 0, 480, 340, nullptr, nullptr));
    PumpMessages();
    const std::string dir = std::string(VEXA_BINARY_DIR) + "/png";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(SaveWindowPng(w.m_hWnd, CString::FromUtf8(dir + "/safedc_window.png")));
    // (470, 300) lies below the 40-row banner and right of every drawn rectangle, whose right
    // edges stop at x 462, so it shows the surface's own ground.
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 470, 300), RGB(0, 0, 255));  // the surface's ground
}

}  // namespace
