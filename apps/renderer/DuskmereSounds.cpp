// The forest's sounds: one ambient loop, kept playing for the whole run, and the music (the
// built-in track or the user's playlist). The framework opens the device, makes the player and
// lists the sounds; the volumes over time are set by the frame.
#include "Duskmere.h"

#include "Sound/MusicPlayer.h"
#include "Sound/Playlist.h"
#include "Sound/SoundDevice.h"
#include "Utils/ErrorText.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <algorithm>

namespace
{

constexpr const char* kAmbientSound = "ambient01.ogg";
constexpr const char* kBuiltInTrack = "music01.ogg";
// The read steps the ambient loop's decoding reports: its PCM size over the fill step.
constexpr uint32_t kAmbientLoadingSteps = 40;

} // namespace

uint32_t CDuskmere::SoundLoadingSteps() const
{
    return SettingInt("DisableSound") == 0 ? kAmbientLoadingSteps : 0;
}

MusicTrackKind CDuskmere::PlaylistTrackKind(const std::string& path)
{
    const bool ogg = path.size() >= 3 && path.compare(path.size() - 3, 3, "ogg") == 0;
    return ogg ? kOggStreamTrack : kDirectShowTrack;
}

int CDuskmere::InitSounds()
{
    m_ControlledCameraOn = m_TuningControl.GetTunable("ControlledCamera.Enable");
    m_SelectorOn = m_TuningControl.GetTunable<bool>("CameraSelector.Enable");
    CScreensaverApp::InitSounds();
    if (m_SoundsReady)
    {
        m_AmbientSound = LoadSound(nullptr, kAmbientSound);
        ApplySoundTuning();
    }
    if (!m_MusicReady)
        return 0;
    if (SettingInt("UsePlaylist") == 0)
    {
        m_MusicPlayer->AddTrack(kBuiltInTrack, kOggStreamTrack);
        return 0;
    }
    // No fallback to the built-in track: an empty or unusable playlist means no music.
    std::string text;
    ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey().c_str(), "PlayList", text, true);
    std::vector<std::string> paths;
    ResolvePlaylistEntries(paths, "", text);
    for (const std::string& path : paths)
        m_MusicPlayer->AddTrack(path.c_str(), PlaylistTrackKind(path));
    return 0;
}

void CDuskmere::ApplySoundTuning()
{
    if (m_AmbientSound)
    {
        const float maxVolume = *m_TuningControl.GetValuePointer("Sounds.Ambient.MaxVolume", 100);
        m_AmbientSound->m_RangeMinimum = 0;
        m_AmbientSound->m_RangeMaximum = static_cast<DWORD>(static_cast<int>(maxVolume));
        m_AmbientSound->SetVolume(m_AmbientSound->m_VolumePercentage);
    }
    const float rolloff = *m_TuningControl.GetValuePointer("Sounds.RolloffFactor", 1);
    if (!g_pDSListener)
        return;
    const HRESULT result = g_pDSListener->SetRolloffFactor(rolloff, DS3D_IMMEDIATE);
    if (FAILED(result))
        CLog::Print(&g_MainLog, "  SetRolloffFactor error: SetRolloffFactor returned %s\n",
                    GetErrorText(result));
    // The framework's listener update sends the record every frame: the factor stays in force.
    g_DSListenerParams.flRolloffFactor = rolloff;
}

void CDuskmere::UpdateSounds()
{
    // Restarted whenever it stopped, for example after its buffer was lost.
    if (m_SoundsReady && m_AmbientSound && !m_AmbientSound->IsPlaying())
        m_AmbientSound->PlayBuffer(true);
}

void CDuskmere::ApplyStartupVolumes(float progress)
{
    if (m_SoundsReady)
        ApplySoundsVolume(static_cast<int32_t>(progress * 100), false);
    if (!m_MusicReady)
        return;
    m_MusicPlayer->SetVolume(static_cast<int>(SettingInt("MusicVolumePercentage") * m_SplashAlpha));
    if (m_MusicStartPending)
    {
        // The music starts on the first frame, from silence.
        m_MusicPlayer->SetVolume(0);
        m_MusicPlayer->Play(SettingInt("UsePlaylist") == 0, false);
        m_MusicStartPending = false;
    }
}

int32_t CDuskmere::RunningSoundsPercent()
{
    // The ambience dips with the black screens between the selector's cameras; the free-fly
    // camera has no such screens.
    const bool cameraFade = m_ControlledCameraOn.Get() <= 0 && m_SelectorOn.Get();
    return cameraFade ? static_cast<int32_t>(CameraFadeFactor() * 100) : 100;
}

float CDuskmere::CameraFadeFactor()
{
    return m_CameraControl.GetFadeFactor();
}
