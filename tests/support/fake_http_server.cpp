// The loopback HTTP download server of the tests: ranged answers and fault modes.
#include "support/fake_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace {

// A head that grows past this without its blank line ends the connection.
constexpr size_t kMaxHead = 64 * 1024;
// The whole head of one request must arrive within this time, counted from when ServeOne starts
// waiting for it.
constexpr int kHeadLimitMs = 10000;
// A file of the folder goes out in pieces of this size.
constexpr size_t kFileChunk = 256 * 1024;

std::string Lower(std::string s)
{
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Leading blanks and tabs are cut, and trailing ones also lose CR and LF, so a header line split
// at '\n' drops its '\r'. A line of blanks gives "".
std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string PercentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded ("%2F" becomes '/'); any other '%' is
        // copied as it is.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

const char* Reason(int status)
{
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        // Any status without a listed phrase gets "Status".
        default: return "Status";
    }
}

bool ParseSize(const std::string& text, size_t& value)
{
    // Digits only, at most 18 of them, so stoull never overflows; a sign, a blank or an empty text
    // is refused.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
        return false;
    value = static_cast<size_t>(std::stoull(text));
    return true;
}

// A "bytes=first-last" range over a body of size bytes. False when the line is no single byte
// range (it is then ignored). unsatisfiable: the range starts at or beyond the end.
bool ParseRange(const std::string& value, size_t size, size_t& first, size_t& last, bool& unsatisfiable)
{
    unsatisfiable = false;
    const std::string v = Trim(value);
    // The unit is matched without regard to case; a list of ranges counts as no range, so the full
    // body goes out with 200.
    if (Lower(v.substr(0, 6)) != "bytes=" || v.find(',') != std::string::npos)
        return false;
    const std::string bounds = Trim(v.substr(6));
    const size_t dash = bounds.find('-');
    if (dash == std::string::npos)
        return false;
    const std::string a = Trim(bounds.substr(0, dash));
    const std::string b = Trim(bounds.substr(dash + 1));
    size_t x = 0, y = 0;
    // The suffix form asks for the last y bytes: over 1000 bytes "bytes=-300" gives 700-999 and
    // "bytes=-5000" gives 0-999. "bytes=-0" is ignored, and any suffix over an empty body is
    // unsatisfiable.
    if (a.empty()) {
        if (!ParseSize(b, y) || y == 0)
            return false;
        if (size == 0) {
            unsatisfiable = true;
            return true;
        }
        first = y >= size ? 0 : size - y;
        last = size - 1;
        return true;
    }
    if (!ParseSize(a, x))
        return false;
    // An end below the start makes the line invalid, so it is ignored; an empty end means "to the
    // last byte".
    if (!b.empty() && (!ParseSize(b, y) || y < x))
        return false;
    // Over 1000 bytes, "bytes=1000-" starts past the last byte and gives 416.
    if (x >= size) {
        unsatisfiable = true;
        return true;
    }
    first = x;
    // The end is cut to the last byte: over 1000 bytes, "bytes=900-5000" gives 900-999.
    last = b.empty() || y >= size ? size - 1 : y;
    return true;
}

// Only the first number of the line, for the request log; a suffix range or a malformed line gives
// -1, and lists are not checked here.
long long RangeStart(const std::string& value)
{
    const std::string v = Trim(value);
    if (Lower(v.substr(0, 6)) != "bytes=")
        return -1;
    const std::string bounds = v.substr(6);
    const size_t dash = bounds.find('-');
    size_t x = 0;
    if (dash == std::string::npos || !ParseSize(Trim(bounds.substr(0, dash)), x))
        return -1;
    return static_cast<long long>(x);
}

}  // namespace

