// What the settings dialog does outside its settings tree, by real messages to the dialog: the
// autostart box on the prefix's Run value (no command for a folder holding a quote), the web link
// (web addresses only) through the prefix's https handler (a recording double, so that no
// browser opens) and the page view and link event against a loopback recorder, "end" at the exit
// of the real .scr. The playlist button opens its dialog.
#include "Autostart.h"
#include "ChildProcess.h"
#include "DialogRun.h"
#include "ReportsTestSupport.h"
#include "QueryFields.h"
#include "SettingsDlg.h"
#include "SettingsReports.h"
#include "ShellModule.h"
#include "ShellTestSupport.h"
#include "TempFolder.h"
#include "TempRegistryKey.h"
#include "Utils/LanguageTable.h"
#include "Utils/Registry.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace
{
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kRunValue[] = "KorvaneAnimatedWallpaper";
// Both the folder and the program name may hold blanks, so the whole path stands in quotes and the
// switch follows outside them. The tests compare this text as a whole string.
constexpr char kCommand[] = "\"C:\\Games\\Duskmere\\Duskmere 3D Screensaver.exe\" /w";

// A text value of HKCU or HKLM put back (or removed) as it was when the test ends.
class CSavedValue
{
public:
    CSavedValue(HKEY root, std::string key, std::string name) : m_Root(root), m_Key(std::move(key)), m_Name(std::move(name))
    {
        // Existence is kept apart from the text, because an empty value and a missing one must be
        // restored differently.
        m_Existed = SUCCEEDED(ReadRegistryString(m_Root, m_Key.c_str(), m_Name.c_str(), m_Text, true));
    }
    // This runs even when an ASSERT left the test early, since a failed ASSERT only returns from
    // the function it stands in.
    ~CSavedValue()
    {
        if (m_Existed)
            WriteRegistryString(m_Root, m_Key.c_str(), m_Name.c_str(), m_Text.c_str(), true);
        else
            Delete();
    }
    // A copy would restore the same value a second time when it went, possibly over a later
    // change.
    CSavedValue(const CSavedValue&) = delete;
    CSavedValue& operator=(const CSavedValue&) = delete;

    void Set(const std::string& text) const
    {
        // ASSERT needs a function returning void, and its failure leaves only Set: the calling
        // test goes on with the old value, though marked as failed.
        ASSERT_EQ(S_OK, WriteRegistryString(m_Root, m_Key.c_str(), m_Name.c_str(), text.c_str(), true));
    }
    void Delete() const
    {
        // A missing key or value is no error here, so a test may call this without knowing whether
        // anything is stored.
        HKEY key = nullptr;
        if (RegOpenKeyExA(m_Root, m_Key.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS)
        {
            // The empty name stands for the key's default value, which the API takes as a null
            // name.
            RegDeleteValueA(key, m_Name.empty() ? nullptr : m_Name.c_str());
            RegCloseKey(key);
        }
    }
    // "<missing>" when there is no value.
    std::string Get() const
    {
        // An empty value comes back as "", so the tests can tell "switched off" from "never
        // written".
        std::string text;
        return SUCCEEDED(ReadRegistryString(m_Root, m_Key.c_str(), m_Name.c_str(), text, true)) ? text : "<missing>";
    }

private:
    HKEY m_Root;
    std::string m_Key;
    std::string m_Name;
    std::string m_Text;
    bool m_Existed = false;
};

using CDialogRun = CModalDialogRun<CSettingsDlg>;

// The event names of the recorded requests, in their order.
std::string Names(const std::vector<QueryFields>& events)
{
    // The blank goes before each name but the first, so two events give "page_view ScreenView"
    // with nothing trailing. Comparing this one string checks number, order and names together.
    std::string names;
    for (const QueryFields& event : events)
        names += (names.empty() ? "" : " ") + Field(event, "en");
    return names;
}

// Sets up the language table, COM and the stored settings for tests that open the dialog. The
// members are built before SetUp and destroyed after TearDown, so the Run value is put back when
// the test's dialogs are gone.
class SettingsOutside : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failure here skips the test body.
        ASSERT_TRUE(LoadShellLanguageTable());
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_Maker.SetText("DisableAnalytics", "");
    }
    void TearDown() override { CoUninitialize(); }

    // Whether the box shows checked when a dialog opens now; the dialog is cancelled.
    bool CheckedAtStart()
    {
        // The state is read from a newly opened dialog, so it shows what the registry holds and
        // not what an earlier dialog remembered. The checks are EXPECT because ASSERT cannot be
        // used in a function that returns a value.
        CDialogRun run(m_Key.Path());
        const CDialogDriver dialog(run.Window());
        EXPECT_TRUE(dialog.Window());
        const bool checked = dialog.Checked(IDC_RUN_AT_STARTUP);
        dialog.Click(IDCANCEL);
        // The dialog has to be over before the caller changes the registry for its next case.
        EXPECT_TRUE(run.Ended(20000));
        return checked;
    }

    CProductKeys m_Product;
    // Each dialog gets this key's path, and the tests store settings such as Language below it
    // before opening one.
    CTempRegistryKey m_Key;
    CMakerKeySnapshot m_Maker;
    CSavedValue m_Run{HKEY_CURRENT_USER, kRunKey, kRunValue};
};
} // namespace

