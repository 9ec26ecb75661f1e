// The settings tree: the framework's declarations with their defaults, the reading from the
// product key, the settings step of the start-up, the display mode of each adapter, and the
// search for data files in the installation folders.
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/SettingsTable.h"
#include "D3DApplication/SystemInfo.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <shlobj.h>

namespace
{

// The trailing backslash lets an uninstall entry's name be appended directly.
const char* const kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The result stays empty unless the registry read fills it, and FindDataFile takes empty as "no
// such folder".
std::string InstallLocation(const std::string& uninstallName)
{
    std::string folder;
    ReadRegistryString(HKEY_LOCAL_MACHINE, (kUninstallKey + uninstallName).c_str(), "InstallLocation", folder,
                       false);
    return folder;
}

} // namespace

// A missing entry and one of another kind both read as 0, so a caller that must tell these from a
// stored 0 asks HasIntSetting first. The lookup uses find, which adds no entry to the tree.
int32_t CScreensaverApp::SettingInt(const std::string& name) const
{
    const auto entry = m_Settings.entries.find(name);
    return entry != m_Settings.entries.end() && entry->second.kind == SettingValue::kInteger
               ? entry->second.intValue
               : 0;
}

bool CScreensaverApp::HasIntSetting(const std::string& name) const
{
    return m_Settings.Has(name, SettingValue::kInteger);
}

// The empty quality function is enough here: no row of the table has the graphics quality rule in
// its framework column, so DeclareDefaults does not call it.
void CScreensaverApp::DeclareSettings()
{
    DeclareDefaults(m_Settings, SettingsProgram::kFramework, {});
}

// The defaults are declared before the registry is loaded. A failed load is only logged, and the
// start-up goes on.
int CScreensaverApp::ReadSettings()
{
    CLog::Print(&g_MainLog, "Reading m_Settings\n");
    DeclareSettings();
    if (HasIntSetting("GraphicsQuality"))
        CLog::Print(&g_MainLog, "Autodetected graphics quality: %i\n", SettingInt("GraphicsQuality"));
    if (!m_Settings.Load(HKEY_LOCAL_MACHINE, ProductKey().c_str()))
        CLog::Print(&g_MainLog, "Warning: Can't load m_Settings!\n");
    return 0;
}

// The tree must be read first, because ChooseDisplayMode takes the mode from it.
int CScreensaverApp::InitSettings()
{
    ReadSettings();
    if (HasIntSetting("GraphicsQuality"))
        CLog::Print(&g_MainLog, "Setting graphics quality: %i\n", SettingInt("GraphicsQuality"));
    // This switch comes from the tuning control, not from the settings tree. Wallpaper mode
    // overrides it just below.
    m_Windowed = static_cast<int32_t>(*m_TuningControl.GetValuePointer("Windowed", 0));
    if (m_WallpaperMode)
    {
        CLog::Print(&g_MainLog, "Switching to windowed mode\n");
        m_Windowed = 1;
    }
    ChooseDisplayMode(m_CurrentAdapter);
    return 0;
}

