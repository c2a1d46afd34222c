// Message boxes: handed to the user-interface thread, answered by the responder or shown as a
// small modal dialog of the layer.
#include "platform/ui/msgbox.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdio>

#include "platform/core/module.h"
#include "platform/core/thread.h"
#include "platform/ui/app.h"
#include "platform/ui/dc.h"
#include "platform/ui/dchandle_qt_p.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace {

// g_responderLock guards the single responder; CurrentResponder copies it under the lock and the
// copy is called after the lock is released, so a responder may itself call SetMessageBoxResponder
// without deadlocking.
std::mutex g_responderLock;
MESSAGEBOXRESPONDER& Responder()
{
    // Allocated once and never deleted, so the object still exists for message boxes raised while
    // static objects are being destroyed.
    static auto* r = new MESSAGEBOXRESPONDER;
    return *r;
}

MESSAGEBOXRESPONDER CurrentResponder()
{
    std::lock_guard<std::mutex> g(g_responderLock);
    return Responder();
}

// The buttons are pairs of command id and label in left-to-right order; that position is also the
// index MB_DEFBUTTON selects.
struct ButtonSet {
    std::vector<std::pair<int, const char16_t*>> buttons;
    int escape;  // the answer of Esc and the close box, 0 when refused
};

// Only the MB_TYPEMASK bits count, and any unknown type gets the single OK button;
// Abort/Retry/Ignore and Yes/No get escape 0, so Esc and the close box do nothing in those boxes.
ButtonSet ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {{{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}}, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {{{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}}, 0};
        case MB_YESNOCANCEL: return {{{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}}, IDCANCEL};
        case MB_YESNO: return {{{IDYES, u"&Yes"}, {IDNO, u"&No"}}, 0};
        case MB_RETRYCANCEL: return {{{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}}, IDCANCEL};
        default: return {{{IDOK, u"OK"}}, IDOK};
    }
}

// The screen's work area (without panels), in screen coordinates.
CRect WorkArea()
{
    // Without a GUI application or a primary screen, the whole screen from the system metrics is
    // used instead.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen()) {
        const QRect g = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect's right() is left + width - 1, so the exclusive right and bottom edges are built
        // from width and height.
        return CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    }
    return CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

// DT_EDITCONTROL breaks a word wider than the line as an edit control does, and DT_NOPREFIX shows
// & literally.
constexpr UINT kTextFormat = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS;
// A box shows at most this much of its text; wrapping a longer one on every paint costs seconds.
constexpr int kMaxShownChars = 16384;
// The pane's control id, far from the button ids 1 to 9.
constexpr UINT kTextPaneId = 0xFFFE;

// The rectangle the text takes in the font, wrapped (as format says) at the width given.
CRect MeasureText(HFONT hFont, const CString& strText, int nWidth, UINT nFormat)
{
    // The font is selected into a screen-compatible memory DC so DT_CALCRECT measures with it; the
    // rectangle starts with height 0 and DrawText sets its bottom to the wrapped height.
    HDC dc = ::CreateCompatibleDC(nullptr);
    ::SelectObject(dc, hFont);
    CRect rc(0, 0, nWidth, 0);
    ::DrawText(dc, strText, -1, &rc, nFormat | DT_CALCRECT);
    ::DeleteDC(dc);
    return rc;
}

