// CLBEx: the drop-down list of a combo box that closes the drop-down on a press outside itself
// without losing what the combo box's edit field holds. No window of the program builds it.
#pragma once

#include "platform/ui/combobox.h"
#include "platform/ui/listbox.h"

class CLBEx : public CListBox {
    DECLARE_DYNAMIC(CLBEx)
public:
    CLBEx();
    ~CLBEx() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;

    CComboBox* m_pCombo;  // the owning combo box (not owned), null when there is none

protected:
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()
};
