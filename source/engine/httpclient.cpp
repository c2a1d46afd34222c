// The engine's HTTP client over the platform's HTTP requests.
#include "engine/httpclient.h"

#include <new>

#include "platform/net/http.h"

namespace {

// The receive time-out of a plain request's connection (range start -1).
constexpr DWORD kPlainRequestTimeoutMs = 300000;

}  // namespace

CHttpResponseT::CHttpResponseT(std::unique_ptr<CHttpRequest> request) : m_request(std::move(request)) {}

CHttpResponseT::~CHttpResponseT() = default;

DWORD CHttpResponseT::GetStatus() { return m_request->GetStatus(); }

const char* CHttpResponseT::GetHeader(const char* lpszName, int nIndex)
{
    if (!lpszName)
        return nullptr;
    // Header values are cached per name and index, so the pointer returned below stays valid for
    // as long as the response lives, and asking twice reads the request only once.
    const auto key = std::make_pair(std::string(lpszName), nIndex);
    auto it = m_narrowValues.find(key);
    if (it == m_narrowValues.end()) {
        std::string value;
        if (!m_request->GetHeader(lpszName, value, nIndex))
            return nullptr;
        it = m_narrowValues.emplace(key, std::move(value)).first;
    }
    return it->second.c_str();
}

LPCTSTR CHttpResponseT::GetHeader(LPCTSTR lpszName, int nIndex)
{
    if (!lpszName)
        return nullptr;
    // The wide form converts the name to UTF-8 and goes through the narrow form, so both caches
    // rest on a single read of the header.
    const std::string name = CString(lpszName).ToUtf8();
    const auto key = std::make_pair(name, nIndex);
    auto it = m_wideValues.find(key);
    if (it == m_wideValues.end()) {
        const char* value = GetHeader(name.c_str(), nIndex);
        if (!value)
            return nullptr;
        it = m_wideValues.emplace(key, CString::FromUtf8(value)).first;
    }
    return it->second.GetString();
}

BOOL CHttpResponseT::GetContentLength(DWORD& dwLength)
{
    ULONGLONG length = 0;
    if (!m_request->GetContentLength(length))
        return FALSE;
    // A length too large for a DWORD is clamped rather than cut: 5368709120 (5 GB) is reported as
    // 0xFFFFFFFF.
    dwLength = length > 0xFFFFFFFFULL ? 0xFFFFFFFF : static_cast<DWORD>(length);
    return TRUE;
}

DWORD CHttpResponseT::ReadContent(BYTE* pBuffer, DWORD dwBytes)
{
    if (!pBuffer || dwBytes == 0)
        return 0;
    // Read takes an int, so the request is capped at 0x7FFFFFFF, and a negative result (an error)
    // is reported as 0, the same as the end of the body.
    const int want = dwBytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(dwBytes);
    const int got = m_request->Read(pBuffer, want);
    return got > 0 ? static_cast<DWORD>(got) : 0;
}

CHttpClient::CHttpClient() = default;

CHttpClient::~CHttpClient() = default;

BOOL CHttpClient::SetReceiveTimeout(DWORD dwMilliseconds)
{
    m_dwReceiveTimeout = dwMilliseconds;
    // This is always TRUE, because the value was just stored.
    return GetReceiveTimeout() == dwMilliseconds;
}

CHttpResponseT* CHttpClient::RequestGet(const CString& strUrl, BOOL bUseCache)
{
    return Request(strUrl.ToUtf8(), bUseCache);
}

CHttpResponseT* CHttpClient::Request(const std::string& url, BOOL /*bUseCache: there is no cache*/)
{
    try {
        HTTP_REQUEST_OPTIONS options;
        options.url = url;
        // Only a ranged request uses the client's time-out; a plain request always gets 300000 ms,
        // whatever SetReceiveTimeout set.
        if (m_nRangeStart >= 0) {
            options.rangeStart = m_nRangeStart;
            options.receiveTimeoutMs = m_dwReceiveTimeout;
        } else {
            options.rangeStart = -1;
            options.receiveTimeoutMs = kPlainRequestTimeoutMs;
        }
        auto request = std::make_unique<CHttpRequest>(std::move(options));
        // On a failed open, the unique_ptr frees the request.
        if (!request->Open())
            return nullptr;
        return new CHttpResponseT(std::move(request));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CHttpResponseT* CHttpClientA::RequestGet(const char* pszUrl, BOOL bUseCache)
{
    // A null address gives null without making any request.
    return pszUrl ? Request(pszUrl, bUseCache) : nullptr;
}
