// The main dialog without its server connection, shown at the application's rectangle, for the
// tests of the main window and of the pages that call it.
#pragma once

#include <gtest/gtest.h>

#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"

class CMainTestDlg : public CNetWorkVexa_UpdateDlg {
public:
    BOOL OnInitDialog() override
    {
        CBaseDlg::OnInitDialog();
        InitWindowSide();
        MoveWindow(&theApp.m_rcWindow, TRUE);
        ShowWindow(SW_SHOW);
        return TRUE;
    }
};

// A page reports to the main dialog throughout, so it is made nowhere else: any other parent
// is refused.
template <class PAGE>
void ExpectPageOnlyInTheMainDialog()
{
    CWnd plain;
    ASSERT_TRUE(plain.CreateEx(0, nullptr, u"plain", WS_POPUP, 0, 0, 700, 420, nullptr, nullptr));
    PAGE page;
    EXPECT_FALSE(page.Create(&plain));
    EXPECT_EQ(page.GetSafeHwnd(), nullptr);
    plain.DestroyWindow();
}
