// The application object's client self-update: a newer client staged in "Update Files/".
//
// The staged installer is downloaded code. It is started only as an executable regular file
// directly inside a real "Update Files" folder (no link, no shell, no arguments, see
// platform/core/process.h), and each staged version is started at most once: the version
// started is noted in the staged "Version.txt" first, and a later start that finds that note
// while the installed version is still older takes the staged client as failed and removes it,
// instead of launching it on every start.
#include "networkvexa_update.h"
#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"
#include "platform/core/process.h"
#include "services/netlog.h"
#include "services/public.h"

namespace {

const char16_t kStagedFolder[] = u"Update Files/";
const char16_t kSection[] = u"MANVERSION";
const char16_t kVersionKey[] = u"Version";
// The staged version that an earlier start launched; kNotStarted after a start that failed.
const char16_t kStartedKey[] = u"StartedVersion";
const char16_t kNotStarted[] = u"-";

void Log(const CString& strText, int nLevel, int nLine) { g_NetLog.WriteLog(strText, nLevel, __FILE__, nLine); }

}  // namespace

void CNetWorkVexa_UpdateApp::RemoveStagedClient(const CString& strFolder)
{
    DeleteFile(strFolder + u"Version.txt");
    for (const char16_t* pszName : {u"Setup.exe", u"manager_pc.exe"}) {
        if (FileExists(strFolder + pszName))
            DeleteFile(strFolder + pszName);
    }
}

BOOL CNetWorkVexa_UpdateApp::CheckClientUpdate()
{
    const CString strFolder = m_strAppPath + kStagedFolder;
    const CString strStagedFile = strFolder + u"Version.txt";
    if (!FileExists(strStagedFile))
        return FALSE;
    const CString strStaged = ReadIniValue(kSection, kVersionKey, CString(), strStagedFile);
    const CString strInstalled = ReadIniValue(kSection, kVersionKey, CString(), m_strAppPath + u"Version.txt");
    if (strStaged.Compare(strInstalled) > 0) {
        if (ReadIniValue(kSection, kStartedKey, CString(), strStagedFile) == strStaged) {
            Log(u"Staged client " + strStaged + u" was started before and did not install; it is removed", LOG_ERROR,
                __LINE__);
            RemoveStagedClient(strFolder);
            return FALSE;
        }
        return FileExists(strFolder + u"Setup.exe") || FileExists(strFolder + u"manager_pc.exe");
    }
    RemoveStagedClient(strFolder);
    return FALSE;
}

BOOL CNetWorkVexa_UpdateApp::RunClientUpdate()
{
    const CString strFolder = m_strAppPath + kStagedFolder;
    const CString strStagedFile = strFolder + u"Version.txt";
    CString strPath = strFolder + u"Setup.exe";
    if (!FileExists(strPath))
        strPath = strFolder + u"manager_pc.exe";

    const CString strStaged = ReadIniValue(kSection, kVersionKey, CString(), strStagedFile);
    if (!WriteIniValue(kSection, kStartedKey, strStaged, strStagedFile)) {
        Log(u"Staged client not started: its start cannot be noted in " + strStagedFile, LOG_ERROR, __LINE__);
        return FALSE;
    }
    if (!StartProgram(strPath, strFolder)) {
        CString strLog;
        strLog.Format(u"Staged client %s not started, error %u", strPath, GetLastError());
        Log(strLog, LOG_ERROR, __LINE__);
        WriteIniValue(kSection, kStartedKey, kNotStarted, strStagedFile);
        return FALSE;
    }
    Log(u"Staged client started: " + strPath, LOG_INFORMATION, __LINE__);
    return TRUE;
}

BOOL CNetWorkVexa_UpdateApp::StartStagedClient() { return CheckClientUpdate() && RunClientUpdate(); }
