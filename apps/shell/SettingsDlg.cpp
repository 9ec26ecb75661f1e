// The settings dialog's window: its start-up, the handlers of its message map, the check boxes,
// sliders, quality box, language list and playlist button, the autostart box and the web link.
// Its tree's defaults, load and save are SettingsDlgTree.cpp's; the adapters, monitors and
// display modes SettingsDlgMonitors.cpp's.
#include "SettingsDlg.h"

#include "Autostart.h"
#include "D3DApplication/GraphicsQuality.h"
#include "D3DApplication/SettingsTable.h"
#include "PlaylistDlg.h"
#include "RendererNotification.h"
#include "SettingsReports.h"
#include "ShellText.h"
#include "Utils/LanguageTable.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

namespace
{
constexpr char kTextBlock[] = "Screensaver Settings Dialog";
constexpr char kVersion[] = "1.1";

// The language list's items, in order, and the names they show.
const char* const kLanguageCodes[] = {"en", "de", "fr", "ru"};
// Same order and count as kLanguageCodes: the list's item number is used as an index into the
// codes. Wide text, because the Cyrillic name does not fit every ANSI code page.
const wchar_t* const kLanguageNames[] = {L"English", L"Deutsch", L"Francais", L"Русский"};

std::string ControlText(HWND window)
{
    char text[512] = {};
    ::GetWindowTextA(window, text, sizeof(text));
    return text;
}

// The slider of a setting over the setting's range.
void SetSlider(HWND slider, const char* setting, int32_t position)
{
    // The name has to be in the settings table, as the result is used unchecked. MAKELPARAM keeps
    // 16 bits of each bound.
    const SettingRange& range = FindSetting(setting)->range;
    ::SendMessageA(slider, TBM_SETRANGE, TRUE, MAKELPARAM(range.minimum, range.maximum));
    ::SendMessageA(slider, TBM_SETPOS, TRUE, position);
}
} // namespace

CSettingsDlg::CSettingsDlg(const std::string& productKey) : caps(), m_ProductKey(productKey)
{
    ZeroMemory(adapters, sizeof(adapters));
    ZeroMemory(monitors, sizeof(monitors));
}

CSettingsDlg::~CSettingsDlg()
{
    DeleteNodeTree(&settings);
}

HRESULT CSettingsDlg::ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT)
{
    return S_OK;
}

void CSettingsDlg::SetInt(const char* name, int32_t value)
{
    // Changes only the tree in memory; the registry gets it when OnOk saves.
    settings.At(name) = SettingValue(value);
}

int32_t CSettingsDlg::GetInt(const std::string& name)
{
    return settings.At(name).GetInt();
}

bool CSettingsDlg::IsChecked(HWND checkBox) const
{
    return ::SendMessageA(checkBox, BM_GETCHECK, 0, 0) != BST_UNCHECKED;
}

void CSettingsDlg::TakeControlHandles()
{
    m_MonitorList = GetDlgItem(IDC_MONITOR_LIST);
    m_BlackScreens = GetDlgItem(IDC_BLACK_SCREENS);
    m_ModeList = GetDlgItem(IDC_MODE_LIST);
    m_UseDesktopRes = GetDlgItem(IDC_USE_DESKTOP_RES);
    m_SoundsSlider = GetDlgItem(IDC_SOUNDS_SLIDER);
    m_SoundsText = GetDlgItem(IDC_SOUNDS_TEXT);
    m_MusicSlider = GetDlgItem(IDC_MUSIC_SLIDER);
    m_MusicText = GetDlgItem(IDC_MUSIC_TEXT);
    m_ExitOnMouse = GetDlgItem(IDC_EXIT_ON_MOUSE);
    m_RunAtStartup = GetDlgItem(IDC_RUN_AT_STARTUP);
    m_PlayMyMusic = GetDlgItem(IDC_PLAY_MY_MUSIC);
    m_EditPlaylist = GetDlgItem(IDC_EDIT_PLAYLIST);
    m_HighQuality = GetDlgItem(IDC_HIGH_QUALITY);
    m_AntialiasingSlider = GetDlgItem(IDC_ANTIALIASING_SLIDER);
    m_AntialiasingText = GetDlgItem(IDC_ANTIALIASING_TEXT);
    m_LanguageList = GetDlgItem(IDC_LANGUAGE_LIST);
}

