// The bitmap push button drawn in a window: each face per state with its caption, and a
// double click that presses again.
#include "controls/bitmapbuttonex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/thread.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/testing.h"

namespace {

// The white of captions on enabled faces.
constexpr COLORREF kWhite = RGB(255, 255, 255);
// The grey that disabled captions are drawn in.
constexpr COLORREF kGrey = RGB(150, 150, 150);

// The host dialog counts the BN_CLICKED notifications of button 1017 only.
class CButtonHostDlg : public CDialog {
public:
    int m_nClicks = 0;

protected:
    void OnExitClicked() { ++m_nClicks; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CButtonHostDlg, CDialog)
    ON_BN_CLICKED(1017, OnExitClicked)
END_MESSAGE_MAP()

struct FACE {
    UINT nID;
    const char16_t* text;
    int x;
    int height;
};

// Rows of the button (client pixels) that hold at least one pixel of the colour.
std::vector<int> RowsWith(HWND hWnd, COLORREF clr, int width, int height)
{
    std::vector<int> rows;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (GetWindowPixel(hWnd, x, y) == clr) {
                // The scan stops at the first matching pixel, so each row is listed at most once,
                // in ascending order.
                rows.push_back(y);
                break;
            }
    return rows;
}

// Separate runs of consecutive rows: the lines of a caption.
int CountRuns(const std::vector<int>& rows)
{
    // A new run starts wherever a row does not follow the one before: rows {3, 4, 5, 9, 10} give 2
    // runs.
    int runs = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i] != rows[i - 1] + 1)
            ++runs;
    return runs;
}

// A colour counts as blue when its blue channel exceeds its red by more than 60.
bool IsBlue(COLORREF c) { return GetBValue(c) > GetRValue(c) + 60; }
bool IsGrey(COLORREF c)
{
    // The channels are promoted to int before subtracting, so std::abs sees signed differences. A
    // colour counts as grey when red and green are each within 20 of blue.
    return std::abs(GetRValue(c) - GetBValue(c)) < 20 && std::abs(GetGValue(c) - GetBValue(c)) < 20;
}

class BitmapButtonExTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Six buttons, 92 wide and 100 apart, so none overlaps another in the 605-wide dialog.
        const FACE faces[] = {
            {1017, u"Exit", 5, 57},     {1015, u"Install Selected Items", 105, 67}, {1025, u"Pause", 205, 57},
            {1023, u"Delete", 305, 57}, {1016, u"Exit\nsecond line", 405, 57},      {1024, u"No face", 505, 57},
        };
        CDialogTemplate tpl;
        tpl.dwStyle = WS_POPUP | WS_VISIBLE;
        tpl.sizeClient = CSize(605, 80);
        for (const FACE& f : faces)
            tpl.PushButton(f.text, f.nID, f.x, 5, 92, f.height);
        ASSERT_TRUE(m_dlg.CreateIndirect(tpl));
        for (const FACE& f : faces) {
            auto pButton = std::make_unique<CBitmapButtonEx>();
            // Subclassing makes each button draw through CBitmapButtonEx.
            ASSERT_TRUE(pButton->SubclassDlgItem(f.nID, &m_dlg));
            if (f.nID != 1024)
                pButton->LoadBitmaps(132, 134, 0, 133);
            m_buttons.push_back(std::move(pButton));
        }
        // One button is disabled and one set pressed before the first paint, so every state is on
        // screen at once.
        Button(1025).EnableWindow(FALSE);
        Button(1023).SetState(TRUE);
        for (auto& pButton : m_buttons)
            pButton->Invalidate();
        PumpMessages();
    }
    void TearDown() override
    {
        m_buttons.clear();
        m_dlg.DestroyWindow();
        PumpMessages();
    }
    CBitmapButtonEx& Button(UINT nID)
    {
        for (auto& pButton : m_buttons)
            if (static_cast<UINT>(pButton->GetDlgCtrlID()) == nID)
                return *pButton;
        // Button throws, because a gtest ASSERT cannot be used in a function that returns a
        // reference.
        throw std::runtime_error("no such button");
    }

    CButtonHostDlg m_dlg;
    std::vector<std::unique_ptr<CBitmapButtonEx>> m_buttons;
};

