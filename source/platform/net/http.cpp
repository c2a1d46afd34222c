// HTTP GET requests over libcurl's multi interface, read pull-style.
#include "platform/net/http.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>

#include <cctype>
#include <cstring>
#include <mutex>

#include "platform/core/clock.h"

namespace {

// Longest real pause between two looks at the clock and the cancel flag.
constexpr int kWaitSliceMs = 10;
constexpr long kMaxRedirects = 10;
// libcurl's receive size: one recv of this many bytes instead of many 16 kB ones.
constexpr long kReceiveBytes = 64 * 1024;
// Body bytes held for the reader at most (plus what libcurl keeps while paused): the transfer
// pauses when the next piece does not fit, so memory stays flat whatever the file size.
constexpr size_t kBodyBufferBytes = 512 * 1024;
// Idle handle sets kept for later requests, each with the connections it holds open.
constexpr size_t kMaxIdleHandles = 8;

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl is told not to touch signals (it runs on many threads), so a write to a closed TLS
// connection could raise SIGPIPE: block it on this thread while libcurl runs and swallow one
// that this thread raised.
class CSigPipeGuard {
public:
    CSigPipeGuard()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
        sigset_t pending;
        sigpending(&pending);
        m_pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    }
    ~CSigPipeGuard()
    {
        if (!m_pendingBefore) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, SIGPIPE);
                timespec zero{0, 0};
                sigtimedwait(&set, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    CSigPipeGuard(const CSigPipeGuard&) = delete;
    CSigPipeGuard& operator=(const CSigPipeGuard&) = delete;

private:
    sigset_t m_old;
    bool m_pendingBefore = false;
};

std::string Trim(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool StartsWithNoCase(const std::string& s, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return s.size() >= n && EqualNoCase(s.substr(0, n), prefix);
}

// The status code of a status line ("HTTP/1.1 206 Partial Content"), 0 when unreadable.
DWORD ParseStatus(const std::string& line)
{
    const size_t sp = line.find(' ');
    if (sp == std::string::npos)
        return 0;
    DWORD code = 0;
    size_t i = sp + 1;
    int digits = 0;
    for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && digits < 3; ++i, ++digits)
        code = code * 10 + static_cast<DWORD>(line[i] - '0');
    return digits == 3 ? code : 0;
}

// A multi handle with its one easy handle and body buffer. A finished request gives its set
// back, so the next request (the next package) goes out on the connection the multi handle
// still holds open, with buffers that are already allocated.
struct HANDLE_SET {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::unique_ptr<char[]> buffer;
};

void FreeHandles(HANDLE_SET& set)
{
    if (set.easy)
        curl_easy_cleanup(set.easy);
    if (set.multi)
        curl_multi_cleanup(set.multi);
    set = HANDLE_SET();
}

class CHandlePool {
public:
    // A set from the pool (most recently used first: its connection is the likeliest alive), or
    // a new one; an empty set when libcurl gave none.
    void Take(HANDLE_SET& set)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_idle.empty()) {
                set = std::move(m_idle.back());
                m_idle.pop_back();
                curl_easy_reset(set.easy);
                return;
            }
        }
        set.multi = curl_multi_init();
        set.easy = curl_easy_init();
        set.buffer.reset(new (std::nothrow) char[kBodyBufferBytes]);
        if (!set.multi || !set.easy || !set.buffer)
            FreeHandles(set);
    }

    void Give(HANDLE_SET& set)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_idle.size() < kMaxIdleHandles) {
                m_idle.push_back(std::move(set));
                set = HANDLE_SET();
                return;
            }
        }
        FreeHandles(set);
    }

private:
    std::mutex m_lock;
    std::vector<HANDLE_SET> m_idle;
};

// Never destroyed: a worker may still end a request while the program's globals go away.
CHandlePool& HandlePool()
{
    static CHandlePool* s_pPool = new CHandlePool;
    return *s_pPool;
}

}  // namespace

struct CHttpRequest::Impl {
    HANDLE_SET handles;  // multi is null when libcurl gave none
    curl_slist* headerLines = nullptr;
    bool added = false;
    char errorText[CURL_ERROR_SIZE] = {};

    // The header block being received; it becomes the answer's once it is known to be final.
    std::vector<std::pair<std::string, std::string>> pending;
    DWORD pendingStatus = 0;
    bool headersDone = false;
    DWORD status = 0;
    std::vector<std::pair<std::string, std::string>> headers;

