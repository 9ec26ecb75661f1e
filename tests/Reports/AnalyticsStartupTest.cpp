// The renderer's usage-statistics start-up over a record of what it reads, without a device, and
// the heartbeat on a test clock, against the HTTP recorder on loopback.
#include "QueryFields.h"
#include "Reports/AnalyticsStartup.h"
#include "ReportsTestSupport.h"
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Hands StartAnalytics a filled-in SAnalyticsStartup and checks which requests reach the recorder.
// The start-up leaves the sender, the page name and the time of the last report in m_Report;
// AnalyticsHeartbeat then works from that report and the clock to decide what is due. Time is set
// by hand, so half an hour passes without waiting. The client id and session count must be in the
// registry, or deleted from it, before StartAnalytics reads them. The sender lives on in m_Report,
// so no "end" is among the requests counted here.
class CTestClock : public CTimer
{
public:
    double GetTime() override { return m_Time; }
    double m_Time = 0;
};

class AnalyticsStartup : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(0, m_Recorder.Port());
        PointAnalyticsAt(m_Key, m_Recorder.Port());
        m_Startup.m_SceneName = "Duskmere Forest 3D";
        m_Startup.m_Version = "1.4.2";
        m_Startup.m_BuildHash = "main_5f3c2a1";
        m_Startup.m_Language = "de";
        m_Startup.m_BackBufferWidth = 1280;
        m_Startup.m_BackBufferHeight = 1024;
        // Left, top, right and bottom, so sizes are differences: 3200 - 1280 = 1920 wide for the
        // second. The third lies at negative coordinates: 0 + 1024 by 568 + 200 gives 1024x768.
        m_Startup.m_Monitors = {{0, 0, 1280, 1024}, {1280, 0, 3200, 1080}, {-1024, -200, 0, 568}};
        m_Startup.m_Clock = &m_Clock;
        // The clock's reading at the start is reported as the timing in milliseconds, here 2500.
        m_Clock.m_Time = 2.5;
    }

    std::vector<QueryFields> Events(size_t count) { return RecordedEvents(m_Recorder, count); }

    CTempFolder m_Folder;
    CRecorder m_Recorder{"http", m_Folder};
    CMakerKeySnapshot m_Key;
    CTestClock m_Clock;
    SAnalyticsStartup m_Startup;
    SAnalyticsReport m_Report;
};

// What the system answers for the properties that the start-up asks it for.
std::string SystemText(const std::function<int(char*, int)>& read)
{
    // The first call, without a buffer, returns the size including the terminator, and the second
    // fills the text. If the system answers 0, the text is one character long and the cut below
    // leaves it empty, which the caller's ASSERT_FALSE catches.
    const int size = read(nullptr, 0);
    std::string text(size > 0 ? size : 1, '\0');
    read(text.data(), size);
    return text.substr(0, text.size() - 1);
}
} // namespace

TEST_F(AnalyticsStartup, FirstStartSendsTimingAndPageViewWithTheProperties)
{
    // With both values gone this is a first start: a new client id brings _fv, and the count
    // begins at 1.
    m_Key.Delete("ClientGuid");
    m_Key.Delete("SessionCount");
    StartAnalytics(m_Startup, m_Report);
    ASSERT_TRUE(m_Report.m_Sender);
    EXPECT_EQ("Duskmere_Forest_3D/Screensaver", m_Report.m_PageName);
    EXPECT_FLOAT_EQ(2.5f, m_Report.m_LastReportTime);

    const auto events = Events(3);
    ASSERT_EQ(3u, events.size());
    const QueryFields& timing = events[0];
    // A first start: a new client, the first session.
    EXPECT_FIELDS(timing, {{"en", "timing"}, {"epn.value", "2500"}, {"_fv", "1"}, {"_ss", "1"}, {"sct", "1"},
                           {"dl", "<none>"}});

    OSVERSIONINFOEXW version = {};
    // The structure's size must be filled in before the call, as the function's contract requires.
    version.dwOSVersionInfoSize = sizeof(version);
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    // RtlGetVersion is looked up at run time because GetVersionEx may report an older Windows to a
    // program whose manifest doesn't name the current one.
    reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll"), "RtlGetVersion")))(&version);
    const std::string wineVersion = std::to_string(version.dwMajorVersion) + "." +
                                    std::to_string(version.dwMinorVersion) + "." +
                                    std::to_string(version.dwBuildNumber);
    // Country and language are asked from the system, so the expected values fit whatever region
    // the test machine is set to.
    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    const std::string country =
        SystemText([&](char* text, int size) { return GetGeoInfoA(nation, GEO_ISO2, text, size, 0); });
    const std::string osLanguage = SystemText([&](char* text, int size) {
        return GetLocaleInfoA(GetUserDefaultUILanguage(), LOCALE_SISO639LANGNAME, text, size);
    });
    ASSERT_FALSE(country.empty());
    ASSERT_FALSE(osLanguage.empty());

    // The first monitor goes without a number and the next ones start at 2, so screen_size1 must
    // not exist. Spaces in the scene name have become underscores, also in the page name.
    EXPECT_FIELDS(timing, {
        {"sr", "1280x1024"},
        {"ul", "de"},
        {"up.app_name", "Duskmere_Forest_3D"},
        {"up.app_version", "1.4.2.5f3c2a1"},
        {"up.language", "de"},
        {"up.os_version", UrlEncode(wineVersion)},
        {"up.is_wallpaper", "False"},
        {"upn.screen_count", "3"},
        {"up.screen_size", "1280x1024"},
        {"up.screen_size2", "1920x1080"},
        {"up.screen_size3", "1024x768"},
        {"up.country", country},
        {"up.os_language", osLanguage},
        {"up.screen_size1", "<none>"},
    });

    EXPECT_EQ("page_view", Field(events[1], "en"));
    EXPECT_EQ("Duskmere_Forest_3D%2FScreensaver", Field(events[1], "dl"));
    EXPECT_EQ("ScreenView", Field(events[2], "en"));
    EXPECT_EQ("<none>", Field(events[1], "_fv"));
}

