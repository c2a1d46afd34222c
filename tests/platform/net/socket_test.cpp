// Tests of the WinSock-style socket layer against a loopback listener.
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "platform/core/clock.h"
#include "support/watched_clock.h"
#include "support/wait_until.h"

namespace {

// NET_ADDR values are in network byte order throughout these tests, hence the htonl.
const NET_ADDR kLoopback = htonl(INADDR_LOOPBACK);

// A plain POSIX listener on 127.0.0.1 with an ephemeral port: the peer of the tests.
class LoopbackListener {
public:
    // The zeroed sockaddr asks for port 0, so the system picks a free port; getsockname reads back
    // which one it chose.
    LoopbackListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)));
        EXPECT_EQ(0, ::listen(m_fd, 8));
        socklen_t len = sizeof(sa);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
    }
    ~LoopbackListener()
    {
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Port() const { return m_port; }
    // Accepts one connection (waits at most 5 s); the peer descriptor, -1 on failure.
    int Accept()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            return -1;
        // Only one peer is tracked: Accept stores the newest descriptor in m_peer.
        m_peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        return m_peer;
    }
    // Resetting m_peer to -1 keeps the destructor from closing the descriptor a second time.
    void ClosePeer()
    {
        ::close(m_peer);
        m_peer = -1;
    }
    // Reads exactly n bytes from the peer (5 s at most).
    std::string PeerRead(size_t n)
    {
        std::string out;
        while (out.size() < n) {
            pollfd p{m_peer, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1)
                break;
            char buf[256];
            // Asks for no more than is still missing, so the result never holds more than n bytes.
            const ssize_t r = ::recv(m_peer, buf, std::min(sizeof(buf), n - out.size()), 0);
            // A 0 result is the peer's orderly close; the short string returned is how tests see
            // that the connection ended.
            if (r <= 0)
                break;
            out.append(buf, static_cast<size_t>(r));
        }
        return out;
    }
    void PeerWrite(const std::string& s)
    {
        // MSG_NOSIGNAL keeps the listener's own send from raising SIGPIPE; the ASSERT returns only
        // from PeerWrite.
        ASSERT_EQ(static_cast<ssize_t>(s.size()), ::send(m_peer, s.data(), s.size(), MSG_NOSIGNAL));
    }

private:
    int m_fd = -1;
    int m_peer = -1;
    int m_port = 0;
};

// A port on which nothing listens (bound, then released).
int ClosedPort()
{
    // The listener is destroyed on return and its port closed, so nothing listens there
    // afterwards.
    LoopbackListener l;
    return l.Port();
}

// Waits for network events until the wanted bits have all been seen (5 s at most); returns the
// union of what was enumerated and the error codes of the last report of each bit.
long WaitForEvents(SOCKET s, WSAEVENT ev, long wanted, WSANETWORKEVENTS* last = nullptr)
{
    long seen = 0;
    WSANETWORKEVENTS merged{};
    for (int i = 0; i < 50 && (seen & wanted) != wanted; ++i) {
        if (WSAWaitForMultipleEvents(1, &ev, FALSE, 100, FALSE) != WSA_WAIT_EVENT_0)
            continue;
        WSANETWORKEVENTS ne{};
        EXPECT_EQ(0, WSAEnumNetworkEvents(s, ev, &ne));
        seen |= ne.lNetworkEvents;
        for (int bit = 0; bit < FD_MAX_EVENTS; ++bit)
            if (ne.lNetworkEvents & (1L << bit))
                merged.iErrorCode[bit] = ne.iErrorCode[bit];
    }
    merged.lNetworkEvents = seen;
    if (last)
        *last = merged;
    return seen;
}

// A blocking client socket connected to its own listener, with the accepted peer held by the
// listener. Tests that close s themselves set it to INVALID_SOCKET, so the destructor does not
// close it again.
struct Connected {
    LoopbackListener listener;
    SOCKET s = INVALID_SOCKET;
    Connected()
    {
        s = SocketCreate();
        EXPECT_NE(INVALID_SOCKET, s);
        EXPECT_EQ(0, SocketConnect(s, kLoopback, listener.Port()));
        EXPECT_GE(listener.Accept(), 0);
    }
    ~Connected()
    {
        if (s != INVALID_SOCKET)
            closesocket(s);
    }
};

}  // namespace