// The text of a box too long for the screen: wrapped to the pane's width and scrolled by its
// vertical bar or the mouse wheel.
class CMessageTextPane : public CWnd {
public:
    // Text and font are stored first because TextHeight and painting use them.
    BOOL Create(CWnd* pParent, const CRect& rect, const CString& strText, HFONT hFont)
    {
        m_strText = strText;
        m_hFont = hFont;
        if (!CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, rect, pParent, kTextPaneId))
            return FALSE;
        // The bar sits at the pane's right edge, one system scroll-bar width wide and as tall as
        // the pane.
        const CRect bar(rect.Width() - GetSystemMetrics(SM_CXVSCROLL), 0, rect.Width(), rect.Height());
        if (!m_bar.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, bar, this, 1))
            return FALSE;
        // The height of a single line, measured at a width wide enough that "X" cannot wrap.
        m_nLineHeight = TextHeight(u"X", 1000);
        m_nTotal = TextHeight(m_strText, TextWidth());
        // Range 0..total-1 with a page of the pane height makes the highest position total minus
        // height, the same limit ScrollTo clamps to: 900 pixels of text in a 300-pixel pane scroll
        // from 0 to 600 with a thumb one third long.
        SCROLLINFO si{sizeof(SCROLLINFO),
                      SIF_RANGE | SIF_PAGE | SIF_POS,
                      0,
                      std::max(0, m_nTotal - 1),
                      static_cast<UINT>(rect.Height()),
                      0,
                      0};
        m_bar.SetScrollInfo(&si);
        return TRUE;
    }
    int GetOffset() const { return m_nOffset; }
    CScrollBar& GetBar() { return m_bar; }

    void OnPaint()
    {
        CPaintDC dc(this);
        CRect rc;
        GetClientRect(&rc);
        dc.FillSolidRect(rc, GetSysColor(COLOR_BTNFACE));
        HGDIOBJ oldFont = ::SelectObject(dc.GetSafeHdc(), m_hFont);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
        // The text is drawn starting offset pixels above the pane, so with offset 120 the first
        // 120 pixels fall outside and are clipped; its width stops before the bar.
        CRect text(0, -m_nOffset, TextWidth(), m_nTotal - m_nOffset);
        dc.DrawText(m_strText, text, kTextFormat);
        ::SelectObject(dc.GetSafeHdc(), oldFont);
    }
    void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar*)
    {
        CRect rc;
        GetClientRect(&rc);
        // Lines move by one measured line height and pages by the pane height; the thumb codes
        // pass nPos unchanged because the range is counted in pixels.
        switch (nSBCode) {
            case SB_LINEUP: ScrollTo(m_nOffset - m_nLineHeight); break;
            case SB_LINEDOWN: ScrollTo(m_nOffset + m_nLineHeight); break;
            case SB_PAGEUP: ScrollTo(m_nOffset - rc.Height()); break;
            case SB_PAGEDOWN: ScrollTo(m_nOffset + rc.Height()); break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION: ScrollTo(static_cast<int>(nPos)); break;
            default: break;
        }
    }
    BOOL OnMouseWheel(UINT, short zDelta, CPoint)
    {
        // Integer division discards partial notches: one notch of +120 scrolls three lines up,
        // while a delta of 60 gives 0 and does not move.
        ScrollTo(m_nOffset - zDelta / 120 * 3 * m_nLineHeight);
        return TRUE;
    }

    DECLARE_MESSAGE_MAP()

private:
    int TextWidth() const
    {
        CRect rc;
        GetClientRect(&rc);
        // Leaves room for the bar plus a 4-pixel gap, and never goes below 1, so DrawText always
        // gets a positive width.
        return std::max<int>(1, rc.Width() - GetSystemMetrics(SM_CXVSCROLL) - 4);
    }
    int TextHeight(const CString& strText, int nWidth) const
    {
        return MeasureText(m_hFont, strText, nWidth, kTextFormat).Height();
    }
    void ScrollTo(int nOffset)
    {
        CRect rc;
        GetClientRect(&rc);
        // Text shorter than the pane clamps every offset to 0; equal offsets skip the repaint.
        nOffset = std::clamp(nOffset, 0, std::max(0, m_nTotal - static_cast<int>(rc.Height())));
        if (nOffset == m_nOffset)
            return;
        m_nOffset = nOffset;
        m_bar.SetScrollPos(nOffset);
        // Only the text part is invalidated, not the bar, and without erasing, because OnPaint
        // fills the background itself.
        CRect text(0, 0, TextWidth(), rc.Height());
        InvalidateRect(&text, FALSE);
    }

    CString m_strText;
    HFONT m_hFont = nullptr;
    CScrollBar m_bar;
    int m_nOffset = 0;
    int m_nTotal = 0;
    // A starting value that Create replaces with the measured height.
    int m_nLineHeight = 16;
};

BEGIN_MESSAGE_MAP(CMessageTextPane, CWnd)
    ON_WM_PAINT()
    ON_WM_VSCROLL()
    ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

