// Operations of the application object that nothing in the program calls: the "Download.txt"
// record file, the host-name resolvers and the password cipher's self-test.
#include <algorithm>
#include <list>

#include "networkvexa_update.h"
#include "platform/core/file.h"
#include "platform/core/filereplace.h"
#include "platform/core/wholefile.h"
#include "platform/net/socket.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"

namespace {

const char kFieldEnd[] = "<Su>";
const char kRecordEnd[] = "<IT\n";
constexpr size_t kRecordFields = 7;

}  // namespace

// Returns each piece that ends with strSeparator, in order. For example, "a<Su>b<Su>c" split on
// "<Su>" gives "a" and "b". An empty separator would be found at the same position on every pass
// without moving on, so it gives no pieces.
std::vector<std::string> CNetWorkVexa_UpdateApp::SplitRecords(const std::string& strText,
                                                              const std::string& strSeparator)
{
    // A record "id<Su>…<Su>status<Su>" splits into exactly seven fields, because no empty piece
    // follows the last "<Su>".
    std::vector<std::string> vecOut;
    if (strSeparator.empty())
        return vecOut;
    size_t start = 0;
    size_t end = 0;
    // The text behind the last separator is no piece.
    while ((end = strText.find(strSeparator, start)) != std::string::npos) {
        vecOut.push_back(strText.substr(start, end - start));
        start = end + strSeparator.size();
    }
    return vecOut;
}

BOOL CNetWorkVexa_UpdateApp::OpenDownloadFile()
{
    // A handle that is already open is dropped before the file is opened again.
    if (m_fileDownloadList.IsOpen())
        m_fileDownloadList.Abort();
    CFileException error;
    const CString strPath = m_strDownloadPath + m_strDownloadListFile;
    // Records are appended in place: never through a link planted at the name.
    if (IsSymbolicLink(strPath)) {
        g_NetLog.WriteLog(u"Download list is a link, not opened: " + strPath, LOG_ERROR, __FILE__, __LINE__);
        return FALSE;
    }
    // modeCreate with modeNoTruncate creates a missing file and keeps the records already in an
    // existing one.
    if (!m_fileDownloadList.Open(
            strPath, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::typeBinary, &error)) {
        g_NetLog.WriteLog(u"Download list cannot be opened: " + error.GetErrorMessage(), LOG_ERROR, __FILE__, __LINE__);
        return FALSE;
    }
    return TRUE;
}

BOOL CNetWorkVexa_UpdateApp::WriteVersionToFile(const LISTVIEWITEM* pItem)
{
    // A null item fails at once. Otherwise the file is opened on first use.
    if (!pItem || (!m_fileDownloadList.IsOpen() && !OpenDownloadFile()))
        return FALSE;
    std::string strRecord;
    // The field order must match pTargets in LoadDownloadList, or reloading puts values into the
    // wrong fields.
    for (const CString* pField : {&pItem->m_strDownLoadID, &pItem->m_strTitle, &pItem->m_strPubDate,
                                  &pItem->m_strLanguage, &pItem->m_strVer, &pItem->m_strLocalFile, &pItem->m_strStatus})
        strRecord += CStringToString(*pField) + kFieldEnd;
    strRecord += kRecordEnd;
    try {
        // LoadDownloadList reads through the same handle and can leave its position anywhere, so
        // the write seeks to the end first.
        m_fileDownloadList.SeekToEnd();
        m_fileDownloadList.Write(strRecord.data(), static_cast<UINT>(strRecord.size()));
        m_fileDownloadList.Flush();
    } catch (CFileException* e) {
        g_NetLog.WriteLog(u"Download list cannot be written: " + e->GetErrorMessage(), LOG_ERROR, __FILE__, __LINE__);
        // MFC file exceptions are thrown by pointer and are freed with Delete rather than delete.
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

BOOL CNetWorkVexa_UpdateApp::LoadDownloadList()
{
    if (!m_fileDownloadList.IsOpen() && !OpenDownloadFile())
        return FALSE;
    std::string strText;
    // A record per download: a larger file is damaged, and the list it would give is none.
    if (!ReadWholeFile(m_fileDownloadList, strText, MAX_LIST_FILE_BYTES))
        return FALSE;
    // The items already held are freed and dropped, so a reload replaces the list rather than
    // adding to it.
    std::for_each(m_vecDownloadItems.begin(), m_vecDownloadItems.end(), DeleteItem());
    m_vecDownloadItems.clear();
    for (const std::string& strRecord : SplitRecords(strText, kRecordEnd)) {
        const std::vector<std::string> vecFields = SplitRecords(strRecord, kFieldEnd);
        // A record without exactly seven fields is skipped, and loading still succeeds.
        if (vecFields.size() != kRecordFields)
            continue;
        auto* pItem = new LISTVIEWITEM;
        CString* pTargets[kRecordFields] = {&pItem->m_strDownLoadID, &pItem->m_strTitle, &pItem->m_strPubDate,
                                            &pItem->m_strLanguage,   &pItem->m_strVer,   &pItem->m_strLocalFile,
                                            &pItem->m_strStatus};
        for (size_t i = 0; i < kRecordFields; ++i)
            *pTargets[i] = StringToCString(vecFields[i]);
        m_vecDownloadItems.push_back(pItem);
    }
    return TRUE;
}

BOOL CNetWorkVexa_UpdateApp::ResolveHostAddresses(const CString& strHost, std::vector<CString>& vecAddresses)
{
    // Name lookups are refused until the socket layer has been started.
    if (!m_bSocketsStarted) {
        AfxMessageBox(u"Please call wsastartup first.", MB_OK);
        return FALSE;
    }
    std::string strName;
    CStringToMultiByte(strHost, strName);
    std::vector<NET_ADDR> vecFound;
    if (!GetHostByName(strName.c_str(), vecFound))
        return FALSE;
    // Each address is added after any entries the caller already put in vecAddresses.
    for (NET_ADDR address : vecFound)
        vecAddresses.push_back(CString::FromUtf8(InetNtoa(address)));
    return TRUE;
}

CString CNetWorkVexa_UpdateApp::ResolveHostAddress(const CString& strHost)
{
    std::vector<CString> vecAddresses;
    // A failed lookup and a lookup with no address both give an empty text.
    if (!ResolveHostAddresses(strHost, vecAddresses) || vecAddresses.empty())
        return CString();
    return vecAddresses.front();
}

BOOL CNetWorkVexa_UpdateApp::SelfTestPasswordCipher(const CString& strListFile)
{
    std::list<std::string> lstLines;
    if (!ReadFileToList(strListFile, lstLines, "\n"))
        return FALSE;
    for (std::string strLine : lstLines) {
        // A trailing carriage return is removed, so files with CRLF line ends compare the same as
        // files with LF.
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        // The password is everything after the second comma. For example, "a,b,pw,x" gives "pw,x",
        // and a line with fewer than two commas is skipped.
        const size_t first = strLine.find(',');
        const size_t second = first == std::string::npos ? first : strLine.find(',', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string strPassword = strLine.substr(second + 1);
        char szBlock[sizeof m_szEncryptedPwd];
        // The first password that does not come back unchanged after encryption and decryption
        // ends the test with FALSE.
        if (!EncryptPassword(strPassword, szBlock) || DecryptPassword(szBlock, sizeof szBlock) != strPassword)
            return FALSE;
    }
    return TRUE;
}
