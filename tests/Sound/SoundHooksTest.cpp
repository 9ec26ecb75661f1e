// The screensaver application's sound hooks on the real DirectSound device (ALSA null device):
// the set-up with its settings, the loader's file kinds and first-sound warm-up, the listener's
// scale from the meter dummies, the monitors going off and on, the listener following the camera,
// and the release.
#include "D3DApplication/ScreensaverApp.h"
#include "Scene/Camera.h"
#include "Scene/ControlledCamera.h"
#include "Scene/Scene.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggSoundRead.h"
#include "Sound/SoundDevice.h"
#include "Sound/WaveSoundRead.h"

#include "../Screensaver/TestScreensaver.h"
#include "../Utils/MainLogCount.h"
#include "CurrentDirectory.h"
#include "LoadingReportCounter.h"
#include "SoundTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{

// The application with its sounds still to set up; its scene (when given one) holds the objects
// a test adds.
class CSoundHooksApp : public CTestScreensaver
{
public:
    CSoundHooksApp()
    {
        m_MainWindow = GetDesktopWindow();
        SetInt("SoundsVolumePercentage", 50);
        SetInt("MusicVolumePercentage", 40);
    }
    ~CSoundHooksApp() override
    {
        ReleaseSounds();
        ReleaseDirectSound();
    }

    void SetInt(const char* name, int32_t value) { m_Settings.entries[name] = SettingValue(value); }
    Object* AddObject(Object* object)
    {
        if (!m_pMainScene)
            m_pMainScene = new Scene();
        m_pMainScene->AddObject(object);
        return object;
    }
};

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, x, y, z);
    return matrix;
}

Object* Dummy(const char* name, const D3DXMATRIX& world)
{
    Object* object = new Object(name);
    object->m_World = world;
    return object;
}

float ListenerDistanceFactor()
{
    float factor = 0;
    EXPECT_EQ(S_OK, g_pDSListener->GetDistanceFactor(&factor));
    return factor;
}

LONG BufferVolume(const SoundObject& sound)
{
    LONG volume = 1;
    EXPECT_EQ(S_OK, sound.m_pDSBuffer->GetVolume(&volume)) << sound.m_Name;
    return volume;
}

class SoundHooksTest : public testing::Test
{
protected:
    // The other suites keep the device open; the application opens its own.
    void SetUp() override
    {
        if (g_pDS)
            ReleaseDirectSound();
    }

    CTempFolder m_Folder;
};

} // namespace

TEST_F(SoundHooksTest, SettingsChooseWhatStarts)
{
    const struct
    {
        int32_t disableSound, disableMusic;
        bool soundsReady, musicReady;
    } cases[] = {{0, 0, true, true}, {1, 0, false, true}, {0, 1, true, false}, {1, 1, false, false}};
    for (const auto& row : cases)
    {
        CSoundHooksApp app;
        app.SetInt("DisableSound", row.disableSound);
        app.SetInt("DisableMusic", row.disableMusic);
        const size_t warnings = CountInMainLog("Warning: DirectSound init failed!\n");
        app.InitSounds();
        const std::string label = std::to_string(row.disableSound) + "/" + std::to_string(row.disableMusic);
        EXPECT_EQ(row.soundsReady, app.m_SoundsReady) << label;
        EXPECT_EQ(row.musicReady, app.m_MusicReady) << label;
        EXPECT_EQ(row.soundsReady || row.musicReady, g_pDS != nullptr) << label;
        EXPECT_NE(nullptr, app.m_MusicPlayer) << label; // made even with the music off
        EXPECT_FALSE(app.m_SoundPending || app.m_MusicPending) << label;
        EXPECT_EQ(warnings, CountInMainLog("Warning: DirectSound init failed!\n")) << label;
        EXPECT_EQ(row.disableSound, app.SettingInt("DisableSound")) << label;
        EXPECT_EQ(row.disableMusic, app.SettingInt("DisableMusic")) << label;
    }
}

