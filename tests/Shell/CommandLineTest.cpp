// The screensaver command line: the parser by table, then the real .scr started with each form
// (settings with and without an owner, test, password change), and the password change's DLL
// loaded from the folder it is given only.
#include "CommandLine.h"
#include "ShellModule.h"
#include "ShellTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace
{
struct ParseCase
{
    const char* line;
    ScreensaverMode mode;
    int32_t window;
};

const ParseCase kParseCases[] = {
    {"", Settings, 0},
    {"saver.scr", Settings, 0},
    {"\"C:\\Program Files\\My Saver.scr\"", Settings, 0},
    {"\"C:\\Program Files\\My Saver.scr\" /p 123", Preview, 123},
    {"\"C:\\with blanks\\s.scr\"/p 9", Preview, 9}, // no blank after the quote
    {"\"unclosed quote /p 5", Settings, 0},          // the name runs to the end
    {"s.scr -S", Run, 0},
    {"s.scr /s 123", Run, 0},
    {"s.scr /c:1234", Settings, 1234},
    {"s.scr /c 1234", Settings, 1234},
    {"s.scr /c1234", Settings, 1234},
    {"s.scr /C:0042", Settings, 42},
    {"s.scr /c", Settings, 0},
    {"s.scr /p:x77", Preview, 77},
    {"s.scr /a 55", ChangePassword, 55},
    {"s.scr /t 55", Test, 0},
    {"s.scr /", Run, 0},
    {"s.scr -", Run, 0},
    {"s.scr /x 5", Run, 0},
    {"s.scr xyz /p 5", Preview, 5},
    {"s.scr xyz", Settings, 0},
    {"s.scr /c:4294967295", Settings, -1}, // a handle given unsigned keeps its 32 bits
    {"C:\\path-with-dash\\s.scr /p 1", Preview, 1}, // no blank in the name: the switch comes after it
};
} // namespace

TEST(CommandLine, ParsesEveryForm)
{
    for (const ParseCase& test : kParseCases)
    {
        const ScreensaverCommandLine parsed = ParseScreensaverCommandLine(test.line);
        EXPECT_EQ(test.mode, parsed.mode) << test.line;
        EXPECT_EQ(test.window, parsed.window) << test.line;
    }
    EXPECT_EQ(Settings, ParseScreensaverCommandLine(nullptr).mode);
}

class ShellProgramTest : public testing::Test
{
protected:
    std::string Line(const std::string& arguments) const { return "\"" + ShellProgram() + "\" " + arguments; }

    CProductKeys m_Keys;
};

// Modes that do nothing visible end at once with 0 and open no window.
TEST_F(ShellProgramTest, TestAndPasswordModesEndAtOnceWithoutAWindow)
{
    for (const char* arguments : {"/t", "/T 12", "/a", "/a 1234"})
    {
        CProcess shell(Line(arguments));
        ASSERT_TRUE(shell.Started()) << arguments;
        EXPECT_EQ(0u, shell.WaitForExit(20000)) << arguments;
        EXPECT_TRUE(ProcessWindows(shell.Id()).empty()) << arguments;
    }
}

TEST_F(ShellProgramTest, SettingsOpenWithoutAnOwnerAndEndWithZero)
{
    for (const char* arguments : {"", "/c", "/c:0"})
    {
        CProcess shell(Line(arguments));
        const HWND dialog = WaitForProcessWindow(shell.Id(), "#32770", 30000);
        ASSERT_TRUE(dialog) << "no settings dialog for \"" << arguments << "\"";
        EXPECT_EQ(nullptr, GetWindow(dialog, GW_OWNER)) << arguments;
        SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
        EXPECT_EQ(0u, shell.WaitForExit(20000)) << arguments;
    }
}

TEST_F(ShellProgramTest, SettingsOwnedByTheGivenWindow)
{
    const HWND owner = CreateTestWindow(WS_POPUP | WS_VISIBLE, 10, 10, 100, 40);
    ASSERT_TRUE(owner);
    CProcess shell(Line("/c:" + std::to_string(reinterpret_cast<UINT_PTR>(owner))));
    const HWND dialog = WaitForProcessWindow(shell.Id(), "#32770", 30000);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(owner, GetWindow(dialog, GW_OWNER));
    SendMessageA(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(0u, shell.WaitForExit(20000));
    DestroyWindow(owner);
}

// ---------------------------------------------------------------------------------------------
// The password change runs PwdChangePasswordA of the library in the folder it is given, with the
// key name "SCRSAVE" and no window; the shell gives the system folder's MPR.DLL. The double has a
// name of its own: Wine would load its built-in library for the name MPR.DLL from any folder.

class PasswordChange : public testing::Test
{
protected:
    void SetUp() override { SetEnvironmentVariableA("DUSKMERE_PASSWORD_RECORD", m_Record.c_str()); }
    void TearDown() override { SetEnvironmentVariableA("DUSKMERE_PASSWORD_RECORD", nullptr); }
    bool PlaceDouble(const std::string& folder) const
    {
        return CopyBuildFile(BuildFile(DUSKMERE_PASSWORD_DOUBLE), folder + "\\" + kLibrary);
    }

    static constexpr char kLibrary[] = "PasswordDouble.dll";
    CTempFolder m_Folder;
    const std::string m_Record = m_Folder.File("record.txt");
};

TEST_F(PasswordChange, CallsTheEntryWithTheScreensaverKeyAndNoWindow)
{
    CTempFolder system;
    ASSERT_TRUE(PlaceDouble(system.Path()));
    ChangeScreensaverPassword(system.Path(), kLibrary);
    char expected[64];
    snprintf(expected, sizeof(expected), "SCRSAVE %p 0 0\n", static_cast<void*>(nullptr));
    EXPECT_EQ(expected, ReadTextFile(m_Record));
    EXPECT_FALSE(GetModuleHandleA((system.Path() + "\\" + kLibrary).c_str())) << "the library is freed";
}

TEST_F(PasswordChange, MissingLibraryOrEntryDoesNothing)
{
    CTempFolder empty;
    ChangeScreensaverPassword(empty.Path(), kLibrary);
    CTempFolder other; // a library without the entry
    ASSERT_TRUE(CopyBuildFile(BuildFile(DUSKMERE_RENDERER_DOUBLE), other.File(kLibrary)));
    ChangeScreensaverPassword(other.Path(), kLibrary);
    ChangeScreensaverPassword("", kLibrary);
    EXPECT_EQ("", ReadTextFile(m_Record));
}

// A library of that name in the current folder is never the one loaded.
TEST_F(PasswordChange, CurrentFolderIsNotSearched)
{
    CTempFolder current, empty;
    ASSERT_TRUE(PlaceDouble(current.Path()));
    char before[MAX_PATH];
    GetCurrentDirectoryA(sizeof(before), before);
    SetCurrentDirectoryA(current.Path().c_str());
    ChangeScreensaverPassword(empty.Path(), kLibrary);
    SetCurrentDirectoryA(before);
    EXPECT_EQ("", ReadTextFile(m_Record));
}