TEST(Socket, StartupAcceptsVersionTwoTwo)
{
    struct Case {
        WORD requested;
        int result;
        WORD version;
    };
    // 2.2 and 1.1 are granted as asked; a higher request gets 2.2; version 0.1 is refused.
    // wHighVersion is 0x0202 in every success.
    const Case cases[] = {
        {0x0202, 0, 0x0202},
        {0x0101, 0, 0x0101},
        {0x0303, 0, 0x0202},
        {0x0001, WSAVERNOTSUPPORTED, 0},
    };
    for (const Case& c : cases) {
        WSADATA data{};
        EXPECT_EQ(c.result, WSAStartup(c.requested, &data)) << c.requested;
        if (c.result == 0) {
            EXPECT_EQ(c.version, data.wVersion) << c.requested;
            EXPECT_EQ(0x0202, data.wHighVersion);
        }
    }
    EXPECT_EQ(0, WSACleanup());
}

TEST(Socket, HandlesAreNeverZero)
{
    SOCKET a = SocketCreate();
    SOCKET b = SocketCreate();
    EXPECT_NE(0u, a);
    EXPECT_NE(INVALID_SOCKET, a);
    EXPECT_NE(a, b);
    closesocket(a);
    closesocket(b);
    SOCKET c = SocketCreate();
    // A closed handle value is not handed out again, so a stale handle cannot reach a newer
    // socket.
    EXPECT_NE(a, c) << "a closed handle must not be handed out again";
    closesocket(c);
}

TEST(Socket, BlockingConnectSendsAndReceives)
{
    Connected c;
    EXPECT_EQ(5, SocketSend(c.s, "hello", 5));
    EXPECT_EQ("hello", c.listener.PeerRead(5));

    c.listener.PeerWrite("world!");
    char buf[16] = {};
    int got = 0;
    // A single recv may return fewer than the 6 bytes sent, so the loop adds up partial reads.
    while (got < 6) {
        const int n = SocketRecv(c.s, buf + got, static_cast<int>(sizeof(buf)) - got);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ("world!", std::string(buf, 6));

    EXPECT_EQ(0, closesocket(c.s));
    // Closing twice fails with WSAENOTSOCK: the handle is gone after the first close.
    EXPECT_EQ(SOCKET_ERROR, closesocket(c.s));
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
    EXPECT_EQ("", c.listener.PeerRead(1)) << "the peer sees the connection end";
    c.s = INVALID_SOCKET;
}

TEST(Socket, RefusedBlockingConnectFailsAtOnce)
{
    const int port = ClosedPort();
    SOCKET s = SocketCreate();
    EXPECT_EQ(SOCKET_ERROR, SocketConnect(s, kLoopback, port));
    EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());
    closesocket(s);
}

TEST(Socket, NonBlockingConnectReportsItsOutcomeOnce)
{
    LoopbackListener listening;
    const int closedPort = ClosedPort();
    struct Case {
        const char* name;
        int port;
        int error;
    };
    const Case cases[] = {
        {"accepted", listening.Port(), 0},
        {"refused", closedPort, WSAECONNREFUSED},
    };
    for (const Case& c : cases) {
        SOCKET s = SocketCreate();
        WSAEVENT ev = WSACreateEvent();
        // Selecting events makes the socket non-blocking, so connect may either finish at once on
        // loopback or return WSAEWOULDBLOCK.
        ASSERT_EQ(0, WSAEventSelect(s, ev, FD_READ | FD_CONNECT | FD_CLOSE)) << c.name;
        const int r = SocketConnect(s, kLoopback, c.port);
        if (r != 0) {
            EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError()) << c.name;
        }
        WSANETWORKEVENTS ne{};
        EXPECT_TRUE(WaitForEvents(s, ev, FD_CONNECT, &ne) & FD_CONNECT) << c.name;
        EXPECT_EQ(c.error, ne.iErrorCode[FD_CONNECT_BIT]) << c.name;
        // Once its outcome has been enumerated, FD_CONNECT does not signal the event again.
        EXPECT_EQ(WSA_WAIT_TIMEOUT, WSAWaitForMultipleEvents(1, &ev, FALSE, 50, FALSE)) << c.name;
        closesocket(s);
        WSACloseEvent(ev);
    }
}

TEST(Socket, AlreadyConnectedSocketReportsFdConnectOnce)
{
    Connected c;
    WSAEVENT ev = WSACreateEvent();
    ASSERT_EQ(0, WSAEventSelect(c.s, ev, FD_READ | FD_CONNECT | FD_CLOSE));
    // A socket connected before the select still gets one FD_CONNECT with error 0; the second
    // enumeration returns no events.
    ASSERT_EQ(WSA_WAIT_EVENT_0, WSAWaitForMultipleEvents(1, &ev, FALSE, 100, FALSE));
    WSANETWORKEVENTS ne{};
    ASSERT_EQ(0, WSAEnumNetworkEvents(c.s, ev, &ne));
    EXPECT_EQ(FD_CONNECT, ne.lNetworkEvents);
    EXPECT_EQ(0, ne.iErrorCode[FD_CONNECT_BIT]);
    EXPECT_EQ(WSA_WAIT_TIMEOUT, WSAWaitForMultipleEvents(1, &ev, FALSE, 50, FALSE));
    ASSERT_EQ(0, WSAEnumNetworkEvents(c.s, ev, &ne));
    EXPECT_EQ(0, ne.lNetworkEvents);
    WSACloseEvent(ev);
}