    // Body bytes not yet read: buffer[bodyPos, bodyEnd). libcurl is paused while a piece does
    // not fit behind them, and continued once the reader has taken them all.
    size_t bodyPos = 0;
    size_t bodyEnd = 0;
    bool paused = false;

    bool connected = false;
    bool activity = false;  // bytes or a connection since the last look
    bool done = false;
    CURLcode result = CURLE_OK;

    static size_t OnHeader(char* data, size_t size, size_t count, void* self)
    {
        const size_t n = size * count;
        static_cast<Impl*>(self)->HeaderLine(std::string(data, n));
        return n;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self)
    {
        const size_t n = size * count;
        Impl* impl = static_cast<Impl*>(self);
        impl->activity = true;
        if (!impl->headersDone)
            impl->FinishHeaders();
        if (n > kBodyBufferBytes - impl->bodyEnd) {
            if (impl->bodyEnd > 0) {
                impl->paused = true;
                return CURL_WRITEFUNC_PAUSE;
            }
            return 0;  // never: libcurl hands over at most its receive size at a time
        }
        std::memcpy(impl->handles.buffer.get() + impl->bodyEnd, data, n);
        impl->bodyEnd += n;
        return n;
    }

    // Lets libcurl deliver again once the reader has emptied the buffer.
    void Resume()
    {
        if (!paused)
            return;
        paused = false;
        CSigPipeGuard guard;
        curl_easy_pause(handles.easy, CURLPAUSE_CONT);
    }

    static int OnConnected(void* self, char*, char*, int, int)
    {
        Impl* impl = static_cast<Impl*>(self);
        impl->connected = true;
        impl->activity = true;
        return CURL_PREREQFUNC_OK;
    }

    void HeaderLine(const std::string& raw)
    {
        activity = true;
        std::string line = raw;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (StartsWithNoCase(line, "HTTP/")) {
            pending.clear();
            pendingStatus = ParseStatus(line);
            return;
        }
        if (line.empty()) {
            if (pendingStatus >= 100 && pendingStatus < 200)
                return;
            // libcurl follows a 3xx answer that names a Location; the next block is the answer.
            if (pendingStatus >= 300 && pendingStatus < 400 && HasPending("Location"))
                return;
            FinishHeaders();
            return;
        }
        if ((line[0] == ' ' || line[0] == '\t') && !pending.empty()) {
            pending.back().second += " " + Trim(line);
            return;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return;
        pending.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }

    bool HasPending(const char* name) const
    {
        for (const auto& h : pending) {
            if (EqualNoCase(h.first, name))
                return true;
        }
        return false;
    }

    void FinishHeaders()
    {
        if (headersDone)
            return;
        headersDone = true;
        status = pendingStatus;
        if (status == 0) {
            long code = 0;
            curl_easy_getinfo(handles.easy, CURLINFO_RESPONSE_CODE, &code);
            status = static_cast<DWORD>(code);
        }
        headers = pending;
    }

    void Perform()
    {
        CSigPipeGuard guard;
        int running = 0;
        curl_multi_perform(handles.multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(handles.multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                done = true;
                result = msg->data.result;
            }
        }
    }

    void Poll(int ms)
    {
        CSigPipeGuard guard;
        curl_multi_poll(handles.multi, nullptr, 0, ms, nullptr);
    }
};

std::string HttpEscapeUrl(const std::string& url)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

CHttpRequest::CHttpRequest(HTTP_REQUEST_OPTIONS options) : m_options(std::move(options)), m_impl(new Impl)
{
    GlobalInit();
    HandlePool().Take(m_impl->handles);
}

CHttpRequest::~CHttpRequest()
{
    Impl& impl = *m_impl;
    if (!impl.handles.multi)
        return;
    CSigPipeGuard guard;
    // A body read to its end whose last piece libcurl has not yet filed as done: one more look
    // lets the connection stay open for the next request.
    if (impl.added && !impl.done && !impl.paused && impl.bodyPos == impl.bodyEnd && impl.headersDone)
        impl.Perform();
    // A transfer that did not end cleanly closes its connection on removal; only a clean one's
    // handles are kept for later requests.
    const bool reusable = !impl.added || (impl.done && impl.result == CURLE_OK);
    if (impl.added)
        curl_multi_remove_handle(impl.handles.multi, impl.handles.easy);
    curl_slist_free_all(impl.headerLines);
    impl.headerLines = nullptr;
    if (reusable && !m_cancelled)
        HandlePool().Give(impl.handles);
    else
        FreeHandles(impl.handles);
}

void CHttpRequest::Cancel()
{
    m_cancelled = true;
    if (m_impl->handles.multi)
        curl_multi_wakeup(m_impl->handles.multi);
}

bool CHttpRequest::Open()
{
    if (m_state != State::Idle)
        return m_state == State::Open;
    m_state = State::Failed;
    Impl& impl = *m_impl;
    if (!impl.handles.multi)
        return false;
    if (!StartsWithNoCase(m_options.url, "http://") && !StartsWithNoCase(m_options.url, "https://"))
        return false;
    CURL* e = impl.handles.easy;
    const std::string url = HttpEscapeUrl(m_options.url);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeoutMs));
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBytes);
    if (!m_options.userAgent.empty())
        curl_easy_setopt(e, CURLOPT_USERAGENT, m_options.userAgent.c_str());
    if (m_options.rangeStart >= 0) {
        const std::string range = "Range: bytes=" + std::to_string(m_options.rangeStart) + "-";
        impl.headerLines = curl_slist_append(nullptr, range.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, impl.headerLines);
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &impl);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &impl);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::OnConnected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &impl);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, impl.errorText);
    if (curl_multi_add_handle(impl.handles.multi, e) != CURLM_OK)
        return false;
    impl.added = true;

    DWORD waitStart = GetTickCount();
    for (;;) {
        impl.Perform();
        if (impl.headersDone)
            break;
        if (impl.done) {
            m_state = State::Failed;
            return false;
        }
        if (m_cancelled) {
            m_state = State::Cancelled;
            return false;
        }
        if (impl.activity) {
            impl.activity = false;
            waitStart = GetTickCount();
        }
        // Until the connection stands, libcurl's connect limit applies; after that, the time
        // without a byte from the server.
        if (impl.connected && m_options.receiveTimeoutMs != 0 &&
            GetTickCount() - waitStart >= m_options.receiveTimeoutMs) {
            m_state = State::TimedOut;
            return false;
        }
        impl.Poll(kWaitSliceMs);
    }
    m_status = impl.status;
    m_headers = impl.headers;
    m_state = State::Open;
    return true;
}

