// The forest's sounds on the real DirectSound device (ALSA null device): the ambient loop kept
// playing, its volume range and the listener's roll-off from the tuning values, the music's
// tracks from the built-in track or the playlist, and the volumes of the start-up fade and of the
// camera fade. The scene application runs without a window or a device: only its sound set-up
// and its frame's sound steps are exercised.
#include "Duskmere.h"

#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "Sound/MusicPlayer.h"
#include "Sound/OggStream.h"
#include "Sound/SoundDevice.h"

#include "../Sound/LoadingReportCounter.h"
#include "../Utils/MainLogCount.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The scene application with its own product key (removed with it) and a camera fade a test
// chooses.
class CSoundScene : public CDuskmere
{
public:
    CSoundScene() : CDuskmere("/TESTINGMODE=1,1,1")
    {
        static int serial = 0;
        m_ProductName =
            "Duskmere Sound Tests " + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        m_MainWindow = GetDesktopWindow();
        SetInt("SoundsVolumePercentage", 50);
        SetInt("MusicVolumePercentage", 40);
    }
    ~CSoundScene() override
    {
        ReleaseSounds();
        ReleaseDirectSound();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, ProductKey().c_str());
    }

    void SetInt(const char* name, int32_t value) { m_Settings.entries[name] = SettingValue(value); }
    void SetTuning(const char* path, float value) { *m_TuningControl.GetValuePointer(path, value) = value; }
    void StorePlayList(const std::string& text)
    {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, ProductKey().c_str(), 0, nullptr, 0,
                                                 KEY_SET_VALUE, nullptr, &key, nullptr));
        RegSetValueExA(key, "PlayList", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    // One frame's sound work at the given run time.
    void FrameAt(float seconds)
    {
        m_SceneTimer.SetTime(seconds);
        UpdateFrame();
    }

    float CameraFadeFactor() override { return m_CameraFade; }
    float m_CameraFade = 1.0f;
};

// The percentage a buffer plays at, read back from DirectSound.
DWORD PlayedPercent(const SoundObject& sound)
{
    LONG volume = 1;
    EXPECT_EQ(S_OK, sound.m_pDSBuffer->GetVolume(&volume)) << sound.m_Name;
    return DirectSoundVolumeToPercent(volume);
}

DWORD BufferStatus(const SoundObject& sound)
{
    DWORD status = 0;
    EXPECT_EQ(S_OK, sound.m_pDSBuffer->GetStatus(&status));
    return status;
}

