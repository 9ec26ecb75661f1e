// The screensaver layer between the Direct3D application and a scene application: command line
// and single instance per mode, log, crash relaunch, the settings tree read from the product
// key, the device objects with the loading screen, frame drawing with the FPS line and the
// on-screen messages, input and hot keys. A scene class fills the abstract scene hooks.
// One object per process, on the entry point's stack; main thread only.
#pragma once

#include "D3DApplication/D3DApplication.h"
#include "D3DApplication/TuningPanelLook.h"
#include "Graphics/CachedText.h"
#include "Graphics/Font.h"
#include "Graphics/Map.h"
#include "Scene/Scene.h"
#include "Sound/SoundObject.h"
#include "Utils/Settings.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CMusicPlayer;
class CScreensaverApp;
class CStateManager;

// The sounds' loading reports, handed to the application (the scene's handler has the same
// operation with another result, so one class cannot be both).
class CSoundLoadingProgress : public SoundObject::CLoadingProgressHandler
{
public:
    explicit CSoundLoadingProgress(CScreensaverApp* application) : m_Application(application) {}
    void OnLoadingProgress(int32_t done, int32_t total) override;

private:
    CScreensaverApp* m_Application;
};

// One registered hot key: the key-down of `key` calls `action(userValue)`; true = handled.
struct HotKey
{
    int32_t key = 0;
    int32_t message = 0;
    std::function<bool(void*)> action;
    std::string keyName;
    std::string helpText;
    void* userValue = nullptr;
};

