// Tests of windows destroyed inside nested modal loops: they are freed when their loop ends,
// not only when dispatch is back at the outermost level.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/ui/app.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "support/window_layer_test.h"

namespace {

constexpr UINT IDD_NESTED = 9101;
constexpr UINT_PTR IDT_PRESS = 1;
const char16_t kBoxCaption[] = u"Flood";

class CNestedDlg : public CDialog {
public:
    explicit CNestedDlg(CWnd* pParent = nullptr) : CDialog(IDD_NESTED, pParent) {}
    std::function<void(CNestedDlg&)> onInit;
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        if (onInit)
            onInit(*this);
        return TRUE;
    }
};

// Answers every box of the test's caption from a timer, as a user pressing Esc would.
class CBoxPresser : public CWnd {
public:
    void OnTimer(UINT_PTR)
    {
        if (HWND box = FindWindow(nullptr, kBoxCaption))
            SimulateKey(box, VK_ESCAPE);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBoxPresser, CWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class NestedLoopTest : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        vexa_test::CWindowLayerTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        CDialogTemplate t;
        t.strCaption = u"Nested";
        t.sizeClient = CSize(120, 60);
        t.DefPushButton(u"OK", IDOK, 10, 10, 70, 25);
        RegisterDialogTemplate(IDD_NESTED, t);
        SetMessageBoxResponder(nullptr);
    }
};

}  // namespace

// Thousands of boxes dismissed one by one inside another window's modal loop (a flood of
// server messages) must not keep every closed box alive until the flood ends.
TEST_F(NestedLoopTest, WindowsClosedInsideAnOuterLoopAreFreedOneByOne)
{
    constexpr int kWindows = 60;
    struct CASE {
        const char* name;
        std::function<void(CWnd* pOwner)> openAndClose;
    };
    const CASE cases[] = {
        {"modal dialog",
         [](CWnd* pOwner) {
             CNestedDlg inner(pOwner);
             inner.onInit = [](CNestedDlg& d) { d.EndDialog(IDOK); };
             inner.DoModal();
         }},
        {"message box", [](CWnd* pOwner) { pOwner->MessageBox(u"message", kBoxCaption, MB_OK); }},
    };
    CBoxPresser presser;
    ASSERT_TRUE(presser.CreateEx(0, nullptr, u"presser", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    presser.SetTimer(IDT_PRESS, 5);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        int nBefore = -1;
        int nMostNotFreed = 0;
        int nOpened = 0;
        CNestedDlg outer;
        // The outer dialog's own handler runs the flood: dispatch never gets back to the top.
        outer.onInit = [&](CNestedDlg& d) {
            nBefore = GetDestroyedWindowsNotFreed();
            for (int i = 0; i < kWindows; ++i) {
                c.openAndClose(&d);
                ++nOpened;
                nMostNotFreed = std::max(nMostNotFreed, GetDestroyedWindowsNotFreed() - nBefore);
            }
            d.EndDialog(IDOK);
        };
        outer.DoModal();
        EXPECT_EQ(nOpened, kWindows);
        EXPECT_EQ(nMostNotFreed, 0);
    }
    presser.DestroyWindow();
}

// A window destroyed inside a loop whose handler is still on the stack below it stays until a
// safe point: the outer dialog, destroyed from inside its own box's loop, is freed only after.
TEST_F(NestedLoopTest, AWindowWhoseHandlerIsStillRunningIsFreedLater)
{
    CNestedDlg outer;
    bool bStillThere = false;
    outer.onInit = [&](CNestedDlg& d) {
        CNestedDlg inner(&d);
        inner.onInit = [&](CNestedDlg& in) {
            d.DestroyWindow();  // the outer dialog's handler (this onInit) is below on the stack
            in.EndDialog(IDOK);
        };
        inner.DoModal();
        bStillThere = GetDestroyedWindowsNotFreed() > 0;
    };
    outer.DoModal();
    EXPECT_TRUE(bStillThere);
    PumpMessages();
    EXPECT_EQ(GetDestroyedWindowsNotFreed(), 0);
}
