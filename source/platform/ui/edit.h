// Edit fields (CEdit) over a native Qt line edit.
//
// Rules of the emulation: single-line fields (ES_MULTILINE is shown on one line too);
// ES_PASSWORD hides the text; ES_READONLY refuses typing; ES_NUMBER accepts digits only. Every
// change of the text, typed or set, sends WM_COMMAND EN_CHANGE to the parent; focus changes send
// EN_SETFOCUS and EN_KILLFOCUS. Enter and Esc are left to the dialog. Qt draws the field
// (WM_CTLCOLOR is not asked) unless the program paints it in WM_PAINT.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/window.h"

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
public:
    CEdit() = default;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE);
    void GetSel(int& nStartChar, int& nEndChar) const;
    void ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo = FALSE);
    void SetLimitText(UINT nMax);
    UINT GetLimitText() const;
    void LimitText(int nChars = 0) { SetLimitText(static_cast<UINT>(nChars)); }
    void SetPasswordChar(TCHAR ch);
    BOOL SetReadOnly(BOOL bReadOnly = TRUE);
    BOOL GetModify() const;
    void SetModify(BOOL bModified = TRUE);
    void Clear();
};