LRESULT CSettingsDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    // The order matters: the language has to be chosen before the texts are translated,
    // ShowLinkName edits the translated link text, and the tree has to be loaded before
    // ShowSettings and the later steps read it.
    SelectLanguage(GetLanguageCode(m_ProductKey));
    SelectTextBlock(kTextBlock);
    TranslateWindowText(m_hWnd);
    TakeControlHandles();
    ShowLinkName();
    LoadSettings();
    EnumerateAdaptersAndReport();
    ShowSettings();
    FillMonitorList();
    FillModeList();
    FillLanguageList();
    SetWindowText(TranslateWith("%s %s Configuration", {kProductName, kVersion}).c_str());
    // Runs the click handler once to bring the tree, slider and label in line with the quality
    // box; ShowSettings must have set the box and m_RememberedAntialiasing first.
    OnHighQualityGraphics();
    ShowWindow(SW_SHOWNORMAL);
    // Loaded without LR_SHARED, so the dialog owns the icon and OnDestroy has to destroy it.
    m_Icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_SHELL), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_Icon));
    return TRUE;
}

// The check boxes and sliders from the loaded tree.
void CSettingsDlg::ShowSettings()
{
    // The setting says the opposite of the box: 0 ticks it, and OnExitOnMouse writes it back with
    // the same inversion.
    CheckDlgButton(m_hWnd, IDC_EXIT_ON_MOUSE, GetInt("DisableOnMouseActivate") == 0);
    m_RememberedAntialiasing = GetInt("AntialisingLevel");
    SetSlider(m_AntialiasingSlider, "AntialisingLevel", m_RememberedAntialiasing);
    UpdateAntialiasingLabel();
    SetSlider(m_MusicSlider, "MusicVolumePercentage", GetInt("MusicVolumePercentage"));
    SetSlider(m_SoundsSlider, "SoundsVolumePercentage", GetInt("SoundsVolumePercentage"));
    const bool usePlaylist = GetInt("UsePlaylist") != 0;
    CheckDlgButton(m_hWnd, IDC_PLAY_MY_MUSIC, usePlaylist);
    EnableWindow(m_EditPlaylist, usePlaylist);
    UpdateVolumeLabel(true);
    UpdateVolumeLabel(false);
    // Not from the tree: this box shows what is stored for autostart, since OnRunAtStartup writes
    // without waiting for OK.
    CheckDlgButton(m_hWnd, IDC_RUN_AT_STARTUP, IsAutostartStored(InstalledAutostartCommand()));
    // A stored quality other than kHighGraphicsQuality leaves the box clear, and
    // OnHighQualityGraphics then sets the tree to kLowGraphicsQuality.
    CheckDlgButton(m_hWnd, IDC_HIGH_QUALITY, GetInt("GraphicsQuality") == kHighGraphicsQuality);
}

void CSettingsDlg::OnOk()
{
    // Saved first, because the renderer reads its settings again when the message arrives; posted
    // earlier, it could load the old values.
    SaveSettings();
    NotifyRendererSettingsChanged();
    EndDialog(0);
}

void CSettingsDlg::OnCancel()
{
    // Drops the tree's changes. The autostart box and the playlist dialog have already written
    // theirs.
    EndDialog(0);
}

void CSettingsDlg::OnBlackScreens()
{
    SetInt("ShowBlackScreens", IsChecked(m_BlackScreens) ? 1 : 0);
}

void CSettingsDlg::OnExitOnMouse()
{
    SetInt("DisableOnMouseActivate", IsChecked(m_ExitOnMouse) ? 0 : 1);
}

void CSettingsDlg::OnPlayMyMusic()
{
    const bool usePlaylist = IsChecked(m_PlayMyMusic);
    SetInt("UsePlaylist", usePlaylist ? 1 : 0);
    EnableWindow(m_EditPlaylist, usePlaylist);
}

LRESULT CSettingsDlg::OnHScrollMessage(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    OnHScroll(reinterpret_cast<HWND>(lParam));
    return 0;
}

void CSettingsDlg::OnEditPlaylist()
{
    CPlaylistDlg playlist(kProductName);
    playlist.DoModal(GetActiveWindow());
}

// A click writes at once, whatever closes the dialog. Without a known folder the box cannot be
// on; a failed write puts it back.
void CSettingsDlg::OnRunAtStartup()
{
    const std::string command = InstalledAutostartCommand();
    const bool wanted = IsChecked(m_RunAtStartup) && !command.empty();
    const bool stored = StoreAutostart(wanted ? command : std::string());
    // The click has already toggled the box, so after a failed write the inverse is its earlier
    // state. A tick with an empty command and a successful store ends as cleared.
    CheckDlgButton(m_hWnd, IDC_RUN_AT_STARTUP, stored ? wanted : !IsChecked(m_RunAtStartup));
}

void CSettingsDlg::OnMoreScreensavers()
{
    if (ShellSender())
        ShellSender()->SendEvent("VisitWebsiteClicked");
    ShellExecuteA(nullptr, nullptr, MoreScreensaversAddress(GetLanguageTag()).c_str(), nullptr, nullptr,
                  SW_SHOWNORMAL);
}

LRESULT CSettingsDlg::OnLinkClick(int, NMHDR*, BOOL&)
{
    OnMoreScreensavers();
    return 0;
}

