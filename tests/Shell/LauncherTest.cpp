// The screensaver run through the real .scr: a double of the renderer records the command line
// and the folder it was started with, placed where each candidate looks; the build's renderer
// found through "AppPath" and ended by the screensaver's event; what the shell shows when there
// is nothing to start or the start fails; and the path helpers.
#include "Launcher.h"
#include "MakerKeyValue.h"
#include "ShellTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <functional>

namespace
{
// Where one launcher case puts things, below its own temporary folder.
struct CLauncherScene
{
    CLauncherScene()
    {
        CreateDirectoryA(shellFolder.c_str(), nullptr);
        CopyBuildFile(ShellProgram(), shellFolder + "\\Duskmere 3D Screensaver.scr");
        SetEnvironmentVariableA("DUSKMERE_DOUBLE_RECORD", record.c_str());
    }
    ~CLauncherScene() { SetEnvironmentVariableA("DUSKMERE_DOUBLE_RECORD", nullptr); }

    // The double as "Duskmere 3D Screensaver.exe" in the named folder (made when missing).
    std::string PlaceRenderer(const std::string& name) const
    {
        const std::string folder = Folder(name);
        CopyBuildFile(BuildFile(DUSKMERE_RENDERER_DOUBLE), folder + "\\" + kRendererFileName);
        return folder + "\\" + kRendererFileName;
    }
    std::string Folder(const std::string& name) const
    {
        const std::string folder = root.File(name);
        CreateDirectoryA(folder.c_str(), nullptr);
        return folder;
    }
    // The copied shell's command line for the screensaver run.
    std::string ShellCommand() const { return "\"" + shellFolder + "\\Duskmere 3D Screensaver.scr\" /s"; }
    // Runs the copied shell with /s in the working folder; its exit code.
    DWORD RunShell(const std::string& workingFolder) const
    {
        CProcess shell(ShellCommand(), workingFolder);
        return shell.WaitForExit(30000);
    }

    CTempFolder root;
    const std::string shellFolder = root.File("shell");
    const std::string record = root.File("record.txt");
    CProductKeys keys;
};

struct LauncherCase
{
    const char* what;
    // Places the double and sets the registry; returns {the renderer's path, its working folder}.
    std::function<std::pair<std::string, std::string>(CLauncherScene&)> arrange;
    const char* currentFolder = nullptr; // below the scene's folder; nullptr: the scene's folder itself
};

std::string WithoutFinalSlash(std::string folder)
{
    if (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

const LauncherCase kCases[] = {
    {"beside the shell",
     [](CLauncherScene& scene) { return std::make_pair(scene.PlaceRenderer("shell"), scene.shellFolder); }},
    {"AppPath, also the working folder",
     [](CLauncherScene& scene) {
         CProductKeys::SetAppPath(scene.Folder("installed"));
         return std::make_pair(scene.PlaceRenderer("installed"), scene.Folder("installed"));
     }},
    {"AppPath is the working folder whatever candidate is found",
     [](CLauncherScene& scene) {
         CProductKeys::SetAppPath(scene.Folder("empty install"));
         return std::make_pair(scene.PlaceRenderer("shell"), scene.Folder("empty install"));
     }},
    {"uninstall key (32-bit view)",
     [](CLauncherScene& scene) {
         CProductKeys::SetInstallLocation("_is1", scene.Folder("uninstall"), false);
         return std::make_pair(scene.PlaceRenderer("uninstall"), scene.Folder("uninstall"));
     }},
    {"wallpaper uninstall key (32-bit view)",
     [](CLauncherScene& scene) {
         CProductKeys::SetInstallLocation(" and Animated Wallpaper_is1", scene.Folder("wallpaper"), false);
         return std::make_pair(scene.PlaceRenderer("wallpaper"), scene.Folder("wallpaper"));
     }},
    {"uninstall key (64-bit view) as the working folder",
     [](CLauncherScene& scene) {
         CProductKeys::SetInstallLocation("_is1", scene.Folder("work"), true);
         return std::make_pair(scene.PlaceRenderer("shell"), scene.Folder("work"));
     }},
    {"the product's Program Files folder",
     [](CLauncherScene& scene) {
         const std::string folder = CProductKeys::ProgramFilesFolder();
         CreateDirectoryA(folder.c_str(), nullptr);
         CopyBuildFile(BuildFile(DUSKMERE_RENDERER_DOUBLE), folder + "\\" + kRendererFileName);
         scene.PlaceRenderer("current"); // asked after Program Files
         return std::make_pair(folder + "\\" + kRendererFileName, folder);
     },
     "current"},
    {"the current folder",
     [](CLauncherScene& scene) { return std::make_pair(scene.PlaceRenderer("current"), scene.Folder("current")); },
     "current"},
    {"a stale AppPath is no working folder",
     [](CLauncherScene& scene) {
         CProductKeys::SetAppPath(scene.root.File("removed"));
         return std::make_pair(scene.PlaceRenderer("shell"), scene.shellFolder);
     }},
    {"a folder of the renderer's name is passed over",
     [](CLauncherScene& scene) {
         CreateDirectoryA((scene.shellFolder + "\\" + kRendererFileName).c_str(), nullptr);
         return std::make_pair(scene.PlaceRenderer("current"), scene.Folder("current"));
     },
     "current"},
};
} // namespace

TEST(Launcher, StartsTheFirstRendererFoundInItsFolderAndEndsAfterIt)
{
    for (const LauncherCase& test : kCases)
    {
        CLauncherScene scene;
        const auto [renderer, folder] = test.arrange(scene);
        const std::string current = test.currentFolder ? scene.Folder(test.currentFolder) : scene.root.Path();
        EXPECT_EQ(0u, scene.RunShell(current)) << test.what;
        EXPECT_EQ("\"" + renderer + "\"\n" + WithoutFinalSlash(folder) + "\n", ReadTextFile(scene.record))
            << test.what;
    }
}

namespace
{
// The processes a process started that still run: their ids and program file names.
std::vector<std::pair<DWORD, std::string>> RunningChildrenOf(DWORD parent)
{
    std::vector<std::pair<DWORD, std::string>> children;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    {
        if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent)
            children.emplace_back(entry.th32ProcessID, entry.szExeFile);
    }
    CloseHandle(snapshot);
    return children;
}

// The one process the given one started, once its program's name is listed (a process just made
// is listed before it): its id and file name, or {0, ""} when none or several run.
std::pair<DWORD, std::string> WaitForOnlyChildOf(DWORD parent, DWORD milliseconds)
{
    const DWORD end = GetTickCount() + milliseconds;
    std::vector<std::pair<DWORD, std::string>> children;
    while (((children = RunningChildrenOf(parent)).empty() || children.front().second.empty()) &&
           static_cast<LONG>(end - GetTickCount()) > 0)
        PumpMessages(50);
    return children.size() == 1 ? children.front() : std::make_pair(DWORD(0), std::string());
}
} // namespace

// The build's 64-bit renderer, run from its own folder (the sky pack and the lists beside it).
TEST(Launcher, RunsTheRealRendererFromAppPathUntilTheScreensaverEventEndsIt)
{
    const std::string rendererPath = BuildFile(DUSKMERE_RENDERER_PROGRAM);
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(rendererPath.c_str())) << "the 64-bit tree is not built";
    // The only candidate: nothing lies beside the copied shell, in Program Files or the current folder.
    CLauncherScene scene;
    const std::string installed = WithoutFinalSlash(GetFolderOfPath(rendererPath));
    CProductKeys::SetAppPath(installed);
    CMakerKeyValue logs("LogsRootDir", scene.root.Path());