bool CHttpRequest::GetHeader(const std::string& name, std::string& value, int index) const
{
    int seen = 0;
    for (const auto& h : m_headers) {
        if (EqualNoCase(h.first, name) && seen++ == index) {
            value = h.second;
            return true;
        }
    }
    return false;
}

bool CHttpRequest::GetContentLength(ULONGLONG& length) const
{
    std::string text;
    if (!GetHeader("Content-Length", text) || text.empty())
        return false;
    ULONGLONG v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        const ULONGLONG digit = static_cast<ULONGLONG>(c - '0');
        if (v > (~0ULL - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    length = v;
    return true;
}

int CHttpRequest::Read(void* buf, int n)
{
    if (!buf || n <= 0)
        return -1;
    switch (m_state) {
        case State::Open:
        case State::TimedOut: break;
        case State::Ended: return 0;
        default: return -1;
    }
    Impl& impl = *m_impl;
    DWORD waitStart = GetTickCount();
    for (;;) {
        const size_t available = impl.bodyEnd - impl.bodyPos;
        if (available > 0) {
            const size_t count = std::min(available, static_cast<size_t>(n));
            std::memcpy(buf, impl.handles.buffer.get() + impl.bodyPos, count);
            impl.bodyPos += count;
            if (impl.bodyPos == impl.bodyEnd) {
                impl.bodyPos = impl.bodyEnd = 0;
                impl.Resume();
            }
            m_state = State::Open;
            return static_cast<int>(count);
        }
        if (m_cancelled) {
            m_state = State::Cancelled;
            return -1;
        }
        if (impl.done) {
            m_state = impl.result == CURLE_OK ? State::Ended : State::Failed;
            return m_state == State::Ended ? 0 : -1;
        }
        if (impl.activity) {
            impl.activity = false;
            waitStart = GetTickCount();
        }
        if (m_options.receiveTimeoutMs != 0 && GetTickCount() - waitStart >= m_options.receiveTimeoutMs) {
            m_state = State::TimedOut;
            return -1;
        }
        // Whatever the last look at the socket brought is taken first; only an empty look waits.
        impl.Perform();
        if (impl.bodyEnd > impl.bodyPos || impl.done)
            continue;
        impl.Poll(kWaitSliceMs);
        impl.Perform();
    }
}
