// CInstallManger's package installer: the archive comment, "temp.ini" deletion instructions,
// "_del_" packages and extraction below the card root with progress.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "engine/installmanger.h"
#include "engine/updatemanger.h"
#include "engine/zipreader.h"
#include "platform/core/file.h"
#include "platform/core/filesystem.h"
#include "platform/core/rootfolder.h"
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
    RemovePackageFolder(strPath);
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
    CRootFolder root;
    if (!root.Open(pTask->strCardRoot))
        return;
    CString strPath;
    strPath.Format(u"%s%s", pTask->strCardRoot, u"temp.ini");
    // Never written through a link planted in its place; an instruction file that did not come
    // out whole deletes nothing.
    const int nError = zip.ExtractToRoot(nIndex, root, u"temp.ini");
    struct stat st;
    if (nError == ZR_OK && root.Stat(u"temp.ini", st) && S_ISREG(st.st_mode)) {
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
    root.DeleteFile(u"temp.ini");
}

BOOL CInstallManger::DeleteOldMakeFolder(UPDATE_ITEM* pTask, CString strFolder)
{
    CString strLower = strFolder;
    strLower.MakeLower();
    const CString strMake(u"/scan/make/");
    const int nPos = strLower.Find(strMake, 1);
    if (nPos < 1 || strLower.Find(u'/', nPos + strMake.GetLength() + 1) < 0 || !EndsWith(strLower, u"/"))
        return FALSE;
    // Emptied only when it lies below the card root, reached from there without any link.
    const CString& strRoot = pTask->strCardRoot;
    if (HasParentSegment(strFolder) || !IsBelowCardRoot(strFolder, strRoot)) {
        LogError(u"Error--Refused old folder " + strFolder);
        return FALSE;
    }
    CRootFolder root;
    struct stat st;
    if (!root.Open(strRoot) || !root.Stat(strFolder.Mid(strRoot.GetLength()), st))
        return FALSE;
    if (!S_ISDIR(st.st_mode)) {
        LogError(u"Error--Refused old folder (not a folder) " + strFolder);
        return FALSE;
    }
    return DeleteFolder(pTask, strFolder.Left(strFolder.GetLength() - 1), FALSE);
}

