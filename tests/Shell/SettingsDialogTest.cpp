// The settings dialog driven by real messages (BM_CLICK, TBM_SETPOS with WM_HSCROLL, CB_SETCURSEL
// with CBN_SELENDOK), in-process on a throw-away key and through the real .scr on the product
// key; what OK saves is read back by the 64-bit settings tree. Then its looks: every text
// translated and within its control in each language the code page can show, and a picture.
#include "CrossProgram.h"
#include "D3DApplication/GraphicsQuality.h"
#include "D3DApplication/SettingsTable.h"
#include "DialogRun.h"
#include "RendererNotification.h"
#include "SettingsDlg.h"
#include "ShellModule.h"
#include "ShellTestSupport.h"
#include "TempRegistryKey.h"
#include "Utils/LanguageTable.h"
#include "Utils/Registry.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

namespace
{
std::string ReadTree(const std::string& keyPath)
{
    // The dump comes from another program that reads the registry afresh, so it shows what was
    // really written and not what the dialog still holds in memory.
    return ReadTreeInProgram(WindowsPath(DUSKMERE_RENDERER_UTILS_TESTS), keyPath);
}

void Store(const std::string& keyPath, const char* name, const char* stored)
{
    // The stored form is a kind, a colon, a space and the value: "2: 50" for a number, "3: de" for
    // a text. The dumps write the same without the space, "2:50" and "3:de".
    WriteRegistryString(HKEY_LOCAL_MACHINE, keyPath.c_str(), name, stored, true);
}

// The "name=kind:value" line of one entry in a dump; empty when it is not there.
std::string DumpLine(const std::string& dump, const std::string& name)
{
    // A name counts only at the start of a line and with "=" right after it, so "UseDesktopRes"
    // does not find "UseDesktopRes0". In "A=2:1\nAB=2:0\n" the line feed before "AB" is at 5, so
    // its line starts at 6. The first line has no line feed before it and is compared on its own.
    const size_t at = dump.find("\n" + name + "=") != std::string::npos ? dump.find("\n" + name + "=") + 1
                      : dump.compare(0, name.size() + 1, name + "=") == 0 ? 0
                                                                           : std::string::npos;
    // Without a closing line feed the count becomes huge and substr simply runs to the end of the
    // dump.
    return at == std::string::npos ? std::string() : dump.substr(at, dump.find('\n', at) - at);
}

using CDialogRun = CModalDialogRun<CSettingsDlg>;

// Global because a window procedure is a plain function with no access to the test's locals. The
// test that uses it sets it to 0 first.
int g_ReloadsReceived = 0;

LRESULT CALLBACK CountReloads(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Windows hands out the same number for the same text to every program in the session. It is
    // known only at run time, so it cannot be a case label.
    if (message == RegisterWindowMessageA(kReloadSettingsMessage))
        ++g_ReloadsReceived;
    return DefWindowProcA(window, message, wParam, lParam);
}

struct ExpectedEntry
{
    const char* name;
    // Kind and value as dumped, such as "2:50". An empty string means that the entry must not be
    // in the registry at all.
    std::string line;
};

class SettingsDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        // The table comes first, because the captions and value texts that the tests compare are
        // taken from it.
        ASSERT_TRUE(LoadShellLanguageTable());
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    void TearDown() override { CoUninitialize(); }

    // The hardware's default quality, as the dialog works it out.
    int32_t DefaultQuality() const
    {
        // Cleared so that without Direct3D the choice is made from a shader version of 0 and not
        // from chance memory.
        D3DCAPS9 caps = {};
        if (IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION))
        {
            direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
            direct3d->Release();
        }
        // The expected quality follows the machine that the tests run on. The key matters too,
        // since the monitor stored there picks the adapter whose memory is asked.
        return ChooseGraphicsQuality(caps.PixelShaderVersion, GetVideoMemorySize(m_Key.Path()));
    }
    void ExpectStored(const std::vector<ExpectedEntry>& entries)
    {
        // One dump serves all the entries, as each dump means starting the other program.
        const std::string dump = ReadTree(m_Key.Path());
        for (const ExpectedEntry& entry : entries)
            EXPECT_EQ(entry.line.empty() ? "" : std::string(entry.name) + "=" + entry.line, DumpLine(dump, entry.name))
                << dump;
    }

    CTempRegistryKey m_Key;
};
} // namespace

