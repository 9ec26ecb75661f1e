// The settings dialog (template 2003): it keeps its own copy of the settings tree, loaded from
// the product key over the shell's defaults, shows it in its controls, writes the whole tree back
// only on OK and then tells a running renderer to reload. It also lists the Direct3D adapters
// with their modes and the monitor behind each one for the monitor choice. One object per
// process, run modally on the thread that made it.
#pragma once

#include "ProductNames.h"
#include "ShellResources.h"
#include "Utils/Settings.h"
#include "WindowLayer.h"

#include <commctrl.h>
#include <d3d9.h>

#include <cstdint>
#include <string>

struct ModeEntry
{
    UINT width;                   // pixels
    UINT height;                  // pixels
    D3DFORMAT format;             // display format
    DWORD behaviour;              // D3DCREATE_HARDWARE_ or D3DCREATE_SOFTWARE_VERTEXPROCESSING
    D3DFORMAT depthStencilFormat; // the first that fits the format
};

struct DeviceEntry
{
    static constexpr UINT kMaxModes = 150;

    D3DDEVTYPE deviceType;   // always HAL
    D3DCAPS9 caps;           // of this device
    const char* description; // "HAL"
    UINT modeCount;
    ModeEntry modes[kMaxModes]; // largest first
};

struct AdapterEntry
{
    static constexpr UINT kMaxDevices = 5;

    D3DADAPTER_IDENTIFIER9 identifier;
    D3DDISPLAYMODE desktopMode; // the adapter's mode when the dialog opened
    UINT deviceCount;           // 0 or 1: only the HAL device is recorded
    DeviceEntry devices[kMaxDevices];
};

struct MonitorEntry
{
    char adapterDescription[128]; // the adapter's description, cut to 127 characters
    char name[128];               // shown in the monitor list
    HMONITOR monitor;
    RECT rect; // in desktop coordinates
};

// The video memory of the adapter of the stored monitor (WMI, then DirectDraw); 0 when unknown.
uint32_t GetVideoMemorySize(const std::string& productKey);
// "de", "fr" or "ru" when the product key's "Language" holds exactly that text entry, else "en".
std::string GetLanguageCode(const std::string& productKey);
// The first depth/stencil format, best first, that the adapter takes with the display format.
bool FindDepthStencilFormat(IDirect3D9* direct3d, UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                            D3DFORMAT& format);

class CSettingsDlg : public CDialogImpl<CSettingsDlg>
{
public:
    enum
    {
        IDD = IDD_SETTINGS
    };
    static constexpr UINT kMaxAdapters = 10;
    static constexpr UINT kMaxMonitors = 9; // entry i belongs to adapter entry i: at most 9 adapters
    static constexpr int kMultiMonitorItem = 1000; // item data of "all monitors, this one the master"

    // productKey: below HKLM, where the settings are read and written.
    explicit CSettingsDlg(const std::string& productKey = kProductKey);
    ~CSettingsDlg() override;
    CSettingsDlg(const CSettingsDlg&) = delete;
    CSettingsDlg& operator=(const CSettingsDlg&) = delete;

