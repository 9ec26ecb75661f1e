// The search for the desktop window behind the icons against the stand-in desktop, run in a
// child program as the Windows versions Wine can report for it.
#include "ChildProcess.h"
#include "TempFolder.h"
#include "Utils/Registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace
{
constexpr const char* kAppDefaults = "Software\\Wine\\AppDefaults\\DesktopWindowProbe.exe";

struct ProbeRun
{
    DWORD exitCode = CChildProcess::kNoExitCode;
    std::string output;
};

ProbeRun RunProbe(const CTempFolder& folder)
{
    ProbeRun run;
    run.exitCode = RunProgramWithOutput("DesktopWindowProbe.exe", folder.File("probe.txt"), 60000);
    std::ifstream file(folder.File("probe.txt"));
    std::getline(file, run.output);
    return run;
}

// The stand-in desktop, running until the end of the scope.
std::unique_ptr<CChildProcess> StartDesktop(const std::wstring& arguments)
{
    auto desktop = std::make_unique<CChildProcess>(L"DesktopStandIn.exe", arguments);
    for (int i = 0; i < 400 && !FindWindowA("Progman", "Program Manager"); ++i)
        Sleep(10);
    return desktop;
}

TEST(DesktopWindow, TheParentFollowsTheDesktopAndTheWindowsVersion)
{
    ASSERT_EQ(FindWindowA("Progman", nullptr), nullptr) << "Wine's own desktop has no \"Progman\"";
    struct Case
    {
        const char* name;
        const wchar_t* desktop; // nullptr: no stand-in
        const char* version;    // the version Wine reports to the probe; nullptr: its default
        const char* expected;
        DWORD exitCode;
    };
    const Case cases[] = {
        {"Windows 8 and later: the further WorkerW", L"", nullptr,
         "parent=WorkerW progman=0 further=1 layered=0 furtherVisible=1", 0},
        {"Windows 7: the further WorkerW hidden, Progman the parent", L"", "win7",
         "parent=Progman progman=1 further=0 layered=0 furtherVisible=0", 0},
        {"no worker within the time: a layered child of Progman", L"--no-workers", nullptr,
         "parent=Progman progman=1 further=0 layered=1 furtherVisible=0", 0},
        {"no Progman: no parent", nullptr, nullptr,
         "parent=none progman=0 further=0 layered=0 furtherVisible=0", 2},
    };
    CTempFolder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.version)
            WriteRegistryString(HKEY_CURRENT_USER, kAppDefaults, "Version", c.version, false);
        std::unique_ptr<CChildProcess> desktop;
        if (c.desktop)
            desktop = StartDesktop(c.desktop);
        const ProbeRun run = RunProbe(folder);
        if (c.version)
            RegDeleteKeyA(HKEY_CURRENT_USER, kAppDefaults);
        EXPECT_EQ(run.output, c.expected);
        EXPECT_EQ(run.exitCode, c.exitCode);
    }
}
} // namespace
