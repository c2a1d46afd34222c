// Tests of the notification area: icons added, changed and deleted by window and id, what the
// provider is given, and the user's mouse reaching the icon's window.
#include "platform/ui/notifyicon.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/gdi.h"
#include "support/window_layer_test.h"

namespace {

// Callback message that Record writes into each icon, and that CIconWnd's map sends to OnTray, so
// mouse events relayed by the recorder end up in got.
constexpr UINT WM_TEST_TRAY = WM_USER + 77;

class CIconWnd : public CWnd {
public:
    // One (wParam, lParam) pair per callback, in arrival order; the tests compare it with (icon
    // id, mouse message) pairs such as {9, WM_LBUTTONDBLCLK}.
    std::vector<std::pair<WPARAM, LPARAM>> got;
    LRESULT OnTray(WPARAM wParam, LPARAM lParam)
    {
        got.emplace_back(wParam, lParam);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CIconWnd, CWnd)
    ON_MESSAGE(WM_TEST_TRAY, OnTray)
END_MESSAGE_MAP()

class NotifyIconTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        ASSERT_TRUE(m_wnd.CreateEx(0, nullptr, u"icon owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    }
    void TearDown() override
    {
        m_wnd.DestroyWindow();
        CWindowLayerTest::TearDown();
    }
    // Builds a record keyed by the fixture window and uID with the test's callback message. The
    // tip is copied one character at a time, at most 127 of them, so the zero-initialised szTip
    // always keeps a terminating zero. With the default empty tip, szTip stays empty.
    NOTIFYICONDATAW Record(UINT uID, UINT uFlags, const char16_t* tip = u"") const
    {
        NOTIFYICONDATAW nid = {};
        nid.cbSize = sizeof(nid);
        nid.hWnd = m_wnd.m_hWnd;
        nid.uID = uID;
        nid.uFlags = uFlags;
        nid.uCallbackMessage = WM_TEST_TRAY;
        for (int i = 0; tip[i] && i < 127; ++i)
            nid.szTip[i] = tip[i];
        return nid;
    }
    CIconWnd m_wnd;
};

TEST_F(NotifyIconTest, AddModifyDeleteFollowTheRules)
{
    CNotifyAreaRecorder area;
    NOTIFYICONDATAW nid = Record(7, NIF_MESSAGE | NIF_TIP, u"first tip");
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &nid));  // not there yet
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &nid));  // twice
    NOTIFYICONDATAW change = Record(7, NIF_ICON, u"ignored tip");
    // The icon handle is only compared with what the area shows, and it is destroyed at the end of
    // the test.
    change.hIcon = LoadIcon(nullptr, MAKEINTRESOURCE(157));
    EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &change));
    ASSERT_EQ(area.Icons().size(), 1u);
    // Copied out of the recorder, so the checks below do not depend on the recorder's storage
    // after later calls.
    const NOTIFYICONDATAW shown = area.Icons()[0];
    EXPECT_EQ(CString(shown.szTip), CString(u"first tip"));  // NIF_TIP was not named
    EXPECT_EQ(shown.hIcon, change.hIcon);
    EXPECT_EQ(shown.uCallbackMessage, WM_TEST_TRAY);
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &nid));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &nid));
    EXPECT_TRUE(area.Icons().empty());
    // Only the three calls that succeeded are expected here: the refused MODIFY before ADD, the
    // second ADD and the second DELETE leave no trace in Calls().
    const auto calls = area.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].dwMessage, DWORD(NIM_ADD));
    EXPECT_EQ(calls[1].dwMessage, DWORD(NIM_MODIFY));
    EXPECT_EQ(calls[2].dwMessage, DWORD(NIM_DELETE));
    DestroyIcon(change.hIcon);
}

TEST_F(NotifyIconTest, TheUsersMouseReachesTheWindowAsTheCallbackMessage)
{
    CNotifyAreaRecorder area;
    NOTIFYICONDATAW nid = Record(9, NIF_MESSAGE);
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &nid));
    // Click reports true only when an icon exists for this window and id and names a callback
    // message; id 10 was never added, so the third click is refused.
    EXPECT_TRUE(area.Click(m_wnd.m_hWnd, 9, WM_LBUTTONDBLCLK));
    EXPECT_TRUE(area.Click(m_wnd.m_hWnd, 9, WM_RBUTTONUP));
    EXPECT_FALSE(area.Click(m_wnd.m_hWnd, 10, WM_RBUTTONUP));  // no such icon
    // got is checked only after pumping, so the callbacks may arrive through the queue rather than
    // as direct calls.
    PumpMessages();
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {{9, WM_LBUTTONDBLCLK}, {9, WM_RBUTTONUP}};
    EXPECT_EQ(m_wnd.got, expected);
}

TEST_F(NotifyIconTest, AnIconWithoutCallbackMessageTellsNothing)
{
    CNotifyAreaRecorder area;
    NOTIFYICONDATAW nid = Record(3, NIF_TIP, u"quiet");
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &nid));
    // Without NIF_MESSAGE the icon has no callback message, so Click refuses and nothing reaches
    // the window even after pumping.
    EXPECT_FALSE(area.Click(m_wnd.m_hWnd, 3, WM_LBUTTONDBLCLK));
    PumpMessages();
    EXPECT_TRUE(m_wnd.got.empty());
}

TEST_F(NotifyIconTest, ADesktopWithoutANotificationAreaRefusesIcons)
{
    // No CNotifyAreaRecorder is created in this test, so it only makes sense where the desktop has
    // no notification area; in that case both ADD and DELETE must fail.
    if (IsNotifyAreaAvailable())
        GTEST_SKIP() << "this desktop has a notification area";
    NOTIFYICONDATAW nid = Record(1, NIF_MESSAGE);
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &nid));
}

}  // namespace
