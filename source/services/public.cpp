// Shared helpers: program folder, settings files, file tests, drives, list files, folder lists.
#include "services/public.h"

#include <cstring>

#include "platform/core/codepage.h"
#include "platform/core/drives.h"
#include "platform/core/file.h"
#include "platform/core/filereplace.h"
#include "platform/core/filesystem.h"
#include "platform/core/module.h"
#include "platform/core/process.h"
#include "platform/core/thread.h"
#include "platform/core/wholefile.h"
#include "platform/ui/msgbox.h"
#include "services/codepage.h"

namespace {

// The executable's folder with its trailing "/". The whole path is used: Linux paths may be
// longer than the 260 characters of the original buffer. Everything the program keeps there
// (settings, "Log", "Update Files", downloads, records, passwords) is reached through the file
// layer without following a link below it.
CString ReadModuleDir()
{
    CString strPath = GetModuleFilePath();
    int nSlash = strPath.ReverseFind(u'/');
    CString strDir = nSlash >= 0 ? strPath.Left(nSlash + 1) : strPath;
    if (nSlash >= 0)
        AddConfiningFolder(strDir);
    return strDir;
}

// ---- Settings files -------------------------------------------------------------------------

enum LOCATE_RESULT { LOCATE_NO_HEADER, LOCATE_NO_KEY, LOCATE_NO_LINE_END, LOCATE_FOUND };

struct LOCATION {
    size_t nBody = 0;        // first character behind the header's "\r\n"
    size_t nValueStart = 0;  // first character of the value
    size_t nValueEnd = 0;    // the "\r\n" that ends it
};

// The end of the section that starts at nBody: the first line that begins with "[".
size_t SectionEnd(const std::u16string& text, size_t nBody)
{
    if (nBody < text.size() && text[nBody] == u'[')
        return nBody;
    size_t nPos = text.find(u"\r\n[", nBody);
    return nPos == std::u16string::npos ? text.size() : nPos + 2;
}

// Finds key + "=" at the start of a line of the section's body, so that a key never matches
// the tail of a longer key nor an entry of a later section.
size_t FindKey(const std::u16string& text, size_t nBody, const std::u16string& strKeyEq)
{
    const size_t nEnd = SectionEnd(text, nBody);
    for (size_t nPos = text.find(strKeyEq, nBody); nPos != std::u16string::npos && nPos < nEnd;
         nPos = text.find(strKeyEq, nPos + 1)) {
        if (nPos == nBody || text[nPos - 1] == u'\n')
            return nPos + strKeyEq.size() <= nEnd ? nPos : std::u16string::npos;
    }
    return std::u16string::npos;
}

LOCATE_RESULT LocateEntry(const std::u16string& text, const CString& strSection, const CString& strKey, LOCATION& loc)
{
    const std::u16string strHeader = u"[" + strSection.str() + u"]\r\n";
    size_t nHeader = text.find(strHeader);
    if (nHeader == std::u16string::npos)
        return LOCATE_NO_HEADER;
    loc.nBody = nHeader + strSection.str().size() + 4;
    size_t nKey = FindKey(text, loc.nBody, strKey.str() + u"=");
    if (nKey == std::u16string::npos)
        return LOCATE_NO_KEY;
    size_t nLineEnd = text.find(u"\r\n", nKey + 1);
    if (nLineEnd == std::u16string::npos)
        return LOCATE_NO_LINE_END;
    loc.nValueStart = nKey + strKey.str().size() + 1;
    loc.nValueEnd = nLineEnd;
    return LOCATE_FOUND;
}

// The text of a settings file's bytes (UTF-16LE), up to its first zero.
std::u16string DecodeIniText(const std::string& bytes)
{
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    const size_t nZero = text.find(u'\0');
    if (nZero != std::u16string::npos)
        text.resize(nZero);
    return text;
}

std::string ToUtf16LeBytes(const std::u16string& text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t ch : text) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>(ch >> 8);
    }
    return bytes;
}

