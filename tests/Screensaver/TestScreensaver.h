// The screensaver test application: a CScreensaverApp in testing mode (the global clock steps
// by a fixed amount, so every time is exact) with its own product key under the maker key,
// removed with everything below it when the application goes. Its scene draws nothing, announces
// the loading steps a test asks for and notes what the frame's text cache holds when it runs.
#pragma once

#include "D3DApplication/ScreensaverApp.h"

#include <windows.h>

#include <string>

class CTestScreensaver : public CScreensaverApp
{
public:
    explicit CTestScreensaver(const std::string& commandLine = "/TESTINGMODE=1,1,1")
        : CScreensaverApp(commandLine)
    {
        static int serial = 0;
        m_SceneName = "ScreensaverTest";
        m_ProductName =
            "Duskmere Tests " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        m_SceneKey = "screensavertest";
    }
    ~CTestScreensaver() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, ProductKey().c_str()); }

    // Writes a REG_SZ value of the product key (created when missing).
    void Store(const char* name, const std::string& text)
    {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    void Remove(const char* name) { RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, ProductKey().c_str(), name); }

    using CScreensaverApp::ApplyFrameCap;
    using CScreensaverApp::OpenLog;

    int UpdateFrame() override { return 0; }
    int InitScene() override
    {
        m_LoadingTotal += m_AnnouncedSteps;
        for (uint32_t step = 0; step < m_ReportedSteps; ++step)
            OnLoadingProgress(0, 0);
        return 0;
    }
    void ReleaseScene() override { ++m_ReleaseSceneCalls; }
    int FrameMove() override
    {
        ++m_FrameMoves;
        m_QueuedTextAtFrameMove = m_Text.GetCharacterCount();
        return 0;
    }

    uint32_t m_AnnouncedSteps = 0;
    uint32_t m_ReportedSteps = 0;
    int m_FrameMoves = 0;
    int32_t m_QueuedTextAtFrameMove = -1; // characters in the text cache when the scene's step ran
    int m_ReleaseSceneCalls = 0;
};
