// CBufferDC: a paint context whose drawing goes into a memory bitmap of the client area, copied
// to the window in one piece when the context goes. No window of the program builds it.
#pragma once

#include "platform/ui/dc.h"
#include "platform/ui/gdi.h"

class CBufferDC : public CPaintDC {
    DECLARE_DYNAMIC(CBufferDC)
public:
    explicit CBufferDC(CWnd* pWnd);
    ~CBufferDC() override;

    // A larger bitmap for the buffer (never smaller than the client area), keeping what was
    // drawn; then the context's own bounds rectangle.
    UINT SetBoundsRect(LPCRECT lpRectBounds, UINT flags);
    // The saved state comes back; a bitmap that SetBoundsRect put in stays selected.
    BOOL RestoreDC(int nSavedDC) override;

    HDC m_hOutputDC = nullptr;  // the window's paint context
    HDC m_hOutputAttribDC = nullptr;
    CRect m_rcClient;
    CDC m_dcMemory;
    CBitmap m_bitmap;
    CBitmap* m_pOldBitmap = nullptr;
    BOOL m_bBoundsUpdated = FALSE;
};
