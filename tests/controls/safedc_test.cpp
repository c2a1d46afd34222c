// Tests of the off-screen paint surface on real windows: its first fill, the single copy,
// bitmaps drawn clipped and unscaled, stretched bitmaps and files.
#include "controls/safedc.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/ui/app.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "platform/ui/xprocess.h"
#include "support/window_layer_test.h"

namespace {

constexpr COLORREF kSurface = RGB(0, 0, 255);

// A window whose paint handler runs a test's drawing on a surface over the client rectangle.
class CSurfaceWindow : public CWnd {
public:
    std::function<void(CSafeDC&)> draw;
    std::function<void(CSafeDC&)> afterCopy;
    void OnPaint()
    {
        CPaintDC dc(this);
        CRect rc;
        GetClientRect(rc);
        CSafeDC surface(&dc, rc);
        if (draw)
            draw(surface);
        if (afterCopy) {
            surface.CopyToTarget();
            afterCopy(surface);
        }
    }
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSurfaceWindow, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

class SafeDcTest : public vexa_test::CWindowLayerTest {
protected:
    void Show(CSurfaceWindow& w, int cx = 200, int cy = 120)
    {
        ASSERT_TRUE(w.CreateEx(0, nullptr, u"surface", WS_POPUP | WS_VISIBLE, 0, 0, cx, cy, nullptr, nullptr));
        PumpMessages();
    }
};

TEST_F(SafeDcTest, APaintThatDrawsNothingLeavesTheSurfaceBlue)
{
    CSurfaceWindow w;
    Show(w);
    for (CPoint p : {CPoint(0, 0), CPoint(100, 60), CPoint(199, 119)})
        EXPECT_EQ(GetWindowPixel(w.m_hWnd, p.x, p.y), kSurface);
}

TEST_F(SafeDcTest, TheSurfaceStartsTransparentWithBlackText)
{
    CSurfaceWindow w;
    int mode = 0;
    COLORREF text = 1;
    w.draw = [&](CSafeDC& dc) {
        mode = dc.GetBkMode();
        text = dc.GetTextColor();
    };
    Show(w);
    EXPECT_EQ(mode, TRANSPARENT);
    EXPECT_EQ(text, 0u);
}

TEST_F(SafeDcTest, DrawingAfterCopyToTargetNeverReachesTheScreen)
{
    CSurfaceWindow w;
    w.draw = [](CSafeDC& dc) { dc.FillSolidRect(0, 0, 10, 10, RGB(0, 255, 0)); };
    w.afterCopy = [](CSafeDC& dc) {
        EXPECT_TRUE(dc.m_bCopied);
        dc.FillSolidRect(0, 0, 200, 120, RGB(255, 0, 0));
    };
    Show(w);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 5, 5), RGB(0, 255, 0));
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 100, 100), kSurface);
}

TEST_F(SafeDcTest, AMissingBitmapResourceDrawsNothing)
{
    CSurfaceWindow w;
    BOOL result = TRUE;
    w.draw = [&](CSafeDC& dc) { result = dc.DrawBitmap(4242, CRect(0, 0, 50, 50)); };
    Show(w);
    EXPECT_FALSE(result);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 10, 10), kSurface);
}

TEST_F(SafeDcTest, ABitmapLargerThanTheRectangleIsClippedNotScaled)
{
    // The reference: the 92 x 57 button face itself.
    CBitmap face;
    ASSERT_TRUE(face.LoadBitmap(132));
    CDC ref;
    ref.CreateCompatibleDC(nullptr);
    CBitmap* oldRef = ref.SelectObject(&face);
    CSurfaceWindow w;
    BOOL result = FALSE;
    const CRect rc(10, 20, 40, 35);  // 30 x 15, smaller than the bitmap
    w.draw = [&](CSafeDC& dc) { result = dc.DrawBitmap(132, rc); };
    Show(w);
    EXPECT_TRUE(result);
    for (int y = 0; y < rc.Height(); ++y)
        for (int x = 0; x < rc.Width(); ++x)
            ASSERT_EQ(GetWindowPixel(w.m_hWnd, rc.left + x, rc.top + y), ref.GetPixel(x, y)) << x << "," << y;
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, rc.right, rc.top), kSurface);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, rc.left, rc.bottom), kSurface);
    ref.SelectObject(oldRef);
}

// Bitmap 190 is 16 x 16: a white ground with a disc of RGB(40, 120, 200) in the middle.
TEST_F(SafeDcTest, DrawBitmapTransparentCopiesThenLeavesTheTransparentColourOut)
{
    CSurfaceWindow w;
    BOOL result = FALSE;
    w.draw = [&](CSafeDC& dc) { result = dc.DrawBitmapTransparent(190, CRect(10, 10, 42, 42), RGB(255, 255, 255)); };
    Show(w);
    EXPECT_TRUE(result);
    // The plain copy put the bitmap's white corner there; the stretched pass left it alone.
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 10, 10), RGB(255, 255, 255));
    // Stretched twice: white source pixels outside the plain copy leave the surface as it was.
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 41, 41), kSurface);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 41, 10), kSurface);
    // The disc is drawn stretched over both.
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 26, 26), RGB(40, 120, 200));
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 34, 26), RGB(40, 120, 200));
}

TEST_F(SafeDcTest, DrawBitmapTransparentWithoutTheResourceDrawsNothing)
{
    CSurfaceWindow w;
    BOOL result = TRUE;
    w.draw = [&](CSafeDC& dc) { result = dc.DrawBitmapTransparent(4242, CRect(0, 0, 20, 20), RGB(255, 255, 255)); };
    Show(w);
    EXPECT_FALSE(result);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 5, 5), kSurface);
}

