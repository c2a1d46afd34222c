// Tests of message boxes: the responder, boxes from worker threads while the user-interface
// thread waits for them, the application's DoMessageBox, and the layer's own box.
#include "platform/ui/msgbox.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/core/thread.h"
#include "platform/ui/app.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/testing.h"
#include "platform/ui/xprocess.h"
#include "support/window_layer_test.h"

namespace {

class MsgBoxTest : public vexa_test::CWindowLayerTest {};

TEST_F(MsgBoxTest, TheResponderRecordsTheBoxAndAnswersIt)
{
    // The queued IDNO answers the first box. The second box has nothing queued and gets IDOK.
    CMessageBoxRecorder rec;
    rec.QueueAnswer(IDNO);
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    EXPECT_EQ(owner.MessageBox(u"Do you want to exit the program?", u"Vexa Update", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBox(nullptr, u"Socket Initialize failed.", u"Vexa Update", MB_OK), IDOK);  // the default answer
    ASSERT_EQ(rec.Count(), 2u);
    const MESSAGEBOXINFO first = rec.Boxes()[0];
    EXPECT_EQ(first.strText, CString(u"Do you want to exit the program?"));
    EXPECT_EQ(first.strCaption, CString(u"Vexa Update"));
    EXPECT_EQ(first.nType & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(first.nType & MB_ICONMASK, static_cast<UINT>(MB_ICONQUESTION));
    EXPECT_EQ(first.hWndOwner, owner.m_hWnd);
    // The second box, shown without an owner.
    EXPECT_EQ(rec.Last().hWndOwner, nullptr);
}

TEST_F(MsgBoxTest, AWorkersBoxIsAnsweredWhileTheUserInterfaceThreadWaitsForIt)
{
    CMessageBoxRecorder rec;
    rec.QueueAnswer(IDYES);
    std::atomic<DWORD> responderThread{0};
    // This responder answers the worker's box and records which thread runs it.
    SetMessageBoxResponder([&](const MESSAGEBOXINFO& info) {
        responderThread = GetCurrentThreadId();
        return IDYES;
    });
    std::atomic<int> answer{0};
    DWORD workerThread = 0;
    // A manual-reset event that starts unsignalled. The worker signals it only after its box has
    // been answered.
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        workerThread = GetCurrentThreadId();
        // The worker blocks here until the user-interface thread has shown and answered the box.
        answer = MessageBox(nullptr, u"Install failed.", u"Vexa Update", MB_YESNO | MB_ICONERROR);
        SetEvent(done);
    });
    // The wait itself must keep the box flowing; 10 s only bounds a failure.
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    worker.join();
    CloseHandle(done);
    EXPECT_EQ(answer.load(), IDYES);
    EXPECT_EQ(responderThread.load(), GetCurrentThreadId());  // shown by the user-interface thread
    EXPECT_NE(workerThread, GetCurrentThreadId());
}

TEST_F(MsgBoxTest, ManyWorkersBoxesAreShownOneAfterAnother)
{
    // inside counts responders currently running and most keeps its peak, so any overlap of boxes
    // would raise most above 1.
    std::atomic<int> inside{0}, most{0}, count{0};
    SetMessageBoxResponder([&](const MESSAGEBOXINFO&) {
        most = std::max(most.load(), ++inside);
        ++count;
        --inside;
        return IDOK;
    });
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([] { AfxMessageBox(u"box"); });
    // The main thread pumps until all four boxes are answered, giving up after 10 s.
    ASSERT_TRUE(PumpMessagesUntil([&] { return count.load() == 4; }, 10000));
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(most.load(), 1);
    // Removes the responder so later tests see the default behaviour.
    SetMessageBoxResponder(nullptr);
}

// Counts its calls and shows every box with the fixed caption, owned by the main window if there
// is one.
class CCaptionApp : public CWinApp {
public:
    int calls = 0;
    int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt) override
    {
        ++calls;
        return ::MessageBox(m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr, lpszPrompt, u"Vexa Update", nType);
    }
};