// A 3D listener that refuses every change, as DirectSound refuses values outside its ranges.
class CRefusingListener final : public IDirectSound3DListener
{
public:
    STDMETHOD_(HRESULT, QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetAllParameters)(LPDS3DLISTENER) override { return E_NOTIMPL; }
    STDMETHOD(GetDistanceFactor)(D3DVALUE*) override { return E_NOTIMPL; }
    STDMETHOD(GetDopplerFactor)(D3DVALUE*) override { return E_NOTIMPL; }
    STDMETHOD(GetOrientation)(D3DVECTOR*, D3DVECTOR*) override { return E_NOTIMPL; }
    STDMETHOD(GetPosition)(D3DVECTOR*) override { return E_NOTIMPL; }
    STDMETHOD(GetRolloffFactor)(D3DVALUE*) override { return E_NOTIMPL; }
    STDMETHOD(GetVelocity)(D3DVECTOR*) override { return E_NOTIMPL; }
    STDMETHOD(SetAllParameters)(LPCDS3DLISTENER, DWORD) override { return DSERR_INVALIDPARAM; }
    STDMETHOD(SetDistanceFactor)(D3DVALUE, DWORD) override { return DSERR_INVALIDPARAM; }
    STDMETHOD(SetDopplerFactor)(D3DVALUE, DWORD) override { return DSERR_INVALIDPARAM; }
    STDMETHOD(SetOrientation)(D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override
    {
        return DSERR_INVALIDPARAM;
    }
    STDMETHOD(SetPosition)(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return DSERR_INVALIDPARAM; }
    STDMETHOD(SetRolloffFactor)(D3DVALUE, DWORD) override { return DSERR_INVALIDPARAM; }
    STDMETHOD(SetVelocity)(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override { return DSERR_INVALIDPARAM; }
    STDMETHOD(CommitDeferredSettings)() override { return E_NOTIMPL; }
};

float ListenerRolloff()
{
    float factor = -1;
    EXPECT_EQ(S_OK, g_pDSListener->GetRolloffFactor(&factor));
    return factor;
}

std::string ContentFile(const char* name)
{
    char path[MAX_PATH] = {};
    GetFullPathNameA((std::string(DUSKMERE_CONTENT_DIR "\\") + name).c_str(), MAX_PATH, path, nullptr);
    return path;
}

class SceneSoundsTest : public testing::Test
{
protected:
    CTempFolder m_Folder;
};

} // namespace

TEST_F(SceneSoundsTest, TheAmbientLoopPlaysLoopedFromTheFirstFrameAndAgainTheFrameAfterItStopped)
{
    CSoundScene scene;
    const size_t loads = CountInMainLog("Loading sound ambient01.ogg\n");
    CLoadingReportCounter steps;
    scene.InitSounds();
    ASSERT_NE(nullptr, scene.m_AmbientSound);
    ASSERT_NE(nullptr, scene.m_AmbientSound->m_pDSBuffer);
    EXPECT_EQ(loads + 1, CountInMainLog("Loading sound ambient01.ogg\n"));
    // The loading screen's total was told exactly the steps the decoding reports.
    EXPECT_EQ(scene.SoundLoadingSteps(), steps.m_Reports);
    EXPECT_FALSE(BufferStatus(*scene.m_AmbientSound) & DSBSTATUS_PLAYING) << "not before the first frame";

    scene.FrameAt(0);
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), BufferStatus(*scene.m_AmbientSound));
    // Stopped from outside, as a lost buffer stops: the next frame starts it again.
    ASSERT_EQ(S_OK, scene.m_AmbientSound->m_pDSBuffer->Stop());
    EXPECT_FALSE(BufferStatus(*scene.m_AmbientSound) & DSBSTATUS_PLAYING);
    scene.FrameAt(0.5f);
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), BufferStatus(*scene.m_AmbientSound));
    scene.FrameAt(4.0f);
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), BufferStatus(*scene.m_AmbientSound));
}

TEST_F(SceneSoundsTest, WithTheSoundsSwitchedOffThereIsNoAmbientLoopAndNoLoadingStep)
{
    CSoundScene scene;
    scene.SetInt("DisableSound", 1);
    EXPECT_EQ(0u, scene.SoundLoadingSteps());
    CLoadingReportCounter steps;
    scene.InitSounds();
    EXPECT_EQ(nullptr, scene.m_AmbientSound);
    EXPECT_EQ(0u, steps.m_Reports);
    EXPECT_FALSE(scene.m_TuningControl.Exists("Sounds.Ambient.MaxVolume"));
    scene.FrameAt(0);
    scene.FrameAt(4.0f); // nothing to play, nothing breaks
    EXPECT_EQ(1u, scene.m_MusicPlayer->GetTracks().size()) << "the music plays on its own";
}

TEST_F(SceneSoundsTest, TheMaximumVolumeBoundsTheAmbientLoopAtOnceAndAfterTheStartUp)
{
    const struct
    {
        float maxVolume;
        DWORD percent; // at "SoundsVolumePercentage" 50
    } cases[] = {{60, 30}, {100, 50}, {40.9f, 20}, {0, 0}};
    for (const auto& row : cases)
    {
        CSoundScene scene;
        scene.SetTuning("Sounds.Ambient.MaxVolume", row.maxVolume);
        scene.InitSounds();
        ASSERT_NE(nullptr, scene.m_AmbientSound);
        EXPECT_EQ(row.percent, PlayedPercent(*scene.m_AmbientSound)) << row.maxVolume;
        scene.FrameAt(4.0f);
        EXPECT_EQ(row.percent, PlayedPercent(*scene.m_AmbientSound))
            << row.maxVolume << " after the start-up";
    }

    // A change on the tuning panel takes effect at once; a path outside "Sounds" changes nothing.
    CSoundScene scene;
    scene.InitSounds();
    EXPECT_EQ(100.0f, *scene.m_TuningControl.GetValuePointer("Sounds.Ambient.MaxVolume", 0)) << "created";
    EXPECT_EQ(50u, PlayedPercent(*scene.m_AmbientSound));
    float* maxVolume = scene.m_TuningControl.GetValuePointer("Sounds.Ambient.MaxVolume", 0);
    *maxVolume = 60;
    scene.OnChange("Fog.Density", maxVolume);
    EXPECT_EQ(50u, PlayedPercent(*scene.m_AmbientSound));
    scene.OnChange("Sounds.Ambient.MaxVolume", maxVolume);
    EXPECT_EQ(30u, PlayedPercent(*scene.m_AmbientSound));
}

