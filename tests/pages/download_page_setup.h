// The application as the download page tests find it: an app folder and a card with its scan
// folder below a test folder, a logged-in tester whose list came in.
#pragma once

#include <filesystem>
#include <string>

#include "engine/updatemanger.h"
#include "networkvexa_update.h"
#include "platform/ui/app.h"
#include "services/public.h"
#include "support/fake_http_server.h"

namespace vexa_test {

// Sets the application up below strRoot (ending in "/"); returns the app folder it replaced.
inline CString PrepareDownloadApp(const std::string& strRoot, const CString& strSerial)
{
    std::filesystem::create_directories(strRoot + "app");
    std::filesystem::create_directories(strRoot + "card/Scan");
    const CString strSavedAppDir = GetAppDir();
    GetAppDir() = CString::FromUtf8(strRoot + "app/");
    theApp.m_strAppPath = GetAppDir();
    theApp.m_strDownloadPath = GetAppDir();
    theApp.m_strScanPath = CString::FromUtf8(strRoot + "card/Scan/");
    theApp.m_strAccount = u"tester";
    theApp.m_strCurrentSN = strSerial;
    theApp.m_nLoginState = LS_LIST_RECEIVED;
    theApp.m_vecSoftManage.clear();
    theApp.m_bClickSound = 0;
    WriteIniValue(u"MANVERSION", u"Version", u"V4.00", GetAppDir() + u"Version.txt");
    return strSavedAppDir;
}

// Undoes PrepareDownloadApp.
inline void RestoreDownloadApp(const CString& strSavedAppDir)
{
    theApp.m_vecSoftManage.clear();
    theApp.m_strCardPath.Empty();
    theApp.m_nLoginState = LS_WAITING;
    GetAppDir() = strSavedAppDir;
}

// A download that stays under way: the server holds the body back after its first bytes.
inline std::string ServeStalledPackage(CFakeHttpServer& http, const std::string& path)
{
    http.AddFile(path, std::string(200000, 'x'));
    HTTP_FAULT fault;
    fault.mode = HttpFault::Stall;
    fault.afterBytes = 1000;
    fault.stallMs = 20000;
    http.SetFault(path, fault);
    return path;
}

// Whether the engine holds the task, waiting for it: a task just queued can be between two of the
// engine's lists for a moment (a worker takes it from one before it files it in the next), in none.
inline bool EngineHolds(CUpdateManger& engine, int nID)
{
    return PumpMessagesUntil([&] { return engine.GetTaskState(nID) != US_UNKNOWN; }, 20000);
}

}  // namespace vexa_test
