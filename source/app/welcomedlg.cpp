// The start-up splash: background picture, busy dots and the Exit button.
#include "app/welcomedlg.h"

#include "appmessages.h"
#include "controls/safedc.h"
#include "networkvexa_update.h"
#include "platform/ui/dc.h"
#include "services/codepage.h"
#include "services/public.h"
#include "services/textlib.h"

// Points the busy dots step along, one per animation frame, in client pixels. Each dot fills a
// kDotCell square from its point. So GetDotArea must hold every point plus 10 pixels: x runs 335
// to 539 (549 with the dot, inside 556) and y runs 210 to 331 (341, inside 347).
const POINT BUSY_DOT_PATH[BUSY_DOT_COUNT] = {
    {335, 270}, {344, 270}, {355, 270}, {355, 257}, {355, 245}, {365, 245}, {374, 245}, {374, 257}, {374, 269},
    {375, 283}, {375, 295}, {375, 306}, {385, 306}, {395, 306}, {395, 295}, {395, 282}, {395, 270}, {395, 257},
    {395, 245}, {395, 233}, {395, 221}, {395, 210}, {405, 210}, {415, 210}, {415, 221}, {415, 233}, {415, 245},
    {415, 257}, {415, 270}, {415, 282}, {415, 294}, {415, 306}, {415, 318}, {415, 331}, {424, 331}, {435, 331},
    {435, 318}, {435, 306}, {435, 293}, {435, 281}, {435, 270}, {446, 270}, {458, 270}, {458, 281}, {458, 293},
    {470, 294}, {482, 293}, {482, 281}, {482, 268}, {482, 256}, {482, 243}, {482, 231}, {493, 231}, {505, 231},
    {516, 231}, {527, 231}, {539, 231},
};

namespace {

constexpr UINT kDotBitmap = 161;
// Side in pixels of the square each busy dot is stretched into.
constexpr int kDotCell = 10;

// Looks up a program text by its hex id, falling back to the given default.
CString Text(const char* pszId, const char16_t* pszDefault)
{
    return GetStdTextOrDefault(HexToBinary(pszId), pszDefault);
}

}  // namespace

IMPLEMENT_DYNAMIC(CWelcomeDlg, CDialog)

BEGIN_MESSAGE_MAP(CWelcomeDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(IDC_EXIT, OnBnClickedExit)
END_MESSAGE_MAP()

CWelcomeDlg::CWelcomeDlg(CWnd* pParent) : CDialog(IDD, pParent), m_nFrame(3)
{
    // The in-memory template is built only once per IDD; later instances reuse the registered one.
    // It takes its client size from the shared window rectangle and puts the Exit button where
    // OnInitDialog places it again.
    if (!HasDialogTemplate(IDD)) {
        CDialogTemplate tpl;
        tpl.dwStyle = WS_POPUP;
        tpl.sizeClient = CSize(theApp.m_rcWindow.Width(), theApp.m_rcWindow.Height());
        tpl.PushButton(u"Exit", IDC_EXIT, 699, 431, 78, 34);
        RegisterDialogTemplate(IDD, tpl);
    }
    theApp.NotifyUi();
}

CWelcomeDlg::~CWelcomeDlg()
{
    // Only a dialog whose window still exists is destroyed, so one never created or already
    // destroyed is left alone.
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
}

void CWelcomeDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EXIT, m_btnExit);
}

BOOL CWelcomeDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Each tick advances one frame, so at ANIM_PERIOD 100 ms the leading dot crosses all 57 points
    // in 5.7 seconds.
    SetTimer(IDT_WELCOME_ANIM, ANIM_PERIOD, nullptr);
    // The window takes the shared rectangle's size first; CenterWindow then moves it without
    // changing that size.
    MoveWindow(&theApp.m_rcWindow);
    CenterWindow();
    SetForegroundWindow();

    m_btnExit.LoadBitmaps(183, 182, 0, 133);
    // The button is set again in code at the template's rectangle, so it sits in the same place
    // whichever template was used.
    m_btnExit.MoveWindow(699, 431, 78, 34);
    m_btnExit.SetWindowText(Text("FF020000004D", u"Exit"));
    return TRUE;
}

