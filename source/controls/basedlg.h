// CBaseDlg: the dialog base that paints its own caption band, title, caption buttons and frame
// edges over the window's non-client area, sizes itself to the shared window rectangle and runs
// a 250 ms timer.
//
// The caption buttons are laid out from the window's own rectangle (m_rcLayout is set to it in
// OnInitDialog and again whenever the window's size changes), so minimise, maximise and close
// sit 85, 60 and 35 pixels from the right edge of the band, where they are seen and pressed.
// Coordinates of the caption are window coordinates (0, 0 at the window's top-left corner).
// The band shows the window's present title, so a dialog that sets its title is seen with it.
#pragma once

#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/notifyicon.h"

// The callback message of the dialog's notification-area icon (TrayIcon; the program adds none).
inline constexpr UINT WM_TRAYNOTIFY = WM_USER + 11;

class CBaseDlg : public CDialog {
public:
    // Bitmap resources of the caption and frame.
    enum : UINT {
        IDB_FRAME_CLOSE_HOVER = 143,
        IDB_FRAME_MIN_HOVER = 144,
        IDB_FRAME_LEFT = 147,
        IDB_FRAME_RIGHT = 148,
        IDB_FRAME_BOTTOM = 149,
        IDB_FRAME_MIN = 150,
        IDB_FRAME_CLOSE = 151,
        IDB_FRAME_MAX = 153,
        IDI_PROGRAM = 157,
    };
    static constexpr UINT_PTR IDT_BASEDLG = 1000;

    explicit CBaseDlg(UINT nIDTemplate, CWnd* pParent = nullptr);
    ~CBaseDlg() override;

    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;

    // Paints the band, the caption buttons, the title and the frame edges on the window DC.
    void DrawFrame(CDC* pWindowDC);
    void LayoutTitleButtons();
    // The caption buttons laid out from the window's present size (at start and on every resize).
    void FollowWindowSize();
    // The text the band shows: the window's present title, or m_strTitle while it has none.
    CString GetBandTitle() const;

    // Not called by the program.
    void SetTitleButtons(BOOL bMin, BOOL bMax, BOOL bClose);
    void DrawPublicTitle(CDC* pDC);
    // Adds (or removes) the dialog's icon in the notification area, with the title as its tip;
    // the shell's result (FALSE where the desktop has no notification area).
    BOOL TrayIcon(BOOL bAdd);
    // A double click on the icon hides the dialog, or shows it in front when it is hidden.
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    // The control panel of the handheld's system does not exist here; returns 1.
    int OpenControlPanel(int nPanel);

    BOOL m_bShowMin;
    BOOL m_bShowMax;
    BOOL m_bShowClose;
    HICON m_hIcon;
    CRect m_rcArea1;
    CRect m_rcArea2;
    CRect m_rcArea3;
    CRect m_rcLayout;
    UINT m_nTimerPeriod;
    CString m_strTime;
    CString m_strTitle;
    NOTIFYICONDATAW m_nid;
    CRect m_rcClose;
    CRect m_rcMax;
    CRect m_rcMin;
    CRect m_rcHelp;
    CRect m_rcNoButton;

protected:
    afx_msg void OnNcMouseMove(UINT nHitTest, CPoint point);
    afx_msg void OnNcLButtonDown(UINT nHitTest, CPoint point);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()

private:
    // The screen point in window coordinates.
    CPoint ToWindow(CPoint point) const;
    // A resource bitmap at its natural size with its top-left corner at the point.
    static void DrawResourceBitmap(CDC* pDC, UINT nID, CPoint point);
    void DrawOnWindow(UINT nID, const CRect& rect);
};
