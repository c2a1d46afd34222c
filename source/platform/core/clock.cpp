// The real clock, the fake clock for tests, rand and CTime.
#include "platform/core/clock.h"

#include <chrono>
#include <shared_mutex>
#include <thread>

namespace {

class CRealClock : public IClock {
public:
    DWORD TickCount() override
    {
        using namespace std::chrono;
        // steady_clock does not jump when the calendar time is changed; the cast to DWORD keeps
        // only the low 32 bits of the milliseconds, which gives the wrap at 2^32.
        return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    time_t Now() override { return time(nullptr); }
    void Sleep(DWORD ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// Built on first use and never destroyed: global objects read the time while they are built
// and destroyed.
IClock* RealClock()
{
    static IClock* clock = new CRealClock;
    return clock;
}

std::atomic<IClock*> g_clock{nullptr};  // nullptr: the real clock

// Held shared while a replaceable clock is in use and exclusively while it is replaced, so a
// test's clock is never used after its override ended.
std::shared_mutex& SwitchLock()
{
    static std::shared_mutex* lock = new std::shared_mutex;
    return *lock;
}
std::atomic<uint32_t> g_randState{1};

}  // namespace

// The real clock is stored as nullptr, so installing it and restoring with nullptr are the same;
// the exclusive lock waits until every shared holder in ReadTickCount, Sleep and GetCurrentTime
// has left the old clock.
void SetClock(IClock* clock)
{
    std::unique_lock<std::shared_mutex> lock(SwitchLock());
    g_clock.store(clock == RealClock() ? nullptr : clock);
}

IClock* GetClock()
{
    // Takes no lock itself; the callers in this file hold SwitchLock shared while they use the
    // clock it returns.
    IClock* clock = g_clock.load();
    return clock ? clock : RealClock();
}

bool IsRealClock(const IClock* clock) { return clock == RealClock(); }

DWORD ReadTickCount(const IClock** clockUsed)
{
    std::shared_lock<std::shared_mutex> lock(SwitchLock());
    IClock* clock = GetClock();
    if (clockUsed)
        *clockUsed = clock;
    return clock->TickCount();
}

DWORD GetTickCount() { return ReadTickCount(nullptr); }

void Sleep(DWORD dwMilliseconds)
{
    {
        std::shared_lock<std::shared_mutex> lock(SwitchLock());
        IClock* clock = GetClock();
        // A replaced clock is called with the lock held so it cannot be uninstalled mid-call; the
        // real sleep below runs after the lock is released, so a long real sleep never holds up
        // SetClock.
        if (!IsRealClock(clock)) {
            clock->Sleep(dwMilliseconds);  // a fake sleep returns at once
            return;
        }
    }
    RealClock()->Sleep(dwMilliseconds);
}

int Rand()
{
    uint32_t old = g_randState.load();
    uint32_t next;
    do {
        // Each step multiplies and adds modulo 2^32, and the compare-exchange retries when another
        // thread moved the state meanwhile. From seed 1 the next state is 2745024, and 2745024 >>
        // 16 is 41, the first value returned.
        next = old * 214013u + 2531011u;
    } while (!g_randState.compare_exchange_weak(old, next));
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void SRand(unsigned seed) { g_randState.store(seed); }

CFakeClock::CFakeClock() : m_ticks(1000), m_now(1577880000) {}

DWORD CFakeClock::TickCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ticks;
}

time_t CFakeClock::Now()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_now;
}

void CFakeClock::Sleep(DWORD ms)
{
    Advance(ms);
    std::this_thread::yield();
}

void CFakeClock::Advance(DWORD ms)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_ticks += ms;
    // Example: with 700 ms carried, Advance(500) makes 1200, so Now moves on by one second and 200
    // ms stay carried; the tick count takes all 500 at once.
    uint64_t total = static_cast<uint64_t>(m_msCarry) + ms;
    m_now += static_cast<time_t>(total / 1000);
    m_msCarry = static_cast<DWORD>(total % 1000);
}

void CFakeClock::SetNow(time_t t)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_now = t;
    // The carried milliseconds belonged to the old time, so the new time starts a fresh second.
    m_msCarry = 0;
}

void CFakeClock::SetTickCount(DWORD ticks)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_ticks = ticks;
}

CTime::CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec)
{
    struct tm t = {};
    t.tm_year = nYear - 1900;
    t.tm_mon = nMonth - 1;
    t.tm_mday = nDay;
    t.tm_hour = nHour;
    t.tm_min = nMin;
    t.tm_sec = nSec;
    // -1 lets mktime decide whether summer time applies at that local time; mktime also brings
    // out-of-range fields into range, so day 32 of month 1 becomes the first of February.
    t.tm_isdst = -1;
    m_time = mktime(&t);
}

CTime CTime::GetCurrentTime()
{
    std::shared_lock<std::shared_mutex> lock(SwitchLock());
    return CTime(GetClock()->Now());
}

bool CTime::Local(struct tm& out) const { return localtime_r(&m_time, &out) != nullptr; }

int CTime::GetYear() const
{
    struct tm t;
    return Local(t) ? t.tm_year + 1900 : 0;
}
int CTime::GetMonth() const
{
    struct tm t;
    return Local(t) ? t.tm_mon + 1 : 0;
}
int CTime::GetDay() const
{
    struct tm t;
    return Local(t) ? t.tm_mday : 0;
}
int CTime::GetHour() const
{
    struct tm t;
    return Local(t) ? t.tm_hour : 0;
}
int CTime::GetMinute() const
{
    struct tm t;
    return Local(t) ? t.tm_min : 0;
}
int CTime::GetSecond() const
{
    struct tm t;
    return Local(t) ? t.tm_sec : 0;
}
int CTime::GetDayOfWeek() const
{
    struct tm t;
    return Local(t) ? t.tm_wday + 1 : 0;
}

CString CTime::Format(LPCTSTR pszFormat) const
{
    struct tm t;
    if (!pszFormat || !Local(t))
        return CString();
    std::string fmt = CString(pszFormat).ToUtf8();
    if (fmt.empty())
        return CString();
    // strftime gives 0 both for an empty result and for a small buffer: grow a few times.
    for (size_t size = 256; size <= 65536; size *= 4) {
        std::string buf(size, '\0');
        size_t n = strftime(buf.data(), buf.size(), fmt.c_str(), &t);
        if (n > 0) {
            buf.resize(n);
            return CString::FromUtf8(buf);
        }
    }
    return CString();
}
