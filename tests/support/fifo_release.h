// For tests of code that must never wait on a FIFO: if it does wait anyway (the fault under
// test), its reader is released, so the test fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "support/wait_until.h"

namespace vexa_test {

// Waits (bounded) for done(); meanwhile every reader waiting in an open of the FIFO at path gets
// its end of file: the FIFO is opened for writing without blocking (that succeeds only while a
// reader waits) and closed at once. Returns whether done() held within the first nTimeoutMs,
// before any release.
template <typename PRED> bool WaitReleasingFifo(const std::string& path, PRED done, int nTimeoutMs = 30000)
{
    if (WaitUntil(done, nTimeoutMs))
        return true;
    for (int i = 0; i < 600 && !done(); ++i) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        WaitUntil(done, 100);
    }
    return false;
}

}  // namespace vexa_test
