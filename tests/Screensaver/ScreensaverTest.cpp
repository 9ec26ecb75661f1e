// The screensaver layer in this process over the real registry and device: settings and their
// reload (with the autostart choice), data-file search, language, loading text, hot keys, the
// free-fly camera's keys and closing through posted messages, the hot-key help's timings and
// fades, the exit event and the loading screen (its texts not drawn again by the first frame), a
// close posted or sent while loading, a wallpaper closed while it loads, and what the entry point
// lets go of after the run.
#include "TestScreensaver.h"

#include "ChildProcess.h"
#include "EntryPoint.h"
#include "Graphics/StateManager.h"
#include "RecordingDevice.h"
#include "CurrentDirectory.h"
#include "D3DApplication/CrossProgramNames.h"
#include "D3DApplication/OnScreenMessages.h"
#include "D3DApplication/RenderToDesktop.h"
#include "D3DApplication/SettingsTable.h"
#include "D3DApplication/TrayMenu.h"
#include "DesktopSeen.h"
#include "Graphics/RenderToTexture.h"
#include "KeptRegistryValue.h"
#include "MakerKeyValue.h"
#include "PicturesFolder.h"
#include "Reports/ReportCallbacks.h"
#include "Scene/Camera.h"
#include "Scene/ControlledCamera.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "TempFolder.h"
#include "TestDevice.h"
#include "Utils/Log.h"
#include "Utils/ResourceBytes.h"

#include <d3dx9tex.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <mmsystem.h>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Removes the waiting messages of this thread; true when a WM_CLOSE was among them.
bool TakeCloseRequest()
{
    bool close = false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (message.message == WM_CLOSE)
            close = true;
        else if (message.message != WM_QUIT)
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return close;
}

void SetControlHeld(bool held)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_LCONTROL] = keys[VK_CONTROL] = held ? 0x80 : 0;
    SetKeyboardState(keys);
}

// A test scene whose loading-screen hook records where the screen was drawn.
class CLoadingScreensaver : public CTestScreensaver
{
public:
    void OnLoadingScreenDrawn() override
    {
        IDirect3DSurface9* target = nullptr;
        m_pd3dDevice->GetRenderTarget(0, &target);
        IDirect3DSurface9* splash = nullptr;
        if (m_SplashTarget && m_SplashTarget->GetTarget())
            m_SplashTarget->GetTarget()->GetSurfaceLevel(0, &splash);
        m_DrawnIntoSplash.push_back(splash != nullptr && splash == target);
        m_DrawnPercent.push_back(m_LoadingScreen.lastPercent);
        if (splash)
            splash->Release();
        if (target)
            target->Release();
    }

    std::vector<bool> m_DrawnIntoSplash;
    std::vector<int> m_DrawnPercent;
};

class ScreensaverTest : public testing::Test
{
protected:
    void TearDown() override
    {
        SetControlHeld(false);
        if (m_App && m_App->m_MainWindow && IsWindow(m_App->m_MainWindow))
            SendMessageA(m_App->m_MainWindow, WM_CLOSE, 0, 0);
        TakeCloseRequest();
        OnScreenMessages::GetInstance().m_Messages.clear();
    }

    // The device set-up of a start, windowed, without the single-instance protocol.
    void Start(CTestScreensaver& app)
    {
        m_App = &app;
        app.m_TuningControl.LoadControlFile();
        app.m_TuningControl.GetLeaf("Windowed")->Value(0).current = 1.0f;
        app.ReadSettings();
        app.m_ExitEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        app.m_ReloadSettingsMessage = RegisterWindowMessageA("KorvaneReloadRegInfoMessage");
        ASSERT_GE(app.CD3DApplication::Create(GetModuleHandleA(nullptr)), 0);
        TakeCloseRequest();
    }

    // Posts the message to the main window and handles what is waiting; true when the
    // screensaver asked to close.
    bool Post(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        PostMessageA(m_App->m_MainWindow, message, wParam, lParam);
        return TakeCloseRequest();
    }

    CTestScreensaver* m_App = nullptr;
};

TEST_F(ScreensaverTest, SettingsReadAsDeclaredThenAsStoredAndBackAfterRemoval)
{
    CTestScreensaver app;
    app.ReadSettings();
    const struct
    {
        const char* name;
        int32_t value;
    } defaults[] = {{"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},       {"ShowFPS", 0},
                    {"GammaControl", 50},          {"DisableOnMouseActivate", 1}, {"MonitorAspectRatio", 4},
                    {"HighQualityTextures", 1}};
    for (const auto& setting : defaults)
        EXPECT_EQ(setting.value, app.SettingInt(setting.name)) << setting.name;

    app.Store("GammaControl", "2: 80");
    app.Store("MonitorAspectRatio", "3: wide"); // a text where an integer belongs
    app.Store("ShellOnly", "2: 7");
    app.ReadSettings();
    EXPECT_EQ(80, app.SettingInt("GammaControl"));
    EXPECT_FLOAT_EQ(1.25f, app.GetMonitorAspectRatio());
    EXPECT_EQ(7, app.SettingInt("ShellOnly"));

    app.Remove("GammaControl");
    app.ReadSettings();
    EXPECT_EQ(50, app.SettingInt("GammaControl"));
}

TEST_F(ScreensaverTest, LanguageIsTakenFromItsTypedTextOnly)
{
    CTestScreensaver app;
    const struct
    {
        const char* stored;
        const char* language;
    } cases[] = {{"3: fr", "fr"}, {"3: de", "de"},  {"3: ru", "ru"}, {"3: es", "en"},
                 {"fr", "en"},    {"3: fr ", "en"}, {nullptr, "en"}};
    for (const auto& c : cases)
    {
        if (c.stored)
            app.Store("Language", c.stored);
        else
            app.Remove("Language");
        EXPECT_EQ(c.language, app.GetLanguage()) << (c.stored ? c.stored : "(none)");
    }
}

// Russian takes the Cyrillic font from the resources; other languages a "newfont.fnt" of the
// current folder when there is one, else the Latin font of the resources. The two fonts differ at
// code 0xC0 (Cyrillic A against A with grave).
TEST_F(ScreensaverTest, TheFontFollowsTheLanguage)
{
    const CResourceBytes cyrillic = ReadResourceBytes(nullptr, "RUSFONT.FNT", MAKEINTRESOURCEA(10));
    const CResourceBytes latin = ReadResourceBytes(nullptr, "NEWFONT.FNT", MAKEINTRESOURCEA(10));
    ASSERT_TRUE(cyrillic.data && latin.data);
    const struct
    {
        const char* language;
        const CResourceBytes* fileBeside; // written as "newfont.fnt" into the current folder
        const CResourceBytes* expected;
    } cases[] = {{"3: ru", nullptr, &cyrillic}, {"3: ru", &latin, &cyrillic}, {"3: de", nullptr, &latin},
                 {nullptr, &cyrillic, &cyrillic}, {nullptr, nullptr, &latin}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.language ? c.language : "(none)") + (c.fileBeside ? " with a file" : ""));
        CTempFolder folder;
        CCurrentDirectory inFolder(folder.Path());
        if (c.fileBeside)
            std::ofstream(folder.File("newfont.fnt"), std::ios::binary).write(c.fileBeside->data, c.fileBeside->size);
        CTestScreensaver app;
        if (c.language)
            app.Store("Language", c.language);
        Start(app);
        Font expected;
        ASSERT_TRUE(expected.LoadFromMemory(c.expected->data, c.expected->size));
        const CGlyph* glyph = app.m_Font.FindGlyph(0xC0);
        ASSERT_NE(nullptr, glyph);
        EXPECT_EQ(expected.FindGlyph(0xC0)->texCoords, glyph->texCoords);
        EXPECT_EQ(expected.FindGlyph(0xC0)->advance, glyph->advance);
        SendMessageA(app.m_MainWindow, WM_CLOSE, 0, 0);
        TakeCloseRequest();
        m_App = nullptr;
    }
}

