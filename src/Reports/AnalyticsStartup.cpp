#include "Reports/AnalyticsStartup.h"

#include "Reports/AnalyticsRegistry.h"
#include "Utils/Timer.h"

#include <algorithm>
#include <cstdio>

namespace
{
const float kHeartbeatSeconds = 300;
const float kNewVisitSeconds = 1800;

std::string WithUnderscores(std::string text)
{
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

std::string ReportedVersion(const SAnalyticsStartup& startup)
{
    const size_t underscore = startup.m_BuildHash.rfind('_');
    const std::string hash =
        underscore == std::string::npos ? startup.m_BuildHash : startup.m_BuildHash.substr(underscore + 1);
    return startup.m_Version + "." + hash;
}

std::string SizeText(const RECT& rect)
{
    char text[32];
    snprintf(text, sizeof(text), "%ix%i", static_cast<int>(rect.right - rect.left),
             static_cast<int>(rect.bottom - rect.top));
    return text;
}

void SetOsVersion(GoogleAnalytics4& sender)
{
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (!ntdll)
        return;
    const auto getVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (getVersion)
    {
        OSVERSIONINFOEXW version = {};
        version.dwOSVersionInfoSize = sizeof(version); // 284
        getVersion(&version);
        char text[48];
        snprintf(text, sizeof(text), "%i.%i.%i", static_cast<int>(version.dwMajorVersion),
                 static_cast<int>(version.dwMinorVersion), static_cast<int>(version.dwBuildNumber));
        sender.SetUserProperty("os_version", text);
    }
    FreeLibrary(ntdll);
}

void SetScreens(GoogleAnalytics4& sender, const std::vector<RECT>& monitors)
{
    sender.SetUserProperty("screen_count", std::to_string(monitors.size()));
    for (size_t i = 0; i < monitors.size(); ++i)
        sender.SetUserProperty(i == 0 ? "screen_size" : "screen_size" + std::to_string(i + 1), SizeText(monitors[i]));
}

// A text the system hands over in two calls: its size, then its characters with the final zero.
template <class Read> void SetSystemText(GoogleAnalytics4& sender, const char* property, Read read)
{
    const int size = read(nullptr, 0);
    if (size <= 0)
        return;
    std::string text(static_cast<size_t>(size), '\0');
    if (read(text.data(), size) > 0)
        sender.SetUserProperty(property, text.substr(0, static_cast<size_t>(size) - 1));
}

void SetCountryAndLanguage(GoogleAnalytics4& sender)
{
    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    SetSystemText(sender, "country", [&](char* text, int size) { return GetGeoInfoA(nation, GEO_ISO2, text, size, 0); });
    const LANGID language = GetUserDefaultUILanguage();
    if (language == 0x1400)
        return;
    SetSystemText(sender, "os_language", [&](char* text, int size) {
        return GetLocaleInfoA(language, LOCALE_SISO639LANGNAME, text, size);
    });
}
} // namespace

void StartAnalytics(const SAnalyticsStartup& startup, SAnalyticsReport& report)
{
    const std::string sceneName = WithUnderscores(startup.m_SceneName);
    const SClientGuid client = GetClientGuid();
    if (client.m_Id.empty())
        return;
    // A sender held before goes now and sends its "end".
    report.m_Sender = std::make_shared<GoogleAnalytics4>(client.m_Id, NextSessionCount(), client.m_New);
    GoogleAnalytics4& sender = *report.m_Sender;
    sender.SetAppName(sceneName);
    sender.SetAppVersion(ReportedVersion(startup));
    char resolution[32];
    snprintf(resolution, sizeof(resolution), "%ux%u", startup.m_BackBufferWidth, startup.m_BackBufferHeight);
    sender.SetScreenResolution(resolution);
    sender.SetUserLanguage(startup.m_Language);
    sender.SetUserProperty("language", startup.m_Language);
    SetOsVersion(sender);
    sender.SetUserProperty("is_wallpaper", startup.m_IsWallpaper ? "True" : "False");
    SetScreens(sender, startup.m_Monitors);
    SetCountryAndLanguage(sender);
    report.m_PageName = sceneName + (startup.m_IsWallpaper ? "/Wallpaper" : "/Screensaver");
    sender.SendTiming(static_cast<uint32_t>(startup.m_Clock->GetTime() * 1000));
    sender.SendScreenView(report.m_PageName);
    report.m_LastReportTime = static_cast<float>(startup.m_Clock->GetTime());
}

void AnalyticsHeartbeat(CTimer& clock, SAnalyticsReport& report)
{
    if (!report.m_Sender || clock.GetTime() - report.m_LastReportTime <= kHeartbeatSeconds)
        return;
    if (clock.GetTime() - report.m_LastReportTime > kNewVisitSeconds)
        report.m_Sender->SendScreenView(report.m_PageName);
    else
        report.m_Sender->SendEvent("supportSession");
    report.m_LastReportTime = static_cast<float>(clock.GetTime());
}
