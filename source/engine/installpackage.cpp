// CInstallManger's package installer: the archive comment, "temp.ini" deletion instructions,
// "_del_" packages and extraction below the card root with progress.
#include <cstring>

#include "engine/installmanger.h"
#include "engine/updatemanger.h"
#include "engine/zipreader.h"
#include "platform/core/file.h"
#include "platform/core/filesystem.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"

namespace {

constexpr int ZIP_TAIL_SIZE = 260;
constexpr int ZIP_END_RECORD_SIZE = 22;

BOOL EndsWith(const CString& str, const char16_t* pszEnd)
{
    const CString strEnd(pszEnd);
    return str.GetLength() >= strEnd.GetLength() && str.Right(strEnd.GetLength()) == strEnd;
}

BOOL HasParentSegment(const CString& strPath)
{
    int nPos = 0;
    CString strWork = strPath;
    strWork.Replace(u'\\', u'/');
    for (CString strSegment = strWork.Tokenize(u"/", nPos); nPos >= 0; strSegment = strWork.Tokenize(u"/", nPos)) {
        if (strSegment == u"..")
            return TRUE;
    }
    return FALSE;
}

void LogError(const CString& strText) { g_NetLog.WriteLog(strText, LOG_ERROR, __FILE__, __LINE__); }

}  // namespace

BOOL CInstallManger::IsPathBelowRoot(const CString& strRelative)
{
    if (strRelative.IsEmpty() || strRelative[0] == u'/' || strRelative[0] == u'\\')
        return FALSE;
    const char16_t chFirst = strRelative[0];
    const BOOL bLetter = (chFirst >= u'A' && chFirst <= u'Z') || (chFirst >= u'a' && chFirst <= u'z');
    if (strRelative.GetLength() >= 2 && bLetter && strRelative[1] == u':')
        return FALSE;
    CString strWork = strRelative;
    strWork.Replace(u'\\', u'/');
    int nSegments = 0;
    int nPos = 0;
    for (CString strSegment = strWork.Tokenize(u"/", nPos); nPos >= 0; strSegment = strWork.Tokenize(u"/", nPos)) {
        if (strSegment == u"..")
            return FALSE;
        if (strSegment != u".")
            ++nSegments;
    }
    return nSegments > 0;
}

