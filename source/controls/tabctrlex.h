// CTabCtrlEx: the tab strip of the main dialog, painted entirely by itself.
#pragma once

#include <map>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/tabctrl.h"

class CTabCtrlEx : public CTabCtrl {
    DECLARE_DYNAMIC(CTabCtrlEx)
public:
    CTabCtrlEx() = default;
    ~CTabCtrlEx() override = default;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;
    BOOL CreateEx(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) override;
    using CWnd::CreateEx;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    // Nothing fills the value map, so every tab answers 1.
    virtual int GetItemValue(int nItem);

    LONG InsertItem(int nItem, LPCTSTR lpszTitle);
    BOOL DeleteAllItems();
    BOOL DeleteItem(int nItem);
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);

    std::vector<CString> m_vecTitles;
    std::map<int, int> m_mapItemValue;
    CFont* m_pFont = nullptr;  // not owned

    // Colours of the strip.
    static constexpr COLORREF CLR_SELECTED = 0x00CC6633;
    static constexpr COLORREF CLR_NORMAL = 0x00F9ECE5;
    static constexpr COLORREF CLR_GROUND = 0x00FFFFFF;

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()
};
