/*
 * Starts an analytics session and keeps it alive. StartAnalytics obtains the client id, builds a
 * sender, loads it with properties and sends the opening events; it leaves the sender, page name
 * and report time in SAnalyticsReport. AnalyticsHeartbeat works from that shared state on later
 * calls and does nothing while there is no sender.
 */
#include "Reports/AnalyticsStartup.h"

#include "Reports/AnalyticsProperties.h"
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
    // Only the part after the last underscore is reported: version "2.1" with hash "main_4f3a"
    // gives "2.1.4f3a". A hash without an underscore is used whole.
    const size_t underscore = startup.m_BuildHash.rfind('_');
    const std::string hash =
        underscore == std::string::npos ? startup.m_BuildHash : startup.m_BuildHash.substr(underscore + 1);
    return startup.m_Version + "." + hash;
}
} // namespace

void StartAnalytics(const SAnalyticsStartup& startup, SAnalyticsReport& report)
{
    const std::string sceneName = WithUnderscores(startup.m_SceneName);
    const SClientGuid client = GetClientGuid();
    // Without an id the report stays as it was, and the session count is not advanced.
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
    SetOsVersionProperty(sender);
    sender.SetUserProperty("is_wallpaper", startup.m_IsWallpaper ? "True" : "False");
    SetScreenProperties(sender, startup.m_Monitors);
    SetCountryAndLanguageProperties(sender);
    report.m_PageName = sceneName + (startup.m_IsWallpaper ? "/Wallpaper" : "/Screensaver");
    // The first event of the session, so the properties above must be set by now. The clock's
    // seconds go out as milliseconds: 1.5 becomes 1500.
    sender.SendTiming(static_cast<uint32_t>(startup.m_Clock->GetTime() * 1000));
    sender.SendScreenView(report.m_PageName);
    report.m_LastReportTime = static_cast<float>(startup.m_Clock->GetTime());
}

void AnalyticsHeartbeat(CTimer& clock, SAnalyticsReport& report)
{
    if (!report.m_Sender || clock.GetTime() - report.m_LastReportTime <= kHeartbeatSeconds)
        return;
    // A gap of 301 seconds sends the short event; one of more than 1800, when heartbeats stopped
    // for a while, counts as a new visit and sends the full screen view again.
    if (clock.GetTime() - report.m_LastReportTime > kNewVisitSeconds)
        report.m_Sender->SendScreenView(report.m_PageName);
    else
        report.m_Sender->SendEvent("supportSession");
    report.m_LastReportTime = static_cast<float>(clock.GetTime());
}
