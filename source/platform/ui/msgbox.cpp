// Message boxes: handed to the user-interface thread, answered by the responder or shown as a
// small modal dialog of the layer.
#include "platform/ui/msgbox.h"

#include <cstdio>

#include "platform/core/module.h"
#include "platform/core/thread.h"
#include "platform/ui/app.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/internal.h"

namespace {

std::mutex g_responderLock;
MESSAGEBOXRESPONDER& Responder()
{
    static auto* r = new MESSAGEBOXRESPONDER;
    return *r;
}

MESSAGEBOXRESPONDER CurrentResponder()
{
    std::lock_guard<std::mutex> g(g_responderLock);
    return Responder();
}

struct ButtonSet {
    std::vector<std::pair<int, const char16_t*>> buttons;
    int escape;  // the answer of Esc and the close box, 0 when refused
};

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

// The box the layer shows when no responder answers.
class CMessageBoxDlg : public CDialog {
public:
    CMessageBoxDlg(const MESSAGEBOXINFO& info, CWnd* pOwner) : m_info(info), m_set(ButtonsOf(info.nType))
    {
        m_pParentWnd = pOwner;
        CDialogTemplate tpl;
        tpl.strCaption = info.strCaption;
        tpl.dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE;
        const bool icon = (info.nType & MB_ICONMASK) != 0;
        const int textLeft = icon ? 64 : 16;
        // Text measured with the layout font, wrapped at 400 pixels.
        HFONT font = ::CreateFont(tpl.nFontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS,
                                  tpl.strFontFace);
        HDC dc = ::CreateCompatibleDC(nullptr);
        ::SelectObject(dc, font);
        CRect rc(0, 0, 400, 0);
        ::DrawText(dc, info.strText, -1, &rc, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
        ::DeleteDC(dc);
        ::DeleteObject(font);
        const int textW = std::max<LONG>(rc.Width(), 60), textH = std::max<LONG>(rc.Height(), icon ? 32 : 16);
        const int nButtons = static_cast<int>(m_set.buttons.size());
        const int buttonsW = nButtons * 75 + (nButtons - 1) * 8;
        const int width = std::max(textLeft + textW + 16, buttonsW + 32);
        const int buttonsTop = 16 + textH + 16;
        tpl.sizeClient = CSize(width, buttonsTop + 23 + 12);
        tpl.LText(info.strText, 0xFFFF, textLeft, 16, textW, textH, SS_LEFT | SS_NOPREFIX);
        int x = (width - buttonsW) / 2;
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

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        const UINT def = (m_info.nType >> 8) & 0x3;
        if (def < m_set.buttons.size())
            ::SetFocus(::GetDlgItem(m_hWnd, m_set.buttons[def].first));
        return FALSE;
    }
    void OnOK() override { EndDialog(::GetDlgItem(m_hWnd, IDOK) ? IDOK : static_cast<int>(LOWORD(GetDefID()))); }
    void OnCancel() override
    {
        if (m_set.escape)
            EndDialog(m_set.escape);
    }
    void OnButton(UINT nID) { EndDialog(static_cast<int>(nID)); }
    void OnPaint()
    {
        CPaintDC dc(this);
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
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(255, 255, 255));
        CRect r(m_iconRect);
        dc.DrawText(mark, -1, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }

    DECLARE_MESSAGE_MAP()

private:
    MESSAGEBOXINFO m_info;
    ButtonSet m_set;
    CRect m_iconRect;
};

BEGIN_MESSAGE_MAP(CMessageBoxDlg, CDialog)
    ON_COMMAND_RANGE(IDABORT, IDNO, OnButton)
    ON_WM_PAINT()
END_MESSAGE_MAP()

int ShowOnUi(const MESSAGEBOXINFO& info)
{
    if (MESSAGEBOXRESPONDER r = CurrentResponder())
        return r(info);
    CWnd* owner = info.hWndOwner && ::IsWindow(info.hWndOwner) ? CWnd::FromHandle(vx::TopLevelOf(info.hWndOwner)) : nullptr;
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
    info.strCaption = lpCaption ? CString(lpCaption) : CString(u"Error");
    info.nType = uType;
    info.hWndOwner = hWnd;
    info.dwThreadId = GetCurrentThreadId();
    if (vx::IsUi())
        return ShowOnUi(info);
    if (vx::HasUiThread()) {
        int answer = 0;
        RunOnUiThread([&] { answer = ShowOnUi(info); });
        return answer;
    }
    if (MESSAGEBOXRESPONDER r = CurrentResponder())
        return r(info);
    std::fprintf(stderr, "%s: %s\n", info.strCaption.ToUtf8().c_str(), info.strText.ToUtf8().c_str());
    return 0;
}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT nIDHelp)
{
    if (CWinApp* app = AfxGetApp())
        return app->DoMessageBox(lpszText, nType, nIDHelp);
    const CString exe = GetModuleFilePath();
    return ::MessageBox(nullptr, lpszText, exe.Mid(exe.ReverseFind(u'/') + 1), nType);
}

CMessageBoxRecorder::CMessageBoxRecorder()
{
    SetMessageBoxResponder([this](const MESSAGEBOXINFO& info) { return Answer(info); });
}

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
    return m_boxes.empty() ? MESSAGEBOXINFO() : m_boxes.back();
}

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
