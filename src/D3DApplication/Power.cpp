// Power management of the application: the set-up at start, the monitor power-off and suspend
// countdowns of the screensaver, the monitor state of the wallpaper, and user activity.
#include "D3DApplication/Power.h"

#include "D3DApplication/D3DApplication.h"
#include "Graphics/StateManager.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

#include <mmsystem.h>

namespace {

void SetEventIfOpen(HANDLE event)
{
    if (event)
        SetEvent(event);
}

// As an argument of CLog::Print it is evaluated before the logging runs, which therefore cannot
// overwrite the error code.
unsigned LastError()
{
    return static_cast<unsigned>(GetLastError());
}

} // namespace

CPowerClock& CPowerClock::Instance()
{
    static CPowerClock clock;
    return clock;
}

CPowerClock::CPowerClock()
{
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency))
        m_Frequency = static_cast<double>(frequency.QuadPart);
}

double CPowerClock::Now() const
{
    // A frequency of 0 stands for no performance counter; timeGetTime then serves.
    if (m_Frequency == 0)
        return timeGetTime() * 0.001;
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) / m_Frequency;
}

// Gives the time run so far without the stops. With base 100, a stop at 130 and a start at 150
// move the base to 120, so at 160 it gives 40: 30 before the stop and 10 after.
double CPowerClock::GetTime()
{
    return (m_StopTime != 0 ? m_StopTime : Now()) - m_BaseTime;
}

void CPowerClock::Stop()
{
    // A second Stop keeps the first stop time; otherwise the time between the two would count as
    // running.
    if (m_StopTime != 0)
        return;
    m_StopTime = Now();
    m_LastElapsed = m_StopTime;
}

// Must follow a Stop. On a running clock m_StopTime is 0, and the whole reading would be added to
// the base.
void CPowerClock::Start()
{
    const double now = Now();
    m_BaseTime += now - m_StopTime;
    m_StopTime = 0;
    m_LastElapsed = now;
}

PowerTimeouts SelectPowerTimeouts(const POWER_POLICY& policy, bool onBattery)
{
    const USER_POWER_POLICY& user = policy.user;
    if (onBattery)
        return {static_cast<int32_t>(user.VideoTimeoutDc), static_cast<int32_t>(user.IdleTimeoutDc)};
    return {static_cast<int32_t>(user.VideoTimeoutAc), static_cast<int32_t>(user.IdleTimeoutAc)};
}

// A timeout of 600 with 240 s already idle leaves 360. A timeout of 0 gives 0, not a negative
// value, which the checks take as run out.
float PowerCountdown(int32_t timeout, float idleSeconds)
{
    return timeout == 0 ? 0.0f : static_cast<float>(timeout) - idleSeconds;
}

