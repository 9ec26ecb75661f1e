// The wallpaper mode's controls in the screensaver application: the tray icon with its menu and
// commands, the autostart, the watch on the desktop wallpaper, stop, start and relaunch of the
// wallpaper, its two sound preferences, the pause while a screensaver runs, and the end of a
// wallpaper run that gives the user's desktop back.
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/TrayMenu.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <mmsystem.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

namespace
{
// The English text also serves as the lookup key: ShowTrayBalloon hands it to TranslateText before
// it is shown.
constexpr const char* kStoppedText = "Wallpaper has been stopped.";
// The shortest time between two looks at the screensaver's state; WaitWhileInactive sleeps at most
// for what is left of it.
constexpr DWORD kPauseCheckMilliseconds = 1001;
constexpr DWORD kMonitorPollMilliseconds = 100; // where no power notification comes

// A plain function with an untyped pointer, so that BuildTrayMenuItems can call it back. The cast
// is unchecked: the pointer has to be the CScreensaverApp itself.
std::string Translated(void* application, const std::string& key)
{
    return static_cast<CScreensaverApp*>(application)->TranslateText(key);
}

// Starts a command line (shown normally); false with the error left in GetLastError.
bool StartCommandLine(const std::string& commandLine)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    // CreateProcessA takes a writable command line, so it gets a private copy and not the caller's
    // constant string.
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // Closing the two handles does not end the new process; it only gives up this program's hold
    // on it, as nothing here waits for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// CheckDesktopWallpaper compares two results of this to tell a new wallpaper from other writes to
// the same registry key.
std::string ReadDesktopWallpaperValue()
{
    std::string text;
    ReadRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallPaper", text, false);
    return text;
}

// Cuts text that is too long and always ends it with a zero: a field of 64 bytes takes at most 63
// characters. The size must be at least 1, because size - 1 is unsigned and is also used as the
// index.
void CopyText(char* field, size_t size, const std::string& text)
{
    strncpy(field, text.c_str(), size - 1);
    field[size - 1] = 0;
}
} // namespace

// Needs the main window and the wallpaper name to be there already, since the tray icon sends its
// messages to the one and shows the other. A tray icon that cannot be added is logged and does not
// stop the set-up.
void CScreensaverApp::SetUpWallpaperControls()
{
    if (m_RenderToDesktop && m_RenderToDesktop->m_Active)
        m_RenderToDesktop->SetDesktopWallpaper();
    ReadAutostart();
    m_TrayIcon = {};
    m_TrayIcon.cbSize = sizeof(NOTIFYICONDATAA);
    m_TrayIcon.hWnd = m_MainWindow;
    m_TrayIcon.uID = kTrayIconId;
    m_TrayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    // The shell sends this message to the main window when the mouse acts on the icon;
    // OnTrayMessage receives it.
    m_TrayIcon.uCallbackMessage = kTrayCallbackMessage;
    m_TrayIcon.hIcon =
        static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    CopyText(m_TrayIcon.szTip, sizeof(m_TrayIcon.szTip), m_WallpaperName);
    m_TrayIcon.uVersion = 3;
    if (!Shell_NotifyIconA(NIM_ADD, &m_TrayIcon))
        CLog::Print(&g_MainLog, "The tray icon could not be added\n");
    // Explorer broadcasts this registered message when it creates a new taskbar, which starts
    // without the icon. A failed registration gives 0, which OnTrayMessage tests for before it
    // compares.
    m_TaskbarMessage = RegisterWindowMessageA("TaskbarCreated");
    // The starting value for the first comparison in CheckDesktopWallpaper, read after
    // SetDesktopWallpaper has run above.
    m_WallpaperText = ReadDesktopWallpaperValue();
    // The event is auto-reset and starts unsignalled, so one successful wait in
    // CheckDesktopWallpaper takes the signal with it.
    m_WatchEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The notification is asynchronous: the call returns at once and the event is signalled at the
    // next value change in this key, subkeys excluded. It reports one change only and must then be
    // requested again.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_NOTIFY, &m_WatchKey) == ERROR_SUCCESS)
        RegNotifyChangeKeyValue(m_WatchKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_WatchEvent, TRUE);
    else
        m_WatchKey = nullptr;
}

