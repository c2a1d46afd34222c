// Tests of the notification-area icon through the recording provider: its record, the icon
// changed and removed, a double click that hides and shows the main window, and the right
// button's menu at the cursor, owned by the main window.
#include "controls/systemtray.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "networkvexa_update.h"
#include "platform/ui/app.h"
#include "platform/ui/cursor.h"
#include "platform/ui/gdi.h"
#include "support/window_layer_test.h"

namespace {

// Callback message the tests expect for mouse activity on the icon; the notified window gets it
// with wParam holding the icon id and lParam the mouse message, as the last test checks.
constexpr UINT WM_TRAY_CALLBACK = WM_USER + 300;
constexpr UINT IDR_TRAY = 158;  // the icon's id, and the number of its menu
constexpr UINT IDM_SHOW = 32771;
constexpr UINT IDM_QUIT = 32772;

class CMainWnd : public CWnd {
public:
    std::vector<UINT> commands;
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        commands.push_back(LOWORD(wParam));
        return TRUE;
    }
};

class SystemTrayTest : public vexa_test::CWindowLayerTest {
protected:
    // The main window is created and set as the application's main window before the tray is
    // created, because the double-click and menu tests act on that window.
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        ASSERT_TRUE(m_main.CreateEx(0, nullptr, u"main", WS_POPUP | WS_VISIBLE, 0, 0, 100, 80, nullptr, nullptr));
        theApp.m_pMainWnd = &m_main;
        // Stock icon 157 is shared by every tray in these tests and destroyed in TearDown.
        m_hIcon = LoadIcon(nullptr, MAKEINTRESOURCE(157));
        // One popup named Tray holding Show and Quit under id IDR_TRAY; the right-button test
        // expects exactly these two items.
        RegisterMenuTemplate(IDR_TRAY, {{u"Tray", 0, 0, {{u"&Show", IDM_SHOW, 0, {}}, {u"&Quit", IDM_QUIT, 0, {}}}}});
        m_pTray = std::make_unique<CSystemTray>();
        ASSERT_TRUE(m_pTray->Create(WM_TRAY_CALLBACK, u"Vexa Update", m_hIcon, IDR_TRAY));
    }
    void TearDown() override
    {
        // The tray goes first, so its removal is recorded while the main window and application
        // pointer still exist.
        m_pTray.reset();
        theApp.m_pMainWnd = nullptr;
        m_main.DestroyWindow();
        DestroyIcon(m_hIcon);
        CWindowLayerTest::TearDown();
    }
    // Records every notification-area call made during the test: Calls() in order, Icons() for the
    // icons still present.
    CNotifyAreaRecorder m_area;
    CMainWnd m_main;
    HICON m_hIcon = nullptr;
    std::unique_ptr<CSystemTray> m_pTray;
};

TEST_F(SystemTrayTest, CreateAddsTheIconOfAHiddenWindow)
{
    const HWND hTray = m_pTray->m_hWnd;
    CString strTitle;
    m_pTray->GetWindowText(strTitle);
    // The tray's own window is a hidden dummy that only receives the callback message.
    EXPECT_EQ(strTitle, CString(u"CSystemTray Dummy Window"));
    EXPECT_FALSE(m_pTray->IsWindowVisible());
    const auto calls = m_area.Calls();
    // Create makes exactly one call, the add.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].dwMessage, DWORD(NIM_ADD));
    const NOTIFYICONDATA& nid = calls[0].icon;
    EXPECT_EQ(nid.hWnd, hTray);
    EXPECT_EQ(nid.uID, IDR_TRAY);
    EXPECT_EQ(nid.uFlags, UINT(NIF_ICON | NIF_MESSAGE | NIF_TIP));
    EXPECT_EQ(nid.uCallbackMessage, WM_TRAY_CALLBACK);
    EXPECT_EQ(nid.hIcon, m_hIcon);
    EXPECT_EQ(CString(nid.szTip), CString(u"Vexa Update"));
    EXPECT_EQ(m_pTray->m_tnd.cbSize, DWORD(sizeof(NOTIFYICONDATA)));
}

TEST_F(SystemTrayTest, SetIconModifiesAndTheDestructorRemoves)
{
    EXPECT_TRUE(m_pTray->SetIcon(190));
    EXPECT_FALSE(m_pTray->SetIcon(4242));  // no such icon: nothing asked
    auto calls = m_area.Calls();
    // Only two calls: the add and the one modify from icon 190; the failed change asked nothing.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].dwMessage, DWORD(NIM_MODIFY));
    EXPECT_NE(calls[1].icon.hIcon, m_hIcon);
    EXPECT_EQ(CString(calls[1].icon.szTip), CString(u"Vexa Update"));  // kept
    const HWND hTray = m_pTray->m_hWnd;
    // Destroying the tray deletes the icon and destroys its dummy window.
    m_pTray.reset();
    EXPECT_TRUE(m_area.Icons().empty());
    EXPECT_EQ(m_area.Calls().back().dwMessage, DWORD(NIM_DELETE));
    EXPECT_FALSE(::IsWindow(hTray));
}