TEST_F(SettingsDialog, DefaultsShowAndOkSavesThem)
{
    // Quality 4 is the one that ticks the box. It also enables the antialiasing slider and starts
    // it at "4x"; with any other quality the slider is disabled and reads "Off".
    const int32_t quality = DefaultQuality();
    CDialogRun run(m_Key.Path());
    const CDialogDriver dialog(run.Window());
    ASSERT_TRUE(dialog.Window());
    EXPECT_EQ("Duskmere 3D Screensaver 1.1 Configuration", dialog.Caption());
    EXPECT_TRUE(dialog.Checked(IDC_BLACK_SCREENS));
    // The box shows the opposite of the stored "DisableOnMouseActivate": it is clear here, and OK
    // saves that entry as 1.
    EXPECT_FALSE(dialog.Checked(IDC_EXIT_ON_MOUSE));
    EXPECT_EQ(50, dialog.Position(IDC_MUSIC_SLIDER));
    EXPECT_EQ("50%", dialog.Text(IDC_MUSIC_TEXT));
    EXPECT_EQ("50%", dialog.Text(IDC_SOUNDS_TEXT));
    EXPECT_EQ(quality == 4, dialog.Checked(IDC_HIGH_QUALITY));
    EXPECT_EQ(quality == 4 ? "4x" : "Off", dialog.Text(IDC_ANTIALIASING_TEXT));
    EXPECT_EQ(quality == 4, dialog.Enabled(IDC_ANTIALIASING_SLIDER));
    EXPECT_FALSE(dialog.Checked(IDC_PLAY_MY_MUSIC));
    EXPECT_FALSE(dialog.Enabled(IDC_EDIT_PLAYLIST));
    // The items are English, German, French and Russian, in this order; other tests choose them by
    // their index from 0 to 3.
    ASSERT_EQ(4, dialog.ItemCount(IDC_LANGUAGE_LIST));
    EXPECT_EQ(0, dialog.Selected(IDC_LANGUAGE_LIST));
    // Wine has one adapter: one monitor item, the list and the blank-screen box disabled.
    EXPECT_EQ(1, dialog.ItemCount(IDC_MONITOR_LIST));
    EXPECT_EQ(0, dialog.Selected(IDC_MONITOR_LIST));
    EXPECT_FALSE(dialog.Enabled(IDC_MONITOR_LIST));
    EXPECT_FALSE(dialog.Enabled(IDC_BLACK_SCREENS));

    dialog.Click(IDOK);
    ASSERT_TRUE(run.Ended(20000));
    // The whole "kind:value" is compared, so a number saved as a text would fail. The last four
    // names must be absent: OK does not write a language, playlist, monitor or per-monitor entry
    // that nobody chose.
    ExpectStored({
        {"EnableMultiMonitorMode", "2:1"}, {"ShowBlackScreens", "2:1"}, {"ShowFPS", "2:0"},
        {"GammaControl", "2:50"}, {"DisableOnMouseActivate", "2:1"}, {"SoundsVolumePercentage", "2:50"},
        {"MusicVolumePercentage", "2:50"}, {"DisableSound", "2:0"}, {"DisableMusic", "2:0"},
        {"MonitorAspectRatio", "2:4"}, {"WidescreenMode", "2:0"}, {"GraphicsQuality", "2:" + std::to_string(quality)},
        {"UseDesktopRes", "2:1"}, {"ModeFormat", "2:22"}, {"AntialisingLevel", quality == 4 ? "2:2" : "2:0"},
        {"Language", ""}, {"UsePlaylist", ""}, {"CurMonitor", ""}, {"UseDesktopRes0", ""},
    });
}

// The table drives the dialog: OK on an empty key stores its shell defaults and nothing else. The
// 64-bit tree builds the same table, and its scene application reads an empty key as the shell
// stores it, wherever the shell stores a value.
TEST_F(SettingsDialog, OkOnAnEmptyKeyStoresTheTablesDefaultsAsTheRendererReadsThem)
{
    const int32_t quality = DefaultQuality();
    Node table;
    // The quality is passed in as a function, so the table takes the value worked out above for
    // this machine.
    DeclareDefaults(table, SettingsProgram::kShell, [quality] { return quality; });
    const std::string expected = DumpTree(table);
    DeleteNodeTree(&table);
    CDialogRun run(m_Key.Path());
    const CDialogDriver dialog(run.Window());
    ASSERT_TRUE(dialog.Window());
    dialog.Click(IDOK);
    ASSERT_TRUE(run.Ended(20000));
    const std::string stored = ReadTree(m_Key.Path());
    // The two dumps must be equal as a whole, so an entry too many fails just as a missing or a
    // different one does.
    EXPECT_EQ(expected, stored);

    const std::string renderer =
        ReadFromProgram(WindowsPath(DUSKMERE_RENDERER_APP_TESTS),
                        L"SettingsTableAcrossPrograms.RendererDefaults", {}, kRendererDefaultsFileVariable);
    // The renderer's answer has two parts: its settings table, then the separator, then the tree
    // that it reads from an empty key.
    const size_t split = renderer.find(kDumpSeparator);
    ASSERT_NE(std::string::npos, split) << renderer;
    EXPECT_EQ(DumpSettingsTable(), renderer.substr(0, split)) << "one table in both trees";
    // The line feed put in front lets the first line be found like the others, as "\n" + line +
    // "\n". Searching for whole lines keeps "X=2:1" from matching "X=2:10".
    const std::string rendererTree = "\n" + renderer.substr(split + strlen(kDumpSeparator));
    std::istringstream lines(stored);
    // This runs one way only: each stored line must be in the renderer's tree, which may hold
    // entries that the shell does not store.
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(std::string::npos, rendererTree.find("\n" + line + "\n")) << line << " in" << rendererTree;
}

