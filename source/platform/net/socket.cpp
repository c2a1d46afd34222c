// TCP client sockets and network events over POSIX sockets and poll.
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/core/clock.h"
#include "platform/core/lasterror.h"

namespace {

// A blocking connect that nobody answers gives up after this long, as WinSock does.
constexpr int kBlockingConnectLimitMs = 21000;
// Longest real pause between two looks at the clock, the sockets and a close from elsewhere.
constexpr int kWaitSliceMs = 10;

// Idle until the first SocketConnect; Connecting while a connect is in flight; Connected or Failed
// once the outcome is known, settled either by SocketConnect itself or, for a non-blocking
// connect, by Evaluate.
enum class ConnState { Idle, Connecting, Connected, Failed };

// Owns the descriptor and closes it in its destructor, which runs when the last shared_ptr lets
// go: the registry entry, which closesocket drops, or a copy held by a call still in progress.
// Copying is deleted so the descriptor is closed exactly once.
struct SocketObject {
    explicit SocketObject(int f) : fd(f) {}
    ~SocketObject() { ::close(fd); }
    SocketObject(const SocketObject&) = delete;
    SocketObject& operator=(const SocketObject&) = delete;

    const int fd;
    // Guarded by the registry lock.
    bool nonBlocking = false;
    // Set by closesocket while the descriptor is still open; calls that were already running check
    // it afterwards and report WSAEINTR instead of their own outcome.
    bool closed = false;
    ConnState conn = ConnState::Idle;
    bool blockingConnect = false;  // a blocking connect is waiting; it settles the state itself
    int connectError = 0;          // WSA code of a failed connect
    // Cleared at the start of each SocketConnect, so every attempt reports FD_CONNECT once; set at
    // once for a connect that fails inside the call.
    bool connectReported = false;
    // Cleared by SocketConnect, so FD_CLOSE is reported at most once per connection attempt.
    bool closeReported = false;
    bool writeWanted = false;  // FD_WRITE is due once sending is possible
    uintptr_t eventId = 0;     // the event object it is selected on, 0 for none
};

}  // namespace

// The WSAEVENT handle is this object's registry id cast to a pointer, never its address, so it is
// only ever looked up by value. socket and mask describe the selection; a mask of 0 means none.
struct NET_EVENT_OBJECT {
    // Guarded by the registry lock.
    SOCKET socket = INVALID_SOCKET;
    long mask = 0;
    long recorded = 0;  // one-shot events not yet enumerated
    // One error code per FD_*_BIT position; an entry means something only while the matching bit
    // of recorded is set.
    int errors[FD_MAX_EVENTS] = {};
};

