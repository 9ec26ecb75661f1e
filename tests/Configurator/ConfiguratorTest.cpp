// The Configurator: the manager's command by file system, the start of exactly that file (never a
// shorter name an unquoted path would run), and the real program against the 32-bit system folder.
#include "ChildProcess.h"
#include "ManagerCommand.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Upper limit in milliseconds of each single wait, so a program that hangs fails its test instead
// of stopping the run.
constexpr DWORD kWaitMilliseconds = 20000;

std::string RecorderPath()
{
    // Each wide character is narrowed to one char, which keeps the path intact only while it is
    // plain ASCII.
    const std::wstring path = WindowsPath(DUSKMERE_COMMAND_RECORDER);
    return std::string(path.begin(), path.end());
}

std::string SystemFolder()
{
    // Zeroed first, so the result is a terminated string even if the call writes nothing.
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    return folder;
}

// The manager's file in the system folder, as the Configurator sees it, removed with its record.
struct CInstalledManager
{
    // Must stay declared before record, whose initializer reads it; members are initialized in
    // order of declaration.
    std::string path = SystemFolder() + "\\Korvane_Saverix.scr";
    std::string record = path + ".txt";

    // FALSE lets the copy replace a file left by an earlier run.
    bool Install() { return CopyFileA(RecorderPath().c_str(), path.c_str(), FALSE) != 0; }
    ~CInstalledManager()
    {
        // Runs whether or not Install was called; deleting a file that is not there just fails,
        // and the result is ignored.
        DeleteFileA(path.c_str());
        DeleteFileA(record.c_str());
    }
};

std::wstring ConfiguratorPath()
{
    return WindowsPath(DUSKMERE_CONFIGURATOR);
}
} // namespace

TEST(ManagerCommand, FileNameFollowsTheFileSystemOfDriveC)
{
    struct Case
    {
        const char* fileSystem;
        const char* program;
    };
    // The file system name is compared without regard to case. NTFS gives the name with the
    // underscore; the other names here, the empty one included, give the one with the space.
    const Case cases[] = {
        {"NTFS", "C:\\sys\\Korvane_Saverix.scr"},  {"ntfs", "C:\\sys\\Korvane_Saverix.scr"},
        {"FAT32", "C:\\sys\\Korvane Saverix.scr"}, {"exFAT", "C:\\sys\\Korvane Saverix.scr"},
        {"", "C:\\sys\\Korvane Saverix.scr"},
    };
    for (const Case& c : cases)
    {
        const ManagerCommand command = BuildManagerCommand(c.fileSystem, "C:\\sys");
        EXPECT_EQ(c.program, command.programPath) << c.fileSystem;
        EXPECT_EQ(std::string("\"") + c.program + "\" /c", command.commandLine) << c.fileSystem;
    }
}

// Both files are copies of the recorder, which writes its command line to its own path plus
// ".txt". Whichever copy ran can therefore be told from the record that appears. Korvane.exe is
// the bait: Windows tries it first when "Korvane Saverix.scr" stands unquoted in a command line.
TEST(ManagerCommand, StartsTheManagerFileNotAShorterName)
{
    CTempFolder folder;
    ASSERT_TRUE(CopyFileA(RecorderPath().c_str(), folder.File("Korvane Saverix.scr").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(RecorderPath().c_str(), folder.File("Korvane.exe").c_str(), FALSE));

    const ManagerCommand command = BuildManagerCommand("FAT32", folder.Path());
    ASSERT_TRUE(StartManager(command));

    std::string recorded;
    // Waiting for the right record comes first; the bait's missing record means something only
    // once a started copy has had time to write.
    ASSERT_TRUE(WaitForFileContent(folder.File("Korvane Saverix.scr.txt"), kWaitMilliseconds, recorded));
    EXPECT_EQ("\"" + folder.File("Korvane Saverix.scr") + "\" /c", recorded);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder.File("Korvane.exe.txt").c_str()));
}

