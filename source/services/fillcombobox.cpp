// FillComboBox: the one helper of the shared services that works on a window.
#include "platform/ui/combobox.h"
#include "services/public.h"

int FillComboBox(CComboBox* pCombo, const std::vector<CString>& vecItems, CString strSelect)
{
    pCombo->ResetContent();
    int nSelect = 0;
    for (size_t i = 0; i < vecItems.size(); ++i) {
        pCombo->AddString(vecItems[i]);
        if (vecItems[i] == strSelect)
            nSelect = static_cast<int>(i);
    }
    if (pCombo->GetCount() == 0)
        return 0;
    return pCombo->SetCurSel(nSelect);
}
