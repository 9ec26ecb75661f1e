// Construction, start-up (special start-ups, single instance per mode, log, crash handling,
// tuning and settings), the run with what follows it, the crash callbacks, names and texts.
#include "D3DApplication/ScreensaverApp.h"

#include "D3DApplication/CrossProgramNames.h"
#include "Reports/CrashDumpExceptionFilter.h"
#include "Reports/CrashReportDialog.h"
#include "Reports/ReportCallbacks.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <mmsystem.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{

// The product name the crash callbacks run with (they have no object).
std::string g_CrashProductName;

// The kernel object names of one mode. Each mode has its own set, so a wallpaper and a screensaver
// can run side by side, while two instances of the same mode find each other.
struct CModeNames
{
    const char* mutex;
    const char* event;
    const char* instance; // the mapping that holds the owner's process id
};

const CModeNames kScreensaverNames = {"Korvane Screensaver mutex", "Korvane Screensaver event",
                                      "Korvane Screensaver instance"};
const CModeNames kWallpaperNames = {"Korvane Animated Wallpaper mutex", "Korvane Animated Wallpaper event",
                                    "Korvane Animated Wallpaper instance"};
// Created by the wallpaper and signalled by a screensaver that starts beside it.
const char* const kPauseEventName = "Korvane Animated Wallpaper pause event";

std::string ProgramPath()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off; an empty string is returned rather than a
    // path to some other file.
    return length == 0 || length >= MAX_PATH ? std::string() : std::string(path, length);
}

std::string SystemWow64Folder()
{
    char folder[2048] = {};
    GetSystemWow64DirectoryA(folder, sizeof(folder));
    return folder;
}

// Gives the first two parts of the file version, so a high word of 2 and a low word of 5 read
// "2.5". A missing version resource yields the fallback.
std::string VersionOfProgram(const std::string& fallback)
{
    const std::string path = ProgramPath();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0)
        return fallback;
    std::vector<char> block(size + 1, 0);
    // Will point into block, so it may be read only while block is alive.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info)
        return fallback;
    char text[32];
    snprintf(text, sizeof(text), "%u.%u", static_cast<unsigned>(HIWORD(info->dwFileVersionMS)),
             static_cast<unsigned>(LOWORD(info->dwFileVersionMS)));
    return text;
}

std::string ImagePathOf(HANDLE process)
{
    char path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    return QueryFullProcessImageNameA(process, 0, path, &length) ? std::string(path, length) : std::string();
}

// Ends the process whose id the mapping holds when it runs this program's image; false when no
// id is published.
bool TerminatePublishedInstance(const char* mappingName)
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, mappingName);
    if (!mapping)
        return false;
    DWORD id = 0;
    if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD)))
    {
        id = *static_cast<const DWORD*>(view);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    // 0 means the owner has not written its id yet, as a new mapping starts out zeroed. The test
    // for the own id keeps the process from ending itself.
    if (id == 0 || id == GetCurrentProcessId())
        return false;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process)
        return false;
    // Process ids are reused, so the image path is compared before anything is ended.
    if (lstrcmpiA(ImagePathOf(process).c_str(), ProgramPath().c_str()) == 0)
        TerminateProcess(process, 9);
    CloseHandle(process);
    // Also reached when the image differed and nothing was ended; TakeSingleInstance then simply
    // goes on trying for the mutex.
    return true;
}

} // namespace

std::string ReadMakerValue(const char* name)
{
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, CScreensaverApp::kMakerKey, name, text, true);
    return text;
}

// An empty result means that logging is switched off, and callers have to test for it.
std::string LogFilePath(const std::string& sceneName)
{
    if (ReadMakerValue("DisableLogging") == "1")
        return std::string();
    std::string folder = ReadMakerValue("LogsRootDir");
    if (folder.empty())
        folder = SystemWow64Folder();
    // Adds the separator only where it is lacking, so a configured folder may be written with or
    // without its last backslash.
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    return folder + sceneName + ".log";
}

// StoreErrorReportDate saves this text and StartCrashRelaunch compares it for equality, so both
// depend on the format staying the same.
std::string TodayDdMMyy()
{
    char date[16] = {};
    GetDateFormatA(0, 0, nullptr, "ddMMyy", date, sizeof(date));
    return date;
}

// With keep given, the caller receives both handles and must close them; otherwise they are closed
// here and the process runs on by itself. On failure keep is not written.
bool StartProcess(const std::string& commandLine, PROCESS_INFORMATION* keep)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    // CreateProcess takes a non-const command line, hence the terminated copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    if (keep)
        *keep = process;
    else
    {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return true;
}