TEST(AutostartCommand, FolderAndNameJoinedByOneBackslash)
{
    // With or without the closing backslash the folder gives the same command. A drive root keeps
    // its single backslash, and no folder gives no command instead of a bare program name.
    EXPECT_EQ(kCommand, AutostartCommand("C:\\Games\\Duskmere"));
    EXPECT_EQ(kCommand, AutostartCommand("C:\\Games\\Duskmere\\"));
    EXPECT_EQ("\"C:\\Duskmere 3D Screensaver.exe\" /w", AutostartCommand("C:\\"));
    EXPECT_EQ("", AutostartCommand(""));
}

// A quote in the stored folder would close the quoted path and hand the rest to the command line.
TEST(AutostartCommand, AFolderHoldingAQuoteGivesNone)
{
    // The second folder is merely quoted as a whole and is refused too: quotes are not stripped to
    // rescue the path.
    for (const char* folder : {"C:\\Games\" /c calc \"", "\"C:\\Games\\Duskmere\""})
        EXPECT_EQ("", AutostartCommand(folder)) << folder;
}

// Only web addresses reach the shell's open action: a path or a program falls back to the
// built-in site.
TEST(MoreScreensaversAddress, OnlyHttpAndHttpsAddressesOpen)
{
    CMakerKeySnapshot maker;
    // The query is added directly to the chosen site, stored or built-in, with no slash between.
    const std::string query = "?source=duskmere&url=settings_more";
    const std::string builtIn = "https://www.korvane.example" + query;
    // The scheme is matched without regard to letter case, yet the address keeps its stored
    // spelling, as the HTTPS case shows. "https:screensavers.example" has the scheme but not the
    // two slashes, so it falls back as well.
    const struct
    {
        const char* stored;
        std::string opened;
    } cases[] = {
        {"https://screensavers.example", "https://screensavers.example" + query},
        {"http://screensavers.example", "http://screensavers.example" + query},
        {"HTTPS://screensavers.example", "HTTPS://screensavers.example" + query},
        {"C:\\Windows\\System32\\calc.exe", builtIn},
        {"calc.exe", builtIn},
        {"file:///C:/Windows/System32/calc.exe", builtIn},
        {"\\\\server\\share\\tool.exe", builtIn},
        {"https:screensavers.example", builtIn},
    };
    for (const auto& c : cases)
    {
        maker.SetText("WebSiteMain", c.stored);
        EXPECT_EQ(c.opened, MoreScreensaversAddress("en")) << c.stored;
    }
}

TEST_F(SettingsOutside, TheBoxShowsWhetherTheRunValueIsTheCommand)
{
    struct Case
    {
        const char* what;
        const char* appPath;         // null: none
        const char* installLocation; // 64-bit view; null: none
        const char* stored;          // null: no value
        bool checked;
    };
    // The stored text must equal the command made from the current folder, letter case aside. With
    // AppPath "D:\Elsewhere" the expected command starts there, so the C: command does not count
    // although the installer's folder would give it. In the last case command and stored text are
    // both empty; that equality must not check the box.
    const Case cases[] = {
        {"the command", "C:\\Games\\Duskmere", nullptr, kCommand, true},
        {"the renderer's own form, other letter case", "C:\\Games\\Duskmere", nullptr,
         "\"c:\\games\\duskmere\\DUSKMERE 3D SCREENSAVER.EXE\" /W", true},
        {"folder with a trailing backslash", "C:\\Games\\Duskmere\\", nullptr, kCommand, true},
        {"the installer's folder", nullptr, "C:\\Games\\Duskmere", kCommand, true},
        {"AppPath first", "D:\\Elsewhere", "C:\\Games\\Duskmere", kCommand, false},
        {"off: the empty text", "C:\\Games\\Duskmere", nullptr, "", false},
        {"another program", "C:\\Games\\Duskmere", nullptr, "\"C:\\Games\\Duskmere\\Other.exe\" /w", false},
        {"no value", "C:\\Games\\Duskmere", nullptr, nullptr, false},
        {"no folder and the empty text", nullptr, nullptr, "", false},
    };
    for (const Case& c : cases)
    {
        // Without this the installer's case would still find the AppPath of the case before it.
        CProductKeys::Clear();
        if (c.appPath)
            CProductKeys::SetAppPath(c.appPath);
        if (c.installLocation)
            CProductKeys::SetInstallLocation("_is1", c.installLocation, true);
        // A case without a value has to delete it, or the text of the previous case would be
        // judged again.
        if (c.stored)
            m_Run.Set(c.stored);
        else
            m_Run.Delete();
        EXPECT_EQ(c.checked, CheckedAtStart()) << c.what;
    }
}