// An adapter number beyond the known ones is ignored, with nothing changed or logged.
void CScreensaverApp::ChooseDisplayMode(uint32_t adapter)
{
    if (adapter >= m_AdapterCount)
        return;
    AdapterRecord& record = m_Adapters[adapter];
    record.currentDevice = 0;
    // The per-monitor entry wins when it is present (not empty).
    auto modeValue = [&](const std::string& name)
    {
        // For adapter 1, "ModeWidth1" is used if it exists and is not empty, otherwise
        // "ModeWidth". An own entry that is not an integer still wins and then reads as 0.
        const std::string own = name + std::to_string(adapter);
        return SettingInt(m_Settings.Has(own, SettingValue::kEmpty) || !m_Settings.entries.count(own) ? name
                                                                                                      : own);
    };
    const int32_t useDesktop = modeValue("UseDesktopRes");
    D3DDISPLAYMODE mode = {static_cast<UINT>(modeValue("ModeWidth")),
                           static_cast<UINT>(modeValue("ModeHeight")), 0,
                           static_cast<D3DFORMAT>(modeValue("ModeFormat"))};
    // The desktop's mode replaces the width, height and format taken from the settings.
    if (useDesktop != 0 || m_WallpaperMode)
        m_pD3D->GetAdapterDisplayMode(adapter, &mode);
    // The index goes to device 0, the one made current above.
    record.devices[0].currentMode =
        FindDisplayModeIndex(*this, adapter, mode.Width, mode.Height, mode.Format);
    const char* description = "(no monitor)";
    for (uint32_t i = 0; i < m_MonitorCount; ++i)
        if (m_Monitors[i].adapter == static_cast<int32_t>(adapter))
        {
            description = m_Monitors[i].adapterDescription;
            break;
        }
    CLog::Print(&g_MainLog, "Monitor %s:\n", description);
    const char* formatName = GetDisplayFormatName(mode.Format);
    CLog::Print(&g_MainLog,
                useDesktop != 0 ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n",
                mode.Width, mode.Height, formatName);
    CLog::Print(&g_MainLog, "Supported texture formats for %s:\n", formatName);
    LogSupportedFormats(*this, 0, mode.Format);
    CLog::Print(&g_MainLog, "Supported depth/stencil buffer formats for %s:\n", formatName);
    LogDepthStencilFormats(*this, mode.Format);
    CLog::Print(&g_MainLog, "Supported render target texture formats for %s:\n", formatName);
    LogSupportedFormats(*this, D3DUSAGE_RENDERTARGET, mode.Format);
    CLog::Print(&g_MainLog, "\n");
}

// The folders are tried in the order in which they are added: program, installation, program
// files, current directory. The first hit wins, and an empty string means that none has the file.
std::string CScreensaverApp::FindDataFile(const std::string& name)
{
    std::vector<std::string> candidates;
    // One byte is held back from the call, so the zeroed array stays terminated even if the path
    // is cut.
    char program[261] = {};
    GetModuleFileNameA(nullptr, program, sizeof(program) - 1);
    std::string folder = program;
    // The backslash is kept. Without any backslash, npos + 1 wraps to 0 and the whole text goes,
    // leaving a bare relative name.
    folder.erase(folder.find_last_of('\\') + 1);
    candidates.push_back(folder + name);
    std::string appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey().c_str(), "AppPath", appPath, true);
    // The uninstall entries are consulted only when the product key has no "AppPath".
    if (!appPath.empty())
        candidates.push_back(appPath + "\\" + name);
    else
        for (const std::string& uninstall :
             {m_ProductName + "_is1", m_ProductName + " and Animated Wallpaper_is1"})
        {
            const std::string location = InstallLocation(uninstall);
            if (!location.empty())
                candidates.push_back(location + "\\" + name);
        }
    char programFiles[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
        candidates.push_back(std::string(programFiles) + "\\" + m_SceneKey + "\\" + name);
    char current[2048] = {};
    GetCurrentDirectoryA(sizeof(current), current);
    candidates.push_back(std::string(current) + "\\" + name);
    for (const std::string& candidate : candidates)
        if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
            return candidate;
    return std::string();
}

// Returns the folder of the scene file with its closing backslash, not the file itself. If the
// file is missing, the program is started anew with /SHOWNORES and this process exits with code 1.
// The empty result is therefore seen only when that start fails.
std::string CScreensaverApp::GetSceneFilePath()
{
    const std::string path = FindDataFile(m_SceneKey + ".sss");
    if (!path.empty())
        return path.substr(0, path.find_last_of('\\') + 1);
    CLog::Print(&g_MainLog, "ERROR: Can't find external SSS file\n");
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    g_MainLog.Close();
    if (StartProcess("\"" + std::string(program) + "\" /SHOWNORES"))
        ExitProcess(1);
    return std::string();
}
