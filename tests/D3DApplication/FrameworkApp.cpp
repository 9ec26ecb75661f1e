// The framework test application as a program of its own, for the start-up paths that end the
// process. Options before the application's own command line:
//   --log=PATH               the main log
//   --create=HR[,HR...]      results of the next CreateDevice calls (0 lets one through)
//   --fullscreen             the settings ask for a full-screen device
//   --settings-fails         InitSettings returns E_FAIL
//   --objects-fail           InitDeviceObjects returns E_FAIL
//   --wallpaper              wallpaper mode
//   --no-devices             no adapter format is usable
//   --antialiasing=MODE,LEVEL and --no-samples=N,...  (sample counts the adapter refuses)
//   --scene=NAME             the scene name (testing-mode pictures are named from it)
//   --suspend                the suspend countdown has run out once the device exists
//   --limiter=T,T,...        only asks the frame limiter (30 fps) at these clock times (ms)
// It prints every CreateDevice request and every message box, and its exit code.
#include "ClearApplication.h"
#include "MessageBoxWatcher.h"
#include "RecordingDirect3D.h"
#include "Utils/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<HRESULT> g_CreateResults;
std::vector<int> g_RefusedSamples;
bool g_NoDevices = false;

std::vector<long long> ParseNumbers(const char* text)
{
    std::vector<long long> numbers;
    for (char* end = nullptr;; text = end + 1)
    {
        numbers.push_back(strtoll(text, &end, 0));
        if (*end != ',')
            return numbers;
    }
}

IDirect3D9* WINAPI CreateRecordingDirect3D(UINT version)
{
    IDirect3D9* real = Direct3DCreate9(version);
    if (!real)
        return nullptr;
    auto* recording = new CRecordingDirect3D(real);
    recording->FailNext("CreateDevice", g_CreateResults);
    for (int samples : g_RefusedSamples)
        recording->FailCalls("CheckDeviceMultiSampleType", D3DERR_NOTAVAILABLE, static_cast<uint64_t>(samples));
    if (g_NoDevices)
        recording->FailCalls("CheckDeviceType", D3DERR_NOTAVAILABLE);
    recording->m_OnCreate = [](const CRecordingDirect3D::CDeviceRequest& request) {
        const D3DPRESENT_PARAMETERS& p = request.parameters[0];
        printf("CreateDevice windowed=%d size=%ux%u format=%d swap=%d samples=%d quality=%lu depth=%d result=0x%08lx\n",
               p.Windowed, p.BackBufferWidth, p.BackBufferHeight, p.BackBufferFormat, p.SwapEffect, p.MultiSampleType,
               static_cast<unsigned long>(p.MultiSampleQuality), p.EnableAutoDepthStencil,
               static_cast<unsigned long>(request.result));
    };
    return recording;
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::string commandLine;
    std::string scene = "Clear";
    bool fullScreen = false, settingsFail = false, objectsFail = false, wallpaper = false, suspend = false;
    int antialiasing[2] = {0, 0};
    std::vector<long long> limiterTimes;
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        if (strncmp(argument, "--log=", 6) == 0)
            OpenLogFile(argument + 6);
        else if (strncmp(argument, "--create=", 9) == 0)
            for (long long value : ParseNumbers(argument + 9))
                g_CreateResults.push_back(static_cast<HRESULT>(value));
        else if (strcmp(argument, "--fullscreen") == 0)
            fullScreen = true;
        else if (strcmp(argument, "--settings-fails") == 0)
            settingsFail = true;
        else if (strcmp(argument, "--wallpaper") == 0)
            wallpaper = true;
        else if (strcmp(argument, "--objects-fail") == 0)
            objectsFail = true;
        else if (strcmp(argument, "--no-devices") == 0)
            g_NoDevices = true;
        else if (strncmp(argument, "--antialiasing=", 15) == 0)
        {
            const auto values = ParseNumbers(argument + 15);
            antialiasing[0] = static_cast<int>(values.at(0));
            antialiasing[1] = static_cast<int>(values.at(1));
        }
        else if (strncmp(argument, "--no-samples=", 13) == 0)
            for (long long value : ParseNumbers(argument + 13))
                g_RefusedSamples.push_back(static_cast<int>(value));
        else if (strcmp(argument, "--suspend") == 0)
            suspend = true;
        else if (strncmp(argument, "--limiter=", 10) == 0)
            limiterTimes = ParseNumbers(argument + 10);
        else if (strncmp(argument, "--scene=", 8) == 0)
            scene = argument + 8;
        else
            commandLine += std::string(commandLine.empty() ? "" : " ") + argument;
    }
    CMessageBoxWatcher watcher;
    watcher.m_OnBox = [](const CMessageBoxWatcher::CBox& box) {
        printf("BOX %s|%s\n", box.caption.c_str(), box.text.c_str());
    };
    g_CreateDirect3D = CreateRecordingDirect3D;

    CClearApplication application(commandLine);
    if (!limiterTimes.empty())
    {
        application.SetFrameRateLimit(30);
        for (long long milliseconds : limiterTimes)
        {
            application.m_GlobalTimer->SetTime(static_cast<float>(milliseconds) * 0.001f);
            printf("DUE %lld %d\n", milliseconds, application.IsFrameDue() ? 1 : 0);
        }
        return 0;
    }
    application.m_FullScreen = fullScreen;
    application.m_WallpaperMode = wallpaper;
    application.m_InitSettingsResult = settingsFail ? E_FAIL : 0;
    application.m_InitDeviceObjectsResult = objectsFail ? E_FAIL : 0;
    application.m_AntialiasingMode = antialiasing[0];
    application.m_AntialiasingLevel = antialiasing[1];
    application.m_SceneName = scene;
    if (!application.m_TestingMode)
        application.m_CloseAfterFrames = 3;
    int result = application.Create(GetModuleHandleA(nullptr));
    printf("CREATE 0x%08lx\n", static_cast<unsigned long>(result));
    if (result >= 0 && suspend)
    {
        application.m_SuspendTimeout = 1;
        application.m_SuspendCountdown = -0.5f;
        application.CheckSuspend();
        printf("SUSPEND active=%d timeout=%d\n", application.m_Active, application.m_SuspendTimeout);
    }
    if (result >= 0)
        result = application.Run();
    printf("EXIT %d\n", result);
    return result;
}
