// CHyperLink: a link drawn in a static control. It shows its text in the colour of its state
// (normal, hovered, pressed, disabled) with an icon per state, a tooltip, and the hand cursor;
// a click opens the maker's product page and tells the parent. No window of the program builds
// it.
//
// The product page is the "ProductPage" entry of section "Setup" in "Setup.ini" (program
// folder); without one, the scheme and host of the download address followed by
// "/products.php". Only an http or https address is opened.
//
// Icon placement: one hexadecimal digit per state (normal in the lowest digit, then hovered,
// pressed, disabled); ICON_LEFT puts the icon on the left (else on the right), ICON_VCENTER
// centres it vertically (else at the top). The default 0x3333 is left and centred for all.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/dc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/static.h"
#include "platform/ui/tooltipctrl.h"

class CHyperLink : public CStatic {
    DECLARE_DYNAMIC(CHyperLink)
public:
    enum : DWORD {
        HL_NOTIFYPARENT = 0x0001,  // a click sends WM_COMMAND to the parent
    };
    enum : DWORD {
        ICON_VCENTER = 0x1,
        ICON_LEFT = 0x2,
    };
    static constexpr UINT_PTR IDT_LEAVE_CHECK = 1001;
    static constexpr UINT LEAVE_CHECK_MS = 300;
    static constexpr int TIP_INITIAL_MS = 1200;
    static constexpr int TIP_AUTOPOP_MS = 1600;

    CHyperLink();
    ~CHyperLink() override;

    void PreSubclassWindow() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Kept as the class has it: does nothing.
    virtual void OnLinkReserved() {}

    void SetLinkText(LPCTSTR lpszText);
    void SetToolTipText(LPCTSTR lpszText);
    void SetColours(COLORREF clrNormal, COLORREF clrHover, COLORREF clrPressed, COLORREF clrBack);
    void SetDisabledColour(COLORREF clrDisabled) { m_clrDisabled = clrDisabled; }
    void SetBorder(int nWidth, COLORREF clrBorder);
    // Icon resources by number (0: none) at the size given (0: the picture's own); the icons
    // held before are destroyed.
    void SetIcons(UINT nIdNormal, UINT nIdHover, UINT nIdPressed, UINT nIdDisabled, int cx = 0, int cy = 0);
    void SetIconAlign(DWORD dwAlign) { m_dwIconAlign = dwAlign; }
    void SetFlags(DWORD dwFlags) { m_dwFlags = dwFlags; }
    DWORD GetFlags() const { return m_dwFlags; }
    BOOL SetLinkFont(int nHeight, int nWeight, BOOL bItalic, LPCTSTR lpszFace);
    BOOL SetLinkFont(const LOGFONT* pLogFont);
    void EnableLink(BOOL bEnable);
    // The address a click opens.
    static CString GetProductPage();

    CString m_strLink;
    CString m_strToolTip;
    DWORD m_dwFlags;
    CFont m_font;
    COLORREF m_clrNormal;
    COLORREF m_clrHover;
    COLORREF m_clrPressed;
    COLORREF m_clrBack;
    COLORREF m_clrDisabled;
    int m_nBorderWidth;
    COLORREF m_clrBorder;
    HCURSOR m_hCursor;
    HICON m_hIconNormal;
    HICON m_hIconHover;
    HICON m_hIconPressed;
    HICON m_hIconDisabled;
    DWORD m_dwIconAlign;
    CToolTipCtrl m_tip;
    BOOL m_bDisabled;
    BOOL m_bHover;
    BOOL m_bPressed;
    CRect m_rcPressed;        // the client area in screen coordinates when pressed
    BYTE m_byGreyTable[256];  // the grey of each average brightness

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnCaptureChanged(CWnd* pWnd);

    DECLARE_MESSAGE_MAP()

private:
    // The state's icon; a missing disabled icon is made grey from the first icon there is.
    HICON StateIcon();
    HICON MakeGreyIcon(HICON hSource) const;
    COLORREF StateColour() const;
    DWORD StateAlign() const;
    BOOL CursorOverLinkOrTip() const;
    void PressAt();
    static void DestroyIconHandle(HICON& hIcon);
};