// In wallpaper mode this only sets up ways to learn the monitor state, by notification or else by
// a device handle to poll. For the screensaver it works out the two countdowns, less the time the
// user was already idle at the start.
void CD3DApplication::SetUpPowerManagement()
{
    if (m_WallpaperMode)
    {
        m_PowerNotification = RegisterPowerSettingNotification(m_MainWindow, &GUID_MONITOR_POWER_ON,
                                                                DEVICE_NOTIFY_WINDOW_HANDLE);
        CLog::Print(&g_MainLog, m_PowerNotification ? "Register power setting notifications SUCCESSFUL\n"
                                                    : "Register power setting notifications FAILED\n");
        if (!m_PowerNotification)
        {
            m_MonitorDevice = CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                          nullptr);
            CLog::Print(&g_MainLog, m_MonitorDevice == INVALID_HANDLE_VALUE ? "Get monitor device handle FAILED\n"
                                                                            : "Get monitor device handle SUCCESSFUL\n");
        }
        return;
    }

    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
    int timeout = 0;
    // A first value, replaced below if the power policy can be read.
    SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &timeout, 0);
    m_PowerOffTimeout = timeout;
    m_PowerOffCountdown = PowerCountdown(m_PowerOffTimeout, m_IdleTimeAtStart);
    CLog::Print(&g_MainLog, "PM: current idle timeout: %f\n", m_IdleTimeAtStart);
    CLog::Print(&g_MainLog, "PM: MonitorPowerOffTimeOut: %i\n", m_PowerOffTimeout);
    if (m_MonitorPowerTimerStopEvent)
        CLog::Print(&g_MainLog, "PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_MonitorPowerTimerStartEvent)
        CLog::Print(&g_MainLog, "PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_MonitorPowerTimerRestartEvent)
        CLog::Print(&g_MainLog, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_MonitorPowerOffEvent)
        CLog::Print(&g_MainLog, "PM: Found m_hMonitorPowerOffEvent\n");

    POWER_POLICY policy = {};
    if (GetCurrentPowerPolicies(nullptr, &policy))
    {
        const USER_POWER_POLICY& user = policy.user;
        CLog::Print(&g_MainLog, "PM: IdleAc.Action: %u\n", static_cast<unsigned>(user.IdleAc.Action));
        CLog::Print(&g_MainLog, "PM: IdleDc.Action: %u\n", static_cast<unsigned>(user.IdleDc.Action));
        CLog::Print(&g_MainLog, "PM: IdleAc.Flags: %u\n", static_cast<unsigned>(user.IdleAc.Flags));
        CLog::Print(&g_MainLog, "PM: IdleDc.Flags: %u\n", static_cast<unsigned>(user.IdleDc.Flags));
        CLog::Print(&g_MainLog, "PM: IdleAc.EventCode: %u\n", static_cast<unsigned>(user.IdleAc.EventCode));
        CLog::Print(&g_MainLog, "PM: IdleDc.EventCode: %u\n", static_cast<unsigned>(user.IdleDc.EventCode));
        CLog::Print(&g_MainLog, "PM: IdleTimeoutAc: %u\n", static_cast<unsigned>(user.IdleTimeoutAc));
        CLog::Print(&g_MainLog, "PM: IdleTimeoutDc: %u\n", static_cast<unsigned>(user.IdleTimeoutDc));
        CLog::Print(&g_MainLog, "PM: VideoTimeoutAc: %u\n", static_cast<unsigned>(user.VideoTimeoutAc));
        CLog::Print(&g_MainLog, "PM: VideoTimeoutDc: %u\n", static_cast<unsigned>(user.VideoTimeoutDc));
        bool onBattery = false;
        SYSTEM_POWER_STATUS status = {};
        if (GetSystemPowerStatus(&status))
        {
            CLog::Print(&g_MainLog, "PM: ACLineStatus: %u\n", static_cast<unsigned>(status.ACLineStatus));
            // 0 means the mains are off; an unknown state, 255, counts as mains power.
            onBattery = status.ACLineStatus == 0;
        }
        else
            CLog::Print(&g_MainLog, "PM: GetSystemPowerStatus call failed! Error code: %u\n", LastError());
        const PowerTimeouts timeouts = SelectPowerTimeouts(policy, onBattery);
        m_PowerOffTimeout = timeouts.powerOff;
        m_SuspendTimeout = timeouts.suspend;
        m_PowerOffCountdown = PowerCountdown(m_PowerOffTimeout, m_IdleTimeAtStart);
        m_SuspendCountdown = PowerCountdown(m_SuspendTimeout, m_IdleTimeAtStart);
    }
    else
        CLog::Print(&g_MainLog, "PM: GetCurrentPowerPolicies call failed! Error code: %u\n", LastError());

    // Comes after both sources so that it overrides them. The suspend countdown is left as it is.
    if (m_DisableMonitorSleep)
    {
        m_PowerOffTimeout = 0;
        m_PowerOffCountdown = 0;
        CLog::Print(&g_MainLog, "PM: Disabling monitor sleep mode\n");
    }
}

// Counts down, or polls the event if there is one, and switches the monitors off once the
// countdown is below 0. OnUserActivity reverses it.
void CD3DApplication::CheckPowerOff()
{
    static bool started = false;
    static float lastPowerTime = 0;
    const float t = static_cast<float>(CPowerClock::Instance().GetTime());
    if (!started)
    {
        started = true;
        lastPowerTime = t;
    }
    if (m_MonitorPowerOffEvent)
    {
        // A wait of 0 polls without blocking. With this event the countdown is just a flag, -1 or
        // 1, and the timeout plays no part.
        if (WaitForSingleObject(m_MonitorPowerOffEvent, 0) == WAIT_OBJECT_0)
        {
            m_PowerOffCountdown = -1;
            CLog::Print(&g_MainLog, "PM: m_hMonitorPowerOffEvent is signaling\n");
        }
        else
            m_PowerOffCountdown = 1; // the Saverix program decides when
    }
    else
        m_PowerOffCountdown -= t - lastPowerTime;
    lastPowerTime = t;

    // The flag keeps the switch-off from being repeated while the monitors are already off.
    if (m_MonitorsOffByApp || m_PowerOffCountdown >= 0)
        return;
    CLog::Print(&g_MainLog, "PM: sending SC_MONITORPOWER\n");
    m_MonitorsOffByApp = 1;
    CStateManager::Instance()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    if (m_MultiMonitor)
        CopyToAdditionalMonitors(*this);
    IDirect3DSwapChain9* chain = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &chain)))
    {
        // DONOTWAIT returns at once while the card is busy, so the loop sleeps 1 ms and retries;
        // success or another error ends it.
        while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
            SleepWithTimerResolution(m_TimerPeriod, 1);
        SafeRelease(chain);
    }
    SendMessageA(m_MainWindow, WM_USER, 1, 0);
    SetClocksRunning(false);
    // 2 switches the monitors off. The notify form does not wait for other programs' windows, so a
    // hung one cannot block this.
    SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    m_Active = 0;
    SetEventIfOpen(m_MonitorPowerTimerStopEvent);
    OnMonitorPowerChanged(false);
}