// The translated link text names the site as the product's setting has it.
void CSettingsDlg::ShowLinkName()
{
    const HWND link = GetDlgItem(IDC_MORE_LINK);
    ::SetWindowTextA(link, WithLinkName(ControlText(link), WebSiteName()).c_str());
}

LRESULT CSettingsDlg::OnClose(UINT, WPARAM, LPARAM, BOOL&)
{
    EndDialog(0);
    return 0;
}

LRESULT CSettingsDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_Icon)
        DestroyIcon(m_Icon);
    m_Icon = nullptr;
    // A message loop run later on this thread would end at once on this WM_QUIT.
    PostQuitMessage(0);
    return 0;
}

void CSettingsDlg::OnHScroll(HWND slider)
{
    // Null when the message comes from a window's own scroll bar instead of a control.
    if (!slider)
        return;
    // Asked from the slider, since the message itself carries a position only for thumb moves.
    const int32_t position = static_cast<int32_t>(::SendMessageA(slider, TBM_GETPOS, 0, 0));
    if (slider == m_SoundsSlider)
    {
        SetInt("SoundsVolumePercentage", position);
        UpdateVolumeLabel(false);
    }
    else if (slider == m_MusicSlider)
    {
        SetInt("MusicVolumePercentage", position);
        UpdateVolumeLabel(true);
    }
    else if (slider == m_AntialiasingSlider)
    {
        // m_RememberedAntialiasing stays as it is; OnHighQualityGraphics takes the level from the
        // tree when the box is cleared.
        SetInt("AntialisingLevel", position);
        UpdateAntialiasingLabel();
    }
}

void CSettingsDlg::UpdateVolumeLabel(bool music)
{
    const int32_t volume = GetInt(music ? "MusicVolumePercentage" : "SoundsVolumePercentage");
    char text[128];
    // 0 shows the translated "Off", 35 shows "35%".
    if (volume < 1)
        snprintf(text, sizeof(text), "%s", Translate("Off").c_str());
    else
        snprintf(text, sizeof(text), "%.01i%%", static_cast<int>(volume));
    ::SetWindowTextA(music ? m_MusicText : m_SoundsText, text);
}

void CSettingsDlg::UpdateAntialiasingLabel()
{
    static const char* const kSamples[] = {nullptr, "2x", "4x", "8x"};
    const int32_t level = GetInt("AntialisingLevel");
    // Levels 1 to 3 pick "2x", "4x" or "8x"; 0 and anything else show "Off", so the null first
    // entry is never passed on.
    const bool known = level >= 1 && level <= 3;
    ::SetWindowTextA(m_AntialiasingText, known ? kSamples[level] : Translate("Off").c_str());
}

// Clearing the box puts the level aside and sets 0; ticking it brings the level back. With level
// 2: cleared, the tree holds 0 and the label shows "Off"; ticked again, they are 2 and "4x". A
// second call with the box still clear would overwrite the remembered 2 with 0.
void CSettingsDlg::OnHighQualityGraphics()
{
    const bool checked = IsChecked(m_HighQuality);
    SetInt("GraphicsQuality", checked ? kHighGraphicsQuality : kLowGraphicsQuality);
    if (checked)
        SetInt("AntialisingLevel", m_RememberedAntialiasing);
    else
    {
        m_RememberedAntialiasing = GetInt("AntialisingLevel");
        SetInt("AntialisingLevel", 0);
    }
    ::SendMessageA(m_AntialiasingSlider, TBM_SETPOS, TRUE, GetInt("AntialisingLevel"));
    UpdateAntialiasingLabel();
    EnableWindow(m_AntialiasingSlider, checked);
    EnableWindow(m_AntialiasingText, checked);
}

void CSettingsDlg::FillLanguageList()
{
    ::SendMessageA(m_LanguageList, CB_RESETCONTENT, 0, 0);
    for (const wchar_t* name : kLanguageNames)
        ::SendMessageW(m_LanguageList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    const std::string code = GetLanguageCode(m_ProductKey);
    const auto found = std::find_if(std::begin(kLanguageCodes), std::end(kLanguageCodes),
                                    [&code](const char* item) { return code == item; });
    // A code that is not in the list selects item 0, "en"; "fr" selects item 2.
    const WPARAM item = found == std::end(kLanguageCodes) ? 0 : found - std::begin(kLanguageCodes);
    ::SendMessageA(m_LanguageList, CB_SETCURSEL, item, 0);
}

void CSettingsDlg::OnLanguageSelected()
{
    const LRESULT item = ::SendMessageA(m_LanguageList, CB_GETCURSEL, 0, 0);
    // CB_ERR, -1 when nothing is selected, fails the test and leaves the tree alone. The dialog's
    // own texts keep their language until it is opened again.
    if (item >= 0 && item < static_cast<LRESULT>(std::size(kLanguageCodes)))
        settings.At("Language") = SettingValue(std::string(kLanguageCodes[item]));
}