// The tuning panel is drawn when both of its switches are on at the first frame of a run; later
// changes of them wait for the next start.
TEST_F(ScreensaverTest, TheTuningPanelIsDrawnWhenBothSwitchesAreOnAtTheFirstFrame)
{
    constexpr D3DCOLOR kClear = 0xFF808080;
    const struct
    {
        float enableDraw, enableControl;
        bool drawn;
    } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.enableDraw << " " << c.enableControl);
        CTestScreensaver app;
        Start(app);
        app.m_TuningControl.GetLeaf("Tuning.EnableDraw")->Value(0).current = c.enableDraw;
        app.m_TuningControl.GetLeaf("EnableControl")->Value(0).current = c.enableControl;
        app.m_ShowFPS = 0;
        app.m_ClearColour = kClear;
        // Only the panel: not the hot-key help of the start nor the loading screen's last lines.
        OnScreenMessages::GetInstance().m_Messages.clear();
        app.m_Text.Clear();
        for (int frame = 0; frame < 2; ++frame)
        {
            app.RenderFrame();
            const CPixels pixels = ReadBackBufferOf(app.m_pd3dDevice);
            ASSERT_FALSE(pixels.argb.empty());
            const size_t drawn = size_t(std::count_if(pixels.argb.begin(), pixels.argb.end(),
                                                      [](uint32_t p) { return (p & 0xFFFFFF) != (kClear & 0xFFFFFF); }));
            if (c.drawn)
                EXPECT_GT(drawn, 200u) << "frame " << frame << ": the panel's lines";
            else
                EXPECT_EQ(0u, drawn) << "frame " << frame;
            // Switched the other way after the first frame: no change until the next start.
            app.m_TuningControl.GetLeaf("Tuning.EnableDraw")->Value(0).current = 1.0f - c.enableDraw;
        }
        if (c.drawn)
            SaveBackBufferPicture(app.m_pd3dDevice, "tuning-panel.png");
        SendMessageA(app.m_MainWindow, WM_CLOSE, 0, 0);
        TakeCloseRequest();
        m_App = nullptr;
    }
}

TEST(LoadingText, OnlyATranslationWithOneIntegerIsFormatted)
{
    const struct
    {
        const char* translation;
        const char* shown;
    } cases[] = {
        {"Loading... %.1i%%", "Loading... 42%"},
        {"Загрузка %i%%", "Загрузка 42%"},
        {"%d %% done", "42 % done"},
        {"Loading... %s", "Loading... 42%"},   // a text conversion would read garbage
        {"%i of %i", "Loading... 42%"},        // a second argument that is not there
        {"Loading... %n", "Loading... 42%"},   // writes through an argument
        {"Loading... 100%", "Loading... 42%"}, // a lone percent sign
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shown, FormatLoadingText(c.translation, 42)) << c.translation;
    // A language file's text of any length is matched in time linear in its length.
    const std::string longText(100000, 'x');
    EXPECT_EQ(std::string(511, 'x'), FormatLoadingText(longText + "%i", 42));
    EXPECT_EQ("Loading... 42%", FormatLoadingText(longText + "%s", 42));
}

TEST_F(ScreensaverTest, DataFilesAreFoundInTheProgramFolderThenTheInstallationThenTheCurrentFolder)
{
    CTestScreensaver app;
    CTempFolder installation, current;
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string programFolder = program;
    programFolder.erase(programFolder.find_last_of('\\'));
    const std::string name = "ScreensaverTest.data";
    ASSERT_TRUE(installation.Write(name, "x"));
    ASSERT_TRUE(current.Write(name, "x"));
    CCurrentDirectory inCurrent(current.Path());

    EXPECT_EQ(current.File(name), app.FindDataFile(name));
    app.Store("AppPath", installation.Path());
    EXPECT_EQ(installation.File(name), app.FindDataFile(name));
    std::ofstream(programFolder + "\\" + name) << "x";
    EXPECT_EQ(programFolder + "\\" + name, app.FindDataFile(name));
    DeleteFileA((programFolder + "\\" + name).c_str());
    EXPECT_EQ("", app.FindDataFile("NoSuch.data"));
}

