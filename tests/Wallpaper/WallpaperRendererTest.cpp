// The renderer as a wallpaper under Wine, on the stand-in desktop: its window behind the icons,
// testing-mode pictures, the desktop told to redraw its wallpaper at the end, the tray commands posted to its window, the tray menu's states, the
// pause while a screensaver runs, the restart after a display-mode change, and the overlay
// method's failure where Wine's DirectDraw has no overlay.
#include "ChildProcess.h"
#include "CurrentDirectory.h"
#include "DesktopSeen.h"
#include "KeptRegistryValue.h"
#include "PinnedGraphicsQuality.h"
#include "TempFolder.h"
#include "TestDevice.h"
#include "Utils/Registry.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace
{
constexpr const char* kMakerKey = "Software\\Korvane";
constexpr const char* kProductKey = "Software\\Korvane\\Duskmere 3D Screensaver";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kAutostartValue = "KorvaneAnimatedWallpaper";
constexpr const char* kAppDefaults = "Software\\Wine\\AppDefaults\\Duskmere 3D Screensaver.exe";
constexpr const char* kWineDesktops = "Software\\Wine\\Explorer\\Desktops";
const CPinnedGraphicsQuality g_Quality;

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Waits until the predicate holds, polling every 20 ms; false after the time.
template <typename TPredicate> bool WaitFor(DWORD milliseconds, TPredicate&& holds)
{
    for (const DWORD start = GetTickCount(); GetTickCount() - start < milliseconds; Sleep(20))
        if (holds())
            return true;
    return holds();
}

HWND FurtherWorker()
{
    for (HWND w = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr); w;
         w = FindWindowExA(nullptr, w, "WorkerW", nullptr))
        if (FindWindowExA(w, nullptr, "SHELLDLL_DefView", nullptr))
            return FindWindowExA(nullptr, w, "WorkerW", nullptr);
    return nullptr;
}

class WallpaperRenderer : public testing::Test
{
protected:
    void SetUp() override
    {
        WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, "LogsRootDir", m_Folder.Path().c_str(), true);
        m_Desktop = std::make_unique<CChildProcess>(L"DesktopStandIn.exe",
                                                    L"--record \"" + Wide(DesktopMessagesFile()) + L"\"");
        ASSERT_TRUE(WaitFor(4000, [] { return FindWindowA("Progman", "Program Manager") != nullptr; }));
    }

    // Starts the renderer in the test's folder.
    std::unique_ptr<CChildProcess> StartRenderer(const std::string& arguments)
    {
        CCurrentDirectory inFolder(m_Folder.Path());
        return std::make_unique<CChildProcess>(WindowsPath(DUSKMERE_RENDERER), Wide(arguments));
    }

    // Starts the renderer through another program (its parent) in the test's folder.
    std::unique_ptr<CChildProcess> StartRendererThrough(const std::string& parent,
                                                        const std::string& arguments)
    {
        CCurrentDirectory inFolder(m_Folder.Path());
        return std::make_unique<CChildProcess>(Wide(parent), L"\"" + WindowsPath(DUSKMERE_RENDERER) + L"\" " +
                                                                 Wide(arguments));
    }

    std::string Log() const { return ReadAll(m_Folder.File("Duskmere.log")); }
    // The stand-in desktop's 0x52C messages so far, "wParam lParam" a line.
    std::string DesktopMessagesFile() const { return m_Folder.File("desktop-messages.txt"); }

    // The renderer's window behind the icons once it has drawn its first frame (its controls
    // and the desktop watch are set up before).
    HWND WaitForWallpaperWindow() const
    {
        HWND window = nullptr;
        WaitFor(60000,
                [&]
                {
                    HWND parent = FurtherWorker();
                    window = parent ? FindWindowExA(parent, nullptr, "Direct3D Window", nullptr) : nullptr;
                    return window && Log().find("Total video memory used:") != std::string::npos;
                });
        return window;
    }

    CTempFolder m_Folder;
    CKeptRegistryValue m_LogsRootDir{HKEY_LOCAL_MACHINE, kMakerKey, "LogsRootDir"};
    CKeptRegistryValue m_Run{HKEY_CURRENT_USER, kRunKey, kAutostartValue};
    CKeptRegistryValue m_Sounds{HKEY_LOCAL_MACHINE, kProductKey, "SoundsInWallpaper"};
    std::unique_ptr<CChildProcess> m_Desktop;
};

double MeanBrightness(const CPixels& pixels)
{
    double sum = 0;
    for (uint32_t pixel : pixels.argb)
        sum += ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
    return pixels.argb.empty() ? 0 : sum / (3.0 * pixels.argb.size());
}

