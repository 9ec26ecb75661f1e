// The screensaver run through the real .scr: a double of the renderer records the command line
// and the folder it was started with, placed where each candidate looks; what the shell shows
// when there is nothing to start or the start fails; and the path helpers.
#include "Launcher.h"
#include "ShellTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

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
    // Runs the copied shell with /s in the working folder; its exit code.
    DWORD RunShell(const std::string& workingFolder, CProcess** running = nullptr) const
    {
        CProcess shell("\"" + shellFolder + "\\Duskmere 3D Screensaver.scr\" /s", workingFolder);
        if (running)
            *running = &shell;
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
// Runs the shell with nothing (or something broken) to start: the error box it shows, read and
// closed; the shell must then end with 0.
std::vector<std::string> ErrorBoxOfShell(CLauncherScene& scene)
{
    CProcess shell("\"" + scene.shellFolder + "\\Duskmere 3D Screensaver.scr\" /s", scene.root.Path());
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
