// The application object's remembered logons: "Update.ini" and the per-account password files.
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/passwordcipher.h"
#include "networkvexa_update.h"
#include "platform/core/clock.h"
#include "platform/core/file.h"
#include "platform/core/filereplace.h"
#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"
#include "platform/core/process.h"
#include "platform/core/wholefile.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"
#include "services/textlib.h"

namespace {

void Log(const CString& strText, int nLevel, int nLine) { g_NetLog.WriteLog(strText, nLevel, __FILE__, nLine); }

// The value of the leading decimal digits; 0 when there are none.
int LeadingNumber(const char* psz)
{
    // The value is kept in a long long so that one more digit on anything up to 0x7FFFFFFF cannot
    // overflow before the clamp. For example, "2147483648" reaches 2147483648 and returns
    // 2147483647. "12ab" gives 12, and a null pointer or "" gives 0.
    long long value = 0;
    for (; psz && *psz >= '0' && *psz <= '9'; ++psz) {
        value = value * 10 + (*psz - '0');
        if (value > 0x7FFFFFFF)
            return 0x7FFFFFFF;
    }
    return static_cast<int>(value);
}

// The child element's attribute of its own name, else its text, else empty.
const char* ChildValue(const TiXmlElement* pEntry, const char* pszName)
{
    // Only the first child with that name is looked at, and its attribute wins over its text:
    // <Acount Acount="a">b</Acount> gives "a". The pointer lives inside the document, so it must
    // be used before the document is destroyed, as ReadConfigFile does.
    const TiXmlElement* pChild = pEntry->FirstChildElement(pszName);
    if (!pChild)
        return "";
    if (const char* pszAttr = pChild->Attribute(pszName))
        return pszAttr;
    if (const char* pszText = pChild->GetText())
        return pszText;
    return "";
}

TiXmlElement* AddTextElement(TiXmlElement* pParent, const char* pszName, const std::string& strText)
{
    // LinkEndChild hands the new nodes to TinyXML, so the parent, and in the end the document,
    // owns and frees them.
    auto* pElement = new TiXmlElement(pszName);
    pElement->LinkEndChild(new TiXmlText(strText));
    pParent->LinkEndChild(pElement);
    return pElement;
}

// Why a whole-file read failed, for the log.
CString ReadFailure(const CString& strPath) { return strPath + u": " + GetSystemErrorText(GetLastError()); }

}  // namespace

// The path is emptied first, so a refused account leaves the caller an empty path. An accepted
// name is placed directly in the application folder with the suffix appended: "bob" becomes the
// app folder + "bob" + m_strPwdFileSuffix ("_Update.pwd" by default).
BOOL CNetWorkVexa_UpdateApp::GetPwdFilePath(const CString& strAccount, CString& strPath) const
{
    strPath.Empty();
    if (!IsPathSegment(strAccount)) {
        Log(u"Account name refused as a file name: " + strAccount, LOG_ERROR, __LINE__);
        return FALSE;
    }
    strPath = m_strAppPath + strAccount + m_strPwdFileSuffix;
    return TRUE;
}

void CNetWorkVexa_UpdateApp::ReadConfigFile(const CString& strFile)
{
    // Cleared on every call, so a missing or empty file counts as nothing to keep aside and is
    // simply overwritten at the next save.
    m_bConfigUnreadable = FALSE;
    if (!FileExists(strFile))
        return;
    std::string strText;
    // A larger file is no logon list of ours; it is left alone.
    if (!ReadWholeFile(strFile, strText, MAX_LIST_FILE_BYTES)) {
        Log(u"Logon list cannot be read: " + ReadFailure(strFile), LOG_ERROR, __LINE__);
        m_bConfigUnreadable = TRUE;
        return;
    }
    if (strText.empty())
        return;
    // Anything that is not our list is kept aside at the next save instead of being lost.
    m_bConfigUnreadable = TRUE;
    // Every early return from here on (parse error, no root, no LogonInfo) leaves the flag TRUE.
    // Only reaching the entry loop clears it.
    TiXmlDocument doc;
    doc.Parse(strText.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (doc.Error()) {
        CString strLog;
        strLog.Format(u"Logon list is not readable XML (%hs), no remembered logons", doc.ErrorDesc());
        Log(strLog, LOG_ERROR, __LINE__);
        return;
    }
    const TiXmlElement* pRoot = doc.RootElement();
    if (!pRoot)
        return;
    const TiXmlElement* pInfo = pRoot->FirstChildElement("LogonInfo");
    if (!pInfo) {
        Log(u"Logon list has no LogonInfo element, no remembered logons", LOG_ERROR, __LINE__);
        return;
    }
    m_bConfigUnreadable = FALSE;
    // The loop goes through sibling elements of any name after the first "EveryAcount". An entry
    // without a child reads as an empty account with flags 0. Entries are appended; the list is
    // not cleared here.
    for (const TiXmlElement* pEntry = pInfo->FirstChildElement("EveryAcount"); pEntry;
         pEntry = pEntry->NextSiblingElement()) {
        // The account is read back in the code page it was written in.
        CString strAccount;
        AnsiToCString(ChildValue(pEntry, "Acount"), strAccount);
        m_vecLogonInfo.emplace_back(strAccount, LeadingNumber(ChildValue(pEntry, "RemberPWD")),
                                    LeadingNumber(ChildValue(pEntry, "AutoLogin")));
    }
}

// This writes the same element names ReadConfigFile reads, as text children, which ChildValue
// accepts. Entries keep the order of m_vecLogonInfo, so the front entry comes first again at the
// next read.
std::string CNetWorkVexa_UpdateApp::FormatConfigText() const
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* pRoot = new TiXmlElement("Config");
    doc.LinkEndChild(pRoot);
    auto* pInfo = new TiXmlElement("LogonInfo");
    pRoot->LinkEndChild(pInfo);
    for (const tagUSER_LOGIN_INFO& info : m_vecLogonInfo) {
        auto* pEntry = new TiXmlElement("EveryAcount");
        pInfo->LinkEndChild(pEntry);
        std::string strAccount;
        CStringToMultiByte(info.strAccount, strAccount);
        AddTextElement(pEntry, "Acount", strAccount);
        AddTextElement(pEntry, "RemberPWD", std::to_string(info.nRememberPwd));
        AddTextElement(pEntry, "AutoLogin", std::to_string(info.nAutoLogin));
    }
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return printer.Str();
}

