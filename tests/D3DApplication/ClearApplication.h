// The framework test application: a CD3DApplication that clears every frame to a colour made
// from the global clock (so a picture tells which frame it shows), records which hooks ran and
// which messages its window got, and exposes the framework's protected steps to the tests.
#pragma once

#include "D3DApplication/D3DApplication.h"

#include <cmath>
#include <string>
#include <vector>

class CClearApplication : public CD3DApplication
{
public:
    using CD3DApplication::CD3DApplication;
    using CD3DApplication::CheckPowerOff;
    using CD3DApplication::CheckSuspend;
    using CD3DApplication::OnUserActivity;

    // The clear colour at a clock time: red counts hundredths of seconds, green the reverse.
    static D3DCOLOR ColourAt(double seconds)
    {
        const int red = static_cast<int>(std::lround(seconds * 100.0)) % 256;
        return D3DCOLOR_XRGB(red, 255 - red, 0x40);
    }

    int InitSettings() override
    {
        ++m_InitSettingsCalls;
        if (m_FullScreen)
            m_Windowed = 0;
        return m_InitSettingsResult;
    }

    int InitDeviceObjects() override
    {
        ++m_InitDeviceObjectsCalls;
        return m_InitDeviceObjectsResult;
    }

    int RestoreDeviceObjects() override
    {
        ++m_RestoreCalls;
        if (ResetDevice())
        {
            m_GlobalTimer->Resume();
            ++m_Resets;
        }
        return 0;
    }

    int RenderFrame() override
    {
        ++m_RenderedFrames;
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, ColourAt(m_GlobalTimer->GetTime()), 1.0f, 0);
        if (m_CloseAfterFrames && m_RenderedFrames == m_CloseAfterFrames)
        {
            m_Active = 0;
            PostMessageA(m_MainWindow, WM_CLOSE, 0, 0);
        }
        return 0;
    }

    int ReleaseDeviceResources() override
    {
        ++m_ReleaseCalls;
        return 0;
    }

    int FinalCleanup() override
    {
        ++m_FinalCleanupCalls;
        return 0;
    }

    std::string TranslateText(const std::string& key) override { return "<" + key + ">"; }
    std::string GetSceneName() override { return m_SceneName; }
    void OnMonitorPowerChanged(bool on) override { m_PowerChanges.push_back(on); }

    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER)
            m_UserMessages.push_back(static_cast<int>(wParam));
        return CD3DApplication::HandleWindowMessage(window, message, wParam, lParam);
    }

    bool m_FullScreen = false;
    int m_InitSettingsResult = 0;
    int m_InitDeviceObjectsResult = 0;
    int m_CloseAfterFrames = 0; // closes itself after so many frames, 0 never
    std::string m_SceneName = "Clear";

    int m_InitSettingsCalls = 0;
    int m_InitDeviceObjectsCalls = 0;
    int m_RestoreCalls = 0;
    int m_Resets = 0;
    int m_RenderedFrames = 0;
    int m_ReleaseCalls = 0;
    int m_FinalCleanupCalls = 0;
    std::vector<bool> m_PowerChanges;
    std::vector<int> m_UserMessages; // wParam of every WM_USER
};
