// Tests of dialogs: layouts in code, modal loops (owner disabling, timers and posted messages
// inside them), modeless dialogs, EndDialog, keys and data exchange.
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/core/clock.h"
#include "platform/ui/app.h"
#include "platform/ui/button.h"
#include "platform/ui/combobox.h"
#include "platform/ui/edit.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "platform/ui/xprocess.h"
#include "support/window_layer_test.h"

namespace {

constexpr UINT IDD_TEST = 9001;
constexpr UINT IDC_NAME = 1001;
constexpr UINT IDC_PICK = 1002;
constexpr UINT IDC_GO = 1003;
constexpr UINT WM_TEST_POKE = WM_APP + 10;

void RegisterLayout()
{
    CDialogTemplate t;
    t.strCaption = u"Test dialog";
    t.sizeClient = CSize(260, 140);
    t.LText(u"Name:", IDC_STATIC, 10, 12, 60, 20);
    t.EditText(IDC_NAME, 80, 10, 160, 22);
    t.ComboBox(IDC_PICK, 80, 40, 160, 120);
    t.PushButton(u"Go", IDC_GO, 10, 100, 70, 25);
    // DefPushButton makes OK the default button, which is why Enter while the edit has focus ends
    // the dialog with IDOK in KeysAndCloseBoxEndTheDialog.
    t.DefPushButton(u"OK", IDOK, 100, 100, 70, 25);
    t.PushButton(u"Cancel", IDCANCEL, 180, 100, 70, 25);
    RegisterDialogTemplate(IDD_TEST, t);
}

// The counters record what reached the dialog. The onInit and onTick hooks let each test act from
// inside the dialog's own message handling, so the modal loop is already running when they act.
class CTestDlg : public CDialog {
public:
    explicit CTestDlg(CWnd* pParent = nullptr) : CDialog(IDD_TEST, pParent) {}
    CEdit m_edit;
    CComboBox m_combo;
    int inits = 0;
    int ticks = 0;
    int pokes = 0;
    int goClicks = 0;
    // Zero turns automatic ending off; a positive value ends the dialog with IDOK on the timer
    // tick that brings ticks up to it.
    int endAfterTicks = 0;
    std::function<void(CTestDlg&)> onInit;
    std::function<void(CTestDlg&)> onTick;

