// CInstallManger's package installer: the archive comment, "temp.ini" deletion instructions,
// "_del_" packages and extraction below the card root with progress.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/installmanger.h"
#include "engine/updatemanger.h"
#include "engine/zipreader.h"
#include "platform/core/file.h"
#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"
#include "platform/core/rootfolder.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"
#include "unzip32/packagenames.h"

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

// "temp.ini" is a small settings file; anything larger is not one.
constexpr size_t MAX_INSTRUCTIONS_SIZE = 1 << 20;

BOOL IsFolderEntry(const ZIP_ENTRY_INFO& info) { return EndsWith(info.strName, u"/"); }

// Entries that put a file on the card (".db" entries and empty ones never do).
BOOL IsWrittenFile(const ZIP_ENTRY_INFO& info)
{
    return !IsFolderEntry(info) && !EndsWith(info.strName, u".db") && info.nUncompressedSize > 0;
}

// The file that tells which version a software folder holds: the card scan reads it, so it is
// written only once everything else of the package is on the card.
BOOL IsVersionFile(const CString& strEntry)
{
    return strEntry.Mid(strEntry.ReverseFind(u'/') + 1).CompareNoCase(u"Version.txt") == 0;
}

// The bytes one new name takes in its FAT folder: its long-name entries (13 UTF-16 units each)
// and the short entry.
ULONGLONG FatNameBytes(const CString& strName)
{
    // An upper-case 8.3 name needs no long-name entries.
    const int nDot = strName.Find(u'.');
    const int nBase = nDot < 0 ? strName.GetLength() : nDot;
    const int nExt = nDot < 0 ? 0 : strName.GetLength() - nDot - 1;
    BOOL bShort = nBase >= 1 && nBase <= 8 && nExt <= 3 && (nDot < 0 || nExt > 0);
    for (int i = 0; bShort && i < strName.GetLength(); ++i) {
        const char16_t c = strName[i];
        bShort = (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' ||
            (c == u'.' && i == nDot);
    }
    if (bShort)
        return 32u;
    return 32u * (1u + (static_cast<ULONGLONG>(strName.GetLength()) + 12u) / 13u);
}

// Folders by their identity on the card (device and inode), whatever name reached them.
typedef std::set<std::pair<dev_t, ino_t>> FOLDER_IDS;

BOOL IsInFolders(const CFolderHandle& folder, const FOLDER_IDS& folders)
{
    struct stat st;
    return folder.IsOpen() && fstat(folder.Fd(), &st) == 0 && folders.count({st.st_dev, st.st_ino}) > 0;
}

// What the files a folder deletion removes hold now (the names it keeps are left out). A folder
// already counted (named twice, or below another emptied folder) counts nothing more.
void CountDeletedFiles(const CFolderHandle& folder, ULONGLONG nCluster, ULONGLONG& nBytes, FOLDER_IDS& counted,
                       int nDepth)
{
    struct stat st;
    if (nDepth > 256 || fstat(folder.Fd(), &st) != 0 || !counted.emplace(st.st_dev, st.st_ino).second)
        return;
    std::vector<CFolderHandle::ENTRY> entries;
    if (!folder.List(entries))
        return;
    for (const CFolderHandle::ENTRY& e : entries) {
        if (e.bFolder) {
            const CFolderHandle sub = folder.OpenSub(e.strRawName);
            if (sub.IsOpen())
                CountDeletedFiles(sub, nCluster, nBytes, counted, nDepth + 1);
            continue;
        }
        if (!CUpdateManageBase::IsShortName(e) && fstatat(folder.Fd(), e.strRawName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            nBytes += (static_cast<ULONGLONG>(st.st_size) + nCluster - 1) / nCluster * nCluster;
    }
}

// A folder below the card root written one way: "/" between its names, no "." or empty piece.
CString NormalFolder(CString strRelative)
{
    strRelative.Replace(u'\\', u'/');
    CString strNormal;
    for (const CString& strPiece : SplitEntryPath(strRelative))
        strNormal += (strNormal.IsEmpty() ? u"" : u"/") + strPiece;
    return strNormal;
}

// Whether a read-only file on the card can be written: its flag cleared by its owner, or the
// file deleted and written anew where its folder allows it. Nothing is changed here.

}  // namespace

namespace {

// What the whole-package check found.
enum PACKAGE_CHECK : int {
    PACKAGE_OK,
    PACKAGE_DAMAGED,  // missing, or not a readable, intact zip: its ".bk" copy may serve
    PACKAGE_REFUSED,  // a link, a FIFO, a device or no access: changed by no one here
    PACKAGE_STOPPED,  // the task was asked to stop during the check
};

// The comment of the end record found in an archive's last bytes: it runs to the first zero byte
// (the record's length field is not used).
std::string CommentInTail(const std::string& strTail)
{
    for (size_t i = 0; i + 4 <= strTail.size(); ++i) {
        if (strTail.compare(i, 4, "PK\x05\x06") == 0) {
            if (i + ZIP_END_RECORD_SIZE > strTail.size())
                return std::string();
            return std::string(strTail.c_str() + i + ZIP_END_RECORD_SIZE);
        }
    }
    return std::string();
}

}  // namespace

std::string CInstallManger::ReadZipComment(const CString& strPath)
{
    CFile file;
    if (!file.Open(strPath, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary))
        return std::string();
    std::string strTail(ZIP_TAIL_SIZE, '\0');
    try {
        const ULONGLONG nLength = file.GetLength();
        if (nLength <= ZIP_TAIL_SIZE) {
            file.Close();
            return std::string();
        }
        file.Seek(static_cast<LONGLONG>(nLength - ZIP_TAIL_SIZE), CFile::begin);
        const UINT nRead = file.Read(strTail.data(), ZIP_TAIL_SIZE);
        file.Close();
        if (nRead != ZIP_TAIL_SIZE)
            return std::string();
    } catch (CFileException* e) {
        e->Delete();
        file.Abort();
        return std::string();
    }
    return CommentInTail(strTail);
}

std::string CInstallManger::ReadZipComment(const CZipReader& zip)
{
    std::string strTail;
    return zip.ReadTail(ZIP_TAIL_SIZE, strTail) ? CommentInTail(strTail) : std::string();
}

int CInstallManger::OpenAndCheck(const CString& strPath, CZipReader& zip, BOOL bCheck, UPDATE_ITEM* pTask)
{
    if (!zip.Open(strPath)) {
        if (zip.GetOpenFault() != ZF_MISSING)
            LogError(u"Error--Package refused, " + zip.GetOpenFaultText() + u": " + strPath);
        return zip.GetOpenFault() == ZF_REFUSED ? PACKAGE_REFUSED : PACKAGE_DAMAGED;
    }
    return bCheck ? TestWholePackage(strPath, zip, pTask) : PACKAGE_OK;
}

int CInstallManger::TestWholePackage(const CString& strPath, CZipReader& zip, UPDATE_ITEM* pTask)
{
    // Pause and the exit end the check at once: between entries and inside a long one.
    const auto stop = [pTask] { return pTask && IsTaskStopped(pTask); };
    ZIP_ENTRY_INFO info;
    for (int i = 0; i < zip.GetCount(); ++i) {
        const int nResult = i > 0 && stop() ? ZR_STOPPED : zip.Test(i, stop);
        if (nResult == ZR_STOPPED) {
            zip.Close();
            return PACKAGE_STOPPED;
        }
        if (nResult != ZR_OK) {
            zip.GetItem(i, info);
            LogError(u"Error--Damaged entry " + info.strName + u" in " + strPath);
            zip.Close();
            return PACKAGE_DAMAGED;
        }
    }
    return PACKAGE_OK;
}

BOOL CInstallManger::OpenZipWithBackup(const CString& strPath, CZipReader& zip, BOOL bCheck, UPDATE_ITEM* pTask)
{
    int nCheck = OpenAndCheck(strPath, zip, bCheck, pTask);
    // Only damage is mended from the copy: a refused file or a stop leaves both files as they are.
    if (nCheck != PACKAGE_DAMAGED)
        return nCheck == PACKAGE_OK;
    LogError(u"Error--Open zip file failed, trying its copy: " + strPath);
    const CString strBackup = strPath + u".bk";
    DeleteFile(strPath);
    if (!CopyFile(strBackup, strPath, FALSE) &&
        (GetLastError() == ERROR_CANT_ACCESS_FILE || GetLastError() == ERROR_CANT_RESOLVE_FILENAME)) {
        LogError(u"Error--Package copy refused (a link or not a regular file): " + strBackup);
        return FALSE;
    }
    nCheck = OpenAndCheck(strPath, zip, bCheck, pTask);
    if (nCheck != PACKAGE_DAMAGED)
        return nCheck == PACKAGE_OK;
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

BOOL CInstallManger::DeleteBelowRoot(UPDATE_ITEM* pTask, CRootFolder& root, CString strRelative, BOOL bRemoveDir,
                                     int* pCardError)
{
    int nCardErrorHere = 0;
    int& nCardError = pCardError ? *pCardError : nCardErrorHere;
    nCardError = 0;
    if (pTask && IsTaskStopped(pTask))
        return FALSE;
    while (!strRelative.IsEmpty() && strRelative[strRelative.GetLength() - 1] == u'/')
        strRelative.Delete(strRelative.GetLength() - 1);
    const CString strPath = root.GetPath() + strRelative;
    g_NetLog.WriteLog(strPath + u"-----delete", LOG_INFORMATION, __FILE__, __LINE__);
    if (strRelative.IsEmpty())
        return FALSE;
    // Only the card the install opened; never whatever its path names now.
    if (!root.IsStillThere()) {
        LogError(u"Error--Card removed, nothing deleted: " + strPath);
        nCardError = ENODEV;
        return FALSE;
    }
    CFolderHandle parent;
    std::string strName;
    if (!root.OpenParent(strRelative, FALSE, parent, strName))
        return errno == ENOENT && root.IsStillThere();
    root.Forget();
    return DeleteFolderIn(pTask, parent, strName, strPath, bRemoveDir, &root, &nCardError) && nCardError == 0;
}

CString CInstallManger::InstructedFolder(CString strSegment)
{
    strSegment.Replace(u'\\', u'/');
    if (!strSegment.IsEmpty() && strSegment[0] == u'/')
        strSegment.Delete(0);
    if (!IsPathBelowRoot(strSegment)) {
        LogError(u"Error--Refused DelFolder entry \"" + strSegment + u"\"");
        return CString();
    }
    return NormalFolder(strSegment);
}

BOOL CInstallManger::DeleteInstructedFolder(UPDATE_ITEM* pTask, CRootFolder& root, CString strSegment, int* pCardError)
{
    const CString strRelative = InstructedFolder(strSegment);
    struct stat st;
    if (strRelative.IsEmpty() || !root.Stat(strRelative, st))
        return TRUE;
    return DeleteBelowRoot(pTask, root, strRelative, TRUE, pCardError);
}

std::vector<CString> CInstallManger::InstructedFolders(const std::string& strIni, const UPDATE_ITEM* pTask)
{
    std::vector<CString> folders;
    CString strMin = ReadIniValueFromBytes(u"DEL", u"MinVerNoNedDeL", u"", strIni);
    strMin.Trim();
    if (pTask->strCardVersion.IsEmpty() || strMin.CompareNoCase(pTask->strCardVersion) <= 0)
        return folders;
    CString strList = ReadIniValueFromBytes(u"DEL", u"DelFolder", u"", strIni);
    strList.Trim();
    for (int nBar = strList.Find(u'|'); nBar >= 1; nBar = strList.Find(u'|')) {
        folders.push_back(strList.Left(nBar));
        strList = strList.Mid(nBar + 1);
    }
    if (!strList.IsEmpty())
        folders.push_back(strList);
    return folders;
}

void CInstallManger::ApplyTempIni(CZipReader& zip, int nIndex, UPDATE_ITEM* pTask)
{
    CRootFolder root;
    if (root.Open(pTask->strCardRoot))
        ApplyTempIni(zip, nIndex, pTask, root);
}

void CInstallManger::ApplyTempIni(CZipReader& zip, int nIndex, UPDATE_ITEM* pTask, CRootFolder& root, int* pCardError)
{
    int nCardErrorHere = 0;
    int& nCardError = pCardError ? *pCardError : nCardErrorHere;
    nCardError = 0;
    if (!root.IsStillThere()) {
        LogError(u"Error--Card removed, no deletion instructions applied: " + pTask->strCardRoot);
        nCardError = ENODEV;
        return;
    }
    // The instructions are read from the package's bytes: no copy is written to the card first,
    // so a full card still gets the deletions that make its room, and a pull leaves nothing
    // behind. Instructions that do not come out whole delete nothing.
    std::string strIni;
    if (zip.ExtractToString(nIndex, strIni, MAX_INSTRUCTIONS_SIZE) == ZR_OK) {
        for (const CString& strFolder : InstructedFolders(strIni, pTask)) {
            DeleteInstructedFolder(pTask, root, strFolder, &nCardError);
            if (nCardError != 0)
                return;
        }
    } else {
        LogError(u"Error--Cannot read the deletion instructions of " + pTask->strLocalFile);
    }
    // The copy an earlier version left at the card root goes, as itself (a link, a FIFO or a
    // device node is never opened).
    if (root.IsStillThere())
        root.DeleteFile(u"temp.ini");
}

// The old software folder below the card root ("" when it is not one that may be emptied).
CString CInstallManger::OldMakeFolder(UPDATE_ITEM* pTask, const CString& strFolder)
{
    CString strLower = strFolder;
    strLower.MakeLower();
    const CString strMake(u"/scan/make/");
    const int nPos = strLower.Find(strMake, 1);
    if (nPos < 1 || strLower.Find(u'/', nPos + strMake.GetLength() + 1) < 0 || !EndsWith(strLower, u"/"))
        return CString();
    const CString& strRoot = pTask->strCardRoot;
    if (HasParentSegment(strFolder) || !IsBelowCardRoot(strFolder, strRoot)) {
        LogError(u"Error--Refused old folder " + strFolder);
        return CString();
    }
    return strFolder.Mid(strRoot.GetLength());
}

BOOL CInstallManger::DeleteOldMakeFolder(UPDATE_ITEM* pTask, CString strFolder)
{
    CRootFolder root;
    return root.Open(pTask->strCardRoot) && DeleteOldMakeFolder(pTask, strFolder, root);
}

BOOL CInstallManger::DeleteOldMakeFolder(UPDATE_ITEM* pTask, CString strFolder, CRootFolder& root, int* pCardError)
{
    if (pCardError)
        *pCardError = 0;
    // Emptied only when it lies below the card root, reached from there without any link.
    const CString strRelative = OldMakeFolder(pTask, strFolder);
    struct stat st;
    if (strRelative.IsEmpty() || !root.Stat(strRelative, st))
        return FALSE;
    if (!S_ISDIR(st.st_mode)) {
        LogError(u"Error--Refused old folder (not a folder) " + strFolder);
        return FALSE;
    }
    return DeleteBelowRoot(pTask, root, strRelative, FALSE, pCardError);
}

BOOL CInstallManger::CheckPackageOnCard(CZipReader& zip, CRootFolder& root, const std::vector<CString>& vecEmptied,
                                        CString& strWhy)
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
    const BOOL bFat = root.IsFat();

    // What the card holds of each name of the package's tree (CPackageNames numbers them).
    struct ON_CARD {
        std::string strOnCard;  // the name found on the card
        bool bOnCard = false;
        ULONGLONG nAdded = 0;  // bytes of the new names in this folder
    };
    CPackageNames names(root);
    std::vector<ON_CARD> nodes(1);
    nodes[0].bOnCard = true;

    // What the deletions before the extraction free (they run only once this check passed). The
    // card itself tells which folders are the same, however the package spells them.
    FOLDER_IDS emptied;
    ULONGLONG nFreed = 0;
    for (const CString& strFolder : vecEmptied) {
        const CFolderHandle folder = root.OpenFolder(NormalFolder(strFolder), FALSE);
        if (folder.IsOpen())
            CountDeletedFiles(folder, nCluster, nFreed, emptied, 0);
    }

    ULONGLONG nNeed = 0;
    ZIP_ENTRY_INFO info;
    std::vector<CPackageNames::STEP> steps;
    for (int i = 0; i < zip.GetCount(); ++i) {
        if (!zip.GetItem(i, info))
            continue;
        const BOOL bFile = IsWrittenFile(info);
        if (!bFile && !IsFolderEntry(info))
            continue;
        if (!names.Add(info.strName, bFile, strWhy, &steps))
            return FALSE;
        nodes.resize(names.Count());
        const std::vector<CString> pieces = SplitEntryPath(info.strName);
        uint32_t nNode = 0;
        CFolderHandle folder = root.OpenFolder(u"", FALSE);
        for (size_t p = 0; p < steps.size(); ++p) {
            const CString& strPiece = pieces[p];
            const bool bLast = p + 1 == steps.size();
            const bool bWantFile = bLast && bFile;
            const uint32_t nChild = steps[p].nNode;
            if (steps[p].bNew) {
                ON_CARD& child = nodes[nChild];
                struct stat st;
                if (nodes[nNode].bOnCard && folder.IsOpen() &&
                    root.LookUp(folder, names.Node(nChild).strName, st, child.strOnCard)) {
                    child.bOnCard = true;
                    const CString strAt = root.GetPath() + info.strName.Left(260);
                    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
                        strWhy = u"something that is neither a file nor a folder is in the way: " + strAt;
                        return FALSE;
                    }
                    if (bWantFile && S_ISDIR(st.st_mode)) {
                        strWhy = u"a folder is where the package puts a file: " + strAt;
                        return FALSE;
                    }
                    if (!bWantFile && S_ISREG(st.st_mode)) {
                        strWhy = u"a file is where the package needs a folder: " + strAt;
                        return FALSE;
                    }
                    if (bWantFile && !folder.CanReplaceReadOnly(child.strOnCard, st)) {
                        strWhy = u"a read-only file of another owner cannot be replaced: " + strAt;
                        return FALSE;
                    }
                    // Emptied before the extraction already, unless it keeps its short name.
                    if (bWantFile && !(strPiece.GetLength() > 4 && IsInFolders(folder, emptied)))
                        nFreed += clusters(static_cast<ULONGLONG>(st.st_size));
                } else {
                    nodes[nNode].nAdded += bFat ? FatNameBytes(strPiece) : 0;
                }
            }
            if (!bLast) {
                folder = nodes[nChild].bOnCard && folder.IsOpen() ? folder.OpenSub(nodes[nChild].strOnCard)
                                                                  : CFolderHandle();
            }
            nNode = nChild;
        }
        if (bFile)
            nNeed += clusters(info.nUncompressedSize);
    }
    for (size_t n = 1; n < nodes.size(); ++n) {
        const ON_CARD& node = nodes[n];
        if (names.Node(static_cast<uint32_t>(n)).bFile)
            continue;
        if (!node.bOnCard)
            nNeed += bFat ? clusters(64 + node.nAdded) : nCluster;  // "." and ".." first
        else if (node.nAdded > 0)
            nNeed += clusters(node.nAdded);
    }
    if (nodes[0].nAdded > 0)
        nNeed += clusters(nodes[0].nAdded);
    if (nNeed <= nFree + nFreed)
        return TRUE;
    strWhy.Format(u"the card has %llu bytes free and %llu to be freed, the package needs %llu", nFree, nFreed, nNeed);
    return FALSE;
}

int CInstallManger::InstallPackage(UPDATE_ITEM* pTask) { return InstallPackage(pTask, FALSE); }

int CInstallManger::InstallPackage(UPDATE_ITEM* pTask, BOOL bFromCopy)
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

    pTask->nInstallPercent = 0;
    if (m_pOwner)
        m_pOwner->OnInstallProgress(pTask, 0);

    // The package's structure is checked at its open (entries whose data overlap, sizes no
    // deflate can produce), then whether the card can take it, and only then is every entry read
    // through (data, CRC, declared sizes): nothing is inflated for what the card could never hold.
    CZipReader zip;
    if (!OpenZipWithBackup(strPackage, zip, FALSE, pTask))
        return IsTaskStopped(pTask) ? 1 : fail(u"Error--Open zip file failed: " + strPackage, nullptr);
    if (pTask->strCardRoot.IsEmpty())
        return fail(u"Error--No card root for " + strPackage, &zip);
    // The card is opened once; every step below works from there, and only while its path
    // still names that card. The root itself is never created.
    CRootFolder root;
    if (!root.Open(pTask->strCardRoot))
        return fail(u"Error--Install failed, card removed: " + pTask->strCardRoot, &zip);
    // One clear failure rather than one per file the deletions could not remove.
    if (root.IsReadOnly())
        return fail(u"Error--Install refused, the card is read-only (is its lock switch set?): " + pTask->strCardRoot,
                    &zip);
    const int nCount = zip.GetCount();
    ZIP_ENTRY_INFO info;
    for (int i = 0; i < nCount; ++i) {
        if (zip.GetItem(i, info) && !IsCardEntryPath(info.strName))
            return fail(u"Error--Refused entry \"" + info.strName + u"\" in " + strPackage, &zip);
    }
    // From the archive open: the package may now be its ".bk" copy.
    const std::string strComment = ReadZipComment(zip);
    const int nInstructions = strComment.empty() ? -1 : FindZipEntryBySuffix(zip, StringToCString(strComment));
    // What the deletions will empty, for the free space.
    std::vector<CString> vecEmptied;
    if (bReplace) {
        const CString strOld = OldMakeFolder(pTask, pTask->strOldFolder);
        if (!strOld.IsEmpty())
            vecEmptied.push_back(NormalFolder(strOld));
    }
    if (nInstructions >= 0) {
        std::string strIni;
        if (zip.ExtractToString(nInstructions, strIni, MAX_INSTRUCTIONS_SIZE) == ZR_OK) {
            for (const CString& strFolder : InstructedFolders(strIni, pTask)) {
                const CString strRelative = InstructedFolder(strFolder);
                if (!strRelative.IsEmpty())
                    vecEmptied.push_back(strRelative);
            }
        }
    }
    CString strWhy;
    if (!CheckPackageOnCard(zip, root, vecEmptied, strWhy))
        return fail(u"Error--Install refused, " + strWhy + u": " + strPackage, &zip);
    const int nTest = TestWholePackage(strPackage, zip, pTask);
    if (nTest == PACKAGE_STOPPED)
        return 1;
    if (nTest != PACKAGE_OK) {
        // A damaged package is mended from its ".bk" copy, which then goes through every check
        // from the start; nothing has changed on the card yet.
        if (bFromCopy || !OpenZipWithBackup(strPackage, zip, TRUE, pTask))
            return IsTaskStopped(pTask) ? 1 : fail(u"Error--Open zip file failed: " + strPackage, &zip);
        zip.Close();
        return InstallPackage(pTask, TRUE);
    }

    // A deletion the card ended (gone, or no longer taking changes) ends the install: its one
    // record is written.
    int nCardError = 0;
    if (bReplace)
        DeleteOldMakeFolder(pTask, pTask->strOldFolder, root, &nCardError);
    if (nCardError == 0)
        ReportProgress(pTask, 10);
    if (nCardError == 0 && nInstructions >= 0)
        ApplyTempIni(zip, nInstructions, pTask, root, &nCardError);
    // The deletions above changed folders behind the kept listings.
    root.Forget();
    if (nCardError == EROFS)
        return fail(u"Error--Install failed, the card takes no more changes: " + pTask->strCardRoot, &zip);
    if (nCardError != 0 || !root.IsStillThere())
        return fail(u"Error--Install failed, card removed: " + pTask->strCardRoot, &zip);

    // The version files come last: a failure before them leaves the old version on the card.
    std::vector<int> order;
    std::vector<int> versions;
    order.reserve(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i) {
        const BOOL bVersion = zip.GetItem(i, info) && !IsFolderEntry(info) && IsVersionFile(info.strName);
        (bVersion ? versions : order).push_back(i);
    }
    order.insert(order.end(), versions.begin(), versions.end());

    UINT nDone = 0;
    int nResult = 0;
    for (const int i : order) {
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
        if (!IsWrittenFile(info)) {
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
    // "Installed" only once it is all on the card (and before the package may go).
    if (nResult == 0 && !root.Flush()) {
        const CString strError = CString::FromUtf8(strerror(errno));
        return fail(u"Error--Install failed, the card did not take the files (" + strError + u"): " +
                        pTask->strCardRoot,
                    nullptr);
    }
    if (nCount > 0) {
        const int nPercent = static_cast<int>(nDone * 100u / static_cast<UINT>(nCount));
        if (nPercent != pTask->nInstallPercent && !IsTaskStopped(pTask))
            ReportProgress(pTask, nPercent);
    }
    return nResult;
}
