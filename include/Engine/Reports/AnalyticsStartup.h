// The renderer's usage statistics around the sender: the start-up that creates and configures it
// from what the application knows (a plain record, so that it runs without a device), the first
// two reports, and the heartbeat the run loop applies on its idle passes. The application keeps
// one SAnalyticsReport for the run; releasing it makes the sender send "end".
// Threading: the main thread only.
#pragma once

#include "Reports/GoogleAnalytics4.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTimer;

// What the start-up reads of the application.
struct SAnalyticsStartup
{
    std::string m_SceneName;   // blanks become "_"
    std::string m_Version;
    std::string m_BuildHash;   // its part after the last "_" joins the version
    std::string m_Language;    // the interface language code
    bool m_IsWallpaper = false;
    uint32_t m_BackBufferWidth = 0;
    uint32_t m_BackBufferHeight = 0;
    std::vector<RECT> m_Monitors; // in the framework's table order
    CTimer* m_Clock = nullptr;    // the application clock: seconds since the application was made
};

// The application's usage-statistics members.
struct SAnalyticsReport
{
    std::shared_ptr<GoogleAnalytics4> m_Sender; // empty while the statistics are off
    std::string m_PageName;                     // scene name, "/", "Screensaver" or "Wallpaper"
    float m_LastReportTime = 0;                 // application clock seconds
};

// Creates the sender (none without a client id), sets its properties, sends the start-up time
// and the page view. The caller has checked IsAnalyticsDisabled.
void StartAnalytics(const SAnalyticsStartup& startup, SAnalyticsReport& report);

// A heartbeat every 300 s of the clock; after more than 1800 s without one, a new page view.
void AnalyticsHeartbeat(CTimer& clock, SAnalyticsReport& report);