namespace {

// One mutex guards both maps and every field of the objects they hold. Sockets and event objects
// draw ids from the same counter, so no socket number equals an event id.
struct Registry {
    std::mutex lock;
    std::unordered_map<SOCKET, std::shared_ptr<SocketObject>> sockets;
    std::unordered_map<uintptr_t, std::shared_ptr<NET_EVENT_OBJECT>> events;
    // Starts at 0x100 and only grows, so a handle is never 0 and never reused; the first socket or
    // event gets 0x100.
    uint64_t nextId = 0x100;
};

// Never destroyed: worker threads may still close sockets while static objects are torn down.
Registry& Reg()
{
    static Registry* registry = new Registry;
    return *registry;
}

// Sets the thread's last error and returns SOCKET_ERROR, so callers can write return Fail(code).
int Fail(int code)
{
    WSASetLastError(code);
    return SOCKET_ERROR;
}

// Several errnos share one WinSock code, for example EPIPE and ECONNRESET both give WSAECONNRESET;
// 0 stays 0 so a successful outcome passes through, and anything unlisted becomes
// WSASYSCALLFAILURE.
int ErrnoToWsa(int err)
{
    switch (err) {
        case 0: return 0;
        case EINTR: return WSAEINTR;
        case EBADF: return WSAENOTSOCK;
        case EACCES:
        case EPERM: return WSAEACCES;
        case EFAULT: return WSAEFAULT;
        case EINVAL: return WSAEINVAL;
        case EMFILE:
        case ENFILE: return WSAEMFILE;
        // EINPROGRESS from a non-blocking connect is reported as WSAEWOULDBLOCK, the code WinSock
        // gives a pending connect.
        case EAGAIN:
        case EINPROGRESS: return WSAEWOULDBLOCK;
        case EALREADY: return WSAEALREADY;
        case ENOTSOCK: return WSAENOTSOCK;
        case EMSGSIZE: return WSAEMSGSIZE;
        case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
        case EADDRINUSE: return WSAEADDRINUSE;
        case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
        case ENETDOWN: return WSAENETDOWN;
        case ENETUNREACH: return WSAENETUNREACH;
        case ENETRESET: return WSAENETRESET;
        case ECONNABORTED: return WSAECONNABORTED;
        case ECONNRESET:
        case EPIPE: return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM: return WSAENOBUFS;
        case EISCONN: return WSAEISCONN;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ETIMEDOUT: return WSAETIMEDOUT;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case EHOSTUNREACH:
        case EHOSTDOWN: return WSAEHOSTUNREACH;
        default: return WSASYSCALLFAILURE;
    }
}

// Callers pass errno straight from the failing call, before anything else can change it.
int FailErrno(int err) { return Fail(ErrnoToWsa(err)); }

// Returns a shared copy so the object outlives a closesocket that erases the entry; the lock is
// released on return, so the caller must lock again before touching the object's fields.
std::shared_ptr<SocketObject> FindSocket(SOCKET s)
{
    std::lock_guard<std::mutex> guard(Reg().lock);
    auto it = Reg().sockets.find(s);
    return it == Reg().sockets.end() ? nullptr : it->second;
}

// A null handle gives 0, which is never a registry key because ids start at 0x100.
uintptr_t EventId(WSAEVENT h) { return reinterpret_cast<uintptr_t>(h); }

// Caller holds the registry lock.
NET_EVENT_OBJECT* EventLocked(uintptr_t id)
{
    // The raw pointer stays valid only while the caller keeps the registry lock.
    auto it = Reg().events.find(id);
    return it == Reg().events.end() ? nullptr : it->second.get();
}

// Reads and clears the socket's pending error through SO_ERROR; if getsockopt itself fails, its
// errno is returned, so the result is nonzero either way.
int SocketError(int fd)
{
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return errno;
    return err;
}

// A bit recorded again before enumeration keeps only the latest error code.
void Record(NET_EVENT_OBJECT& ev, int bit, int error)
{
    ev.recorded |= 1L << bit;
    ev.errors[bit] = error;
}

// Brings the socket's state up to date and records the one-shot events it owes the event
// object; returns the level-triggered events (FD_READ) that hold now. Registry lock held.
long Evaluate(NET_EVENT_OBJECT& ev, SocketObject& so)
{
    // A socket closed from another thread reports nothing more.
    if (so.closed)
        return 0;
    // One zero-timeout poll answers connect completion, writability and a peer's close in a single
    // look; POLLRDHUP is the Linux flag for the peer shutting down its sending side.
    pollfd p{so.fd, static_cast<short>(POLLIN | POLLOUT | POLLRDHUP), 0};
    const bool live = so.conn == ConnState::Connecting || so.conn == ConnState::Connected;
    // Idle and Failed sockets are not polled; a poll error leaves revents at zero, so nothing
    // changes this round.
    if (live && poll(&p, 1, 0) < 0)
        p.revents = 0;
    // A non-blocking connect has ended once the socket is writable or reports an error or hang-up,
    // and SO_ERROR tells success (0) from failure. A blocking connect is skipped here because
    // SocketConnect settles it itself.
    if (so.conn == ConnState::Connecting && !so.blockingConnect && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
        const int err = SocketError(so.fd);
        if (err == 0) {
            so.conn = ConnState::Connected;
            // Arms the first FD_WRITE of the new connection.
            so.writeWanted = true;
        } else {
            so.conn = ConnState::Failed;
            so.connectError = ErrnoToWsa(err);
        }
    }
    // Covers both a connect that just ended and a socket that was already connected when
    // FD_CONNECT was selected, since a successful SocketConnect leaves connectReported false. If
    // FD_CONNECT is not in the mask, the report stays owed for a later selection.
    if ((so.conn == ConnState::Connected || so.conn == ConnState::Failed) && !so.connectReported &&
        (ev.mask & FD_CONNECT)) {
        Record(ev, FD_CONNECT_BIT, so.conn == ConnState::Connected ? 0 : so.connectError);
        so.connectReported = true;
    }
    // Read, write and close events exist only on a connected socket.
    if (so.conn != ConnState::Connected)
        return 0;
    // Edge-triggered: at most one FD_WRITE per arming, and SocketConnect or a send that would
    // block arms it again.
    if ((ev.mask & FD_WRITE) && so.writeWanted && (p.revents & POLLOUT)) {
        Record(ev, FD_WRITE_BIT, 0);
        so.writeWanted = false;
    }
    long current = 0;
    // Level-triggered: not recorded but returned, so it is recomputed at every look and reported
    // for as long as FIONREAD counts waiting bytes.
    if (ev.mask & FD_READ) {
        int count = 0;
        if (ioctl(so.fd, FIONREAD, &count) == 0 && count > 0)
            current |= FD_READ;
    }
    // POLLRDHUP alone is the peer's orderly shutdown and gives code 0. An SO_ERROR of ECONNRESET
    // gives WSAECONNRESET and any other error WSAECONNABORTED; a hang-up or error with no error
    // code and no POLLRDHUP also gives WSAECONNABORTED. For example, a peer that closes normally
    // yields POLLIN|POLLRDHUP with SO_ERROR 0, so FD_CLOSE carries 0.
    if ((ev.mask & FD_CLOSE) && !so.closeReported && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        const int err = SocketError(so.fd);
        int code = 0;
        if (err != 0)
            code = err == ECONNRESET ? WSAECONNRESET : WSAECONNABORTED;
        else if (!(p.revents & POLLRDHUP))
            code = WSAECONNABORTED;
        Record(ev, FD_CLOSE_BIT, code);
        so.closeReported = true;
    }
    return current;
}

// The socket selected on an event object, or null. Registry lock held.
SocketObject* SelectedSocketLocked(const NET_EVENT_OBJECT& ev)
{
    // A mask of 0 means the event object is not selected on anything.
    if (ev.socket == INVALID_SOCKET || ev.mask == 0)
        return nullptr;
    auto it = Reg().sockets.find(ev.socket);
    return it == Reg().sockets.end() ? nullptr : it->second.get();
}

// What poll should watch for on a selected socket so that a wait wakes when something new can
// be reported; 0 when nothing can.
short PollInterest(const NET_EVENT_OBJECT& ev, const SocketObject& so)
{
    // A result of 0 keeps the descriptor out of the wait's poll; the wait still calls Evaluate on
    // every slice, so bytes left after FD_CLOSE are still seen.
    if (so.closed)
        return 0;
    // During a blocking connect, FinishBlockingConnect owns the outcome, so the wait does not
    // watch it.
    if (so.conn == ConnState::Connecting)
        return so.blockingConnect ? 0 : POLLOUT;
    if (so.conn != ConnState::Connected || so.closeReported)
        return 0;
    // POLLRDHUP is always asked for so a peer's close wakes the wait; poll reports POLLHUP and
    // POLLERR without being asked.
    short interest = POLLRDHUP;
    if (ev.mask & FD_READ)
        interest |= POLLIN;
    // POLLOUT only while an FD_WRITE is owed; otherwise a writable socket would wake every poll at
    // once.
    if ((ev.mask & FD_WRITE) && so.writeWanted)
        interest |= POLLOUT;
    return interest;
}

}  // namespace

