// A bounded wait for a condition that another thread brings about, without dispatching messages
// (for waits whose point is that the user-interface thread has not yet run anything).
#pragma once

#include <chrono>
#include <thread>

namespace vexa_test {

// Polls pred every millisecond until it holds or nTimeoutMs of real time have passed; returns pred().
template <typename PRED> bool WaitUntil(PRED pred, int nTimeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return static_cast<bool>(pred());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vexa_test