// Uses timeGetTime, not CPowerClock: that clock stands still while the monitors are off, and the
// suspend countdown has to go on then.
void CD3DApplication::CheckSuspend()
{
    static bool started = false;
    static DWORD lastTick = 0;
    if (m_MonitorsOffByApp)
        SleepWithTimerResolution(m_TimerPeriod, 500);
    const DWORD now = timeGetTime();
    if (!started)
    {
        started = true;
        lastTick = now;
    }
    m_SuspendCountdown -= static_cast<float>(now - lastTick) * 0.001f;
    lastTick = now;
    if (m_SuspendCountdown >= 0)
        return;
    m_Active = 0;
    // Posted rather than sent, so the suspend call below comes without waiting for the close.
    PostMessageA(m_MainWindow, WM_CLOSE, 0, 0);
    CLog::Print(&g_MainLog, "PM: executing SetSuspendState\n");
    if (SetSuspendState(FALSE, FALSE, FALSE))
        return;
    CLog::Print(&g_MainLog, "PM: SetSuspendState call failed! Error code: %u\n", LastError());
    if (!SetSystemPowerState(FALSE, FALSE))
    {
        CLog::Print(&g_MainLog, "PM: SetSystemPowerState call failed! Error code: %u\n", LastError());
        // Both calls failed; 0 is the value PowerCountdown takes as no timeout.
        m_SuspendTimeout = 0;
    }
}

void CD3DApplication::CheckMonitorPower()
{
    // Polls only if the notification could not be registered and the device was opened;
    // INVALID_HANDLE_VALUE is what a failed open leaves.
    if (m_PowerNotification || !m_MonitorDevice || m_MonitorDevice == INVALID_HANDLE_VALUE)
        return;
    BOOL on = TRUE;
    if (!GetDevicePowerState(m_MonitorDevice, &on))
        return;
    if ((on != FALSE) == m_MonitorOn)
        return;
    SetMonitorOn(on != FALSE);
    CLog::Print(&g_MainLog, on ? "GetDevicePowerState: Monitor On\n" : "GetDevicePowerState: Monitor Off\n");
}

// Call only on a real change, as both callers do: SetClocksRunning must alternate between stop and
// start.
void CD3DApplication::SetMonitorOn(bool on)
{
    m_MonitorOn = on;
    m_Active = on ? 1 : 0;
    SetClocksRunning(on);
}

void CD3DApplication::SetClocksRunning(bool running)
{
    if (running)
    {
        CPowerClock::Instance().Start();
        m_GlobalTimer->Resume();
    }
    else
    {
        CPowerClock::Instance().Stop();
        m_GlobalTimer->Pause();
    }
}

// Refills both countdowns with the full timeouts, as the idle time begins anew, and undoes
// CheckPowerOff if that had switched the monitors off.
void CD3DApplication::OnUserActivity(HWND window)
{
    m_SuspendCountdown = static_cast<float>(m_SuspendTimeout);
    m_PowerOffCountdown = static_cast<float>(m_PowerOffTimeout);
    if (!m_MonitorsOffByApp)
    {
        SetEventIfOpen(m_MonitorPowerTimerRestartEvent);
        return;
    }
    CLog::Print(&g_MainLog, "PM: monitor power on\n");
    m_Active = 1;
    m_MonitorsOffByApp = 0;
    SendMessageA(window, WM_USER, 0, 0);
    SetClocksRunning(true);
    SetEventIfOpen(m_MonitorPowerTimerStartEvent);
}

void CD3DApplication::OnMonitorPowerSetting(DWORD monitorState)
{
    const bool on = monitorState == 1;
    // Acts on 0 and 1 only, and only on a change; a repeated 1 would start clocks that are already
    // running.
    if ((monitorState != 0 && !on) || on == m_MonitorOn)
        return;
    CLog::Print(&g_MainLog, on ? "PBT_POWERSETTINGCHANGE received: Monitor On\n"
                               : "PBT_POWERSETTINGCHANGE received: Monitor Off\n");
    // The state is set first, so OnMonitorPowerChanged finds the clocks and flags already
    // switched.
    SetMonitorOn(on);
    OnMonitorPowerChanged(on);
}