TEST_F(ScreensaverTest, KeysAndButtonsCloseAfterTheFirstFrameExceptHotKeysAndPrintScreen)
{
    CTestScreensaver app;
    Start(app);
    std::vector<std::string> names;
    for (const HotKey& hotKey : app.m_HotKeys)
        names.push_back(hotKey.keyName);
    EXPECT_EQ((std::vector<std::string>{"F1", "M", "P", "S"}), names); // FPS locked, no video key

    EXPECT_FALSE(Post(WM_KEYDOWN, 'A')) << "input before the first frame never closes";
    ASSERT_GE(app.CheckDeviceAndRender(), 0);
    ASSERT_TRUE(app.m_FrameDrawn);
    EXPECT_FALSE(Post(WM_KEYDOWN, VK_SNAPSHOT));
    EXPECT_FALSE(Post(WM_KEYDOWN, 'M'));
    EXPECT_TRUE(app.m_Active);
    EXPECT_TRUE(Post(WM_RBUTTONDOWN, 0));
    EXPECT_FALSE(app.m_Active);
    app.m_Active = 1;
    SetControlHeld(true);
    EXPECT_TRUE(Post(WM_KEYDOWN, 'M')) << "with Ctrl held a hot key is a plain key";
    SetControlHeld(false);
    EXPECT_TRUE(Post(WM_KEYDOWN, 'S')) << "S closes and asks for the settings window";
    EXPECT_TRUE(app.m_OpenSettingsOnExit);
    app.m_OpenSettingsOnExit = false;
}

TEST_F(ScreensaverTest, PSavesTheNextFrameIntoThePicturesFolderAndKeepsRunning)
{
    CPicturesFolder pictures;
    CTestScreensaver app;
    Start(app);
    ASSERT_GE(app.CheckDeviceAndRender(), 0);
    EXPECT_FALSE(Post(WM_KEYDOWN, 'P'));
    EXPECT_TRUE(app.m_Active);
    ASSERT_GE(app.CheckDeviceAndRender(), 0);
    app.PresentFrame();
    const std::string shot = pictures.Folder().File("ScreensaverTest Screenshot 01.jpg");
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(shot.c_str())) << shot;
}

TEST_F(ScreensaverTest, TheDisplayModeIsTakenFromTheMonitorsOwnEntriesBeforeTheCommonOnes)
{
    const struct
    {
        const char* ownUseDesktop; // "UseDesktopRes0", null for none
        bool desktopExpected;
    } cases[] = {{"2: 0", false}, {nullptr, true}, {"2: 1", true}};
    for (const auto& c : cases)
    {
        CTestScreensaver app;
        app.Store("UseDesktopRes", "2: 1");
        if (c.ownUseDesktop)
            app.Store("UseDesktopRes0", c.ownUseDesktop);
        app.Store("ModeWidth0", "2: 1280");
        app.Store("ModeHeight0", "2: 1024");
        app.Store("ModeFormat", "2: 23"); // R5G6B5, from the common entry
        Start(app);
        const uint32_t stored = FindDisplayModeIndex(app, 0, 1280, 1024, D3DFMT_R5G6B5);
        const D3DDISPLAYMODE& desktop = app.m_Adapters[0].desktopMode;
        const uint32_t desktopIndex =
            FindDisplayModeIndex(app, 0, desktop.Width, desktop.Height, desktop.Format);
        ASSERT_NE(stored, desktopIndex) << "the adapter lists both modes under Wine";
        app.ChooseDisplayMode(0); // as the start-up's settings step does, before the device
        EXPECT_EQ(c.desktopExpected ? desktopIndex : stored, app.m_Adapters[0].devices[0].currentMode)
            << (c.ownUseDesktop ? c.ownUseDesktop : "no own entry");
        SendMessageA(app.m_MainWindow, WM_CLOSE, 0, 0);
        TakeCloseRequest();
    }
}

TEST_F(ScreensaverTest, GammaAndTextureSizeFollowTheSettings)
{
    const struct
    {
        const char* gamma;
        float expected;
    } cases[] = {{"2: 50", 1.0f}, {"2: 80", 1.3f}, {"2: 20", 0.7f}, {"2: 101", 1.0f}, {"2: -40", 1.0f}};
    for (const auto& c : cases)
    {
        CTestScreensaver app;
        app.Store("GammaControl", c.gamma);
        app.Store("GraphicsQuality", "2: 1"); // wins over "HighQualityTextures" 1
        const size_t logMark = g_MainLog.GetText().size();
        Start(app);
        EXPECT_NEAR(c.expected, app.m_Gamma, 1e-6f) << c.gamma;
        const bool logged = g_MainLog.GetText().find("outside 0 to 100", logMark) != std::string::npos;
        EXPECT_EQ(c.gamma == std::string("2: 101") || c.gamma == std::string("2: -40"), logged) << c.gamma;
        ASSERT_EQ(&app, g_TextureSizeModifier);
        uint32_t width = 512, height = 256;
        g_TextureSizeModifier->Modify("any.dds", width, height);
        EXPECT_EQ(256u, width);
        EXPECT_EQ(128u, height);
        SendMessageA(app.m_MainWindow, WM_CLOSE, 0, 0);
        TakeCloseRequest();
    }
}

TEST_F(ScreensaverTest, CustomFrameCapTakesAWholeNumberOrAKnownRefreshRate)
{
    CMakerKeyValue limit("CustomFPSLimit", "30");
    CTestScreensaver app;
    Start(app);
    EXPECT_EQ(30.0f, app.m_FrameRateLimit);
    const struct
    {
        const char* text;
        float refreshRate;
        float expected;
    } cases[] = {{"0", 0.0f, 30.0f}, // Wine reports no refresh rate: the cap stays
                 {"0", 60.0f, 60.0f},    {"-3", 75.0f, 75.0f},    {"24", 60.0f, 24.0f},
                 {"fast", 60.0f, 24.0f}, {"12abc", 60.0f, 24.0f}, {"99999999999", 60.0f, 24.0f}};
    for (const auto& c : cases)
    {
        limit.Set(c.text);
        app.m_RefreshRate = c.refreshRate;
        app.ApplyFrameCap();
        EXPECT_EQ(c.expected, app.m_FrameRateLimit) << c.text << " at " << c.refreshRate << " Hz";
    }
}

TEST_F(ScreensaverTest, OnlyVideoRecordingOneRegistersF9WhichDoesNothingButIsConsumed)
{
    for (const char* text : {"1", "yes", ""})
    {
        CMakerKeyValue recording("EnableVideoRecording", text);
        CTestScreensaver app;
        Start(app);
        const bool registered = std::any_of(app.m_HotKeys.begin(), app.m_HotKeys.end(),
                                            [](const HotKey& hotKey) { return hotKey.keyName == "F9"; });
        EXPECT_EQ(std::string(text) == "1", registered) << '"' << text << '"';
        ASSERT_GE(app.CheckDeviceAndRender(), 0);
        EXPECT_EQ(!registered, Post(WM_KEYDOWN, VK_F9)) << '"' << text << '"';
        SendMessageA(app.m_MainWindow, WM_CLOSE, 0, 0);
        TakeCloseRequest();
    }
}