CScreensaverApp::CScreensaverApp(std::string commandLine)
    : CD3DApplication(commandLine), m_ProductName(m_SceneName + " 3D Screensaver"),
      m_SceneTimer(GetGlobalTimer())
{
    m_WallpaperMode = commandLine.size() >= 2 && commandLine.find("/w") != std::string::npos;
    // The autostart switch counts only together with the wallpaper switch.
    m_Autostart = m_WallpaperMode && commandLine.find("/a") != std::string::npos;
    m_WindowWidth = GetSystemMetrics(SM_CXSCREEN);
    m_WindowHeight = GetSystemMetrics(SM_CYSCREEN);
    if (m_WallpaperMode)
        m_FrameRateLimit = 25.0f;
    // The wallpaper never unlocks the frame rate display; a screensaver does so only when the
    // value is exactly "1".
    m_FPSLocked = m_WallpaperMode || ReadMakerValue("EnableShowFPS") != "1";
    std::string vsync;
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "EnableVSync", vsync, true)))
        m_Vsync = vsync == "1";
    m_VersionText = VersionOfProgram(m_VersionText);
    // Set one second into the past: at 5000 ms of system time it becomes 4.0.
    m_LoadingScreen.lastDrawTime = static_cast<float>(timeGetTime() * 0.001 - 1.0);
    if (m_Autostart)
    {
        // Raised for this one call only, so that no pending change is left behind afterwards.
        m_AutostartChanged = true;
        WriteAutostart();
        m_AutostartChanged = false;
    }
}

// The object owns the main scene and the nodes below m_Settings; they go before the members and
// the base class are destroyed.
CScreensaverApp::~CScreensaverApp()
{
    m_HotKeys.clear();
    DeleteNodeTree(&m_Settings);
    delete m_pMainScene;
}

// CreateMutex also succeeds when the name exists already, so only the last error tells a new mutex
// from another instance's, and it has to be read before any other call.
bool CScreensaverApp::TryTakeInstanceMutex(const char* name)
{
    m_InstanceMutex = CreateMutexA(nullptr, TRUE, name);
    if (m_InstanceMutex && GetLastError() != ERROR_ALREADY_EXISTS)
        return true;
    // The handle must go, because an open one keeps the name alive and would make every later
    // attempt fail.
    if (m_InstanceMutex)
        CloseHandle(m_InstanceMutex);
    m_InstanceMutex = nullptr;
    return false;
}

// Takes over from a running instance of the same mode in rising steps: it signals the exit event,
// waits up to a second, and only then ends the process by its published id. Fails when the mutex
// cannot be had even so.
int CScreensaverApp::TakeSingleInstance()
{
    const CModeNames& names = m_WallpaperMode ? kWallpaperNames : kScreensaverNames;
    if (TryTakeInstanceMutex(names.mutex))
        return S_OK;
    if (HANDLE exitEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, names.event))
    {
        SetEvent(exitEvent);
        CloseHandle(exitEvent);
    }
    if (HANDLE other = OpenMutexA(SYNCHRONIZE, FALSE, names.mutex))
    {
        WaitForSingleObject(other, 1000);
        // Closed before the next attempt, since this handle too would keep the mutex in existence.
        CloseHandle(other);
    }
    if (TryTakeInstanceMutex(names.mutex))
        return S_OK;
    // Only the stuck instance of this mode goes, found by the id it published: a name match
    // would also hit other products and the wallpaper beside a screensaver.
    if (!TerminatePublishedInstance(names.instance))
        return E_FAIL;
    // Termination finishes only after the call has returned, so the mutex is tried up to ten
    // times, half a second apart, about 5 seconds in all.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        if (TryTakeInstanceMutex(names.mutex))
            return S_OK;
        SleepWithTimerResolution(m_TimerPeriod, 500);
    }
    return E_FAIL;
}

void CScreensaverApp::PublishInstanceId()
{
    const CModeNames& names = m_WallpaperMode ? kWallpaperNames : kScreensaverNames;
    // The handle stays open for the whole run, because the mapping vanishes with its last handle.
    // A failure is not fatal; a later instance then finds no id to act on.
    m_InstanceIdMapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), names.instance);
    if (!m_InstanceIdMapping)
        return;
    if (void* view = MapViewOfFile(m_InstanceIdMapping, FILE_MAP_WRITE, 0, 0, sizeof(DWORD)))
    {
        *static_cast<DWORD*>(view) = GetCurrentProcessId();
        UnmapViewOfFile(view);
    }
}

void CScreensaverApp::OpenLog()
{
    const std::string path = LogFilePath(m_SceneName);
    // Without a log the run goes on; whoever started it learns which file could not be made.
    if (!path.empty() && !OpenLogFile(path.c_str()))
        fprintf(stderr, "Cannot open the log file %s\n", path.c_str());
    // StartCrashRelaunch lifts this limit again.
    g_MainLog.SetMaxLines(kLogMessageBudget);
}