TEST(Socket, ReadEventsHoldWhileBytesWait)
{
    Connected c;
    WSAEVENT ev = WSACreateEvent();
    ASSERT_EQ(0, WSAEventSelect(c.s, ev, FD_READ | FD_CLOSE));
    c.listener.PeerWrite("abc");
    // FD_READ stays reported as long as unread bytes are waiting, not just when they arrive.
    ASSERT_TRUE(WaitForEvents(c.s, ev, FD_READ) & FD_READ);
    DWORD count = 0;
    ASSERT_EQ(0, SocketBytesReadable(c.s, &count));
    EXPECT_EQ(3u, count);
    // Not read yet: still reported.
    WSANETWORKEVENTS ne{};
    ASSERT_EQ(0, WSAEnumNetworkEvents(c.s, ev, &ne));
    EXPECT_EQ(FD_READ, ne.lNetworkEvents);
    char buf[8];
    EXPECT_EQ(3, SocketRecv(c.s, buf, 8));
    EXPECT_EQ(WSA_WAIT_TIMEOUT, WSAWaitForMultipleEvents(1, &ev, FALSE, 50, FALSE));
    // The socket is non-blocking now: an empty read says so.
    EXPECT_EQ(SOCKET_ERROR, SocketRecv(c.s, buf, 8));
    EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());
    WSACloseEvent(ev);
}

TEST(Socket, PeerCloseReportsRemainingBytesThenOneClose)
{
    Connected c;
    WSAEVENT ev = WSACreateEvent();
    ASSERT_EQ(0, WSAEventSelect(c.s, ev, FD_READ | FD_CONNECT | FD_CLOSE));
    c.listener.PeerWrite("0123456789");
    c.listener.ClosePeer();

    std::string received;
    int closes = 0;
    int closeError = -1;
    // Up to 50 rounds of 100 ms, until the close has been seen; a read and the close may come in
    // one report.
    for (int i = 0; i < 50 && closes == 0; ++i) {
        if (WSAWaitForMultipleEvents(1, &ev, FALSE, 100, FALSE) != WSA_WAIT_EVENT_0)
            continue;
        WSANETWORKEVENTS ne{};
        ASSERT_EQ(0, WSAEnumNetworkEvents(c.s, ev, &ne));
        if (ne.lNetworkEvents & FD_READ) {
            DWORD count = 0;
            ASSERT_EQ(0, SocketBytesReadable(c.s, &count));
            // The buffer is sized from the readable count, so each recv drains everything that is
            // waiting.
            std::string buf(count, '\0');
            const int n = SocketRecv(c.s, buf.data(), static_cast<int>(count));
            ASSERT_GT(n, 0);
            received.append(buf.data(), static_cast<size_t>(n));
        }
        if (ne.lNetworkEvents & FD_CLOSE) {
            ++closes;
            closeError = ne.iErrorCode[FD_CLOSE_BIT];
        }
    }
    EXPECT_EQ("0123456789", received) << "every byte is read before or with the close";
    EXPECT_EQ(1, closes);
    EXPECT_EQ(0, closeError) << "an orderly close";
    EXPECT_EQ(WSA_WAIT_TIMEOUT, WSAWaitForMultipleEvents(1, &ev, FALSE, 50, FALSE)) << "FD_CLOSE only once";
    WSACloseEvent(ev);
}