TEST_F(SoundHooksTest, OnlyExactLowerOrUpperWaveEndingsLoadAsWave)
{
    const struct
    {
        const char* name;
        bool wave;
    } cases[] = {{"a.wav", true}, {"a.WAV", true}, {"a.Wav", false}, {"a.wAV", false}, {"a.wav.ogg", false},
                 {".wav", false}}; // four characters: too short for a name with an ending
    CSoundHooksApp app;
    app.InitSounds();
    const std::string wave = MakeWave(PcmFormat(2, 22050), MakePcm(2000, 2));
    const std::string ogg = MakeOgg(2000, 2, 22050);
    CCurrentDirectory inFolder(m_Folder.Path());
    for (const auto& row : cases)
    {
        // Each file holds what its name promises, so only the right reader reads it.
        ASSERT_TRUE(m_Folder.Write(row.name, row.wave ? wave : ogg));
        const size_t loaded = CountInMainLog(std::string("Loading sound ") + row.name + "\n");
        SoundObject* sound = app.LoadSound(nullptr, row.name);
        ASSERT_NE(nullptr, sound->m_pDSBuffer) << row.name;
        EXPECT_EQ(row.wave, dynamic_cast<CWaveSoundRead*>(sound->m_pReader.get()) != nullptr) << row.name;
        EXPECT_EQ(!row.wave, dynamic_cast<COggSoundRead*>(sound->m_pReader.get()) != nullptr) << row.name;
        EXPECT_EQ(loaded + 1, CountInMainLog(std::string("Loading sound ") + row.name + "\n"));
        EXPECT_EQ(PercentToDirectSoundVolume(50), BufferVolume(*sound)) << row.name;
    }
    EXPECT_EQ(std::size(cases), app.m_SoundList.size());
}

TEST_F(SoundHooksTest, TheFirstSoundIsWarmedUpSilentlyAndKeepsItsVolume)
{
    CSoundHooksApp app;
    app.SetInt("SoundsVolumePercentage", 60);
    app.InitSounds();
    ASSERT_TRUE(m_Folder.Write("first.wav", MakeWave(PcmFormat(2, 22050), MakePcm(22050, 2))));
    SoundObject* sound = app.LoadSound(nullptr, m_Folder.File("first.wav").c_str());
    ASSERT_NE(nullptr, sound->m_pDSBuffer);
    EXPECT_FALSE(sound->IsPlaying());
    EXPECT_EQ(0, sound->m_Started);
    DWORD play = 1, write = 1;
    EXPECT_EQ(S_OK, sound->m_pDSBuffer->GetCurrentPosition(&play, &write));
    EXPECT_EQ(0u, play);
    EXPECT_EQ(60u, sound->m_VolumePercentage);
    EXPECT_EQ(PercentToDirectSoundVolume(60), BufferVolume(*sound));
}

TEST_F(SoundHooksTest, BrokenAndMissingFilesStayListedAndSilent)
{
    CSoundHooksApp app;
    app.InitSounds();
    ASSERT_TRUE(m_Folder.Write("broken.wav", "RIFF not really"));
    const size_t errors = CountInMainLog("Error in src\\D3DApplication\\ScreensaverSounds, line ");
    for (const std::string& name : {m_Folder.File("broken.wav"), m_Folder.File("missing.ogg")})
    {
        SoundObject* sound = app.LoadSound(nullptr, name.c_str());
        EXPECT_EQ(nullptr, sound->m_pDSBuffer) << name;
        EXPECT_EQ(E_FAIL, sound->PlayBuffer(false)) << name;
    }
    EXPECT_EQ(errors + 2, CountInMainLog("Error in src\\D3DApplication\\ScreensaverSounds, line "));
    EXPECT_EQ(2u, app.m_SoundList.size());
}

