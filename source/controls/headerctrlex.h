// CHeaderCtrlEx: the header of every grid list, painted by itself on light grey, as high as the
// list's rows, whose columns cannot be resized with the mouse.
#pragma once

#include <vector>

#include "kitmessages.h"
#include "platform/core/cstring.h"
#include "platform/ui/dc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/headerctrl.h"

// One entry per column: its text alignment (a DrawText DT_ value) and what nothing draws with.
struct ITEM_INFO {
    int nFormat = 0;
    COLORREF clrText = 0x00FFFFFF;
    int nParam = 0;
    CFont* pFont = nullptr;  // not owned
};

class CHeaderCtrlEx : public CHeaderCtrl {
    DECLARE_DYNAMIC(CHeaderCtrlEx)
public:
    static constexpr COLORREF CLR_GROUND = 0x00E8E8E8;

    CHeaderCtrlEx();
    ~CHeaderCtrlEx() override;

    // Takes over the given header window with a fixed height; its items become owner-drawn.
    // Returns the item count.
    int Init(CHeaderCtrl* pHeader, int nHeight);
    void SetItemCount(int n);
    void SetItemFormat(int i, int fmt);
    using CWnd::SetFont;
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);

    // Not called by the program.
    int GetItemFormat(int i) const;
    void SetItemTextColor(int i, COLORREF clr);
    void SetItemParam(int i, int n);
    void SetItemFont(int i, CFont* pFont);
    BOOL ReplaceItemText(LPCTSTR lpszOld, LPCTSTR lpszNew);

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    CFont m_font;
    CString m_strText;
    int m_nTopR;
    int m_nTopG;
    int m_nTopB;
    int m_nStep;
    float m_fHeight;
    int m_nParam1;
    int m_nParam2;
    int m_nParam3;
    int m_nParam4;
    std::vector<ITEM_INFO> m_vecItems;
    BOOL m_bNoTrack;
    CFont* m_pFont;  // the list's header font, not owned

protected:
    void DrawHeaderItem(CDC* pDC, int i, CRect rect);

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg LRESULT OnLayout(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnItemClick(NMHDR* pNMHDR, LRESULT* pResult);

    DECLARE_MESSAGE_MAP()
};