// Replaced whole, so that a failure midway (a full or removed card) leaves the old file as it
// was; a link at the name is replaced, never written through.
BOOL ReplaceFileContents(const CString& strPath, const std::u16string& text)
{
    const std::string bytes = ToUtf16LeBytes(text);
    return ReplaceFileSafely(strPath, bytes.data(), bytes.size(), REPLACE_SHARED);
}

bool IsDotsName(const CString& strName)
{
    return strName.CompareNoCase(u".") == 0 || strName.CompareNoCase(u"..") == 0;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

CString GetModuleDir()
{
    static CString s_strModuleDir;
    if (s_strModuleDir.IsEmpty())
        s_strModuleDir = ReadModuleDir();
    return s_strModuleDir;
}

CString& GetAppDir()
{
    static CString s_strAppDir;
    if (s_strAppDir.IsEmpty())
        s_strAppDir = ReadModuleDir();
    return s_strAppDir;
}

CString ReadIniValue(CString strSection, CString strKey, CString strDefault, CString strPath)
{
    if (strSection.IsEmpty() || strKey.IsEmpty() || strPath.IsEmpty())
        return strDefault;
    CFile file;
    if (!file.Open(strPath, CFile::modeRead | CFile::shareExclusive))
        return strDefault;
    std::string bytes;
    const BOOL bRead = ReadWholeFile(file, bytes, MAX_SETTINGS_FILE_BYTES);
    // Only read: nothing is lost when the close fails.
    file.Abort();
    return bRead ? ReadIniValueFromBytes(strSection, strKey, strDefault, bytes) : strDefault;
}

CString ReadIniValueFromBytes(CString strSection, CString strKey, CString strDefault, const std::string& strBytes)
{
    if (strSection.IsEmpty() || strKey.IsEmpty() || strBytes.empty())
        return strDefault;
    const std::u16string text = DecodeIniText(strBytes);
    LOCATION loc;
    if (LocateEntry(text, strSection, strKey, loc) != LOCATE_FOUND)
        return strDefault;
    return CString(text.substr(loc.nValueStart, loc.nValueEnd - loc.nValueStart));
}

BOOL WriteIniValue(CString strSection, CString strKey, CString strValue, CString strPath)
{
    if (strSection.IsEmpty() || strKey.IsEmpty() || strValue.IsEmpty() || strPath.IsEmpty())
        return FALSE;
    // A settings file that is a link is none of ours: nothing is read or written through it.
    // (This file is also part of the text library, which has no log: the caller reports FALSE.)
    if (IsSymbolicLink(strPath))
        return FALSE;
    const std::u16string strHeader = u"[" + strSection.str() + u"]\r\n";
    const std::u16string strEntry = strKey.str() + u"=" + strValue.str() + u"\r\n";
    // The target stays open without sharing until the new text has replaced it, so a second
    // call meanwhile fails instead of interleaving. It is never created by the open (that would
    // follow a link planted meanwhile); a missing file is created by the replacement.
    CFile file;
    CFileException error;
    if (!file.Open(strPath, CFile::modeReadWrite | CFile::modeNoTruncate | CFile::shareExclusive, &error)) {
        if (error.m_cause != CFileException::fileNotFound)
            return FALSE;
        return ReplaceFileContents(strPath, strHeader + strEntry);
    }
    if (!IsOpenFileAtPath(file.m_hFile, strPath)) {
        file.Abort();
        return FALSE;
    }
    // A damaged (oversized) file is left as it is: FALSE, and nothing of it is lost.
    std::string bytes;
    if (!ReadWholeFile(file, bytes, MAX_SETTINGS_FILE_BYTES)) {
        file.Abort();
        return FALSE;
    }
    std::u16string text;
    if (bytes.empty()) {
        text = strHeader + strEntry;
    } else {
        text = DecodeIniText(bytes);
        LOCATION loc;
        switch (LocateEntry(text, strSection, strKey, loc)) {
            case LOCATE_NO_HEADER: text += strHeader + strEntry; break;
            case LOCATE_NO_KEY: text.insert(loc.nBody, strEntry); break;
            case LOCATE_NO_LINE_END: file.Abort(); return FALSE;
            case LOCATE_FOUND: text.replace(loc.nValueStart, loc.nValueEnd - loc.nValueStart, strValue.str()); break;
        }
    }
    const BOOL bWritten = ReplaceFileContents(file.GetFilePath(), text);
    // Held until the new text is in place; the old file is replaced, so its close loses nothing.
    file.Abort();
    return bWritten;
}

BOOL IsOwnPackageName(const CString& strName)
{
    CString strUpper = strName;
    strUpper.MakeUpper();
    return strUpper.Find(u"RI ZEDU") >= 0;
}

BOOL FileExists(CString strPath) { return GetFileAttributes(strPath) != INVALID_FILE_ATTRIBUTES; }

BOOL MakeFileWritable(CString strPath)
{
    DWORD dwAttributes = GetFileAttributes(strPath);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        return FALSE;
    if (!(dwAttributes & FILE_ATTRIBUTE_READONLY))
        return TRUE;
    SetFileAttributes(strPath,
                      (dwAttributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM)) | FILE_ATTRIBUTE_NORMAL);
    return FALSE;
}