TEST(Socket, SendToAClosedPeerFailsWithoutSigpipe)
{
    // The default action of SIGPIPE ends the process: the test dies if a send raises it.
    std::signal(SIGPIPE, SIG_DFL);
    Connected c;
    c.listener.ClosePeer();
    std::string block(4096, 'x');
    int result = 0;
    // The first sends can still succeed while the peer's reset is on its way back; 200 tries 5 ms
    // apart bound the wait to about one second.
    for (int i = 0; i < 200 && result != SOCKET_ERROR; ++i) {
        result = SocketSend(c.s, block.data(), static_cast<int>(block.size()));
        if (result != SOCKET_ERROR)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(SOCKET_ERROR, result);
    const int err = WSAGetLastError();
    // Either reset code is accepted, whichever one the layer reports.
    EXPECT_TRUE(err == WSAECONNRESET || err == WSAECONNABORTED) << err;
}

TEST(Socket, CloseFromAnotherThreadEndsABlockedRecv)
{
    Connected c;
    std::atomic<int> result{1};
    std::thread reader([&] {
        char buf[8];
        result = SocketRecv(c.s, buf, sizeof(buf));
    });
    // The pause gives the reader time to block in recv before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, closesocket(c.s));
    reader.join();
    EXPECT_EQ(SOCKET_ERROR, result.load());
    // Already closed above, so the destructor must not close it again.
    c.s = INVALID_SOCKET;
}

TEST(Socket, CallsOnUnknownHandlesFail)
{
    // Zero is never a valid handle, as HandlesAreNeverZero checks.
    const SOCKET bogus = 0;
    char buf[4];
    DWORD count = 0;
    WSANETWORKEVENTS ne{};
    struct Case {
        const char* name;
        int result;
    };
    // The calls run in the braced list's order, so the error code checked below is the one left by
    // the last call, closesocket.
    const Case cases[] = {
        {"recv", SocketRecv(bogus, buf, 4)},
        {"send", SocketSend(bogus, buf, 4)},
        {"connect", SocketConnect(bogus, kLoopback, 1)},
        {"readable", SocketBytesReadable(bogus, &count)},
        {"nonblocking", SocketSetNonBlocking(bogus, TRUE)},
        {"enum", WSAEnumNetworkEvents(bogus, nullptr, &ne)},
        {"close", closesocket(bogus)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SOCKET_ERROR, c.result) << c.name;
    EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());

    WSAEVENT ev = WSACreateEvent();
    EXPECT_TRUE(WSACloseEvent(ev));
    // A second WSACloseEvent fails, and waiting on the closed event returns WSA_WAIT_FAILED
    // instead of timing out.
    EXPECT_FALSE(WSACloseEvent(ev));
    EXPECT_EQ(WSA_WAIT_FAILED, WSAWaitForMultipleEvents(1, &ev, FALSE, 10, FALSE));
}

TEST(Socket, EventWaitTimesOutByTheInstalledClock)
{
    vexa_test::CWatchedClock clock;
    CClockOverride installed(&clock);
    WSAEVENT ev = WSACreateEvent();
    std::atomic<DWORD> result{0};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        result = WSAWaitForMultipleEvents(1, &ev, FALSE, 60000, FALSE);
        done = true;
    });
    // The second read is the wait looking at the time past its start: it has begun, and time
    // moved on now counts against it.
    const bool bWaiting = vexa_test::WaitUntil([&] { return clock.Reads() >= 2; });
    EXPECT_TRUE(bWaiting) << "the wait never read the installed clock";
    EXPECT_FALSE(done.load()) << "fake time has not moved";
    // A single step of the whole 60000 ms ends the wait with WSA_WAIT_TIMEOUT.
    clock.Advance(60000);
    waiter.join();
    EXPECT_EQ(WSA_WAIT_TIMEOUT, result.load());
    WSACloseEvent(ev);
}

TEST(Socket, DottedAddresses)
{
    struct Case {
        const char* text;
        NET_ADDR address;
    };
    const Case cases[] = {
        {"127.0.0.1", htonl(0x7F000001)},
        {"10.1.2.3", htonl(0x0A010203)},
        {"0.0.0.0", 0},
        {"localhost", NET_ADDR_NONE},
        {"", NET_ADDR_NONE},
        {"256.1.1.1", NET_ADDR_NONE},
        {"1.2.3.4.5", NET_ADDR_NONE},
        {"update.example", NET_ADDR_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.address, InetAddr(c.text)) << c.text;
    EXPECT_EQ(NET_ADDR_NONE, InetAddr(nullptr));
    EXPECT_EQ("127.0.0.1", InetNtoa(htonl(0x7F000001)));
    // Converting to text and back gives the same address.
    EXPECT_EQ("192.168.10.254", InetNtoa(InetAddr("192.168.10.254")));
}

TEST(Socket, HostNamesResolve)
{
    std::vector<NET_ADDR> addresses;
    ASSERT_TRUE(GetHostByName("localhost", addresses));
    EXPECT_NE(addresses.end(), std::find(addresses.begin(), addresses.end(), htonl(0x7F000001)));
    ASSERT_TRUE(GetHostByName("127.0.0.1", addresses));
    ASSERT_EQ(1u, addresses.size());
    EXPECT_EQ(htonl(0x7F000001), addresses[0]);
    // An empty name fails with WSAHOST_NOT_FOUND and empties the vector, which still held the
    // earlier result.
    EXPECT_FALSE(GetHostByName("", addresses));
    EXPECT_EQ(WSAHOST_NOT_FOUND, WSAGetLastError());
    EXPECT_TRUE(addresses.empty());
}
