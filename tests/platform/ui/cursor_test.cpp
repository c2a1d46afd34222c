// Tests of the cursors: the system shapes, the cursor shown now and its position.
#include "platform/ui/cursor.h"

#include <gtest/gtest.h>

#include "support/window_layer_test.h"

namespace {

// The fixture adds nothing; the base class sets up the window layer.
class CursorTest : public vexa_test::CWindowLayerTest {};

TEST_F(CursorTest, SystemCursorsAreSharedHandlesAndOthersAreNone)
{
    const HCURSOR hHand = LoadCursor(nullptr, IDC_HAND);
    ASSERT_NE(hHand, nullptr);
    EXPECT_EQ(LoadCursor(nullptr, IDC_HAND), hHand);
    EXPECT_NE(LoadCursor(nullptr, IDC_ARROW), hHand);
    // An id with no system shape, or a non-null instance handle, gives no cursor.
    EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(4242)), nullptr);
    EXPECT_EQ(LoadCursor(reinterpret_cast<void*>(1), IDC_HAND), nullptr);
    // Shared: destroying it leaves it usable.
    DestroyIcon(hHand);
    // After DestroyIcon, the same handle is still returned.
    EXPECT_EQ(LoadCursor(nullptr, IDC_HAND), hHand);
}

TEST_F(CursorTest, SetCursorReturnsTheOneBeforeAndGetCursorTheOneNow)
{
    const HCURSOR hHand = LoadCursor(nullptr, IDC_HAND);
    const HCURSOR hArrow = LoadCursor(nullptr, IDC_ARROW);
    // Sets a known cursor first, so SetCursor's return value is predictable.
    SetCursor(hArrow);
    EXPECT_EQ(SetCursor(hHand), hArrow);
    EXPECT_EQ(GetCursor(), hHand);
}

TEST_F(CursorTest, SetCursorPosMovesTheCursor)
{
    ASSERT_TRUE(SetCursorPos(123, 45));
    CPoint pt;
    ASSERT_TRUE(GetCursorPos(&pt));
    // The position reads back exactly as set.
    EXPECT_EQ(pt, CPoint(123, 45));
}

}  // namespace
