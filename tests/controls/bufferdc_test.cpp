// Tests of the buffered paint context on a real window: drawing reaches the window in one copy
// when the context goes, a larger bounds rectangle keeps what was drawn, and a restored state
// keeps drawing into the larger bitmap.
#include "controls/bufferdc.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/app.h"
#include "platform/ui/testing.h"
#include "support/window_layer_test.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);

// Popup whose paint handler builds a CBufferDC on itself and passes it to the test's draw
// callback. The context is destroyed when OnPaint returns, which is the moment the tests expect
// the drawing to reach the window.
class CBufferedWindow : public CWnd {
public:
    std::function<void(CBufferDC&)> draw;
    void OnPaint()
    {
        CBufferDC dc(this);
        if (draw)
            draw(dc);
    }
    // Returning TRUE skips erasing, so every pixel the tests read comes from the buffered
    // context's copy.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBufferedWindow, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

class BufferDcTest : public vexa_test::CWindowLayerTest {
protected:
    // Creates the 120 x 90 popup as visible so that a paint is queued, then pumps messages so
    // OnPaint has finished before any check runs.
    void Show(CBufferedWindow& w)
    {
        ASSERT_TRUE(w.CreateEx(0, nullptr, u"buffered", WS_POPUP | WS_VISIBLE, 0, 0, 120, 90, nullptr, nullptr));
        PumpMessages();
    }
};

TEST_F(BufferDcTest, DrawingReachesTheWindowOnlyWhenTheContextGoes)
{
    CBufferedWindow w;
    COLORREF seenDuringPaint = CLR_INVALID;
    w.draw = [&](CBufferDC& dc) {
        dc.FillSolidRect(0, 0, 120, 90, kYellow);
        dc.FillSolidRect(40, 30, 10, 10, kRed);
        // Read while the context still exists. At this point the red square is only in the memory
        // bitmap.
        seenDuringPaint = GetWindowPixel(w.m_hWnd, 45, 35);
    };
    Show(w);
    // Not red during the paint but red afterwards shows the copy happens only when the context
    // goes.
    EXPECT_NE(seenDuringPaint, kRed);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 45, 35), kRed);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 0, 0), kYellow);
    // (119, 89) is the last pixel of the 120 x 90 client area, so yellow there means the whole
    // buffer was copied.
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 119, 89), kYellow);
}

TEST_F(BufferDcTest, ALargerBoundsRectangleKeepsWhatWasDrawnAndSurvivesRestoreDC)
{
    CBufferedWindow w;
    HBITMAP hSelectedAfterRestore = nullptr;
    HBITMAP hBuffer = nullptr;
    CRect rcBounds;
    w.draw = [&](CBufferDC& dc) {
        dc.FillSolidRect(0, 0, 120, 90, kYellow);
        dc.FillSolidRect(5, 5, 4, 4, kRed);
        const int nSaved = dc.SaveDC();
        const CRect rcLarger(0, 0, 160, 130);
        // 160 x 130 is larger than the 120 x 90 client. The test expects the accumulated bounds to
        // read back exactly this rectangle, and the red square drawn before it to survive.
        dc.SetBoundsRect(rcLarger, DCB_ENABLE | DCB_ACCUMULATE);
        dc.GetBoundsRect(rcBounds, 0);
        dc.RestoreDC(nSaved);
        // Taken after RestoreDC. The memory DC must still have m_bitmap selected, not a bitmap
        // held in the saved state; otherwise the green square drawn next would miss the buffer.
        hSelectedAfterRestore = static_cast<HBITMAP>(dc.m_dcMemory.GetCurrentBitmap()->GetSafeHandle());
        hBuffer = dc.m_bitmap;
        dc.FillSolidRect(60, 50, 4, 4, kGreen);
    };
    Show(w);
    EXPECT_EQ(rcBounds, CRect(0, 0, 160, 130));
    EXPECT_EQ(hSelectedAfterRestore, hBuffer);
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 6, 6), kRed);      // copied into the larger bitmap
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 61, 51), kGreen);  // drawn after the restore
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 100, 80), kYellow);
}

TEST_F(BufferDcTest, ASmallerBoundsRectangleKeepsTheClientSize)
{
    CBufferedWindow w;
    CRect rcClient;
    BOOL bResized = FALSE;
    w.draw = [&](CBufferDC& dc) {
        // 50 x 500 is narrower but taller than the client. The test expects m_rcClient to stay 120
        // x 90 while m_bBoundsUpdated still turns TRUE.
        const CRect rcSmall(0, 0, 50, 500);
        dc.SetBoundsRect(rcSmall, DCB_ENABLE);
        rcClient = dc.m_rcClient;
        bResized = dc.m_bBoundsUpdated;
        dc.FillSolidRect(0, 0, 120, 90, kGreen);
    };
    Show(w);
    EXPECT_EQ(rcClient, CRect(0, 0, 120, 90));
    EXPECT_TRUE(bResized);
    // Green at the far corner shows drawing still covers the full client width after the narrower
    // bounds.
    EXPECT_EQ(GetWindowPixel(w.m_hWnd, 119, 89), kGreen);
}

}  // namespace