// What the loading screen keeps between its drawings.
struct LoadingScreenState
{
    uint8_t lastPercent = 255; // none drawn yet
    float lastDrawTime = -1;   // seconds of timeGetTime
    bool logoLoaded = false;
    RECT logoRect = {};
    float logoBottomLimit = 0;
};

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier
{
public:
    static constexpr const char* kMakerKey = "Software\\Korvane";
    // Messages the main log of a run takes before it is suspended: a start-up writes about 400
    // and a camera change one (two a minute), so only a wallpaper left on for about a week
    // reaches it; its file and its copy in memory then stop growing.
    static constexpr int32_t kLogMessageBudget = 20000;

    explicit CScreensaverApp(std::string commandLine);
    ~CScreensaverApp() override;

    // Replaced operations of the base.
    int InitSettings() override;
    int InitDeviceObjects() override;
    int RestoreDeviceObjects() override;
    int UpdateFrame() override = 0;
    int RenderFrame() override;
    int DeleteResources() override;
    void OnIdle() override;
    void ChooseDisplayMode(uint32_t adapter) override;
    int Create(HINSTANCE instance) override;
    int Run() override;
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    std::string TranslateText(const std::string& key) override;
    std::string GetSceneName() override { return m_SceneName; }
    std::string GetSceneKey() override { return m_SceneKey; }
    std::string GetVersion() override { return m_VersionText; }
    std::string GetLanguage() override;
    std::string GetBuildHash() override;

    // Operations of the screensaver layer, in this order.
    virtual void UpdateSounds() {}
    virtual void DrawLoadingScreen(uint32_t increment);
    virtual void DrawLoadingElements(D3DCOLOR colour, uint32_t x, uint32_t y, uint32_t step);
    virtual void OnLoadingScreenDrawn() {}
    virtual uint32_t GetCurrentMessageFlag();
    virtual void ShowHotKeyHelp();
    virtual std::string FindDataFile(const std::string& name);
    virtual std::string GetSceneFilePath();
    virtual bool OnKeyDown(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // WM_USER from the framework: wParam 1 when it turned the monitors off, 0 when they are back.
    virtual LRESULT OnUserMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool HandleDebugKeys(HWND window, UINT message, WPARAM key);
    virtual bool HandleTuningKeys(HWND window, UINT message, WPARAM key);
    virtual int InitScene() = 0;
    virtual int InitSounds();
    virtual int ReadSettings();
    virtual void DeclareSettings();
    // percent of "SoundsVolumePercentage" for every listed sound (only3DSounds: those with a 3D
    // buffer, which static sounds never have).
    virtual void ApplySoundsVolume(int32_t percent, bool only3DSounds);
    virtual void ReleaseSounds();
    virtual void ReleaseScene() = 0;
    // The 3D listener follows the current camera; once per frame.
    virtual void UpdateListener();
    virtual int FrameMove() = 0;
    virtual void ApplyTextureFiltering();
    virtual bool HandleHotKey(int32_t key);
    virtual void RegisterHotKey(int32_t key, int32_t ignored, uint32_t message, const std::string& keyName,
                                const std::string& helpText, std::function<bool(void*)> action,
                                void* userValue);

    // The interfaces of the other layers.
    void OnChange(const std::string&, float*) override {}
    int32_t OnLoadingProgress(int32_t, int32_t) override;
    void Modify(const std::string& name, uint32_t& width, uint32_t& height) override;
    void ModifyTextureSize(const std::string& name, uint32_t& width, uint32_t& height);

    float GetMonitorAspectRatio();
    void InitFont();
    // Process-wide crash callbacks: relaunch with "/SHOWEXCEPTION" (never returns) and the date
    // of a sent report.
    static void StartCrashRelaunch();
    static void StoreErrorReportDate();
    // Hands the product name to the crash callbacks and installs the report-sent one.
    void InstallReportCallbacks();

    // A listed static sound (never null; without a buffer while sounds are not ready).
    SoundObject* LoadSound(void* ignored, const char* name);
    // The mutes of the wallpaper and the M key: each call flips the sounds LoadSound made, or every
    // track of the music player.
    void ToggleSoundsMute();
    void ToggleMusicMute();
    // Set-up in wallpaper mode: mutes the sounds and the music its preferences switch off, and lets
    // the device go when that leaves nothing to hear.
    void MuteWhatTheWallpaperSilences();
    // While nothing can be heard the sounds give up their buffers, the music its track's player,
    // and the sound device goes, so that no mixer or stream thread runs; Resume brings back what
    // played (the ambient sounds restart, the music plays its current track from the start).
    void SuspendSounds();
    void ResumeSounds();

    // The product key "Software\Korvane\<product name>".
    std::string ProductKey() const { return std::string(kMakerKey) + "\\" + m_ProductName; }
    // An integer entry of the settings tree; 0 when it holds no integer.
    int32_t SettingInt(const std::string& name) const;
    bool HasIntSetting(const std::string& name) const;
    // Sets active to 0 and posts WM_CLOSE: every close request of this layer.
    void RequestClose(HWND window);

    // --- Names ----------------------------------------------------------------------------------
    std::string m_SceneName = "Simple";
    std::string m_ProductName;
    std::string m_WallpaperName;
    std::string m_SceneKey = "simple";
    std::string m_VersionText = "1.0";
    std::string m_BuildHash;
    std::string m_WindowTitleText; // the base's window title points into it

    // --- Instance -------------------------------------------------------------------------------
    HANDLE m_InstanceMutex = nullptr;
    HANDLE m_InstanceIdMapping = nullptr; // this instance's process id, beside its mutex
    HANDLE m_ExitEvent = nullptr;
    HANDLE m_PauseEvent = nullptr;
    Node m_Settings;
    int32_t m_ShowFPS = 0;
    bool m_ShowFPSChanged = false;
    CLocalTimer m_SceneTimer;
    bool m_FPSLocked = true;
    bool m_OpenSettingsOnExit = false;
    UINT m_ReloadSettingsMessage = 0;
    TuningControl m_TuningControl;
    NOTIFYICONDATAA m_TrayIcon = {};
    bool m_Autostart = false;

    // --- Device objects ---------------------------------------------------------------------------
    uint32_t m_LoadingCount = 0;
    uint32_t m_LoadingTotal = 0;
    bool m_Loading = false; // from the scene's set-up to the last loading screen
    LoadingScreenState m_LoadingScreen;
    float m_MonitorAspectRatio = 1.3333334f;
    D3DVIEWPORT9 m_Viewport = {};
    int32_t m_HighQualityTextures = 1;
    float m_Gamma = 1.0f;
    CStateManager* m_StateManager = nullptr;
    bool m_Splash = true;
    Font m_Font;
    CachedText m_Text{&m_Font};
    float m_TextScale = 1.0f;
    D3DXCOLOR m_TextColour{1, 1, 1, 1};
    Scene* m_pMainScene = nullptr; // owned
    CSoundLoadingProgress m_SoundLoadingProgress{this};
    CMusicPlayer* m_MusicPlayer = nullptr; // owned by the sounds
    bool m_SoundPending = true;
    bool m_MusicPending = true;
    bool m_SoundsReady = false;
    bool m_MusicReady = false;
    std::vector<SoundObject*> m_SoundList; // owned, in load order
    bool m_SoundsSuspended = false;        // SuspendSounds let the device and the buffers go
    HANDLE m_WatchEvent = nullptr;
    HKEY m_WatchKey = nullptr;

    // --- Frames -----------------------------------------------------------------------------------
    D3DCOLOR m_ClearColour = 0xFF000000;
    bool m_FrameDrawn = false;
    bool m_FirstFrame = true;
    struct CFrameLook // the tuning panel's look (while it is on), the text shadow and the FPS line's colour
    {
        std::optional<CTuningPanelLook> panel;
        D3DXVECTOR2 shadowShift{0, 0};
        D3DCOLOR fpsColour = 0xFFFFFFFF;
    } m_FrameLook;
    bool m_FirstFPSSample = true;
    int32_t m_StatFrameCount = 0;
    float m_LowestFPS = 0;
    float m_HighestFPS = 0;
    float m_FPSStartTime = 0;
    CMultimediaTimer m_FPSClock; // the FPS statistics' one clock

    // --- Input ------------------------------------------------------------------------------------
    std::vector<HotKey> m_HotKeys;
    int32_t m_LastMouseX = -1;
    int32_t m_LastMouseY = -1;
    int32_t m_PausedByScreensaver = 0;

    // --- Wallpaper controls: tray, autostart, desktop watch, pause ----------------------------
    bool m_AutostartChanged = false;
    UINT m_TaskbarMessage = 0;      // "TaskbarCreated": Explorer restarted
    HWND m_MenuOwnerWindow = nullptr;
    std::string m_WallpaperText;    // the desktop's "WallPaper" last read
    bool m_WallpaperSilent = false; // stopped or paused: nothing plays
    DWORD m_LastPauseCheck = 0;
    bool m_PauseChecked = false;    // the first idle pass takes the reference time

    // The tray icon, autostart and desktop watch of a wallpaper with its output set up.
    void SetUpWallpaperControls();
    void ShowTrayBalloon(const std::string& text);
    // The two handlers of a wallpaper's messages answer kMessageConsumed (the window procedure
    // returns 0) or kMessagePassedOn (the routing goes on).
    static constexpr int32_t kMessageConsumed = 0;
    static constexpr int32_t kMessagePassedOn = -1;
    // The desktop's: a change of its composition, and of its wallpaper, which stops this one.
    int32_t HandleWallpaperMessage(UINT message, WPARAM wParam);
    // The tray's: the icon's right click opens the menu, the menu's commands, Explorer's restart.
    int32_t OnTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void ExecuteTrayCommand(UINT command);
    void OpenSettingsWindow();
    void RestartWallpaper();
    void ReadAutostart();
    void WriteAutostart();
    // True when the user changed the desktop wallpaper since the last call.
    bool CheckDesktopWallpaper();
    void StopWallpaper();
    void StartWallpaper();
    bool IsSoundsInWallpaper() const;
    bool IsMusicInWallpaper() const;
    void ToggleSoundsInWallpaper();
    void ToggleMusicInWallpaper();
    // Something can be heard: always outside wallpaper mode; a wallpaper while it is neither
    // stopped nor paused and a preference lets a kind that has something to play be heard.
    bool IsAnythingAudible() const;
    // The sounds suspended or resumed as IsAnythingAudible says.
    void UpdateSoundOutput();
    // The pause while a screensaver runs and the resume when it ended, at most once per 1001 ms.
    void CheckWallpaperPause();
    // A wallpaper that draws nothing waits for a message, the exit event or its next pause check.
    void WaitWhileInactive() override;
    // The end of a wallpaper run: autostart, tray icon, the user's desktop and composition back.
    void ShutDownWallpaper();
    // A wallpaper started by Explorer at log-on waits 5 s.
    void WaitIfStartedByExplorer();
    // A close request while loading, posted or sent: the process ends at once, with nothing half
    // released (the scene's set-up is still on the stack); a wallpaper gives the desktop back.
    [[noreturn]] void EndWhileLoading();

protected:
    // One create-owned try of the instance mutex: true when this process now holds it alone.
    bool TryTakeInstanceMutex(const char* name);
    int TakeSingleInstance();
    void PublishInstanceId();
    // The main log's file and its budget.
    void OpenLog();
    void CopySettingsToBase();
    void OpenSettingsAfterRun();
    void RegisterHotKeys();
    void ApplyFrameCap();
    void ApplyGamma();
    void LoadLogo(bool& loaded);
    void DrawProgressBar(float left, float right, float top, float bottom, D3DCOLOR colour);
    void ReadFrameLook();
    void DrawTuningPanel();
    void DrawFPS(const D3DXVECTOR2& shadowShift, D3DCOLOR colour);
    void LogFPSStatistics();
    void LogVideoMemory();
    // The width-class factor of the back-buffer width.
    float WidthClassFactor() const;
};

// The shell in the 32-bit system folder: the product name with "_" for blanks on NTFS when that
// file exists, else the product name as it is, with ".scr".
std::string ShellProgramPath(const std::string& productName);
// Reads a value of the maker key "Software\Korvane"; empty when missing.
std::string ReadMakerValue(const char* name);
// The log path of a run: "LogsRootDir" (with a "\" added) or the 32-bit system folder, then the
// scene name and ".log"; empty with "DisableLogging" "1".
std::string LogFilePath(const std::string& sceneName);
// Starts the command line shown normally; true when the process started. Its handles are closed,
// or handed over in `keep`.
bool StartProcess(const std::string& commandLine, PROCESS_INFORMATION* keep = nullptr);
// Today's date as "ddMMyy".
std::string TodayDdMMyy();
// The loading text for a percentage: the translation when its conversions are exactly one
// integer and "%%", else the key.
std::string FormatLoadingText(const std::string& translation, int percent);