TEST_F(SettingsOutside, AClickWritesAtOnceAndCancelKeepsIt)
{
    CProductKeys::SetAppPath("C:\\Games\\Duskmere");
    m_Run.Delete();
    {
        // The block ends this run before the second dialog opens.
        CDialogRun run(m_Key.Path());
        const CDialogDriver dialog(run.Window());
        ASSERT_TRUE(dialog.Window());
        EXPECT_FALSE(dialog.Checked(IDC_RUN_AT_STARTUP));
        dialog.Click(IDC_RUN_AT_STARTUP);
        EXPECT_TRUE(dialog.Checked(IDC_RUN_AT_STARTUP));
        // Read while the dialog is still open: the click itself writes, with no OK needed.
        EXPECT_EQ(kCommand, m_Run.Get());
        dialog.Click(IDCANCEL);
        ASSERT_TRUE(run.Ended(20000));
    }
    EXPECT_EQ(kCommand, m_Run.Get());
    {
        // The second dialog has only the stored value to go by, so a checked box proves that the
        // first click reached the registry.
        CDialogRun run(m_Key.Path());
        const CDialogDriver dialog(run.Window());
        ASSERT_TRUE(dialog.Window());
        EXPECT_TRUE(dialog.Checked(IDC_RUN_AT_STARTUP));
        dialog.Click(IDC_RUN_AT_STARTUP);
        EXPECT_FALSE(dialog.Checked(IDC_RUN_AT_STARTUP));
        EXPECT_EQ("", m_Run.Get()) << "off is the empty text, not a deleted value";
        dialog.Click(IDCANCEL);
        ASSERT_TRUE(run.Ended(20000));
    }
}

TEST_F(SettingsOutside, WithoutAFolderAClickLeavesTheBoxClear)
{
    // No folder is set, so there is no command this text could equal, and the box starts clear.
    m_Run.Set("\"C:\\Old\\Duskmere 3D Screensaver.exe\" /w");
    CDialogRun run(m_Key.Path());
    const CDialogDriver dialog(run.Window());
    ASSERT_TRUE(dialog.Window());
    EXPECT_FALSE(dialog.Checked(IDC_RUN_AT_STARTUP));
    // The click cannot switch autostart on without a command, so the box falls back to clear. It
    // still writes: the old text is replaced by the empty one.
    dialog.Click(IDC_RUN_AT_STARTUP);
    EXPECT_FALSE(dialog.Checked(IDC_RUN_AT_STARTUP));
    EXPECT_EQ("", m_Run.Get());
    dialog.Click(IDCANCEL);
    ASSERT_TRUE(run.Ended(20000));
}

namespace
{
// The prefix's https handler replaced by a copy of the command recorder.
class CHttpsHandlerDouble
{
public:
    // The shell reads the command of a scheme from the default value of this key, hence the empty
    // name. The former command is saved here before the constructor's body replaces it.
    CHttpsHandlerDouble() : m_Handler(HKEY_CLASSES_ROOT, "https\\shell\\open\\command", "")
    {
        m_Program = m_Folder.File("browser.exe");
        CopyFileA(BuildFile(DUSKMERE_COMMAND_RECORDER).c_str(), m_Program.c_str(), FALSE);
        // The shell puts the address in place of %1; the quotes keep it one argument and let the
        // tests find where it ends.
        m_Handler.Set("\"" + m_Program + "\" \"%1\"");
    }
    // The command line the handler was started with; empty when it was not within the time.
    std::string TakeCommandLine()
    {
        std::string line;
        if (!WaitForFileContent(m_Program + ".txt", 20000, line))
            return std::string();
        // The file is removed once read, so that the next call waits for a new start and cannot
        // return the previous address.
        DeleteFileA((m_Program + ".txt").c_str());
        return line;
    }

private:
    // Members go in reverse order, so the real handler is back in place before the folder holding
    // the double is released.
    CTempFolder m_Folder;
    std::string m_Program;
    CSavedValue m_Handler;
};
} // namespace