    // DDX_Control attaches the controls with these ids to the members, so afterwards
    // GetDlgItem(IDC_NAME) returns &m_edit itself, as the first test checks.
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_NAME, m_edit);
        DDX_Control(pDX, IDC_PICK, m_combo);
    }
    BOOL OnInitDialog() override
    {
        // The base call comes first so that m_combo is bound before it is filled. onInit runs
        // last, so hooks see two items with index 0 selected, which DataExchangeOfTextAndChecks
        // reads back.
        CDialog::OnInitDialog();
        ++inits;
        m_combo.AddString(u"alpha");
        m_combo.AddString(u"beta");
        m_combo.SetCurSel(0);
        if (onInit)
            onInit(*this);
        return TRUE;
    }
    // The timer id is ignored, so every timer the dialog sets counts as a tick. onTick runs before
    // the endAfterTicks check.
    void OnTimer(UINT_PTR id)
    {
        ++ticks;
        if (onTick)
            onTick(*this);
        if (endAfterTicks && ticks >= endAfterTicks)
            EndDialog(IDOK);
    }
    LRESULT OnPoke(WPARAM, LPARAM)
    {
        ++pokes;
        return 0;
    }
    void OnGo() { ++goClicks; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
    ON_WM_TIMER()
    ON_MESSAGE(WM_TEST_POKE, OnPoke)
    ON_BN_CLICKED(IDC_GO, OnGo)
END_MESSAGE_MAP()

// A plain top-level window playing the owner or a modeless splash.
class CPlain : public CWnd {
public:
    int pokes = 0;
    int clicks = 0;
    int ticks = 0;
    LRESULT OnPoke(WPARAM, LPARAM)
    {
        ++pokes;
        return 0;
    }
    void OnLButtonDown(UINT, CPoint) { ++clicks; }
    void OnTimer(UINT_PTR) { ++ticks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CPlain, CWnd)
    ON_MESSAGE(WM_TEST_POKE, OnPoke)
    ON_WM_LBUTTONDOWN()
    ON_WM_TIMER()
END_MESSAGE_MAP()

class DialogTest : public vexa_test::CWindowLayerTest {
protected:
    // An ASSERT only returns from SetUp itself, so the fatal-failure check stops the set-up when
    // the base failed. The layout is then registered before each test.
    void SetUp() override
    {
        vexa_test::CWindowLayerTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        RegisterLayout();
    }
    void TearDown() override { vexa_test::CWindowLayerTest::TearDown(); }
};

TEST_F(DialogTest, LayoutBuildsControlsAndInitDialogBindsThem)
{
    CTestDlg dlg;
    // Create builds a modeless dialog, and OnInitDialog has already run by the time it returns.
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    EXPECT_EQ(dlg.inits, 1);
    ASSERT_NE(dlg.m_edit.m_hWnd, nullptr);
    EXPECT_EQ(dlg.GetDlgItem(IDC_NAME), &dlg.m_edit);
    EXPECT_EQ(dlg.m_combo.GetCount(), 2);
    CString s;
    dlg.m_combo.GetLBText(1, s);
    EXPECT_EQ(s, CString(u"beta"));
    CRect rc;
    dlg.GetClientRect(rc);
    EXPECT_EQ(rc.Size(), CSize(260, 140));
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.m_edit.m_hWnd, nullptr);  // the members let go of their windows
}

TEST_F(DialogTest, DoModalDisablesOnlyItsOwner)
{
    CPlain owner, other;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    ASSERT_TRUE(other.CreateEx(0, nullptr, u"other", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, nullptr, nullptr));
    CTestDlg dlg(&owner);
    // The starting values are the opposite of the expected ones, so a hook that never ran fails
    // the test.
    BOOL ownerEnabledInside = TRUE, otherEnabledInside = FALSE;
    // The hook runs inside DoModal after the owner has been disabled, samples both windows, then
    // ends the dialog at once. After DoModal returns, the owner is enabled again.
    dlg.onInit = [&](CTestDlg& d) {
        ownerEnabledInside = owner.IsWindowEnabled();
        otherEnabledInside = other.IsWindowEnabled();
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(otherEnabledInside);
    EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST_F(DialogTest, AParentlessModalLeavesAModelessWindowUsable)
{
    CPlain splash;
    ASSERT_TRUE(splash.CreateEx(0, nullptr, u"splash", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    CTestDlg dlg;  // no parent
    // With no parent, DoModal disables nothing. A 10 ms timer drives the steps: the click is sent
    // once the poke has arrived and no click has been seen yet. The dialog ends with IDCANCEL as
    // soon as the click lands.
    dlg.onInit = [&](CTestDlg& d) {
        d.SetTimer(1, 10);
        splash.PostMessage(WM_TEST_POKE);
    };
    dlg.onTick = [&](CTestDlg& d) {
        if (splash.pokes == 1 && splash.clicks == 0) {
            EXPECT_TRUE(splash.IsWindowEnabled());
            SimulateClick(splash.m_hWnd, CPoint(5, 5));  // input still reaches the splash
        }
        if (splash.clicks > 0)
            d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(splash.pokes, 1);
    EXPECT_EQ(splash.clicks, 1);
}

TEST_F(DialogTest, InputToADisabledOwnerIsDropped)
{
    CPlain owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    CTestDlg dlg(&owner);
    dlg.onInit = [&](CTestDlg& d) {
        // This click arrives while the owner is disabled and must be dropped. The same click after
        // DoModal reaches the owner, which shows it was enabled again.
        SimulateClick(owner.m_hWnd, CPoint(5, 5));
        d.EndDialog(IDOK);
    };
    dlg.DoModal();
    EXPECT_EQ(owner.clicks, 0);
    SimulateClick(owner.m_hWnd, CPoint(5, 5));
    EXPECT_EQ(owner.clicks, 1);
}

TEST_F(DialogTest, TimersAndPostedMessagesRunInsideNestedModalLoops)
{
    // The fake clock jumps 1000 ms about every 2 ms of real time. The 500 ms dialog timers and the
    // 60000 ms heartbeat therefore fire after roughly 2 and 120 ms of real time.
    CFakeClock clock;
    CClockOverride use(&clock);
    CPlain main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"main", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    main.SetTimer(60000, 60000);  // a heartbeat of the outer window
    std::atomic<bool> stop{false};
    // Time moves on another thread while the loops run.
    std::thread ticker([&] {
        while (!stop) {
            clock.Advance(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    CTestDlg outer(&main);
    int innerResult = 0;
    // The outer dialog opens the inner one on its first tick and ends when the inner DoModal
    // returns. main is disabled as the outer dialog's owner, yet its heartbeat and its poke must
    // still arrive inside the nested loop.
    outer.onInit = [&](CTestDlg& d) { d.SetTimer(7, 500); };
    outer.onTick = [&](CTestDlg& d) {
        // Later ticks of timer 7 can arrive while the inner loop runs; this guard keeps them from
        // opening further dialogs.
        if (d.ticks != 1)
            return;
        CTestDlg inner(&d);
        inner.onInit = [&](CTestDlg& in) {
            in.SetTimer(8, 500);
            main.PostMessage(WM_TEST_POKE);
        };
        inner.onTick = [&](CTestDlg& in) {
            if (main.ticks >= 1 && main.pokes >= 1 && in.ticks >= 2)
                in.EndDialog(IDOK);
        };
        innerResult = static_cast<int>(inner.DoModal());
        d.EndDialog(IDCANCEL);
    };
    const INT_PTR r = outer.DoModal();
    // The thread captures clock and stop by reference, so it is stopped and joined only once both
    // loops have ended and before those locals go out of scope.
    stop = true;
    ticker.join();
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_EQ(innerResult, IDOK);
    EXPECT_GE(main.ticks, 1);
    EXPECT_EQ(main.pokes, 1);
}

TEST_F(DialogTest, EndDialogIsDeferredAndSafeTwice)
{
    CTestDlg dlg;
    bool existedAfterEnd = false;
    dlg.onInit = [&](CTestDlg& d) {
        // EndDialog only records the result; the window is destroyed when the loop ends. The
        // second call therefore replaces IDOK with IDCANCEL.
        d.EndDialog(IDOK);
        existedAfterEnd = IsWindow(d.m_hWnd) != FALSE;  // still there until the loop ends
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(existedAfterEnd);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    dlg.EndDialog(IDOK);  // after the end: harmless
}

TEST_F(DialogTest, KeysAndCloseBoxEndTheDialog)
{
    struct Case {
        const char* name;
        std::function<void(CTestDlg&)> act;
        INT_PTR want;
    } cases[] = {
        {"escape", [](CTestDlg& d) { SimulateKey(d.m_hWnd, VK_ESCAPE); }, IDCANCEL},
        {"enter on the edit goes to the default button",
         [](CTestDlg& d) {
             d.m_edit.SetFocus();
             SimulateKey(d.m_hWnd, VK_RETURN);
         },
         IDOK},
        {"close box", [](CTestDlg& d) { d.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
        {"WM_CLOSE", [](CTestDlg& d) { d.PostMessage(WM_CLOSE); }, IDCANCEL},
        {"the OK button", [](CTestDlg& d) { SimulateClick(d.GetDlgItem(IDOK)->m_hWnd, CPoint(5, 5)); }, IDOK},
    };
    for (auto& k : cases) {
        CTestDlg dlg;
        // Each action runs on the first tick of a 10 ms timer, with the modal loop running. The
        // lambdas capture k by reference, which holds because DoModal returns within the
        // iteration.
        dlg.onInit = [&](CTestDlg& d) { d.SetTimer(1, 10); };
        dlg.onTick = [&](CTestDlg& d) {
            if (d.ticks == 1)
                k.act(d);
            // After 200 ticks the dialog ends with -5, so an action that did nothing shows up as a
            // mismatch rather than a hang.
            if (d.ticks > 200)
                d.EndDialog(-5);  // the action did nothing
        };
        EXPECT_EQ(dlg.DoModal(), k.want) << k.name;
    }
}

TEST_F(DialogTest, EnterOnAFocusedPushButtonClicksThatButton)
{
    CTestDlg dlg;
    dlg.onInit = [&](CTestDlg& d) { d.SetTimer(1, 10); };
    dlg.onTick = [&](CTestDlg& d) {
        if (d.ticks == 1) {
            // With Go focused, Enter must press Go rather than the default OK button; goClicks of
            // 1 shows it went there once.
            d.GetDlgItem(IDC_GO)->SetFocus();
            SimulateKey(d.m_hWnd, VK_RETURN);
            d.EndDialog(IDOK);
        }
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.goClicks, 1);
}

TEST_F(DialogTest, ModelessDialogsLiveUntilDestroyed)
{
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    EXPECT_TRUE(dlg.IsWindowVisible());
    dlg.PostMessage(WM_TEST_POKE);
    // No modal loop runs for a modeless dialog, so the posted poke is delivered only by pumping.
    PumpMessages();
    EXPECT_EQ(dlg.pokes, 1);
    dlg.EndDialog(IDOK);  // a modeless dialog only hides
    EXPECT_TRUE(IsWindow(dlg.m_hWnd));
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_TRUE(dlg.DestroyWindow());
}

TEST_F(DialogTest, DataExchangeOfTextAndChecks)
{
    CTestDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST));
    // FALSE copies variables into the controls; TRUE reads the controls back into variables.
    CDataExchange put(&dlg, FALSE);
    CString name = u"Ada";
    DDX_Text(&put, IDC_NAME, name);
    CString back;
    dlg.m_edit.GetWindowText(back);
    EXPECT_EQ(back, CString(u"Ada"));
    dlg.m_edit.SetWindowText(u"Grace");
    CDataExchange get(&dlg, TRUE);
    DDX_Text(&get, IDC_NAME, name);
    EXPECT_EQ(name, CString(u"Grace"));
    int index = -1;
    DDX_CBIndex(&get, IDC_PICK, index);
    EXPECT_EQ(index, 0);
    // 4242 is not a control of the dialog, so this exchange reports failure through m_bFailed.
    CDataExchange missing(&dlg, TRUE);
    DDX_Text(&missing, 4242, name);
    EXPECT_TRUE(missing.m_bFailed);
}

TEST_F(DialogTest, AnUnregisteredLayoutFails)
{
    // 4242 was never registered, so DoModal returns -1 and Create returns FALSE.
    CDialog dlg(4242);
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_FALSE(dlg.Create(4242));
}

}  // namespace
