// CMyCombox: the grid list's in-cell editor, a drop-down list whose closed face the list's own
// combo look paints over.
#pragma once

#include <vector>

#include "kitmessages.h"
#include "platform/core/cstring.h"
#include "platform/ui/combobox.h"
#include "platform/ui/dc.h"

class CMyCombox : public CComboBox {
    DECLARE_DYNAMIC(CMyCombox)
public:
    CMyCombox();
    ~CMyCombox() override;

    int AddItem(LPCTSTR lpszText);
    int DeleteItem(int nIndex);
    int SetCurSel(int nIndex);
    int GetSelection() const { return m_nCurSel; }
    // The closed face: the combo look of the state, then the chosen text.
    void DrawFace(CDC* pDC, BOOL bHover);

    // Run only for an owner-drawn combo box, which the editor is not.
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) override;
    int CompareItem(void* lpCompareItemStruct) override;

    std::vector<CString> m_arrItems;
    int m_nCurSel;

    // The height the face is painted with, whatever the window's height.
    static constexpr int FACE_HEIGHT = 26;

protected:
    afx_msg void OnPaint();
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnSelChange();
    afx_msg void OnClickReflect(NMHDR* pNMHDR, LRESULT* pResult);

    DECLARE_MESSAGE_MAP()
};