TEST_F(SettingsDialog, StoredValuesShowInTheStoredLanguage)
{
    Store(m_Key.Path(), "ShowBlackScreens", "2: 0");
    Store(m_Key.Path(), "DisableOnMouseActivate", "2: 0");
    Store(m_Key.Path(), "MusicVolumePercentage", "2: 0");
    Store(m_Key.Path(), "SoundsVolumePercentage", "2: 1");
    Store(m_Key.Path(), "UsePlaylist", "2: 1");
    Store(m_Key.Path(), "GraphicsQuality", "2: 4");
    Store(m_Key.Path(), "AntialisingLevel", "2: 3");
    Store(m_Key.Path(), "Language", "3: de");
    CDialogRun run(m_Key.Path());
    const CDialogDriver dialog(run.Window());
    ASSERT_TRUE(dialog.Window());
    EXPECT_EQ("Duskmere 3D Screensaver 1.1 Einstellungen", dialog.Caption());
    EXPECT_FALSE(dialog.Checked(IDC_BLACK_SCREENS));
    EXPECT_TRUE(dialog.Checked(IDC_EXIT_ON_MOUSE));
    // A volume of 0 is shown as the translated word for off, while 1 already reads "1%".
    EXPECT_EQ("Aus", dialog.Text(IDC_MUSIC_TEXT));
    EXPECT_EQ("1%", dialog.Text(IDC_SOUNDS_TEXT));
    EXPECT_TRUE(dialog.Checked(IDC_PLAY_MY_MUSIC));
    EXPECT_TRUE(dialog.Enabled(IDC_EDIT_PLAYLIST));
    EXPECT_TRUE(dialog.Checked(IDC_HIGH_QUALITY));
    // The slider's positions 0 to 3 stand for off, 2x, 4x and 8x, so the stored 3 reads "8x".
    EXPECT_EQ(3, dialog.Position(IDC_ANTIALIASING_SLIDER));
    EXPECT_EQ("8x", dialog.Text(IDC_ANTIALIASING_TEXT));
    EXPECT_EQ(1, dialog.Selected(IDC_LANGUAGE_LIST));
    // Item texts are compared as wide strings, because the Russian name cannot be written in a
    // Western code page.
    EXPECT_EQ(L"Deutsch", dialog.ItemText(IDC_LANGUAGE_LIST, 1));
    EXPECT_EQ("Abbrechen", dialog.Text(IDCANCEL));
}

TEST_F(SettingsDialog, EditsReachTheRendererTreeOnOk)
{
    // A stored quality of 4 makes the antialiasing slider usable whatever the hardware's default
    // would be.
    Store(m_Key.Path(), "GraphicsQuality", "2: 4");
    // OK must write its own entries without clearing the key, so this one has to come through
    // unchanged.
    Store(m_Key.Path(), "Unrelated", "3: kept");
    CDialogRun run(m_Key.Path());
    const CDialogDriver dialog(run.Window());
    ASSERT_TRUE(dialog.Window());
    dialog.Click(IDC_EXIT_ON_MOUSE);
    dialog.Click(IDC_PLAY_MY_MUSIC);
    EXPECT_TRUE(dialog.Enabled(IDC_EDIT_PLAYLIST));
    dialog.Slide(IDC_MUSIC_SLIDER, 30);
    EXPECT_EQ("30%", dialog.Text(IDC_MUSIC_TEXT));
    dialog.Slide(IDC_SOUNDS_SLIDER, 0);
    EXPECT_EQ("Off", dialog.Text(IDC_SOUNDS_TEXT));
    dialog.Slide(IDC_ANTIALIASING_SLIDER, 1);
    EXPECT_EQ("2x", dialog.Text(IDC_ANTIALIASING_TEXT));
    // Item 3 is Russian, which is saved by its code "ru" and not by its index.
    dialog.Choose(IDC_LANGUAGE_LIST, 3);
    EXPECT_EQ("Duskmere 3D Screensaver 1.1 Configuration", dialog.Caption()) << "texts change at the next opening";
    dialog.Click(IDOK);
    ASSERT_TRUE(run.Ended(20000));
    ExpectStored({
        {"DisableOnMouseActivate", "2:0"}, {"UsePlaylist", "2:1"}, {"MusicVolumePercentage", "2:30"},
        {"SoundsVolumePercentage", "2:0"}, {"AntialisingLevel", "2:1"}, {"GraphicsQuality", "2:4"},
        {"Language", "3:ru"}, {"Unrelated", "3:kept"},
    });
    EXPECT_EQ("ru", GetLanguageCode(m_Key.Path()));
}

