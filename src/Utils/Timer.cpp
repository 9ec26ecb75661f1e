/*
 * Provides the program's clocks: two that read system counters, a local one that follows a parent
 * at its own speed, and a global one that others build on. Each counter clock adds the time since
 * a reference reading to a base. In testing mode the global clock is the debug timer and raw
 * readings are derived from it, so time no longer depends on the machine.
 */
#include "Utils/Timer.h"

#include <windows.h>

#include <mmsystem.h> // after windows.h, which it needs

bool g_TestingMode = false;

namespace
{
// Raw readings in testing mode follow the deterministic global clock, in milliseconds.
int64_t TestingModeMilliseconds()
{
    return static_cast<int64_t>(GetGlobalTimer()->GetTime() * 1000);
}

CTimer* CreateRealTimer()
{
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        return new CGlobalRealTimer<CQueryPerformanceTimer>;
    return new CGlobalRealTimer<CMultimediaTimer>;
}
} // namespace

CMultimediaTimer::CMultimediaTimer()
{
    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof(caps)) == MMSYSERR_NOERROR)
        m_Period = caps.wPeriodMin;
    m_Reference = Reading();
}

uint32_t CMultimediaTimer::Reading() const
{
    if (g_TestingMode)
        return static_cast<uint32_t>(TestingModeMilliseconds());
    // The finer resolution is asked for around the reading only; each begin needs an end with the
    // same period.
    timeBeginPeriod(m_Period);
    const uint32_t now = timeGetTime();
    timeEndPeriod(m_Period);
    return now;
}

double CMultimediaTimer::GetTime()
{
    // A signed difference keeps the counter's wrap harmless for spans under 24 days.
    const int32_t elapsed = static_cast<int32_t>(Reading() - m_Reference);
    return elapsed * 0.001 * m_Speed + m_Base;
}

void CMultimediaTimer::SetTime(float seconds)
{
    m_Reference = Reading();
    m_Base = seconds;
}

void CMultimediaTimer::SetSpeed(float speed)
{
    // The time reached at the old speed becomes the new base. Going from speed 1 to 2 at 10 s, the
    // clock shows 16 s three seconds later, without a jump.
    SetTime(static_cast<float>(GetTime()));
    m_Speed = speed;
}

CQueryPerformanceTimer::CQueryPerformanceTimer()
{
    LARGE_INTEGER frequency;
    // 1000 fits the milliseconds that Count returns in this mode, so the mode must not change
    // during the timer's life.
    if (g_TestingMode)
        m_Frequency = 1000;
    else if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        m_Frequency = frequency.QuadPart;
    m_InverseFrequency = 1.0 / m_Frequency;
    m_Reference = Count();
}

int64_t CQueryPerformanceTimer::Count() const
{
    if (g_TestingMode)
        return TestingModeMilliseconds();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

double CQueryPerformanceTimer::GetTime()
{
    return (Count() - m_Reference) * m_InverseFrequency + m_Base;
}

void CQueryPerformanceTimer::SetTime(float seconds)
{
    m_Reference = Count();
    m_Base = seconds;
}

CLocalTimer::CLocalTimer(CTimer* parent) : m_Parent(parent ? parent : GetGlobalTimer())
{
    // Starts from the parent's present time, so the parent's past is not counted.
    m_LastParentReading = m_Parent->GetTime();
}

double CLocalTimer::GetTime()
{
    const double reading = m_Parent->GetTime();
    // Adds only the parent's time since the last call: 2 s at speed 0.5 add 1 s.
    m_Time += (reading - m_LastParentReading) * m_Speed;
    m_LastParentReading = reading;
    return m_Time;
}

void CLocalTimer::SetSpeed(float speed)
{
    // Called for its effect: the time up to now is booked at the old speed.
    GetTime();
    m_Speed = speed;
}

void CLocalTimer::SetTime(float seconds)
{
    m_Time = seconds;
    // Without a new reading here, the next GetTime would add time that passed before the set.
    m_LastParentReading = m_Parent->GetTime();
}

float CLocalTimer::GetFrameTime()
{
    return m_Parent->GetFrameTime() * m_Speed;
}

float CLocalTimer::GetAverageFrameTime()
{
    return m_Parent->GetAverageFrameTime() * m_Speed;
}

CTimer* GetGlobalTimer()
{
    // Tested on each call, while each of the two timers is created once, on first use.
    if (g_TestingMode)
    {
        static CGlobalDebugTimer debugTimer;
        return &debugTimer;
    }
    static CTimer* const realTimer = CreateRealTimer();
    return realTimer;
}

void GetEngineLocalTime(SYSTEMTIME* time)
{
    if (!g_TestingMode)
    {
        GetLocalTime(time);
        return;
    }
    // 2022-08-01 01:35:25.000, a Monday, plus the clock's seconds in 100 ns units.
    const SYSTEMTIME epoch = {2022, 8, 1, 1, 1, 35, 25, 0};
    FILETIME epochFile;
    SystemTimeToFileTime(&epoch, &epochFile);
    ULARGE_INTEGER units;
    units.LowPart = epochFile.dwLowDateTime;
    units.HighPart = epochFile.dwHighDateTime;
    // One second is 10,000,000 units, so a clock at 90 s gives 01:36:55.
    units.QuadPart = static_cast<uint64_t>(units.QuadPart + GetGlobalTimer()->GetTime() * 10000000.0);
    FILETIME result = {units.LowPart, units.HighPart};
    FileTimeToSystemTime(&result, time);
}