TEST_F(ScreensaverTest, TheMainWindowDestroyedFromOutsideEndsTheRunInOrder)
{
    CTestScreensaver app;
    Start(app);
    const size_t logMark = g_MainLog.GetText().size();
    DestroyWindow(app.m_MainWindow);
    bool quit = false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        quit = quit || message.message == WM_QUIT;
    EXPECT_TRUE(quit) << "the run loop ends";
    EXPECT_EQ(1, app.m_ReleaseSceneCalls);
    EXPECT_NE(std::string::npos, g_MainLog.GetText().find("Deleting resources completed", logMark));
}

// The loading screen's texts are drawn with it, not once more on the first frame of the scene.
TEST_F(ScreensaverTest, TheFirstFrameStartsWithoutTheLoadingScreensTexts)
{
    CTestScreensaver app;
    Start(app);
    ASSERT_EQ(100, app.m_LoadingScreen.lastPercent) << "the last loading screen was drawn";
    ASSERT_GE(app.CheckDeviceAndRender(), 0);
    EXPECT_EQ(0, app.m_QueuedTextAtFrameMove);
}

// The free-fly camera keeps its keys; a camera of the scene that only bears its name does not.
TEST_F(ScreensaverTest, MouseMovementClosesOnlyWhenAllowedAndOnlyOnceItMoved)
{
    CTestScreensaver app;
    app.Store("DisableOnMouseActivate", "2: 0");
    Start(app);
    ASSERT_GE(app.CheckDeviceAndRender(), 0);
    EXPECT_FALSE(Post(WM_MOUSEMOVE, 0, MAKELPARAM(100, 100))) << "the first movement records the position";
    EXPECT_FALSE(Post(WM_MOUSEMOVE, 0, MAKELPARAM(100, 100)));
    EXPECT_TRUE(Post(WM_MOUSEMOVE, 0, MAKELPARAM(101, 100)));

    app.m_Active = 1;
    app.Store("DisableOnMouseActivate", "2: 1");
    EXPECT_FALSE(Post(app.m_ReloadSettingsMessage, 0)) << "the reload message re-reads the settings";
    EXPECT_EQ(1, app.SettingInt("DisableOnMouseActivate"));
    EXPECT_FALSE(Post(WM_MOUSEMOVE, 0, MAKELPARAM(300, 200)));
}

std::string StoredAutostart()
{
    std::string text;
    ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAutostartValue, text, true);
    return text;
}

// The tray switched autostart on in this run; then the settings dialog saved another choice and
// sent the reload message. The end of the run writes the choice it read, never its stale one.
TEST_F(ScreensaverTest, TheReloadMessageReadsTheAutostartChoiceTheDialogSaved)
{
    CKeptRegistryValue kept{HKEY_CURRENT_USER, kRunKey, kAutostartValue};
    CTestScreensaver app;
    Start(app);
    app.m_Autostart = true;
    app.m_AutostartChanged = true;
    app.WriteAutostart();
    ASSERT_EQ(BuildWallpaperCommandLine(), StoredAutostart());
    for (const std::string& saved : {std::string(), BuildWallpaperCommandLine()})
    {
        WriteRegistryString(HKEY_CURRENT_USER, kRunKey, kAutostartValue, saved.c_str(), true);
        Post(app.m_ReloadSettingsMessage, 0);
        EXPECT_EQ(!saved.empty(), app.m_Autostart) << '"' << saved << '"';
        app.WriteAutostart(); // as at the end of the run
        EXPECT_EQ(saved, StoredAutostart());
    }
}

TEST_F(ScreensaverTest, TheExitEventOfANewerInstanceClosesOnTheNextIdlePass)
{
    CTestScreensaver app;
    Start(app);
    app.OnIdle();
    EXPECT_FALSE(TakeCloseRequest());
    SetEvent(app.m_ExitEvent);
    app.OnIdle();
    EXPECT_FALSE(app.m_Active);
    EXPECT_TRUE(TakeCloseRequest());
    app.OnIdle();
    EXPECT_FALSE(TakeCloseRequest()) << "the event resets itself";
}

// A wallpaper that draws nothing (paused, stopped) sleeps until a message, the exit event or its
// next pause check, not in short naps; a screensaver keeps the framework's 100 ms nap.
TEST_F(ScreensaverTest, AnIdleWallpaperWaitsForAMessageTheExitEventOrItsNextPauseCheck)
{
    CTestScreensaver app;
    Start(app);
    app.m_Active = 0;
    const auto waited = [&app]
    {
        const DWORD start = timeGetTime();
        app.WaitWhileInactive();
        return timeGetTime() - start;
    };
    EXPECT_GE(waited(), 90u) << "screensaver mode";

    app.m_WallpaperMode = true;
    app.m_PauseChecked = true;
    // The window system may still send the new window a message (focus, paint) on a loaded
    // machine; a wait that such a message ended is taken again.
    DWORD untilCheck = 0;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        TakeCloseRequest();
        app.m_LastPauseCheck = timeGetTime() - 300;
        untilCheck = waited();
        if (HIWORD(GetQueueStatus(QS_ALLINPUT)) == 0)
            break;
    }
    EXPECT_GE(untilCheck, 650u);
    EXPECT_LE(untilCheck, 1000u);

    app.m_LastPauseCheck = timeGetTime();
    PostMessageA(app.m_MainWindow, WM_NULL, 0, 0);
    EXPECT_LT(waited(), 50u) << "a message";
    EXPECT_FALSE(TakeCloseRequest());

    app.m_LastPauseCheck = timeGetTime();
    SetEvent(app.m_ExitEvent);
    EXPECT_LT(waited(), 50u) << "the exit event";
    EXPECT_TRUE(TakeCloseRequest()) << "the wait took the event's signal, so it asks to close itself";
}

