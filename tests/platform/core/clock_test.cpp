// The clock seam: fake time, CTime in local time and its format, rand.
#include "platform/core/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The fake tick count starts at 1000, and Sleep returns at once but adds its delay to that count:
// 1000 + 15000 = 16000.
TEST(ClockTest, FakeClockDrivesTicksSleepAndNow)
{
    CFakeClock fake;
    CClockOverride use(&fake);
    EXPECT_EQ(GetTickCount(), 1000u);
    Sleep(15000);  // returns at once: the fake clock moves instead
    EXPECT_EQ(GetTickCount(), 16000u);
    time_t start = CTime::GetCurrentTime().GetTime();
    // CTime shows whole seconds of the fake's milliseconds. 1500 ms moves it one second, and the
    // next 500 ms make 2000 ms in all, so two seconds.
    fake.Advance(1500);
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), start + 1);
    fake.Advance(500);
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), start + 2);
    fake.SetNow(100);
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 100);
    // Tick counts wrap in unsigned 32-bit arithmetic.
    fake.SetTickCount(0xFFFFFF00u);
    DWORD before = GetTickCount();
    fake.Advance(0x200);
    // 0xFFFFFF00 + 0x200 wraps to 0x100, and 0x100 - 0xFFFFFF00 is again 0x200 modulo 2^32.
    EXPECT_EQ(GetTickCount() - before, 0x200u);
}

// The override lasts only for its scope. Afterwards the real clock must be back and agree with
// time() within two seconds.
TEST(ClockTest, RealClockIsBackAfterTheOverride)
{
    {
        CFakeClock fake;
        CClockOverride use(&fake);
        EXPECT_FALSE(IsRealClock(GetClock()));
    }
    EXPECT_TRUE(IsRealClock(GetClock()));
    time_t now = time(nullptr);
    EXPECT_LE(std::llabs(static_cast<long long>(CTime::GetCurrentTime().GetTime() - now)), 2);
}

// SetUp saves TZ and TearDown restores or removes it, each followed by tzset so the C library
// rereads the zone.
class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz)
            m_oldTz = tz;
        setenv("TZ", "UTC-2", 1);  // two hours east of UTC, no daylight saving
        tzset();
    }
    void TearDown() override
    {
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool m_hadTz = false;
    std::string m_oldTz;
};

TEST_F(TimeZoneTest, CTimeIsLocal)
{
    CTime t(static_cast<time_t>(1704067199));  // 2023-12-31 23:59:59 UTC
    // Two hours east turn the last second of 2023 into 01:59:59 on 1 January 2024.
    EXPECT_EQ(t.GetYear(), 2024);
    EXPECT_EQ(t.GetMonth(), 1);
    EXPECT_EQ(t.GetDay(), 1);
    EXPECT_EQ(t.GetHour(), 1);
    EXPECT_EQ(t.GetMinute(), 59);
    EXPECT_EQ(t.GetSecond(), 59);
    // Monday giving 2 means Sunday counts as 1.
    EXPECT_EQ(t.GetDayOfWeek(), 2);  // Monday
    EXPECT_EQ(CTime(2024, 1, 1, 1, 59, 59).GetTime(), t.GetTime());
}

TEST_F(TimeZoneTest, FormatTable)
{
    // Fields are zero padded to two digits, and %y keeps the year's last two digits.
    CTime t(2009, 3, 7, 8, 5, 9);
    struct CASE {
        const char16_t* format;
        const char16_t* text;
    } cases[] = {
        {u"%y-%m-%d %H:%M:%S", u"09-03-07 08:05:09"},
        {u"%y_%m_%d", u"09_03_07"},
        {u"%y_%m_%d_%H_%M_%S", u"09_03_07_08_05_09"},
        {u"%Y", u"2009"},
        {u"plain", u"plain"},
        {u"", u""},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(t.Format(c.format), CString(c.text)) << CString(c.format);
}

TEST(ClockTest, TimeSpans)
{
    CTime a(static_cast<time_t>(1000));
    // 86400 + 7200 + 180 + 4 = 93784 seconds.
    CTime b = a + CTimeSpan(1, 2, 3, 4);
    EXPECT_EQ((b - a).GetTotalSeconds(), 93784);
    EXPECT_EQ((b - a).GetDays(), 1);
    EXPECT_TRUE(a < b);
    EXPECT_EQ(b - CTimeSpan(93784), a);
}

TEST(ClockTest, RandFollowsTheClassicGenerator)
{
    SRand(1);
    // These values pin the sequence for seed 1, and reseeding with the same value restarts it.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int value : expected)
        EXPECT_EQ(Rand(), value);
    SRand(12345);
    int first = Rand();
    SRand(12345);
    EXPECT_EQ(Rand(), first);
    for (int i = 0; i < 1000; ++i) {
        int r = Rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, VEXA_RAND_MAX);
    }
}

}  // namespace
