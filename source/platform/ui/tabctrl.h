// The tab strip (CTabCtrl), emulated by the layer.
//
// Rules of the emulation:
// - One row of tabs at the top. With the control's font (WM_SETFONT; the system font before),
//   a tab is tmHeight + 2 x padding.cy + 2 pixels high and text width + 2 x padding.cx + 6
//   pixels wide (TCS_FIXEDWIDTH: the width of TCM_SETITEMSIZE); padding is (6, 3) unless
//   TCM_SETPADDING changes it. Tab i's item rectangle has top 2 and left 2 + the widths of the
//   tabs before it; GetItemRect reports it so for the selected tab too.
// - A press on a tab that is not selected sends WM_NOTIFY TCN_SELCHANGING (a non-zero answer
//   keeps the selection), selects it, repaints and sends TCN_SELCHANGE. SetCurSel changes the
//   selection without notifications. Inserting the first tab selects it.
// - Default painting fills the control with the face colour and draws the tabs; with
//   TCS_OWNERDRAWFIXED each tab is drawn through WM_DRAWITEM to the parent (ODT_TAB, itemID the
//   tab, ODS_SELECTED for the selected one), reflected to the control's DrawItem when the parent
//   does not handle it.
// - The display area (AdjustRect FALSE) is the client rectangle below the tab row, inset by 2.
#pragma once

#include "platform/ui/window.h"

class CTabCtrl : public CWnd {
    DECLARE_DYNAMIC(CTabCtrl)
public:
    CTabCtrl() = default;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    virtual BOOL CreateEx(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    using CWnd::CreateEx;

    LONG InsertItem(int nItem, LPCTSTR lpszItem);
    LONG InsertItem(int nItem, TCITEM* pTabCtrlItem);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    int GetItemCount() const;
    BOOL GetItem(int nItem, TCITEM* pTabCtrlItem) const;
    BOOL SetItem(int nItem, TCITEM* pTabCtrlItem);
    BOOL GetItemRect(int nItem, LPRECT lpRect) const;
    int GetCurSel() const;
    int SetCurSel(int nItem);
    int GetCurFocus() const;
    void SetCurFocus(int nItem);
    int HitTest(TCHITTESTINFO* pHitTestInfo) const;
    CSize SetItemSize(CSize size);
    void SetPadding(CSize size);
    int GetRowCount() const;
    void AdjustRect(BOOL bLarger, LPRECT lpRect);

    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};