void CScreensaverApp::ShowTrayBalloon(const std::string& text)
{
    // The copy keeps the window and the id by which the shell finds the icon, while m_TrayIcon
    // keeps its own flags. OnTrayMessage needs those unchanged to add the icon again.
    NOTIFYICONDATAA balloon = m_TrayIcon;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO;
    balloon.uTimeout = 3000;
    CopyText(balloon.szInfoTitle, sizeof(balloon.szInfoTitle), m_WallpaperName);
    CopyText(balloon.szInfo, sizeof(balloon.szInfo), TranslateText(text));
    Shell_NotifyIconA(NIM_MODIFY, &balloon);
}

// Ends the wallpaper when the desktop changes under it, either by a switch of the composition or
// by a new desktop wallpaper. The return value tells the caller whether the message still needs
// handling.
int32_t CScreensaverApp::HandleWallpaperMessage(UINT message, WPARAM wParam)
{
    if (message == WM_DWMCOMPOSITIONCHANGED)
    {
        CLog::Print(&g_MainLog, "WM_DWMCOMPOSITIONCHANGED\n");
        ShowTrayBalloon(kStoppedText);
        m_Active = 0;
        ShowWindow(m_MainWindow, SW_HIDE);
        RefreshDesktopWallpaper();
        return kMessagePassedOn;
    }
    if (message != WM_SETTINGCHANGE || wParam != SPI_SETDESKWALLPAPER)
        return kMessagePassedOn;
    // The broadcast alone is not enough: the registry text must differ too, so setting the same
    // wallpaper path again does not stop the run.
    if (m_Active && CheckDesktopWallpaper())
    {
        StopWallpaper();
        ShowTrayBalloon(kStoppedText);
    }
    return kMessageConsumed;
}

int32_t CScreensaverApp::OnTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A zero high word marks a menu choice; a keyboard accelerator would carry 1 there.
    if (message == WM_COMMAND && HIWORD(wParam) == 0)
    {
        ExecuteTrayCommand(LOWORD(wParam));
        return kMessageConsumed;
    }
    if (message == kTrayCallbackMessage)
    {
        // For this callback message lParam holds the mouse message itself, so the menu opens when
        // the right button is released.
        if (lParam == WM_RBUTTONUP)
        {
            m_MenuOwnerWindow = window;
            // The thread gets a copy of the states: the settings tree is the main thread's.
            const TrayMenuState state = {m_Active != 0, m_Autostart, IsSoundsInWallpaper(),
                                         IsMusicInWallpaper()};
            // The items are built and translated here, before the thread starts, so the thread
            // needs neither the settings nor the translation. The request is allocated with new
            // because it has to outlive this call.
            StartTrayMenuThread(new TrayMenuRequest{BuildTrayMenuItems(state, Translated, this), window});
        }
        return kMessageConsumed;
    }
    // Changing the icon succeeds only while the shell still knows it, so it is added again just
    // when it is really gone. The broadcast is passed on in both cases.
    if (m_TaskbarMessage != 0 && message == m_TaskbarMessage && !Shell_NotifyIconA(NIM_MODIFY, &m_TrayIcon))
        Shell_NotifyIconA(NIM_ADD, &m_TrayIcon);
    return kMessagePassedOn;
}

void CScreensaverApp::ExecuteTrayCommand(UINT command)
{
    switch (command)
    {
    case kTrayExit:
        RequestClose(m_MainWindow);
        break;
    case kTrayStart:
        StartWallpaper();
        break;
    case kTrayStop:
        StopWallpaper();
        break;
    case kTraySettings:
        OpenSettingsWindow();
        break;
    case kTrayAutostart:
        // The flag has to be set before WriteAutostart, which passes it on together with the new
        // value.
        m_AutostartChanged = true;
        m_Autostart = !m_Autostart;
        WriteAutostart();
        break;
    case kTrayRestart:
        RestartWallpaper();
        break;
    case kTraySounds:
        ToggleSoundsInWallpaper();
        break;
    case kTrayMusic:
        ToggleMusicInWallpaper();
        break;
    }
}