TEST_F(SceneSoundsTest, TheRolloffFactorReachesTheListenerAndStaysThroughItsUpdates)
{
    CSoundScene scene;
    scene.m_pMainScene = new Scene();
    Camera* camera = new Camera("Camera01", 0.8f, 1.5f, 1.0f, 1000.0f);
    scene.m_pMainScene->AddObject(camera);
    scene.m_pMainScene->m_CurrentCamera = camera;
    scene.SetTuning("Sounds.RolloffFactor", 2.5f);
    scene.InitSounds();
    ASSERT_NE(nullptr, g_pDSListener);
    EXPECT_FLOAT_EQ(2.5f, ListenerRolloff());
    EXPECT_FLOAT_EQ(2.5f, g_DSListenerParams.flRolloffFactor);
    scene.UpdateListener(); // sends the whole record
    EXPECT_FLOAT_EQ(2.5f, ListenerRolloff());

    float* rolloff = scene.m_TuningControl.GetValuePointer("Sounds.RolloffFactor", 0);
    *rolloff = 0.5f;
    scene.OnChange("Sounds.RolloffFactor", rolloff);
    EXPECT_FLOAT_EQ(0.5f, ListenerRolloff());
    scene.UpdateListener();
    EXPECT_FLOAT_EQ(0.5f, ListenerRolloff());

    // A listener that refuses the factor (Wine's takes any): logged, and the record keeps the value
    // it was given for the next update.
    const size_t errors = CountInMainLog("  SetRolloffFactor error: SetRolloffFactor returned ");
    CRefusingListener refusing;
    IDirectSound3DListener8* real = g_pDSListener;
    g_pDSListener = &refusing;
    *rolloff = 11.0f;
    scene.OnChange("Sounds.RolloffFactor", rolloff);
    g_pDSListener = real;
    EXPECT_EQ(errors + 1, CountInMainLog("  SetRolloffFactor error: SetRolloffFactor returned "));
    EXPECT_FLOAT_EQ(11.0f, g_DSListenerParams.flRolloffFactor);
}

TEST_F(SceneSoundsTest, TheShippedControlFileHoldsTheSoundValues)
{
    CSoundScene scene;
    ASSERT_TRUE(scene.m_TuningControl.LoadControlFile());
    scene.InitSounds();
    EXPECT_EQ(100.0f, *scene.m_TuningControl.GetValuePointer("Sounds.Ambient.MaxVolume", 0));
    EXPECT_EQ(1.0f, *scene.m_TuningControl.GetValuePointer("Sounds.RolloffFactor", 0));
    EXPECT_EQ(50u, PlayedPercent(*scene.m_AmbientSound));
    EXPECT_FLOAT_EQ(1.0f, ListenerRolloff());
}

TEST(SceneSoundsTrackKinds, OnlyALowerCaseOggEndingIsAnOggStream)
{
    const struct
    {
        const char* path;
        MusicTrackKind kind;
    } cases[] = {{"a.ogg", kOggStreamTrack},   {"b.OGG", kDirectShowTrack}, {"c.mp3", kDirectShowTrack},
                 {"d.Ogg", kDirectShowTrack},  {"C:\\Music\\e.ogg", kOggStreamTrack},
                 {"ogg", kOggStreamTrack},     {"og", kDirectShowTrack},    {"", kDirectShowTrack},
                 {"f.ogg.mp3", kDirectShowTrack}};
    for (const auto& row : cases)
        EXPECT_EQ(row.kind, CDuskmere::PlaylistTrackKind(row.path)) << row.path;
}

