// Combo boxes (CComboBox) over a native Qt combo box.
//
// Rules of the emulation:
// - CBS_DROPDOWNLIST is a closed list; CBS_DROPDOWN has an edit field. CBS_SORT keeps the
//   items sorted without regard to the letter case of ASCII letters.
// - The window's height is the closed face's (the font's tmHeight + 8 pixels); the height given
//   at creation beyond that is the room of the dropped list (GetDroppedControlRect).
// - Choosing an item with the mouse or the keyboard sends WM_COMMAND CBN_SELCHANGE to the
//   parent (reflected first); SetCurSel, AddString and the other calls send nothing.
//   CBN_DROPDOWN and CBN_CLOSEUP come when the list opens and closes; CBN_EDITCHANGE when the
//   user edits the field.
// - FindString searches case-insensitively (ASCII letters) for an item that begins with the
//   text, from the item after nStartAfter (-1: from the first), wrapping round; FindStringExact
//   compares whole items the same way.
// - WM_SETTEXT on a drop-down list selects the item with that exact text, if any.
// - Qt draws the control (WM_CTLCOLOR is not asked) unless the program paints it in WM_PAINT.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/window.h"

class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    CComboBox() = default;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int AddString(LPCTSTR lpszString);
    int InsertString(int nIndex, LPCTSTR lpszString);
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);
    int GetLBText(int nIndex, LPTSTR lpszText) const;
    void GetLBText(int nIndex, CString& rString) const;
    int GetLBTextLen(int nIndex) const;
    int FindString(int nStartAfter, LPCTSTR lpszString) const;
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const;
    int SelectString(int nStartAfter, LPCTSTR lpszString);
    DWORD_PTR GetItemData(int nIndex) const;
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    void ShowDropDown(BOOL bShowIt = TRUE);
    BOOL GetDroppedState() const;
    void GetDroppedControlRect(LPRECT lprect) const;
    int SetItemHeight(int nIndex, UINT cyItemHeight);
    int GetItemHeight(int nIndex) const;
    BOOL LimitText(int nMaxChars);
    // The edit field's text (drop-down style) or the selected item's.
    void Clear();
    BOOL SetEditSel(int nStartChar, int nEndChar);
    // The edit field's selection: start in the low word, end in the high word.
    DWORD GetEditSel() const;

    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    virtual void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    virtual int CompareItem(void* lpCompareItemStruct);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};