// The text is a mode followed by key=value options, as in "stall,after=1024,ms=500". An empty
// text, an unknown mode or key, a value that is not a number, or a status outside 400-599 makes it
// false.
bool ParseHttpFault(const std::string& text, HTTP_FAULT& fault)
{
    fault = HTTP_FAULT();
    std::stringstream in(text);
    std::string token;
    bool first = true;
    while (std::getline(in, token, ',')) {
        token = Trim(token);
        if (first) {
            first = false;
            // Built once on first use; C++ makes that first initialisation thread-safe.
            static const std::map<std::string, HttpFault> modes = {
                {"none", HttpFault::None},
                {"stall", HttpFault::Stall},
                {"drop", HttpFault::DropMidBody},
                {"ignore-range", HttpFault::IgnoreRange},
                {"no-length", HttpFault::NoContentLength},
                {"never-answer", HttpFault::NeverAnswer},
                {"throttle", HttpFault::Throttle},
                {"error", HttpFault::ServerError},
                {"redirect", HttpFault::Redirect},
            };
            auto it = modes.find(token);
            if (it == modes.end())
                return false;
            fault.mode = it->second;
            continue;
        }
        const size_t eq = token.find('=');
        if (eq == std::string::npos)
            return false;
        const std::string key = token.substr(0, eq);
        const std::string value = token.substr(eq + 1);
        size_t n = 0;
        if (key == "to") {
            fault.location = value;
        } else if (key == "ms" && value == "-1") {
            fault.stallMs = -1;
        } else if (key == "times" && value == "-1") {
            fault.times = -1;
        } else if (!ParseSize(value, n)) {
            return false;
        } else if (key == "after") {
            fault.afterBytes = n;
        } else if (key == "ms") {
            fault.stallMs = static_cast<int>(n);
        } else if (key == "chunk") {
            // A chunk of 0 becomes 1, so the throttle loop always advances.
            fault.chunkBytes = n == 0 ? 1 : n;
        } else if (key == "delay") {
            fault.delayMs = static_cast<int>(n);
        } else if (key == "times") {
            fault.times = static_cast<int>(n);
        } else if (key == "status" && n >= 400 && n <= 599) {
            fault.status = static_cast<int>(n);
        } else {
            return false;
        }
    }
    return !first;
}

// What an answer sends: a text held in memory, or a file of the folder read as it goes out.
struct CFakeHttpServer::Body {
    std::string text;
    // -1 means the answer comes from text; otherwise Body owns this descriptor and closes it.
    int file = -1;
    size_t size = 0;

    Body() = default;
    ~Body() { Close(); }
    // Copies are deleted so one descriptor is never closed twice.
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    void SetText(std::string value)
    {
        // Closing first means switching a Body from a file to text or to another file never leaves
        // a descriptor open.
        Close();
        text = std::move(value);
        size = text.size();
    }
    void SetFile(int fd, size_t bytes)
    {
        Close();
        text.clear();
        file = fd;
        size = bytes;
    }
    void Close()
    {
        if (file >= 0)
            ::close(file);
        file = -1;
    }
};

struct CFakeHttpServer::Connection {
    int fd = -1;
    std::thread thread;
    // Set only after the connection's thread has closed its socket, so the acceptor can join it
    // without waiting long.
    std::atomic<bool> finished{false};
    // Waiting for a request with nothing of it received, or holding back an answer on purpose.
    std::atomic<bool> idle{false};
};

CFakeHttpServer::CFakeHttpServer() = default;

CFakeHttpServer::~CFakeHttpServer() { Stop(); }

bool CFakeHttpServer::Start(int port)
{
    // A running server refuses a second Start; m_stopping is reset so Start works again after
    // Stop.
    if (m_listen >= 0)
        return false;
    m_stopping = false;
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    const int on = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname reads back the port actually bound, which Url
    // reports.
    sa.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof(sa);
    // The wake pipe lets Stop break AcceptLoop's poll at once instead of after its 200 ms.
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(m_listen, 64) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(sa.sin_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

void CFakeHttpServer::Stop()
{
    if (m_listen < 0)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Shutting down every connection socket under the lock makes blocked recv, send and poll
        // calls return, so each thread can end.
        m_stopping = true;
        for (auto& c : m_connections) {
            if (c->fd >= 0)
                ::shutdown(c->fd, SHUT_RDWR);
        }
    }
    // Wakes any Hold waiting on m_changed, so held answers end at once.
    m_changed.notify_all();
    const char wake = 1;
    (void)!::write(m_wake[1], &wake, 1);
    // The acceptor is joined before the list is taken, so no connection can be added after the
    // swap.
    m_acceptor.join();
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        connections.swap(m_connections);
    }
    // Joined outside the lock: each thread takes m_lock to close its socket, so joining under it
    // would deadlock.
    for (auto& c : connections)
        c->thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
    m_listen = -1;
    m_wake[0] = m_wake[1] = -1;
}

