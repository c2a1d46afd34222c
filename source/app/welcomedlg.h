// CWelcomeDlg: the modeless start-up splash shown while the main dialog connects and logs in:
// a picture in the user's language, three busy dots running along a path, and an Exit button.
#pragma once

#include "controls/bitmapbuttonex.h"
#include "platform/core/cstring.h"
#include "platform/ui/dialog.h"

class CDC;

// The leading dot's path, in client pixels.
inline constexpr int BUSY_DOT_COUNT = 57;
extern const POINT BUSY_DOT_PATH[BUSY_DOT_COUNT];

class CWelcomeDlg : public CDialog {
    DECLARE_DYNAMIC(CWelcomeDlg)
public:
    enum { IDD = 131 };
    enum : UINT { IDC_EXIT = 1034 };
    enum : UINT_PTR { IDT_WELCOME_ANIM = 1211 };
    static constexpr UINT ANIM_PERIOD = 100;

    explicit CWelcomeDlg(CWnd* pParent = nullptr);
    ~CWelcomeDlg() override;

    BOOL OnInitDialog() override;
    // Esc and Enter would hide the splash while the main window is still a hidden speck:
    // the program would be invisible. The Exit button is the way out.
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The background picture for a language code.
    static CString GetBackgroundFile(const CString& strLanguageCode);
    // The path indexes of the three dots drawn at a frame, leading dot first.
    static void GetDotIndexes(int nFrame, int pnIndexes[3]);
    // The rectangle repainted on every step; it holds every dot.
    static CRect GetDotArea() { return CRect(326, 195, 556, 347); }

    int m_nFrame;
    CBitmapButtonEx m_btnExit;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override {}
    void OnCancel() override {}

    afx_msg void OnPaint();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnBnClickedExit();

    DECLARE_MESSAGE_MAP()

private:
    void DrawBackground(CDC* pDC, const CRect& rcClient);
    void DrawBusyDots(CDC* pDC, const CRect& rcClient);
    // Not called by the program: the "Cancel" face.
    void DrawCancelFace(CDC* pDC, const CRect& rcClient);
};
