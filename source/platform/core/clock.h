// Time: the one replaceable clock behind tick counts, sleeps, the calendar time and rand.
//
// Everything that reads time or sleeps goes through the installed IClock, so tests install a
// CFakeClock and never wait for real time-outs. Waits on events and threads (thread.h) count
// their time-outs with the installed clock as well.
#pragma once

#include <atomic>
#include <ctime>
#include <mutex>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32 (unsigned arithmetic).
    virtual DWORD TickCount() = 0;
    // Seconds since 1970-01-01 UTC.
    virtual time_t Now() = 0;
    virtual void Sleep(DWORD ms) = 0;
};

// Installs a clock for the whole process; nullptr restores the real one. The clock must outlive
// its installation; once SetClock has returned, no call of this header is still inside the
// clock it replaced.
void SetClock(IClock* clock);
IClock* GetClock();
// The tick count together with the clock that gave it (waits notice a replaced clock by it).
DWORD ReadTickCount(const IClock** clockUsed);
// TRUE when the clock is the real one (waits then sleep on the system's own timer).
bool IsRealClock(const IClock* clock);

DWORD GetTickCount();
void Sleep(DWORD dwMilliseconds);

// The C library generator as the program assumes it: values 0 to 32767, the same sequence for
// the same seed on every platform (the classic linear congruential generator), seed 1 at start.
// One generator for the process.
inline constexpr int VEXA_RAND_MAX = 32767;
int Rand();
void SRand(unsigned seed);

// A clock for tests. Time moves only by Advance, SetNow or Sleep (which advances its own
// argument and yields the processor). TickCount starts at 1000; Now at 2020-01-01 12:00:00 UTC.
// Thread-safe.
class CFakeClock : public IClock {
public:
    CFakeClock();
    DWORD TickCount() override;
    time_t Now() override;
    void Sleep(DWORD ms) override;

    // Moves the tick count and the calendar time on by ms.
    void Advance(DWORD ms);
    void SetNow(time_t t);
    void SetTickCount(DWORD ticks);

private:
    std::mutex m_lock;
    DWORD m_ticks;
    time_t m_now;
    DWORD m_msCarry = 0;  // milliseconds not yet counted into m_now
};

// Installs a clock for the life of the object and restores the real clock afterwards.
class CClockOverride {
public:
    explicit CClockOverride(IClock* clock) { SetClock(clock); }
    ~CClockOverride() { SetClock(nullptr); }
    CClockOverride(const CClockOverride&) = delete;
    CClockOverride& operator=(const CClockOverride&) = delete;
};

class CTimeSpan {
public:
    CTimeSpan() = default;
    explicit CTimeSpan(time_t seconds) : m_span(seconds) {}
    CTimeSpan(LONG lDays, int nHours, int nMins, int nSecs)
        : m_span(((static_cast<time_t>(lDays) * 24 + nHours) * 60 + nMins) * 60 + nSecs)
    {}
    time_t GetTimeSpan() const { return m_span; }
    LONGLONG GetDays() const { return m_span / 86400; }
    LONGLONG GetTotalHours() const { return m_span / 3600; }
    LONGLONG GetTotalMinutes() const { return m_span / 60; }
    LONGLONG GetTotalSeconds() const { return m_span; }
    friend bool operator==(CTimeSpan a, CTimeSpan b) { return a.m_span == b.m_span; }
    friend bool operator<(CTimeSpan a, CTimeSpan b) { return a.m_span < b.m_span; }

private:
    time_t m_span = 0;
};

// A calendar time in whole seconds, shown in local time.
class CTime {
public:
    CTime() = default;
    CTime(time_t t) : m_time(t) {}
    // Local time; month 1-12, day 1-31.
    CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec);

    // Now, from the installed clock.
    static CTime GetCurrentTime();

    time_t GetTime() const { return m_time; }
    int GetYear() const;
    int GetMonth() const;  // 1-12
    int GetDay() const;    // 1-31
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday

    // strftime conversions of the local time ("%y-%m-%d %H:%M:%S"); an empty string when the
    // time cannot be shown.
    CString Format(LPCTSTR pszFormat) const;

    CTimeSpan operator-(CTime other) const { return CTimeSpan(m_time - other.m_time); }
    CTime operator+(CTimeSpan span) const { return CTime(m_time + span.GetTimeSpan()); }
    CTime operator-(CTimeSpan span) const { return CTime(m_time - span.GetTimeSpan()); }
    friend bool operator==(CTime a, CTime b) { return a.m_time == b.m_time; }
    friend bool operator!=(CTime a, CTime b) { return a.m_time != b.m_time; }
    friend bool operator<(CTime a, CTime b) { return a.m_time < b.m_time; }
    friend bool operator>(CTime a, CTime b) { return a.m_time > b.m_time; }
    friend bool operator<=(CTime a, CTime b) { return a.m_time <= b.m_time; }
    friend bool operator>=(CTime a, CTime b) { return a.m_time >= b.m_time; }

private:
    bool Local(struct tm& out) const;
    time_t m_time = 0;
};
