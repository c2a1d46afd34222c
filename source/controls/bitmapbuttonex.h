// CBitmapButtonEx: the push button of every window, drawn from its state bitmaps with the
// window text centred on top (white, grey when disabled).
#pragma once

#include "platform/ui/button.h"
#include "platform/ui/dc.h"
#include "platform/ui/gdi.h"

class CBitmapButtonEx : public CBitmapButton {
public:
    CBitmapButtonEx();
    ~CBitmapButtonEx() override;

    using CWnd::SetFont;
    // Replaces the caption font; returns the result of creating it.
    BOOL SetFont(const LOGFONT* pLogFont);

    void PreSubclassWindow() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The bitmap of the state stretched over the button, then the caption's first line centred;
    // nothing at all without a loaded bitmap.
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    // Not called by the program: a whole resource bitmap stretched into the rectangle, the
    // older face (bitmap 132 pushed, else 134, text 20 pixels in) and two stored values.
    static BOOL DrawBitmapStretched(UINT nResourceId, CDC* pDC, const CRect& rect);
    void DrawItemOld(LPDRAWITEMSTRUCT lpDrawItemStruct);
    void SetValue1(int nValue) { m_nValue1 = nValue; }
    void SetValue2(int nValue) { m_nValue2 = nValue; }

    bool m_bCheckMode;
    bool m_bChecked;
    int m_nValue1;
    int m_nValue2;
    CFont* m_pFont;

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    // The window text up to its first line end, at most 255 characters.
    CString GetCaption() const;
};