std::string CFakeHttpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void CFakeHttpServer::AddFile(const std::string& path, std::string content)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Text added here takes precedence over a file of the same path in the root folder, and
    // replaces earlier text for that path.
    m_files[path] = std::move(content);
}

void CFakeHttpServer::SetRoot(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_root = folder;
}

void CFakeHttpServer::SetFault(const std::string& path, const HTTP_FAULT& fault)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Keyed by path without the query, which ServeOne strips before looking it up; a new fault
    // replaces the old one.
    m_faults[path] = fault;
}

void CFakeHttpServer::ClearFaults()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.clear();
}

std::vector<HTTP_LOGGED_REQUEST> CFakeHttpServer::Requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

size_t CFakeHttpServer::RequestCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests.size();
}

bool CFakeHttpServer::WaitForRequests(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Counts every request logged since the last ClearRequests; Log notifies, and the predicate
    // guards against spurious wakeups.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= n; });
}

// True when nothing is pending: no connection waits in the backlog, and every live connection is
// idle with no unread bytes and no hang-up.
bool CFakeHttpServer::IsQuiet() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_listen < 0)
        return true;
    // A connection the system has taken and the server not yet: its request comes next.
    pollfd listening{m_listen, POLLIN, 0};
    if (poll(&listening, 1, 0) > 0)
        return false;
    for (const auto& c : m_connections) {
        if (c->fd < 0 || c->finished)
            continue;
        if (!c->idle)
            return false;
        // Bytes of a request, or the client's leaving, that the server has yet to act on.
        pollfd p{c->fd, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0)
            return false;
    }
    return true;
}

void CFakeHttpServer::ClearRequests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.clear();
}

void CFakeHttpServer::AcceptLoop()
{
    for (;;) {
        // The 200 ms timeout lets ended connections be joined even when no client arrives.
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, 200) < 0 && errno != EINTR)
            return;
        if (m_stopping)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        // Joins the connections that have ended.
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if ((*it)->finished) {
                (*it)->thread.join();
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        auto c = std::make_shared<Connection>();
        c->fd = fd;
        // The lambda holds the shared_ptr, so the Connection outlives its removal from the list.
        c->thread = std::thread([this, c] {
            Serve(c->fd, c->idle);
            {
                // Under the lock, so that Stop never shuts down a number the system reused.
                std::lock_guard<std::mutex> closing(m_lock);
                ::close(c->fd);
                c->fd = -1;
            }
            c->finished = true;
        });
        m_connections.push_back(c);
    }
}

bool CFakeHttpServer::Lookup(const std::string& path, Body& body) const
{
    std::string root;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // In-memory texts are tried first, under the path as received and then percent-decoded.
        auto it = m_files.find(path);
        if (it == m_files.end())
            it = m_files.find(PercentDecode(path));
        if (it != m_files.end()) {
            body.SetText(it->second);
            return true;
        }
        root = m_root;
    }
    if (root.empty())
        return false;
    const std::string decoded = PercentDecode(path);
    // Files come only from below the root: the decoded path must start with '/', hold no NUL and
    // have no ".." segment. "/pkg%20a.bin" opens root + "/pkg a.bin".
    if (decoded.empty() || decoded[0] != '/' || decoded.find('\0') != std::string::npos)
        return false;
    std::stringstream segments(decoded);
    std::string segment;
    while (std::getline(segments, segment, '/')) {
        if (segment == "..")
            return false;
    }
    // Served from the file as it is sent, never read whole: a package of any size costs a
    // chunk of memory, and its first byte leaves at once. Non-blocking, so a FIFO in the folder
    // is turned away rather than waited on.
    const int file = ::open((root + decoded).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return false;
    struct stat st {};
    // Only regular files are served, and their size is taken once here for the Content-Length.
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(file);
        return false;
    }
    body.SetFile(file, static_cast<size_t>(st.st_size));
    return true;
}

HTTP_FAULT CFakeHttpServer::TakeFault(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_faults.find(path);
    // times counts the uses left: 0 means spent, so the request gets a plain answer. With times=2
    // the first two requests get the fault and the third does not; a negative count is never
    // decreased.
    if (it == m_faults.end() || it->second.times == 0)
        return HTTP_FAULT();
    HTTP_FAULT fault = it->second;
    if (it->second.times > 0)
        --it->second.times;
    return fault;
}

