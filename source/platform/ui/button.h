// Buttons: push buttons, check boxes and owner-drawn buttons (CButton), and CBitmapButton.
//
// Rules of the emulation (the "Button" class is emulated by the layer):
// - A press (WM_LBUTTONDOWN or WM_LBUTTONDBLCLK reaching the default handling) takes the focus
//   and the mouse, and shows the button pushed while the pointer stays over it; the release over
//   the button sends WM_COMMAND BN_CLICKED to the parent (an auto check box toggles first).
//   Space does the same from the keyboard; BM_CLICK clicks it.
// - BS_OWNERDRAW buttons paint through WM_DRAWITEM to their parent (reflected to the button's
//   DrawItem when the parent does not handle it), with ODS_SELECTED while pushed, ODS_FOCUS
//   while focused, ODS_DISABLED while disabled, rcItem the client rectangle.
// - Other buttons paint a classic face: push buttons ask WM_CTLCOLORBTN, check boxes
//   WM_CTLCOLORSTATIC for their ground brush and text colour (transparent text when the answer
//   sets TRANSPARENT).
// - The style may change after creation (ModifyStyle adding BS_OWNERDRAW in PreSubclassWindow).
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    CButton() = default;
    virtual BOOL Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int GetCheck() const;
    void SetCheck(int nCheck);
    UINT GetState() const;
    void SetState(BOOL bHighlight);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE);
    HBITMAP SetBitmap(HBITMAP hBitmap);
    HBITMAP GetBitmap() const;
    // Owner drawing: called for WM_DRAWITEM reflected from the parent.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

// A button drawn from up to four bitmaps: normal, selected (pushed), focus and disabled.
class CBitmapButton : public CButton {
    DECLARE_DYNAMIC(CBitmapButton)
public:
    CBitmapButton() = default;
    // Loads the bitmaps by resource number (0: none); FALSE when the normal one is missing.
    BOOL LoadBitmaps(UINT nIDBitmapResource, UINT nIDBitmapResourceSel = 0, UINT nIDBitmapResourceFocus = 0,
                     UINT nIDBitmapResourceDisabled = 0);
    BOOL AutoLoad(UINT nID, CWnd* pParent);
    // Sizes the button to its normal bitmap.
    void SizeToContent();
    // Draws the selected, focus, disabled or normal bitmap (the first loaded that applies).
    void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

    CBitmap m_bitmap;
    CBitmap m_bitmapSel;
    CBitmap m_bitmapFocus;
    CBitmap m_bitmapDisabled;
};