TEST(ManagerCommand, MissingManagerIsNotStarted)
{
    CTempFolder folder;
    // The new folder holds no manager file, so the start has nothing to run and must report false.
    EXPECT_FALSE(StartManager(BuildManagerCommand("NTFS", folder.Path())));
}

TEST(Configurator, StartsTheManagerInTheSystemFolderAndEnds)
{
    CInstalledManager manager;
    ASSERT_TRUE(manager.Install());

    // The exit code is the Configurator's own. The manager is a separate process that may still be
    // starting, so its record is waited for below.
    EXPECT_EQ(0u, RunProgram(ConfiguratorPath(), L"", kWaitMilliseconds));
    std::string recorded;
    ASSERT_TRUE(WaitForFileContent(manager.record, kWaitMilliseconds, recorded));
    // Wine's drive C: reports NTFS.
    EXPECT_EQ("\"" + SystemFolder() + "\\Korvane_Saverix.scr\" /c", recorded);
}

TEST(Configurator, WithoutTheManagerShowsItsBoxAndEndsWithZero)
{
    CInstalledManager manager; // not installed: only makes sure no earlier copy is left
    // A copy left in the system folder would be started, and the box this test waits for would not
    // appear.
    DeleteFileA(manager.path.c_str());

    CChildProcess configurator(ConfiguratorPath(), L"");
    ASSERT_TRUE(configurator.Started());
    MessageBoxSeen box;
    // The box is modal and holds the process, so it must be closed before the exit code can be
    // waited for.
    ASSERT_TRUE(CloseMessageBoxOf(configurator.Id(), kWaitMilliseconds, box));
    EXPECT_EQ("Error!", box.caption);
    EXPECT_EQ("Can't find main file! Please reinstall manager.", box.text);
    EXPECT_EQ(0u, configurator.Wait(kWaitMilliseconds));
}

namespace
{
// EnumResourceTypesA passes the third argument through unchanged; here it carries the address of
// the test's vector. Returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR types)
{
    // A type is either a small integer stored in the pointer or the address of a name; only the
    // integers can be kept as numbers.
    if (IS_INTRESOURCE(type))
        reinterpret_cast<std::vector<ULONG_PTR>*>(types)->push_back(reinterpret_cast<ULONG_PTR>(type));
    return TRUE;
}
} // namespace

TEST(Configurator, CarriesItsTwoIconsAndManifestOnly)
{
    const std::wstring path = ConfiguratorPath();
    // Mapped as data only: resources can be read, but none of the program's code runs in the test.
    const HMODULE program = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(program);
    EXPECT_TRUE(FindResourceA(program, MAKEINTRESOURCEA(107), MAKEINTRESOURCEA(14))); // RT_GROUP_ICON
    EXPECT_TRUE(FindResourceA(program, MAKEINTRESOURCEA(108), MAKEINTRESOURCEA(14)));
    const HRSRC manifest = FindResourceA(program, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)); // RT_MANIFEST
    ASSERT_TRUE(manifest);
    // Resource data has no closing zero, so the string takes its length from SizeofResource.
    const std::string text(static_cast<const char*>(LockResource(LoadResource(program, manifest))),
                           SizeofResource(program, manifest));
    for (const char* part : {"name=\"Korvane.Configurator\"", "version=\"1.0.0.0\"", "processorArchitecture=\"x86\"",
                             ">true</dpiAware>", ">PerMonitorV2</dpiAwareness>",
                             "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(std::string::npos, text.find(part)) << part;
    std::vector<ULONG_PTR> types;
    EnumResourceTypesA(program, CollectType, reinterpret_cast<LONG_PTR>(&types));
    // Sorted so that the comparison does not depend on the enumeration order. 3 is RT_ICON, the
    // single images that the groups of type 14 refer to.
    std::sort(types.begin(), types.end());
    EXPECT_EQ((std::vector<ULONG_PTR>{3, 14, 24}), types) << "icons, icon groups and the manifest only";
    FreeLibrary(program);
}
