// The main dialog without its server connection, shown at the application's rectangle. Free of
// the test framework, so that the benchmarks show the same window as the tests.
#pragma once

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