TEST_F(MsgBoxTest, AfxMessageBoxGoesThroughTheApplication)
{
    CMessageBoxRecorder rec;
    CCaptionApp app;
    // Constructing the CWinApp makes it the object AfxGetApp returns.
    EXPECT_EQ(AfxGetApp(), &app);
    // There is no main window yet, so the box has no owner.
    AfxMessageBox(u"before the main window");
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    app.m_pMainWnd = &main;
    AfxMessageBox(u"with the main window", MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(app.calls, 2);
    ASSERT_EQ(rec.Count(), 2u);
    EXPECT_EQ(rec.Boxes()[0].hWndOwner, nullptr);
    EXPECT_EQ(rec.Boxes()[1].hWndOwner, main.m_hWnd);
    EXPECT_EQ(rec.Boxes()[1].strCaption, CString(u"Vexa Update"));
    main.DestroyWindow();
    EXPECT_EQ(app.m_pMainWnd, nullptr);  // cleared with its window
}

// Presses keys or buttons on the layer's own box from a timer of another window.
class CDriver : public CWnd {
public:
    // Run on each timer tick, including ticks that arrive while a modal box is open. ticks counts
    // them.
    std::function<void()> step;
    int ticks = 0;
    void OnTimer(UINT_PTR)
    {
        ++ticks;
        if (step)
            step();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDriver, CWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

TEST_F(MsgBoxTest, TheLayersBoxAnswersWithTheButtonAndRefusesEscapeWithoutCancel)
{
    // With no responder the layer shows its own box window, which the timer then drives.
    SetMessageBoxResponder(nullptr);
    CDriver owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr));
    BOOL ownerEnabled = TRUE;
    bool escapeIgnored = false;
    owner.step = [&] {
        HWND box = FindWindow(nullptr, u"Question");
        // Waits until the box is found by its caption and at least three ticks have passed.
        if (!box || owner.ticks < 3)
            return;
        // The owner is disabled while its modal box is open.
        ownerEnabled = IsWindowEnabled(owner.m_hWnd);
        // A Yes/No box has no Cancel button, so Esc is ignored and the box stays visible.
        SimulateKey(box, VK_ESCAPE);
        escapeIgnored = IsWindow(box) && IsWindowVisible(box);
        HWND no = GetDlgItem(box, IDNO);
        // Clicking No closes the box with IDNO. The owner is enabled again afterwards.
        SimulateClick(no, CPoint(5, 5));
    };
    owner.SetTimer(1, 10);
    EXPECT_EQ(owner.MessageBox(u"Exit now?", u"Question", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(escapeIgnored);
    EXPECT_TRUE(owner.IsWindowEnabled());
    owner.step = [&] {
        if (HWND box = FindWindow(nullptr, u"Notice"))
            SimulateKey(box, VK_ESCAPE);
    };
    EXPECT_EQ(MessageBox(nullptr, u"Done.", u"Notice", MB_OK), IDOK);  // Esc on an OK box answers OK
}

TEST_F(MsgBoxTest, ALongTextStaysInsideABoxOnTheScreenWithItsButtonsReachable)
{
    SetMessageBoxResponder(nullptr);
    // Three texts of about 100,000 characters: repeated words, one unbroken word, and "line\n"
    // repeated 100,000 / 5 = 20,000 times.
    std::u16string words, oneWord(100000, u'A'), lines;
    while (words.size() < 100000)
        words += u"a long message from the server ";
    while (lines.size() < 100000)
        lines += u"line\n";
    struct Case {
        const char* name;
        std::u16string text;
        UINT type;
        int lastButton;
    } cases[] = {
        {"100 kB of words", words, MB_OK, IDOK},
        {"100 kB in one word", oneWord, MB_YESNOCANCEL, IDCANCEL},
        {"20,000 short lines", lines, MB_OKCANCEL, IDCANCEL},
    };
    const CRect screen(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDriver owner;
        ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr));
        CRect box;
        std::vector<CRect> buttons;
        // Stays at -1 if no scroll bar was ever found.
        int scrolledBy = -1;
        owner.step = [&] {
            HWND h = FindWindow(nullptr, u"Long");
            // Acts only on the first tick that finds the box. After that, buttons is no longer
            // empty.
            if (!h || !buttons.empty())
                return;
            GetWindowRect(h, &box);
            for (int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
                if (HWND b = GetDlgItem(h, id)) {
                    CRect r;
                    GetWindowRect(b, &r);
                    buttons.push_back(r);
                }
            }
            // The text scrolls: a press on the bar's lower arrow moves it down.
            if (HWND pane = GetDlgItem(h, 0xFFFE)) {
                if (HWND bar = GetDlgItem(pane, 1)) {
                    CRect r;
                    GetClientRect(bar, &r);
                    // Clicks 3 pixels above the bottom of the bar, on its lower arrow, then reads
                    // the new position.
                    SimulateClick(bar, CPoint(r.Width() / 2, r.Height() - 3));
                    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
                    SendMessage(bar, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&si));
                    scrolledBy = si.nPos;
                }
            }
            // Closing with the last button of the box, so its id is the expected result.
            SimulateClick(GetDlgItem(h, c.lastButton), CPoint(5, 5));
        };
        owner.SetTimer(1, 10);
        EXPECT_EQ(MessageBox(owner.m_hWnd, c.text.c_str(), u"Long", c.type), c.lastButton);
        owner.KillTimer(1);
        // The box's top-left corner must lie on the screen and its right and bottom edges within
        // it.
        EXPECT_TRUE(screen.PtInRect(box.TopLeft()) && box.right <= screen.right && box.bottom <= screen.bottom)
            << box.left << "," << box.top << " - " << box.right << "," << box.bottom;
        ASSERT_FALSE(buttons.empty());
        for (const CRect& b : buttons) {
            EXPECT_TRUE(b.left >= box.left && b.right <= box.right && b.top >= box.top && b.bottom <= box.bottom)
                << b.left << "," << b.top << " - " << b.right << "," << b.bottom;
        }
        // A positive position shows the text really scrolled.
        EXPECT_GT(scrolledBy, 0);
        owner.DestroyWindow();
    }
}

}  // namespace
