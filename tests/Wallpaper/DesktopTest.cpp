// The saved and restored desktop of the overlay wallpaper through the real HKCU and
// SystemParametersInfoA, the autostart through the real Run key, and the tray menu's items and
// thread.
#include "D3DApplication/CrossProgramNames.h"
#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/TrayMenu.h"
#include "KeptRegistryValue.h"
#include "Utils/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{

// A failed read leaves the marker "<missing>" in the result, and a read that succeeds without
// touching the text gives an empty string. The autostart tests rely on this to tell a value set to
// "" from one that does not exist.
std::string ReadHkcu(const char* key, const char* value)
{
    std::string text = "<missing>";
    if (SUCCEEDED(ReadRegistryString(HKEY_CURRENT_USER, key, value, text, true)) && text == "<missing>")
        text.clear();
    return text;
}

// SPIF_UPDATEINIFILE also stores the path in the user's profile, so the change outlasts the test
// and TearDown has to set the old path again.
void SetWallpaperPath(const std::string& path)
{
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(path.c_str()), SPIF_UPDATEINIFILE);
}

void SetDesktopColourTo(COLORREF colour)
{
    // SetSysColors takes arrays of elements and colours; the count of 1 makes these two addresses
    // arrays of one entry.
    const INT element = COLOR_BACKGROUND;
    SetSysColors(1, &element, &colour);
}

// A renderer that only answers Show.
class CShowingRenderer : public DesktopRenderer
{
public:
    HRESULT CopyFrame(const void*) override { return S_OK; }
    HRESULT Show(uint32_t) override { return S_OK; }
    bool IsInitialised() override { return true; }
    void SetInputIsYuv(bool) override {}
};

// Each test starts from the same user desktop: a known picture, style "10" and RGB(1, 2, 3), with
// a record that is already active. These values differ from what the running wallpaper sets, so a
// restore that did nothing would show up.
class DesktopState : public testing::Test
{
protected:
    void SetUp() override
    {
        // The real desktop is read before anything is changed, since these two members are all
        // that TearDown has to put it back.
        m_SavedWallpaper = CurrentDesktopWallpaper();
        m_SavedColour = GetSysColor(COLOR_BACKGROUND);
        m_UserWallpaper = "C:\\windows\\duskmere-test-user.bmp";
        SetWallpaperPath(m_UserWallpaper);
        WriteRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", "10", false);
        SetDesktopColourTo(RGB(1, 2, 3));
        // The record is wired by hand to a renderer that accepts everything, so no overlay or
        // device is needed to run the desktop changes.
        m_Record.m_Renderer = &m_Renderer;
        m_Record.m_Active = true;
        m_Record.m_ColourManagement = true;
    }
    // Runs after a failed assertion too, so the user's picture and colour come back either way.
    // The style is not handled here; only m_Style is bound to that value.
    void TearDown() override
    {
        SetWallpaperPath(m_SavedWallpaper);
        SetDesktopColourTo(m_SavedColour);
    }

    // Brings the desktop into the state of a running wallpaper and checks it. A failed ASSERT
    // leaves only this helper, not the calling test, whose later checks then run on a half-made
    // state.
    void StartWallpaper()
    {
        // Saving comes first: after the next call the current picture is the program's own, and
        // the user's choice could no longer be read.
        m_Record.SaveDesktopWallpaper();
        m_Record.SetDesktopWallpaper();
        ASSERT_EQ(m_Record.SetDesktopColor(), S_OK);
        ASSERT_EQ(CurrentDesktopWallpaper(), m_Record.m_BackgroundPicture);
        ASSERT_EQ(ReadHkcu(kDesktopKey, "WallpaperStyle"), "2");
        ASSERT_EQ(GetSysColor(COLOR_BACKGROUND), RenderToDesktop::kKeyColour);
    }

    CKeptRegistryValue m_Style{HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", false};
    std::string m_SavedWallpaper;
    COLORREF m_SavedColour = 0;
    std::string m_UserWallpaper;
    // Declared before m_Record, which keeps a plain pointer to it, so the renderer is destroyed
    // after the record.
    CShowingRenderer m_Renderer;
    RenderToDesktop m_Record;
};

TEST_F(DesktopState, TheBackgroundPictureLiesBesideTheProgram)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string expected = path;
    // The + 1 keeps the backslash: "C:\dir\test.exe" becomes "C:\dir\" and then
    // "C:\dir\Background.bmp".
    expected = expected.substr(0, expected.find_last_of('\\') + 1) + "Background.bmp";
    EXPECT_EQ(m_Record.m_BackgroundPicture, expected);
}

TEST_F(DesktopState, StopPutsBackWallpaperStyleAndColour)
{
    StartWallpaper();
    EXPECT_EQ(m_Record.RestoreDesktopWallpaper(), S_OK);
    EXPECT_EQ(CurrentDesktopWallpaper(), m_UserWallpaper);
    EXPECT_EQ(ReadHkcu(kDesktopKey, "WallpaperStyle"), "10");
    EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RGB(1, 2, 3));
}

