// An HTTP/1.1 download server on 127.0.0.1 for tests: ranged answers and fault modes per path.
//
// Serves GET and HEAD from a map of paths to contents and, for paths not in the map, from a
// folder (never above it); a file of the folder is sent as it is read, in pieces of bounded
// size, never held whole. Answers: 200 with the whole file; 206 with Content-Range for a
// "Range: bytes=N-", "bytes=N-M" or "bytes=-N" line; 416 with "Content-Range: bytes */size"
// when the range starts at or beyond the end; 404 for an unknown path. Every answer carries
// "Connection: close" and the connection ends after it, unless keep-alive is on
// (SetKeepAlive): then an answer without a fault (or with IgnoreRange) says
// "Connection: keep-alive" and the connection waits for the next request.
//
// Fault modes, chosen per path (SetFault), each optionally for the next few requests only:
//   Stall          headers and afterBytes body bytes, then silence for stallMs (-1: until the
//                  client leaves or the server stops), then the rest
//   DropMidBody    the full Content-Length announced, afterBytes body bytes sent, then the
//                  connection closed
//   IgnoreRange    200 with the whole file whatever the Range line says
//   NoContentLength  no Content-Length header; the end of the body is the end of the connection
//   NeverAnswer    the request is read and logged, and no answer ever comes
//   Throttle       the body in chunks of chunkBytes with delayMs between them
//   ServerError    500, or the status given (an error page as the body)
//   Redirect       302 to location
//
// Every request is logged (method, target, the raw request head, the Range line and its start
// offset, the status answered) before it is answered.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class HttpFault {
    None,
    Stall,
    DropMidBody,
    IgnoreRange,
    NoContentLength,
    NeverAnswer,
    Throttle,
    ServerError,
    Redirect
};

struct HTTP_FAULT {
    HttpFault mode = HttpFault::None;
    size_t afterBytes = 0;     // Stall, DropMidBody
    int stallMs = -1;          // Stall
    size_t chunkBytes = 1024;  // Throttle
    int delayMs = 10;          // Throttle
    std::string location;      // Redirect
    int status = 500;          // ServerError: 400..599
    int times = -1;            // requests of the path it applies to, then normal answers; -1: all
};

struct HTTP_LOGGED_REQUEST {
    std::string method;
    std::string target;
    std::string head;           // request line and header lines as received, "\r\n" separated
    int connection = 0;         // the connection it came on, numbered from 1 in accept order
    std::string range;          // the Range line's value, empty when none
    long long rangeStart = -1;  // its first byte, -1 when none or not "bytes=N-..."
    int status = 0;             // answered status, 0 when no answer was sent
};

// "stall,after=100,ms=500,times=1" and the like (modes: stall, drop, ignore-range, no-length,
// never-answer, throttle, error, redirect; keys: after, ms, chunk, delay, times, to, status).
// False for an unknown mode or key.
bool ParseHttpFault(const std::string& text, HTTP_FAULT& fault);

class CFakeHttpServer {
public:
    CFakeHttpServer();
    ~CFakeHttpServer();
    CFakeHttpServer(const CFakeHttpServer&) = delete;
    CFakeHttpServer& operator=(const CFakeHttpServer&) = delete;

    // Listens on 127.0.0.1:port (0: an ephemeral port) and serves on a thread of its own.
    bool Start(int port = 0);
    // Ends every connection and joins every thread. Also run by the destructor.
    void Stop();

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path (path starts with '/').
    std::string Url(const std::string& path) const;

    void AddFile(const std::string& path, std::string content);
    void SetRoot(const std::string& folder);
    void SetFault(const std::string& path, const HTTP_FAULT& fault);
    void ClearFaults();
    void SetKeepAlive(bool keepAlive) { m_keepAlive = keepAlive; }

    std::vector<HTTP_LOGGED_REQUEST> Requests() const;
    size_t RequestCount() const;
    // Waits (real time, at most timeoutMs) until at least n requests have been logged.
    bool WaitForRequests(size_t n, int timeoutMs) const;
    void ClearRequests();
    // Whether the server has nothing under way: every connection waits for a request that has
    // not begun to arrive, or holds its answer back on purpose (a stall, a request never
    // answered), and none waits to be accepted. A test moves fake time on only then, so a
    // client's time-out runs out on what the server withholds, never on how fast it runs.
    bool IsQuiet() const;
    // Echoes each request to stdout as it arrives (the stand-alone program).
    void SetVerbose(bool verbose) { m_verbose = verbose; }

private:
    struct Connection;
    struct Body;
    void AcceptLoop();
    void Serve(int fd, std::atomic<bool>& idle);
    // One request of the connection; true when the connection stays open for another. idle is
    // raised while the server waits for a request or holds an answer back on purpose.
    bool ServeOne(int fd, int connection, std::string& received, std::atomic<bool>& idle);
    bool Lookup(const std::string& path, Body& body) const;
    HTTP_FAULT TakeFault(const std::string& path);
    size_t Log(HTTP_LOGGED_REQUEST request);
    void SetLoggedStatus(size_t index, int status);
    // Sleeps up to ms (-1: for ever) unless the server stops or the client goes; false then.
    bool Hold(int fd, int ms);
    bool SendAll(int fd, const char* data, size_t size);
    // count bytes of the body from offset, a file's read piece by piece.
    bool SendBody(int fd, const Body& body, size_t offset, size_t count);

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_verbose{false};
    std::atomic<bool> m_keepAlive{false};
    std::atomic<int> m_connectionCount{0};
    std::thread m_acceptor;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::map<std::string, std::string> m_files;
    std::string m_root;
    std::map<std::string, HTTP_FAULT> m_faults;
    std::vector<HTTP_LOGGED_REQUEST> m_requests;
    std::vector<std::shared_ptr<Connection>> m_connections;
};
