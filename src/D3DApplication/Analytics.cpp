// The framework's side of the usage statistics: the start-up reads what the application knows
// into one record for StartAnalytics; the idle passes send the heartbeat.
#include "D3DApplication/D3DApplication.h"

void CD3DApplication::InitAnalytics()
{
    SAnalyticsStartup startup;
    startup.m_SceneName = GetSceneName();
    startup.m_Version = GetVersion();
    startup.m_BuildHash = GetBuildHash();
    startup.m_Language = GetLanguage();
    startup.m_IsWallpaper = m_WallpaperMode;
    startup.m_BackBufferWidth = m_DeviceSettings.BackBufferWidth;
    startup.m_BackBufferHeight = m_DeviceSettings.BackBufferHeight;
    for (uint32_t monitor = 0; monitor < m_MonitorCount; ++monitor)
        startup.m_Monitors.push_back(m_Monitors[monitor].rect);
    startup.m_Clock = &m_RealTimeTimer;
    StartAnalytics(startup, m_Analytics);
}

void CD3DApplication::SendHeartbeat()
{
    if (m_Analytics.m_Sender)
        AnalyticsHeartbeat(m_RealTimeTimer, m_Analytics);
}