TEST_F(SoundHooksTest, MeterDummiesScaleTheListener)
{
    const float start = 1.0f; // DirectSound's own distance factor
    const struct
    {
        const char* label;
        bool bothDummies;
        D3DXMATRIX first, second;
        float factor;
        const char* logged;
    } cases[] = {
        {"2 apart", true, Translation(0, 0, 0), Translation(0, 2, 0), 0.5f, " SetDistanceFactor: 0.500000\n"},
        {"6 apart, off the origin", true, Translation(1, 1, 1), Translation(3, -3, 5), 1.0f / 6,
         " SetDistanceFactor: 0.166667\n"},
        {"one place", true, Translation(4, 0, 0), Translation(4, 0, 0), start,
         "  SetDistanceFactor error: the meter dummies stand at one place\n"},
        {"one missing", false, Translation(0, 0, 0), Translation(0, 2, 0), start, nullptr},
    };
    for (const auto& row : cases)
    {
        CSoundHooksApp app;
        app.AddObject(Dummy("Dummy_meter01", row.first));
        app.AddObject(Dummy(row.bothDummies ? "Dummy_meter02" : "Dummy_meter2", row.second));
        const size_t logged = row.logged ? CountInMainLog(row.logged) : 0;
        app.InitSounds();
        ASSERT_NE(nullptr, g_pDSListener) << row.label;
        EXPECT_FLOAT_EQ(row.factor, ListenerDistanceFactor()) << row.label;
        EXPECT_FLOAT_EQ(row.factor, g_DSListenerParams.flDistanceFactor) << row.label;
        if (row.logged)
        {
            EXPECT_EQ(logged + 1, CountInMainLog(row.logged)) << row.label;
        }
    }
}

TEST_F(SoundHooksTest, SoundsVolumeIsAShareOfTheSetting)
{
    const struct
    {
        int32_t setting, percent;
        DWORD applied;
    } cases[] = {// single precision: 0.01 is a little less than a hundredth, and the share is cut
                 {99, 100, 98}, {60, 100, 59}, {60, 50, 29}, {60, 0, 0}, {100, 100, 100}, {50, 100, 50}};
    CSoundHooksApp app;
    app.InitSounds();
    ASSERT_TRUE(m_Folder.Write("a.wav", MakeWave(PcmFormat(1, 22050), MakePcm(2000, 1))));
    SoundObject* sound = app.LoadSound(nullptr, m_Folder.File("a.wav").c_str());
    for (const auto& row : cases)
    {
        app.SetInt("SoundsVolumePercentage", row.setting);
        app.ApplySoundsVolume(row.percent, false);
        EXPECT_EQ(row.applied, sound->m_VolumePercentage) << row.setting << " x " << row.percent;
        EXPECT_EQ(PercentToDirectSoundVolume(row.applied), BufferVolume(*sound));
    }
    // Static sounds have no 3D buffer: a 3D-only change leaves them alone.
    app.ApplySoundsVolume(10, true);
    EXPECT_EQ(50u, sound->m_VolumePercentage);
}

