// CDownLoadManger::DownloadHttpFile: the second downloader, one plain GET whose every step is
// written to the log.
//
// It speaks through the platform's HTTP request (platform/net/http.h) in the steps of a session,
// a connection and a request: the session names itself "My Session" (its user-agent string);
// host, port and path come from the address after its "//" (port 80 for http and 443 for https
// when none is given; other schemes are refused at the connection step); the request is a GET
// without a Range line and with a receive time-out of 10000 ms. A request that cannot be sent
// (no server, a refused connect, no answer in time) fails the send step; a body read that fails
// or times out is the transfer failure shown to the user ("Internet exception"); a failing file
// write shows "Exception %d happen". Message boxes go through the window layer's thread-safe box.
#include <algorithm>
#include <memory>

#include "engine/downloadmanger.h"
#include "engine/updatemanger.h"
#include "platform/core/lasterror.h"
#include "platform/net/http.h"
#include "services/netlog.h"

namespace {

constexpr int kReadSize = 1024;
constexpr int kOptionReceiveTimeout = 6;  // the receive time-out option of the session
constexpr DWORD kReceiveTimeoutMs = 10000;
constexpr int kVerbGet = 1;
constexpr DWORD kStatusOk = 200;

struct HTTP_ADDRESS {
    CString strScheme;
    CString strHost;
    int nPort = 80;
    CString strPath;
};

#define LOG_STEP(text) g_NetLog.WriteLog(text, LOG_INFORMATION, __FILE__, __LINE__)
#define LOG_FAILED(text) g_NetLog.WriteLog(text, LOG_ERROR, __FILE__, __LINE__)

CString Formatted(const char16_t* pszFormat, const CFormatArg& arg)
{
    CString str;
    str.Format(pszFormat, arg);
    return str;
}

// Host, port and path from the address after its "//"; FALSE for a scheme other than http and
// https, an empty host or a port that is not a number from 1 to 65535.
BOOL ParseAddress(const CString& strURL, HTTP_ADDRESS& address)
{
    const int nSlashes = strURL.Find(u"//");
    address.strScheme = nSlashes > 0 ? strURL.Left(nSlashes) : CString();
    address.strScheme.MakeLower();
    CString strRest = nSlashes >= 0 ? strURL.Mid(nSlashes + 2) : strURL;
    const int nPath = strRest.Find(u'/');
    address.strPath = nPath >= 0 ? strRest.Mid(nPath) : CString(u"/");
    address.strHost = nPath >= 0 ? strRest.Left(nPath) : strRest;
    const BOOL bHttps = address.strScheme == u"https:";
    address.nPort = bHttps ? 443 : 80;
    const int nColon = address.strHost.ReverseFind(u':');
    BOOL bPortOk = TRUE;
    if (nColon >= 0) {
        const CString strPort = address.strHost.Mid(nColon + 1);
        address.strHost = address.strHost.Left(nColon);
        bPortOk = !strPort.IsEmpty() && strPort.GetLength() <= 5 &&
            std::all_of(strPort.GetString(), strPort.GetString() + strPort.GetLength(),
                        [](char16_t ch) { return ch >= u'0' && ch <= u'9'; });
        address.nPort = bPortOk ? std::stoi(strPort.ToUtf8()) : 0;
        bPortOk = bPortOk && address.nPort >= 1 && address.nPort <= 65535;
    }
    return (bHttps || address.strScheme == u"http:") && !address.strHost.IsEmpty() && bPortOk;
}

CString TransferFailureText(CHttpRequest::State state)
{
    return state == CHttpRequest::State::TimedOut ? CString(u"The operation timed out")
                                                  : CString(u"The connection with the server was broken");
}

// Reads past the first nSkip bytes of the body; FALSE when the transfer broke.
BOOL SkipBody(CHttpRequest& request, LONGLONG nSkip, BYTE* pBuffer)
{
    for (LONGLONG nSkipped = 0; nSkipped < nSkip;) {
        const int nRead = request.Read(pBuffer, static_cast<int>(std::min<LONGLONG>(kReadSize, nSkip - nSkipped)));
        if (nRead < 0)
            return FALSE;
        if (nRead == 0)
            break;
        nSkipped += nRead;
    }
    return TRUE;
}

}  // namespace