TEST_F(SettingsDialog, CancelWritesNothing)
{
    Store(m_Key.Path(), "MusicVolumePercentage", "2: 20");
    // Comparing whole dumps catches any entry that was written, not only the ones edited below.
    const std::string before = ReadTree(m_Key.Path());
    for (bool closeBox : {false, true})
    {
        CDialogRun run(m_Key.Path());
        const CDialogDriver dialog(run.Window());
        ASSERT_TRUE(dialog.Window());
        // A slider, a box and a list are changed, so all three kinds of edit are pending when the
        // dialog is closed.
        dialog.Slide(IDC_MUSIC_SLIDER, 90);
        dialog.Click(IDC_EXIT_ON_MOUSE);
        dialog.Choose(IDC_LANGUAGE_LIST, 2);
        if (closeBox)
            SendMessageA(dialog.Window(), WM_CLOSE, 0, 0);
        else
            dialog.Click(IDCANCEL);
        ASSERT_TRUE(run.Ended(20000));
        EXPECT_EQ(before, ReadTree(m_Key.Path()));
    }
}

TEST_F(SettingsDialog, QualityBoxPutsTheAntialiasingAsideAndBack)
{
    struct Case
    {
        const char* quality;
        const char* level;
        bool checked;  // at opening
        int position;  // of the slider at opening
        int restored;  // after the box is clicked once or twice
    };
    // In the first row the box starts ticked: one click moves the slider from 3 to 0, the next
    // brings 3 back. In the second it starts clear with the slider at 0, yet the stored 2 is
    // remembered and returns with the first click.
    const Case cases[] = {
        {"2: 4", "2: 3", true, 3, 3},
        {"2: 0", "2: 2", false, 0, 2},
    };
    for (const Case& test : cases)
    {
        Store(m_Key.Path(), "GraphicsQuality", test.quality);
        Store(m_Key.Path(), "AntialisingLevel", test.level);
        CDialogRun run(m_Key.Path());
        const CDialogDriver dialog(run.Window());
        ASSERT_TRUE(dialog.Window());
        EXPECT_EQ(test.checked, dialog.Checked(IDC_HIGH_QUALITY)) << test.quality;
        EXPECT_EQ(test.position, dialog.Position(IDC_ANTIALIASING_SLIDER)) << test.quality;
        EXPECT_EQ(test.checked, dialog.Enabled(IDC_ANTIALIASING_SLIDER)) << test.quality;
        EXPECT_EQ(test.checked, dialog.Enabled(IDC_ANTIALIASING_TEXT)) << test.quality;
        // Only the row that opens ticked needs this extra click. Both rows are then in the same
        // state, and the click after the branch turns the quality on.
        if (test.checked)
        {
            dialog.Click(IDC_HIGH_QUALITY);
            EXPECT_EQ(0, dialog.Position(IDC_ANTIALIASING_SLIDER));
            EXPECT_EQ("Off", dialog.Text(IDC_ANTIALIASING_TEXT));
            EXPECT_FALSE(dialog.Enabled(IDC_ANTIALIASING_SLIDER));
        }
        else
            EXPECT_EQ("Off", dialog.Text(IDC_ANTIALIASING_TEXT));
        dialog.Click(IDC_HIGH_QUALITY);
        EXPECT_TRUE(dialog.Checked(IDC_HIGH_QUALITY));
        EXPECT_EQ(test.restored, dialog.Position(IDC_ANTIALIASING_SLIDER)) << test.quality;
        EXPECT_EQ(test.restored == 3 ? "8x" : "4x", dialog.Text(IDC_ANTIALIASING_TEXT)) << test.quality;
        EXPECT_TRUE(dialog.Enabled(IDC_ANTIALIASING_SLIDER));
        dialog.Click(IDOK);
        ASSERT_TRUE(run.Ended(20000));
        // Both rows end with the box ticked, so quality 4 is saved even where 0 was stored.
        ExpectStored({{"GraphicsQuality", "2:4"}, {"AntialisingLevel", "2:" + std::to_string(test.restored)}});
    }
}

