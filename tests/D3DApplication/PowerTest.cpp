// Window messages and power management on the real window: the framework's message table,
// monitor power notifications, user activity, and the Saverix program's events (made here, as
// the Saverix program would make them) turning the monitors off and back on. The countdown
// arithmetic and the power clock by table.
#include "ApplicationTest.h"
#include "D3DApplication/Power.h"

namespace {

// Drives the application's window procedure with synchronous messages and checks the return
// values, the countdowns, the active state and the power clock afterwards. Window tests call
// Create first, since the messages need m_MainWindow. Named events stand in for the program that
// shares the monitor timer, and they must exist before the application looks for them. CPowerClock
// is a single instance for the whole process, so its stopped or running state outlives one
// application. The suspend path runs in a process of its own because it closes the program.
class PowerTest : public CApplicationTest
{
protected:
    // SendMessageA returns after the window procedure has finished, so the state can be checked on
    // the next line without pumping messages.
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return SendMessageA(m_Application->m_MainWindow, message, wParam, lParam);
    }

    // Builds the notification Windows sends when the monitor's power changes; state 0 means off
    // and 1 means on.
    LRESULT SendMonitorPower(DWORD state)
    {
        // Data is declared as a single byte at the end of the setting, but the state takes four.
        // The extra DWORD behind it guarantees room for the write.
        struct
        {
            POWERBROADCAST_SETTING setting;
            DWORD data;
        } message = {{GUID_MONITOR_POWER_ON, sizeof(DWORD), {0}}, 0};
        *reinterpret_cast<DWORD*>(message.setting.Data) = state;
        return Send(WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&message.setting));
    }
};

TEST_F(PowerTest, MessageTableOfTheFramework)
{
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0);
    EXPECT_NE(NewLogText().find("PM: MonitorPowerOffTimeOut: "), std::string::npos) << NewLogText();

    application.m_PowerOffTimeout = 0;
    Send(WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    EXPECT_EQ(application.m_PowerOffCountdown, -1.0f);
    EXPECT_NE(NewLogText().find("SC_MONITORPOWER received.\n"), std::string::npos);
    EXPECT_EQ(application.m_MonitorsOffByApp, 0) << "only logged and passed on";

    // TRUE to the query lets the system go on with the suspend.
    EXPECT_EQ(Send(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND), TRUE);
    EXPECT_EQ(Send(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND), TRUE);

    // The next three answers belong to full screen. The flag is switched by hand without touching
    // the device, so it is put back before the fixture tears the application down.
    application.m_Windowed = 0;
    // The whole window counts as client area, so there is no border or caption to drag.
    EXPECT_EQ(Send(WM_NCHITTEST), HTCLIENT);
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_KEYMENU), 1);
    EXPECT_EQ(Send(WM_SETCURSOR), TRUE);
    application.m_Windowed = 1;
}

TEST_F(PowerTest, BehindTheIconsTheWindowNeverActivatesAndLetsTheMouseThrough)
{
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0);
    // Set after Create, so the window and device are made in the ordinary way and the message
    // handling alone changes.
    application.m_BehindIconsMode = true;
    EXPECT_EQ(Send(WM_MOUSEACTIVATE), MA_NOACTIVATE);
    // HTTRANSPARENT makes Windows go on looking for a window underneath to receive the mouse.
    EXPECT_EQ(Send(WM_NCHITTEST), HTTRANSPARENT);
    EXPECT_EQ(Send(WM_ERASEBKGND), 1);
    EXPECT_EQ(Send(WM_ACTIVATE, WA_ACTIVE), 0);
    WINDOWPOS position = {};
    position.flags = SWP_NOMOVE;
    EXPECT_EQ(Send(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position)), 0);
    // The caller's SWP_NOMOVE has to survive: the handler adds its two flags to the ones present
    // and does not replace them.
    EXPECT_EQ(position.flags, UINT(SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    application.m_PowerOffTimeout = 600;
    // 5 is a marker: activity would lift it to the timeout of 600.
    application.m_PowerOffCountdown = 5;
    Send(WM_KEYDOWN, 'A');
    EXPECT_EQ(application.m_PowerOffCountdown, 5.0f) << "no activity handling behind the icons";
    Send(WM_CLOSE);
    EXPECT_FALSE(IsWindow(application.m_MainWindow)) << "a close still closes";
}

TEST_F(PowerTest, MonitorPowerSettingStopsAndStartsTheClocks)
{
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0);
    SendMonitorPower(0);
    EXPECT_FALSE(application.m_MonitorOn);
    EXPECT_EQ(application.m_Active, 0);
    EXPECT_TRUE(CPowerClock::Instance().IsStopped());
    // A repeated "off" must not count as a change. Three messages are sent, and m_PowerChanges
    // below holds two entries.
    SendMonitorPower(0);
    SendMonitorPower(1);
    EXPECT_TRUE(application.m_MonitorOn);
    EXPECT_EQ(application.m_Active, 1);
    EXPECT_FALSE(CPowerClock::Instance().IsStopped());
    EXPECT_EQ(application.m_PowerChanges, (std::vector<bool>{false, true}));
    const std::string log = NewLogText();
    EXPECT_NE(log.find("PBT_POWERSETTINGCHANGE received: Monitor Off\n"), std::string::npos);
    EXPECT_NE(log.find("PBT_POWERSETTINGCHANGE received: Monitor On\n"), std::string::npos);
}