TEST_F(WallpaperRenderer, TestingModeDrawsBehindTheIconsIntoTheFurtherWorkerThenHandsTheDesktopBack)
{
    auto renderer = StartRenderer("/w /TESTINGMODE=2,1,1");
    HWND window = WaitForWallpaperWindow();
    EXPECT_NE(window, nullptr) << Log();
    EXPECT_EQ(renderer->Wait(120000), 0u) << Log();
    // The search for the window behind the icons asks for the worker windows (13, 0 and 13, 1);
    // after the run the desktop is asked once more to redraw its own wallpaper over the last frame.
    EXPECT_EQ("13 0\n13 1\n13 1\n", ReadAll(DesktopMessagesFile())) << Log();
    // The pictures are the scene's frames after 1 and 2 s, the forest fading in: brightness follows
    // the start-up visibility sin(pi t / 6), 0.5 then 0.866.
    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    const CPixels first = device.LoadPicture(m_Folder.File("Duskmere01.jpg").c_str());
    const CPixels second =
        device.LoadPicture(m_Folder.File("Duskmere02.jpg").c_str(), "wallpaper-forest-2s.png");
    for (const CPixels* shot : {&first, &second})
    {
        EXPECT_EQ(shot->width, static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN))) << Log();
        EXPECT_EQ(shot->height, static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN)));
    }
    const size_t unlikeCorner =
        static_cast<size_t>(std::count_if(second.argb.begin(), second.argb.end(),
                                          [&](uint32_t pixel) { return pixel != second.argb.front(); }));
    EXPECT_GT(unlikeCorner, second.argb.size() / 2) << "the forest covers most of the picture";
    EXPECT_NEAR(MeanBrightness(first) / MeanBrightness(second), 0.5 / 0.866, 0.577 * 0.15);
}

// Opens the menu through the tray callback and dismisses it; false when no menu opened. (Wine's
// menus belong to their process: the items' states are read in the tray menu's own tests.)
bool OpenAndDismissMenu(HWND window)
{
    PostMessageA(window, WM_USER + 1000, 15, WM_RBUTTONUP);
    HWND popup = nullptr;
    if (!WaitFor(5000, [&] { return (popup = FindWindowA("#32768", nullptr)) && IsWindowVisible(popup); }))
        return false;
    PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    return WaitFor(5000,
                   []
                   {
                       HWND open = FindWindowA("#32768", nullptr);
                       return !open || !IsWindowVisible(open);
                   });
}

// Whether the tray holds the window's icon of that id: a modification that changes nothing
// succeeds only for an icon that is there.
bool TrayHoldsIcon(HWND window, UINT id)
{
    NOTIFYICONDATAA icon = {};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window;
    icon.uID = id;
    return Shell_NotifyIconA(NIM_MODIFY, &icon) != FALSE;
}

std::string ProductValue(const char* name)
{
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, text, true);
    return text;
}

std::string RunValue()
{
    std::string text = "<missing>";
    if (SUCCEEDED(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAutostartValue, text, true)) &&
        text == "<missing>")
        text.clear();
    return text;
}