    CProcess shell(scene.ShellCommand(), scene.root.Path());
    ASSERT_TRUE(shell.Started());
    const auto [rendererId, rendererFile] = WaitForOnlyChildOf(shell.Id(), 30000);
    EXPECT_EQ(kRendererFileName, rendererFile);
    CProcess renderer(rendererId); // ended by the test when it fails
    ASSERT_TRUE(renderer.Started());
    ASSERT_NE(nullptr, WaitForProcessWindow(renderer.Id(), "Direct3D Window", 120000));
    // Unasked, the screensaver runs on, and the shell waits for it.
    EXPECT_EQ(STILL_ACTIVE, shell.WaitForExit(1000));
    ASSERT_EQ(STILL_ACTIVE, renderer.WaitForExit(0)) << "the renderer ended unasked";

    const HANDLE exitEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Korvane Screensaver event");
    ASSERT_NE(nullptr, exitEvent);
    SetEvent(exitEvent);
    CloseHandle(exitEvent);
    EXPECT_EQ(0u, shell.WaitForExit(60000));
    EXPECT_EQ(0u, renderer.WaitForExit(5000));
    EXPECT_TRUE(RunningChildrenOf(renderer.Id()).empty()) << "the renderer left a program running";

    const std::string log = ReadTextFile(scene.root.File("Duskmere.log"));
    // The renderer's log, in the test's folder: it read the same "AppPath" and let go of everything.
    EXPECT_NE(std::string::npos, log.find("Installation directory: " + installed + "\r\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Deleting resources completed")) << log;
}

namespace
{
// Runs the shell with nothing (or something broken) to start: the error box it shows, read and
// closed; the shell must then end with 0.
std::vector<std::string> ErrorBoxOfShell(CLauncherScene& scene)
{
    CProcess shell(scene.ShellCommand(), scene.root.Path());
    const HWND box = WaitForProcessWindow(shell.Id(), "#32770", 30000);
    if (!box)
        return {"<no box>"};
    std::vector<std::string> texts = ChildTexts(box);
    texts.insert(texts.begin(), WindowText(box));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(0u, shell.WaitForExit(20000));
    return texts;
}

bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}
} // namespace

TEST(Launcher, NothingFoundShowsTheMissingFileBoxAndStartsNothing)
{
    CLauncherScene scene;
    const std::vector<std::string> texts = ErrorBoxOfShell(scene);
    EXPECT_EQ("Error!", texts.front());
    EXPECT_TRUE(Contains(texts, "Can't find the main file! Please reinstall screensaver."));
    EXPECT_EQ("", ReadTextFile(scene.record));
}

TEST(Launcher, FailedStartShowsTheSystemErrorCode)
{
    CLauncherScene scene;
    ASSERT_TRUE(scene.root.Write("shell\\Duskmere 3D Screensaver.exe", "not a program\r\n"));
    const std::vector<std::string> texts = ErrorBoxOfShell(scene);
    EXPECT_EQ("Error!", texts.front());
    EXPECT_TRUE(Contains(texts, "Can't start the screensaver! Error code: 193. Please try to restart your computer."))
        << testing::PrintToString(texts);
}

TEST(Launcher, FolderOfPath)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\a\\b.exe", "C:\\a\\"}, {"C:\\a\\", "C:\\a\\"}, {"b.exe", ""}, {"", ""}, {"\\", "\\"}, {"C:/a/b", ""},
    };
    for (const auto& [path, folder] : cases)
        EXPECT_EQ(folder, GetFolderOfPath(path)) << path;
}