TEST_F(SettingsDialog, StoredLanguageSelectsItsItem)
{
    struct Case
    {
        const char* stored; // nullptr: none
        const char* code;
        int item;
        const wchar_t* name;
    };
    // Only the exact code as a text counts. Capitals, a trailing space, a missing kind and a
    // number all fall back to English, even "2: 3", although 3 is the index of Russian.
    const Case cases[] = {
        {"3: ru", "ru", 3, L"Русский"}, {"3: fr", "fr", 2, L"Francais"}, {"3: de", "de", 1, L"Deutsch"},
        {"3: RU", "en", 0, L"English"}, {"3: ru ", "en", 0, L"English"}, {"ru", "en", 0, L"English"},
        {"2: 3", "en", 0, L"English"},   {nullptr, "en", 0, L"English"},
    };
    for (const Case& test : cases)
    {
        // A new key for each row, so that the row without a stored value really has none left from
        // the row before.
        CTempRegistryKey key;
        if (test.stored)
            Store(key.Path(), "Language", test.stored);
        EXPECT_EQ(test.code, GetLanguageCode(key.Path())) << (test.stored ? test.stored : "none");
        CDialogRun run(key.Path());
        const CDialogDriver dialog(run.Window());
        ASSERT_TRUE(dialog.Window());
        EXPECT_EQ(test.item, dialog.Selected(IDC_LANGUAGE_LIST)) << (test.stored ? test.stored : "none");
        EXPECT_EQ(std::wstring(test.name), dialog.ItemText(IDC_LANGUAGE_LIST, test.item));
        dialog.Click(IDCANCEL);
    }
}

TEST_F(SettingsDialog, StoredValuesBeyondTheControlsAreSavedAsShown)
{
    Store(m_Key.Path(), "CurMonitor", "2: 7");
    Store(m_Key.Path(), "MusicVolumePercentage", "2: 250");
    Store(m_Key.Path(), "SoundsVolumePercentage", "2: -5");
    // Needed for the level below: with another quality the slider would stand at 0 whatever was
    // stored.
    Store(m_Key.Path(), "GraphicsQuality", "2: 4");
    Store(m_Key.Path(), "AntialisingLevel", "2: 9");
    CDialogRun run(m_Key.Path());
    const CDialogDriver dialog(run.Window());
    ASSERT_TRUE(dialog.Window());
    EXPECT_EQ(100, dialog.Position(IDC_MUSIC_SLIDER));
    EXPECT_EQ("100%", dialog.Text(IDC_MUSIC_TEXT));
    EXPECT_EQ(0, dialog.Position(IDC_SOUNDS_SLIDER));
    EXPECT_EQ(3, dialog.Position(IDC_ANTIALIASING_SLIDER));
    EXPECT_EQ(0, dialog.Selected(IDC_MONITOR_LIST));
    dialog.Click(IDOK);
    ASSERT_TRUE(run.Ended(20000));
    // The values are saved as the controls limited them: 250 becomes 100, -5 becomes 0, level 9
    // becomes 3, and monitor 7 becomes the only one, 0.
    ExpectStored({{"CurMonitor", "2:0"}, {"MusicVolumePercentage", "2:100"}, {"SoundsVolumePercentage", "2:0"},
                  {"AntialisingLevel", "2:3"}});
}

TEST_F(SettingsDialog, FailingSaveShowsTheBoxStillNotifiesAndCloses)
{
    // A listener of the renderer's class in this thread stands in for a running renderer.
    g_ReloadsReceived = 0;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CountReloads;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kRendererWindowClass;
    RegisterClassA(&windowClass);
    // A top-level window, though never shown: neither a search by class name with FindWindow nor a
    // broadcast message reaches a child window.
    const HWND renderer = CreateWindowExA(0, kRendererWindowClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                          nullptr, nullptr);

    CDialogRun run(m_Key.Path() + "\\" + std::string(300, 'x')); // a name the registry refuses
    const CDialogDriver dialog(run.Window());
    ASSERT_TRUE(dialog.Window());
    PostMessageA(dialog.Control(IDOK), BM_CLICK, 0, 0); // the box blocks the click until it is closed
    const HWND box = run.OwnedBox(dialog.Window());
    ASSERT_TRUE(box) << "no error box";
    EXPECT_EQ("Error!", WindowText(box));
    const std::vector<std::string> texts = ChildTexts(box);
    // The box's button is a child with a text as well, so the message is looked for among all the
    // children's texts.
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(),
                                     "Error writing to the system registry. Please NOTE: You need to have sufficient "
                                     "administrative rights to run this program successfully."));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(run.Ended(20000));
    // A notification that was posted is delivered only when this thread handles its messages, so
    // they are pumped before the count is read.
    PumpMessages(200);
    EXPECT_EQ(1, g_ReloadsReceived);
    // The window has to go first, as a class cannot be unregistered while one of its windows
    // exists.
    DestroyWindow(renderer);
    UnregisterClassA(kRendererWindowClass, GetModuleHandleA(nullptr));
}