TEST_F(WallpaperRenderer, TrayCommandsStopStartAutostartPauseAndExit)
{
    auto renderer = StartRenderer("/w");
    HWND window = WaitForWallpaperWindow();
    ASSERT_NE(window, nullptr) << Log();

    EXPECT_TRUE(TrayHoldsIcon(window, 15));
    EXPECT_FALSE(TrayHoldsIcon(window, 16));
    // Explorer restarted: the tray lost the icon and announces itself; the icon comes back.
    NOTIFYICONDATAA lost = {};
    lost.cbSize = sizeof(lost);
    lost.hWnd = window;
    lost.uID = 15;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &lost));
    ASSERT_FALSE(TrayHoldsIcon(window, 15));
    PostMessageA(window, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    EXPECT_TRUE(WaitFor(3000, [&] { return TrayHoldsIcon(window, 15); }));

    EXPECT_TRUE(OpenAndDismissMenu(window));

    PostMessageA(window, WM_COMMAND, 1003, 0);
    EXPECT_TRUE(WaitFor(3000, [&] { return !IsWindowVisible(window); })) << "stop hides the window";
    PostMessageA(window, WM_COMMAND, 1002, 0);
    EXPECT_TRUE(WaitFor(3000, [&] { return IsWindowVisible(window) != FALSE; })) << "start shows it again";

    PostMessageA(window, WM_COMMAND, 1006, 0);
    EXPECT_TRUE(WaitFor(3000, [] { return RunValue().find(" /w") != std::string::npos; })) << Log();
    const std::string value = RunValue();
    EXPECT_EQ(value.front(), '"');
    EXPECT_NE(value.find("Duskmere 3D Screensaver.exe\" /w"), std::string::npos) << value;
    PostMessageA(window, WM_COMMAND, 1006, 0);
    EXPECT_TRUE(WaitFor(3000, [] { return RunValue().empty(); })) << RunValue();

    // A starting screensaver sets the pause event: paused within one check period.
    HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Korvane Animated Wallpaper pause event");
    ASSERT_NE(pause, nullptr);
    SetEvent(pause);
    CloseHandle(pause);
    // One check period, with room for the software rasteriser's slow frames on a busy machine.
    EXPECT_TRUE(WaitFor(6000, [&]
                        { return Log().find("Wallpaper paused: a screensaver runs") != std::string::npos; }))
        << "paused within one check period";
    // No screensaver mutex: resumed at the next check.
    EXPECT_TRUE(WaitFor(6000, [&] { return Log().find("Wallpaper resumed") != std::string::npos; })) << Log();

    // "Enable sounds" flips the preference and stores it in the product key.
    for (const char* expected : {"2: 1", "2: 0"})
    {
        PostMessageA(window, WM_COMMAND, 1008, 0);
        EXPECT_TRUE(WaitFor(3000, [&] { return ProductValue("SoundsInWallpaper") == expected; }))
            << expected << " / " << ProductValue("SoundsInWallpaper");
    }

    // A change of desktop composition stops the wallpaper.
    PostMessageA(window, WM_DWMCOMPOSITIONCHANGED, 0, 0);
    EXPECT_TRUE(WaitFor(6000, [&] { return !IsWindowVisible(window); }));
    EXPECT_NE(Log().find("WM_DWMCOMPOSITIONCHANGED"), std::string::npos);

    PostMessageA(window, WM_COMMAND, 1001, 0);
    EXPECT_EQ(renderer->Wait(30000), 0u) << Log();
}

TEST_F(WallpaperRenderer, ANewDesktopWallpaperStopsTheWallpaperAndStays)
{
    char saved[MAX_PATH] = {};
    SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, saved, 0);
    auto renderer = StartRenderer("/w");
    HWND window = WaitForWallpaperWindow();
    ASSERT_NE(window, nullptr) << Log();
    ASSERT_TRUE(IsWindowVisible(window));

    // A name of its own each run, so that the value surely changes.
    char chosen[MAX_PATH] = {};
    snprintf(chosen, sizeof(chosen), "C:\\windows\\duskmere-test-%lu.bmp", GetTickCount());
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, chosen, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
    EXPECT_TRUE(WaitFor(5000, [&] { return !IsWindowVisible(window); })) << "the wallpaper stops\n" << Log();
    const std::string seen = DesktopSeenByANewProgram();
    EXPECT_EQ(seen.find("wallpaper=" + std::string(chosen) + " "), 0u) << seen;

    PostMessageA(window, WM_COMMAND, 1001, 0);
    EXPECT_EQ(renderer->Wait(30000), 0u);
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, saved, SPIF_UPDATEINIFILE);
}

// Ends a wallpaper instance the test did not start by its exit command (ended after 30 s).
void EndWallpaperOf(HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId);
    PostMessageA(window, WM_COMMAND, 1001, 0);
    if (process)
    {
        if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0)
            TerminateProcess(process, 1);
        CloseHandle(process);
    }
}