TEST_F(BitmapButtonExTest, EachStateShowsItsFaceAndCaption)
{
    const std::filesystem::path dir = std::filesystem::path(VEXA_BINARY_DIR) / "png";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SaveWindowPng(m_dlg.GetSafeHwnd(), CString::FromUtf8((dir / "bitmapbuttonex.png").string())));

    // Normal: the blue face, a white caption on one line in the middle.
    const HWND hExit = Button(1017).GetSafeHwnd();
    EXPECT_TRUE(IsBlue(GetWindowPixel(hExit, 10, 45)));
    const std::vector<int> exitRows = RowsWith(hExit, kWhite, 92, 57);
    ASSERT_FALSE(exitRows.empty());
    EXPECT_EQ(CountRuns(exitRows), 1);
    // The middle of the caption rows lies within 4 pixels of the button's middle, 28.5.
    EXPECT_NEAR((exitRows.front() + exitRows.back()) / 2.0, 57 / 2.0, 4.0);

    // A caption taller than 26 pixels is wrapped: several lines.
    const std::vector<int> installRows = RowsWith(Button(1015).GetSafeHwnd(), kWhite, 92, 67);
    EXPECT_GE(CountRuns(installRows), 2);
    EXPECT_GE(installRows.back() - installRows.front() + 1, 26);

    // Disabled: the grey face and grey text, nothing white.
    const HWND hPause = Button(1025).GetSafeHwnd();
    EXPECT_TRUE(IsGrey(GetWindowPixel(hPause, 10, 45)));
    EXPECT_FALSE(RowsWith(hPause, kGrey, 92, 57).empty());
    EXPECT_TRUE(RowsWith(hPause, kWhite, 92, 57).empty());

    // Pressed: the darker face with white text.
    const HWND hDelete = Button(1023).GetSafeHwnd();
    // At (46, 8) the pressed face has less red than the normal face of Exit.
    EXPECT_LT(GetRValue(GetWindowPixel(hDelete, 46, 8)), GetRValue(GetWindowPixel(hExit, 46, 8)));
    EXPECT_FALSE(RowsWith(hDelete, kWhite, 92, 57).empty());

    // Only the first line of the window text is shown.
    const HWND hTwoLines = Button(1016).GetSafeHwnd();
    int differing = 0;
    for (int y = 0; y < 57; ++y)
        for (int x = 0; x < 92; ++x)
            differing += GetWindowPixel(hTwoLines, x, y) != GetWindowPixel(hExit, x, y);
    // Button 1016 has the same size and first line as 1017. Zero differing pixels means its second
    // line was never drawn.
    EXPECT_EQ(differing, 0);
}

TEST_F(BitmapButtonExTest, WithoutANormalBitmapNothingIsDrawn)
{
    const HWND hNoFace = Button(1024).GetSafeHwnd();
    const COLORREF first = GetWindowPixel(hNoFace, 0, 0);
    int other = 0;
    for (int y = 0; y < 57; ++y)
        for (int x = 0; x < 92; ++x)
            other += GetWindowPixel(hNoFace, x, y) != first;
    EXPECT_EQ(other, 0);
    // Every pixel matches the top-left one and none is white: neither a face nor a caption was
    // drawn.
    EXPECT_NE(first, kWhite);
}

TEST_F(BitmapButtonExTest, ADisabledButtonWithoutADisabledBitmapShowsTheNormalFaceInGrey)
{
    CBitmapButtonEx& button = Button(1017);
    // With the disabled bitmap deleted, a disabled button falls back to the blue normal face and
    // draws its caption in grey.
    button.m_bitmapDisabled.DeleteObject();
    button.EnableWindow(FALSE);
    button.Invalidate();
    PumpMessages();
    const HWND hExit = button.GetSafeHwnd();
    EXPECT_TRUE(IsBlue(GetWindowPixel(hExit, 10, 45)));
    EXPECT_FALSE(RowsWith(hExit, kGrey, 92, 57).empty());
    EXPECT_TRUE(RowsWith(hExit, kWhite, 92, 57).empty());
}

TEST_F(BitmapButtonExTest, TheFocusFaceShowsWhileFocusedWhenOneIsLoaded)
{
    CBitmapButtonEx& button = Button(1016);
    const HWND hButton = button.GetSafeHwnd();
    const COLORREF normal = GetWindowPixel(hButton, 46, 8);
    // Loading 134 as the focus face makes the focused button darker at (46, 8).
    button.LoadBitmaps(132, 134, 134, 133);  // the pressed face doubles as a focus face here
    button.SetFocus();
    button.Invalidate();
    PumpMessages();
    EXPECT_LT(GetRValue(GetWindowPixel(hButton, 46, 8)), GetRValue(normal));
    // Moving focus to another button brings back the normal face.
    Button(1017).SetFocus();
    button.Invalidate();
    PumpMessages();
    EXPECT_EQ(GetWindowPixel(hButton, 46, 8), normal);
}

TEST_F(BitmapButtonExTest, ADoubleClickPressesAgain)
{
    CBitmapButtonEx& button = Button(1017);
    // In check mode each press toggles m_bChecked and sends a click. The double click counts as a
    // second press, so the button is unchecked and a second click arrives.
    button.m_bCheckMode = true;
    const HWND hExit = button.GetSafeHwnd();
    SimulateMouse(hExit, WM_LBUTTONDOWN, CPoint(40, 20));
    SimulateMouse(hExit, WM_LBUTTONUP, CPoint(40, 20));
    PumpMessages();
    EXPECT_TRUE(button.m_bChecked);
    EXPECT_EQ(m_dlg.m_nClicks, 1);
    SimulateMouse(hExit, WM_LBUTTONDBLCLK, CPoint(40, 20));
    SimulateMouse(hExit, WM_LBUTTONUP, CPoint(40, 20));
    PumpMessages();
    EXPECT_FALSE(button.m_bChecked);
    EXPECT_EQ(m_dlg.m_nClicks, 2);
}

