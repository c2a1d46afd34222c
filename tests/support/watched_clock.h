// A fake clock that tells a test when other threads have looked at it: a wait has read its start
// once its thread has read the tick count, and a worker has seen a step of time once it has read
// the clock after that step. Tests move time on at those events, never after a real pause.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/core/clock.h"

namespace vexa_test {

class CWatchedClock : public CFakeClock {
public:
    // Reads by the thread that builds the clock (the test's own) are not counted.
    CWatchedClock() : m_owner(std::this_thread::get_id()) {}

    DWORD TickCount() override
    {
        std::lock_guard<std::mutex> lock(m_watch);
        const DWORD ticks = CFakeClock::TickCount();
        if (std::this_thread::get_id() != m_owner) {
            ++m_reads;
            ++m_readsSinceStep;
        }
        return ticks;
    }

    // Moves time on by ms; reads made before it no longer count as having seen the time.
    void Step(DWORD ms)
    {
        std::lock_guard<std::mutex> lock(m_watch);
        Advance(ms);
        m_readsSinceStep = 0;
    }

    // Tick count reads by other threads, in all and since the last Step.
    unsigned long long Reads() const { return m_reads.load(); }
    unsigned long long ReadsSinceStep() const { return m_readsSinceStep.load(); }

private:
    const std::thread::id m_owner;
    std::mutex m_watch;  // a read and a step never interleave, so a read is counted with the time it saw
    std::atomic<unsigned long long> m_reads{0};
    std::atomic<unsigned long long> m_readsSinceStep{0};
};

}  // namespace vexa_test