// Picture, style and colour are judged separately. The picture and the colour no longer match what
// the wallpaper set and stay; the style is still "2" and returns to "10".
TEST_F(DesktopState, AWallpaperAndColourChosenMeanwhileAreKept)
{
    StartWallpaper();
    const std::string chosen = "C:\\windows\\duskmere-test-chosen.bmp";
    SetWallpaperPath(chosen);
    SetDesktopColourTo(RGB(9, 8, 7));
    EXPECT_EQ(m_Record.RestoreDesktopWallpaper(), S_OK);
    EXPECT_EQ(CurrentDesktopWallpaper(), chosen);
    EXPECT_EQ(ReadHkcu(kDesktopKey, "WallpaperStyle"), "10")
        << "the stretched style goes back to the saved one";
    EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RGB(9, 8, 7));
}

// The style is written straight to the registry while the program's picture stays in place, so
// only the style differs from what the wallpaper set. The saved "10" must not replace the "6".
TEST_F(DesktopState, AStyleChosenMeanwhileIsKept)
{
    StartWallpaper();
    WriteRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", "6", false);
    EXPECT_TRUE(RenderToDesktop::ReadDesktopWallpaper());
    m_Record.RestoreDesktopWallpaper();
    EXPECT_EQ(ReadHkcu(kDesktopKey, "WallpaperStyle"), "6");
}

// Without an earlier SaveDesktopWallpaper the restore reports E_FAIL and must not set an empty
// path over the user's picture.
TEST_F(DesktopState, NothingSavedRestoresNothing)
{
    EXPECT_EQ(m_Record.RestoreDesktopWallpaper(), E_FAIL);
    EXPECT_EQ(CurrentDesktopWallpaper(), m_UserWallpaper);
}

TEST_F(DesktopState, WithoutColourManagementTheColourStays)
{
    // StartWallpaper cannot be used here, as it asserts the key colour that this setting keeps
    // away.
    m_Record.m_ColourManagement = false;
    m_Record.SaveDesktopWallpaper();
    EXPECT_EQ(m_Record.SetDesktopColor(), S_OK);
    EXPECT_EQ(GetSysColor(COLOR_BACKGROUND), RGB(1, 2, 3));
    // Colour management is still off, so this shows that an inactive record fails even when there
    // would be no colour to change.
    m_Record.m_Active = false;
    EXPECT_EQ(m_Record.SetDesktopColor(), E_FAIL);
}

class Autostart : public testing::Test
{
protected:
    CKeptRegistryValue m_Run{HKEY_CURRENT_USER, kRunKey, kAutostartValue};
};

TEST_F(Autostart, OnWritesTheQuotedProgramWithWallpaperSwitchOffAnEmptyText)
{
    char path[1024] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the path even if it
    // is cut off.
    GetModuleFileNameA(nullptr, path, 1023);
    const std::string commandLine = "\"" + std::string(path) + "\" /w";
    EXPECT_EQ(BuildWallpaperCommandLine(), commandLine);

    WriteAutostart(true, true);
    EXPECT_EQ(ReadHkcu(kRunKey, kAutostartValue), commandLine);
    bool autostart = false;
    ReadAutostart(autostart);
    EXPECT_TRUE(autostart);

    // Switching off must leave the value in place with an empty text; a deleted value would read
    // as "<missing>" here.
    WriteAutostart(false, true);
    EXPECT_EQ(ReadHkcu(kRunKey, kAutostartValue), "");
    ReadAutostart(autostart);
    EXPECT_FALSE(autostart);

    WriteAutostart(true, false); // not changed: nothing written
    EXPECT_EQ(ReadHkcu(kRunKey, kAutostartValue), "");
}

TEST_F(Autostart, AValueOfAnotherFolderReadsAsOffAndCaseIsIgnored)
{
    struct Case
    {
        const char* name;
        std::string value;
        bool expected;
    };
    std::string own = BuildWallpaperCommandLine();
    std::string upper = own;
    // toupper is undefined for negative values other than EOF, so a path byte above 127 goes
    // through unsigned char first.
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (const Case& c : {Case{"another folder", "\"C:\\Other\\Duskmere 3D Screensaver.exe\" /w", false},
                          Case{"own, other case", upper, true}})
    {
        SCOPED_TRACE(c.name);
        WriteRegistryString(HKEY_CURRENT_USER, kRunKey, kAutostartValue, c.value.c_str(), true);
        // The flag starts as the opposite of the expected answer, so a ReadAutostart that left it
        // alone would fail.
        bool autostart = !c.expected;
        ReadAutostart(autostart);
        EXPECT_EQ(autostart, c.expected);
    }
    RegDeleteKeyValueA(HKEY_CURRENT_USER, kRunKey, kAutostartValue);
    // Both starting values are tried, because a function that always stored false would pass with
    // false alone.
    for (bool before : {false, true})
    {
        bool autostart = before;
        ReadAutostart(autostart);
        EXPECT_EQ(autostart, before) << "a missing value leaves the flag";
    }
}

