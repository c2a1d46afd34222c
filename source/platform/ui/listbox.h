// List boxes (CListBox): a single-selection list of text items.
//
// Rules of the emulation (the "ListBox" class is emulated by the layer):
// - Items are drawn one under the other from the top index, each the font's tmHeight high (or
//   the height SetItemHeight gave), in the window colours; the selected item in the highlight
//   colours. LBS_SORT keeps the items sorted without regard to the letter case of ASCII letters.
// - A press on an item selects it; with LBS_NOTIFY a change of the selection by the mouse or
//   the arrow keys sends WM_COMMAND LBN_SELCHANGE to the parent, a double click LBN_DBLCLK.
//   SetCurSel and the other calls send nothing. The wheel moves the top index by three items.
// - FindString searches case-insensitively (ASCII letters) for an item that begins with the
//   text, from the item after nStartAfter (-1: from the first), wrapping round; FindStringExact
//   compares whole items the same way.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/window.h"

#define WC_LISTBOX u"ListBox"

enum : UINT {
    LBS_NOTIFY = 0x0001,
    LBS_SORT = 0x0002,
    LBS_NOINTEGRALHEIGHT = 0x0100,
    LBS_STANDARD = 0x00A00003,
    LBN_SELCHANGE = 1,
    LBN_DBLCLK = 2,
    LB_ADDSTRING = 0x0180,
    LB_INSERTSTRING = 0x0181,
    LB_DELETESTRING = 0x0182,
    LB_RESETCONTENT = 0x0184,
    LB_SETCURSEL = 0x0186,
    LB_GETCURSEL = 0x0188,
    LB_GETTEXT = 0x0189,
    LB_GETTEXTLEN = 0x018A,
    LB_GETCOUNT = 0x018B,
    LB_SELECTSTRING = 0x018C,
    LB_GETTOPINDEX = 0x018E,
    LB_FINDSTRING = 0x018F,
    LB_SETTOPINDEX = 0x0197,
    LB_GETITEMRECT = 0x0198,
    LB_GETITEMDATA = 0x0199,
    LB_SETITEMDATA = 0x019A,
    LB_SETITEMHEIGHT = 0x01A0,
    LB_GETITEMHEIGHT = 0x01A1,
    LB_FINDSTRINGEXACT = 0x01A2,
    LB_ITEMFROMPOINT = 0x01A9,
};
enum : int {
    LB_OKAY = 0,
    LB_ERR = -1,
};

class CListBox : public CWnd {
    DECLARE_DYNAMIC(CListBox)
public:
    CListBox() = default;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int AddString(LPCTSTR lpszItem);
    int InsertString(int nIndex, LPCTSTR lpszItem);
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);
    void GetText(int nIndex, CString& rString) const;
    int GetTextLen(int nIndex) const;
    int FindString(int nStartAfter, LPCTSTR lpszItem) const;
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const;
    int SelectString(int nStartAfter, LPCTSTR lpszItem);
    DWORD_PTR GetItemData(int nIndex) const;
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    int GetTopIndex() const;
    int SetTopIndex(int nIndex);
    int GetItemRect(int nIndex, LPRECT lpRect) const;
    int SetItemHeight(int nIndex, UINT cyItemHeight);
    int GetItemHeight(int nIndex) const;
    // The item under the client point in the low word; the high word is 1 when the point lies
    // outside every item.
    UINT ItemFromPoint(CPoint pt, BOOL& bOutside) const;
};
