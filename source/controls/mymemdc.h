// CMyMemDC: a double buffer that no window builds. Drawing in the target's coordinates goes into
// a memory bitmap of the rectangle's size, which is copied over the target's rectangle when the
// buffer goes. On a printing target there is no buffer: the object draws on the target's own
// handles and leaves them to the target.
#pragma once

#include "platform/ui/dc.h"
#include "platform/ui/gdi.h"

class CMyMemDC : public CDC {
public:
    // pTargetDC must not be null. pRect null: the target's clip box. bCopyFirst: the buffer
    // starts as a copy of the target's rectangle (else black).
    CMyMemDC(CDC* pTargetDC, const CRect* pRect = nullptr, BOOL bCopyFirst = FALSE);
    ~CMyMemDC() override;

    CMyMemDC* operator->() { return this; }
    operator CMyMemDC*() { return this; }

    CBitmap m_bitmap;
    CBitmap* m_pOldBitmap;
    CDC* m_pTargetDC;
    CRect m_rect;
    BOOL m_bMemDC;
};