// Wine has one monitor: the test fills two table entries, then the list runs on the real box.
TEST_F(SettingsDialog, MonitorListOffersEachMonitorAndTheMultiMonitorChoices)
{
    struct Case
    {
        UINT groupSize;
        int32_t multiMonitor;
        int expectedItems;
        int selected;
        bool blankScreensEnabled;
    };
    // Two adapters in the group give two monitors and two multi-monitor items. With monitor 1
    // stored, multi-monitor mode selects item 2 + 1 = 3 and the plain mode item 1. A group of one
    // offers no multi-monitor items, so item 1 is selected although the mode is stored as on.
    const Case cases[] = {{2, 1, 4, 3, false}, {2, 0, 4, 1, true}, {1, 1, 2, 1, true}};
    for (const Case& test : cases)
    {
        CDialogRun run(m_Key.Path());
        const CDialogDriver dialog(run.Window());
        ASSERT_TRUE(dialog.Window());
        CSettingsDlg& settings = run.Dialog();
        // The dialog has already filled its list from the real hardware. Its fields are replaced
        // here, and FillMonitorList then has to rebuild the list without keeping old items.
        lstrcpyA(settings.monitors[0].name, "Left");
        lstrcpyA(settings.monitors[1].name, "Right");
        settings.monitorCount = 2;
        settings.caps.NumberOfAdaptersInGroup = test.groupSize;
        settings.settings.At("EnableMultiMonitorMode") = SettingValue(test.multiMonitor);
        settings.settings.At("CurMonitor") = SettingValue(1);
        settings.FillMonitorList();

        ASSERT_EQ(test.expectedItems, dialog.ItemCount(IDC_MONITOR_LIST)) << test.groupSize;
        EXPECT_EQ(L"Left", dialog.ItemText(IDC_MONITOR_LIST, 0));
        EXPECT_EQ(L"Right", dialog.ItemText(IDC_MONITOR_LIST, 1));
        if (test.expectedItems == 4)
        {
            EXPECT_EQ(L"Multi-monitor: Left master", dialog.ItemText(IDC_MONITOR_LIST, 2));
            EXPECT_EQ(L"Multi-monitor: Right master", dialog.ItemText(IDC_MONITOR_LIST, 3));
        }
        EXPECT_EQ(test.selected, dialog.Selected(IDC_MONITOR_LIST)) << test.groupSize;
        EXPECT_TRUE(dialog.Enabled(IDC_MONITOR_LIST));
        EXPECT_EQ(test.blankScreensEnabled, dialog.Enabled(IDC_BLACK_SCREENS)) << test.groupSize;
        // Filling the list only reads the mode: in the last row it stays 1 although the list has
        // no item for it.
        EXPECT_EQ(test.multiMonitor, settings.settings.At("EnableMultiMonitorMode").GetInt()) << "kept until a pick";

        // Where four items are shown, item 3 means multi-monitor mode with monitor 3 - 2 = 1 as
        // master. Where two are shown, the last is monitor 1 alone. Both store monitor 1, so the
        // mode is what tells them apart.
        dialog.Choose(IDC_MONITOR_LIST, test.expectedItems - 1); // the last item
        const bool pickedMulti = test.expectedItems == 4;
        EXPECT_EQ(pickedMulti ? 1 : 0, settings.settings.At("EnableMultiMonitorMode").GetInt());
        EXPECT_EQ(1, settings.settings.At("CurMonitor").GetInt());
        EXPECT_EQ(!pickedMulti, dialog.Enabled(IDC_BLACK_SCREENS));
        dialog.Choose(IDC_MONITOR_LIST, 0);
        EXPECT_EQ(0, settings.settings.At("EnableMultiMonitorMode").GetInt());
        EXPECT_EQ(0, settings.settings.At("CurMonitor").GetInt());
        dialog.Click(IDCANCEL);
    }
}

// ---------------------------------------------------------------------------------------------
// Through the real .scr on the prefix's product key.