BOOL CNetWorkVexa_UpdateApp::KeepUnreadableConfig(const CString& strFile)
{
    if (!m_bConfigUnreadable || !FileExists(strFile))
        return TRUE;
    const CString strStamp = CTime::GetCurrentTime().Format(u"%Y%m%d%H%M%S");
    for (int n = 0; n < 100; ++n) {
        CString strBackup = strFile + u"." + strStamp;
        if (n > 0)
            strBackup.AppendFormat(u"-%d", n);
        strBackup += u".bak";
        if (FileExists(strBackup))
            continue;
        if (!CopyFile(strFile, strBackup, TRUE))
            break;
        SetFileOwnerOnly(strBackup);
        Log(u"Unreadable logon list kept as " + strBackup, LOG_INFORMATION, __LINE__);
        m_bConfigUnreadable = FALSE;
        return TRUE;
    }
    Log(u"Unreadable logon list cannot be kept aside; it is not replaced", LOG_ERROR, __LINE__);
    return FALSE;
}

BOOL CNetWorkVexa_UpdateApp::WritePrivateFile(const CString& strFile, const char* pData, UINT nLength)
{
    // Replaced whole, so a failure leaves the old file; a link planted at the name is replaced,
    // never written through.
    if (!ReplaceFileSafely(strFile, pData, nLength, REPLACE_PRIVATE)) {
        Log(u"File cannot be replaced: " + strFile + u": " + GetSystemErrorText(GetLastError()), LOG_ERROR, __LINE__);
        return FALSE;
    }
    return TRUE;
}

BOOL CNetWorkVexa_UpdateApp::WriteConfigFile(const CString& strFile)
{
    const std::string strText = FormatConfigText();
    // The old list is only replaced once any unreadable content is safely copied aside. If that
    // fails, nothing is written and the user sees the same box as for a failed write.
    if (!KeepUnreadableConfig(strFile) ||
        !WritePrivateFile(strFile, strText.data(), static_cast<UINT>(strText.size()))) {
        AfxMessageBox(GetStdTextOrDefault(HexToBinary("FF0200000006"),
                                          u"Update failed. Make sure your SD card is not full or write-protected?"),
                      MB_OK);
        return FALSE;
    }
    return TRUE;
}

BOOL CNetWorkVexa_UpdateApp::EncryptPassword(const std::string& strPassword, char* pOut)
{
    return CPasswordCipher::Encrypt(strPassword, pOut, m_strAppPath + u"Setup.ini");
}

std::string CNetWorkVexa_UpdateApp::DecryptPassword(const char* pData, UINT nLength)
{
    // A short input is only logged. It is still handed to Decrypt, and the returned string is
    // whatever that gives.
    if (nLength < static_cast<UINT>(CPasswordCipher::BLOCK_SIZE))
        Log(u"Password file shorter than one cipher block, no password", LOG_ERROR, __LINE__);
    return CPasswordCipher::Decrypt(pData, nLength, m_strAppPath + u"Setup.ini");
}

// On success the caller owns a new[] buffer and must free it with delete[]. One extra '\0' follows
// the bytes and is not counted in *pnLength, so the data can also be read as a C string. On
// failure the outputs stay null and 0.
BOOL CNetWorkVexa_UpdateApp::ReadFileToBuffer(const CString& strPath, char** ppBuffer, UINT* pnLength)
{
    *ppBuffer = nullptr;
    *pnLength = 0;
    if (!FileExists(strPath))
        return FALSE;
    std::string strBytes;
    // A password file holds one encrypted password.
    if (!ReadWholeFile(strPath, strBytes, MAX_SETTINGS_FILE_BYTES)) {
        Log(u"File cannot be read: " + ReadFailure(strPath), LOG_ERROR, __LINE__);
        return FALSE;
    }
    char* pBuffer = new char[strBytes.size() + 1];
    std::memcpy(pBuffer, strBytes.data(), strBytes.size());
    pBuffer[strBytes.size()] = '\0';
    *ppBuffer = pBuffer;
    *pnLength = static_cast<UINT>(strBytes.size());
    return TRUE;
}