TEST_F(SafeDcTest, ABitmapSmallerThanTheRectangleLeavesTheRestAlone)
{
    CSurfaceWindow w;
    w.draw = [&](CSafeDC& dc) { dc.DrawBitmap(161, CRect(50, 50, 60, 60)); };  // the 9 x 9 dot in 10 x 10
    Show(w);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 59, 55), kSurface);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 55, 59), kSurface);
    EXPECT_NE(GetWindowPixel(w.m_hWnd, 54, 54), kSurface);
}

TEST_F(SafeDcTest, AStretchedBitmapFillsItsRectangle)
{
    CBitmap dot;
    ASSERT_TRUE(dot.LoadBitmap(161));
    CDC ref;
    ref.CreateCompatibleDC(nullptr);
    CBitmap* oldRef = ref.SelectObject(&dot);
    CSurfaceWindow w;
    w.draw = [&](CSafeDC& dc) { dc.DrawBitmapStretched(161, CRect(0, 0, 18, 27)); };
    Show(w);
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 18; ++x)
            ASSERT_EQ(GetWindowPixel(w.m_hWnd, x, y), ref.GetPixel(x / 2, y / 3)) << x << "," << y;
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 18, 0), kSurface);
    ref.SelectObject(oldRef);
}

TEST_F(SafeDcTest, BitmapFilesDrawUnscaledAndMissingFilesFail)
{
    const std::string path = m_dir + "/two.bmp";
    {
        // 2 x 1, 24 bits: blue then red.
        const unsigned char file[] = {'B', 'M', 62, 0, 0, 0, 0, 0,  0, 0, 54, 0, 0,   0, 40, 0, 0, 0,   2, 0, 0,
                                      0,   1,   0,  0, 0, 1, 0, 24, 0, 0, 0,  0, 0,   8, 0,  0, 0, 0,   0, 0, 0,
                                      0,   0,   0,  0, 0, 0, 0, 0,  0, 0, 0,  0, 255, 0, 0,  0, 0, 255, 0, 0};
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file), sizeof file);
    }
    CSurfaceWindow w;
    BOOL empty = TRUE, missing = TRUE, good = FALSE;
    w.draw = [&](CSafeDC& dc) {
        empty = dc.DrawBitmapFile(CString(), CRect(0, 0, 10, 10));
        missing = dc.DrawBitmapFile(CString::FromUtf8(m_dir + "/none.bmp"), CRect(0, 0, 10, 10));
        good = dc.DrawBitmapFile(CString::FromUtf8(path), CRect(3, 4, 13, 14));
    };
    Show(w);
    EXPECT_FALSE(empty);
    EXPECT_FALSE(missing);
    EXPECT_TRUE(good);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 3, 4), RGB(0, 0, 255));
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 4, 4), RGB(255, 0, 0));
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 5, 4), kSurface);
}

TEST_F(SafeDcTest, ARectangleAwayFromTheOriginWorksToo)
{
    CSurfaceWindow w;
    w.draw = [](CSafeDC&) {};
    Show(w);
    {
        CClientDC target(&w);
        CSafeDC surface(&target, CRect(50, 40, 80, 60));
        surface.FillSolidRect(60, 50, 5, 5, RGB(0, 255, 0));
    }
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 50, 40), kSurface);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 62, 52), RGB(0, 255, 0));
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 79, 59), kSurface);
}

TEST_F(SafeDcTest, SaveAsBmpWritesTheSurface)
{
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    CBitmap back;
    back.CreateCompatibleBitmap(&screen, 4, 3);
    screen.SelectObject(&back);
    const std::string path = m_dir + "/shot.bmp";
    {
        CSafeDC surface(&screen, CRect(0, 0, 4, 3));
        surface.SetPixel(0, 0, RGB(1, 2, 3));
        EXPECT_FALSE(surface.SaveAsBmp(CString()));
        ASSERT_TRUE(surface.SaveAsBmp(CString::FromUtf8(path)));
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 54u + 12u * 3u);  // three rows of (4 x 24 + 31) / 32 x 4 bytes
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(bytes[10], 54);
    // Bottom row first: the top-left pixel opens the last row, as blue, green, red.
    const size_t top = 54 + 2 * 12;
    EXPECT_EQ(bytes[top], 3);
    EXPECT_EQ(bytes[top + 1], 2);
    EXPECT_EQ(bytes[top + 2], 1);
    EXPECT_EQ(bytes[top + 3], 255);  // the surface's blue
    EXPECT_EQ(bytes[top + 5], 0);
}

}  // namespace

// A timer's repaint of a small area redraws and copies only that area, however large the
// surface and what is drawn on it.
TEST_F(SafeDcTest, ARepaintOfASmallAreaCopiesOnlyThatArea)
{
    CSurfaceWindow w;
    COLORREF fill = RGB(0, 200, 0);
    w.draw = [&](CSafeDC& dc) {
        dc.FillSolidRect(0, 0, 400, 300, fill);
        dc.DrawBitmap(132, CRect(0, 0, 92, 57));  // the 92 x 57 button face
    };
    Show(w, 400, 300);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 200, 150), RGB(0, 200, 0));
    fill = RGB(200, 0, 0);
    const CRect rcArea(80, 50, 100, 60);  // partly on the face, partly beside it
    const unsigned long long nBefore = GetBitBltSourcePixels();
    w.InvalidateRect(rcArea, TRUE);
    w.UpdateWindow();
    // The face's part inside the area (12 x 7), then the area itself to the screen (20 x 10).
    EXPECT_EQ(GetBitBltSourcePixels() - nBefore, 12u * 7u + 20u * 10u);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 95, 55), RGB(200, 0, 0));
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 200, 150), RGB(0, 200, 0));  // outside the area: kept
}
