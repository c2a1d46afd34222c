// The double buffer with a printing branch.
#include "controls/mymemdc.h"

CMyMemDC::CMyMemDC(CDC* pTargetDC, const CRect* pRect, BOOL bCopyFirst)
    : m_pOldBitmap(nullptr), m_pTargetDC(pTargetDC), m_bMemDC(!pTargetDC->IsPrinting())
{
    if (!m_bMemDC) {
        // A printer's pages are not buffered: draw on the target's own context.
        m_bPrinting = pTargetDC->m_bPrinting;
        m_hDC = pTargetDC->m_hDC;
        m_hAttribDC = pTargetDC->m_hAttribDC;
        return;
    }
    if (pRect)
        m_rect = *pRect;
    else
        pTargetDC->GetClipBox(&m_rect);
    CreateCompatibleDC(pTargetDC);
    m_bitmap.CreateCompatibleBitmap(pTargetDC, m_rect.Width(), m_rect.Height());
    m_pOldBitmap = SelectObject(&m_bitmap);
    // The bitmap starts at the rectangle's corner, so callers keep the target's coordinates.
    SetWindowOrg(m_rect.left, m_rect.top);
    if (bCopyFirst)
        BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), pTargetDC, m_rect.left, m_rect.top, SRCCOPY);
}

CMyMemDC::~CMyMemDC()
{
    if (m_bMemDC) {
        m_pTargetDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top,
                            SRCCOPY);
        SelectObject(m_pOldBitmap);
    } else {
        // The handles are the target's: forget them so that they are not deleted here.
        m_hDC = nullptr;
        m_hAttribDC = nullptr;
    }
}