// The version word holds the major number in its low byte and the minor in its high byte. 1.0 is
// refused, 1.1 up to 2.2 is echoed back, and anything higher, such as 3.0, is answered as 0x0202.
// Failures are returned directly rather than through the last error.
int WSAStartup(WORD wVersionRequested, WSADATA* lpWSAData)
{
    if (!lpWSAData)
        return WSAEFAULT;
    const int major = LOBYTE(wVersionRequested);
    const int minor = HIBYTE(wVersionRequested);
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    std::memset(lpWSAData, 0, sizeof(*lpWSAData));
    const bool above = major > 2 || (major == 2 && minor >= 2);
    lpWSAData->wVersion = above ? WORD(0x0202) : wVersionRequested;
    lpWSAData->wHighVersion = 0x0202;
    std::snprintf(lpWSAData->szDescription, sizeof(lpWSAData->szDescription), "POSIX sockets");
    std::snprintf(lpWSAData->szSystemStatus, sizeof(lpWSAData->szSystemStatus), "Running");
    return 0;
}

// Nothing to release; open sockets stay in the registry.
int WSACleanup() { return 0; }

int WSAGetLastError() { return static_cast<int>(GetLastError()); }

void WSASetLastError(int iError) { SetLastError(static_cast<DWORD>(iError)); }

