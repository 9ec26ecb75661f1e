// The clocks: the global frame clock over a raw source we control, pause and speed, the local
// clocks, the testing-mode clock and epoch, and the real raw sources against the wall clock.
#include "Utils/Timer.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace
{
// A raw source whose readings the test sets.
struct CFakeSource
{
    static double now;
    double GetTime() { return now; }
};
double CFakeSource::now = 0;

// A parent clock whose time and frame time the test sets.
class CFakeClock : public CTimer
{
public:
    double GetTime() override { return time; }
    float GetFrameTime() override { return frameTime; }
    double time = 0;
    float frameTime = 0;
};

class GlobalRealTimer : public testing::Test
{
protected:
    void Advance(double seconds) { CFakeSource::now += seconds; }
    double start = CFakeSource::now = 100; // before the clock takes its first reading
    CGlobalRealTimer<CFakeSource> clock;
};
} // namespace

TEST_F(GlobalRealTimer, SpeedScalesFrameTime)
{
    clock.SetSpeed(2);
    Advance(0.5);
    clock.Update();
    EXPECT_DOUBLE_EQ(1.0, clock.GetFrameTime());
    EXPECT_DOUBLE_EQ(1.0, clock.GetTime());
    EXPECT_FLOAT_EQ(2.0f, clock.GetSpeed());
}

TEST_F(GlobalRealTimer, PausedSpanNeverEntersTheTime)
{
    Advance(1);
    clock.Update();
    clock.Pause();
    EXPECT_EQ(0.0f, clock.GetFrameTime());
    Advance(3);
    clock.Update(); // nothing while paused, not even the frame count
    EXPECT_DOUBLE_EQ(1.0, clock.GetTime());
    EXPECT_FLOAT_EQ(1.0f, clock.GetAverageFrameTime());
    clock.Resume();
    Advance(0.25);
    clock.Update();
    EXPECT_DOUBLE_EQ(1.25, clock.GetTime());
    EXPECT_DOUBLE_EQ(0.25, clock.GetFrameTime());
}

TEST_F(GlobalRealTimer, SetTimeRestartsTheAverage)
{
    clock.SetTime(10);
    EXPECT_EQ(0.0f, clock.GetAverageFrameTime());
    for (int i = 0; i < 4; ++i)
    {
        Advance(0.25);
        clock.Update();
    }
    EXPECT_DOUBLE_EQ(11.0, clock.GetTime());
    EXPECT_FLOAT_EQ(0.25f, clock.GetAverageFrameTime());
}

// A wallpaper runs for days: frame times must stay exact at a large uptime.
TEST_F(GlobalRealTimer, FrameTimesStayExactAfterLongUptime)
{
    CFakeSource::now = 1e6;
    CGlobalRealTimer<CFakeSource> longRunning;
    for (int frame = 1; frame <= 120; ++frame)
    {
        CFakeSource::now = 1e6 + frame / 60.0;
        longRunning.Update();
        ASSERT_NEAR(1.0 / 60, longRunning.GetFrameTime(), 1e-6) << "frame " << frame;
    }
    EXPECT_NEAR(2.0, longRunning.GetTime(), 1e-6);
}

TEST(LocalTimer, SpeedChangeAppliesFromTheChangeOn)
{
    CFakeClock parent;
    parent.time = 50;
    CLocalTimer local(&parent);
    local.SetSpeed(0.5f);
    parent.time += 2;
    EXPECT_DOUBLE_EQ(1.0, local.GetTime());
    parent.time += 2;
    local.SetSpeed(2); // the pending 2 s still count at 0.5
    parent.time += 1;
    EXPECT_DOUBLE_EQ(4.0, local.GetTime());

    parent.frameTime = 0.5f;
    EXPECT_FLOAT_EQ(1.0f, local.GetFrameTime());
}

TEST(LocalTimer, AdjustableCountsThePendingSpanAtTheNewSpeed)
{
    CFakeClock parent;
    CAdjustableLocalTimer local(&parent);
    local.SetSpeed(0.5f);
    parent.time += 2;
    local.SetSpeed(2);
    parent.time += 1;
    EXPECT_DOUBLE_EQ(6.0, local.GetTime());
    EXPECT_EQ(0.0f, local.GetAverageFrameTime());
}