BOOL ReadFirstLine(CString strPath, CString& strLine)
{
    strLine.Empty();
    // At most 255 characters are returned, which no code page makes from more than 4 bytes
    // each: reading stops there, so a file without line end is not read whole.
    constexpr size_t kMaxChars = 255;
    constexpr size_t kMaxBytes = kMaxChars * 4;
    // Card files: a link or anything but a regular file (a FIFO would never answer) is refused.
    std::string strBytes;
    if (!ReadFileHeadNoFollow(strPath, strBytes, kMaxBytes))
        return FALSE;
    const size_t nEnd = strBytes.find_first_of("\r\n");
    if (nEnd != std::string::npos)
        strBytes.resize(nEnd);
    std::u16string wide = MultiByteToWide(static_cast<UINT>(g_nCodePage), strBytes);
    // A longer line keeps its first 255 characters (the original buffer's room).
    if (wide.size() > kMaxChars)
        wide.resize(kMaxChars);
    size_t nZero = wide.find(u'\0');
    if (nZero != std::u16string::npos)
        wide.resize(nZero);
    strLine = CString(wide);
    return TRUE;
}

BOOL ReadTextFile(CString strPath, std::string& strText)
{
    strText.clear();
    // Throws CFileException* when the file cannot be opened, as callers of the class library
    // expect; ReadFileToList turns that into FALSE.
    CFile file(strPath, CFile::modeRead | CFile::shareDenyNone);
    std::string strBytes;
    const BOOL bRead = ReadWholeFile(file, strBytes, MAX_LIST_FILE_BYTES);
    file.Abort();
    // The lines are kept as bytes: widening and narrowing again with the same ANSI code page
    // gives the same bytes for every valid line, and keeps the others unchanged.
    if (bRead)
        strText = TextFileLines(strBytes);
    return bRead;
}

std::string TextFileLines(const std::string& strBytes)
{
    std::string strText;
    strText.reserve(strBytes.size() + 1);
    size_t nPos = 0;
    while (nPos < strBytes.size()) {
        const size_t nEnd = strBytes.find('\n', nPos);
        size_t nLineEnd = nEnd == std::string::npos ? strBytes.size() : nEnd;
        if (nEnd != std::string::npos && nLineEnd > nPos && strBytes[nLineEnd - 1] == '\r')
            --nLineEnd;
        strText.append(strBytes, nPos, nLineEnd - nPos);
        strText += '\n';
        nPos = nEnd == std::string::npos ? strBytes.size() : nEnd + 1;
    }
    return strText;
}

BOOL SplitString(std::string strText, std::string strSep, std::list<std::string>& lstOut)
{
    if (strText.empty())
        return FALSE;
    lstOut.clear();
    if (strSep.empty())
        return FALSE;
    size_t nPos = 0;
    for (size_t nFound = strText.find(strSep, nPos); nFound != std::string::npos; nFound = strText.find(strSep, nPos)) {
        lstOut.push_back(strText.substr(nPos, nFound - nPos));
        nPos = nFound + strSep.size();
    }
    return lstOut.empty() ? FALSE : TRUE;
}