TEST_F(SoundHooksTest, MonitorsOffSilenceEverythingAndOnRestoresTheSettings)
{
    CSoundHooksApp app;
    app.InitSounds();
    ASSERT_TRUE(m_Folder.Write("a.wav", MakeWave(PcmFormat(2, 22050), MakePcm(20000, 2))));
    ASSERT_TRUE(m_Folder.Write("b.ogg", MakeOgg(20000, 2, 22050)));
    ASSERT_TRUE(m_Folder.Write("music.wav", MakeWave(PcmFormat(2, 22050), MakePcm(200000, 2))));
    SoundObject* sounds[] = {app.LoadSound(nullptr, m_Folder.File("a.wav").c_str()),
                             app.LoadSound(nullptr, m_Folder.File("b.ogg").c_str())};
    ASSERT_TRUE(app.m_MusicPlayer->AddTrack(m_Folder.File("music.wav").c_str(), kWaveTrack));
    app.m_MusicPlayer->SetVolume(40);
    app.m_MusicPlayer->Play(true, false);
    app.m_MusicPlayer->Update();
    CMusicTrack* track = app.m_MusicPlayer->GetTracks()[0];
    ASSERT_EQ(0, app.m_MusicPlayer->GetPlayingIndex());

    const struct
    {
        WPARAM monitorsOff;
        DWORD sounds;
        int music;
    } steps[] = {{1, 0, 0}, {0, 50, 40}, {1, 0, 0}, {0, 50, 40}};
    for (const auto& step : steps)
    {
        app.OnUserMessage(app.m_MainWindow, WM_USER, step.monitorsOff, 0);
        for (SoundObject* sound : sounds)
        {
            EXPECT_EQ(step.sounds, sound->m_VolumePercentage) << step.monitorsOff;
            EXPECT_EQ(PercentToDirectSoundVolume(step.sounds), BufferVolume(*sound));
        }
        EXPECT_EQ(step.music, app.m_MusicPlayer->GetTargetVolume()) << step.monitorsOff;
        EXPECT_EQ(step.music, track->m_Volume) << step.monitorsOff;
        EXPECT_EQ(PercentToDirectSoundVolume(static_cast<DWORD>(step.music)), BufferVolume(*track->m_pSound));
    }
}

TEST_F(SoundHooksTest, TheListenerFollowsTheCamera)
{
    CSoundHooksApp app;
    app.InitSounds();
    Camera* camera = new Camera("Camera01", 0.8f, 1.5f, 1.0f, 1000.0f);
    app.AddObject(camera);
    app.UpdateListener(); // no current camera: nothing moves
    EXPECT_EQ(0.0f, g_ListenerPosition[0]);

    app.m_pMainScene->m_CurrentCamera = camera;
    // Scene cameras look along their local -Z with +Y up; turned about X they look along +Y (the
    // scene's horizon, z up) with +Z up.
    D3DXMATRIX turn;
    D3DXMatrixRotationX(&turn, D3DX_PI / 2);
    const D3DXVECTOR3 places[] = {D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(-40, 5, 12.5f)};
    for (const D3DXVECTOR3& place : places)
    {
        camera->m_World = turn * Translation(place.x, place.y, place.z);
        app.UpdateListener();
        EXPECT_EQ(place.x, g_ListenerPosition[0]);
        EXPECT_EQ(place.y, g_ListenerPosition[1]);
        EXPECT_EQ(place.z, g_ListenerPosition[2]);
        DS3DLISTENER sent = {};
        sent.dwSize = sizeof(sent);
        ASSERT_EQ(S_OK, g_pDSListener->GetAllParameters(&sent));
        // The listener's frame is y up: the scene's y and z change places.
        EXPECT_FLOAT_EQ(place.x, sent.vPosition.x);
        EXPECT_FLOAT_EQ(place.z, sent.vPosition.y);
        EXPECT_FLOAT_EQ(place.y, sent.vPosition.z);
        EXPECT_NEAR(0, sent.vOrientFront.x, 1e-5);
        EXPECT_NEAR(0, sent.vOrientFront.y, 1e-5);
        EXPECT_NEAR(1, sent.vOrientFront.z, 1e-5); // looking along the scene's +Y
        EXPECT_NEAR(0, sent.vOrientTop.x, 1e-5);
        EXPECT_NEAR(1, sent.vOrientTop.y, 1e-5); // the scene's +Z is up
        EXPECT_NEAR(0, sent.vOrientTop.z, 1e-5);
        EXPECT_EQ(0.0f, sent.flDopplerFactor);
        EXPECT_EQ(0.0f, sent.vVelocity.x + sent.vVelocity.y + sent.vVelocity.z);
    }
}

