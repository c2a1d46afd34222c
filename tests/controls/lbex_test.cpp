// Tests of the drop-down list that closes its combo box on a press outside itself and keeps
// the text and selection of the combo box's edit field.
#include "controls/lbex.h"

#include <gtest/gtest.h>

#include "platform/ui/app.h"
#include "support/window_layer_test.h"

namespace {

// Fixture with a 300 by 300 popup parent and a three-item list at (10,60)-(160,160) inside it; a
// combo box is made only by MakeCombo, so a test that never calls it runs the list with no combo
// box at all.
class LBExTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        ASSERT_TRUE(m_parent.CreateEx(0, nullptr, u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr));
        ASSERT_TRUE(m_list.Create(WS_CHILD | WS_VISIBLE, CRect(10, 60, 160, 160), &m_parent, 11));
        for (const char16_t* s : {u"alpha", u"beta", u"gamma"})
            m_list.AddString(s);
    }
    void TearDown() override
    {
        // Children go before the parent; m_combo is destroyed here even in a test that never
        // created it.
        m_list.DestroyWindow();
        m_combo.DestroyWindow();
        m_parent.DestroyWindow();
        CWindowLayerTest::TearDown();
    }
    // dwKind picks the combo box kind: CBS_DROPDOWN has an edit field and CBS_DROPDOWNLIST has
    // none, which is the difference the last test depends on.
    void MakeCombo(DWORD dwKind)
    {
        ASSERT_TRUE(m_combo.Create(WS_CHILD | WS_VISIBLE | dwKind, CRect(10, 10, 160, 200), &m_parent, 10));
        m_combo.AddString(u"alpha");
        m_combo.AddString(u"beta");
        // The list reaches the combo box only through this pointer, so it must be set after the
        // combo box window exists.
        m_list.m_pCombo = &m_combo;
    }
    void Press(CPoint client)
    {
        // Each coordinate is cut to a 16-bit word, so -20 becomes 0xFFEC and reads back as -20
        // only when taken as a signed short.
        m_list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                           MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y)));
        PumpMessages();
    }
    CWnd m_parent;
    CComboBox m_combo;
    CLBEx m_list;
};

TEST_F(LBExTest, APressOutsideClosesTheDropDownAndKeepsTheEditText)
{
    MakeCombo(CBS_DROPDOWN);
    m_combo.SetWindowText(u"typed text");
    m_combo.SetEditSel(1, 4);
    m_combo.ShowDropDown(TRUE);
    PumpMessages();
    ASSERT_TRUE(m_combo.GetDroppedState());
    // (-20,-5) is above and left of the list's client area, outside the list.
    Press(CPoint(-20, -5));
    EXPECT_FALSE(m_combo.GetDroppedState());
    CString text;
    m_combo.GetWindowText(text);
    EXPECT_EQ(text, CString(u"typed text"));
    // The start of the selection is in the low word and its end in the high word.
    const DWORD sel = m_combo.GetEditSel();
    EXPECT_EQ(LOWORD(sel), 1);
    EXPECT_EQ(HIWORD(sel), 4);
    EXPECT_EQ(m_list.GetCurSel(), -1);
}

TEST_F(LBExTest, APressInsideIsTheListsOwn)
{
    MakeCombo(CBS_DROPDOWN);
    m_combo.SetWindowText(u"typed");
    const int h = m_list.GetItemHeight(0);
    // h + 1 lies one pixel below the first item, inside item 1 ("beta"), so the list selects that
    // item and leaves the edit text alone.
    Press(CPoint(5, h + 1));
    EXPECT_EQ(m_list.GetCurSel(), 1);
    CString text;
    m_combo.GetWindowText(text);
    EXPECT_EQ(text, CString(u"typed"));
}

TEST_F(LBExTest, WithoutAComboBoxWithAnEditFieldAPressOutsideDoesNothing)
{
    Press(CPoint(-20, -5));  // no combo box at all
    EXPECT_EQ(m_list.GetCurSel(), -1);
    MakeCombo(CBS_DROPDOWNLIST);
    m_combo.SetCurSel(1);
    m_combo.ShowDropDown(TRUE);
    PumpMessages();
    ASSERT_TRUE(m_combo.GetDroppedState());
    Press(CPoint(-20, -5));
    EXPECT_TRUE(m_combo.GetDroppedState());  // a list without an edit field is left as it is
    // Closes the drop-down that the outside press left open.
    m_combo.ShowDropDown(FALSE);
}

}  // namespace