BOOL ReadFileToList(CString strPath, std::list<std::string>& lstOut, std::string strSep)
{
    std::string strText;
    try {
        if (!ReadTextFile(strPath, strText))
            return FALSE;
    } catch (CFileException* e) {
        // A file that vanished after the caller's FileExists, or cannot be read: a failure,
        // never the end of the program.
        e->Delete();
        return FALSE;
    }
    return SplitString(strText, strSep, lstOut);
}

BOOL WriteListToFile(CString strPath, const std::list<std::string>& lstItems, std::string strSep)
{
    CStdioFile file;
    if (!file.Open(strPath, CFile::modeWrite | CFile::modeCreate | CFile::shareDenyNone | CFile::typeText))
        return FALSE;
    try {
        std::string strAll;
        for (const std::string& strItem : lstItems) {
            strAll += strItem;
            strAll += strSep;
        }
        if (!strAll.empty()) {
            file.WriteString(strAll);
            file.Flush();
        }
        // A failed close loses data on the card as surely as a failed write.
        file.Close();
        return TRUE;
    } catch (CFileException* e) {
        e->Delete();
        file.Abort();
        return FALSE;
    }
}

BOOL ListContainsNoCase(const std::list<std::string>& lstItems, std::string strText)
{
    for (const std::string& strItem : lstItems) {
        if (strItem.size() != strText.size())
            continue;
        bool bEqual = true;
        for (size_t i = 0; i < strItem.size() && bEqual; ++i)
            bEqual = FoldAscii(strItem[i]) == FoldAscii(strText[i]);
        if (bEqual)
            return TRUE;
    }
    return FALSE;
}

void ListSubFolders(CString strFolder, std::list<CString>& lstOut, std::list<CString>* pUndecoded)
{
    CFileFind finder;
    BOOL bMore = finder.FindFile(strFolder + u"*.*");
    if (pUndecoded) {
        for (const CString& strName : finder.GetUndecodedNames())
            pUndecoded->push_back(strFolder + strName);
    }
    while (bMore) {
        bMore = finder.FindNextFile();
        if (IsDotsName(finder.GetFileName()))
            continue;
        if (finder.IsDirectory())
            lstOut.push_back(strFolder + finder.GetFileName() + u"/");
    }
    finder.Close();
}

void ListFilesByExt(CString strFolder, CString strExt, std::list<CString>& lstOut)
{
    CFileFind finder;
    BOOL bMore = finder.FindFile(strFolder + u"*" + strExt);
    while (bMore) {
        bMore = finder.FindNextFile();
        CString strName = finder.GetFileName();
        if (IsDotsName(strName) || strName.GetLength() <= 4)
            continue;
        lstOut.push_back(strFolder + strName);
    }
    finder.Close();
}

void EmptyTimerHook() {}

void EmptyInstallHook() {}

CString& GetScanRoot()
{
    static CString s_strScanRoot(u"/Storage Card/Scan/");
    return s_strScanRoot;
}

void GetModuleDirBuf(LPTSTR lpszBuf, int nSize)
{
    if (!lpszBuf || nSize <= 0)
        return;
    CString strPath = GetModuleFilePath();
    int nSlash = strPath.ReverseFind(u'/');
    if (nSlash >= 0)
        strPath = strPath.Left(nSlash);
    int nCopy = std::min(strPath.GetLength(), nSize - 1);
    std::copy(strPath.GetString(), strPath.GetString() + nCopy, lpszBuf);
    lpszBuf[nCopy] = 0;
}

BOOL IsDirectory(CString strPath)
{
    DWORD dwAttributes = GetFileAttributes(strPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

BOOL RunProcessAndWait(CString strFile, DWORD dwMilliseconds)
{
    if (RunProgramAndWait(strFile, dwMilliseconds))
        return TRUE;
    CString strText;
    if (!FileExists(strFile))
        strText = u"the file is not exist : " + strFile + u"\r\n";
    strText += u"create process failed!";
    AfxMessageBox(strText, MB_OK);
    return FALSE;
}