// The box the layer shows when no responder answers. It never grows past the screen's work
// area: text wrapped at 400 pixels (less on a narrow screen) that does not fit above the buttons,
// or holds a word wider than a line, goes into a scrolled pane, so the buttons always stay on
// the screen.
class CMessageBoxDlg : public CDialog {
public:
    // m_info is declared before m_set, so both are initialised from info in that order.
    CMessageBoxDlg(const MESSAGEBOXINFO& info, CWnd* pOwner) : m_info(info), m_set(ButtonsOf(info.nType))
    {
        m_pParentWnd = pOwner;
        CDialogTemplate tpl;
        tpl.strCaption = info.strCaption;
        tpl.dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE;
        const bool icon = (info.nType & MB_ICONMASK) != 0;
        // 64 leaves room for the 32-pixel icon at x 16 to 48 plus a gap.
        const int textLeft = icon ? 64 : 16;
        // The probe window is only asked for the frame insets of a dialog with this style, which
        // turns the work area into the largest client area that fits.
        vx::WindowImpl probe;
        probe.className = WC_DIALOG;
        probe.style = tpl.dwStyle & ~WS_VISIBLE;
        const CRect ins = probe.NonClientInsets();
        const CRect work = WorkArea();
        const int maxClientW = work.Width() - ins.left - ins.right;
        const int maxClientH = work.Height() - ins.top - ins.bottom;
        const int nButtons = static_cast<int>(m_set.buttons.size());
        // Buttons are 75 pixels wide and 8 apart: three give 3 * 75 + 2 * 8 = 241.
        const int buttonsW = nButtons * 75 + (nButtons - 1) * 8;
        // Above and below the text 16, the buttons 23, below them 12.
        const int textRoom = std::max(32, maxClientH - 16 - 16 - 23 - 12);
        // With icon and 1000 pixels of client width available, 1000 - 64 - 16 = 920 clamps to 400;
        // at 300 pixels it gives 220.
        const int wrap = std::clamp(maxClientW - textLeft - 16, 60, 400);
        // Text measured with the layout font.
        m_hFont = ::CreateFont(tpl.nFontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS,
                               tpl.strFontFace);
        // Longer text keeps its first kMaxShownChars characters and ends with an ellipsis.
        m_strShown =
            info.strText.GetLength() > kMaxShownChars ? info.strText.Left(kMaxShownChars) + u"\u2026" : info.strText;
        const CRect rc = MeasureText(m_hFont, m_strShown, wrap, kTextFormat);
        // A static control does not break a word wider than its line; the pane does.
        const CRect words = MeasureText(m_hFont, m_strShown, wrap, kTextFormat & ~DT_EDITCONTROL);
        m_bInPane = rc.Height() > textRoom || words.Width() > wrap;
        const int scrollW = m_bInPane ? GetSystemMetrics(SM_CXVSCROLL) + 4 : 0;
        // The measured width is kept at most the wrap width and at least 60, plus the bar's room
        // when the text goes into the pane.
        const int textW = std::max<LONG>(std::min<LONG>(rc.Width(), wrap), 60) + scrollW;
        // Tall text is cut to textRoom, and short text with an icon is at least 32 high so it
        // lines up with the icon.
        const int textH = rc.Height() > textRoom ? textRoom : std::max<LONG>(rc.Height(), icon ? 32 : 16);
        // Whichever is wider, text or buttons plus 32, is capped at the work area, but never below
        // buttons plus 32: 64 + 400 + 16 = 480 beats 273 for three buttons.
        const int width = std::min(std::max(textLeft + textW + 16, buttonsW + 32), std::max(maxClientW, buttonsW + 32));
        const int buttonsTop = 16 + textH + 16;
        tpl.sizeClient = CSize(width, buttonsTop + 23 + 12);
        m_textRect = CRect(textLeft, 16, textLeft + textW, 16 + textH);
        if (!m_bInPane)
            tpl.LText(m_strShown, 0xFFFF, textLeft, 16, textW, textH, SS_LEFT | SS_NOPREFIX);
        // The row is centred, and each step of 83 is a 75-pixel button plus an 8-pixel gap.
        int x = (width - buttonsW) / 2;
        // MB_DEFBUTTON bits 8 and 9 give an index from 0 to 3; an index past the last button marks
        // no default push button.
        const UINT def = (info.nType >> 8) & 0x3;
        for (int i = 0; i < nButtons; ++i) {
            const DWORD kind = static_cast<UINT>(i) == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            tpl.Control(WC_BUTTON, m_set.buttons[static_cast<size_t>(i)].second,
                        static_cast<UINT>(m_set.buttons[static_cast<size_t>(i)].first), x, buttonsTop, 75, 23,
                        kind | WS_TABSTOP);
            x += 83;
        }
        m_iconRect = CRect(16, 16, 48, 48);
        InitModalIndirect(tpl, pOwner);
    }