namespace
{
// A parent at days of uptime, where a float reading steps by 0.0625 s: a local clock that
// rounded the parent's readings to float would lose or double whole frames.
template <class TClock> void ExpectExactFramesAfterLongUptime(const char* name)
{
    CFakeClock parent;
    parent.time = 1e6;
    TClock local(&parent);
    local.SetSpeed(1.5f);
    for (int frame = 1; frame <= 120; ++frame)
    {
        parent.time = 1e6 + frame / 60.0;
        ASSERT_NEAR(1.5 * frame / 60.0, local.GetTime(), 1e-6) << name << ", frame " << frame;
    }
}
} // namespace

TEST(LocalTimer, ParentReadingsStayExactAfterLongUptime)
{
    ExpectExactFramesAfterLongUptime<CLocalTimer>("CLocalTimer");
    ExpectExactFramesAfterLongUptime<CAdjustableLocalTimer>("CAdjustableLocalTimer");
}

TEST(LocalTimer, NegativeSpeedRunsBackwardsAndSetTimeRestarts)
{
    CFakeClock parent;
    CLocalTimer local(&parent);
    local.SetTime(10);
    local.SetSpeed(-1);
    parent.time += 3;
    EXPECT_DOUBLE_EQ(7.0, local.GetTime());
    local.SetTime(1);
    parent.time += 1;
    EXPECT_DOUBLE_EQ(0.0, local.GetTime());
}

namespace
{
// Testing mode is process-wide: switched on for one test, off again afterwards.
class TestingMode : public testing::Test
{
protected:
    TestingMode() { g_TestingMode = true; }
    ~TestingMode() override { g_TestingMode = false; }
};
} // namespace

TEST_F(TestingMode, DebugClockStepsAndDrivesTheRawSources)
{
    CTimer* clock = GetGlobalTimer();
    clock->SetTime(0);
    CQueryPerformanceTimer performance;
    CMultimediaTimer multimedia;

    clock->SetSpeed(0.04f);
    clock->Update();
    EXPECT_EQ(0.03999999910593033, clock->GetTime());
    EXPECT_FLOAT_EQ(0.04f, clock->GetFrameTime());

    clock->SetTime(2.5f);
    EXPECT_DOUBLE_EQ(2.5, performance.GetTime());
    EXPECT_DOUBLE_EQ(2.5, multimedia.GetTime());
    clock->SetTime(0);
}

TEST_F(TestingMode, EngineTimeStartsAtTheFixedMoment)
{
    CTimer* clock = GetGlobalTimer();
    struct Case
    {
        float clockTime;
        WORD day, hour, minute, second, millisecond;
    };
    const Case cases[] = {
        {0.0f, 1, 1, 35, 25, 0},
        {0.5f, 1, 1, 35, 25, 500},
        {86400.0f, 2, 1, 35, 25, 0},
    };
    for (const Case& test : cases)
    {
        clock->SetTime(test.clockTime);
        SYSTEMTIME now;
        GetEngineLocalTime(&now);
        EXPECT_EQ(2022, now.wYear);
        EXPECT_EQ(8, now.wMonth);
        EXPECT_EQ(test.day, now.wDay);
        EXPECT_EQ(test.day, now.wDayOfWeek); // 2022-08-01 is a Monday
        EXPECT_EQ(test.hour, now.wHour);
        EXPECT_EQ(test.minute, now.wMinute);
        EXPECT_EQ(test.second, now.wSecond);
        EXPECT_EQ(test.millisecond, now.wMilliseconds);
    }
    clock->SetTime(0);
}

TEST(GlobalTimer, IsOneRealClockOutsideTestingMode)
{
    CTimer* clock = GetGlobalTimer();
    EXPECT_EQ(clock, GetGlobalTimer());
    clock->SetTime(0);
    Sleep(30);
    clock->Update();
    EXPECT_GT(clock->GetTime(), 0.02);
    EXPECT_LT(clock->GetTime(), 2.0);
}

template <class T> class RawSource : public testing::Test
{
};
using RawSources = testing::Types<CQueryPerformanceTimer, CMultimediaTimer>;
TYPED_TEST_SUITE(RawSource, RawSources);

TYPED_TEST(RawSource, FollowsTheWallClockFromItsBase)
{
    TypeParam source;
    source.SetTime(5);
    const DWORD start = GetTickCount();
    Sleep(100);
    const double elapsed = source.GetTime() - 5;
    const double wall = (GetTickCount() - start) / 1000.0;
    EXPECT_NEAR(wall, elapsed, 0.03);
}
