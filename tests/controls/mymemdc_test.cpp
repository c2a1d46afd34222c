// Tests of the double buffer with a printing branch: what is drawn reaches the target's
// rectangle only when the buffer goes, the first copy, the clip box, and a printing target.
#include "controls/mymemdc.h"

#include <gtest/gtest.h>

#include "support/window_layer_test.h"

namespace {

// A memory target filled with one colour.
class CTarget {
public:
    CTarget(int cx, int cy, COLORREF fill)
    {
        dc.CreateCompatibleDC(nullptr);
        bmp.CreateCompatibleBitmap(&dc, cx, cy);
        pOld = dc.SelectObject(&bmp);
        dc.FillSolidRect(0, 0, cx, cy, fill);
    }
    ~CTarget() { dc.SelectObject(pOld); }
    CDC dc;
    CBitmap bmp;
    CBitmap* pOld = nullptr;
};

constexpr COLORREF kGround = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);

class MyMemDcTest : public vexa_test::CWindowLayerTest {};

TEST_F(MyMemDcTest, DrawingInTargetCoordinatesLandsInTheRectangleWhenTheBufferGoes)
{
    CTarget target(100, 80, kGround);
    const CRect rc(20, 10, 70, 50);
    {
        CMyMemDC mem(&target.dc, &rc);
        EXPECT_TRUE(mem.m_bMemDC);
        mem.FillSolidRect(30, 20, 5, 5, kRed);
        // Nothing reaches the target before the buffer goes.
        EXPECT_EQ(target.dc.GetPixel(30, 20), kGround);
    }
    EXPECT_EQ(target.dc.GetPixel(30, 20), kRed);
    EXPECT_EQ(target.dc.GetPixel(34, 24), kRed);
    // The rest of the rectangle is the buffer's first colour (black); outside it nothing changed.
    EXPECT_EQ(target.dc.GetPixel(20, 10), kBlack);
    EXPECT_EQ(target.dc.GetPixel(69, 49), kBlack);
    for (CPoint p : {CPoint(19, 10), CPoint(70, 30), CPoint(40, 9), CPoint(40, 50)})
        EXPECT_EQ(target.dc.GetPixel(p.x, p.y), kGround) << p.x << "," << p.y;
}

TEST_F(MyMemDcTest, CopyFirstStartsFromTheTargetsPixels)
{
    CTarget target(60, 60, kGround);
    target.dc.FillSolidRect(15, 15, 2, 2, kGreen);
    const CRect rc(10, 10, 40, 40);
    {
        CMyMemDC mem(&target.dc, &rc, TRUE);
        EXPECT_EQ(mem.GetPixel(15, 15), kGreen);
        mem.FillSolidRect(30, 30, 1, 1, kRed);
    }
    EXPECT_EQ(target.dc.GetPixel(15, 15), kGreen);
    EXPECT_EQ(target.dc.GetPixel(12, 12), kGround);
    EXPECT_EQ(target.dc.GetPixel(30, 30), kRed);
}

TEST_F(MyMemDcTest, WithoutARectangleTheTargetsClipBoxIsBuffered)
{
    CTarget target(60, 60, kGround);
    target.dc.IntersectClipRect(5, 6, 25, 26);
    {
        CMyMemDC mem(&target.dc);
        EXPECT_EQ(mem.m_rect, CRect(5, 6, 25, 26));
        mem.FillSolidRect(&mem.m_rect, kRed);
    }
    target.dc.SelectClipRgn(nullptr);
    EXPECT_EQ(target.dc.GetPixel(5, 6), kRed);
    EXPECT_EQ(target.dc.GetPixel(24, 25), kRed);
    EXPECT_EQ(target.dc.GetPixel(25, 26), kGround);
    EXPECT_EQ(target.dc.GetPixel(4, 6), kGround);
}

TEST_F(MyMemDcTest, APrintingTargetIsDrawnOnDirectlyAndKeepsItsHandles)
{
    CTarget target(40, 40, kGround);
    target.dc.m_bPrinting = TRUE;
    const HDC hTarget = target.dc.m_hDC;
    const CRect rc(0, 0, 40, 40);
    {
        CMyMemDC mem(&target.dc, &rc);
        EXPECT_FALSE(mem.m_bMemDC);
        EXPECT_TRUE(mem.IsPrinting());
        EXPECT_EQ(mem.m_hDC, hTarget);
        mem.FillSolidRect(8, 8, 4, 4, kRed);
        EXPECT_EQ(target.dc.GetPixel(9, 9), kRed);  // at once: there is no buffer
    }
    // The target's context survived the buffer and still draws.
    EXPECT_EQ(target.dc.m_hDC, hTarget);
    target.dc.FillSolidRect(0, 0, 1, 1, kGreen);
    EXPECT_EQ(target.dc.GetPixel(0, 0), kGreen);
    EXPECT_EQ(target.dc.GetPixel(9, 9), kRed);
}

}  // namespace