TEST_F(WallpaperRenderer, SettingsStartTheShellWithItsSwitchAndRestartHandsOverToANewInstance)
{
    char folder[MAX_PATH] = {};
    GetSystemWow64DirectoryA(folder, MAX_PATH);
    const std::string shell = std::string(folder) + "\\Duskmere 3D Screensaver.scr";
    const std::string record = shell + ".txt";
    ASSERT_EQ(GetFileAttributesA(shell.c_str()), INVALID_FILE_ATTRIBUTES) << "a shell is installed already";
    ASSERT_TRUE(CopyFileW(WindowsPath(DUSKMERE_COMMAND_RECORDER).c_str(), Wide(shell).c_str(), TRUE));
    DeleteFileA(record.c_str());

    auto renderer = StartRenderer("/w");
    HWND window = WaitForWallpaperWindow();
    ASSERT_NE(window, nullptr) << Log();
    PostMessageA(window, WM_COMMAND, 1004, 0);
    std::string commandLine;
    EXPECT_TRUE(WaitForFileContent(record, 10000, commandLine)) << Log();
    EXPECT_EQ(commandLine, "\"" + shell + "\" /c");
    DeleteFileA(shell.c_str());
    DeleteFileA(record.c_str());
    EXPECT_TRUE(IsWindow(window)) << "the wallpaper keeps running";

    PostMessageA(window, WM_COMMAND, 1007, 0);
    EXPECT_EQ(renderer->Wait(30000), 0u) << "the old instance closes";
    HWND newWindow = nullptr;
    EXPECT_TRUE(WaitFor(60000,
                        [&]
                        {
                            HWND parent = FurtherWorker();
                            newWindow =
                                parent ? FindWindowExA(parent, nullptr, "Direct3D Window", nullptr) : nullptr;
                            return newWindow && newWindow != window;
                        }))
        << "a new wallpaper instance takes over";
    EndWallpaperOf(newWindow);
}

// A file moved aside for a scope, and back at its end.
class CMovedFile
{
public:
    CMovedFile(std::wstring path, std::wstring aside) : m_Path(std::move(path)), m_Aside(std::move(aside))
    {
        m_Moved = MoveFileW(m_Path.c_str(), m_Aside.c_str()) != FALSE;
    }
    ~CMovedFile()
    {
        if (m_Moved)
            MoveFileW(m_Aside.c_str(), m_Path.c_str());
    }
    CMovedFile(const CMovedFile&) = delete;
    CMovedFile& operator=(const CMovedFile&) = delete;

    bool Moved() const { return m_Moved; }

private:
    std::wstring m_Path;
    std::wstring m_Aside;
    bool m_Moved = false;
};

// A restart that cannot start the program (its file is gone) leaves the running wallpaper as it
// was, rather than closing it with no wallpaper to follow.
TEST_F(WallpaperRenderer, ARestartThatStartsNothingKeepsTheWallpaperRunning)
{
    auto renderer = StartRenderer("/w");
    HWND window = WaitForWallpaperWindow();
    ASSERT_NE(window, nullptr) << Log();
    {
        const std::wstring program = WindowsPath(DUSKMERE_RENDERER);
        CMovedFile moved(program, program + L".aside");
        ASSERT_TRUE(moved.Moved());
        PostMessageA(window, WM_COMMAND, 1007, 0);
        EXPECT_TRUE(WaitFor(10000,
                            [&]
                            {
                                return Log().find("The wallpaper could not be restarted: this instance keeps "
                                                  "running") != std::string::npos;
                            }))
            << Log();
    }
    EXPECT_NE(Log().find("\" /w ... failed ("), std::string::npos) << Log();
    Sleep(1000); // a close would come at once
    EXPECT_TRUE(IsWindowVisible(window)) << "the wallpaper still runs";
    PostMessageA(window, WM_COMMAND, 1001, 0);
    EXPECT_EQ(renderer->Wait(30000), 0u) << Log();
}

// A Wine virtual desktop of the X screen's size: its display mode can change, the X screen's
// cannot. A thread attached to it finds its windows, and the programs it starts run in it.
class CVirtualDesktop
{
public:
    static constexpr const char* kName = "DuskmereModes";

    CVirtualDesktop()
    {
        WriteRegistryString(HKEY_CURRENT_USER, kWineDesktops, kName, "1280x1024", false);
        m_Desktop = CreateDesktopA(kName, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    }
    ~CVirtualDesktop()
    {
        if (m_Desktop)
            CloseDesktop(m_Desktop);
    }

    // Runs the body on a thread of its own attached to the desktop; false when it could not attach.
    bool Run(const std::function<void()>& body)
    {
        bool attached = false;
        std::thread thread(
            [&]
            {
                attached = m_Desktop && SetThreadDesktop(m_Desktop);
                if (attached)
                    body();
            });
        thread.join();
        return attached;
    }

private:
    CKeptRegistryValue m_Size{HKEY_CURRENT_USER, kWineDesktops, kName, false};
    HDESK m_Desktop = nullptr;
};

// Changes the display mode of the desktop the thread is attached to, and back at the end.
class CDisplayModeChange
{
public:
    CDisplayModeChange(DWORD width, DWORD height)
    {
        DEVMODEA mode = {};
        mode.dmSize = sizeof(mode);
        mode.dmPelsWidth = width;
        mode.dmPelsHeight = height;
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        m_Result = ChangeDisplaySettingsExA(nullptr, &mode, nullptr, 0, nullptr);
    }
    ~CDisplayModeChange() { ChangeDisplaySettingsExA(nullptr, nullptr, nullptr, 0, nullptr); }
    CDisplayModeChange(const CDisplayModeChange&) = delete;
    CDisplayModeChange& operator=(const CDisplayModeChange&) = delete;

