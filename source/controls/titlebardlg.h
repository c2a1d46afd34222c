// CTitleBarDlg: a dialog with a painted caption band whose own caption buttons minimise,
// maximise or restore, close and ask for help, with hover faces and tooltips; its children
// keep their proportions when it is resized. No window of the program builds it.
//
// The resources hold no layout for it: the constructor registers layout 2010 (a 400 x 300
// resizable dialog without controls) when none is registered. The caption-button rectangles
// are in window coordinates, laid out from the window's right edge in the caption (close 35,
// maximise 60, minimise 85 and help 110 pixels from it, each 25 x 18); the fifth rectangle is
// the icon's place at the left of the caption, where a press does nothing.
#pragma once

#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/tooltipctrl.h"

class CTitleBarDlg : public CDialog {
public:
    enum : UINT {
        IDD = 2010,
        IDI_PROGRAM = 157,
    };
    // The band's colour: RGB(0, 61, 107).
    static constexpr COLORREF CLR_BAND = 0x006B3D00;
    // Where the client area starts in the window, as the proportional move counts it.
    static constexpr int CHILD_OFFSET_X = -3;
    static constexpr int CHILD_OFFSET_Y = -29;

    explicit CTitleBarDlg(CWnd* pParent = nullptr);
    ~CTitleBarDlg() override;

    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    // Enter does not close the dialog.
    void OnOK() override {}

    // Close, maximise, minimise, help and the icon's place.
    CRect m_rcClose;
    CRect m_rcMax;
    CRect m_rcMin;
    CRect m_rcHelp;
    CRect m_rcOther;
    BOOL m_bFlag;
    BOOL m_bInitialized;
    HICON m_hIcon;
    int m_nClientWidth;
    int m_nClientHeight;
    CToolTipCtrl m_tip;

protected:
    afx_msg void OnNcLButtonDown(UINT nHitTest, CPoint point);
    afx_msg void OnNcMouseMove(UINT nHitTest, CPoint point);
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();

    DECLARE_MESSAGE_MAP()

private:
    enum : UINT_PTR { TIP_MIN = 1, TIP_MAX = 2 };
    void LayoutCaptionButtons();
    void AddCaptionTips();
    void PlaceCaptionTips();
    CPoint ToWindow(CPoint ptScreen) const;
    void DrawOnWindow(UINT nID, const CRect& rect);
    void MoveChildren(double dRatioX, double dRatioY);
};