// Stands in for the text lookup: the brackets show that an item's text went through the callback,
// so "Start" must arrive as "[Start]". The context pointer is unused, hence the nullptr passed
// with it.
std::string Bracketed(void*, const std::string& key)
{
    return "[" + key + "]";
}

TEST(TrayMenu, ItemsFollowTheStates)
{
    struct Case
    {
        TrayMenuState state;
        UINT startFlags, stopFlags, soundsFlags, musicFlags, autostartFlags;
    };
    const UINT greyed = MF_GRAYED | MF_DISABLED;
    // Reading the rows against the flags: the first state greys Start when true and Stop when
    // false, the second checks the autostart item, the third the sounds and the fourth the music.
    const Case cases[] = {
        {{true, false, false, false}, greyed, 0, 0, 0, 0},
        {{false, true, true, false}, 0, greyed, MF_CHECKED, 0, MF_CHECKED},
        {{true, false, false, true}, greyed, 0, 0, MF_CHECKED, 0},
    };
    for (const Case& c : cases)
    {
        const std::vector<TrayMenuItem> items = BuildTrayMenuItems(c.state, Bracketed, nullptr);
        // Fatal, because the loop and the fixed indices below read ids and items up to position
        // 12.
        ASSERT_EQ(items.size(), 13u);
        // The zeros are the five separators, which carry no command; the other eight are the
        // commands in menu order.
        const UINT ids[] = {1002, 1003, 0, 1007, 0, 1008, 1009, 0, 1004, 0, 1006, 0, 1001};
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ(items[i].id, ids[i]) << i;
            EXPECT_EQ((items[i].flags & MF_SEPARATOR) != 0, ids[i] == 0) << i;
        }
        EXPECT_EQ(items[0].text, "[Start]");
        EXPECT_EQ(items[12].text, "[Exit]");
        // Compared as a whole, not bit by bit, so an unexpected extra flag fails as well.
        EXPECT_EQ(items[0].flags, MF_STRING | c.startFlags);
        EXPECT_EQ(items[1].flags, MF_STRING | c.stopFlags);
        EXPECT_EQ(items[5].flags, MF_STRING | c.soundsFlags);
        EXPECT_EQ(items[6].flags, MF_STRING | c.musicFlags);
        EXPECT_EQ(items[10].flags, MF_STRING | c.autostartFlags);
        EXPECT_EQ(items[8].text, "[Settings...]");
        EXPECT_EQ(items[10].text, "[Run at Windows startup]");
    }
}

// The menu window of the menu thread's popup, once it is open.
HWND WaitForPopupMenu()
{
    // Waits up to 200 * 25 ms = 5 seconds. "#32768" is the system's window class for menus, and
    // the window can exist before it is shown, hence the visibility check.
    for (int i = 0; i < 200; ++i)
    {
        if (HWND menu = FindWindowA("#32768", nullptr); menu && IsWindowVisible(menu))
            return menu;
        Sleep(25);
    }
    return nullptr;
}

TEST(TrayMenu, TheOpenMenuShowsTheStatesAndDismissedPostsCommandZero)
{
    HWND owner =
        CreateWindowExA(0, "Static", "owner", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    // The request lives on the heap, as the menu thread works with it while this test goes on; it
    // is not touched here after the start.
    auto* request =
        new TrayMenuRequest{BuildTrayMenuItems({true, true, false, false}, Bracketed, nullptr), owner};
    ASSERT_TRUE(StartTrayMenuThread(request));

    HWND popup = WaitForPopupMenu();
    ASSERT_NE(popup, nullptr) << "no popup menu opened";
    // MN_GETHMENU asks the popup window for its menu handle, through which the items can be read
    // while the menu is open on the other thread.
    HMENU menu = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 13);
    EXPECT_NE(GetMenuState(menu, 1002, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(GetMenuState(menu, 1003, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_NE(GetMenuState(menu, 1006, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(GetMenuState(menu, 1008, MF_BYCOMMAND) & MF_CHECKED, 0u);
    char text[64] = {};
    GetMenuStringA(menu, 1001, text, sizeof(text), MF_BYCOMMAND);
    EXPECT_STREQ(text, "[Exit]");

    // Escape closes the menu without a choice, which is the case under test.
    PostMessageA(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    MSG message = {};
    bool commandSeen = false;
    // The unsigned difference stays right when GetTickCount wraps to zero, so the limit of 5
    // seconds holds.
    for (DWORD start = GetTickCount(); !commandSeen && GetTickCount() - start < 5000;)
    {
        // Only messages of the owner are taken, and they are examined rather than dispatched.
        // Peeking also lets messages sent from the menu thread reach the owner, which belongs to
        // this thread.
        while (PeekMessageA(&message, owner, 0, 0, PM_REMOVE))
            if (message.message == WM_COMMAND)
            {
                commandSeen = true;
                EXPECT_EQ(message.wParam, 0u);
            }
        Sleep(10);
    }
    EXPECT_TRUE(commandSeen) << "the dismissed menu posts WM_COMMAND 0";
    DestroyWindow(owner);
}
} // namespace