TEST_F(PowerTest, OnlyAChangedMousePositionIsActivity)
{
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0);
    // The two timeouts differ, so the checks can tell whether each countdown was refilled from its
    // own.
    application.m_PowerOffTimeout = 600;
    application.m_SuspendTimeout = 900;
    application.m_PowerOffCountdown = 5;
    // Windows can send a mouse move although the pointer stayed put. The first position therefore
    // serves as a reference, and the second is the same point.
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
    EXPECT_EQ(application.m_PowerOffCountdown, 5.0f) << "the first move and an unchanged one";
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(11, 20));
    EXPECT_EQ(application.m_PowerOffCountdown, 600.0f);
    EXPECT_EQ(application.m_SuspendCountdown, 900.0f);
    application.m_PowerOffCountdown = 5;
    // A button press counts without any movement.
    Send(WM_RBUTTONDOWN);
    EXPECT_EQ(application.m_PowerOffCountdown, 600.0f);
}

// All four are manual-reset events, created unsignalled. They stay set until ResetEvent, so a test
// can look at them after the application has signalled them.
struct CSaverixEvents
{
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, "Korvane Saverix event stop timer");
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, "Korvane Saverix event start timer");
    HANDLE restart = CreateEventA(nullptr, TRUE, FALSE, "Korvane Saverix event restart timer");
    HANDLE powerOff = CreateEventA(nullptr, TRUE, FALSE, "Korvane Saverix event monitor power off");
    ~CSaverixEvents()
    {
        for (HANDLE event : {stop, start, restart, powerOff})
            CloseHandle(event);
    }
    // A wait of zero milliseconds polls the state, and with a manual-reset event it does not clear
    // it.
    static bool IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
};

TEST_F(PowerTest, SaverixPowerOffEventTurnsTheMonitorsOffAndAKeyBackOn)
{
    // Must come before Create: the log lines checked below report events that were found already
    // existing.
    CSaverixEvents saverix;
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0);
    for (const char* name : {"Stop", "Start", "Restart"})
        EXPECT_NE(NewLogText().find(std::string("PM: Found m_hMonitorPowerTimer") + name + "Event\n"), std::string::npos);
    EXPECT_NE(NewLogText().find("PM: Found m_hMonitorPowerOffEvent\n"), std::string::npos);

    application.CheckPowerOff();
    EXPECT_EQ(application.m_PowerOffCountdown, 1.0f) << "not signalled: the Saverix program decides";
    EXPECT_EQ(application.m_MonitorsOffByApp, 0);

    // The signal, not the application's own countdown, now brings the monitors down.
    SetEvent(saverix.powerOff);
    application.CheckPowerOff();
    EXPECT_EQ(application.m_MonitorsOffByApp, 1);
    EXPECT_EQ(application.m_Active, 0);
    EXPECT_TRUE(CSaverixEvents::IsSet(saverix.stop));
    EXPECT_EQ(application.m_UserMessages, std::vector<int>{1});
    EXPECT_EQ(application.m_PowerChanges, std::vector<bool>{false});
    EXPECT_TRUE(CPowerClock::Instance().IsStopped());
    EXPECT_TRUE(ContainsInOrder(NewLogText(), {"PM: m_hMonitorPowerOffEvent is signaling\n", "PM: sending SC_MONITORPOWER\n"}))
        << NewLogText();

    // Left set, the event would still be asking for power off while the key wakes the monitors.
    ResetEvent(saverix.powerOff);
    Send(WM_KEYDOWN, 'A');
    EXPECT_EQ(application.m_MonitorsOffByApp, 0);
    EXPECT_EQ(application.m_Active, 1);
    EXPECT_TRUE(CSaverixEvents::IsSet(saverix.start));
    // The waking key signals start and leaves restart alone; restart belongs to input that arrives
    // while the monitors are on, as the button press below shows.
    EXPECT_FALSE(CSaverixEvents::IsSet(saverix.restart));
    EXPECT_EQ(application.m_UserMessages, (std::vector<int>{1, 0}));
    EXPECT_FALSE(CPowerClock::Instance().IsStopped());
    EXPECT_NE(NewLogText().find("PM: monitor power on\n"), std::string::npos);

    Send(WM_LBUTTONDOWN);
    EXPECT_TRUE(CSaverixEvents::IsSet(saverix.restart)) << "other input restarts the Saverix timer";
}

