// Tests of the menus: items and their states, menu resources, and pop-up menus tracked through
// the recorder and through the real Qt menu.
#include "platform/ui/menu.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/app.h"
#include "support/window_layer_test.h"

namespace {

// Command ids of the test menu's items. IDR_TEST_MENU is the resource id that SetUp registers the
// template under.
constexpr UINT IDM_OPEN = 40001;
constexpr UINT IDM_GREY = 40002;
constexpr UINT IDM_EXIT = 40003;
constexpr UINT IDR_TEST_MENU = 9950;

// A window that records the commands it gets and, on its timer, chooses in the open menu.
class COwnerWnd : public CWnd {
public:
    // The ids from WM_COMMAND, in the order they arrive.
    std::vector<UINT> commands;
    // The id that OnTimer picks in the open menu. chosen becomes TRUE once that pick succeeds.
    UINT choose = 0;
    BOOL chosen = FALSE;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        commands.push_back(LOWORD(wParam));
        return TRUE;
    }
    void OnTimer(UINT_PTR nIDEvent)
    {
        // The timer may fire before any menu is open. It is tried again on each tick, and killed
        // after the first success so no second choice is made.
        if (ChooseInOpenPopupMenu(choose)) {
            chosen = TRUE;
            KillTimer(nIDEvent);
        }
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(COwnerWnd, CWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class MenuTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        ASSERT_TRUE(m_owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
        // One pop-up, "&Tray", with four items: Open, a greyed item, a separator and Exit. Each
        // test registers it again so LoadMenu can find it by id.
        RegisterMenuTemplate(IDR_TEST_MENU,
                             {{u"&Tray",
                               0,
                               0,
                               {{u"&Open", IDM_OPEN, 0, {}},
                                {u"Grey", IDM_GREY, MF_GRAYED, {}},
                                {CString(), 0, MF_SEPARATOR, {}},
                                {u"E&xit", IDM_EXIT, 0, {}}}}});
    }
    void TearDown() override
    {
        m_owner.DestroyWindow();
        CWindowLayerTest::TearDown();
    }
    COwnerWnd m_owner;
};

TEST_F(MenuTest, ItemsKeepTheirTextsIdsAndStates)
{
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, IDM_OPEN, u"Open");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING | MF_GRAYED, IDM_EXIT, u"Exit");
    EXPECT_EQ(menu.GetMenuItemCount(), 3u);
    EXPECT_EQ(menu.GetMenuItemID(0), IDM_OPEN);
    // A separator has id 0.
    EXPECT_EQ(menu.GetMenuItemID(1), 0u);
    CString text;
    menu.GetMenuString(IDM_EXIT, text, MF_BYCOMMAND);
    EXPECT_EQ(text, CString(u"Exit"));
    EXPECT_EQ(menu.GetMenuState(IDM_EXIT, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
    menu.EnableMenuItem(IDM_EXIT, MF_ENABLED);
    EXPECT_EQ(menu.GetMenuState(IDM_EXIT, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // CheckMenuItem returns the state before the change.
    EXPECT_EQ(menu.CheckMenuItem(IDM_OPEN, MF_CHECKED), UINT(MF_UNCHECKED));
    EXPECT_EQ(menu.GetMenuState(0, MF_BYPOSITION) & MF_CHECKED, UINT(MF_CHECKED));
    EXPECT_TRUE(menu.SetDefaultItem(IDM_OPEN));
    EXPECT_EQ(menu.GetDefaultItem(0), IDM_OPEN);
    // Removes the separator at position 1, so Exit moves up to position 1.
    EXPECT_TRUE(menu.DeleteMenu(1, MF_BYPOSITION));
    EXPECT_EQ(menu.GetMenuItemID(1), IDM_EXIT);
    // An unknown command id gives all bits set (-1) as its state.
    EXPECT_EQ(menu.GetMenuState(4242, MF_BYCOMMAND), 0xFFFFFFFFu);
}

TEST_F(MenuTest, ALoadedResourceHoldsItsSubMenuWhichGoesWithIt)
{
    // The handle is kept outside the block so it can be checked after the CMenu has gone.
    HMENU hSub = nullptr;
    {
        CMenu menu;
        ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
        CMenu* pSub = menu.GetSubMenu(0);
        ASSERT_NE(pSub, nullptr);
        hSub = pSub->m_hMenu;
        EXPECT_EQ(pSub->GetMenuItemCount(), 4u);
        EXPECT_EQ(menu.GetMenuItemID(0), 0xFFFFFFFFu);  // a pop-up
        EXPECT_TRUE(IsMenu(hSub));
    }
    // Destroying the loaded menu also destroyed its sub-menu.
    EXPECT_FALSE(IsMenu(hSub));
    CMenu missing;
    EXPECT_FALSE(missing.LoadMenu(4242));
}

TEST_F(MenuTest, AChoiceIsPostedToTheOwnerOrReturned)
{
    // While the recorder exists, TrackPopupMenu records each menu and takes the queued choice
    // instead of showing a menu.
    CPopupMenuRecorder recorder;
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
    CMenu* pSub = menu.GetSubMenu(0);
    // TRUE selects by position: item 0, which is IDM_OPEN.
    pSub->SetDefaultItem(0, TRUE);
    recorder.QueueChoice(IDM_EXIT);
    EXPECT_TRUE(pSub->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, 30, 40, &m_owner));
    // Without TPM_RETURNCMD the choice is posted to the owner, so pumping delivers the WM_COMMAND.
    PumpMessages();
    ASSERT_EQ(recorder.Count(), 1u);
    const POPUPMENUINFO info = recorder.Menus()[0];
    EXPECT_EQ(info.pt, CPoint(30, 40));
    EXPECT_EQ(info.hWndOwner, m_owner.m_hWnd);
    EXPECT_EQ(info.hMenu, pSub->m_hMenu);
    EXPECT_EQ(info.nDefaultID, IDM_OPEN);
    ASSERT_EQ(info.items.size(), 4u);
    EXPECT_EQ(info.items[3], CString(u"E&xit"));
    EXPECT_EQ(m_owner.commands, std::vector<UINT>{IDM_EXIT});

    recorder.QueueChoice(IDM_OPEN);
    // With TPM_RETURNCMD the chosen id comes back through the BOOL result.
    EXPECT_EQ(pSub->TrackPopupMenu(TPM_RETURNCMD, 0, 0, &m_owner), static_cast<BOOL>(IDM_OPEN));
    PumpMessages();
    EXPECT_EQ(m_owner.commands.size(), 1u);  // returned, not posted
}

TEST_F(MenuTest, NoChoiceAndGreyItemsPostNothing)
{
    CPopupMenuRecorder recorder;
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
    recorder.QueueChoice(IDM_GREY);
    // Choosing a greyed item gives 0, as if nothing had been chosen.
    EXPECT_EQ(menu.GetSubMenu(0)->TrackPopupMenu(TPM_RETURNCMD, 0, 0, &m_owner), 0);
    // No choice is queued, so the menu closes without one but the call still succeeds.
    EXPECT_TRUE(menu.GetSubMenu(0)->TrackPopupMenu(0, 0, 0, &m_owner));  // closed without a choice
    PumpMessages();
    EXPECT_TRUE(m_owner.commands.empty());
    EXPECT_EQ(recorder.Count(), 2u);
}

TEST_F(MenuTest, TheRealMenuReturnsTheItemChosenInIt)
{
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(IDR_TEST_MENU));
    m_owner.choose = IDM_EXIT;
    // With no recorder the real menu runs its own loop. The owner's 10 ms timer still fires inside
    // that loop and makes the choice, so TrackPopupMenu returns only after it.
    m_owner.SetTimer(1, 10);
    const BOOL result = menu.GetSubMenu(0)->TrackPopupMenu(TPM_RETURNCMD, 20, 20, &m_owner);
    EXPECT_TRUE(m_owner.chosen);
    EXPECT_EQ(result, static_cast<BOOL>(IDM_EXIT));
}

}  // namespace
