#include "CommandLine.h"
#include "Launcher.h"
#include "PreviewWnd.h"
#include "SettingsDlg.h"
#include "SettingsReports.h"
#include "ShellModule.h"
#include "ShellResources.h"
#include "Utils/LanguageTable.h"

#include <commctrl.h>
#include <objbase.h>

CAppModule g_Module;

namespace
{
using PasswordChange = DWORD(WINAPI*)(LPCSTR registryKey, HWND parent, DWORD reserved1, DWORD reserved2);

// COM, its security, the trackbars and the module: what the settings and preview modes share.
void InitWindowModes(HINSTANCE instance)
{
    InitComSecurity();
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    g_Module.Init(instance);
}

constexpr DWORD kLastReportWaitMs = 3000;

void EndWindowModes()
{
    g_Module.Term();
    CoUninitialize();
}

int RunSettings(HWND parent)
{
    static CSettingsDlg dialog;
    dialog.DoModal(parent, 0);
    // The sender's "end" leaves now and gets a moment to arrive: posts still in flight when the
    // process ends are lost.
    ShellSender().reset();
    WaitForPendingPosts(kLastReportWaitMs);
    return 0;
}

HWND WindowOf(int32_t handle)
{
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(handle));
}

std::string SystemFolder()
{
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, sizeof(folder));
    return length > 0 && length < sizeof(folder) ? folder : std::string();
}
} // namespace

bool LoadShellLanguageTable()
{
    return LoadLanguageTable("", IDR_LANGUAGES) && SelectLanguage("en");
}

void InitComSecurity()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                         nullptr, EOAC_NONE, nullptr);
}

void ChangeScreensaverPassword(const std::string& folder, const char* libraryName)
{
    // A full path: the DLL of that name in any other folder (the current one) is never loaded.
    if (folder.empty())
        return;
    const HMODULE library = LoadLibraryExA((folder + "\\" + libraryName).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        return;
    const auto change =
        reinterpret_cast<PasswordChange>(reinterpret_cast<void*>(GetProcAddress(library, "PwdChangePasswordA")));
    if (change)
        change("SCRSAVE", nullptr, 0, 0);
    FreeLibrary(library);
}

int ShellWinMain(HINSTANCE instance, const char* commandLine)
{
    const ScreensaverCommandLine parsed = ParseScreensaverCommandLine(commandLine);
    switch (parsed.mode)
    {
    case Settings:
        InitWindowModes(instance);
        RunSettings(WindowOf(parsed.window));
        EndWindowModes();
        return 0;
    case Preview:
        InitWindowModes(instance);
        RunPreview(WindowOf(parsed.window));
        EndWindowModes();
        return 0;
    case Run:
        return RunRenderer();
    case ChangePassword:
        ChangeScreensaverPassword(SystemFolder());
        return 0;
    case Test:
    default:
        return 0;
    }
}
