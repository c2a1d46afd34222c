// Tests of the pass-through edit field: typed characters, creation and showing behave as in a
// plain edit field.
#include "controls/editex.h"

#include <gtest/gtest.h>

#include "platform/ui/app.h"
#include "platform/ui/testing.h"
#include "support/window_layer_test.h"

namespace {

// Only the window layer fixture is needed: no extra set-up.
class EditExTest : public vexa_test::CWindowLayerTest {};

TEST_F(EditExTest, BehavesAsAPlainEditField)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    CEditEx edit;
    // Before Create, m_nValue starts at 0, and m_nFirst and m_nLast start at -1.
    EXPECT_EQ(edit.m_nValue, 0);
    EXPECT_EQ(edit.m_nFirst, -1);
    EXPECT_EQ(edit.m_nLast, -1);
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 10, 150, 35), &parent, 5));
    edit.SetFocus();
    SimulateKey(edit.m_hWnd, 'A', u'a');
    SimulateKey(edit.m_hWnd, 'B', u'b');
    // Pumping lets the simulated key messages be handled before the text is read.
    PumpMessages();
    CString text;
    edit.GetWindowText(text);
    EXPECT_EQ(text, CString(u"ab"));
    edit.ShowWindow(SW_HIDE);
    EXPECT_FALSE(edit.IsWindowVisible());
    edit.ShowWindow(SW_SHOW);
    EXPECT_TRUE(edit.IsWindowVisible());
    // The child is destroyed before its parent.
    edit.DestroyWindow();
    parent.DestroyWindow();
}

}  // namespace
