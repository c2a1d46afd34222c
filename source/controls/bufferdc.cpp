// The buffered paint context.
#include "controls/bufferdc.h"

// IMPLEMENT_DYNAMIC gives CBufferDC run-time class information with CPaintDC as its base, so
// IsKindOf and DYNAMIC_DOWNCAST can recognise it.
IMPLEMENT_DYNAMIC(CBufferDC, CPaintDC)

CBufferDC::CBufferDC(CWnd* pWnd) : CPaintDC(pWnd)
{
    // Without a paint context nothing is redirected and m_hOutputDC stays null, which the
    // destructor and SetBoundsRect both test before touching the buffer.
    if (!m_hDC)
        return;
    // The window's own handles are kept so the destructor can copy the memory image back onto
    // them.
    m_hOutputDC = m_hDC;
    m_hOutputAttribDC = m_hAttribDC;
    pWnd->GetClientRect(&m_rcClient);
    m_dcMemory.CreateCompatibleDC(this);
    m_bitmap.CreateCompatibleBitmap(this, m_rcClient.Width(), m_rcClient.Height());
    m_pOldBitmap = m_dcMemory.SelectObject(&m_bitmap);
    // Every drawing call of this context now goes to the memory.
    m_hDC = m_dcMemory.m_hDC;
    m_hAttribDC = m_dcMemory.m_hAttribDC;
}

CBufferDC::~CBufferDC()
{
    if (!m_hOutputDC)
        return;
    // The paint context gets its own handles back before it is drawn on (and ended by the base).
    m_hDC = m_hOutputDC;
    m_hAttribDC = m_hOutputAttribDC;
    BitBlt(m_rcClient.left, m_rcClient.top, m_rcClient.Width(), m_rcClient.Height(), &m_dcMemory, m_rcClient.left,
           m_rcClient.top, SRCCOPY);
    // The old bitmap goes back in before m_bitmap is deleted, since a bitmap still selected into a
    // context cannot be deleted.
    m_dcMemory.SelectObject(m_pOldBitmap);
    m_bitmap.DeleteObject();
    m_dcMemory.DeleteDC();
}

UINT CBufferDC::SetBoundsRect(LPCRECT lpRectBounds, UINT flags)
{
    if (lpRectBounds && m_hOutputDC) {
        CRect rc(lpRectBounds);
        // Only a rectangle at least as wide and as tall as the buffer enlarges it. Example: buffer
        // 400x300, bounds 200x500: the width is smaller, so rc becomes the client rectangle and
        // the bitmap keeps its size.
        if (rc.Width() < m_rcClient.Width() || rc.Height() < m_rcClient.Height())
            rc = m_rcClient;
        CBitmap bigger;
        CDC dcCopy;
        if (bigger.CreateCompatibleBitmap(&m_dcMemory, rc.Width(), rc.Height()) &&
            dcCopy.CreateCompatibleDC(&m_dcMemory)) {
            CBitmap* pOld = dcCopy.SelectObject(&bigger);
            // Only the old buffer's area is copied; the rest of the new bitmap holds whatever
            // CreateCompatibleBitmap left there.
            dcCopy.BitBlt(0, 0, m_rcClient.Width(), m_rcClient.Height(), &m_dcMemory, 0, 0, SRCCOPY);
            dcCopy.SelectObject(pOld);
            m_dcMemory.SelectObject(&bigger);
            m_bitmap.DeleteObject();
            m_bitmap.Attach(bigger.Detach());
            m_rcClient = rc;
            m_bBoundsUpdated = TRUE;
        }
    }
    return CPaintDC::SetBoundsRect(lpRectBounds, flags);
}

BOOL CBufferDC::RestoreDC(int nSavedDC)
{
    const BOOL bRestored = CPaintDC::RestoreDC(nSavedDC);
    // The base RestoreDC works on m_hDC, the memory context, and may select an earlier bitmap
    // again; selecting m_bitmap keeps drawing on the enlarged one.
    if (m_bBoundsUpdated)
        m_dcMemory.SelectObject(&m_bitmap);
    return bRestored;
}