TEST_F(SystemTrayTest, ADoubleClickHidesTheMainWindowAndTheNextShowsIt)
{
    // Each double click toggles the main window: the first hides it, the second shows it and
    // brings it to the foreground.
    ASSERT_TRUE(m_area.Click(m_pTray->m_hWnd, IDR_TRAY, WM_LBUTTONDBLCLK));
    PumpMessages();
    EXPECT_FALSE(m_main.IsWindowVisible());
    ASSERT_TRUE(m_area.Click(m_pTray->m_hWnd, IDR_TRAY, WM_LBUTTONDBLCLK));
    PumpMessages();
    EXPECT_TRUE(m_main.IsWindowVisible());
    EXPECT_EQ(CWnd::GetForegroundWindow(), &m_main);
}

TEST_F(SystemTrayTest, AnotherIconsMessagesAreIgnored)
{
    // A notification for a different id returns 0 and does nothing; for the tray's own id even an
    // unhandled mouse move returns 1.
    EXPECT_EQ(m_pTray->OnTrayNotification(IDR_TRAY + 1, WM_LBUTTONDBLCLK), 0);
    EXPECT_TRUE(m_main.IsWindowVisible());
    EXPECT_EQ(m_pTray->OnTrayNotification(IDR_TRAY, WM_MOUSEMOVE), 1);
}

TEST_F(SystemTrayTest, TheRightButtonOpensTheIconsMenuAtTheCursorForTheMainWindow)
{
    CPopupMenuRecorder menus;
    // The recorder answers the popup with Quit, which must then arrive as a command at the main
    // window.
    menus.QueueChoice(IDM_QUIT);
    // The menu must open at this cursor position.
    ASSERT_TRUE(SetCursorPos(250, 260));
    ASSERT_TRUE(m_area.Click(m_pTray->m_hWnd, IDR_TRAY, WM_RBUTTONUP));
    PumpMessages();
    ASSERT_EQ(menus.Count(), 1u);
    const POPUPMENUINFO info = menus.Menus()[0];
    EXPECT_EQ(info.pt, CPoint(250, 260));
    EXPECT_EQ(info.hWndOwner, m_main.m_hWnd);
    EXPECT_EQ(info.items, (std::vector<CString>{u"&Show", u"&Quit"}));
    EXPECT_EQ(m_main.commands, std::vector<UINT>{IDM_QUIT});
}

TEST_F(SystemTrayTest, WithoutAMenuResourceTheRightButtonOpensNothing)
{
    CPopupMenuRecorder menus;
    CSystemTray other;
    // No menu template is registered for 4243, so the right button finds no menu.
    ASSERT_TRUE(other.Create(WM_TRAY_CALLBACK, u"other", m_hIcon, 4243));
    EXPECT_EQ(other.OnTrayNotification(4243, WM_RBUTTONUP), 1);
    EXPECT_EQ(menus.Count(), 0u);
}

TEST_F(SystemTrayTest, SetNotifyWndSendsTheMouseToAnotherWindow)
{
    // Records each callback message it receives, then passes every message on to default handling.
    class COtherWnd : public CWnd {
    public:
        std::vector<std::pair<WPARAM, LPARAM>> got;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_TRAY_CALLBACK)
                got.emplace_back(wParam, lParam);
            return CWnd::WindowProc(message, wParam, lParam);
        }
    } other;
    ASSERT_TRUE(other.CreateEx(0, nullptr, u"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    const HWND hTray = m_pTray->m_hWnd;
    EXPECT_TRUE(m_pTray->SetNotifyWnd(&other));
    // After the switch the icon is recorded under the other window, so a click aimed at the old
    // tray window finds no icon and fails.
    EXPECT_FALSE(m_area.Click(hTray, IDR_TRAY, WM_LBUTTONDBLCLK));
    EXPECT_TRUE(m_area.Click(other.m_hWnd, IDR_TRAY, WM_LBUTTONDBLCLK));
    PumpMessages();
    EXPECT_EQ(other.got, (std::vector<std::pair<WPARAM, LPARAM>>{{IDR_TRAY, WM_LBUTTONDBLCLK}}));
    EXPECT_TRUE(m_main.IsWindowVisible());  // the tray window's handler never ran
    ASSERT_EQ(m_area.Icons().size(), 1u);
    // The icon's record now names the other window.
    EXPECT_EQ(m_area.Icons()[0].hWnd, other.m_hWnd);
    m_pTray.reset();
    EXPECT_TRUE(m_area.Icons().empty());  // still removed at the end
    other.DestroyWindow();
}

}  // namespace