// SOCK_CLOEXEC keeps the descriptor out of programs this process starts. The socket starts
// blocking, and the object is built before the lock is taken.
SOCKET SocketCreate()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        FailErrno(errno);
        return INVALID_SOCKET;
    }
    auto so = std::make_shared<SocketObject>(fd);
    std::lock_guard<std::mutex> guard(Reg().lock);
    const SOCKET id = Reg().nextId++;
    Reg().sockets.emplace(id, std::move(so));
    return id;
}

// The flags are changed under the registry lock, so this cannot interleave with SocketConnect
// restoring blocking mode after its wait; nonBlocking records the caller's wish, which that
// restore consults.
int SocketSetNonBlocking(SOCKET s, BOOL bNonBlocking)
{
    auto so = FindSocket(s);
    if (!so)
        return Fail(WSAENOTSOCK);
    std::lock_guard<std::mutex> guard(Reg().lock);
    const int flags = fcntl(so->fd, F_GETFL);
    if (flags < 0 || fcntl(so->fd, F_SETFL, bNonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0)
        return FailErrno(errno);
    so->nonBlocking = bNonBlocking != FALSE;
    return 0;
}

namespace {

// Waits, in real time, for a connect started on a non-blocking descriptor; the errno outcome.
int FinishBlockingConnect(SocketObject& so)
{
    // Polls in 100 ms slices and checks the closed flag between them; closesocket's shutdown also
    // wakes the poll early. The 21 s limit is real time from steady_clock, not the installed
    // clock. Returns 0, the SO_ERROR value, EINTR after a close, or ETIMEDOUT.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBlockingConnectLimitMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(Reg().lock);
            if (so.closed)
                return EINTR;
        }
        pollfd p{so.fd, POLLOUT, 0};
        const int r = poll(&p, 1, 100);
        // A signal interrupting poll just starts the next slice.
        if (r < 0 && errno != EINTR)
            return errno;
        // Readiness means either connected or failed; SO_ERROR tells which.
        if (r > 0)
            return SocketError(so.fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return ETIMEDOUT;
    }
}

}  // namespace