size_t CFakeHttpServer::Log(HTTP_LOGGED_REQUEST request)
{
    // Printed outside the lock; the returned index is the request's place in m_requests.
    if (m_verbose) {
        std::cout << request.method << ' ' << request.target;
        if (!request.range.empty())
            std::cout << "  Range: " << request.range;
        std::cout << "  -> " << request.status << std::endl;
    }
    size_t index;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(std::move(request));
        index = m_requests.size() - 1;
    }
    m_changed.notify_all();
    return index;
}

bool CFakeHttpServer::Hold(int fd, int ms)
{
    // Waits ms (a negative value waits until the client leaves or the server stops), checking
    // every 20 ms for a hang-up; true only when the time ran out with the client still there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    while (!m_stopping) {
        pollfd p{fd, POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return false;
        if (ms >= 0 && std::chrono::steady_clock::now() >= deadline)
            return true;
        std::unique_lock<std::mutex> lock(m_lock);
        // Stop's notify_all ends this wait early.
        m_changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_stopping.load(); });
    }
    return false;
}

bool CFakeHttpServer::SendAll(int fd, const char* data, size_t size)
{
    while (size > 0 && !m_stopping) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would
        // end the test program.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    // A stop in the middle leaves size above zero, which counts as failure.
    return size == 0;
}

