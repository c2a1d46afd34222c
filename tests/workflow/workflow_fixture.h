// The whole program against the fake update server and the download server on loopback, with a
// card folder served by the test drive provider: the world both end-to-end tests set up, the
// window that plays the user, and the looks into the program's windows they share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/logindlg.h"
#include "app/svrinfo.h"
#include "engine/updatemanger.h"
#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "pages/propertypagedownload.h"
#include "pages/propertypagesoftmanage.h"
#include "platform/core/drives.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/testing.h"
#include "services/codepage.h"
#include "services/public.h"
#include "support/fake_http_server.h"
#include "support/fake_update_server.h"
#include "support/loopback.h"
#include "support/temp_folder.h"
#include "support/window_layer_test.h"

namespace workflow_test {

// Plays the user: its timer, dispatched inside every modal loop of the program, runs the next
// step of the script once that step is ready.
class CDriverWnd : public CWnd {
public:
    std::function<void()> tick;
    afx_msg void OnTimer(UINT_PTR)
    {
        if (m_bBusy || !tick)
            return;
        m_bBusy = true;
        tick();
        m_bBusy = false;
    }
    DECLARE_MESSAGE_MAP()

private:
    bool m_bBusy = false;
};

// Each test program includes this once.
BEGIN_MESSAGE_MAP(CDriverWnd, CWnd)
    ON_WM_TIMER()
END_MESSAGE_MAP()

struct STEP {
    std::string name;
    std::function<bool()> ready;
    std::function<void()> act;
};

class WorkflowFixture : public vexa_test::CWindowLayerTest {
protected:
    void SetUp() override
    {
        CWindowLayerTest::SetUp();
        vexa_test::ClearProxies();
        m_app = m_dir + "/app/";
        m_card = m_dir + "/card/";
        std::filesystem::create_directories(m_app);
        std::filesystem::create_directories(m_card + "Scan");
        m_savedAppDir = GetAppDir();
        GetAppDir() = CString::FromUtf8(m_app);
        theApp.m_strAppPath = GetAppDir();
        theApp.m_strConfigFileName = GetAppDir() + u"Update.ini";
        theApp.m_strDownloadPath = GetAppDir();
        theApp.m_strScanPath = GetAppDir();
        theApp.m_strClientVersion = u"V4.00";
        theApp.m_strCardPath.Empty();
        theApp.m_vecSoftManage.clear();
        theApp.m_vecLogonInfo.clear();
        theApp.m_bClickSound = 0;
        WriteIniValue(u"MANVERSION", u"Version", u"V4.00", GetAppDir() + u"Version.txt");
        m_lang = CStringToString(GetLanguageCode());
        ASSERT_TRUE(m_http.Start());
        CSvrInfo info(GetAppDir() + SVRINFO_FILE_NAME);
        ASSERT_GT(m_server.Start(), 0);
        info.Save(u"update.invalid", u"127.0.0.1", m_server.GetPort(), CString::FromUtf8(m_http.Url("/upfile/")));
        SetDriveProvider(&m_drives);
        InsertCard();
        std::filesystem::copy(VEXA_TEST_SOURCE_DIR "/res/UpdRes", m_app + "UpdRes");
        m_boxes.SetDefaultAnswer(IDOK);
    }
    void TearDown() override
    {
        m_server.Stop();
        m_http.Stop();
        SetDriveProvider(nullptr);
        theApp.m_strCardPath.Empty();
        theApp.m_vecSoftManage.clear();
        theApp.m_vecLogonInfo.clear();
        theApp.m_nLoginState = LS_WAITING;
        GetAppDir() = m_savedAppDir;
        CWindowLayerTest::TearDown();
    }

    CString CardRoot() const { return CString::FromUtf8(m_card); }
    void InsertCard() { m_drives.SetDrives({DRIVE_INFO{CardRoot(), DRIVE_REMOVABLE}}); }
    // A software folder on the card as the scan reads it.
    void PutOnCard(const std::string& folder, const std::string& name, const std::string& version)
    {
        const std::string dir = m_card + "Scan/" + folder + "/";
        std::filesystem::create_directories(dir);
        vexa_test::WriteBytes(dir + "Car.bmp", "");
        vexa_test::WriteBytes(dir + m_lang + ".cfg", name + "\r\n");
        vexa_test::WriteBytes(dir + "Version.txt", version + "\r\n");
    }

    static CLoginDlg* Login()
    {
        const HWND hWnd = ::FindWindow(nullptr, u"Vexa Update V4.00");
        auto* pDlg = hWnd ? dynamic_cast<CLoginDlg*>(AfxWndFromHandle(hWnd)) : nullptr;
        return pDlg && pDlg->IsWindowVisible() ? pDlg : nullptr;
    }
    static CNetWorkVexa_UpdateDlg* Main() { return dynamic_cast<CNetWorkVexa_UpdateDlg*>(theApp.m_pMainWnd); }
    static CPropertyPageDownLoad& Updates() { return *Main()->m_pageDownload; }
    static CPropertyPageSoftManage& Installed() { return *Main()->m_pageSoftManage; }
    static CMyListCtrl2& UpdateList() { return Updates().GetListCtrl(); }
    static CMyListCtrl2& InstalledList() { return Installed().m_listctrl; }
    static std::string Cell(CMyListCtrl2& list, int r, int c) { return list.GetCellText(r, c).ToUtf8(); }
    // The main window shown with the software list.
    static bool ListShown()
    {
        return Main() && theApp.m_nLoginState == LS_LIST_RECEIVED && Main()->IsWindowVisible() &&
            theApp.m_pWelcomeDlg == nullptr;
    }
    static bool Idle()
    {
        CUpdateManger& engine = *Updates().GetUpdateManager();
        return engine.GetTotalCount() == engine.GetFinishedCount();
    }
    // Runs the program's start-up while the driver's timer plays the user, then stops the driver
    // and lets go of the start-up's single-copy mutex.
    static void RunStartUp(CDriverWnd& driver)
    {
        driver.SetTimer(1, 10, nullptr);
        theApp.m_nLoginState = LS_WAITING;
        theApp.InitInstance();
        driver.tick = nullptr;
        driver.KillTimer(1);
        driver.DestroyWindow();
        if (theApp.m_hMutex != nullptr) {
            ReleaseMutex(theApp.m_hMutex);
            CloseHandle(theApp.m_hMutex);
            theApp.m_hMutex = nullptr;
        }
        PumpMessages();
    }
    // The Exit button, answered Yes.
    void PressExit()
    {
        m_boxes.QueueAnswer(IDYES);
        CRect rc;
        Main()->m_btnExit.GetClientRect(&rc);
        SimulateClick(Main()->m_btnExit.GetSafeHwnd(), rc.CenterPoint());
    }

    std::string m_app;
    std::string m_card;
    std::string m_lang;
    CString m_savedAppDir;
    CTestDriveProvider m_drives;
    CFakeHttpServer m_http;
    vexa::test::CFakeUpdateServer m_server;
    CMessageBoxRecorder m_boxes;
};

}  // namespace workflow_test