TEST(SettingsThroughTheProgram, EditsOfTheShellReachTheRendererTree)
{
    // Declared before the program is started, so it is destroyed after the process object, when
    // nothing uses the product key any more.
    CProductKeys keys;
    Store(kProductKey, "Language", "3: fr");
    Store(kProductKey, "MusicVolumePercentage", "2: 20");
    CProcess shell("\"" + ShellProgram() + "\" /c");
    // "#32770" is the system's window class for dialogs. The program has 30 seconds to show one.
    const CDialogDriver dialog(WaitForProcessWindow(shell.Id(), "#32770", 30000));
    ASSERT_TRUE(dialog.Window());
    EXPECT_EQ("Configuration de Duskmere 3D Screensaver 1.1", dialog.Caption());
    EXPECT_EQ("20%", dialog.Text(IDC_MUSIC_TEXT));
    EXPECT_EQ("Annuler", dialog.Text(IDCANCEL));
    EXPECT_EQ(2, dialog.Selected(IDC_LANGUAGE_LIST));
    dialog.Slide(IDC_SOUNDS_SLIDER, 75);
    EXPECT_EQ("75%", dialog.Text(IDC_SOUNDS_TEXT));
    dialog.Click(IDC_EXIT_ON_MOUSE);
    dialog.Choose(IDC_LANGUAGE_LIST, 1);
    dialog.Click(IDOK);
    // The end of the program is awaited before the registry is read, as the dump could otherwise
    // be taken before the save.
    EXPECT_EQ(0u, shell.WaitForExit(20000));
    const std::string dump = ReadTree(kProductKey);
    EXPECT_EQ("SoundsVolumePercentage=2:75", DumpLine(dump, "SoundsVolumePercentage")) << dump;
    // This slider was not touched, so the stored 20 must survive the save.
    EXPECT_EQ("MusicVolumePercentage=2:20", DumpLine(dump, "MusicVolumePercentage"));
    EXPECT_EQ("DisableOnMouseActivate=2:0", DumpLine(dump, "DisableOnMouseActivate"));
    EXPECT_EQ("Language=3:de", DumpLine(dump, "Language"));
}

// ---------------------------------------------------------------------------------------------
// Looks: run again under the Cyrillic code page (ShellTestsCyrillic), where Russian can be shown.

namespace
{
// The template's texts that are translated (the value texts are replaced at start-up).
const char* const kTemplateTexts[] = {
    "Monitor selection:", "Show a blank screen on all monitors", "High quality graphics", "Antialiasing:",
    "Music:", "Sounds:", "Play my music", "Edit Playlist...", "Run at Windows startup", "Exit on mouse move",
    "Language:", "More screensavers at <a>Korvane</a>", "OK", "Cancel",
};
// Texts that read the same in a language.
const std::set<std::string> kSameInEveryLanguage = {"OK"};

std::vector<const char*> LanguagesOfThisCodePage()
{
    // Code page 1251 has the Russian letters but not the accented ones of German and French; the
    // Western code page is the other way round. English fits both.
    if (GetACP() == 1251)
        return {"en", "ru"};
    return {"en", "de", "fr"};
}

std::string WithoutMarkup(std::string text)
{
    for (const char* tag : {"<a>", "</a>"})
    {
        // Each pass removes one tag and searches again from the start until none is left: "More
        // screensavers at <a>Korvane</a>" becomes "More screensavers at Korvane". The tags are not
        // drawn, so they must not count in the width.
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag))
            text.erase(at, strlen(tag));
    }
    return text;
}

// The room a control gives its text: its client width, less the box of a check box.
LONG TextRoom(HWND control)
{
    RECT client;
    GetClientRect(control, &client);
    char name[64] = {};
    GetClassNameA(control, name, sizeof(name));
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    // The low style bits hold the button's type as one number and not as separate flags, so they
    // are masked and compared whole. Window class names ignore case, hence lstrcmpiA.
    const bool checkBox = lstrcmpiA(name, "Button") == 0 && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
    // A client area starts at 0, so its right edge is its width. For a check box 120 pixels wide
    // with a 13 pixel mark, 120 - 13 - 4 = 103 are left for the text.
    return client.right - (checkBox ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 0);
}

LONG TextWidth(HWND control, const std::string& text)
{
    const HDC dc = GetDC(control);
    // A fresh device context has the system font, which would give a wrong width. The control's
    // own font is selected for the measuring, and the old one is put back before the context is
    // released.
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

// Adds nothing to the fixture; the separate suite name lets a test filter pick the looks alone.
class SettingsDialogLooks : public SettingsDialog
{
};
} // namespace