    ~CMessageBoxDlg() override
    {
        // The pane is destroyed before the font is deleted, because it paints with that font.
        if (m_pane.GetSafeHwnd())
            m_pane.DestroyWindow();
        ::DeleteObject(m_hFont);
    }

    BOOL OnInitDialog() override
    {
        // The base call creates the controls first; the pane and the move into the work area
        // follow.
        CDialog::OnInitDialog();
        if (m_bInPane)
            m_pane.Create(this, m_textRect, m_strShown, m_hFont);
        KeepInWorkArea();
        const UINT def = (m_info.nType >> 8) & 0x3;
        // A default index with no button leaves the focus where the base put it.
        if (def < m_set.buttons.size())
            ::SetFocus(::GetDlgItem(m_hWnd, m_set.buttons[def].first));
        // FALSE because the focus has already been set here.
        return FALSE;
    }
    // Enter answers IDOK when there is an OK button, otherwise the low word of the DM_GETDEFID
    // answer, the default button's id.
    void OnOK() override { EndDialog(::GetDlgItem(m_hWnd, IDOK) ? IDOK : static_cast<int>(LOWORD(GetDefID()))); }
    void OnCancel() override
    {
        if (m_set.escape)
            EndDialog(m_set.escape);
    }
    // The command range covers ids 3 to 7 (IDABORT to IDNO); IDOK and IDCANCEL go through OnOK and
    // OnCancel.
    void OnButton(UINT nID) { EndDialog(static_cast<int>(nID)); }
    void OnPaint()
    {
        CPaintDC dc(this);
        // Without an icon flag nothing is painted; icon kinds other than error and warning get the
        // blue circle, and question changes only the mark.
        const UINT icon = m_info.nType & MB_ICONMASK;
        if (!icon)
            return;
        COLORREF fill = RGB(0, 80, 200);
        const char16_t* mark = u"i";
        if (icon == MB_ICONERROR) {
            fill = RGB(200, 30, 30);
            mark = u"x";
        } else if (icon == MB_ICONWARNING) {
            fill = RGB(230, 180, 0);
            mark = u"!";
        } else if (icon == MB_ICONQUESTION) {
            mark = u"?";
        }
        CBrush brush(fill);
        CPen pen(PS_SOLID, 1, fill);
        CBrush* oldBrush = dc.SelectObject(&brush);
        CPen* oldPen = dc.SelectObject(&pen);
        dc.Ellipse(m_iconRect);
        // The old brush and pen are put back before the local CBrush and CPen are destroyed.
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(255, 255, 255));
        CRect r(m_iconRect);
        dc.DrawText(mark, -1, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }

    DECLARE_MESSAGE_MAP()

private:
    // Centred on the screen, the box may still overlap a panel: it moves into the work area.
    void KeepInWorkArea()
    {
        CRect rc;
        GetWindowRect(&rc);
        const CRect work = WorkArea();
        // Each axis is clamped into the work area; a box wider than the work area keeps its left
        // edge at work.left.
        const int x = std::max<int>(work.left, std::min<int>(rc.left, work.right - rc.Width()));
        const int y = std::max<int>(work.top, std::min<int>(rc.top, work.bottom - rc.Height()));
        if (x != rc.left || y != rc.top)
            SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    MESSAGEBOXINFO m_info;
    ButtonSet m_set;
    CRect m_iconRect;
    HFONT m_hFont = nullptr;
    CString m_strShown;
    bool m_bInPane = false;
    CRect m_textRect;
    CMessageTextPane m_pane;
};

BEGIN_MESSAGE_MAP(CMessageBoxDlg, CDialog)
    ON_COMMAND_RANGE(IDABORT, IDNO, OnButton)
    ON_WM_PAINT()
END_MESSAGE_MAP()

int ShowOnUi(const MESSAGEBOXINFO& info)
{
    // An installed responder answers before any dialog, on the user-interface thread too.
    if (MESSAGEBOXRESPONDER r = CurrentResponder())
        return r(info);
    // The owner is the top-level window of hWnd, and a handle that is no longer a window leaves
    // the box without an owner.
    CWnd* owner =
        info.hWndOwner && ::IsWindow(info.hWndOwner) ? CWnd::FromHandle(vx::TopLevelOf(info.hWndOwner)) : nullptr;
    CMessageBoxDlg dlg(info, owner);
    return static_cast<int>(dlg.DoModal());
}

}  // namespace

