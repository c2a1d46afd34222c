// CLoginDlg: the modal dialog every run begins with; it takes the account and password and asks
// the update server for the "Forget Password ?" web address.
//
// Choices of this implementation:
// - The account list holds each remembered account once (an exact, case-insensitive match is a
//   duplicate, not a prefix match), and every item keeps the index of its logon entry, so
//   choosing an item shows that account's own flags and password.
// - The password file is only read for an account that is a single path segment.
// - The status texts the link's socket posts (WM_SOCKET_STATUS) are freed and not shown.
#pragma once

#include "app/socketclass.h"
#include "controls/bitmapbuttonex.h"
#include "platform/core/cstring.h"
#include "platform/ui/combobox.h"
#include "platform/ui/dialog.h"
#include "platform/ui/edit.h"
#include "platform/ui/gdi.h"

class CLoginDlg : public CDialog {
    DECLARE_DYNAMIC(CLoginDlg)
public:
    enum { IDD = 129 };
    enum : UINT {
        IDC_PASSWORD = 1009,
        IDC_LOGIN = 1016,
        IDC_ACCOUNT = 1018,
        IDC_REMEMBER = 1019,
        IDC_AUTOLOGIN = 1020,
    };

    explicit CLoginDlg(CWnd* pParent = nullptr);
    ~CLoginDlg() override;

    CString GetAccount() const { return m_strAccount; }
    CString GetPassword() const { return m_strPassword; }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;

    // The "Forget Password ?" request: the server's address from "SvrInfo.txt" (made with the
    // defaults when missing), then "<GP>" once connected. The dialog takes no input meanwhile.
    void ConnectToServer();
    // Not called by the program: a second way into the link request.
    void RequestForgetPassword();

    CBitmapButtonEx m_btnLogin;
    CComboBox m_cmbAccount;
    CEdit m_editPassword;
    CString m_strAccount;
    CString m_strPassword;
    CRect m_rcDialog;
    int m_bForgetHover;
    CRect m_rcForgetLink;
    CFont m_fontLabel;
    CFont m_fontLink;
    CSocketClass m_socket;
    int m_bForgetPending;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    afx_msg void OnLogin();
    afx_msg void OnSelchangeAccount();
    afx_msg void OnAutoLoginClicked();
    afx_msg void OnNothing() {}
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnClose();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg LRESULT OnServerConnect(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnServerReply(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnServerStatus(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    // A typed account that is not one plain name: a box says so and nothing is kept.
    void RefuseAccount();
    void SetControlFonts();
    void LayoutControls();
    void EnableInput(BOOL bEnable);
    // Not called by the program: a bitmap resource painted into a rectangle.
    void PaintBitmap(CDC* pDC, UINT nResourceId, const CRect& rect);

    CFont m_fontInput;
    CBrush m_brushBack;
};