// The table's reload column is what the reload does: a setting it calls live acts with the value
// the reload read, the others keep their start-up effect.
TEST_F(ScreensaverTest, TheReloadActsOnTheSettingsTheTableCallsLiveOnly)
{
    CTestScreensaver app;
    Start(app);
    ASSERT_GE(app.CheckDeviceAndRender(), 0);
    ASSERT_NE(nullptr, app.m_MusicPlayer);
    app.m_SoundList.push_back(new SoundObject()); // without a buffer: it only takes its volume
    const auto closesOnMouseMove = [&]
    {
        app.m_LastMouseX = app.m_LastMouseY = -1;
        app.OnMouseMove(app.m_MainWindow, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
        app.OnMouseMove(app.m_MainWindow, WM_MOUSEMOVE, 0, MAKELPARAM(20, 10));
        const bool closes = TakeCloseRequest();
        app.m_Active = 1;
        return closes ? 1.0f : 0.0f;
    };
    const struct
    {
        const char* name;
        const char* stored;
        std::function<float()> effect;
    } cases[] = {
        {"DisableOnMouseActivate", "2: 0", closesOnMouseMove},
        {"SoundsVolumePercentage", "2: 30",
         [&]
         {
             app.ApplySoundsVolume(100, false);
             return static_cast<float>(app.m_SoundList.back()->m_VolumePercentage);
         }},
        {"MusicVolumePercentage", "2: 30",
         [&] { return static_cast<float>(app.m_MusicPlayer->GetTargetVolume()); }},
        {"GammaControl", "2: 80", [&] { return app.m_Gamma; }},
        {"MonitorAspectRatio", "2: 0", [&] { return app.m_MonitorAspectRatio; }},
        {"HighQualityTextures", "2: 0", [&] { return static_cast<float>(app.m_HighQualityTextures); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float before = c.effect();
        app.Store(c.name, c.stored);
        Post(app.m_ReloadSettingsMessage, 0);
        ASSERT_NE(nullptr, FindSetting(c.name));
        EXPECT_EQ(FindSetting(c.name)->live, c.effect() != before) << before;
    }
}

TEST_F(ScreensaverTest, HotKeyHelpShowsLineByLineAndIsDismissedFromTheBottomUp)
{
    CTestScreensaver app;
    Start(app);
    OnScreenMessages& messages = OnScreenMessages::GetInstance();
    messages.m_Messages.clear();
    CTimer* clock = app.m_GlobalTimer;
    auto advance = [clock](double seconds)
    { clock->SetTime(static_cast<float>(clock->GetTime() + seconds)); };

    EXPECT_FALSE(Post(WM_KEYDOWN, VK_F1));
    ASSERT_EQ(8u, messages.m_Messages.size()); // key and text of F1, M, P and S
    const float shown = messages.Now();
    EXPECT_FLOAT_EQ(shown, messages.m_Messages[0].startTime);
    EXPECT_FLOAT_EQ(7.0f, messages.m_Messages[0].showTime);
    EXPECT_FLOAT_EQ(shown + 0.3f, messages.m_Messages[7].startTime);
    EXPECT_FLOAT_EQ(6.25f, messages.m_Messages[7].showTime);
    EXPECT_EQ("S", messages.m_Messages[6].text);

    advance(0.05);
    Post(WM_KEYDOWN, VK_F1);
    EXPECT_FLOAT_EQ(shown, messages.m_Messages[0].startTime) << "a press while fading in is ignored";

    advance(1.95); // 2 s after showing: dismissed, line k ends 0.15 s x (4 - k) from now
    Post(WM_KEYDOWN, VK_F1);
    const float now = messages.Now();
    for (size_t line = 0; line < 4; ++line)
    {
        const OnScreenMessage& key = messages.m_Messages[line * 2];
        EXPECT_NEAR(now + 0.15f * (4 - line), key.startTime + key.showTime, 1e-4f) << line;
    }

    advance(0.5); // the help clock stands at 6.9: still ignored
    Post(WM_KEYDOWN, VK_F1);
    EXPECT_EQ(8u, messages.m_Messages.size());
    advance(0.2);
    Post(WM_KEYDOWN, VK_F1);
    EXPECT_EQ(16u, messages.m_Messages.size()) << "past 7 s on the help clock it shows again";
}

TEST_F(ScreensaverTest, OnScreenMessagesFadeInAndOutAndExpire)
{
    CTestScreensaver app;
    Start(app);
    OnScreenMessages& messages = OnScreenMessages::GetInstance();
    messages.m_Messages.clear();
    CTimer* clock = app.m_GlobalTimer;
    messages.Add("one", D3DXVECTOR2(10, 10), D3DXCOLOR(1, 1, 1, 1), 1.0f, 0.0f, 2.0f);
    messages.Add("later", D3DXVECTOR2(10, 30), D3DXCOLOR(1, 1, 1, 0.5f), 1.0f, 1.0f, 2.0f);
    const struct
    {
        float at;
        int first;
        int second;
        size_t count;
    } steps[] = {{0.125f, 127, 0, 2},
                 {1.0f, 255, 0, 2},
                 {1.125f, 255, 63, 2},
                 {1.875f, 127, 127, 2},
                 {2.5f, 127, 127, 1}};
    const float start = static_cast<float>(clock->GetTime());
    for (const auto& step : steps)
    {
        clock->SetTime(start + step.at);
        messages.Draw(app.m_Text);
        app.m_Text.Clear();
        ASSERT_EQ(step.count, messages.m_Messages.size()) << step.at;
        if (step.count == 2)
        {
            EXPECT_EQ(step.first, messages.m_Messages[0].opacity) << step.at;
            EXPECT_EQ(step.second, messages.m_Messages[1].opacity) << step.at;
        }
        EXPECT_EQ(static_cast<uint32_t>(messages.m_Messages[0].opacity), app.GetCurrentMessageFlag());
    }
}

TEST_F(ScreensaverTest, WithoutAnnouncedStepsTheFirstReportDrawsTheFullScreenIntoTheSplash)
{
    CLoadingScreensaver app;
    app.m_ReportedSteps = 1;
    Start(app);
    ASSERT_NE(nullptr, app.m_SplashTarget);
    EXPECT_EQ((std::vector<bool>{true}), app.m_DrawnIntoSplash) << "the final call draws nothing";
    EXPECT_EQ((std::vector<int>{100}), app.m_DrawnPercent);

    // The 100 % screen as the splash fade will show it, for a look.
    IDirect3DSurface9* splash = nullptr;
    ASSERT_EQ(D3D_OK, app.m_SplashTarget->GetTarget()->GetSurfaceLevel(0, &splash));
    if (const char* folder = getenv("DUSKMERE_TEST_OUTPUT"))
    {
        CreateDirectoryA(folder, nullptr);
        EXPECT_EQ(D3D_OK, D3DXSaveSurfaceToFileA((std::string(folder) + "/loading-screen.png").c_str(),
                                                 D3DXIFF_PNG, splash, nullptr, nullptr));
    }
    splash->Release();
}

TEST_F(ScreensaverTest, ReportsDrawAtMostEveryFiftyMillisecondsAndOnlyForANewPercentage)
{
    CLoadingScreensaver app;
    Start(app);
    app.m_DrawnPercent.clear();
    app.m_LoadingCount = 0;
    app.m_LoadingTotal = 100;
    app.m_LoadingScreen.lastPercent = 255;
    app.m_LoadingScreen.lastDrawTime = timeGetTime() * 0.001f - 1.0f;
    app.DrawLoadingScreen(1);
    app.DrawLoadingScreen(0); // the same percentage
    EXPECT_EQ((std::vector<int>{1}), app.m_DrawnPercent);

    app.m_LoadingScreen.lastDrawTime = timeGetTime() * 0.001f; // as if it was drawn just now
    app.DrawLoadingScreen(1);
    EXPECT_EQ((std::vector<int>{1}), app.m_DrawnPercent) << "2 % within 50 ms waits";
    Sleep(60);
    app.DrawLoadingScreen(0);
    app.DrawLoadingScreen(98);
    EXPECT_EQ((std::vector<int>{1, 2, 100}), app.m_DrawnPercent) << "100 % is always drawn";
    app.DrawLoadingScreen(100000);
    EXPECT_EQ(3u, app.m_DrawnPercent.size()) << "past the total nothing more is drawn";
}

// --- Crash relaunch and the end of the process while loading (a child program) ---------------

std::wstring ChildPath()
{
    return WindowsPath(DUSKMERE_SCREENSAVER_CHILD);
}

TEST_F(ScreensaverTest, ASentReportStoresTodaysDate)
{
    CTestScreensaver app;
    app.InstallReportCallbacks();
    ASSERT_NE(nullptr, g_ReportSentCallback);
    g_ReportSentCallback();
    SYSTEMTIME today;
    GetLocalTime(&today);
    char expected[8];
    snprintf(expected, sizeof(expected), "%02u%02u%02u", today.wDay, today.wMonth, today.wYear % 100u);
    char stored[16] = {};
    DWORD size = sizeof(stored);
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_LOCAL_MACHINE, app.ProductKey().c_str(), "LastErrorReportTime",
                                          RRF_RT_REG_SZ, nullptr, stored, &size));
    EXPECT_STREQ(expected, stored);
    EXPECT_EQ(TodayDdMMyy(), expected);
}

TEST_F(ScreensaverTest, ACrashRelaunchesTheProgramQuotedUnlessAReportWasSentToday)
{
    CTestScreensaver app; // its product key, removed afterwards
    CTempFolder folder;
    const std::string record = folder.File("relaunch.txt");
    SetEnvironmentVariableA("DUSKMERE_RELAUNCH_RECORD", record.c_str());
    const std::wstring arguments =
        L"--crash \"" + std::wstring(app.m_ProductName.begin(), app.m_ProductName.end()) + L"\"";
    std::string output, relaunch;
    EXPECT_EQ(1u, RunProgramInFolder(ChildPath(), arguments, folder.Path(), folder.File("out.txt"), output))
        << output;
    ASSERT_TRUE(WaitForFileContent(record, 20000, relaunch));
    const std::wstring child = ChildPath();
    EXPECT_EQ("\"" + std::string(child.begin(), child.end()) + "\" /SHOWEXCEPTION", relaunch);

    DeleteFileA(record.c_str());
    app.Store("LastErrorReportTime", TodayDdMMyy());
    EXPECT_EQ(1u, RunProgramInFolder(ChildPath(), arguments, folder.Path(), folder.File("out.txt"), output))
        << output;
    Sleep(1000);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(record.c_str()))
        << "relaunched although reported today";
}

