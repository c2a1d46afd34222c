// The bitmap push button: state bitmap, centred caption, click sound and double clicks.
#include "controls/bitmapbuttonex.h"

#include "controls/beep.h"
#include "networkvexa_update.h"

namespace {

// Caption colours for the enabled and disabled states.
constexpr COLORREF kTextColor = RGB(255, 255, 255);
constexpr COLORREF kDisabledTextColor = RGB(150, 150, 150);
// Captions measured this high or more are wrapped instead of drawn on one line.
constexpr int kSingleLineLimit = 26;

}  // namespace

BEGIN_MESSAGE_MAP(CBitmapButtonEx, CBitmapButton)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CBitmapButtonEx::CBitmapButtonEx()
    : m_bCheckMode(false), m_bChecked(false), m_nValue1(0), m_nValue2(1), m_pFont(new CFont)
{
    // The default caption font; the button owns it until SetFont replaces it or the destructor
    // deletes it.
    m_pFont->CreateFont(20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Tahoma");
}

CBitmapButtonEx::~CBitmapButtonEx() { delete m_pFont; }

BOOL CBitmapButtonEx::SetFont(const LOGFONT* pLogFont)
{
    // The old font is deleted before the new one is made. The result is what CreateFontIndirect
    // returns.
    delete m_pFont;
    m_pFont = new CFont;
    return m_pFont->CreateFontIndirect(pLogFont);
}

void CBitmapButtonEx::PreSubclassWindow()
{
    // The owner-draw style is forced before subclassing, so the system sends DrawItem instead of
    // drawing a standard button.
    ModifyStyle(0, BS_OWNERDRAW);
    CBitmapButton::PreSubclassWindow();
}

BOOL CBitmapButtonEx::PreTranslateMessage(MSG* pMsg) { return CBitmapButton::PreTranslateMessage(pMsg); }

CString CBitmapButtonEx::GetCaption() const
{
    CString strText;
    GetWindowText(strText);
    // Only the window text before the first newline is used, cut to 255 characters: "Exit\nmore"
    // gives "Exit".
    const int nEnd = strText.Find(u'\n');
    if (nEnd >= 0)
        strText = strText.Left(nEnd);
    return strText.Left(255);
}

void CBitmapButtonEx::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    const UINT nState = lpDrawItemStruct->itemState;
    const CRect rcItem(lpDrawItemStruct->rcItem);

    // Pressed takes precedence over focused, and focused over disabled. A state whose bitmap is
    // not loaded falls back to m_bitmap.
    CBitmap* pBitmap = &m_bitmap;
    if ((nState & ODS_SELECTED) && m_bitmapSel.GetSafeHandle())
        pBitmap = &m_bitmapSel;
    else if ((nState & ODS_FOCUS) && m_bitmapFocus.GetSafeHandle())
        pBitmap = &m_bitmapFocus;
    else if ((nState & ODS_DISABLED) && m_bitmapDisabled.GetSafeHandle())
        pBitmap = &m_bitmapDisabled;

    CDC memDC;
    // Without a DC, a bitmap or a memory DC nothing is drawn, not even the caption.
    if (!pDC || !pBitmap->GetSafeHandle() || !memDC.CreateCompatibleDC(pDC))
        return;
    CBitmap* pOldBitmap = memDC.SelectObject(pBitmap);
    BITMAP bm = {};
    pBitmap->GetBitmap(&bm);
    // The state bitmap is stretched over the whole button, whatever its own size.
    pDC->StretchBlt(rcItem.left, rcItem.top, rcItem.Width(), rcItem.Height(), &memDC, 0, 0, bm.bmWidth, bm.bmHeight,
                    SRCCOPY);
    memDC.SelectObject(pOldBitmap);
    pDC->SetBkMode(TRANSPARENT);

    const CString strCaption = GetCaption();
    if (strCaption.IsEmpty())
        return;
    CFont* pOldFont = pDC->SelectObject(m_pFont);
    CRect rcText = rcItem;
    // 6 pixels on the right are left out of the text area.
    rcText.right -= 6;
    // DT_CALCRECT only measures, resizing rcText to the wrapped text. The next line centres it: a
    // 40x20 caption in a 78x34 button moves by (19, 7).
    pDC->DrawText(strCaption, rcText, DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_EDITCONTROL);
    rcText.OffsetRect((rcItem.Width() - rcText.Width()) / 2, (rcItem.Height() - rcText.Height()) / 2);
    pDC->SetTextColor((nState & ODS_DISABLED) ? kDisabledTextColor : kTextColor);
    // A caption less than 26 pixels high is treated as a single line; taller ones are drawn
    // wrapped.
    if (rcText.Height() < kSingleLineLimit)
        pDC->DrawText(strCaption, rcText, DT_CENTER | DT_VCENTER);
    else
        pDC->DrawText(strCaption, rcText, DT_CENTER | DT_WORDBREAK | DT_EDITCONTROL);
    pDC->SelectObject(pOldFont);
}

BOOL CBitmapButtonEx::OnEraseBkgnd(CDC*) { return TRUE; }

void CBitmapButtonEx::OnLButtonDown(UINT nFlags, CPoint point)
{
    // The sound hook gets the app's click-sound setting. In check mode the checked flag flips
    // before the base handles the press.
    PlayKeyBeep(theApp.m_bClickSound);
    if (m_bCheckMode)
        m_bChecked = !m_bChecked;
    CBitmapButton::OnLButtonDown(nFlags, point);
}

void CBitmapButtonEx::OnLButtonDblClk(UINT nFlags, CPoint point)
{
    // A quick second click presses the button again instead of being lost.
    SendMessage(WM_LBUTTONDOWN, nFlags, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
    CBitmapButton::OnLButtonDblClk(nFlags, point);
}

BOOL CBitmapButtonEx::DrawBitmapStretched(UINT nResourceId, CDC* pDC, const CRect& rect)
{
    CBitmap bitmap;
    // Returns FALSE without a DC, when the resource does not load, or when no memory DC can be
    // made.
    if (!pDC || !bitmap.LoadBitmap(nResourceId))
        return FALSE;
    CDC memDC;
    if (!memDC.CreateCompatibleDC(pDC))
        return FALSE;
    BITMAP bm = {};
    bitmap.GetBitmap(&bm);
    CBitmap* pOld = memDC.SelectObject(&bitmap);
    pDC->StretchBlt(rect.left, rect.top, rect.Width(), rect.Height(), &memDC, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    memDC.SelectObject(pOld);
    return TRUE;
}

void CBitmapButtonEx::DrawItemOld(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    CRect rcItem(lpDrawItemStruct->rcItem);
    // One of two resource bitmaps is chosen by whether the button is pressed. The caption is then
    // drawn over it, 20 pixels in from the left.
    DrawBitmapStretched((lpDrawItemStruct->itemState & ODS_SELECTED) ? 132 : 134, pDC, rcItem);
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(kTextColor);
    CRect rcText = rcItem;
    rcText.left += 20;
    pDC->DrawText(GetCaption(), rcText, DT_CENTER | DT_WORDBREAK | DT_EDITCONTROL);
}