std::string CInstallManger::ReadZipComment(const CString& strPath)
{
    CFile file;
    if (!file.Open(strPath, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
        return std::string();
    char szTail[ZIP_TAIL_SIZE + 1];
    try {
        const ULONGLONG nLength = file.GetLength();
        if (nLength <= ZIP_TAIL_SIZE) {
            file.Close();
            return std::string();
        }
        file.Seek(static_cast<LONGLONG>(nLength - ZIP_TAIL_SIZE), CFile::begin);
        const UINT nRead = file.Read(szTail, ZIP_TAIL_SIZE);
        file.Close();
        if (nRead != ZIP_TAIL_SIZE)
            return std::string();
    } catch (CFileException* e) {
        e->Delete();
        file.Abort();
        return std::string();
    }
    szTail[ZIP_TAIL_SIZE] = 0;
    for (int i = 0; i + 4 <= ZIP_TAIL_SIZE; ++i) {
        if (std::memcmp(szTail + i, "PK\x05\x06", 4) == 0) {
            // The comment runs to the first zero byte; the record's length field is not used.
            if (i + ZIP_END_RECORD_SIZE > ZIP_TAIL_SIZE)
                return std::string();
            return std::string(szTail + i + ZIP_END_RECORD_SIZE);
        }
    }
    return std::string();
}

BOOL CInstallManger::OpenAndCheck(const CString& strPath, CZipReader& zip, BOOL bCheck)
{
    if (!zip.Open(strPath))
        return FALSE;
    if (!bCheck)
        return TRUE;
    ZIP_ENTRY_INFO info;
    for (int i = 0; i < zip.GetCount(); ++i) {
        if (zip.GetItem(i, info) && info.nUncompressedSize > 0 && zip.Test(i) != ZR_OK) {
            LogError(u"Error--Damaged entry " + info.strName + u" in " + strPath);
            zip.Close();
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CInstallManger::OpenZipWithBackup(const CString& strPath, CZipReader& zip, BOOL bCheck)
{
    if (OpenAndCheck(strPath, zip, bCheck))
        return TRUE;
    LogError(u"Error--Open zip file failed, trying its copy: " + strPath);
    const CString strBackup = strPath + u".bk";
    DeleteFile(strPath);
    CopyFile(strBackup, strPath, FALSE);
    if (OpenAndCheck(strPath, zip, bCheck))
        return TRUE;
    // Neither serves: the next run downloads the package again.
    LogError(u"Error--Open zip file failed: " + strPath);
    DeleteFile(strPath);
    DeleteFile(strBackup);
    return FALSE;
}

int CInstallManger::FindZipEntryBySuffix(CZipReader& zip, const CString& strSuffix)
{
    ZIP_ENTRY_INFO info;
    for (int i = 0; i < zip.GetCount(); ++i) {
        if (!zip.GetItem(i, info))
            continue;
        CString strName = info.strName;
        if (strName.GetLength() > strSuffix.GetLength())
            strName = strName.Right(strSuffix.GetLength());
        if (strName.CompareNoCase(strSuffix) == 0)
            return i;
    }
    return -1;
}

void CInstallManger::DeleteInstructedFolder(UPDATE_ITEM* pTask, CString strSegment)
{
    strSegment.Replace(u'\\', u'/');
    if (!strSegment.IsEmpty() && strSegment[0] == u'/')
        strSegment.Delete(0);
    if (!IsPathBelowRoot(strSegment)) {
        LogError(u"Error--Refused DelFolder entry \"" + strSegment + u"\"");
        return;
    }
    const CString strPath = pTask->strCardRoot + strSegment;
    if (FileExists(strPath))
        DeleteFolder(pTask, strPath, TRUE);
}

void CInstallManger::ApplyTempIni(CZipReader& zip, int nIndex, UPDATE_ITEM* pTask)
{
    CString strPath;
    strPath.Format(u"%s%s", pTask->strCardRoot, u"temp.ini");
    const int nError = zip.Extract(nIndex, strPath);
    if (GetFileAttributes(strPath) == INVALID_FILE_ATTRIBUTES)
        return;
    // An instruction file that did not come out whole deletes nothing.
    if (nError == ZR_OK) {
        CString strMin = ReadIniValue(u"DEL", u"MinVerNoNedDeL", u"", strPath);
        strMin.Trim();
        if (!pTask->strCardVersion.IsEmpty() && strMin.CompareNoCase(pTask->strCardVersion) > 0) {
            CString strList = ReadIniValue(u"DEL", u"DelFolder", u"", strPath);
            strList.Trim();
            for (int nBar = strList.Find(u'|'); nBar >= 1; nBar = strList.Find(u'|')) {
                DeleteInstructedFolder(pTask, strList.Left(nBar));
                strList = strList.Mid(nBar + 1);
            }
            if (!strList.IsEmpty())
                DeleteInstructedFolder(pTask, strList);
        }
    } else {
        LogError(u"Error--Cannot extract the deletion instructions to " + strPath);
    }
    DeleteFile(strPath);
}

BOOL CInstallManger::DeleteOldMakeFolder(UPDATE_ITEM* pTask, CString strFolder)
{
    CString strLower = strFolder;
    strLower.MakeLower();
    const CString strMake(u"/scan/make/");
    const int nPos = strLower.Find(strMake, 1);
    if (nPos < 1 || strLower.Find(u'/', nPos + strMake.GetLength() + 1) < 0 || !EndsWith(strLower, u"/"))
        return FALSE;
    if (HasParentSegment(strFolder)) {
        LogError(u"Error--Refused old folder " + strFolder);
        return FALSE;
    }
    if (!FileExists(strFolder))
        return FALSE;
    return DeleteFolder(pTask, strFolder.Left(strFolder.GetLength() - 1), FALSE);
}

int CInstallManger::InstallPackage(UPDATE_ITEM* pTask)
{
    const CString strPackage = pTask->strLocalFile;
    auto fail = [&](const CString& strWhy, CZipReader* pZip) {
        LogError(strWhy);
        if (pZip)
            pZip->Close();
        TakeOutOfActive(pTask);
        ReportFailed(pTask);
        return -1;
    };

    CString strTitle = strPackage.Mid(strPackage.ReverseFind(u'/') + 1);
    strTitle.Trim();
    const BOOL bReplace = strTitle.Left(5).CompareNoCase(u"_del_") == 0 && !pTask->strOldFolder.IsEmpty();
    // A package that may delete installed software is read through before anything is deleted.
    const BOOL bCheck =
        bReplace || !ReadZipComment(strPackage).empty() || !ReadZipComment(strPackage + u".bk").empty();

    pTask->nInstallPercent = 0;
    if (m_pOwner)
        m_pOwner->OnInstallProgress(pTask, 0);

    CZipReader zip;
    if (!OpenZipWithBackup(strPackage, zip, bCheck))
        return fail(u"Error--Open zip file failed: " + strPackage, nullptr);
    if (pTask->strCardRoot.IsEmpty())
        return fail(u"Error--No card root for " + strPackage, &zip);
    const int nCount = zip.GetCount();
    ZIP_ENTRY_INFO info;
    for (int i = 0; i < nCount; ++i) {
        if (zip.GetItem(i, info) && !IsPathBelowRoot(info.strName))
            return fail(u"Error--Refused entry \"" + info.strName + u"\" in " + strPackage, &zip);
    }
    // Read again: the package may now be its ".bk" copy.
    const std::string strComment = ReadZipComment(strPackage);
    const int nInstructions = strComment.empty() ? -1 : FindZipEntryBySuffix(zip, StringToCString(strComment));

    if (bReplace)
        DeleteOldMakeFolder(pTask, pTask->strOldFolder);
    ReportProgress(pTask, 10);
    if (nInstructions >= 0)
        ApplyTempIni(zip, nInstructions, pTask);

    UINT nDone = 0;
    int nResult = 0;
    for (int i = 0; i < nCount; ++i) {
        const int nPercent = static_cast<int>(nDone * 90u / static_cast<UINT>(nCount) + 10u);
        if (nPercent != pTask->nInstallPercent)
            ReportProgress(pTask, nPercent);
        zip.GetItem(i, info);
        if (IsTaskStopped(pTask)) {
            nResult = 1;
            break;
        }
        const CString strTarget = pTask->strCardRoot + info.strName;
        if (EndsWith(strTarget, u"/")) {
            if (GetFileAttributes(strTarget) == INVALID_FILE_ATTRIBUTES)
                CreateFolderPath(strTarget);
            ++nDone;
            continue;
        }
        if (EndsWith(strTarget, u".db") || info.nUncompressedSize < 1) {
            ++nDone;
            continue;
        }
        int nError = zip.Extract(i, strTarget);
        if (nError == ZR_NOFILE) {
            const DWORD dwAttributes = GetFileAttributes(strTarget);
            if (dwAttributes != INVALID_FILE_ATTRIBUTES) {
                SetFileAttributes(strTarget, dwAttributes & ~FILE_ATTRIBUTE_READONLY);
                nError = zip.Extract(i, strTarget);
            }
        }
        if (nError != ZR_OK) {
            CString strWhy;
            strWhy.Format(u"Error--Extract %s to %s failed: 0x%X", info.strName, strTarget, nError);
            return fail(strWhy, &zip);
        }
        ++nDone;
    }
    zip.Close();
    if (nCount > 0) {
        const int nPercent = static_cast<int>(nDone * 100u / static_cast<UINT>(nCount));
        if (nPercent != pTask->nInstallPercent && !IsTaskStopped(pTask))
            ReportProgress(pTask, nPercent);
    }
    return nResult;
}