TEST_F(BitmapButtonExTest, SetFontReplacesTheCaptionFont)
{
    CBitmapButtonEx& button = Button(1017);
    const std::vector<int> before = RowsWith(button.GetSafeHwnd(), kWhite, 92, 57);
    LOGFONT lf = {};
    lf.lfHeight = 40;
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
    // A 40-pixel Arial font makes the caption span more rows than the default font.
    EXPECT_TRUE(button.SetFont(&lf));
    button.Invalidate();
    PumpMessages();
    const std::vector<int> after = RowsWith(button.GetSafeHwnd(), kWhite, 92, 57);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    EXPECT_GT(after.back() - after.front(), before.back() - before.front());
}

// A caption is wrapped from 26 pixels of measured height on: two lines of 13 pixels are drawn as
// two lines, two of 12 on one.
TEST_F(BitmapButtonExTest, ACaptionIsWrappedFromTwentySixPixelsOn)
{
    struct CASE {
        int nFontHeight;
        int nMeasured;  // the caption's height as the button measures it
        int nLines;
    } const cases[] = {{12, 24, 1}, {13, 26, 2}};
    // Two words that fit the button one by one, not together.
    const char16_t kCaption[] = u"Installation Selection";
    CBitmapButtonEx& button = Button(1015);
    button.SetWindowText(kCaption);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.nFontHeight);
        LOGFONT lf = {};
        lf.lfHeight = c.nFontHeight;
        std::char_traits<char16_t>::copy(lf.lfFaceName, u"Tahoma", 7);
        ASSERT_TRUE(button.SetFont(&lf));
        // Measured as the button does: its width less 6, word-wrapped.
        CFont font;
        ASSERT_TRUE(font.CreateFontIndirect(&lf));
        CDC* pDC = button.GetDC();
        CFont* pOld = pDC->SelectObject(&font);
        CRect rcText(0, 0, 92 - 6, 67);
        // The caption is measured as the button does: word-wrapped within the width less 6.
        pDC->DrawText(kCaption, rcText, DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_EDITCONTROL);
        pDC->SelectObject(pOld);
        button.ReleaseDC(pDC);
        // At 12 pixels the caption measures 24, two lines high, yet it is drawn on one line. At 13
        // pixels it measures 26 and is drawn on two.
        ASSERT_EQ(rcText.Height(), c.nMeasured);
        button.Invalidate();
        PumpMessages();
        EXPECT_EQ(CountRuns(RowsWith(button.GetSafeHwnd(), kWhite, 92, 67)), c.nLines);
    }
}

// The older face: bitmap 132 while pressed, 134 otherwise, stretched over the item.
TEST_F(BitmapButtonExTest, DrawItemOldShowsBitmap132PressedAnd134Otherwise)
{
    struct Case {
        const char* name;
        UINT nState;
        UINT nExpectedBitmap;
    };
    // Focus alone does not select the pressed face: only ODS_SELECTED gives bitmap 132.
    const Case cases[] = {{"pressed", ODS_SELECTED, 132}, {"normal", 0, 134}, {"focused", ODS_FOCUS, 134}};
    for (const Case& c : cases) {
        CBitmap face;
        ASSERT_TRUE(face.LoadBitmap(c.nExpectedBitmap));
        CDC ref;
        ref.CreateCompatibleDC(nullptr);
        CBitmap* pOldRef = ref.SelectObject(&face);
        CDC target;
        target.CreateCompatibleDC(nullptr);
        CBitmap canvas;
        // The canvas matches rcItem, 92 by 57, and its sample points are compared with the same
        // points of the bitmap loaded straight from resources.
        canvas.CreateCompatibleBitmap(&target, 92, 57);
        CBitmap* pOld = target.SelectObject(&canvas);
        DRAWITEMSTRUCT dis = {};
        dis.CtlType = ODT_BUTTON;
        dis.itemState = c.nState;
        dis.hDC = target.m_hDC;
        dis.rcItem = CRect(0, 0, 92, 57);
        // Button 1024 has no bitmaps loaded, so the face seen can only come from DrawItemOld's own
        // choice of 132 or 134.
        Button(1024).DrawItemOld(&dis);  // a button without a caption: only the face
        for (CPoint p : {CPoint(1, 1), CPoint(46, 28), CPoint(90, 55), CPoint(10, 40)})
            EXPECT_EQ(target.GetPixel(p.x, p.y), ref.GetPixel(p.x, p.y)) << c.name << " at " << p.x << "," << p.y;
        target.SelectObject(pOld);
        ref.SelectObject(pOldRef);
    }
}

// This runs once after all tests: the window layer is shut down, then the wait dispatcher is
// cleared.
class CUiTeardown : public ::testing::Environment {
public:
    void TearDown() override
    {
        AfxWinTerm();
        SetWaitDispatcher(nullptr);
    }
};
::testing::Environment* const g_pUiTeardown = ::testing::AddGlobalTestEnvironment(new CUiTeardown);

}  // namespace

// Fontconfig keeps its configuration until the process ends; the leak checker is told so.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