TEST_F(SceneSoundsTest, TheBuiltInTrackOrThePlaylistFillsThePlayer)
{
    {
        CSoundScene scene;
        scene.InitSounds();
        ASSERT_EQ(1u, scene.m_MusicPlayer->GetTracks().size()) << "the built-in track";
        CMusicTrack* track = scene.m_MusicPlayer->GetTracks()[0];
        EXPECT_EQ("music01.ogg", track->GetName());
        ASSERT_TRUE(track->Open());
        EXPECT_NE(nullptr, track->m_pOggStream);
        track->Release();
        EXPECT_EQ(-1, scene.m_MusicPlayer->GetPlayingIndex()) << "not started by the set-up";
    }
    // The playlist: an Ogg file, the same under an upper-case ending, a WAVE file named ".mp3"
    // (DirectShow goes by the content) and a missing file.
    ASSERT_TRUE(CopyFileA(ContentFile("demo01.ogg").c_str(), m_Folder.File("a.ogg").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(ContentFile("demo01.ogg").c_str(), m_Folder.File("b.OGG").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(ContentFile("demo02.wav").c_str(), m_Folder.File("c.mp3").c_str(), FALSE));
    {
        CSoundScene scene;
        scene.SetInt("UsePlaylist", 1);
        scene.StorePlayList(m_Folder.File("a.ogg") + "\n" + m_Folder.File("b.OGG") + "\n" +
                            m_Folder.File("c.mp3") + "\n" + m_Folder.File("missing.ogg") + "\n");
        scene.InitSounds();
        const std::vector<CMusicTrack*>& tracks = scene.m_MusicPlayer->GetTracks();
        ASSERT_EQ(3u, tracks.size());
        for (CMusicTrack* track : tracks)
            ASSERT_TRUE(track->Open()) << track->GetName();
        EXPECT_NE(nullptr, tracks[0]->m_pOggStream);
        EXPECT_NE(nullptr, tracks[1]->m_pDirectShow);
        EXPECT_NE(nullptr, tracks[2]->m_pDirectShow);
    }
    // An empty or absent playlist: no music, not the built-in track.
    for (bool stored : {true, false})
    {
        CSoundScene scene;
        scene.SetInt("UsePlaylist", 1);
        if (stored)
            scene.StorePlayList("");
        scene.InitSounds();
        EXPECT_TRUE(scene.m_MusicPlayer->GetTracks().empty()) << stored;
        scene.FrameAt(0);
        EXPECT_EQ(-1, scene.m_MusicPlayer->GetPlayingIndex()) << stored;
    }
    // The music switched off: the player exists without tracks, and the frames leave it alone.
    CSoundScene scene;
    scene.SetInt("DisableMusic", 1);
    scene.InitSounds();
    EXPECT_TRUE(scene.m_MusicPlayer->GetTracks().empty());
    EXPECT_NE(nullptr, scene.m_AmbientSound);
    const int volume = scene.m_MusicPlayer->GetTargetVolume();
    scene.FrameAt(0);
    scene.FrameAt(1.5f);
    EXPECT_EQ(volume, scene.m_MusicPlayer->GetTargetVolume());
}

TEST_F(SceneSoundsTest, TheStartUpRaisesTheSoundsLinearlyAndTheMusicWithThePicture)
{
    CSoundScene scene;
    scene.InitSounds();
    scene.FrameAt(0);
    EXPECT_EQ(0.0f, scene.m_SplashAlpha);
    EXPECT_EQ(0u, PlayedPercent(*scene.m_AmbientSound));
    EXPECT_EQ(0, scene.m_MusicPlayer->GetTargetVolume()) << "started from silence";
    scene.FrameAt(0.1f);
    EXPECT_EQ(0, scene.m_MusicPlayer->GetPlayingIndex()) << "the music starts on the first frame";
    EXPECT_TRUE(scene.m_MusicPlayer->GetTracks()[0]->IsPlaying());

    scene.FrameAt(1.5f);
    EXPECT_NEAR(0.7071f, scene.m_SplashAlpha, 1e-4);
    EXPECT_EQ(25u, PlayedPercent(*scene.m_AmbientSound)) << "50 % of 50";
    EXPECT_EQ(28, scene.m_MusicPlayer->GetTargetVolume()) << "40 x 0.7071";

    // After the start-up the music keeps its last volume; the sounds follow the camera fade while
    // the selector fades, and stay full with the free-fly camera or without the selector.
    const struct
    {
        float controlledCamera, selector;
        DWORD percent;
    } cases[] = {{0, 1, 12}, {1, 1, 50}, {0, 0, 50}, {0, 0.5f, 50}};
    scene.m_CameraFade = 0.25f;
    for (const auto& row : cases)
    {
        scene.SetTuning("ControlledCamera.Enable", row.controlledCamera);
        scene.SetTuning("CameraSelector.Enable", row.selector);
        scene.FrameAt(4.0f);
        EXPECT_EQ(row.percent, PlayedPercent(*scene.m_AmbientSound))
            << row.controlledCamera << " " << row.selector;
        EXPECT_EQ(28, scene.m_MusicPlayer->GetTargetVolume());
    }
}

// Settings past the ends of the percentage scale (a hand-edited registry) play at those ends; the
// frame re-applies its volumes each time, and no call is refused for them.
TEST_F(SceneSoundsTest, VolumeSettingsPastTheScalePlayAtItsEnds)
{
    const struct
    {
        int32_t setting;
        DWORD ambient;
        int music;
    } cases[] = {{150, 100, 100}, {-30, 0, 0}};
    for (const auto& row : cases)
    {
        CSoundScene scene;
        scene.SetInt("SoundsVolumePercentage", row.setting);
        scene.SetInt("MusicVolumePercentage", row.setting);
        scene.InitSounds();
        const size_t failures = CountInMainLog("FAILED") + CountInMainLog("error");
        for (float seconds = 0; seconds < 5.0f; seconds += 0.25f)
            scene.FrameAt(seconds);
        EXPECT_EQ(failures, CountInMainLog("FAILED") + CountInMainLog("error")) << row.setting;
        EXPECT_EQ(row.ambient, PlayedPercent(*scene.m_AmbientSound)) << row.setting;
        COggStream* music = scene.m_MusicPlayer->GetTracks()[0]->m_pOggStream;
        ASSERT_NE(nullptr, music);
        EXPECT_EQ(row.music, music->GetStream()->GetVolume()) << row.setting;
    }
}

// As a wallpaper with the default preferences nothing can be heard: the frames run without a
// sound device. Let the sounds and music be heard, then stopped and started again: the ambient
// loop comes back with the next frame and the music plays its track again, at their volumes (the
// music's is the one the start-up left).
TEST_F(SceneSoundsTest, TheWallpapersSoundsComeBackAfterAStopAsTheyWere)
{
    CSoundScene scene;
    scene.m_WallpaperMode = true;
    scene.m_Active = 1;
    scene.InitSounds();
    scene.MuteWhatTheWallpaperSilences();
    const size_t failures = CountInMainLog("FAILED") + CountInMainLog("error");
    for (float seconds = 0; seconds < 4.5f; seconds += 0.5f)
        scene.FrameAt(seconds);
    EXPECT_EQ(nullptr, g_pDS);
    EXPECT_EQ(nullptr, scene.m_AmbientSound->m_pDSBuffer);
    EXPECT_FALSE(scene.m_MusicPlayer->GetTracks()[0]->IsOpen());
    EXPECT_EQ(failures, CountInMainLog("FAILED") + CountInMainLog("error"));

    scene.ToggleSoundsInWallpaper();
    scene.ToggleMusicInWallpaper();
    scene.FrameAt(5.0f);
    ASSERT_NE(nullptr, scene.m_AmbientSound->m_pDSBuffer);
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), BufferStatus(*scene.m_AmbientSound));
    EXPECT_EQ(50u, PlayedPercent(*scene.m_AmbientSound));
    CMusicTrack* music = scene.m_MusicPlayer->GetTracks()[0];
    ASSERT_TRUE(music->IsPlaying());
    EXPECT_GT(scene.m_MusicPlayer->GetTargetVolume(), 30) << "40 % at the start-up's last frame";
    EXPECT_EQ(scene.m_MusicPlayer->GetTargetVolume(), music->m_pOggStream->GetStream()->GetVolume());

    scene.StopWallpaper();
    EXPECT_EQ(nullptr, g_pDS);
    EXPECT_FALSE(music->IsOpen());
    scene.StartWallpaper();
    scene.FrameAt(5.5f);
    ASSERT_NE(nullptr, scene.m_AmbientSound->m_pDSBuffer);
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), BufferStatus(*scene.m_AmbientSound));
    EXPECT_EQ(50u, PlayedPercent(*scene.m_AmbientSound));
    ASSERT_TRUE(music->IsPlaying());
    EXPECT_EQ(scene.m_MusicPlayer->GetTargetVolume(), music->m_pOggStream->GetStream()->GetVolume());
    EXPECT_EQ(failures, CountInMainLog("FAILED") + CountInMainLog("error"));
}
