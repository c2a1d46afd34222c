// Fake time for the server-client tests: the clock moves only while the test runs it forward,
// and messages and timers of the user-interface thread are dispatched at every step.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <functional>
#include <thread>

#include "platform/core/clock.h"
#include "platform/ui/app.h"
#include "support/wait_until.h"
#include "support/watched_clock.h"

namespace vexa_server_test {

class CSteppedClock {
public:
    CSteppedClock() : m_override(&m_clock) {}

    CFakeClock& Clock() { return m_clock; }
    DWORD Ticks() { return m_clock.TickCount(); }
    time_t Now() { return m_clock.Now(); }

    // Moves fake time on in steps of nStep ms, dispatching after each, until pred() holds
    // (checked before every step) or nMaxMs of fake time have passed. Returns pred(). Fake time
    // runs ahead of real time here: use it to cross long spans, not to wait for a peer.
    bool RunUntil(const std::function<bool()>& pred, DWORD nMaxMs, DWORD nStep = 10)
    {
        return Run(pred, nMaxMs, nStep, std::chrono::microseconds(300));
    }
    // The same at the pace of real time (1 ms of fake time per real millisecond at most), for
    // waiting on a peer's answer: a slow answer then never looks like a time-out of the client.
    bool WaitUntil(const std::function<bool()>& pred, DWORD nMaxMs = 20000)
    {
        return Run(pred, nMaxMs, 1, std::chrono::microseconds(1000));
    }
    // The same, but each step waits until another thread (the worker) has read the tick count
    // since the step before, or pred holds: a busy worker never finds time run ahead of it by
    // more than a step between two of its looks at the clock. For spans whose length a test
    // measures; the worker must keep reading the clock (its timed waits do).
    bool RunWithWorker(const std::function<bool()>& pred, DWORD nMaxMs, DWORD nStep = 10)
    {
        return Steps(pred, nMaxMs, nStep, [&] {
            m_clock.Step(nStep);
            vexa_test::WaitUntil([&] {
                PumpMessages();
                return m_clock.ReadsSinceStep() > 0 || pred();
            });
        });
    }
    void Run(DWORD nMs, DWORD nStep = 10)
    {
        RunUntil([] { return false; }, nMs, nStep);
    }

    // Moves fake time on from a thread of its own while it lives, for the moments the
    // user-interface thread blocks on a worker whose timed waits must run out (a socket's Stop).
    class CTicker {
    public:
        explicit CTicker(CFakeClock& clock)
            : m_thread([this, &clock] {
                  while (!m_bStop) {
                      clock.Advance(10);
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
              })
        {}
        ~CTicker()
        {
            m_bStop = true;
            m_thread.join();
        }

    private:
        std::atomic<bool> m_bStop{false};
        std::thread m_thread;
    };
    std::unique_ptr<CTicker> Tick() { return std::make_unique<CTicker>(m_clock); }

private:
    bool Run(const std::function<bool()>& pred, DWORD nMaxMs, DWORD nStep, std::chrono::microseconds pause)
    {
        return Steps(pred, nMaxMs, nStep, [&] {
            m_clock.Advance(nStep);
            // Workers check fake time every few real milliseconds; give them a moment.
            std::this_thread::sleep_for(pause);
            PumpMessages();
        });
    }
    // Dispatches and checks pred() before every step; step() moves fake time on by nStep ms.
    static bool Steps(const std::function<bool()>& pred, DWORD nMaxMs, DWORD nStep, const std::function<void()>& step)
    {
        for (DWORD elapsed = 0;; elapsed += nStep) {
            PumpMessages();
            if (pred())
                return true;
            if (elapsed >= nMaxMs)
                return false;
            step();
        }
    }

    vexa_test::CWatchedClock m_clock;
    CClockOverride m_override;
};

}  // namespace vexa_server_test