// The log of a run stops growing at its budget: the warning ends its file, the messages after it
// are held back, and the crash relaunch writes the last ten of them out before the report reads
// the file.
TEST_F(ScreensaverTest, ARunsLogStopsAtItsBudgetAndACrashWritesTheLastMessagesFirst)
{
    CTestScreensaver app; // its product key, removed afterwards
    CTempFolder folder;
    CMakerKeyValue logs("LogsRootDir", folder.Path());
    const std::string record = folder.File("relaunch.txt");
    SetEnvironmentVariableA("DUSKMERE_RELAUNCH_RECORD", record.c_str());
    const std::wstring arguments = L"--crash-past-the-log-budget \"" +
                                   std::wstring(app.m_ProductName.begin(), app.m_ProductName.end()) + L"\"";
    std::string output, relaunch;
    EXPECT_EQ(1u, RunProgramInFolder(ChildPath(), arguments, folder.Path(), folder.File("out.txt"), output))
        << output;
    ASSERT_TRUE(WaitForFileContent(record, 20000, relaunch));

    std::ifstream file(folder.File(app.m_SceneName + ".log")); // text mode: CR LF reads as LF
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const int budget = CScreensaverApp::kLogMessageBudget;
    const auto message = [](int number) { return " - before the crash " + std::to_string(number) + "\n"; };
    const size_t warning = log.find(message(budget - 1) + CLogFile::kSuspendedWarning);
    ASSERT_NE(std::string::npos, warning) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    for (int number = budget; number < budget + 25; ++number)
        EXPECT_EQ(number >= budget + 15, log.find(message(number), warning) != std::string::npos) << number;
    EXPECT_EQ(log.size() - message(budget + 24).size(), log.rfind(message(budget + 24)));
}

TEST_F(ScreensaverTest, ACloseRequestWhileLoadingEndsTheProcessAtOnce)
{
    CTempFolder folder;
    std::string output;
    EXPECT_EQ(0u, RunProgramInFolder(ChildPath(), L"--close-while-loading", folder.Path(),
                                     folder.File("out.txt"), output));
    EXPECT_EQ(std::string::npos, output.find("loading went on")) << output;
    EXPECT_EQ(std::string::npos, output.find("the start-up returned")) << output;
}

