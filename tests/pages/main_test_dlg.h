// The main dialog without its server connection, shown at the application's rectangle, for the
// tests of the main window and of the pages that call it.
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