bool CFakeHttpServer::SendBody(int fd, const Body& body, size_t offset, size_t count)
{
    // Text is only sent when the asked-for piece lies inside it.
    if (body.file < 0)
        return offset + count <= body.text.size() && SendAll(fd, body.text.data() + offset, count);
    // At most 256 KiB is held at once; a count of 0 makes an empty buffer and sends nothing.
    std::vector<char> chunk(std::min(count, kFileChunk));
    while (count > 0) {
        // pread at an explicit offset, so the descriptor's own position never matters.
        const ssize_t n = ::pread(body.file, chunk.data(), std::min(count, chunk.size()), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A file cut short since its size was announced ends the answer early.
        if (n <= 0 || !SendAll(fd, chunk.data(), static_cast<size_t>(n)))
            return false;
        offset += static_cast<size_t>(n);
        count -= static_cast<size_t>(n);
    }
    return true;
}

void CFakeHttpServer::Serve(int fd, std::atomic<bool>& idle)
{
    // Connections are numbered from 1 across the server's life, so the log shows which requests
    // shared one connection.
    const int connection = ++m_connectionCount;
    std::string received;
    // received carries bytes across requests, so pipelined requests on one connection are served
    // in turn.
    while (ServeOne(fd, connection, received, idle)) {
    }
    idle = false;
    // An orderly end: the client sees the whole answer, then the end of the connection.
    ::shutdown(fd, SHUT_WR);
}

bool CFakeHttpServer::ServeOne(int fd, int connection, std::string& received, std::atomic<bool>& idle)
{
    // The request head; bytes after it stay in received for the next request.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeadLimitMs);
    while (received.find("\r\n\r\n") == std::string::npos) {
        if (m_stopping || received.size() > kMaxHead || std::chrono::steady_clock::now() > limit)
            return false;
        // Idle only while no byte of the next request has arrived; the 50 ms poll lets stop and
        // the time limit be checked.
        idle = received.empty();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        idle = false;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        // 0 means the client closed the connection.
        if (n <= 0)
            return false;
        received.append(buf, static_cast<size_t>(n));
    }
    idle = false;
    const size_t headEnd = received.find("\r\n\r\n");
    const std::string head = received.substr(0, headEnd);
    // Whatever follows the blank line stays for the next request; request bodies are never read as
    // such.
    received.erase(0, headEnd + 4);

    HTTP_LOGGED_REQUEST request;
    request.connection = connection;
    request.head = head;
    std::stringstream lines(head);
    std::string line;
    std::getline(lines, line);
    {
        std::stringstream first(Trim(line));
        first >> request.method >> request.target;
    }
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        // Header names match without regard to case; a later Range header replaces an earlier one.
        if (colon != std::string::npos && Lower(Trim(line.substr(0, colon))) == "range") {
            request.range = Trim(line.substr(colon + 1));
            request.rangeStart = RangeStart(request.range);
        }
    }
    const std::string path = request.target.substr(0, request.target.find('?'));
    const HTTP_FAULT fault = TakeFault(path);
    const bool head_only = request.method == "HEAD";

    // Logged without a status, then held until the client leaves or the server stops; the
    // connection then closes with nothing sent.
    if (fault.mode == HttpFault::NeverAnswer) {
        Log(request);
        idle = true;
        Hold(fd, -1);
        idle = false;
        return false;
    }

    int status = 200;
    std::string extra;
    Body body;
    size_t first = 0;
    size_t length = 0;
    // Checked in this order: method, redirect, server error, then lookup; a redirect has an empty
    // body.
    if (request.method != "GET" && request.method != "HEAD") {
        status = 500;
        body.SetText("Only GET and HEAD are served.\n");
    } else if (fault.mode == HttpFault::Redirect) {
        status = 302;
        extra = "Location: " + fault.location + "\r\n";
    } else if (fault.mode == HttpFault::ServerError) {
        status = fault.status;
        body.SetText(std::string(Reason(status)) + "\n");
    } else if (!Lookup(path, body)) {
        status = 404;
        body.SetText("Not Found\n");
    }
    length = body.size;
    // Ranges apply only to a found body; errors and redirects always go out whole.
    if (status == 200) {
        size_t last = 0;
        bool unsatisfiable = false;
        extra = "Accept-Ranges: bytes\r\n";
        // With IgnoreRange, or a Range line that does not parse, the full body goes out with 200.
        if (fault.mode != HttpFault::IgnoreRange && !request.range.empty() &&
            ParseRange(request.range, body.size, first, last, unsatisfiable)) {
            if (unsatisfiable) {
                status = 416;
                extra += "Content-Range: bytes */" + std::to_string(body.size) + "\r\n";
                first = length = 0;
            } else {
                status = 206;
                extra += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                    std::to_string(body.size) + "\r\n";
                // Over 1000 bytes, "bytes=100-199" gives "bytes 100-199/1000" and 100 bytes.
                length = last - first + 1;
            }
        }
    }

    request.status = status;
    // Logged before anything is sent, so WaitForRequests sees the request even when sending fails.
    Log(request);

    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    answer += "Content-Type: application/octet-stream\r\n";
    // Without Content-Length the client can only find the end by the closing connection.
    if (fault.mode != HttpFault::NoContentLength)
        answer += "Content-Length: " + std::to_string(length) + "\r\n";
    answer += extra;
    // Only a plain answer of known length leaves the connection open for the next request.
    const bool keepAlive = m_keepAlive && (fault.mode == HttpFault::None || fault.mode == HttpFault::IgnoreRange);
    answer += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!SendAll(fd, answer.data(), answer.size()))
        return false;
    // HEAD gets the headers of the body it would have had, with nothing after them.
    if (head_only)
        return keepAlive;

    switch (fault.mode) {
        case HttpFault::Stall: {
            // With after=1024, ms=500 over 4096 bytes: 1024 bytes, a 500 ms pause, then 3072; the
            // connection closes either way.
            const size_t before = std::min(fault.afterBytes, length);
            if (!SendBody(fd, body, first, before))
                return false;
            idle = true;
            const bool bHeld = Hold(fd, fault.stallMs);
            idle = false;
            if (!bHeld)
                return false;
            SendBody(fd, body, first + before, length - before);
            break;
        }
        case HttpFault::DropMidBody:
            // At most length - 1 bytes, so the body always falls short of its Content-Length:
            // after=5000 over 1000 bytes sends 999, and an empty body sends nothing.
            SendBody(fd, body, first, std::min(fault.afterBytes, length == 0 ? 0 : length - 1));
            break;
        case HttpFault::Throttle:
            // Chunks with a pause between them but none before the first: 10 bytes with chunk=4 go
            // out as 4, 4 and 2 with two pauses.
            for (size_t pos = 0; pos < length; pos += fault.chunkBytes) {
                if (pos > 0 && !Hold(fd, fault.delayMs))
                    return false;
                if (!SendBody(fd, body, first + pos, std::min(fault.chunkBytes, length - pos)))
                    return false;
            }
            break;
        // None, IgnoreRange, NoContentLength, ServerError, Redirect and any other mode land here;
        // only a keep-alive answer sent in full keeps the connection.
        default: return SendBody(fd, body, first, length) && keepAlive;
    }
    // Stall, DropMidBody and Throttle always end the connection.
    return false;
}