BOOL CInstallManger::CheckCardSpace(CZipReader& zip, CRootFolder& root, CString& strWhy)
{
    ULONGLONG nFree = 0;
    ULONGLONG nCluster = 0;
    if (!root.GetFreeSpace(nFree, nCluster)) {
        strWhy = u"cannot read the free space of the card";
        return FALSE;
    }
    if (nCluster == 0)
        nCluster = 1;
    const auto clusters = [nCluster](ULONGLONG n) { return (n + nCluster - 1) / nCluster * nCluster; };
    // What the package writes; a folder takes a cluster of its own.
    ULONGLONG nNeed = 0;
    std::set<std::string> folders;
    ZIP_ENTRY_INFO info;
    for (int i = 0; i < zip.GetCount(); ++i) {
        if (zip.GetItem(i, info) && !EndsWith(info.strName, u"/") && !EndsWith(info.strName, u".db"))
            nNeed += clusters(info.nUncompressedSize);
    }
    for (int i = 0; i < zip.GetCount(); ++i) {
        if (!zip.GetItem(i, info))
            continue;
        // Every folder on the way; the last one seen again costs nothing more.
        const std::string strName = FoldNameCase(info.strName.ToUtf8());
        for (size_t p = strName.rfind('/'); p != std::string::npos && p > 0; p = strName.rfind('/', p - 1)) {
            if (!folders.insert(strName.substr(0, p)).second)
                break;
        }
    }
    nNeed += folders.size() * nCluster;
    if (nNeed <= nFree)
        return TRUE;
    // Less what the files it replaces and the folders that exist hold now.
    ULONGLONG nFreed = 0;
    for (const std::string& strFolder : folders) {
        struct stat st;
        if (!strFolder.empty() && root.Stat(CString::FromUtf8(strFolder), st))
            nFreed += nCluster;
    }
    for (int i = 0; i < zip.GetCount(); ++i) {
        struct stat st;
        if (zip.GetItem(i, info) && !EndsWith(info.strName, u"/") && !EndsWith(info.strName, u".db") &&
            info.nUncompressedSize > 0 && root.Stat(info.strName, st) && S_ISREG(st.st_mode))
            nFreed += clusters(static_cast<ULONGLONG>(st.st_size));
    }
    if (nNeed <= nFreed || nNeed - nFreed <= nFree)
        return TRUE;
    strWhy.Format(u"the card has %llu bytes free, the package needs %llu", nFree, nNeed - nFreed);
    return FALSE;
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
    const BOOL bCheck = bReplace || !ReadZipComment(strPackage).empty() || !ReadZipComment(strPackage + u".bk").empty();

    pTask->nInstallPercent = 0;
    if (m_pOwner)
        m_pOwner->OnInstallProgress(pTask, 0);

    CZipReader zip;
    if (!OpenZipWithBackup(strPackage, zip, bCheck))
        return fail(u"Error--Open zip file failed: " + strPackage, nullptr);
    if (pTask->strCardRoot.IsEmpty())
        return fail(u"Error--No card root for " + strPackage, &zip);
    // The card is opened once; everything below is written from there, and only while its path
    // still names that card. The root itself is never created.
    CRootFolder root;
    if (!root.Open(pTask->strCardRoot))
        return fail(u"Error--Install failed, card removed: " + pTask->strCardRoot, &zip);
    const int nCount = zip.GetCount();
    ZIP_ENTRY_INFO info;
    for (int i = 0; i < nCount; ++i) {
        if (zip.GetItem(i, info) && !IsCardEntryPath(info.strName))
            return fail(u"Error--Refused entry \"" + info.strName + u"\" in " + strPackage, &zip);
    }
    CString strWhy;
    if (!CheckCardSpace(zip, root, strWhy))
        return fail(u"Error--Install refused, " + strWhy + u": " + strPackage, &zip);
    // Read again: the package may now be its ".bk" copy.
    const std::string strComment = ReadZipComment(strPackage);
    const int nInstructions = strComment.empty() ? -1 : FindZipEntryBySuffix(zip, StringToCString(strComment));

    if (bReplace)
        DeleteOldMakeFolder(pTask, pTask->strOldFolder);
    ReportProgress(pTask, 10);
    if (nInstructions >= 0)
        ApplyTempIni(zip, nInstructions, pTask);
    // The deletions above went their own way to the card.
    root.Forget();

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
        if (!root.IsStillThere())
            return fail(u"Error--Install failed, card removed: " + pTask->strCardRoot, &zip);
        const CString strTarget = pTask->strCardRoot + info.strName;
        if (EndsWith(strTarget, u"/")) {
            if (!root.OpenFolder(info.strName, TRUE).IsOpen())
                LogError(u"Error--Create folder " + strTarget + u" failed");
            ++nDone;
            continue;
        }
        if (EndsWith(strTarget, u".db") || info.nUncompressedSize < 1) {
            ++nDone;
            continue;
        }
        const int nError = zip.ExtractToRoot(i, root, info.strName);
        if (nError != ZR_OK) {
            if (!root.IsStillThere())
                return fail(u"Error--Install failed, card removed: " + pTask->strCardRoot, &zip);
            CString strText;
            strText.Format(u"Error--Extract %s to %s failed: 0x%X", info.strName, strTarget, nError);
            return fail(strText, &zip);
        }
        ++nDone;
    }
    zip.Close();
    if (nResult == 0 && !root.IsStillThere())
        return fail(u"Error--Install failed, card removed: " + pTask->strCardRoot, nullptr);
    if (nCount > 0) {
        const int nPercent = static_cast<int>(nDone * 100u / static_cast<UINT>(nCount));
        if (nPercent != pTask->nInstallPercent && !IsTaskStopped(pTask))
            ReportProgress(pTask, nPercent);
    }
    return nResult;
}