// The state check and transition happen under the lock and the connect itself outside it. A second
// connect while one is Connecting fails with WSAEALREADY, while Idle and Failed sockets may
// connect again, with their report flags reset.
int SocketConnect(SOCKET s, NET_ADDR address, int port)
{
    auto so = FindSocket(s);
    if (!so)
        return Fail(WSAENOTSOCK);
    bool nonBlocking = false;
    {
        std::lock_guard<std::mutex> guard(Reg().lock);
        if (so->conn == ConnState::Connecting)
            return Fail(WSAEALREADY);
        if (so->conn == ConnState::Connected)
            return Fail(WSAEISCONN);
        nonBlocking = so->nonBlocking;
        so->conn = ConnState::Connecting;
        // Keeps Evaluate from settling a connect that this call is waiting on.
        so->blockingConnect = !nonBlocking;
        so->connectReported = false;
        so->closeReported = false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Only the low 16 bits of the host-order port are used: 65616 becomes 80. The address is
    // already in network order.
    sa.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    sa.sin_addr.s_addr = address;

    if (!nonBlocking) {
        // Connect without blocking and wait here, so that a close from elsewhere ends the wait
        // and an unanswered peer has a time limit.
        const int flags = fcntl(so->fd, F_GETFL);
        // Made non-blocking only for the connect and the wait; blocking mode is restored below.
        fcntl(so->fd, F_SETFL, flags | O_NONBLOCK);
    }
    int err = 0;
    if (::connect(so->fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) != 0)
        err = errno;
    // Only a connect in progress is waited on; an immediate error such as ECONNREFUSED falls
    // straight through.
    if (!nonBlocking && err == EINPROGRESS)
        err = FinishBlockingConnect(*so);

    std::lock_guard<std::mutex> guard(Reg().lock);
    if (!nonBlocking) {
        so->blockingConnect = false;
        // Blocking mode comes back only if nobody made the socket non-blocking during the wait,
        // for example with WSAEventSelect; the current flag is read under the lock.
        if (!so->nonBlocking) {
            const int flags = fcntl(so->fd, F_GETFL);
            fcntl(so->fd, F_SETFL, flags & ~O_NONBLOCK);
        }
    }
    // connectReported stays false, so selecting FD_CONNECT later still reports this connection
    // once; writeWanted arms the first FD_WRITE.
    if (err == 0) {
        so->conn = ConnState::Connected;
        so->writeWanted = true;
        return 0;
    }
    // The outcome of a pending non-blocking connect is left to Evaluate and reported as
    // FD_CONNECT.
    if (nonBlocking && err == EINPROGRESS)
        return Fail(WSAEWOULDBLOCK);
    // A connect that failed at once is reported by the call, not again as FD_CONNECT.
    so->conn = ConnState::Failed;
    so->connectError = ErrnoToWsa(err);
    so->connectReported = true;
    // A connect cut short by closesocket reports WSAEINTR instead of the mapped error.
    return Fail(so->closed ? WSAEINTR : so->connectError);
}

// Reads FIONREAD without the registry lock; a negative count is reported as 0.
int SocketBytesReadable(SOCKET s, DWORD* pCount)
{
    if (!pCount)
        return Fail(WSAEFAULT);
    auto so = FindSocket(s);
    if (!so)
        return Fail(WSAENOTSOCK);
    int count = 0;
    if (ioctl(so->fd, FIONREAD, &count) != 0)
        return FailErrno(errno);
    *pCount = static_cast<DWORD>(count < 0 ? 0 : count);
    return 0;
}

// A zero length with a null buffer is allowed. Interrupted calls are retried, and errno is saved
// before the lock is taken.
int SocketRecv(SOCKET s, char* buf, int len)
{
    if (len < 0 || (!buf && len > 0))
        return Fail(WSAEFAULT);
    auto so = FindSocket(s);
    if (!so)
        return Fail(WSAENOTSOCK);
    ssize_t n;
    do {
        n = ::recv(so->fd, buf, static_cast<size_t>(len), 0);
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    {
        std::lock_guard<std::mutex> guard(Reg().lock);
        // A recv woken by closesocket's shutdown returns 0 or an error; either is reported as
        // WSAEINTR so the caller can tell its own close from the peer's.
        if (so->closed)
            return Fail(WSAEINTR);
    }
    if (n < 0)
        return FailErrno(err);
    return static_cast<int>(n);
}

// MSG_NOSIGNAL turns a send to a closed peer into EPIPE, which maps to WSAECONNRESET, instead of
// raising SIGPIPE.
int SocketSend(SOCKET s, const char* buf, int len)
{
    if (len < 0 || (!buf && len > 0))
        return Fail(WSAEFAULT);
    auto so = FindSocket(s);
    if (!so)
        return Fail(WSAENOTSOCK);
    ssize_t n;
    do {
        n = ::send(so->fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    if (n < 0) {
        // A send that would block arms FD_WRITE, so the next Evaluate that sees POLLOUT reports
        // it.
        if (err == EAGAIN || err == EWOULDBLOCK) {
            std::lock_guard<std::mutex> guard(Reg().lock);
            so->writeWanted = true;
        }
        return FailErrno(err);
    }
    return static_cast<int>(n);
}

// The entry is erased under the lock, so any later call with this number fails with WSAENOTSOCK,
// while calls already holding the object see closed. The event object outlives the socket but
// loses its selection.
int closesocket(SOCKET s)
{
    std::shared_ptr<SocketObject> so;
    {
        std::lock_guard<std::mutex> guard(Reg().lock);
        auto it = Reg().sockets.find(s);
        if (it == Reg().sockets.end())
            return Fail(WSAENOTSOCK);
        so = std::move(it->second);
        Reg().sockets.erase(it);
        so->closed = true;
        // The selection is cleared only if the event object still points at this socket; it may
        // have been selected on another one since.
        if (NET_EVENT_OBJECT* ev = EventLocked(so->eventId); ev && ev->socket == s) {
            ev->socket = INVALID_SOCKET;
            ev->mask = 0;
        }
    }
    // Wakes a recv or a wait that another thread has blocked on this socket; the descriptor
    // itself closes when the last of them lets go, so its number cannot be reused under them.
    ::shutdown(so->fd, SHUT_RDWR);
    return 0;
}

// inet_aton returns 0 for text it cannot parse; the result is already in network order.
NET_ADDR InetAddr(const char* cp)
{
    if (!cp)
        return NET_ADDR_NONE;
    in_addr a{};
    if (inet_aton(cp, &a) == 0)
        return NET_ADDR_NONE;
    return a.s_addr;
}

// Gives an empty string if the conversion fails.
std::string InetNtoa(NET_ADDR address)
{
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &a, text, sizeof(text)))
        return std::string();
    return text;
}

namespace {
// Atomic because tests may install a resolver while other threads look names up; each lookup reads
// it once into a local.
std::atomic<HOST_RESOLVER> g_pfnHostResolver{nullptr};
}  // namespace

void SetHostResolver(HOST_RESOLVER pfnResolver) { g_pfnHostResolver = pfnResolver; }

// The output is cleared first, so it is empty after every failure. An installed resolver answers
// alone: FALSE or an empty list both give WSAHOST_NOT_FOUND. Otherwise getaddrinfo is asked for
// IPv4 only, and the stream type keeps it from listing each address once per socket type.
BOOL GetHostByName(const char* name, std::vector<NET_ADDR>& addresses)
{
    addresses.clear();
    if (!name || !*name) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return FALSE;
    }
    if (const HOST_RESOLVER pfnResolver = g_pfnHostResolver) {
        if (pfnResolver(name, addresses) && !addresses.empty())
            return TRUE;
        addresses.clear();
        WSASetLastError(WSAHOST_NOT_FOUND);
        return FALSE;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &result);
    if (rc != 0) {
        switch (rc) {
            case EAI_NONAME:
#ifdef EAI_NODATA
            case EAI_NODATA:
#endif
            // A name without IPv4 addresses is treated as not found.
            case EAI_FAMILY: WSASetLastError(WSAHOST_NOT_FOUND); break;
            case EAI_AGAIN: WSASetLastError(WSATRY_AGAIN); break;
            default: WSASetLastError(WSANO_RECOVERY); break;
        }
        return FALSE;
    }
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr)
            addresses.push_back(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
    }
    // The list is freed on every path after a successful getaddrinfo; a result with no usable IPv4
    // entry gives WSANO_DATA.
    freeaddrinfo(result);
    if (addresses.empty()) {
        WSASetLastError(WSANO_DATA);
        return FALSE;
    }
    return TRUE;
}