void CScreensaverApp::OpenSettingsWindow()
{
    // The quotes keep a program path with spaces together as one argument; /c is the switch by
    // which Windows asks a screensaver for its settings dialog.
    const std::string commandLine = "\"" + ShellProgramPath(m_ProductName) + "\" /c";
    CLog::Print(&g_MainLog, "Opening settings window: %s ... ", commandLine.c_str());
    if (StartCommandLine(commandLine))
        CLog::Print(&g_MainLog, "succeeded\n");
    else
        CLog::Print(&g_MainLog, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
}

// Replaces this process by a new one. The new one is started first, and this one closes only if
// that worked, so a double failure leaves the user with the running instance.
void CScreensaverApp::RestartWallpaper()
{
    const std::string commandLine = BuildWallpaperCommandLine();
    CLog::Print(&g_MainLog, "Restarting %s ... ", commandLine.c_str());
    bool started = StartCommandLine(commandLine);
    if (started)
        CLog::Print(&g_MainLog, "succeeded\n");
    else
    {
        // The error code is read before the next system calls, which could overwrite it.
        CLog::Print(&g_MainLog, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
        char path[1024] = {};
        // One byte less than the buffer is offered, so the last zero stays and even a path that
        // was cut is terminated.
        GetModuleFileNameA(nullptr, path, 1023);
        // ShellExecuteA returns a number dressed as a handle: values above 32 mean success, the
        // others are error codes.
        started = reinterpret_cast<INT_PTR>(
                      ShellExecuteA(GetDesktopWindow(), "open", path, "/w", nullptr, SW_SHOWNORMAL)) > 32;
    }
    if (!started)
    {
        CLog::Print(&g_MainLog, "The wallpaper could not be restarted: this instance keeps running\n");
        return;
    }
    g_MainLog.Close(); // the new instance writes the log
    m_Active = 0;
    // The close is posted, not sent, so it is handled by the message loop after this call and its
    // callers have returned.
    PostMessageA(m_MainWindow, WM_CLOSE, 0, 0);
}

void CScreensaverApp::ReadAutostart()
{
    ::ReadAutostart(m_Autostart);
}

void CScreensaverApp::WriteAutostart()
{
    ::WriteAutostart(m_Autostart, m_AutostartChanged);
}

// Never blocks: a wait of zero only asks whether the watch has fired. True means that it fired and
// that the wallpaper text differs from the one last read.
bool CScreensaverApp::CheckDesktopWallpaper()
{
    if (!m_WatchEvent || WaitForSingleObject(m_WatchEvent, 0) != WAIT_OBJECT_0)
        return false;
    // The watch is requested again before the value is read, so a change that arrives during the
    // read signals the event once more and is not lost.
    if (m_WatchKey)
        RegNotifyChangeKeyValue(m_WatchKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_WatchEvent, TRUE);
    const std::string previous = m_WallpaperText;
    m_WallpaperText = ReadDesktopWallpaperValue();
    return m_WallpaperText != previous;
}

// Undoes what StartWallpaper does for the output in use and leaves the process and its tray icon
// running. The overlay method takes precedence over the window behind the icons.
void CScreensaverApp::StopWallpaper()
{
    m_Active = 0;
    if (m_RenderToDesktop && m_RenderToDesktop->m_Active)
    {
        m_RenderToDesktop->RestoreDesktopWallpaper();
        // Composition has to be off while the overlay shows, so it is turned on again here, unless
        // it is on already.
        if (!IsCompositionEnabled())
            EnableComposition(true);
    }
    else if (m_BehindIconsMode)
    {
        ShowWindow(m_MainWindow, SW_HIDE);
        RefreshDesktopWallpaper();
    }
    // Must be set before UpdateSoundOutput, which reads it through IsAnythingAudible.
    m_WallpaperSilent = true;
    UpdateSoundOutput();
}

// Resumes in place if the existing output still fits the desktop, and otherwise starts a new
// process that builds its output afresh.
void CScreensaverApp::StartWallpaper()
{
    const bool composition = IsCompositionEnabled();
    CLog::Print(&g_MainLog, "Start wallpaper: composition %s\n", composition ? "Enabled" : "Disabled");
    D3DDISPLAYMODE mode = {};
    const D3DDISPLAYMODE& desktop = m_Adapters[m_CurrentAdapter].desktopMode;
    // Only the size counts, not the refresh rate. With a stored desktop mode of 1920x1080 and a
    // current one of 1280x720 the wallpaper restarts. If the mode cannot be read, it counts as
    // unchanged.
    const bool modeChanged = m_pD3D && SUCCEEDED(m_pD3D->GetAdapterDisplayMode(m_CurrentAdapter, &mode)) &&
                             (mode.Width != desktop.Width || mode.Height != desktop.Height);
    if (modeChanged || (m_BehindIconsMode && !composition))
        RestartWallpaper();
    else
    {
        m_GlobalTimer->SetTime(static_cast<float>(m_GlobalTimer->GetTime()));
        m_Active = 1;
        if (m_RenderToDesktop && m_RenderToDesktop->m_Active)
        {
            m_RenderToDesktop->SetDesktopWallpaper();
            m_RenderToDesktop->SetDesktopColor();
            if (composition)
                EnableComposition(false);
        }
        else if (m_BehindIconsMode)
        {
            // SW_SHOWNA shows the window without activating it, so the user's current window keeps
            // the focus.
            ShowWindow(m_MainWindow, SW_SHOWNA);
            RefreshDesktopWallpaper();
        }
        m_WallpaperSilent = false;
        UpdateSoundOutput();
    }
}

// The sounds and the music that a preference switches off are muted while the wallpaper runs; a
// stopped or paused wallpaper plays nothing at all.
void CScreensaverApp::MuteWhatTheWallpaperSilences()
{
    if (!m_WallpaperMode)
        return;
    // The toggle takes no target state, so this relies on the sounds being unmuted beforehand; a
    // second call would flip the mute back.
    if (m_SoundsReady && !IsSoundsInWallpaper())
        ToggleSoundsMute();
    if (m_MusicReady && m_MusicPlayer && !IsMusicInWallpaper())
        ToggleMusicMute();
    UpdateSoundOutput();
}

// Decides between playing and suspending for UpdateSoundOutput. A preference that is on counts
// only with something to play: with sounds on but an empty sound list, and music off, the result
// is false.
bool CScreensaverApp::IsAnythingAudible() const
{
    if (!m_WallpaperMode)
        return true;
    if (m_WallpaperSilent)
        return false;
    const bool sounds = m_SoundsReady && IsSoundsInWallpaper() && !m_SoundList.empty();
    const bool music =
        m_MusicReady && m_MusicPlayer && IsMusicInWallpaper() && !m_MusicPlayer->GetTracks().empty();
    return sounds || music;
}

// Works out the output from the current state each time, so it has to follow any change to
// m_WallpaperSilent or to the two preferences.
void CScreensaverApp::UpdateSoundOutput()
{
    if (IsAnythingAudible())
        ResumeSounds();
    else
        SuspendSounds();
}

// Zero and negative values both mean off, the same border that TogglePreference uses.
bool CScreensaverApp::IsSoundsInWallpaper() const
{
    return SettingInt("SoundsInWallpaper") > 0;
}

bool CScreensaverApp::IsMusicInWallpaper() const
{
    return SettingInt("MusicInWallpaper") > 0;
}

namespace
{
// Flips an integer preference in the settings tree and stores it as "2: <value>" in the product key.
void TogglePreference(Node& settings, const std::string& productKey, const char* name)
{
    const auto entry = settings.entries.find(name);
    // A missing entry counts as 0, so the first toggle switches the preference on.
    const int32_t value = entry != settings.entries.end() ? entry->second.GetInt() : 0;
    // The result is always 0 or 1, whatever was stored: 1 and 5 become 0, while 0 and -1 become 1.
    const int32_t flipped = value < 1 ? 1 : 0;
    settings.entries[name] = SettingValue(flipped);
    const std::string text = "2: " + std::to_string(flipped);
    WriteRegistryString(HKEY_LOCAL_MACHINE, productKey.c_str(), name, text.c_str(), true);
}
} // namespace

// The mute follows the preference whether the wallpaper runs or not: a stopped or paused one plays
// nothing anyway, and starts with the mutes right.
void CScreensaverApp::ToggleSoundsInWallpaper()
{
    TogglePreference(m_Settings, ProductKey(), "SoundsInWallpaper");
    ToggleSoundsMute();
    UpdateSoundOutput();
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
    // Without a music player the command leaves even the stored preference as it is, so preference
    // and mute cannot drift apart.
    if (!m_MusicPlayer)
        return;
    TogglePreference(m_Settings, ProductKey(), "MusicInWallpaper");
    ToggleMusicMute();
    UpdateSoundOutput();
}

// Pauses and resumes the wallpaper around a screensaver run, at most once per interval. The first
// call only notes the time and returns, since no time has passed yet.
void CScreensaverApp::CheckWallpaperPause()
{
    const DWORD now = timeGetTime();
    if (!m_PauseChecked)
    {
        m_PauseChecked = true;
        m_LastPauseCheck = now;
    }
    // The unsigned difference stays right when the timer wraps after about 49 days: from
    // 0xFFFFFF00 to 0x00000100 it gives 0x200, which is 512 milliseconds.
    if (now - m_LastPauseCheck < kPauseCheckMilliseconds)
        return;
    m_LastPauseCheck = now;
    // Only a pause made by the branch below is lifted here; a wallpaper that the user stopped
    // stays stopped.
    if (m_PausedByScreensaver && !m_Active)
    {
        // The mutex is opened only to learn whether it exists. The handle is closed at once,
        // because a handle kept here would itself keep the mutex alive after the screensaver has
        // ended.
        if (HANDLE mutex = OpenMutexA(SYNCHRONIZE, TRUE, "Korvane Screensaver mutex"))
            CloseHandle(mutex);
        else
        {
            m_GlobalTimer->SetTime(static_cast<float>(m_GlobalTimer->GetTime()));
            m_Active = 1;
            m_WallpaperSilent = false;
            UpdateSoundOutput();
            m_PausedByScreensaver = 0;
            CLog::Print(&g_MainLog, "Wallpaper resumed: the screensaver ended\n");
        }
    }
    // m_Active is tested last, so a wallpaper that is already stopped is not marked as paused and
    // will not be resumed by the branch above.
    if (m_PauseEvent && WaitForSingleObject(m_PauseEvent, 0) == WAIT_OBJECT_0 && m_Active)
    {
        m_Active = 0;
        m_WallpaperSilent = true;
        UpdateSoundOutput();
        m_PausedByScreensaver = 1;
        CLog::Print(&g_MainLog, "Wallpaper paused: a screensaver runs\n");
    }
}

void CScreensaverApp::WaitWhileInactive()
{
    if (!m_WallpaperMode)
    {
        CD3DApplication::WaitWhileInactive();
        return;
    }
    // Nothing else needs the loop before the next pause check, or the next poll of the monitor.
    const DWORD sinceCheck = timeGetTime() - m_LastPauseCheck;
    // With 400 milliseconds gone since the last check, the wait is at most 601. If no check was
    // made yet or one is overdue, the wait is 0 and the loop goes on at once.
    DWORD timeout =
        m_PauseChecked && sinceCheck < kPauseCheckMilliseconds ? kPauseCheckMilliseconds - sinceCheck : 0;
    if (!m_PowerNotification && m_MonitorDevice && m_MonitorDevice != INVALID_HANDLE_VALUE)
        timeout = std::min(timeout, kMonitorPollMilliseconds);
    // With no exit event the wait covers window messages alone. It then reports a message with the
    // same WAIT_OBJECT_0 that otherwise stands for the event, which is why the count is tested
    // again after the wait.
    const DWORD events = m_ExitEvent ? 1 : 0;
    // The wait takes the auto-reset exit event's signal, which OnIdle would have acted on.
    if (MsgWaitForMultipleObjects(events, &m_ExitEvent, FALSE, timeout, QS_ALLINPUT) == WAIT_OBJECT_0 &&
        events)
        RequestClose(m_MainWindow);
}

void CScreensaverApp::ShutDownWallpaper()
{
    WriteAutostart();
    // Without this the shell would keep showing a dead icon until the mouse moves over it.
    Shell_NotifyIconA(NIM_DELETE, &m_TrayIcon);
    if (!m_RenderToDesktop || !m_RenderToDesktop->m_Active)
        return;
    m_RenderToDesktop->RestoreDesktopWallpaper();
    // The owner is cleared together with the plain pointer below, which refers to the same
    // renderer and would otherwise dangle.
    m_RenderToDesktop->m_OwnedRenderer.reset();
    m_RenderToDesktop->m_Renderer = nullptr;
    m_RenderToDesktop->m_Active = false;
    if (!IsCompositionEnabled())
        EnableComposition(true);
}

// Compares the parent of this process with the running explorer.exe and, if they match, takes the
// start for an autostart and waits five seconds.
void CScreensaverApp::WaitIfStartedByExplorer()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0, explorer = 0;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless the size of the structure is filled in first.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more && !(parent && explorer);
         more = Process32Next(snapshot, &entry))
    {
        if (entry.th32ProcessID == self)
            parent = entry.th32ParentProcessID;
        if (_stricmp(entry.szExeFile, "explorer.exe") == 0)
            explorer = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    // The test for zero matters: if neither process was found, both ids are 0 and would count as
    // equal.
    if (parent && parent == explorer)
    {
        CLog::Print(&g_MainLog, "Autorun\n");
        SleepWithTimerResolution(m_TimerPeriod, 5000);
    }
}
