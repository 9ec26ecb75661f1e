// The settings dialog's tree: the shell's defaults, the load over them, the save on OK, and the
// two values read straight from the product key (the stored monitor, the language).
#include "SettingsDlg.h"

#include "D3DApplication/GraphicsQuality.h"
#include "D3DApplication/SettingsTable.h"
#include "D3DApplication/VideoMemory.h"
#include "ShellText.h"
#include "Utils/Failure.h"
#include "Utils/LanguageTable.h"
#include "Utils/Registry.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// A stored value beyond its slider's range is shown at the nearest end, and must be saved as shown.
const char* const kSliderSettings[] = {"SoundsVolumePercentage", "MusicVolumePercentage", "AntialisingLevel"};

// The monitor number of a stored "2: <number>" text; 0 when it cannot be read.
UINT StoredMonitorNumber(const std::string& productKey)
{
    std::string stored;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, productKey.c_str(), "CurMonitor", stored, true)) ||
        stored.size() < 2)
        return 0;
    return static_cast<UINT>(strtol(stored.c_str() + 2, nullptr, 10));
}

uint32_t WmiVideoMemory(const std::string& productKey)
{
    IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3d)
        return 0;
    const UINT count = direct3d->GetAdapterCount();
    const UINT stored = StoredMonitorNumber(productKey);
    int32_t bytes = 0;
    if (count > 0) // with no adapter there is none to ask
        GetVideoMemoryWMI(direct3d->GetAdapterMonitor(stored < count ? stored : 0), bytes);
    SafeRelease(direct3d);
    return static_cast<uint32_t>(bytes);
}
} // namespace

uint32_t GetVideoMemorySize(const std::string& productKey)
{
    const uint32_t bytes = WmiVideoMemory(productKey);
    return bytes ? bytes : QueryDirectDrawVideoMemory();
}

std::string GetLanguageCode(const std::string& productKey)
{
    std::string stored;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, productKey.c_str(), "Language", stored, true)))
        return "en";
    for (const char* code : {"de", "fr", "ru"})
    {
        if (stored == std::string("3: ") + code)
            return code;
    }
    return "en";
}

void CSettingsDlg::LoadSettings()
{
    if (IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION))
    {
        direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        SafeRelease(direct3d);
    }
    SetDefaultSettings();
    settings.Load(HKEY_LOCAL_MACHINE, m_ProductKey.c_str());
    ClampSliderSettings();
}

void CSettingsDlg::SetDefaultSettings()
{
    DeclareDefaults(
        settings, SettingsProgram::kShell,
        [this] { return ChooseGraphicsQuality(caps.PixelShaderVersion, GetVideoMemorySize(m_ProductKey)); });
}

void CSettingsDlg::ClampSliderSettings()
{
    for (const char* name : kSliderSettings)
    {
        const SettingRange& range = FindSetting(name)->range;
        SetInt(name, std::clamp(GetInt(name), range.minimum, range.maximum));
    }
}

void CSettingsDlg::SaveSettings()
{
    if (settings.SaveTreeToRegistry(HKEY_LOCAL_MACHINE, m_ProductKey.c_str()))
        return;
    ShowRegistryWriteError(m_hWnd);
}
