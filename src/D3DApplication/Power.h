// Power management helpers: the power clock (a stoppable clock that stands still while the
// application has the monitors off) and the arithmetic of the power-off and suspend countdowns,
// kept apart from the system calls so that it can be checked by table.
// Main thread only.
#pragma once

#include <windows.h>

#include <powrprof.h>

#include <cstdint>

class CPowerClock
{
public:
    static CPowerClock& Instance();

    double GetTime();
    void Stop();
    void Start();
    bool IsStopped() const { return m_StopTime != 0; }

private:
    CPowerClock();
    double Now() const;

    double m_Frequency = 0; // counter ticks per second; 0 uses timeGetTime
    double m_BaseTime = 0;
    double m_StopTime = 0;  // 0 while running
    double m_LastElapsed = 0;
};

struct PowerTimeouts
{
    int32_t powerOff; // seconds, 0 for never
    int32_t suspend;
};

// The timeouts of the user's power policy: the mains values, the battery values on battery.
PowerTimeouts SelectPowerTimeouts(const POWER_POLICY& policy, bool onBattery);

// Seconds left of a timeout after the idle time already passed; 0 for a timeout of 0.
float PowerCountdown(int32_t timeout, float idleSeconds);