    BEGIN_MSG_MAP(CSettingsDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_CALL(IDOK, BN_CLICKED, OnOk)
    COMMAND_CALL(IDCANCEL, BN_CLICKED, OnCancel)
    COMMAND_CALL(IDC_BLACK_SCREENS, BN_CLICKED, OnBlackScreens)
    COMMAND_CALL(IDC_EXIT_ON_MOUSE, BN_CLICKED, OnExitOnMouse)
    COMMAND_CALL(IDC_PLAY_MY_MUSIC, BN_CLICKED, OnPlayMyMusic)
    COMMAND_CALL(IDC_HIGH_QUALITY, BN_CLICKED, OnHighQualityGraphics)
    COMMAND_CALL(IDC_EDIT_PLAYLIST, BN_CLICKED, OnEditPlaylist)
    COMMAND_CALL(IDC_RUN_AT_STARTUP, BN_CLICKED, OnRunAtStartup)
    COMMAND_CALL(IDC_MORE_COMMAND, 0, OnMoreScreensavers)
    NOTIFY_HANDLER(IDC_MORE_LINK, NM_CLICK, OnLinkClick)
    COMMAND_CALL(IDC_MONITOR_LIST, CBN_SELENDOK, OnMonitorSelected)
    COMMAND_CALL(IDC_MODE_LIST, CBN_SELENDOK, OnModeSelected)
    COMMAND_CALL(IDC_LANGUAGE_LIST, CBN_SELENDOK, OnLanguageSelected)
    MESSAGE_HANDLER(WM_HSCROLL, OnHScrollMessage)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    // Accepts every device; the adapter enumeration asks once or twice per display format.
    virtual HRESULT ConfirmDevice(const D3DCAPS9& deviceCaps, DWORD behaviour, D3DFORMAT format);

    // Defaults, load and save (SettingsDlgTree.cpp).
    void LoadSettings();
    void SetDefaultSettings();
    void SaveSettings();

    // Adapters, monitors and modes (SettingsDlgMonitors.cpp).
    HRESULT EnumerateAdaptersAndReport();
    UINT FindModeIndex(UINT adapterIndex, UINT width, UINT height, D3DFORMAT format) const;
    void FillMonitorList();
    void OnMonitorSelected();
    void FillModeList();
    void OnModeSelected();

    // Sliders, quality and language.
    void OnHScroll(HWND slider);
    void UpdateVolumeLabel(bool music);
    void UpdateAntialiasingLabel();
    void OnHighQualityGraphics();
    void OnLanguageSelected();
    void OnEditPlaylist();

    // Autostart, the web link and the page view.
    void OnRunAtStartup();
    void OnMoreScreensavers();

    // The tables and the tree every control reads and writes; nothing outside the dialog (and
    // its tests) sees them.
    AdapterEntry adapters[kMaxAdapters];
    UINT adapterCount = 0;
    MonitorEntry monitors[kMaxMonitors];
    UINT monitorCount = 0;
    D3DCAPS9 caps; // adapter 0 as a HAL device; all zero without Direct3D
    Node settings;

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    void OnOk();
    void OnCancel();
    void OnBlackScreens();
    void OnExitOnMouse();
    void OnPlayMyMusic();
    LRESULT OnHScrollMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnLinkClick(int, NMHDR*, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);

    void TakeControlHandles();
    void ShowSettings();
    void ClampSliderSettings();
    void FillLanguageList();
    void ShowLinkName();
    void ReportPageView();
    bool RecordAdapter(IDirect3D9* direct3d, UINT ordinal);
    void FillMonitorEntry(IDirect3D9* direct3d, UINT ordinal, MonitorEntry& entry);
    void SetInt(const char* name, int32_t value);
    int32_t GetInt(const std::string& name);
    bool IsChecked(HWND checkBox) const;

    const std::string m_ProductKey;
    HWND m_MonitorList = nullptr;      // 1002
    HWND m_BlackScreens = nullptr;     // 1013
    HWND m_ModeList = nullptr;         // 1001, not in template 2003
    HWND m_UseDesktopRes = nullptr;    // 1012, not in template 2003
    HWND m_SoundsSlider = nullptr;     // 1047
    HWND m_SoundsText = nullptr;       // 1046
    HWND m_MusicSlider = nullptr;      // 1044
    HWND m_MusicText = nullptr;        // 1045
    HWND m_ExitOnMouse = nullptr;      // 1023
    HWND m_RunAtStartup = nullptr;     // 1072
    HWND m_PlayMyMusic = nullptr;      // 1069
    HWND m_EditPlaylist = nullptr;     // 4
    HWND m_HighQuality = nullptr;      // 1073
    HWND m_AntialiasingSlider = nullptr; // 1066
    HWND m_AntialiasingText = nullptr; // 1065
    HWND m_LanguageList = nullptr;     // 1064
    int32_t m_RememberedAntialiasing = 0; // the level put aside while "High quality graphics" is off
    HICON m_Icon = nullptr;
};
