// Loopback ports for the socket client's tests that no other program can take meanwhile: one that
// refuses connections, one whose server takes no more.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexa_server_test {

// A new TCP socket bound to a free loopback port, the address (with the port) in addr; -1 when
// none could be made or bound.
inline int BindLoopbackSocket(sockaddr_in& addr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// A socket bound to the port that never listens. Release() frees the port for a server started
// on it.
class CRefusingPort {
public:
    CRefusingPort()
    {
        sockaddr_in addr{};
        m_fd = BindLoopbackSocket(addr);
        if (m_fd >= 0)
            m_nPort = ntohs(addr.sin_port);
    }
    ~CRefusingPort() { Release(); }
    CRefusingPort(const CRefusingPort&) = delete;
    CRefusingPort& operator=(const CRefusingPort&) = delete;

    // The port, or -1 when none could be bound.
    int Port() const { return m_nPort; }
    void Release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_nPort = -1;
};

// A server whose backlog is full: a connect to it waits (its SYNs are dropped) until it is given
// up.
class CFullBacklogPort {
public:
    CFullBacklogPort()
    {
        sockaddr_in addr{};
        m_listener = BindLoopbackSocket(addr);
        if (m_listener < 0 || ::listen(m_listener, 0) != 0)
            return;
        // One connection that nobody accepts fills the queue of a backlog of 0.
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_filler >= 0 && ::connect(m_filler, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
            m_nPort = ntohs(addr.sin_port);
    }
    ~CFullBacklogPort()
    {
        if (m_filler >= 0)
            ::close(m_filler);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    CFullBacklogPort(const CFullBacklogPort&) = delete;
    CFullBacklogPort& operator=(const CFullBacklogPort&) = delete;

    // The port, or -1 when none could be made.
    int Port() const { return m_nPort; }

private:
    int m_listener = -1;
    int m_filler = -1;
    int m_nPort = -1;
};

}  // namespace vexa_server_test