TEST_F(SoundHooksTest, TheFreeFlyCameraKeepsItsUpVectorAsItIs)
{
    CCurrentDirectory inFolder(m_Folder.Path()); // its bookmarks file
    CSoundHooksApp app;
    app.InitSounds();
    CControlledCamera* camera = new CControlledCamera(nullptr);
    app.AddObject(camera);
    app.m_pMainScene->m_CurrentCamera = camera;
    // Turned so that no two components of its up vector agree.
    D3DXMATRIX yaw, pitch;
    D3DXMatrixRotationY(&yaw, 0.6f);
    D3DXMatrixRotationX(&pitch, 0.4f);
    camera->rotation = pitch * yaw;
    camera->position = D3DXVECTOR3(7, 8, 9);
    app.UpdateListener();
    DS3DLISTENER sent = {};
    sent.dwSize = sizeof(sent);
    ASSERT_EQ(S_OK, g_pDSListener->GetAllParameters(&sent));
    ASSERT_GT(std::fabs(camera->up.y - camera->up.z), 0.1f);
    EXPECT_FLOAT_EQ(camera->up.x, sent.vOrientTop.x);
    EXPECT_FLOAT_EQ(camera->up.y, sent.vOrientTop.y);
    EXPECT_FLOAT_EQ(camera->up.z, sent.vOrientTop.z);
    EXPECT_FLOAT_EQ(camera->view._13, sent.vOrientFront.x);
    EXPECT_FLOAT_EQ(camera->view._33, sent.vOrientFront.y);
    EXPECT_FLOAT_EQ(camera->view._23, sent.vOrientFront.z);
    EXPECT_EQ(7.0f, g_ListenerPosition[0]);
    EXPECT_EQ(8.0f, g_ListenerPosition[1]);
    EXPECT_EQ(9.0f, g_ListenerPosition[2]);
}

TEST_F(SoundHooksTest, ReleaseFreesEverySoundAndThePlayer)
{
    CSoundHooksApp app;
    app.InitSounds();
    ASSERT_TRUE(m_Folder.Write("a.wav", MakeWave(PcmFormat(2, 22050), MakePcm(200000, 2))));
    SoundObject* sound = app.LoadSound(nullptr, m_Folder.File("a.wav").c_str());
    ASSERT_EQ(S_OK, sound->PlayBuffer(true));
    app.LoadSound(nullptr, nullptr);
    const size_t others = SoundObject::GetAll().size() - 2;
    app.ReleaseSounds();
    EXPECT_TRUE(app.m_SoundList.empty());
    EXPECT_EQ(others, SoundObject::GetAll().size());
    EXPECT_EQ(nullptr, app.m_MusicPlayer);
    app.ReleaseSounds(); // a second release finds nothing
}

TEST_F(SoundHooksTest, WallpaperMutesFlipSoundsAndMusic)
{
    CSoundHooksApp app;
    app.InitSounds();
    ASSERT_TRUE(m_Folder.Write("a.wav", MakeWave(PcmFormat(2, 22050), MakePcm(20000, 2))));
    ASSERT_TRUE(m_Folder.Write("music.wav", MakeWave(PcmFormat(2, 22050), MakePcm(20000, 2))));
    SoundObject* sound = app.LoadSound(nullptr, m_Folder.File("a.wav").c_str());
    // A music track played as a static sound is a sound object too: the sounds' mute must not
    // flip it, or the music's own mute would flip it back.
    ASSERT_TRUE(app.m_MusicPlayer->AddTrack(m_Folder.File("music.wav").c_str(), kWaveTrack));
    ASSERT_TRUE(app.m_MusicPlayer->GetTracks()[0]->Open());
    SoundObject* music = app.m_MusicPlayer->GetTracks()[0]->m_pSound;
    ASSERT_NE(nullptr, music);
    const struct
    {
        bool sounds;
        int soundMuted, musicMuted;
    } steps[] = {{true, 1, 0}, {false, 1, 1}, {true, 0, 1}, {false, 0, 0}};
    for (const auto& step : steps)
    {
        if (step.sounds)
            app.ToggleSoundsMute();
        else
            app.ToggleMusicMute();
        EXPECT_EQ(step.soundMuted, sound->m_Muted);
        EXPECT_EQ(step.musicMuted, music->m_Muted);
        EXPECT_EQ(step.soundMuted ? DSBVOLUME_MIN : PercentToDirectSoundVolume(50), BufferVolume(*sound));
    }
    app.ReleaseSounds();
    app.ToggleMusicMute(); // no player: nothing to flip
}