TEST_F(SettingsOutside, TheLinkOpensTheSiteOfTheLanguage)
{
    CHttpsHandlerDouble handler;
    struct Case
    {
        const char* language; // stored Language; null: none
        std::string address;
    };
    // Polish has no site of its own and gets the same address as English.
    const Case cases[] = {
        {"de", "https://de.korvane.example?source=duskmere&url=settings_more"},
        {"fr", "https://fr.korvane.example?source=duskmere&url=settings_more"},
        {"ru", "https://ru.korvane.example?source=duskmere&url=settings_more"},
        {"en", "https://www.korvane.example?source=duskmere&url=settings_more"},
        {"pl", "https://www.korvane.example?source=duskmere&url=settings_more"},
    };
    // Alternates between the two ways to follow the link: de, ru and pl by the control's
    // notification, fr and en by the command message.
    bool byNotification = true;
    for (const Case& c : cases)
    {
        // The language has to be stored before the dialog opens, as each case reads it through a
        // new one.
        WriteRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Language", (std::string("3: ") + c.language).c_str(), true);
        CDialogRun run(m_Key.Path());
        const CDialogDriver dialog(run.Window());
        ASSERT_TRUE(dialog.Window());
        if (byNotification)
        {
            // A hand-made click notification. SendMessage returns only after the dialog has
            // handled it, so a local structure is enough. NM_CLICK is negative, hence the cast.
            NMHDR click = {dialog.Control(IDC_MORE_LINK), IDC_MORE_LINK, static_cast<UINT>(NM_CLICK)};
            SendMessageA(dialog.Window(), WM_NOTIFY, IDC_MORE_LINK, reinterpret_cast<LPARAM>(&click));
        }
        else
            SendMessageA(dialog.Window(), WM_COMMAND, MAKEWPARAM(IDC_MORE_COMMAND, 0), 0);
        byNotification = !byNotification;
        const std::string line = handler.TakeCommandLine();
        // The quotes belong to the search: they show that the address is the complete argument,
        // with nothing before or after it.
        EXPECT_NE(std::string::npos, line.find("\"" + c.address + "\"")) << c.language << ": " << line;
        dialog.Click(IDCANCEL);
        ASSERT_TRUE(run.Ended(20000));
    }
}

TEST_F(SettingsOutside, TheSitesAndTheLinkNameAreSettingsOfTheProduct)
{
    CHttpsHandlerDouble handler;
    m_Maker.SetText("WebSiteMain", "https://screensavers.example");
    m_Maker.SetText("WebSiteName", "Screensavers");
    CDialogRun run(m_Key.Path());
    const CDialogDriver dialog(run.Window());
    ASSERT_TRUE(dialog.Window());
    // Only the name shows in the link text; the address appears when the link is followed.
    EXPECT_EQ("More screensavers at <a>Screensavers</a>", dialog.Text(IDC_MORE_LINK));
    SendMessageA(dialog.Window(), WM_COMMAND, MAKEWPARAM(IDC_MORE_COMMAND, 0), 0);
    EXPECT_NE(std::string::npos,
              handler.TakeCommandLine().find("\"https://screensavers.example?source=duskmere&url=settings_more\""));
    dialog.Click(IDCANCEL);
    ASSERT_TRUE(run.Ended(20000));
}

TEST_F(SettingsOutside, NoPageViewWhileTheStatisticsAreOff)
{
    // Drops a sender left by an earlier test, so that one found below could only come from this
    // dialog.
    ShellSender().reset();
    CDialogRun run(m_Key.Path());
    const CDialogDriver dialog(run.Window());
    ASSERT_TRUE(dialog.Window());
    EXPECT_FALSE(ShellSender());
    dialog.Click(IDCANCEL);
    ASSERT_TRUE(run.Ended(20000));
}