TEST_F(SettingsDialogLooks, EveryTextIsTranslatedAndFitsItsControl)
{
    for (const char* language : LanguagesOfThisCodePage())
    {
        Store(m_Key.Path(), "Language", ("3: " + std::string(language)).c_str());
        std::set<std::string> expected;
        // The expected texts are taken straight from the language table, before the dialog is
        // opened and chooses its language from the key.
        ASSERT_TRUE(SelectLanguage(language));
        SelectTextBlock("Screensaver Settings Dialog");
        for (const char* key : kTemplateTexts)
        {
            std::string text;
            EXPECT_TRUE(TranslateString(key, text)) << language << ": " << key;
            // The keys are the English texts themselves, so in English, and for words that do not
            // change, key and translation are rightly equal.
            if (strcmp(language, "en") != 0 && !kSameInEveryLanguage.count(key))
            {
                EXPECT_NE(key, text) << language << ": not translated";
            }
            expected.insert(text);
        }
        CDialogRun run(m_Key.Path());
        const CDialogDriver dialog(run.Window());
        ASSERT_TRUE(dialog.Window());
        std::set<std::string> shown;
        // Walks the dialog's direct children through their stacking order, which reaches each
        // control once.
        for (HWND child = GetTopWindow(dialog.Window()); child; child = GetWindow(child, GW_HWNDNEXT))
        {
            const std::string text = WindowText(child);
            const int id = GetDlgCtrlID(child);
            char className[64] = {};
            GetClassNameA(child, className, sizeof(className));
            // The lists show their items, the value texts their values.
            if (text.empty() || lstrcmpiA(className, "ComboBox") == 0 || id == IDC_MUSIC_TEXT ||
                id == IDC_SOUNDS_TEXT || id == IDC_ANTIALIASING_TEXT)
                continue;
            shown.insert(text);
            EXPECT_LE(TextWidth(child, WithoutMarkup(text)), TextRoom(child)) << language << ": " << text;
        }
        // The sets must match both ways: a control left in English would be one text too many, and
        // a translation shown nowhere one too few.
        EXPECT_EQ(expected, shown) << language;
        // The loop above skipped the value texts, because they are not in the template's list, but
        // they have to fit as well.
        for (int id : {IDC_MUSIC_TEXT, IDC_SOUNDS_TEXT, IDC_ANTIALIASING_TEXT})
            EXPECT_LE(TextWidth(dialog.Control(id), dialog.Text(id)), TextRoom(dialog.Control(id)));

        // Skips English in the Cyrillic run, since the Western run already takes that picture.
        if (strcmp(language, "en") != 0 || GetACP() != 1251)
        {
            RECT rect;
            GetWindowRect(dialog.Window(), &rect);
            // Gives the controls time to paint, as the picture is copied from the screen.
            PumpMessages(300);
            const CPicture picture = CaptureScreen(rect);
            std::set<uint32_t> colours(picture.pixels.begin(), picture.pixels.end());
            EXPECT_GT(colours.size(), 8u) << "controls drawn";
            // The size is in dialog units, which MapDialogRect turns into pixels by the dialog's
            // font, so the comparison holds for any font. The picture covers the whole window with
            // its frame and may therefore be larger than the client area.
            RECT client, template2003 = {0, 0, 300, 266};
            GetClientRect(dialog.Window(), &client);
            MapDialogRect(dialog.Window(), &template2003);
            EXPECT_EQ(template2003.right, client.right);
            EXPECT_EQ(template2003.bottom, client.bottom);
            EXPECT_GE(picture.width, client.right);
            EXPECT_GE(picture.height, client.bottom);
            // German and French are checked like the others, but only the Russian and the English
            // picture are saved.
            if (GetACP() == 1251)
                SavePicture(picture, "settings-dialog-ru.png");
            else if (strcmp(language, "en") == 0)
                SavePicture(picture, "settings-dialog.png");
        }
        dialog.Click(IDCANCEL);
    }
}

// The stored monitor picks the adapter whose video memory is asked; a number beyond the adapters
// (or no number) asks the first one.
TEST(SettingsRules, VideoMemoryOfAStoredMonitorBeyondTheAdaptersIsTheFirstOnes)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Three keys for three cases: no monitor stored, a proper number that is too high, and a text
    // without a kind, which is no number at all.
    CTempRegistryKey none, beyond, garbled;
    Store(beyond.Path(), "CurMonitor", "2: 7");
    Store(garbled.Path(), "CurMonitor", "x");
    const uint32_t first = GetVideoMemorySize(none.Path());
    // Without this check three zeros would pass as equal.
    EXPECT_GT(first, 0u) << "Wine reports a video memory";
    EXPECT_EQ(first, GetVideoMemorySize(beyond.Path()));
    EXPECT_EQ(first, GetVideoMemorySize(garbled.Path()));
    CoUninitialize();
}
