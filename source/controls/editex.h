// CEditEx: an edit field that passes its characters, creation and showing on unchanged. No window
// of the program builds it.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/edit.h"

class CEditEx : public CEdit {
public:
    CEditEx();
    ~CEditEx() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Kept as the class has them; nothing reads them.
    int m_nValue;
    int m_nFirst;
    int m_nLast;
    CString m_strValue;

protected:
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);

    DECLARE_MESSAGE_MAP()
};