// The handle is only a number; nothing may dereference it.
WSAEVENT WSACreateEvent()
{
    std::lock_guard<std::mutex> guard(Reg().lock);
    const uintptr_t id = Reg().nextId++;
    Reg().events.emplace(id, std::make_shared<NET_EVENT_OBJECT>());
    return reinterpret_cast<WSAEVENT>(id);
}

// The socket's link is cleared only if it still names this event. Erasing drops the registry's
// reference, but a wait in progress keeps its own copy alive.
BOOL WSACloseEvent(WSAEVENT hEvent)
{
    std::lock_guard<std::mutex> guard(Reg().lock);
    auto it = Reg().events.find(EventId(hEvent));
    if (it == Reg().events.end()) {
        WSASetLastError(WSA_INVALID_HANDLE);
        return FALSE;
    }
    if (SocketObject* so = SelectedSocketLocked(*it->second); so && so->eventId == it->first)
        so->eventId = 0;
    Reg().events.erase(it);
    return TRUE;
}

// Any previous selection of the socket is undone first, with its unreported events thrown away.
// One event object serves one socket: selecting a second socket on it takes it over, and the first
// socket's checks against ev->socket then fail.
int WSAEventSelect(SOCKET s, WSAEVENT hEventObject, long lNetworkEvents)
{
    auto so = FindSocket(s);
    if (!so)
        return Fail(WSAENOTSOCK);
    std::lock_guard<std::mutex> guard(Reg().lock);
    if (so->eventId != 0) {
        if (NET_EVENT_OBJECT* old = EventLocked(so->eventId); old && old->socket == s) {
            old->socket = INVALID_SOCKET;
            old->mask = 0;
            old->recorded = 0;
        }
        so->eventId = 0;
    }
    // A null event with mask 0 only detaches and leaves blocking mode as it was.
    if (hEventObject == WSA_INVALID_EVENT && lNetworkEvents == 0)
        return 0;
    NET_EVENT_OBJECT* ev = EventLocked(EventId(hEventObject));
    if (!ev)
        return Fail(WSA_INVALID_HANDLE);
    // A valid event with mask 0 has already been detached above, yet still makes the socket
    // non-blocking below.
    if (lNetworkEvents != 0) {
        ev->socket = s;
        ev->mask = lNetworkEvents;
        // Starts the new association with nothing recorded, so nothing is carried over from an
        // earlier selection.
        ev->recorded = 0;
        so->eventId = EventId(hEventObject);
    }
    // Selecting events makes the socket non-blocking, as on WinSock.
    const int flags = fcntl(so->fd, F_GETFL);
    if (flags < 0 || fcntl(so->fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return FailErrno(errno);
    so->nonBlocking = true;
    return 0;
}

// Only the wait-for-any mode; fAlertable is not used. Each round looks at every event object under
// the lock, returns the first, in array order, with anything to report, then polls the watched
// descriptors outside the lock for at most one slice before looking again.
DWORD WSAWaitForMultipleEvents(DWORD cEvents, const WSAEVENT* lphEvents, BOOL fWaitAll, DWORD dwTimeout,
                               BOOL fAlertable)
{
    if (cEvents == 0 || cEvents > WSA_MAXIMUM_WAIT_EVENTS || !lphEvents) {
        WSASetLastError(WSA_INVALID_PARAMETER);
        return WSA_WAIT_FAILED;
    }
    if (fWaitAll) {
        WSASetLastError(WSA_INVALID_PARAMETER);
        return WSA_WAIT_FAILED;
    }
    const DWORD start = GetTickCount();
    for (;;) {
        // Keeps the event objects and sockets alive while poll looks at their descriptors.
        std::vector<std::shared_ptr<NET_EVENT_OBJECT>> events;
        std::vector<std::shared_ptr<SocketObject>> sockets;
        std::vector<pollfd> fds;
        {
            std::lock_guard<std::mutex> guard(Reg().lock);
            for (DWORD i = 0; i < cEvents; ++i) {
                auto it = Reg().events.find(EventId(lphEvents[i]));
                // An unknown handle fails the whole wait, including one closed by another thread
                // between rounds.
                if (it == Reg().events.end()) {
                    WSASetLastError(WSA_INVALID_HANDLE);
                    return WSA_WAIT_FAILED;
                }
                NET_EVENT_OBJECT& ev = *it->second;
                long current = 0;
                SocketObject* so = SelectedSocketLocked(ev);
                if (so)
                    current = Evaluate(ev, *so);
                if (ev.recorded != 0 || current != 0)
                    return WSA_WAIT_EVENT_0 + i;
                if (so) {
                    if (const short interest = PollInterest(ev, *so)) {
                        // The entry exists, because SelectedSocketLocked just found it under the
                        // same lock.
                        auto sit = Reg().sockets.find(ev.socket);
                        sockets.push_back(sit->second);
                        fds.push_back(pollfd{so->fd, interest, 0});
                    }
                }
                events.push_back(it->second);
            }
        }
        // Unsigned subtraction survives tick wrap: a start of 0xFFFFFFF0 and a now of 0x10 give
        // 32.
        const DWORD elapsed = GetTickCount() - start;
        if (dwTimeout != WSA_INFINITE && elapsed >= dwTimeout)
            return WSA_WAIT_TIMEOUT;
        int slice = kWaitSliceMs;
        // The last slice is cut to what remains: with a time-out of 25 and 20 elapsed, poll waits
        // 5. A time-out of 0 returns WSA_WAIT_TIMEOUT right after the first look.
        if (dwTimeout != WSA_INFINITE && dwTimeout - elapsed < static_cast<DWORD>(slice))
            slice = static_cast<int>(dwTimeout - elapsed);
        // With no descriptors poll just sleeps the slice; what woke it does not matter, because
        // the next round evaluates everything again.
        if (poll(fds.data(), fds.size(), slice) < 0 && errno != EINTR) {
            WSASetLastError(ErrnoToWsa(errno));
            return WSA_WAIT_FAILED;
        }
    }
}

// hEventObject is only checked for validity; the events come from the event object the socket is
// currently selected on. Without a selection the call succeeds and reports nothing.
int WSAEnumNetworkEvents(SOCKET s, WSAEVENT hEventObject, WSANETWORKEVENTS* lpNetworkEvents)
{
    if (!lpNetworkEvents)
        return Fail(WSAEFAULT);
    std::lock_guard<std::mutex> guard(Reg().lock);
    auto sit = Reg().sockets.find(s);
    if (sit == Reg().sockets.end())
        return Fail(WSAENOTSOCK);
    SocketObject& so = *sit->second;
    if (hEventObject != WSA_INVALID_EVENT && !EventLocked(EventId(hEventObject)))
        return Fail(WSA_INVALID_HANDLE);
    std::memset(lpNetworkEvents, 0, sizeof(*lpNetworkEvents));
    NET_EVENT_OBJECT* ev = so.eventId ? EventLocked(so.eventId) : nullptr;
    if (!ev || ev->socket != s)
        return 0;
    const long current = Evaluate(*ev, so);
    lpNetworkEvents->lNetworkEvents = ev->recorded | current;
    for (int bit = 0; bit < FD_MAX_EVENTS; ++bit)
        lpNetworkEvents->iErrorCode[bit] = (ev->recorded & (1L << bit)) ? ev->errors[bit] : 0;
    // Consumes the one-shot events; FD_READ is recomputed at the next call.
    ev->recorded = 0;
    return 0;
}