TEST(Suspend, ARunOutCountdownSuspendsAndClosesTheProgram)
{
    CTempFolder folder;
    // The option sets the countdown to -0.5 and calls CheckSuspend once the device exists, then
    // enters the run loop, which must end by itself with code 0.
    const CFrameworkRun run = RunFramework("--suspend", folder);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("SUSPEND active=0 "), std::string::npos) << run.output;
    EXPECT_TRUE(ContainsInOrder(run.log, {"PM: executing SetSuspendState\n", "FinalCleanup\n"})) << run.log;
    // Wine's answer decides whether the fall-backs run; a failing last one stops further tries.
    if (run.log.find("PM: SetSystemPowerState call failed!") != std::string::npos)
    {
        EXPECT_NE(run.output.find("timeout=0"), std::string::npos);
    }
    printf("suspend under Wine: %s", run.output.substr(run.output.find("SUSPEND")).c_str());
}

TEST(PowerCountdown, TimeoutLessTheIdleTimeZeroForNever)
{
    // A timeout of 0 gives 0 however long the idle time is. 60 less 90 gives -30: an overdue
    // countdown stays negative and is not clamped.
    const struct
    {
        int32_t timeout;
        float idle, expected;
    } cases[] = {{0, 12.5f, 0}, {600, 0, 600}, {600, 30.5f, 569.5f}, {60, 90, -30}};
    for (const auto& c : cases)
        EXPECT_EQ(PowerCountdown(c.timeout, c.idle), c.expected) << c.timeout << " " << c.idle;
}

TEST(PowerTimeouts, MainsOrBatteryValuesOfTheUserPolicy)
{
    // Four different values, so a mix-up of mains with battery or of video with idle would show.
    POWER_POLICY policy = {};
    policy.user.VideoTimeoutAc = 600;
    policy.user.IdleTimeoutAc = 1800;
    policy.user.VideoTimeoutDc = 120;
    policy.user.IdleTimeoutDc = 300;
    const PowerTimeouts mains = SelectPowerTimeouts(policy, false);
    const PowerTimeouts battery = SelectPowerTimeouts(policy, true);
    EXPECT_EQ(mains.powerOff, 600);
    EXPECT_EQ(mains.suspend, 1800);
    EXPECT_EQ(battery.powerOff, 120);
    EXPECT_EQ(battery.suspend, 300);
}

TEST(PowerClock, StandsStillWhileStopped)
{
    CPowerClock& clock = CPowerClock::Instance();
    // An earlier test may have left the shared clock stopped, so it is started before the state is
    // relied on.
    clock.Start();
    clock.Stop();
    const double stopped = clock.GetTime();
    Sleep(50);
    EXPECT_EQ(clock.GetTime(), stopped);
    clock.Stop(); // a second stop changes nothing
    clock.Start();
    // The 50 ms asleep while stopped must be missing here: the clock resumes from the value it
    // held, give or take 10 ms.
    EXPECT_NEAR(clock.GetTime(), stopped, 0.01) << "the stopped span is left out";
    Sleep(50);
    // Asks for 40 of the 50 ms slept, which leaves room for timer granularity.
    EXPECT_GT(clock.GetTime(), stopped + 0.04);
}

} // namespace