void SetMessageBoxResponder(MESSAGEBOXRESPONDER responder)
{
    std::lock_guard<std::mutex> g(g_responderLock);
    Responder() = std::move(responder);
}

int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType)
{
    MESSAGEBOXINFO info;
    info.strText = lpText ? CString(lpText) : CString();
    // With no caption, "Error" is shown.
    info.strCaption = lpCaption ? CString(lpCaption) : CString(u"Error");
    info.nType = uType;
    info.hWndOwner = hWnd;
    info.dwThreadId = GetCurrentThreadId();
    if (vx::IsUi())
        return ShowOnUi(info);
    // From another thread the box runs on the user-interface thread, and its answer comes back
    // through the captured variable.
    if (vx::HasUiThread()) {
        int answer = 0;
        RunOnUiThread([&] { answer = ShowOnUi(info); });
        return answer;
    }
    // With no user-interface thread at all, only a responder can answer; otherwise the text goes
    // to stderr as UTF-8 and 0 is returned, which matches no ID* answer.
    if (MESSAGEBOXRESPONDER r = CurrentResponder())
        return r(info);
    std::fprintf(stderr, "%s: %s\n", info.strCaption.ToUtf8().c_str(), info.strText.ToUtf8().c_str());
    return 0;
}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT nIDHelp)
{
    if (CWinApp* app = AfxGetApp())
        return app->DoMessageBox(lpszText, nType, nIDHelp);
    // The caption is the module path after its last '/': "/opt/app/bin/tool" gives "tool", and a
    // path without '/' makes ReverseFind return -1, so Mid(0) keeps the whole path.
    const CString exe = GetModuleFilePath();
    return ::MessageBox(nullptr, lpszText, exe.Mid(exe.ReverseFind(u'/') + 1), nType);
}

CMessageBoxRecorder::CMessageBoxRecorder()
{
    // The lambda captures this, so the responder stays valid only while the recorder lives.
    SetMessageBoxResponder([this](const MESSAGEBOXINFO& info) { return Answer(info); });
}

// Removing the responder sends later boxes back to the layer's own dialog.
CMessageBoxRecorder::~CMessageBoxRecorder() { SetMessageBoxResponder(nullptr); }

void CMessageBoxRecorder::QueueAnswer(int nAnswer)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_answers.push_back(nAnswer);
}

void CMessageBoxRecorder::SetDefaultAnswer(int nAnswer)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_nDefault = nAnswer;
}

std::vector<MESSAGEBOXINFO> CMessageBoxRecorder::Boxes() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_boxes;
}

size_t CMessageBoxRecorder::Count() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_boxes.size();
}

MESSAGEBOXINFO CMessageBoxRecorder::Last() const
{
    std::lock_guard<std::mutex> g(m_lock);
    // With nothing recorded, a default MESSAGEBOXINFO is returned.
    return m_boxes.empty() ? MESSAGEBOXINFO() : m_boxes.back();
}

// Every box is recorded first and then answered from the front of the queue, under the lock
// because the user-interface thread calls this while a test reads: after QueueAnswer(IDYES) and
// QueueAnswer(IDNO), the boxes get IDYES, IDNO, then m_nDefault.
int CMessageBoxRecorder::Answer(const MESSAGEBOXINFO& info)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_boxes.push_back(info);
    if (!m_answers.empty()) {
        const int a = m_answers.front();
        m_answers.erase(m_answers.begin());
        return a;
    }
    return m_nDefault;
}
