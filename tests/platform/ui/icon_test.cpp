// Tests of icons by their bitmaps: the colour bitmap keeps the alpha, the mask marks the fully
// transparent pixels, and an icon made again from changed bytes shows them.
#include "platform/ui/icon.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/dc.h"
#include "support/window_layer_test.h"

namespace {

class IconTest : public vexa_test::CWindowLayerTest {};

// Icon 190: 16 x 16, a white ground with a disc of RGB(40, 120, 200).
TEST_F(IconTest, BitsRoundTripThroughTheColourBitmap)
{
    HICON hIcon = LoadIcon(nullptr, MAKEINTRESOURCE(190));
    ASSERT_NE(hIcon, nullptr);
    ICONINFO ii = {};
    ASSERT_TRUE(GetIconInfo(hIcon, &ii));
    BITMAP bm = {};
    GetObject(ii.hbmColor, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    EXPECT_EQ(bm.bmHeight, 16);
    std::vector<BYTE> bits(16 * 16 * 4);
    EXPECT_EQ(GetBitmapBits(ii.hbmColor, static_cast<LONG>(bits.size()), bits.data()), 16 * 16 * 4);
    const size_t centre = (8 * 16 + 8) * 4;
    EXPECT_EQ(bits[centre], 200);      // blue
    EXPECT_EQ(bits[centre + 1], 120);  // green
    EXPECT_EQ(bits[centre + 2], 40);   // red
    EXPECT_EQ(bits[centre + 3], 255);  // opaque
    // A transparent pixel in the corner and a red one in the middle.
    bits[3] = 0;
    bits[centre] = 0;
    bits[centre + 1] = 0;
    bits[centre + 2] = 255;
    SetBitmapBits(ii.hbmColor, static_cast<DWORD>(bits.size()), bits.data());
    HICON hMade = CreateIconIndirect(&ii);
    ASSERT_NE(hMade, nullptr);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap canvas;
    canvas.CreateCompatibleBitmap(&dc, 16, 16);
    CBitmap* pOld = dc.SelectObject(&canvas);
    dc.FillSolidRect(0, 0, 16, 16, RGB(0, 255, 0));
    dc.DrawIcon(0, 0, hMade);
    EXPECT_EQ(dc.GetPixel(8, 8), RGB(255, 0, 0));
    EXPECT_EQ(dc.GetPixel(0, 0), RGB(0, 255, 0));  // transparent: the ground shows
    EXPECT_EQ(dc.GetPixel(1, 0), RGB(255, 255, 255));
    dc.SelectObject(pOld);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    DestroyIcon(hMade);
    DestroyIcon(hIcon);
}

TEST_F(IconTest, UnknownHandlesGiveNothing)
{
    ICONINFO ii = {};
    EXPECT_FALSE(GetIconInfo(nullptr, &ii));
    EXPECT_EQ(CreateIconIndirect(&ii), nullptr);
    BYTE b[4];
    EXPECT_EQ(GetBitmapBits(nullptr, 4, b), 0);
}

}  // namespace