// A hash without an underscore is taken whole. The stored client id means no first visit, the
// stored 41 makes this session 42, and a single monitor leaves no screen_size2.
TEST_F(AnalyticsStartup, WallpaperAndABuildHashWithoutUnderscore)
{
    m_Key.SetText("SessionCount", "41");
    m_Key.SetText("ClientGuid", "0123ABCD-4567-89EF-0123-456789ABCDEF");
    m_Startup.m_IsWallpaper = true;
    m_Startup.m_BuildHash = "5f3c2a1";
    m_Startup.m_Monitors.resize(1);
    StartAnalytics(m_Startup, m_Report);
    EXPECT_EQ("Duskmere_Forest_3D/Wallpaper", m_Report.m_PageName);
    const auto events = Events(3);
    ASSERT_EQ(3u, events.size());
    EXPECT_FIELDS(events[0], {{"up.app_version", "1.4.2.5f3c2a1"}, {"up.is_wallpaper", "True"},
                              {"upn.screen_count", "1"}, {"up.screen_size2", "<none>"}, {"sct", "42"},
                              {"_fv", "<none>"}, {"cid", "0123ABCD-4567-89EF-0123-456789ABCDEF"}});
}

TEST_F(AnalyticsStartup, AnEmptyClientIdMakesNoSenderAndLeavesTheCount)
{
    m_Key.SetText("ClientGuid", "");
    m_Key.SetText("SessionCount", "41");
    StartAnalytics(m_Startup, m_Report);
    EXPECT_FALSE(m_Report.m_Sender);
    // Far beyond both heartbeat limits, so a request would be due if there were a sender; the call
    // has to cope with an empty one.
    m_Clock.m_Time = 4000;
    AnalyticsHeartbeat(m_Clock, m_Report); // nothing to send with
    HKEY key;
    // Asks for the 64-bit view by name, so a 32-bit test process would not be redirected to
    // another key.
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Korvane", 0, KEY_READ | KEY_WOW64_64KEY, &key);
    // Zeroed first, so that a failed query leaves "" and the comparison with "41" fails.
    char text[32] = {};
    DWORD size = sizeof(text);
    RegQueryValueExA(key, "SessionCount", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    EXPECT_STREQ("41", text);
    // There is no record to wait for when none should come, so a fixed pause gives a stray request
    // time to arrive.
    Sleep(300);
    EXPECT_TRUE(m_Recorder.Records().empty());
}

TEST_F(AnalyticsStartup, HeartbeatEveryFiveMinutesAndANewVisitAfterHalfAnHour)
{
    m_Key.SetText("ClientGuid", "0123ABCD-4567-89EF-0123-456789ABCDEF");
    m_Clock.m_Time = 100;
    StartAnalytics(m_Startup, m_Report);
    // The three start-up requests must be in before the steps begin, because the running total
    // starts from them.
    ASSERT_EQ(3u, m_Recorder.WaitForRecords(3).size());

    struct SStep
    {
        double m_Time;
        size_t m_NewRequests;      // 0 nothing, 1 a heartbeat, 2 a page view and a screen view
        float m_LastReportTime;
    };
    // Each gap counts from the last report, which moves only when something is sent. After 400.5
    // the time 700 is 299.5 s later and sends nothing, while 701 is 300.5 s later and sends a
    // heartbeat. 2501 - 701 = 1800 is still within the visit; 4302 - 2501 = 1801 is not.
    const SStep steps[] = {
        {300, 0, 100}, {400, 0, 100},         // 300 s is not more than 300 s
        {400.5, 1, 400.5f}, {700, 0, 400.5f}, {701, 1, 701},
        {2501, 1, 2501},                      // 1800 s is still a heartbeat
        {4302, 2, 4302},                      // no idle pass for more than 1800 s: a new visit
    };
    size_t total = 3;
    for (const SStep& step : steps)
    {
        m_Clock.m_Time = step.m_Time;
        AnalyticsHeartbeat(m_Clock, m_Report);
        total += step.m_NewRequests;
        EXPECT_FLOAT_EQ(step.m_LastReportTime, m_Report.m_LastReportTime) << step.m_Time;
        EXPECT_EQ(total, m_Recorder.WaitForRecords(total, step.m_NewRequests ? 10000 : 0).size()) << step.m_Time;
    }
    const auto events = Events(total);
    ASSERT_EQ(total, events.size());
    std::vector<std::string> names;
    // Skips the three start-up requests. A heartbeat and a page view both arrive as page_view
    // without a session id, so what marks the new visit is the ScreenView with its sid at the end.
    for (size_t i = 3; i < events.size(); ++i)
        names.push_back(Field(events[i], "en") + (Field(events[i], "sid") == "<none>" ? "" : "+sid"));
    EXPECT_EQ(std::vector<std::string>({"page_view", "page_view", "page_view", "page_view", "ScreenView+sid"}), names);
}