TEST_F(SettingsOutside, ThePageViewTheLinkAndTheEndOfTheRealShell)
{
    CHttpsHandlerDouble handler;
    CTempFolder folder;
    const CRecorder recorder("http", folder);
    ASSERT_NE(0, recorder.Port());
    // Must come before the start of the process, which reads the settings by itself. The https
    // double works there too, because it lives in the registry.
    PointAnalyticsAt(m_Maker, recorder.Port());
    // "/c" is the switch with which Windows asks a screensaver for its settings dialog.
    CProcess shell("\"" + ShellProgram() + "\" /c");
    ASSERT_TRUE(shell.Started());
    // "#32770" is the window class of standard Windows dialogs.
    const HWND window = WaitForProcessWindow(shell.Id(), "#32770", 30000);
    ASSERT_TRUE(window);
    // The sender follows each page view with its "ScreenView" event.
    const std::vector<QueryFields> opened = RecordedEvents(recorder, 2);
    ASSERT_EQ("page_view ScreenView", Names(opened));
    const std::string screen =
        std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" + std::to_string(GetSystemMetrics(SM_CYSCREEN));
    // The values are compared as they were sent, so the slash in the page name is still encoded.
    EXPECT_FIELDS(opened[0], {{"en", "page_view"},
                              {"dl", "Duskmere%2FSettings"},
                              {"sr", screen},
                              {"up.app_name", "Duskmere"},
                              {"up.app_version", "1.1.2"},
                              {"up.language", "en"},
                              {"upn.screen_count", "1"},
                              {"up.screen_size", screen},
                              {"up.screen_size2", "<none>"}});
    // The system version differs between machines, so only its presence is checked.
    EXPECT_NE("<none>", Field(opened[0], "up.os_version"));

    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_MORE_COMMAND, 0), 0);
    // Waiting for the handler before cancelling makes sure the click was dealt with while the
    // dialog was open.
    EXPECT_NE(std::string::npos, handler.TakeCommandLine().find("https://www.korvane.example"));
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(0u, shell.WaitForExit(30000));
    // Read after the exit, since "end" is sent only then. The recorder returns the events from the
    // start, so the first two are listed again.
    EXPECT_EQ("page_view ScreenView VisitWebsiteClicked end", Names(RecordedEvents(recorder, 4)));
}

TEST_F(SettingsOutside, ThePlaylistButtonOpensTheTranslatedPlaylistOwnedByTheDialog)
{
    WriteRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Language", "3: de", true);
    WriteRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "UsePlaylist", "2: 1", true);
    CTempFolder music;
    ASSERT_TRUE(music.Write("Abendlied.ogg", "a"));
    ASSERT_TRUE(music.Write("Waldweg.ogg", "w"));
    // Each path ends with a line break, the last one too; the count of 2 below shows that this
    // adds no empty row.
    WriteRegistryString(HKEY_LOCAL_MACHINE, kProductKey, "PlayList",
                        (music.File("Abendlied.ogg") + "\n" + music.File("Waldweg.ogg") + "\n").c_str(), true);
    CDialogRun run(m_Key.Path());
    const CDialogDriver dialog(run.Window());
    ASSERT_TRUE(dialog.Window());
    ASSERT_TRUE(dialog.Enabled(IDC_EDIT_PLAYLIST));
    // Posted, not sent: a sent click would return only when the button's handler does, and a modal
    // playlist would hold the test there.
    PostMessageA(dialog.Control(IDC_EDIT_PLAYLIST), BM_CLICK, 0, 0);
    const HWND playlist = run.OwnedBox(dialog.Window());
    ASSERT_TRUE(playlist) << "no playlist dialog owned by the settings dialog";
    EXPECT_EQ("Wiedergabeliste", WindowText(playlist));
    EXPECT_EQ("Entfernen", WindowText(GetDlgItem(playlist, IDC_PLAYLIST_REMOVE)));
    EXPECT_EQ("Abbrechen", WindowText(GetDlgItem(playlist, IDCANCEL)));
    EXPECT_EQ(2, SendMessageA(GetDlgItem(playlist, IDC_PLAYLIST_LIST), LVM_GETITEMCOUNT, 0, 0));

    RECT rect = {};
    GetWindowRect(playlist, &rect);
    // Lets the new dialog paint before the screen is captured.
    PumpMessages(300);
    const CPicture picture = CaptureScreen(rect);
    SavePicture(picture, "playlist-dialog.png");
    ASSERT_GT(picture.width, 200);
    // The list's white face inside the grey dialog: both colours are there.
    const auto count = [&](uint32_t colour) { return std::count(picture.pixels.begin(), picture.pixels.end(), colour); };
    // More than a quarter of the pixels must be white: for a 400 by 300 picture, over 30000 of
    // 120000.
    EXPECT_GT(count(0xFFFFFF), static_cast<long>(picture.pixels.size() / 4));
    EXPECT_GT(count(GetSysColor(COLOR_BTNFACE) & 0xFFFFFF), 0);

    // Cancel goes to the playlist alone; the checks below make sure it closes without taking its
    // owner along.
    PostMessageA(playlist, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    PumpMessages(300);
    EXPECT_FALSE(IsWindow(playlist));
    EXPECT_TRUE(IsWindow(dialog.Window())) << "the settings dialog stays";
    dialog.Click(IDCANCEL);
    ASSERT_TRUE(run.Ended(20000));
}