    LONG Result() const { return m_Result; }

private:
    LONG m_Result;
};

SIZE ClientSize(HWND window)
{
    RECT rect = {};
    GetClientRect(window, &rect);
    return {rect.right, rect.bottom};
}

// A stopped wallpaper started again after the screen resolution changed restarts the program,
// which takes the new mode, instead of resuming with a device of the old size.
TEST_F(WallpaperRenderer, StartAfterADisplayModeChangeRestartsInTheNewMode)
{
    CVirtualDesktop desktop;
    const bool attached = desktop.Run(
        [&]
        {
            CChildProcess standIn(L"DesktopStandIn.exe", L"");
            ASSERT_TRUE(WaitFor(4000, [] { return FindWindowA("Progman", "Program Manager") != nullptr; }));
            auto renderer = StartRenderer("/w");
            HWND window = WaitForWallpaperWindow();
            ASSERT_NE(window, nullptr) << Log();
            EXPECT_EQ(ClientSize(window).cx, 1280);
            PostMessageA(window, WM_COMMAND, 1003, 0);
            ASSERT_TRUE(WaitFor(3000, [&] { return !IsWindowVisible(window); })) << Log();

            CDisplayModeChange change(1024, 768);
            ASSERT_EQ(change.Result(), DISP_CHANGE_SUCCESSFUL);
            PostMessageA(window, WM_COMMAND, 1002, 0);
            // The new instance opens the log afresh: the restart line is read while it is there.
            const std::wstring program = WindowsPath(DUSKMERE_RENDERER);
            const std::string restart =
                "Restarting \"" + std::string(program.begin(), program.end()) + "\" /w ... succeeded";
            EXPECT_TRUE(WaitFor(30000, [&] { return Log().find(restart) != std::string::npos; })) << Log();
            EXPECT_EQ(renderer->Wait(30000), 0u) << "the old instance closes";

            HWND newWindow = WaitForWallpaperWindow();
            ASSERT_NE(newWindow, nullptr) << "a new wallpaper instance takes over\n" << Log();
            EXPECT_NE(newWindow, window);
            const SIZE size = ClientSize(newWindow);
            EXPECT_EQ(size.cx, 1024);
            EXPECT_EQ(size.cy, 768);
            EndWallpaperOf(newWindow);
        });
    EXPECT_TRUE(attached);
}

TEST_F(WallpaperRenderer, StartedByExplorerItWaitsFiveSeconds)
{
    const std::string explorer = m_Folder.File("explorer.exe");
    ASSERT_TRUE(CopyFileW(WindowsPath(DUSKMERE_LAUNCHER).c_str(), Wide(explorer).c_str(), FALSE));
    const DWORD start = GetTickCount();
    auto launcher = StartRendererThrough(explorer, "/w /TESTINGMODE=1,1,1");
    EXPECT_EQ(launcher->Wait(120000), 0u) << Log();
    EXPECT_GE(GetTickCount() - start, 5000u);
    EXPECT_NE(Log().find("Autorun"), std::string::npos) << Log();
}

TEST_F(WallpaperRenderer, TheOverlayMethodFailsWhereDirectDrawHasNoOverlay)
{
    WriteRegistryString(HKEY_CURRENT_USER, kAppDefaults, "Version", "win7", false);
    const std::string desktop = DesktopSeenByANewProgram();

    auto renderer = StartRenderer("/w");
    MessageBoxSeen box;
    const bool boxSeen = CloseMessageBoxOf(renderer->Id(), 60000, box);
    const DWORD exitCode = renderer->Wait(30000);
    RegDeleteKeyA(HKEY_CURRENT_USER, kAppDefaults);

    ASSERT_TRUE(boxSeen) << Log();
    EXPECT_EQ(box.text, "Failed to setup wallpaper");
    EXPECT_NE(exitCode, 0u);
    const std::string log = Log();
    for (const char* line :
         {"Bad overlay caps.", "Overlay.Enabled (", "Overlay.Stretch(", "Overlay.DestCKey("})
    {
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << log;
        if (at != std::string::npos)
            printf("Wine's DirectDraw: %s\n", log.substr(at, log.find('\n', at) - at).c_str());
    }
    EXPECT_EQ(DesktopSeenByANewProgram(), desktop);
}
} // namespace