// Run by the entry without a sound device.
TEST(SoundDeviceAbsent, TheApplicationWarnsOncePerKindAndTurnsBothOff)
{
    if (!getenv("DUSKMERE_NO_SOUND_DEVICE"))
        GTEST_SKIP() << "runs in the entry without a sound device";
    CSoundHooksApp app;
    const size_t warnings = CountInMainLog("Warning: DirectSound init failed!\n");
    app.InitSounds();
    EXPECT_EQ(warnings + 2, CountInMainLog("Warning: DirectSound init failed!\n"));
    EXPECT_EQ(1, app.SettingInt("DisableSound"));
    EXPECT_EQ(1, app.SettingInt("DisableMusic"));
    EXPECT_FALSE(app.m_SoundsReady || app.m_MusicReady);
    // The scene's sounds still come, silent.
    SoundObject* sound = app.LoadSound(nullptr, "ambient01.ogg");
    EXPECT_EQ(nullptr, sound->m_pDSBuffer);
    EXPECT_EQ(1u, app.m_SoundList.size());
}

namespace
{
// The wallpaper application with a sound and a music track, set up as its device objects are.
class CWallpaperSounds : public CSoundHooksApp
{
public:
    explicit CWallpaperSounds(CTempFolder& folder)
    {
        m_WallpaperMode = true;
        m_Active = 1;
        InitSounds();
        const std::string wave = MakeWave(PcmFormat(2, 22050), MakePcm(20000, 2));
        EXPECT_TRUE(folder.Write("drop.wav", wave) && folder.Write("music.wav", wave));
        m_Sound = LoadSound(nullptr, folder.File("drop.wav").c_str());
        EXPECT_TRUE(m_MusicPlayer->AddTrack(folder.File("music.wav").c_str(), kWaveTrack));
        // What the meter dummies would give: it must outlast the device.
        g_pDSListener->SetDistanceFactor(0.25f, DS3D_IMMEDIATE);
        g_DSListenerParams.flDistanceFactor = 0.25f;
    }
    CMusicTrack* Music() { return m_MusicPlayer->GetTracks()[0]; }

    SoundObject* m_Sound = nullptr;
};

} // namespace

// The wallpaper's preferences mute what they switch off; with both off (as they start) nothing can
// be heard and no device is held, nor a buffer or a stream thread, until one is switched on.
TEST_F(SoundHooksTest, AWallpaperThatCannotBeHeardHoldsNoSoundDevice)
{
    CWallpaperSounds app(m_Folder);
    const size_t released = CountInMainLog("Sound device released: nothing can be heard\n");
    const size_t threads = ThreadCount();
    app.MuteWhatTheWallpaperSilences();
    EXPECT_EQ(1, app.m_Sound->m_Muted) << "no \"SoundsInWallpaper\" yet: the sounds start muted";
    EXPECT_TRUE(app.Music()->m_Muted);
    EXPECT_EQ(nullptr, g_pDS);
    EXPECT_EQ(nullptr, app.m_Sound->m_pDSBuffer);
    EXPECT_EQ(released + 1, CountInMainLog("Sound device released: nothing can be heard\n"));
    app.m_MusicPlayer->Play(true, false); // the first frame starts the music
    EXPECT_FALSE(app.Music()->IsOpen());
    EXPECT_EQ(E_FAIL, app.m_Sound->PlayBuffer(true)); // the frames keep the loop going: silent
    EXPECT_GE(threads, ThreadCount());

    // The sounds switched on: the device, the sound unmuted at its volume, the listener's factor,
    // and the music playing, muted by its own preference. Decoding the sound again is no loading
    // step: the loading screen stays away.
    CLoadingReportCounter reports;
    app.ToggleSoundsInWallpaper();
    EXPECT_EQ(0u, reports.m_Reports);
    ASSERT_NE(nullptr, g_pDS);
    ASSERT_NE(nullptr, app.m_Sound->m_pDSBuffer);
    EXPECT_EQ(0, app.m_Sound->m_Muted);
    EXPECT_EQ(PercentToDirectSoundVolume(50), BufferVolume(*app.m_Sound));
    EXPECT_FLOAT_EQ(0.25f, ListenerDistanceFactor());
    ASSERT_TRUE(app.Music()->IsOpen());
    EXPECT_TRUE(app.Music()->IsPlaying());
    EXPECT_EQ(DSBVOLUME_MIN, BufferVolume(*app.Music()->m_pSound));

    // And off again: nothing to hear.
    app.ToggleSoundsInWallpaper();
    EXPECT_EQ(nullptr, g_pDS);
    EXPECT_FALSE(app.Music()->IsOpen());
}