BOOL CDownLoadManger::DownloadHttpFile(UPDATE_ITEM* pTask)
{
    LOG_STEP(u"DownloadHttpFile " + pTask->strURL + u" begin");
    HTTP_ADDRESS address;
    const BOOL bAddressOk = ParseAddress(pTask->strURL, address);
    CString strConnection;
    strConnection.Format(u"GetHttpConnection(%s, %d)", address.strHost, address.nPort);
    LOG_STEP(strConnection + u" call");
    if (!bAddressOk) {
        LOG_FAILED(strConnection + u" failed");
        return FALSE;
    }
    CString strOption;
    strOption.Format(u"SetOption(%d, %d)", kOptionReceiveTimeout, static_cast<int>(kReceiveTimeoutMs));
    LOG_STEP(strOption + u" call");
    HTTP_REQUEST_OPTIONS options;
    options.url =
        (address.strScheme + u"//" + address.strHost + Formatted(u":%d", address.nPort) + address.strPath).ToUtf8();
    options.userAgent = "My Session";
    options.receiveTimeoutMs = kReceiveTimeoutMs;
    CString strOpen;
    strOpen.Format(u"OpenRequest(%d, %s)", kVerbGet, address.strPath);
    LOG_STEP(strOpen + u" call");
    auto pRequest = std::make_unique<CHttpRequest>(options);

    LOG_STEP(u"SendRequest() call");
    if (!pRequest->Open()) {
        LOG_FAILED(u"SendRequest() failed");
        return FALSE;
    }
    LOG_STEP(u"QueryInfoStatusCode() call");
    const DWORD dwStatus = pRequest->GetStatus();
    if (dwStatus == 0) {
        LOG_FAILED(u"QueryInfoStatusCode() failed");
        return FALSE;
    }
    LOG_STEP(u"QueryInfo() call");
    ULONGLONG nLength = 0;
    if (!pRequest->GetContentLength(nLength) || nLength > static_cast<ULONGLONG>(INT_MAX)) {
        LOG_FAILED(u"QueryInfo() failed");
        return FALSE;
    }
    const LONGLONG nTotal = static_cast<LONGLONG>(nLength);
    LOG_STEP(Formatted(u"Total size is %d", static_cast<int>(nTotal)));
    if (dwStatus != kStatusOk) {
        LOG_FAILED(Formatted(u"Error occur:%d", static_cast<int>(dwStatus)));
        return TRUE;
    }

    LOG_STEP(u"CreateTempFile() call");
    CFile file;
    if (!CreateTempFile(pTask, file))
        return FALSE;
    auto percentOf = [nTotal](LONGLONG nCur) {
        return nTotal > 0 ? static_cast<int>(std::min<LONGLONG>(nCur * 100 / nTotal, 100)) : 0;
    };
    BOOL bBroken = FALSE;
    try {
        LONGLONG nCur = static_cast<LONGLONG>(file.GetLength());
        LOG_STEP(Formatted(u"Current size is %d", static_cast<int>(nCur)));
        if (nTotal > 0 && percentOf(nCur) != pTask->nDownloadPercent)
            ReportPercent(pTask, percentOf(nCur));

        LOG_STEP(Formatted(u"CHttpFile::seek(%d) call", static_cast<int>(nCur)));
        BYTE buffer[kReadSize];
        bBroken = !SkipBody(*pRequest, nCur, buffer);
        while (!bBroken && !IsTaskStopped(pTask)) {
            LOG_STEP(u"CHttpFile::Read) call");
            const int nRead = pRequest->Read(buffer, kReadSize);
            bBroken = nRead < 0;
            if (bBroken)
                break;
            LOG_STEP(Formatted(u"read %d data", nRead));
            if (nRead == 0)
                break;
            LOG_STEP(Formatted(u"write %d data to file", nRead));
            file.Write(buffer, static_cast<UINT>(nRead));
            nCur += nRead;
            const int nPercent = percentOf(nCur);
            if (nTotal > 0 && nPercent != pTask->nDownloadPercent && !IsTaskStopped(pTask)) {
                LOG_STEP(Formatted(u"current percent %d ", nPercent));
                ReportPercent(pTask, nPercent);
            }
        }
        if (!bBroken) {
            LOG_STEP(u"Read http to write end");
            file.Close();
        }
    } catch (CException* e) {
        e->Delete();
        file.Abort();
        ShowMessage(Formatted(u"Exception %d happen", static_cast<int>(GetLastError())));
        return FALSE;
    }
    if (bBroken) {
        // What was written stays; the transfer itself failed.
        file.Abort();
        const CString strText = TransferFailureText(pRequest->GetState());
        g_NetLog.WriteLog(strText, LOG_FAULT, __FILE__, __LINE__);
        ShowMessage(strText);
        return FALSE;
    }
    return TRUE;
}