// Needs ReadSettings to have run. An explicit AntialisingLevel wins and selects mode 2; without it
// EnableAntialiasing can select mode 1, and when it is 0 the mode keeps its earlier value.
void CScreensaverApp::CopySettingsToBase()
{
    m_CurrentAdapter = static_cast<uint32_t>(SettingInt("CurMonitor"));
    m_MultiMonitor = SettingInt("EnableMultiMonitorMode");
    m_ShowOnAllMonitors = SettingInt("ShowBlackScreens");
    if (HasIntSetting("AntialisingLevel"))
    {
        m_AntialiasingMode = 2;
        m_AntialiasingLevel = SettingInt("AntialisingLevel");
    }
    else
    {
        if (SettingInt("EnableAntialiasing") != 0)
            m_AntialiasingMode = 1;
        m_AntialiasingLevel = SettingInt("AntialiasingQualityLevel");
    }
}

// Comes first in Create, because the crash report dialog may open there long before the normal
// start-up gets going.
void CScreensaverApp::InstallReportCallbacks()
{
    g_CrashProductName = m_ProductName;
    g_ReportSentCallback = &CScreensaverApp::StoreErrorReportDate;
}

// The order matters: the special start-ups come before the instance check, the log opens before
// the crash filter is installed, and the settings reach the base class before its own Create runs.
int CScreensaverApp::Create(HINSTANCE instance)
{
    InstallReportCallbacks();
    const std::string commandLine = GetCommandLineA();
    if (commandLine.size() >= 10 && commandLine.find("/SHOWNORES") != std::string::npos)
    {
        MessageBoxA(nullptr, Translate("Can't find the resource file! Please reinstall screensaver.").c_str(),
                    Translate("Error!").c_str(), MB_ICONERROR);
        ExitProcess(0);
    }
    if (commandLine.size() >= 14 && commandLine.find("/SHOWEXCEPTION") != std::string::npos)
    {
        ReadSettings();
        std::vector<std::string> files;
        const std::string log = LogFilePath(m_SceneName);
        if (!log.empty())
            files.push_back(log);
        files.push_back(CrashDumpPath());
        ShowCrashReportDialog(files);
    }
    if (FAILED(TakeSingleInstance()))
        return E_FAIL;
    PublishInstanceId();
    const CModeNames& names = m_WallpaperMode ? kWallpaperNames : kScreensaverNames;
    // Made only once the mutex is held, so it is not mixed up with the exit event of the instance
    // being replaced. It resets itself after releasing one wait.
    m_ExitEvent = CreateEventA(nullptr, FALSE, FALSE, names.event);
    if (m_WallpaperMode)
        m_PauseEvent = CreateEventA(nullptr, FALSE, FALSE, kPauseEventName);
    else if (HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, kPauseEventName))
    {
        SetEvent(pause);
        CloseHandle(pause);
    }
    // Unseeded, rand gives the same sequence in each run, which keeps test screenshots repeatable.
    if (!m_TestingMode)
        srand(static_cast<unsigned>(time(nullptr)));
    SYSTEMTIME now;
    GetSystemTime(&now);
    const std::string& modeName = m_WallpaperMode ? m_WallpaperName : m_ProductName;
    m_WindowTitleText = modeName + " (c) " + std::to_string(now.wYear) + " Korvane";
    // Points into m_WindowTitleText, which must therefore not be changed while the title is in
    // use.
    m_WindowTitle = m_WindowTitleText.c_str();
    OpenLog();
    CLog::Print(&g_MainLog, "%s %s (%s %s)\n", modeName.c_str(), m_VersionText.c_str(), __DATE__, __TIME__);
    CLog::Print(&g_MainLog, "Architecture: x64\n");
    CLog::Print(&g_MainLog, "Build Hash: %s\n", GetBuildHash().c_str());
    // Keeps the system's own fault box from appearing in front of the crash handling set up next.
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    InstallCrashDumpFilter();
    g_CrashCallback = &CScreensaverApp::StartCrashRelaunch;
    m_TuningControl.LoadControlFile();
    std::string appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey().c_str(), "AppPath", appPath, true);
    CLog::Print(&g_MainLog, "Installation directory: %s\n", appPath.c_str());
    m_TuningControl.SetChangeHandler(this);
    ReadSettings();
    CopySettingsToBase();
    m_ReloadSettingsMessage = RegisterWindowMessageA(kReloadSettingsMessage);
    if (SettingInt("DisableMonitorSleep") != 0)
        m_DisableMonitorSleep = 1;
    if (m_WallpaperMode)
        WaitIfStartedByExplorer();
    return CD3DApplication::Create(instance);
}