BOOL CNetWorkVexa_UpdateApp::AppendToFile(const char* pData, UINT nLength, const CString& strPath, UINT nOpenFlags)
{
    CFile file;
    CFileException error;
    // Open or write failures both end with bOk FALSE and one message box. Abort closes the file
    // without throwing again.
    BOOL bOk = file.Open(strPath, nOpenFlags, &error);
    if (bOk) {
        try {
            // Seeking to the end keeps what is already in the file, whatever open flags the caller
            // passed.
            file.SeekToEnd();
            file.Write(pData, nLength);
            file.Close();
        } catch (CFileException* e) {
            // A write that did not reach the file is a failure, not a success.
            Log(u"Write to file failed: " + e->GetErrorMessage(), LOG_ERROR, __LINE__);
            e->Delete();
            file.Abort();
            bOk = FALSE;
        }
    } else {
        Log(u"Write to file failed: " + error.GetErrorMessage(), LOG_ERROR, __LINE__);
    }
    if (!bOk)
        AfxMessageBox(GetStdTextOrDefault(HexToBinary("FF0200000011"), u"Write to file failed "), MB_OK);
    return bOk;
}

BOOL CNetWorkVexa_UpdateApp::AppendToFile(const CString& strPath, const char* pData, UINT nLength)
{
    UINT nFlags = CFile::modeWrite | CFile::typeBinary;
    // In MFC, modeCreate without modeNoTruncate empties an existing file, so it is added only when
    // the file is missing to keep this an append.
    if (!FileExists(strPath))
        nFlags |= CFile::modeCreate;
    return AppendToFile(pData, nLength, strPath, nFlags);
}

BOOL CNetWorkVexa_UpdateApp::SavePasswordFile(const CString& strFile)
{
    std::string strPassword;
    CStringToMultiByte(m_strPassword, strPassword);
    // The check is on the multibyte length, so non-ASCII characters count as more than one byte
    // each.
    if (strPassword.size() > static_cast<size_t>(CPasswordCipher::BLOCK_SIZE)) {
        // The file holds 16 bytes: a cut password would not log in, and an older password of the
        // account must not be offered in its place.
        Log(u"Password longer than 16 bytes is not remembered", LOG_INFORMATION, __LINE__);
        DeletePasswordFile(strFile);
        return FALSE;
    }
    // This writes m_szEncryptedPwd as it stands; nothing here encrypts m_strPassword. The buffer
    // must already hold its encrypted form.
    if (!WritePrivateFile(strFile, m_szEncryptedPwd, sizeof m_szEncryptedPwd)) {
        AfxMessageBox(GetStdTextOrDefault(HexToBinary("FF0200000011"), u"Write to file failed "), MB_OK);
        return FALSE;
    }
    return TRUE;
}

void CNetWorkVexa_UpdateApp::DeletePasswordFile(const CString& strFile)
{
    // A link goes itself; its target's attributes are never touched.
    const BOOL bLink = IsSymbolicLink(strFile);
    if (!bLink && !FileExists(strFile))
        return;
    // The user no longer wants the password kept: a read-only file goes as well.
    if (!bLink)
        SetFileAttributes(strFile, FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFile(strFile))
        Log(u"Password file cannot be deleted: " + strFile, LOG_ERROR, __LINE__);
}

void CNetWorkVexa_UpdateApp::SaveLogonInfo()
{
    if (!m_vecLogonInfo.empty()) {
        // A copy is taken because the erasures below would otherwise shift what front refers to.
        const tagUSER_LOGIN_INFO front = m_vecLogonInfo.front();
        // Only a logon the server answered (no files, or a received list) changes the password
        // file; any other state leaves an existing file as it was.
        const BOOL bAnswered = m_nLoginState == LS_NO_FILES || m_nLoginState == LS_LIST_RECEIVED;
        CString strFile;
        if (bAnswered && GetPwdFilePath(front.strAccount, strFile)) {
            if (front.nRememberPwd != 0)
                SavePasswordFile(strFile);
            else
                DeletePasswordFile(strFile);
        }
        // A new logon that got no answer is dropped from the front, unless it is the only entry.
        // Otherwise the front is kept, and one later entry with an equal account is removed.
        if (m_bNewLogon && !bAnswered) {
            // The logon typed in this run led to no software list.
            if (m_vecLogonInfo.size() > 1)
                m_vecLogonInfo.erase(m_vecLogonInfo.begin());
        } else {
            auto it = std::find_if(m_vecLogonInfo.begin() + 1, m_vecLogonInfo.end(),
                                   [&](const tagUSER_LOGIN_INFO& info) { return info.strAccount == front.strAccount; });
            if (it != m_vecLogonInfo.end())
                m_vecLogonInfo.erase(it);
        }
    }
    // This runs even with an empty list, so the list file is rewritten, or kept aside first, on
    // every save.
    WriteConfigFile(m_strConfigFileName);
}
