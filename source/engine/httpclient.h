// The engine's HTTP client: GETs with a start offset and a receive time-out set per client.
//
// Built on platform/net/http.h (libcurl); see there for redirects, proxies, escaping of the
// address and how time-outs are counted. On this platform:
// - "unsigned long" of the interface is DWORD (32 bits, as the callers' 0xFFFFFFFF checks
//   expect); a Content-Length beyond 32 bits is reported as 0xFFFFFFFF.
// - There is no local cache: RequestGet with bUseCache TRUE behaves as with FALSE.
// - A new client has range start -1 and a receive time-out of 30000 ms; callers set both.
// - A response returned by RequestGet has its status line and headers already in.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

class CHttpRequest;

class CHttpResponseT {
public:
    ~CHttpResponseT();
    CHttpResponseT(const CHttpResponseT&) = delete;
    CHttpResponseT& operator=(const CHttpResponseT&) = delete;

    DWORD GetStatus();
    // The value of the nIndex-th header of that name (letter case ignored), null when the answer
    // has none. The text stays valid as long as the response.
    LPCTSTR GetHeader(LPCTSTR lpszName, int nIndex = 0);
    const char* GetHeader(const char* lpszName, int nIndex = 0);
    // TRUE with the Content-Length header's value; FALSE when the answer has none.
    BOOL GetContentLength(DWORD& dwLength);
    // Bytes read into pBuffer; 0 at the end of the body and when the read fails or times out.
    DWORD ReadContent(BYTE* pBuffer, DWORD dwBytes);

private:
    friend class CHttpClient;
    explicit CHttpResponseT(std::unique_ptr<CHttpRequest> request);

    std::unique_ptr<CHttpRequest> m_request;
    std::map<std::pair<std::string, int>, CString> m_wideValues;
    std::map<std::pair<std::string, int>, std::string> m_narrowValues;
};

class CHttpClient {
public:
    CHttpClient();
    virtual ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // -1: a plain request; 0 or more: the byte offset the body is asked from.
    void SetRangeStart(int nStart) { m_nRangeStart = nStart; }
    int GetRangeStart() const { return m_nRangeStart; }
    // For the requests of this client (0: none). Always TRUE here.
    BOOL SetReceiveTimeout(DWORD dwMilliseconds);
    DWORD GetReceiveTimeout() const { return m_dwReceiveTimeout; }

    // A new response for the caller to delete, or null when no request could be opened.
    CHttpResponseT* RequestGet(const CString& strUrl, BOOL bUseCache = FALSE);

protected:
    CHttpResponseT* Request(const std::string& url, BOOL bUseCache);

private:
    int m_nRangeStart = -1;
    DWORD m_dwReceiveTimeout = 30000;
};

// The same client for narrow addresses (UTF-8, the process code page).
class CHttpClientA : public CHttpClient {
public:
    using CHttpClient::RequestGet;
    CHttpResponseT* RequestGet(const char* pszUrl, BOOL bUseCache = FALSE);
};
