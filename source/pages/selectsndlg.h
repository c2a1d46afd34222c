// CSelectSNDlg: the small modal chooser of the device serial number and its software language;
// the choice goes straight into the application object and the dialog always ends with OK.
//
// Each shown serial number takes the language list of its first occurrence in the account's
// serial list (m_vecLanguages runs parallel to m_vecSN, which may hold empty or repeated
// serial numbers that the combo skips); a serial without a list shows no language.
#pragma once

#include <vector>

#include "controls/basedlg.h"
#include "controls/bitmapbuttonex.h"
#include "platform/ui/combobox.h"
#include "platform/ui/gdi.h"

class CSelectSNDlg : public CBaseDlg {
public:
    enum { IDD = 140 };
    enum : UINT {
        IDC_PROMPT = 1017,
        IDC_SN_LABEL = 1008,
        IDC_LANGUAGE_LABEL = 1009,
        IDC_SN = 1018,
        IDC_LANGUAGE = 1019,
        IDC_OK = 1015
    };

    // Registers the layout of IDD when none is registered yet.
    explicit CSelectSNDlg(UINT nIDTemplate = IDD, CWnd* pParent = nullptr);
    ~CSelectSNDlg() override;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;

    afx_msg void OnBnClickedOk();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnClose();
    afx_msg void OnSelchangeComboSN();
    afx_msg void OnSelchangeComboLanguage();

    CComboBox m_cmbSN;
    CComboBox m_cmbLanguage;
    CBitmapButtonEx m_btnOK;
    CString m_strPrompt;
    HBRUSH m_hbrWhite;

protected:
    // The index in m_vecSN of the first occurrence of each combo entry.
    std::vector<int> m_vecSNIndex;

    DECLARE_MESSAGE_MAP()
};