// A stopped or paused wallpaper stops its sounds and lets the device go; started or resumed, what
// played comes back with the mutes of the preferences.
TEST_F(SoundHooksTest, AStoppedOrPausedWallpaperStopsItsSoundsAndBringsThemBack)
{
    CWallpaperSounds app(m_Folder);
    app.SetInt("SoundsInWallpaper", 1);
    app.SetInt("MusicInWallpaper", 1);
    app.MuteWhatTheWallpaperSilences();
    ASSERT_NE(nullptr, g_pDS);
    app.m_MusicPlayer->Play(true, false);
    ASSERT_EQ(S_OK, app.m_Sound->PlayBuffer(true));
    ASSERT_TRUE(app.Music()->IsPlaying());

    HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    app.m_PauseEvent = pause;
    const struct
    {
        const char* what;
        std::function<void()> halt, carryOn;
    } ways[] = {
        {"stopped from the tray", [&] { app.StopWallpaper(); }, [&] { app.StartWallpaper(); }},
        {"paused by a screensaver",
         [&]
         {
             SetEvent(pause);
             app.m_PauseChecked = true;
             app.m_LastPauseCheck = timeGetTime() - 2000;
             app.CheckWallpaperPause();
         },
         [&]
         {
             app.m_LastPauseCheck = timeGetTime() - 2000; // no screensaver mutex: resumed
             app.CheckWallpaperPause();
         }},
    };
    for (const auto& way : ways)
    {
        way.halt();
        EXPECT_EQ(0, app.m_Active) << way.what;
        EXPECT_EQ(nullptr, g_pDS) << way.what;
        EXPECT_EQ(nullptr, app.m_Sound->m_pDSBuffer) << way.what;
        EXPECT_FALSE(app.Music()->IsOpen()) << way.what;

        // The music preference switched off meanwhile: it comes back muted.
        app.ToggleMusicInWallpaper();
        EXPECT_EQ(nullptr, g_pDS) << way.what;
        way.carryOn();
        EXPECT_EQ(1, app.m_Active) << way.what;
        ASSERT_NE(nullptr, g_pDS) << way.what;
        ASSERT_NE(nullptr, app.m_Sound->m_pDSBuffer) << way.what;
        EXPECT_EQ(PercentToDirectSoundVolume(50), BufferVolume(*app.m_Sound)) << way.what;
        EXPECT_FLOAT_EQ(0.25f, ListenerDistanceFactor()) << way.what;
        EXPECT_EQ(S_OK, app.m_Sound->PlayBuffer(true)) << "the frame's restart of the loop";
        ASSERT_TRUE(app.Music()->IsPlaying()) << way.what << ": the track plays from its start";
        EXPECT_EQ(DSBVOLUME_MIN, BufferVolume(*app.Music()->m_pSound)) << way.what;
        app.ToggleMusicInWallpaper();
        EXPECT_EQ(PercentToDirectSoundVolume(100), BufferVolume(*app.Music()->m_pSound)) << way.what;
    }
    app.m_PauseEvent = nullptr;
    CloseHandle(pause);
}