// Sent rather than posted, a close request or a destruction reaches the window procedure in the
// middle of the scene's set-up: the process ends there too, and the scene is not released under
// the set-up that is still building it.
TEST_F(ScreensaverTest, ASentCloseOrDestroyWhileLoadingEndsTheProcessAtOnce)
{
    for (const UINT message : {WM_CLOSE, WM_DESTROY})
    {
        CTempFolder folder;
        std::string output;
        EXPECT_EQ(0u, RunProgramInFolder(ChildPath(), L"--send-while-loading " + std::to_wstring(message),
                                         folder.Path(), folder.File("out.txt"), output))
            << message << "\n" << output;
        for (const char* line : {"the scene was released", "loading went on", "the start-up returned"})
            EXPECT_EQ(std::string::npos, output.find(line)) << message << ": " << output;
    }
}

// What the desktop looks like at a colour change, which the changing program broadcasts and
// waits for: it is still running.
struct DesktopAtColourChange
{
    bool childWindowAlive;
    bool trayIconShown; // the child's icon, id 15
    std::string desktop;
};

// A hidden top-level window that records the desktop at every colour change; the child's main
// window is read from the child's output line "window <handle>". The child waits for the event
// before its close: the sender of a broadcast waits for an answer at most 2 s, and a new program
// that reads the desktop may take longer on a busy machine.
class CColourChangeWatch
{
public:
    explicit CColourChangeWatch(std::string childOutput) : m_ChildOutput(std::move(childOutput))
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "Duskmere colour change watch";
        RegisterClassA(&windowClass);
        m_Window = CreateWindowA(windowClass.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        SetWindowLongPtrA(m_Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~CColourChangeWatch()
    {
        DestroyWindow(m_Window);
        CloseHandle(m_DesktopSeen);
    }

    std::vector<DesktopAtColourChange> m_Seen;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* watch = reinterpret_cast<CColourChangeWatch*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == WM_SYSCOLORCHANGE && watch)
            watch->Record();
        return DefWindowProcA(window, message, wParam, lParam);
    }

    void Record()
    {
        std::ifstream file(m_ChildOutput, std::ios::binary);
        const std::string output((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t at = output.find("window ");
        HWND child = at == std::string::npos
                         ? nullptr
                         : reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(output.substr(at + 7))));
        NOTIFYICONDATAA icon = {};
        icon.cbSize = sizeof(icon);
        icon.hWnd = child;
        icon.uID = 15;
        const bool alive = child && IsWindow(child);
        const bool shown = child && Shell_NotifyIconA(NIM_MODIFY, &icon) != FALSE;
        m_Seen.push_back({alive, shown, DesktopSeenByANewProgram()});
        SetEvent(m_DesktopSeen); // the child goes on to its close only now
    }

    std::string m_ChildOutput;
    HWND m_Window = nullptr;
    HANDLE m_DesktopSeen = CreateEventA(nullptr, TRUE, FALSE, "Duskmere test: keyed desktop seen");
};

void SetDesktop(const std::string& wallpaper, const char* style, COLORREF colour)
{
    SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(wallpaper.c_str()), SPIF_UPDATEINIFILE);
    if (style)
        WriteRegistryString(HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", style, false);
    const INT element = COLOR_BACKGROUND;
    SetSysColors(1, &element, &colour);
}

// Runs the child with the argument to its end while this thread answers the broadcasts; its exit
// code, and what it wrote into the file.
DWORD RunChildAnsweringMessages(const wchar_t* argument, const CTempFolder& folder,
                                const std::string& outputFile, std::string& output)
{
    DWORD exitCode = CChildProcess::kNoExitCode;
    bool ended = false;
    std::thread child(
        [&]
        {
            exitCode = RunProgramInFolder(ChildPath(), argument, folder.Path(), outputFile, output);
            ended = true;
        });
    while (!ended)
    {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }
    child.join();
    return exitCode;
}

// The overlay wallpaper closed while loading gives the user's desktop back, and takes its tray
// icon away, while the process still runs: nothing is left for the end of the process to drop.
TEST_F(ScreensaverTest, AWallpaperClosedWhileLoadingRestoresTheDesktopAndRemovesItsIconFirst)
{
    CKeptRegistryValue keptStyle{HKEY_CURRENT_USER, kDesktopKey, "WallpaperStyle", false};
    const std::string keptWallpaper = CurrentDesktopWallpaper();
    const COLORREF keptColour = GetSysColor(COLOR_BACKGROUND);
    const std::string userWallpaper = "C:\\windows\\duskmere-test-user.bmp";
    const COLORREF userColour = RGB(1, 2, 3);
    SetDesktop(userWallpaper, "10", userColour);
    const std::string userDesktop = DesktopText(userWallpaper, "10", userColour);
    ASSERT_EQ(userDesktop, DesktopSeenByANewProgram());

    CTempFolder folder;
    const std::string outputFile = folder.File("out.txt");
    std::string output, endDesktop;
    DWORD exitCode = CChildProcess::kNoExitCode;
    std::vector<DesktopAtColourChange> seen;
    {
        CColourChangeWatch watch(outputFile);
        exitCode = RunChildAnsweringMessages(L"--close-wallpaper-while-loading", folder, outputFile, output);
        seen = watch.m_Seen;
    }
    endDesktop = DesktopSeenByANewProgram();
    SetDesktop(keptWallpaper, nullptr, keptColour);

    EXPECT_EQ(0u, exitCode) << output;
    EXPECT_EQ(std::string::npos, output.find("loading went on")) << output;
    size_t frames = 0;
    for (size_t at = output.find("a frame on the desktop"); at != std::string::npos;
         at = output.find("a frame on the desktop", at + 1))
        ++frames;
    EXPECT_EQ(3u, frames) << "each loading screen goes to the desktop\n" << output;
    EXPECT_EQ(userDesktop, endDesktop);
    ASSERT_EQ(2u, seen.size()) << output;
    // The second loading screen on the desktop keyed it.
    const std::wstring child = ChildPath();
    std::string background(child.begin(), child.end());
    background = background.substr(0, background.find_last_of('\\') + 1) + "Background.bmp";
    EXPECT_TRUE(seen[0].trayIconShown);
    EXPECT_EQ(DesktopText(background, "2", RenderToDesktop::kKeyColour), seen[0].desktop);
    // The close: the icon gone and the desktop back while the process still runs.
    EXPECT_TRUE(seen[1].childWindowAlive);
    EXPECT_FALSE(seen[1].trayIconShown);
    EXPECT_EQ(userDesktop, seen[1].desktop);
}

