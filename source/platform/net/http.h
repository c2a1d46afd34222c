// HTTP GET requests over libcurl, read pull-style: open, then status, headers and the body in
// chunks.
//
// Decisions, for whoever builds on this:
// - The request: a GET of the URL with libcurl's default header lines (Host, Accept: */*), the
//   user-agent string below and, for a range start of 0 or more, exactly one more line,
//   "Range: bytes=<start>-". No Accept-Encoding is sent and nothing is decoded; nothing is ever
//   served from or kept in a cache (there is none).
// - Only http:// and https:// addresses are opened, and redirects only lead to those. Spaces,
//   control characters and bytes above 0x7E in the address are sent percent-encoded, as a
//   browser does (also " < > \ ^ ` { | }); everything else goes on the wire as given.
// - Redirects (a 3xx answer with a Location) are followed, at most 10 in a row, with the same
//   Range line; the answer is that of the last request. HTTPS certificates are verified.
// - Proxies: the environment's http_proxy / https_proxy / no_proxy are honoured, the Linux
//   counterpart of the system's proxy settings.
// - Open returns once the answer's status line and headers are in. It fails (the request
//   "could not be opened") on a bad address, a name that does not resolve, a refused or
//   timed-out connect, a server that sends no answer within the receive time-out, and on a
//   Cancel.
// - The receive time-out: a wait for bytes from the server, before the headers or in a Read,
//   that lasts longer than this fails. A Read that timed out leaves the transfer alive, so a
//   later Read gets bytes that come after all; a transfer that broke fails every later Read at
//   once. 0 means no time-out. The time-out is counted with the installed clock
//   (platform/core/clock.h), like the waits of platform/core/thread.h, checked every few real
//   milliseconds; the connect time limit is real time.
// - Stopping from another thread: Cancel() ends an Open or a Read that is waiting, promptly,
//   and makes every later Read fail.
// - SIGPIPE is never raised.
// - Connections are kept: a request that read its answer to the end hands its libcurl handles
//   (and the connection they hold open) to the next request, from any thread; one whose answer
//   was left unread, failed or was cancelled closes its connection. Each request still sends
//   its own request line and its own Range line, never one from an earlier request.
// - libcurl receives in pieces of 64 kB; the body waits for Read in a buffer of at most 512 kB
//   per request (the transfer is paused while it is full), so memory does not grow with the
//   size of a body, and a Read returns at most what it asks for.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/types.h"

struct HTTP_REQUEST_OPTIONS {
    std::string url;
    // -1: no Range line; 0 or more: "Range: bytes=<rangeStart>-".
    LONGLONG rangeStart = -1;
    DWORD receiveTimeoutMs = 30000;
    DWORD connectTimeoutMs = 20000;
    std::string userAgent = "VexaUpdate/1.0 (Linux)";
};

class CHttpRequest {
public:
    enum class State { Idle, Open, Ended, TimedOut, Failed, Cancelled };

    explicit CHttpRequest(HTTP_REQUEST_OPTIONS options);
    ~CHttpRequest();
    CHttpRequest(const CHttpRequest&) = delete;
    CHttpRequest& operator=(const CHttpRequest&) = delete;

    // Sends the request and waits for the answer's headers; false when no answer came (see
    // above). Called once.
    bool Open();

    // Of the answer (after a successful Open): the status code; the value of the index-th header
    // line with that name (case-insensitive), false when there is none; the Content-Length
    // header's value, false when the answer has none (or an unreadable one).
    DWORD GetStatus() const { return m_status; }
    bool GetHeader(const std::string& name, std::string& value, int index = 0) const;
    bool GetContentLength(ULONGLONG& length) const;
    // The header lines of the answer, each "Name: value".
    const std::vector<std::pair<std::string, std::string>>& Headers() const { return m_headers; }

    // Up to n body bytes into buf: the count, 0 at the end of the body, -1 on a failure, a
    // time-out or after Cancel. n > 0.
    int Read(void* buf, int n);
    // Why the last Open or Read gave no bytes: Ended, TimedOut, Failed or Cancelled.
    State GetState() const { return m_state; }

    // From any thread.
    void Cancel();

private:
    struct Impl;
    friend struct Impl;

    HTTP_REQUEST_OPTIONS m_options;
    std::unique_ptr<Impl> m_impl;
    std::atomic<bool> m_cancelled{false};
    State m_state = State::Idle;
    DWORD m_status = 0;
    std::vector<std::pair<std::string, std::string>> m_headers;
};

// The address as it goes on the wire: bytes that may not appear in a URL percent-encoded.
std::string HttpEscapeUrl(const std::string& url);