// Prefers the name with underscores, such as Reef_3D_Screensaver.scr, when drive C: is NTFS and
// that file exists; otherwise the name keeps its blanks. If the volume query fails, the text stays
// empty and the name with blanks is used.
std::string ShellProgramPath(const std::string& productName)
{
    char fileSystem[2048] = {};
    GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof(fileSystem));
    CharUpperA(fileSystem);
    std::string underscored = productName;
    for (char& c : underscored)
        if (c == ' ')
            c = '_';
    const std::string folder = SystemWow64Folder() + "\\";
    const std::string path = folder + underscored + ".scr";
    if (strcmp(fileSystem, "NTFS") != 0 || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return folder + productName + ".scr";
    return path;
}

void CScreensaverApp::OpenSettingsAfterRun()
{
    const std::string path = ShellProgramPath(m_ProductName);
    CLog::Print(&g_MainLog, "Opening settings window: %s ... ", path.c_str());
    // Quoted: unquoted, a path with blanks could start a program named by its first word.
    PROCESS_INFORMATION process = {};
    if (StartProcess("\"" + path + "\"", &process))
    {
        CLog::Print(&g_MainLog, "succeeded\n");
        // The main thread's handle is signalled when that thread ends, so this waits until the
        // settings program closes, for a minute at most.
        WaitForSingleObject(process.hThread, 60000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return;
    }
    CLog::Print(&g_MainLog, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
    // If the program cannot be started, the product's HTML page in the Windows folder is opened
    // instead.
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string page = std::string(windows) + "\\" + m_ProductName + ".html";
    ShellExecuteA(GetDesktopWindow(), "open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

int CScreensaverApp::Run()
{
    const int result = CD3DApplication::Run();
    if (m_WallpaperMode && m_DesktopOutputActive)
        ShutDownWallpaper();
    if (m_OpenSettingsOnExit)
        OpenSettingsAfterRun();
    // Given up only after the wallpaper shutdown and the settings window, so an instance waiting
    // for the mutex does not normally start in the middle of them. ReleaseMutex must run on the
    // thread that took the mutex.
    if (m_InstanceMutex)
    {
        ReleaseMutex(m_InstanceMutex);
        CloseHandle(m_InstanceMutex);
        m_InstanceMutex = nullptr;
    }
    if (m_InstanceIdMapping)
    {
        CloseHandle(m_InstanceIdMapping);
        m_InstanceIdMapping = nullptr;
    }
    return result;
}

// Runs after a crash. It leaves the report dialog to a fresh process started with /SHOWEXCEPTION
// and shows it in this one only when that start fails.
void CScreensaverApp::StartCrashRelaunch()
{
    std::string stored;
    ReadRegistryString(HKEY_LOCAL_MACHINE, (std::string(kMakerKey) + "\\" + g_CrashProductName).c_str(),
                       "LastErrorReportTime", stored, true);
    // A report was already sent today, so the program ends without asking again.
    if (stored == TodayDdMMyy())
        ExitProcess(1);
    const std::string program = ProgramPath();
    if (program.empty())
        ExitProcess(1);
    // The name is fetched before Close, and the log is closed before the new process starts, so
    // that the dialog there finds it complete.
    const std::string logPath = g_MainLog.GetFileName();
    g_MainLog.SetMaxLines(-1); // the messages held back past the budget are the last before the crash
    g_MainLog.Close();
    if (StartProcess("\"" + program + "\" /SHOWEXCEPTION"))
        ExitProcess(1);
    ShowCrashReportDialog({logPath, CrashDumpPath()});
}

void CScreensaverApp::StoreErrorReportDate()
{
    WriteRegistryString(HKEY_LOCAL_MACHINE, (std::string(kMakerKey) + "\\" + g_CrashProductName).c_str(),
                        "LastErrorReportTime", TodayDdMMyy().c_str(), true);
}

std::string CScreensaverApp::GetLanguage()
{
    std::string language;
    ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey().c_str(), "Language", language, true);
    // Drops the first three characters, so "3: de" becomes "de"; any other stored text falls back
    // to English.
    if (language == "3: de" || language == "3: fr" || language == "3: ru")
        return language.substr(3);
    return "en";
}

std::string CScreensaverApp::GetBuildHash()
{
    if (!m_BuildHash.empty())
        return m_BuildHash;
    HRSRC resource = FindResourceA(nullptr, "BUILDHASH", MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    // Resource data need not end in a zero, so the length is bounded by the resource size. Without
    // the resource the hash stays empty and the next call looks again.
    if (text)
        m_BuildHash.assign(text, strnlen(text, SizeofResource(nullptr, resource)));
    return m_BuildHash;
}

std::string CScreensaverApp::TranslateText(const std::string& key)
{
    // The language is read once per process, at the first text asked for; a later change in the
    // registry shows only after a restart.
    static bool selected = false;
    if (!selected)
    {
        selected = true;
        SelectLanguage(GetLanguage());
        SelectTextBlock("Screensaver");
    }
    return Translate(key);
}