CString CWelcomeDlg::GetBackgroundFile(const CString& strLanguageCode)
{
    const CString strFolder = GetModuleDir() + u"UpdRes/";
    // The code is compared without case: "cn" and "hk" pick their own pictures, and any other code
    // gets the en picture.
    if (strLanguageCode.CompareNoCase(u"cn") == 0)
        return strFolder + u"check_Druvon_wait_cn.bmp";
    if (strLanguageCode.CompareNoCase(u"hk") != 0)
        return strFolder + u"check_Druvon_wait_en.bmp";
    return strFolder + u"check_Druvon_wait_hk.bmp";
}

void CWelcomeDlg::GetDotIndexes(int nFrame, int pnIndexes[3])
{
    // The trail follows the leading dot backwards and wraps at the start of the path. Frame 5
    // gives 5, 4, 3; frame 1 gives 1, 0, 56.
    int i = nFrame;
    for (int n = 0; n < 3; ++n) {
        pnIndexes[n] = i;
        i = i == 0 ? BUSY_DOT_COUNT - 1 : i - 1;
    }
}

void CWelcomeDlg::OnPaint()
{
    // A minimised splash is left to the default painting.
    if (IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dcPaint(this);
    CRect rcClient;
    GetClientRect(&rcClient);
    CSafeDC dc(&dcPaint, rcClient);
    // The background is painted first because it covers the whole client area; the dots then go on
    // top of it.
    DrawBackground(&dc, rcClient);
    DrawBusyDots(&dc, rcClient);
}

void CWelcomeDlg::DrawBackground(CDC* pDC, const CRect& rcClient)
{
    // A missing picture leaves the surface's own fill.
    static_cast<CSafeDC*>(pDC)->DrawBitmapFile(GetBackgroundFile(GetLanguageCode()), rcClient);
}

void CWelcomeDlg::DrawBusyDots(CDC* pDC, const CRect& rcClient)
{
    int nIndexes[3];
    GetDotIndexes(m_nFrame, nIndexes);
    for (int i : nIndexes) {
        const POINT& pt = BUSY_DOT_PATH[i];
        // Path points are relative to the client origin, so they are offset by rcClient's top-left
        // corner.
        const CRect rcDot(rcClient.left + pt.x, rcClient.top + pt.y, rcClient.left + pt.x + kDotCell,
                          rcClient.top + pt.y + kDotCell);
        static_cast<CSafeDC*>(pDC)->DrawBitmap(kDotBitmap, rcDot);
    }
}

void CWelcomeDlg::DrawCancelFace(CDC* pDC, const CRect& rcClient)
{
    // A 90 by 55 face at (336, 404), with the caption centred on one line over the bitmap.
    CRect rcFace(rcClient.left + 336, rcClient.top + 404, rcClient.left + 426, rcClient.top + 459);
    static_cast<CSafeDC*>(pDC)->DrawBitmap(132, rcFace);
    pDC->SetBkMode(TRANSPARENT);
    pDC->DrawText(Text("FF0000000001", u"Cancel"), &rcFace, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void CWelcomeDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == IDT_WELCOME_ANIM) {
        // Frames stay within 0..56: frame 56 wraps to 0 and every lower frame goes up by one. The
        // first frame is 3, so the first paint shows dots 3, 2, 1.
        m_nFrame = m_nFrame > BUSY_DOT_COUNT - 2 ? 0 : m_nFrame + 1;
        const CRect rcArea = GetDotArea();
        // Only the dot area is invalidated. OnPaint redraws the background there and so wipes out
        // the previous frame's dots.
        InvalidateRect(&rcArea, TRUE);
    }
    CDialog::OnTimer(nIDEvent);
}

void CWelcomeDlg::OnDestroy()
{
    CDialog::OnDestroy();
    KillTimer(IDT_WELCOME_ANIM);
}

// Nothing is erased, since OnPaint covers the whole client area; erasing first would only make it
// flicker.
BOOL CWelcomeDlg::OnEraseBkgnd(CDC*) { return TRUE; }

BOOL CWelcomeDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void CWelcomeDlg::OnBnClickedExit()
{
    // The button is disabled first, so further clicks send nothing more. The message goes
    // synchronously to the main window only while that window exists; otherwise the click just
    // disables the button.
    m_btnExit.EnableWindow(FALSE);
    if (theApp.m_pMainWnd != nullptr && theApp.m_pMainWnd->GetSafeHwnd() != nullptr)
        theApp.m_pMainWnd->SendMessage(WM_WELCOME_EXIT, 0, 0);
}
