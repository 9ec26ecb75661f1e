#include "D3DApplication/SettingsTable.h"

#include "D3DApplication/GraphicsQuality.h"
#include "Utils/Settings.h"

#include <d3d9types.h>

namespace
{
constexpr SettingKind kInteger = SettingKind::kInteger;
constexpr SettingKind kText = SettingKind::kText;

constexpr SettingDefault kNoDefault{};
constexpr SettingDefault kHardwareQuality{DefaultRule::kGraphicsQuality, 0};
constexpr SettingDefault kQualityAntialiasing{DefaultRule::kAntialiasing, 0};
constexpr SettingDefault kReadQualityAntialiasing{DefaultRule::kAntialiasingIfUnread, 0};

constexpr SettingDefault Value(int32_t value)
{
    return {DefaultRule::kValue, value};
}

constexpr SettingDefault ValueIfUnread(int32_t value)
{
    return {DefaultRule::kValueIfUnread, value};
}

constexpr SettingRange kAnyValue{};

constexpr SettingRange Range(int32_t minimum, int32_t maximum)
{
    return {true, minimum, maximum};
}

constexpr bool kLive = true;
constexpr bool kAtStart = false;

// The shell's defaults first, in the order its dialog sets them.
const std::vector<SettingRow> kRows = {
    // name, kind, the shell's, the framework's and the renderer's default, range, reload
    {"EnableMultiMonitorMode", kInteger, Value(1), Value(1), kNoDefault, kAnyValue, kAtStart},
    {"ShowBlackScreens", kInteger, Value(1), Value(1), kNoDefault, kAnyValue, kAtStart},
    {"ShowFPS", kInteger, Value(0), Value(0), kNoDefault, kAnyValue, kAtStart},
    {"GammaControl", kInteger, Value(50), Value(50), kNoDefault, Range(0, 100), kAtStart},
    // Mouse movement closes the screensaver only at 0.
    {"DisableOnMouseActivate", kInteger, Value(1), Value(1), kNoDefault, kAnyValue, kLive},
    {"SoundsVolumePercentage", kInteger, Value(50), Value(100), Value(50), Range(0, 100), kLive},
    // Set every frame of the start-up fade only; after it, when the monitors come back on.
    {"MusicVolumePercentage", kInteger, Value(50), Value(100), Value(50), Range(0, 100), kAtStart},
    {"DisableSound", kInteger, Value(0), Value(0), kNoDefault, kAnyValue, kAtStart},
    {"DisableMusic", kInteger, Value(0), Value(0), kNoDefault, kAnyValue, kAtStart},
    {"MonitorAspectRatio", kInteger, Value(4), Value(4), kNoDefault, kAnyValue, kAtStart},
    // Kept for the dialog; the renderer never reads it.
    {"WidescreenMode", kInteger, Value(0), Value(0), kNoDefault, kAnyValue, kAtStart},
    {"GraphicsQuality", kInteger, kHardwareQuality, kNoDefault, kHardwareQuality, kAnyValue, kAtStart},
    {"UseDesktopRes", kInteger, Value(1), kNoDefault, Value(1), kAnyValue, kAtStart},
    {"ModeFormat", kInteger, Value(D3DFMT_X8R8G8B8), kNoDefault, Value(D3DFMT_X8R8G8B8), kAnyValue, kAtStart},
    {"AntialisingLevel", kInteger, kQualityAntialiasing, kNoDefault, kReadQualityAntialiasing, Range(0, 3),
     kAtStart},
    // The renderer's alone, read only where "GraphicsQuality" is no integer.
    {"HighQualityTextures", kInteger, kNoDefault, Value(1), kNoDefault, kAnyValue, kAtStart},
    {"CameraSpeed", kInteger, kNoDefault, kNoDefault, ValueIfUnread(2), kAnyValue, kAtStart},
    // Without defaults.
    {"CurMonitor", kInteger, kNoDefault, kNoDefault, kNoDefault, kAnyValue, kAtStart},
    {"ModeWidth", kInteger, kNoDefault, kNoDefault, kNoDefault, kAnyValue, kAtStart},
    {"ModeHeight", kInteger, kNoDefault, kNoDefault, kNoDefault, kAnyValue, kAtStart},
    {"UsePlaylist", kInteger, kNoDefault, kNoDefault, kNoDefault, kAnyValue, kAtStart},
    // The renderer reads it from the product key itself, on its first translation.
    {"Language", kText, kNoDefault, kNoDefault, kNoDefault, kAnyValue, kAtStart},
    // Read by the renderer only where "AntialisingLevel" is no integer.
    {"EnableAntialiasing", kInteger, kNoDefault, kNoDefault, kNoDefault, kAnyValue, kAtStart},
    {"AntialiasingQualityLevel", kInteger, kNoDefault, kNoDefault, kNoDefault, kAnyValue, kAtStart},
    {"DisableMonitorSleep", kInteger, kNoDefault, kNoDefault, kNoDefault, kAnyValue, kAtStart},
    {"DisableAnisotropicFiltering", kInteger, kNoDefault, kNoDefault, kNoDefault, kAnyValue, kAtStart},
    // The tray menu's switches, which the renderer stores itself; a reload changes the menu's
    // check marks, not the mutes.
    {"SoundsInWallpaper", kInteger, kNoDefault, kNoDefault, kNoDefault, kAnyValue, kAtStart},
    {"MusicInWallpaper", kInteger, kNoDefault, kNoDefault, kNoDefault, kAnyValue, kAtStart},
};
} // namespace

const SettingDefault& SettingRow::DefaultOf(SettingsProgram program) const
{
    switch (program)
    {
    case SettingsProgram::kShell:
        return shell;
    case SettingsProgram::kFramework:
        return framework;
    default:
        return renderer;
    }
}

const std::vector<SettingRow>& SettingsTable()
{
    return kRows;
}

const SettingRow* FindSetting(const std::string& name)
{
    for (const SettingRow& row : kRows)
        if (name == row.name)
            return &row;
    return nullptr;
}

void DeclareDefaults(Node& tree, SettingsProgram program, const std::function<int32_t()>& quality)
{
    for (const SettingRow& row : kRows)
    {
        const SettingDefault& value = row.DefaultOf(program);
        switch (value.rule)
        {
        case DefaultRule::kValue:
            tree.At(row.name) = SettingValue(value.value);
            break;
        case DefaultRule::kGraphicsQuality:
            tree.At(row.name) = SettingValue(quality());
            break;
        case DefaultRule::kAntialiasing:
            tree.At(row.name) = SettingValue(DefaultAntialiasingLevel(tree.At("GraphicsQuality").GetInt()));
            break;
        default: // none, or after the read
            break;
        }
    }
}

void FillUnreadDefaults(Node& tree, SettingsProgram program)
{
    for (const SettingRow& row : kRows)
    {
        const SettingDefault& value = row.DefaultOf(program);
        if (value.rule == DefaultRule::kValueIfUnread && !tree.Has(row.name, SettingValue::kInteger))
            tree.At(row.name) = SettingValue(value.value);
    }
}
