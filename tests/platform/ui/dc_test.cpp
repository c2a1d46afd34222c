// Tests of painting: device contexts, fonts and the height rule, text layout, copies and the
// retained window images.
#include "platform/ui/dc.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/ui/app.h"
#include "platform/ui/resource.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "platform/ui/xprocess.h"
#include "support/window_layer_test.h"

namespace {

// A memory context over a bitmap of its own, filled white.
class Canvas {
public:
    // Makes a memory context compatible with the screen, selects a w x h bitmap into it and paints
    // the whole of it with fill.
    Canvas(int w, int h, COLORREF fill = RGB(255, 255, 255))
    {
        dc.CreateCompatibleDC(nullptr);
        bmp.CreateCompatibleBitmap(&dc, w, h);
        // The original bitmap is kept so the destructor can put it back.
        old = dc.SelectObject(&bmp);
        dc.FillSolidRect(0, 0, w, h, fill);
        width = w;
        height = h;
    }
    // Reselects the original bitmap, so bmp is no longer selected when the members are destroyed
    // after this body.
    ~Canvas() { dc.SelectObject(old); }
    // The box of pixels that differ from the ground (empty when none).
    CRect Ink(COLORREF ground = RGB(255, 255, 255), CRect within = CRect()) const
    {
        if (within.IsRectEmpty())
            within = CRect(0, 0, width, height);
        // Starts inverted, so the first differing pixel sets all four edges. Right and bottom are
        // exclusive: a single ink pixel at (3, 4) gives (3, 4, 4, 5).
        CRect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
        for (int y = within.top; y < within.bottom; ++y)
            for (int x = within.left; x < within.right; ++x)
                if (dc.GetPixel(x, y) != ground) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        // If no pixel differed, left is still INT32_MAX and an empty rectangle is returned.
        return box.left == INT32_MAX ? CRect() : box;
    }
    // Public, so tests draw through it directly.
    CDC dc;
    CBitmap bmp;
    CBitmap* old = nullptr;
    int width = 0, height = 0;
};

class DcTest : public vexa_test::CWindowLayerTest {};

TEST_F(DcTest, FillsAreExclusiveOfRightAndBottomEdges)
{
    Canvas c(10, 10);
    c.dc.FillSolidRect(CRect(2, 3, 5, 7), RGB(10, 20, 30));
    EXPECT_EQ(c.dc.GetPixel(2, 3), RGB(10, 20, 30));
    EXPECT_EQ(c.dc.GetPixel(4, 6), RGB(10, 20, 30));
    // x = 5 and y = 7 are the exclusive edges of the fill.
    EXPECT_EQ(c.dc.GetPixel(5, 6), RGB(255, 255, 255));
    EXPECT_EQ(c.dc.GetPixel(4, 7), RGB(255, 255, 255));
    EXPECT_EQ(c.dc.GetBkColor(), RGB(10, 20, 30));  // as the class library's FillSolidRect does
    // Outside the 10 x 10 bitmap, GetPixel reports CLR_INVALID.
    EXPECT_EQ(c.dc.GetPixel(20, 20), CLR_INVALID);
}

TEST_F(DcTest, Draw3dRectPutsTopLeftAndBottomRightEdges)
{
    Canvas c(10, 10);
    const COLORREF tl = RGB(255, 0, 0), br = RGB(0, 0, 255), white = RGB(255, 255, 255);
    // Rectangle (1, 1, 6, 5): the edges are drawn on columns 1 and 5 and rows 1 and 4, and nothing
    // at x = 6 or y = 5.
    c.dc.Draw3dRect(CRect(1, 1, 6, 5), tl, br);
    struct Probe {
        int x, y;
        COLORREF want;
    } probes[] = {
        {1, 1, tl}, {4, 1, tl}, {5, 1, br},  // the top line stops one short; the right column is full
        {1, 3, tl}, {1, 4, br},              // the left column stops one short; the bottom line is full
        {5, 4, br}, {3, 4, br}, {3, 2, white}, {6, 1, white}, {1, 5, white},
    };
    for (const auto& p : probes)
        EXPECT_EQ(c.dc.GetPixel(p.x, p.y), p.want) << p.x << "," << p.y;
}

TEST_F(DcTest, LinesLeaveOutTheirEndPoint)
{
    Canvas c(10, 10);
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* old = c.dc.SelectObject(&pen);
    c.dc.MoveTo(1, 2);
    c.dc.LineTo(6, 2);
    c.dc.SelectObject(old);
    // The line from x = 1 to x = 6 on row 2 stops before 6, so the ink box's exclusive right edge
    // is 6, covering x 1 to 5.
    EXPECT_EQ(c.Ink(), CRect(1, 2, 6, 3));
    // The current position still moves to the end point.
    EXPECT_EQ(c.dc.GetCurrentPosition(), CPoint(6, 2));
}

TEST_F(DcTest, PositiveFontHeightIsTheCellHeight)
{
    struct Case {
        int height;
        const char16_t* face;
    } cases[] = {{26, u"Tahoma"},      {17, u"Tahoma"}, {23, u"Arial"},
                 {15, u"Courier New"}, {20, u"Arial"},  {36, u"Arial"}};
    Canvas c(10, 10);
    // Each face and positive height must give a cell of exactly that height, split between ascent
    // and descent. "Ag" must measure the same height.
    for (const auto& k : cases) {
        CFont f;
        ASSERT_TRUE(f.CreateFont(k.height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, k.face));
        CFont* old = c.dc.SelectObject(&f);
        TEXTMETRIC tm{};
        ASSERT_TRUE(c.dc.GetTextMetrics(&tm));
        // The face name is printed on failure.
        EXPECT_EQ(tm.tmHeight, k.height) << CString(k.face).ToUtf8();
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        EXPECT_EQ(c.dc.GetTextExtent(CString(u"Ag")).cy, k.height);
        c.dc.SelectObject(old);
    }
}

TEST_F(DcTest, NegativeFontHeightIsTheCharacterHeight)
{
    Canvas c(10, 10);
    CFont cell, em;
    cell.CreateFont(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
    em.CreateFont(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
    TEXTMETRIC a{}, b{};
    c.dc.SelectObject(&cell);
    c.dc.GetTextMetrics(&a);
    CFont* old = c.dc.SelectObject(&em);
    c.dc.GetTextMetrics(&b);
    c.dc.SelectObject(old);
    EXPECT_GT(b.tmHeight, a.tmHeight);  // an em of 20 makes a taller cell
    // A negative height sets the character height: the cell minus its internal leading is 20, so
    // the cell grows past the positive-height one.
    EXPECT_EQ(b.tmHeight - b.tmInternalLeading, 20);
}

TEST_F(DcTest, FaceNamesGoThroughSubstitution)
{
    // "Arial" is served by its metric twin: the same widths as "Liberation Sans".
    Canvas c(10, 10);
    CFont arial, twin;
    arial.CreateFont(23, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
    twin.CreateFont(23, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Liberation Sans");
    c.dc.SelectObject(&arial);
    const CSize a = c.dc.GetTextExtent(CString(u"Installed Programs"));
    CFont* old = c.dc.SelectObject(&twin);
    const CSize b = c.dc.GetTextExtent(CString(u"Installed Programs"));
    c.dc.SelectObject(old);
    // The same string measuring the same in both fonts shows the two names share metrics; the
    // width check rules out both measuring nothing.
    EXPECT_EQ(a, b);
    EXPECT_GT(a.cx, 100);
}

TEST_F(DcTest, TextIsNotAntialiased)
{
    Canvas c(120, 40);
    CFont f;
    f.CreateFont(26, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Tahoma");
    CFont* old = c.dc.SelectObject(&f);
    c.dc.SetBkMode(TRANSPARENT);
    c.dc.SetTextColor(RGB(0, 0, 0));
    c.dc.TextOut(2, 2, CString(u"Wave 8"));
    c.dc.SelectObject(old);
    int ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const COLORREF p = c.dc.GetPixel(x, y);
            // Every pixel must be pure black or pure white, with no grey edge pixels.
            ASSERT_TRUE(p == RGB(0, 0, 0) || p == RGB(255, 255, 255)) << x << "," << y;
            ink += p == RGB(0, 0, 0);
        }
    // More than 50 black pixels show the text was really drawn.
    EXPECT_GT(ink, 50);
}

TEST_F(DcTest, DrawTextPlacesEachAlignmentInsideItsRectangle)
{
    struct Case {
        UINT format;
        const char* name;
    } cases[] = {{DT_LEFT, "left"}, {DT_CENTER, "center"}, {DT_RIGHT, "right"}};
    const CRect rc(20, 10, 220, 60);
    for (const auto& k : cases) {
        // A fresh canvas for each case, so each ink box sees only that alignment.
        Canvas c(240, 70);
        CFont f;
        f.CreateFont(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
        CFont* old = c.dc.SelectObject(&f);
        c.dc.SetBkMode(TRANSPARENT);
        CRect r(rc);
        c.dc.DrawText(CString(u"Updates"), r, k.format | DT_VCENTER | DT_SINGLELINE);
        const CSize ext = c.dc.GetTextExtent(CString(u"Updates"));
        c.dc.SelectObject(old);
        const CRect ink = c.Ink();
        ASSERT_FALSE(ink.IsRectEmpty()) << k.name;
        // The ink must stay inside rc: its top-left inside, and its right and bottom not beyond.
        EXPECT_TRUE(CRect(rc).PtInRect(ink.TopLeft()) && ink.right <= rc.right && ink.bottom <= rc.bottom) << k.name;
        // The cell of the line, vertically centred.
        const int top = rc.top + (rc.Height() - ext.cy) / 2;
        // With the 20-pixel cell that the height rule gives, top = 10 + (50 - 20) / 2 = 25, and
        // the ink must stay within 25 to 45.
        EXPECT_GE(ink.top, top) << k.name;
        EXPECT_LE(ink.bottom, top + ext.cy) << k.name;
        if (k.format == DT_LEFT) {
            // The 3-pixel slack allows for space between the text origin and the first ink.
            EXPECT_LE(ink.left - rc.left, 3) << k.name;
        } else if (k.format == DT_RIGHT) {
            EXPECT_LE(rc.right - ink.right, 3) << k.name;
        } else {
            EXPECT_LE(std::abs((ink.left + ink.right) / 2 - rc.CenterPoint().x), 3) << k.name;
        }
    }
}

TEST_F(DcTest, DrawTextIsClippedToItsRectangleUnlessNoClip)
{
    // Runs once without DT_NOCLIP and once with it.
    for (UINT extra : {0u, static_cast<UINT>(DT_NOCLIP)}) {
        Canvas c(200, 40);
        CFont f;
        f.CreateFont(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
        CFont* old = c.dc.SelectObject(&f);
        // At 30 pixels wide, the rectangle is narrower than the text.
        CRect r(10, 5, 40, 30);
        c.dc.DrawText(CString(u"A long title"), r, DT_LEFT | DT_SINGLELINE | extra);
        c.dc.SelectObject(old);
        const CRect ink = c.Ink();
        if (extra)
            EXPECT_GT(ink.right, 40);
        else
            EXPECT_TRUE(ink.left >= 10 && ink.right <= 40 && ink.top >= 5 && ink.bottom <= 30)
                << ink.left << " " << ink.right;
    }
}

TEST_F(DcTest, DrawTextOpaqueModeFillsTheCellWithTheBackground)
{
    Canvas c(100, 30);
    c.dc.SetBkMode(OPAQUE);
    c.dc.SetBkColor(RGB(0, 255, 0));
    CRect r(0, 0, 100, 30);
    // Opaque mode fills the cell of "x" with the background colour. The cell starts at (0, 0) but
    // ends well before x = 90, which stays white.
    c.dc.DrawText(CString(u"x"), r, DT_LEFT | DT_TOP | DT_SINGLELINE);
    EXPECT_EQ(c.dc.GetPixel(0, 0), RGB(0, 255, 0));
    EXPECT_EQ(c.dc.GetPixel(90, 0), RGB(255, 255, 255));
}

TEST_F(DcTest, CalcRectMeasuresSingleAndWrappedText)
{
    Canvas c(10, 10);
    CFont f;
    f.CreateFont(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Tahoma");
    CFont* old = c.dc.SelectObject(&f);
    const CString text(u"Install Selected Items");
    const CSize ext = c.dc.GetTextExtent(text);
    CRect one(5, 5, 500, 5);
    // A single-line measure returns the cell height, 20, and sets right to left plus the extent
    // and bottom to top plus 20.
    EXPECT_EQ(c.dc.DrawText(text, one, DT_CALCRECT | DT_SINGLELINE), 20);
    EXPECT_EQ(one, CRect(5, 5, 5 + ext.cx, 25));
    CRect wrapped(0, 0, 86, 0);
    const int h = c.dc.DrawText(text, wrapped, DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_EDITCONTROL);
    EXPECT_EQ(h, 60);  // "Install Selected" does not fit in 86 pixels: three lines
    EXPECT_EQ(wrapped.Height(), h);
    EXPECT_LE(wrapped.Width(), 86);
    CRect noText(0, 0, 50, 0);
    // Without DT_SINGLELINE the newlines make three lines: 3 x 20 = 60.
    EXPECT_EQ(c.dc.DrawText(CString(u"a\nb\nc"), noText, DT_CALCRECT), 60);
    c.dc.SelectObject(old);
}

TEST_F(DcTest, WordBreakWrapsOnTheRectangleAndEditControlDropsACutLastLine)
{
    Canvas c(200, 100);
    CFont f;
    f.CreateFont(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
    CFont* old = c.dc.SelectObject(&f);
    CRect r(0, 0, 60, 30);  // one full line and part of the second
    // DT_EDITCONTROL leaves out the partly visible second line, even though DT_NOCLIP would let it
    // draw.
    c.dc.DrawText(CString(u"one two three four"), r, DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOCLIP);
    const CRect ink = c.Ink();
    EXPECT_LE(ink.bottom, 20);  // the cut line is left out
    // The same layout on a fresh canvas without DT_EDITCONTROL.
    Canvas d(200, 100);
    d.dc.SelectObject(&f);
    CRect r2(0, 0, 60, 30);
    d.dc.DrawText(CString(u"one two three four"), r2, DT_LEFT | DT_WORDBREAK | DT_NOCLIP);
    EXPECT_GT(d.Ink().bottom, 20);  // without it the second line shows
    c.dc.SelectObject(old);
    d.dc.SelectObject(old);
}

TEST_F(DcTest, PrefixesUnderlineUnlessNoPrefix)
{
    Canvas c(10, 10);
    CFont f;
    f.CreateFont(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
    CFont* old = c.dc.SelectObject(&f);
    CRect a(0, 0, 0, 0), b(0, 0, 0, 0), s(0, 0, 0, 0);
    // The ampersand is removed and only underlines the next letter, so "&Yes" measures as "Yes".
    // With DT_NOPREFIX the ampersand is drawn, and the width grows.
    c.dc.DrawText(CString(u"&Yes"), a, DT_CALCRECT | DT_SINGLELINE);
    c.dc.DrawText(CString(u"&Yes"), b, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    c.dc.DrawText(CString(u"Yes"), s, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(a.Width(), s.Width());
    EXPECT_GT(b.Width(), s.Width());
    c.dc.SelectObject(old);
}

TEST_F(DcTest, BitBltCopiesUnscaledAndClipsToTheSource)
{
    Canvas src(4, 3, RGB(200, 0, 0));
    src.dc.SetPixel(0, 0, RGB(0, 0, 200));
    Canvas dst(20, 20);
    // Asks for 10 x 10 at (5, 6), but the source is only 4 x 3.
    ASSERT_TRUE(dst.dc.BitBlt(5, 6, 10, 10, &src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.dc.GetPixel(5, 6), RGB(0, 0, 200));
    // (8, 8) maps to source (3, 2), the last column and row.
    EXPECT_EQ(dst.dc.GetPixel(8, 8), RGB(200, 0, 0));
    // Nothing is made up beyond the 4 x 3 source.
    EXPECT_EQ(dst.Ink(), CRect(5, 6, 9, 9));
}

TEST_F(DcTest, StretchBltScalesByNearestPixels)
{
    Canvas src(2, 2);
    src.dc.SetPixel(0, 0, RGB(255, 0, 0));
    src.dc.SetPixel(1, 1, RGB(0, 0, 255));
    Canvas dst(10, 10);
    // 2 x 2 stretched to 4 x 4 at (1, 1): each source pixel becomes a 2 x 2 block, and the white
    // source pixels stay white.
    ASSERT_TRUE(dst.dc.StretchBlt(1, 1, 4, 4, &src.dc, 0, 0, 2, 2, SRCCOPY));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            COLORREF want = RGB(255, 255, 255);
            if (x < 2 && y < 2)
                want = RGB(255, 0, 0);
            if (x >= 2 && y >= 2)
                want = RGB(0, 0, 255);
            EXPECT_EQ(dst.dc.GetPixel(1 + x, 1 + y), want) << x << "," << y;
        }
}

TEST_F(DcTest, TransparentBltSkipsTheKeyColour)
{
    Canvas src(3, 1, RGB(255, 0, 255));
    src.dc.SetPixel(1, 0, RGB(0, 128, 0));
    Canvas dst(5, 5, RGB(10, 10, 10));
    dst.dc.TransparentBlt(0, 0, 3, 1, &src.dc, 0, 0, 3, 1, RGB(255, 0, 255));
    // A key-coloured source pixel leaves the destination untouched.
    EXPECT_EQ(dst.dc.GetPixel(0, 0), RGB(10, 10, 10));
    EXPECT_EQ(dst.dc.GetPixel(1, 0), RGB(0, 128, 0));
}

TEST_F(DcTest, BitmapsLoadFromNumberedResourcesAndFiles)
{
    CBitmap face;
    // Loads a numbered bitmap resource; its size and depth are checked.
    ASSERT_TRUE(face.LoadBitmap(132));
    BITMAP bm{};
    ASSERT_TRUE(face.GetBitmap(&bm));
    EXPECT_EQ(bm.bmWidth, 92);
    EXPECT_EQ(bm.bmHeight, 57);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    CBitmap none;
    // An unknown number fails.
    EXPECT_FALSE(none.LoadBitmap(9999));
    // A 2 x 1 file written here: blue then red.
    const std::string path = m_dir + "/two.bmp";
    {
        const unsigned char file[] = {'B', 'M', 62, 0, 0, 0, 0, 0,  0, 0, 54, 0, 0,   0, 40, 0, 0, 0,   2, 0, 0,
                                      0,   1,   0,  0, 0, 1, 0, 24, 0, 0, 0,  0, 0,   8, 0,  0, 0, 0,   0, 0, 0,
                                      0,   0,   0,  0, 0, 0, 0, 0,  0, 0, 0,  0, 255, 0, 0,  0, 0, 255, 0, 0};
        // The temporary stream is flushed and closed at the end of this statement, before
        // LoadImage reads the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file), sizeof file);
    }
    HBITMAP h = static_cast<HBITMAP>(LoadImage(nullptr, CString::FromUtf8(path), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(h, nullptr);
    Canvas c(4, 4);
    CDC mem;
    mem.CreateCompatibleDC(&c.dc);
    // The loaded handle is selected into a memory context so BitBlt can copy from it.
    CBitmap* old = mem.SelectObject(CBitmap::FromHandle(h));
    c.dc.BitBlt(0, 0, 2, 1, &mem, 0, 0, SRCCOPY);
    mem.SelectObject(old);
    // Restoring the old bitmap first means the handle is no longer selected when deleted.
    DeleteObject(h);
    EXPECT_EQ(c.dc.GetPixel(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(c.dc.GetPixel(1, 0), RGB(255, 0, 0));
    // A missing file gives a null handle.
    EXPECT_EQ(LoadImage(nullptr, CString::FromUtf8(m_dir + "/missing.bmp"), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE),
              nullptr);
}

TEST_F(DcTest, ADeletedObjectStaysUsableWhileSelected)
{
    Canvas c(6, 6);
    auto* brush = new CBrush(RGB(1, 2, 3));
    CBrush* old = c.dc.SelectObject(brush);
    delete brush;  // deletes the handle; the selection keeps the brush alive
    // PATCOPY paints with the selected brush.
    c.dc.PatBlt(0, 0, 2, 2, PATCOPY);
    EXPECT_EQ(c.dc.GetPixel(1, 1), RGB(1, 2, 3));
    c.dc.SelectObject(old);
}

// A window whose paint handler records the order of erase and paint.
class CPainter : public CWnd {
public:
    // Names of the handler calls in the order they ran, so tests can compare the exact sequence.
    std::vector<std::string> order;
    // Changed between paints, so new paint can be told from kept pixels.
    COLORREF paintColor = RGB(255, 0, 0);
    BOOL OnEraseBkgnd(CDC* pDC)
    {
        order.push_back("erase");
        return CWnd::OnEraseBkgnd(pDC);
    }
    void OnPaint()
    {
        CPaintDC dc(this);  // erases first when the window was invalidated with erasing
        order.push_back("paint");
        // 400 x 400 covers any window here, so the paint's clip alone decides what changes.
        dc.FillSolidRect(0, 0, 400, 400, paintColor);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CPainter, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

TEST_F(DcTest, EraseComesBeforePaintAndPaintIsClippedToTheInvalidRegion)
{
    CPainter w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"paint", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80, nullptr, nullptr));
    PumpMessages();
    // The first show gives one erase, then one paint.
    EXPECT_EQ(w.order, (std::vector<std::string>{"erase", "paint"}));
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 50, 40), RGB(255, 0, 0));
    w.order.clear();
    w.paintColor = RGB(0, 0, 255);
    // FALSE asks for no erase, so only paint runs, clipped to the 10 x 10 corner.
    w.InvalidateRect(CRect(0, 0, 10, 10), FALSE);
    PumpMessages();
    EXPECT_EQ(w.order, (std::vector<std::string>{"paint"}));
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 5, 5), RGB(0, 0, 255));
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 50, 40), RGB(255, 0, 0));  // outside the region: kept
}

TEST_F(DcTest, BitBltTakesOnlyThePartOfTheSourceThatLandsInsideTheClip)
{
    Canvas src(400, 300, RGB(200, 0, 0));
    Canvas dst(400, 300);
    dst.dc.IntersectClipRect(100, 100, 110, 120);
    // The counter totals source pixels read by BitBlt; the difference measures this one call.
    const unsigned long long nBefore = GetBitBltSourcePixels();
    ASSERT_TRUE(dst.dc.BitBlt(0, 0, 400, 300, &src.dc, 0, 0, SRCCOPY));
    // Only the 10 x 20 = 200 source pixels that land inside the clip are read, not 400 x 300.
    EXPECT_EQ(GetBitBltSourcePixels() - nBefore, 10u * 20u);
    dst.dc.SelectClipRgn(nullptr);
    // The red ink fills exactly the clip rectangle.
    EXPECT_EQ(dst.Ink(), CRect(100, 100, 110, 120));
    EXPECT_EQ(dst.dc.GetPixel(105, 110), RGB(200, 0, 0));
}

// A double-buffered paint handler: the whole client area drawn into memory, then copied to the
// paint context in one BitBlt.
class CBufferedPainter : public CWnd {
public:
    COLORREF paintColor = RGB(0, 200, 0);
    void OnPaint()
    {
        CPaintDC dc(this);
        CRect rc;
        GetClientRect(&rc);
        // The buffer covers the whole client area, but the paint context's clip limits what the
        // copy reads.
        Canvas buffer(rc.Width(), rc.Height(), paintColor);
        dc.BitBlt(0, 0, rc.Width(), rc.Height(), &buffer.dc, 0, 0, SRCCOPY);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBufferedPainter, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

TEST_F(DcTest, ADoubleBufferedPaintCopiesOnlyTheInvalidArea)
{
    CBufferedPainter w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"buffered", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr, nullptr));
    PumpMessages();
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 400, 240), RGB(0, 200, 0));
    w.paintColor = RGB(0, 0, 200);
    // The area is 556 - 326 = 230 wide and 347 - 195 = 152 tall.
    w.InvalidateRect(CRect(326, 195, 556, 347), FALSE);
    const unsigned long long nBefore = GetBitBltSourcePixels();
    w.UpdateWindow();
    // Only 230 x 152 = 34960 pixels are read, though the buffer is 800 x 480.
    EXPECT_EQ(GetBitBltSourcePixels() - nBefore, 230u * 152u);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 400, 240), RGB(0, 0, 200));
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 100, 100), RGB(0, 200, 0));  // outside the area: kept
}

TEST_F(DcTest, DrawingOutsidePaintStaysInTheRetainedImage)
{
    CPainter w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"paint", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80, nullptr, nullptr));
    PumpMessages();
    {
        // A client context outside WM_PAINT draws straight into the window's retained image.
        CClientDC dc(&w);
        dc.SetPixel(3, 4, RGB(0, 255, 0));
    }
    PumpMessages();
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 3, 4), RGB(0, 255, 0));
    // Both the window's own image and the composite show the new pixel.
    EXPECT_EQ(GetCompositePixel(w.m_hWnd, 3, 4), RGB(0, 255, 0));
    EXPECT_EQ(w.order.size(), 2u);  // no repaint was asked for
}

TEST_F(DcTest, WindowContextCoversTheNonClientArea)
{
    CPainter w;
    // WS_CAPTION adds a non-client area around the client area.
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"framed", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 120, 90, nullptr, nullptr));
    PumpMessages();
    {
        CWindowDC dc(&w);
        // This strip is drawn through the window context, whose area includes the non-client part.
        dc.FillSolidRect(0, 0, 120, 5, RGB(1, 2, 3));
        CClientDC cdc(&w);
        cdc.FillSolidRect(-50, -50, 10, 10, RGB(9, 9, 9));  // clipped to the client area
    }
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 60, 2, FALSE), RGB(1, 2, 3));
    // The client-context fill lay wholly outside the client area, so it left nothing at the
    // window's corner.
    EXPECT_NE(GetWindowPixel(w.m_hWnd, 0, 0, FALSE), RGB(9, 9, 9));
}

}  // namespace