// The settings key closes the screensaver with the device reset before it is released: the reset
// succeeds because everything of the device's default pool is gone by then.
TEST_F(ScreensaverTest, TheSettingsKeyResetsTheDeviceAtTheCloseBeforeReleasingIt)
{
    CTestScreensaver app;
    Start(app);
    ASSERT_GE(app.CheckDeviceAndRender(), 0);
    EXPECT_TRUE(Post(WM_KEYDOWN, 'S'));
    IDirect3DDevice9* real = app.m_pd3dDevice;
    real->AddRef();
    CRecordingDevice recorder(real);
    app.m_pd3dDevice = &recorder; // the application's own reference stays with the real device
    const size_t logMark = g_MainLog.GetText().size();
    SendMessageA(app.m_MainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(1u, recorder.Count("Reset"));
    EXPECT_EQ(-1, recorder.References()) << "released once, after the reset";
    EXPECT_EQ(D3D_OK, real->TestCooperativeLevel()) << "the reset succeeded";
    ReleaseAfterRun(app);
    EXPECT_EQ(1u, recorder.Count("Reset")) << "the entry point finds no device to reset again";
    const std::string log = g_MainLog.GetText().substr(logMark);
    EXPECT_EQ(std::string::npos, log.find("FAILED")) << log;
    real->Release();
    real->Release();
}

// A stand-in for the desktop's "Progman" window in this process, noting what the renderer's
// window and device were like when it was asked to draw its own wallpaper again.
struct CRedrawRequest
{
    WPARAM wParam;
    LPARAM lParam;
    bool windowVisible;
    bool deviceHeld;
};
std::vector<CRedrawRequest> g_RedrawRequests;
CTestScreensaver* g_RedrawApp = nullptr;

LRESULT CALLBACK DesktopStandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == 0x52C)
    {
        g_RedrawRequests.push_back({wParam, lParam, IsWindowVisible(g_RedrawApp->m_MainWindow) != FALSE,
                                    g_RedrawApp->m_pd3dDevice != nullptr});
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// After a run that left the device held, the entry point resets it when the settings key asked,
// hides the window, has a desktop that was drawn behind its icons draw its own wallpaper again,
// then releases device and Direct3D in that order and destroys the window.
TEST_F(ScreensaverTest, AfterTheRunTheEntryPointLetsGoInOrder)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DesktopStandInProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "Progman";
    RegisterClassA(&windowClass);
    HWND desktop = CreateWindowExA(0, "Progman", "Program Manager", WS_POPUP, 0, 0, 4, 4, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, desktop);

    struct
    {
        const char* what;
        bool settingsKey;
        bool behindIcons;
    } const cases[] = {{"the settings key", true, false},
                       {"a plain close", false, false},
                       {"a wallpaper behind the icons", false, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_RedrawRequests.clear();
        CTestScreensaver app;
        Start(app);
        g_RedrawApp = &app;
        ASSERT_GE(app.CheckDeviceAndRender(), 0);
        if (c.settingsKey)
        {
            EXPECT_TRUE(Post(WM_KEYDOWN, 'S'));
        }
        app.m_WallpaperMode = app.m_BehindIconsMode = c.behindIcons;
        // What a run that ended without its cleanup leaves: the device and Direct3D, nothing on them.
        app.ReleaseDeviceResources();
        app.DeleteResources();
        IDirect3DDevice9* real = app.m_pd3dDevice;
        real->AddRef();
        CRecordingDevice recorder(real);
        app.m_pd3dDevice = &recorder;
        CStateManager::Instance()->SetDevice(&recorder);
        const size_t logMark = g_MainLog.GetText().size();

        ReleaseAfterRun(app);
        EXPECT_EQ(c.settingsKey ? 1u : 0u, recorder.Count("Reset"));
        EXPECT_EQ(-1, recorder.References()) << "released";
        EXPECT_EQ(nullptr, app.m_pd3dDevice);
        EXPECT_EQ(nullptr, app.m_pD3D);
        EXPECT_FALSE(IsWindow(app.m_MainWindow));
        const std::string log = g_MainLog.GetText().substr(logMark);
        const size_t device = log.find("Release m_pd3dDevice\n");
        ASSERT_NE(std::string::npos, device) << log;
        EXPECT_NE(std::string::npos, log.find("Release m_pD3D\n", device)) << log;
        EXPECT_EQ(std::string::npos, log.find("FAILED")) << log;
        ASSERT_EQ(c.behindIcons ? 1u : 0u, g_RedrawRequests.size());
        if (c.behindIcons)
        {
            EXPECT_EQ(13u, g_RedrawRequests[0].wParam);
            EXPECT_EQ(1, g_RedrawRequests[0].lParam);
            EXPECT_FALSE(g_RedrawRequests[0].windowVisible) << "asked once the window is hidden";
            EXPECT_TRUE(g_RedrawRequests[0].deviceHeld) << "and before the device goes";
        }
        CStateManager::Instance()->SetDevice(nullptr);
        real->Release();
        real->Release();
        app.m_WallpaperMode = app.m_BehindIconsMode = false;
        m_App = nullptr;
    }
    g_RedrawApp = nullptr;
    DestroyWindow(desktop);
    UnregisterClassA("Progman", GetModuleHandleA(nullptr));
}

} // namespace

// Last in the program: the free-fly camera, once made, keeps a 20 ms timer of this thread for the
// rest of the process, and its messages would wake the idle waits of the tests after it.
class FreeFlyCameraTest : public ScreensaverTest
{
};

TEST_F(FreeFlyCameraTest, OnlyTheFreeFlyCameraItselfKeepsItsKeys)
{
    CTestScreensaver app;
    Start(app);
    ASSERT_GE(app.CheckDeviceAndRender(), 0);
    app.m_pMainScene = new Scene(app.m_pd3dDevice); // deleted with the resources
    app.m_pMainScene->m_CurrentCamera = CControlledCamera::GetInstance(nullptr);
    EXPECT_FALSE(Post(WM_KEYDOWN, VK_UP)) << "the free-fly camera moves";
    auto* namesake = new Camera("ControlledCamera", 1.0f, 1.3333334f, 1.0f, 100.0f);
    ASSERT_TRUE(app.m_pMainScene->AddObject(namesake));
    app.m_pMainScene->m_CurrentCamera = namesake;
    EXPECT_TRUE(Post(WM_KEYDOWN, VK_UP)) << "a scene camera: the key closes the screensaver";
}
