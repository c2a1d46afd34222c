// A listening socket on a free TCP display of 127.0.0.1 (port 6000 + display), for tests that play
// an X server the display check connects to.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace vexa_test {

// The listening socket (-1 when no display from 100 to 999 is free); nDisplay is its number.
inline int ListenOnFreeTcpDisplay(int& nDisplay)
{
    for (nDisplay = 100; nDisplay < 1000; ++nDisplay) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(6000 + nDisplay));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd, 8) == 0)
            return fd;
        close(fd);
    }
    nDisplay = -1;
    return -1;
}

}  // namespace vexa_test
