#include "D3DApplication/ScreensaverApp.h"
#include "Scene/Camera.h"
#include "Scene/ControlledCamera.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundDevice.h"
#include "Utils/ErrorText.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstring>

namespace
{

const char* const kSourceName = "src\\D3DApplication\\ScreensaverSounds";

// Only the exact endings ".wav" and ".WAV" after at least one character name a WAVE file.
bool IsWaveName(const char* name)
{
    const size_t length = name ? std::strlen(name) : 0;
    if (length < 5)
        return false;
    const char* ending = name + length - 4;
    return std::strcmp(ending, ".wav") == 0 || std::strcmp(ending, ".WAV") == 0;
}

// The dummies "Dummy_meter01" and "Dummy_meter02" stand one metre apart in scene units: the
// listener's distance factor makes that a metre.
void ScaleListenerToScene(const Scene* scene)
{
    const Object* first = scene ? scene->FindObject("Dummy_meter01", kAnyKind) : nullptr;
    const Object* second = scene ? scene->FindObject("Dummy_meter02", kAnyKind) : nullptr;
    if (!first || !second)
        return;
    const D3DXVECTOR3 apart(first->m_World._41 - second->m_World._41, first->m_World._42 - second->m_World._42,
                            first->m_World._43 - second->m_World._43);
    const float distance = D3DXVec3Length(&apart);
    if (!(distance > 0))
    {
        CLog::Print(&g_MainLog, "  SetDistanceFactor error: the meter dummies stand at one place\n");
        return;
    }
    if (!g_pDSListener)
    {
        LogErrorLine(kSourceName, __LINE__);
        return;
    }
    const float factor = 1.0f / distance;
    const HRESULT result = g_pDSListener->SetDistanceFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(result))
        LogFailedCall("  SetDistanceFactor error: SetDistanceFactor returned %s\n", result);
    g_DSListenerParams.flDistanceFactor = factor;
    if (FAILED(result))
        LogErrorLine(kSourceName, __LINE__);
    else
        CLog::Print(&g_MainLog, " SetDistanceFactor: %f\n", static_cast<double>(factor));
}

// The first sound is played once, silent, so that DirectSound's first start does not delay a
// sound that is meant to be heard.
void WarmUp(SoundObject& sound)
{
    if (!sound.m_pDSBuffer)
        return;
    LONG volume = 0;
    const HRESULT result = sound.m_pDSBuffer->GetVolume(&volume);
    DWORD percent = 0;
    if (FAILED(result))
        CLog::Print(&g_MainLog, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n",
                    sound.m_Name.c_str(), GetErrorText(result));
    else
        percent = DirectSoundVolumeToPercent(volume);
    sound.SetVolume(0);
    sound.PlayBuffer(false);
    sound.Stop();
    sound.SetVolume(percent);
}

// Directions and positions of the scene (z up) in the listener's frame (y up).
D3DVECTOR ToListenerAxes(const D3DXVECTOR3& v)
{
    return D3DVECTOR{v.x, v.z, v.y};
}

} // namespace

int CScreensaverApp::InitSounds()
{
    if (m_SoundPending)
    {
        m_SoundPending = false;
        const bool disabled = SettingInt("DisableSound") != 0;
        m_SoundsReady = !disabled && SUCCEEDED(InitDirectSound(m_MainWindow));
        if (m_SoundsReady)
            ScaleListenerToScene(m_pMainScene);
        else if (!disabled)
        {
            CLog::Print(&g_MainLog, "Warning: DirectSound init failed!\n");
            m_Settings.entries["DisableSound"] = SettingValue(int32_t(1));
        }
    }
    if (m_MusicPending)
    {
        m_MusicPending = false;
        m_MusicPlayer = new CMusicPlayer();
        if (SettingInt("DisableMusic") != 0)
            return 0;
        m_MusicReady = m_SoundsReady || SUCCEEDED(InitDirectSound(m_MainWindow));
        if (!m_MusicReady)
        {
            CLog::Print(&g_MainLog, "Warning: DirectSound init failed!\n");
            m_Settings.entries["DisableMusic"] = SettingValue(int32_t(1));
        }
    }
    return 0;
}

SoundObject* CScreensaverApp::LoadSound(void*, const char* name)
{
    SoundObject* sound = new SoundObject();
    if (m_SoundsReady)
    {
        const int readerKind = IsWaveName(name) ? 0 : 1;
        if (name)
            CLog::Print(&g_MainLog, "Loading sound %s\n", name);
        if (FAILED(sound->Create(name, readerKind)))
            LogErrorLine(kSourceName, __LINE__);
        else if (FAILED(sound->SetVolume(static_cast<DWORD>(SettingInt("SoundsVolumePercentage")))))
            LogErrorLine(kSourceName, __LINE__);
    }
    if (m_SoundList.empty())
        WarmUp(*sound);
    m_SoundList.push_back(sound);
    return sound;
}

void CScreensaverApp::ApplySoundsVolume(int32_t percent, bool only3DSounds)
{
    if (only3DSounds)
        return; // static sounds have no 3D buffer
    // Single precision, as the settings' percentages have always been scaled.
    const float scale = static_cast<float>(SettingInt("SoundsVolumePercentage")) * 0.01f;
    const int32_t volume = static_cast<int32_t>(scale * static_cast<float>(percent));
    for (SoundObject* sound : m_SoundList)
        sound->SetVolume(static_cast<DWORD>(std::max(volume, 0)));
}

void CScreensaverApp::ReleaseSounds()
{
    for (SoundObject* sound : m_SoundList)
    {
        sound->Stop();
        sound->Destroy();
    }
    m_SoundList.clear();
    delete m_MusicPlayer; // stops the player's threads before its tracks go
    m_MusicPlayer = nullptr;
}

void CScreensaverApp::UpdateListener()
{
    SoundObject::UpdateAll();
    Camera* camera = m_pMainScene ? m_pMainScene->m_CurrentCamera : nullptr;
    if (!camera)
        return;
    const D3DXVECTOR3 position = *camera->GetPosition();
    camera->UpdateViewMatrix();
    const D3DXVECTOR3 front(camera->view._13, camera->view._23, camera->view._33);
    std::copy(&position.x, &position.x + 3, g_ListenerPosition);
    g_DSListenerParams.vPosition = ToListenerAxes(position);
    g_DSListenerParams.vVelocity = D3DVECTOR{0, 0, 0};
    g_DSListenerParams.vOrientFront = ToListenerAxes(front);
    // The free-fly camera keeps its up vector in the listener's order already.
    const bool freeFly = dynamic_cast<CControlledCamera*>(camera) != nullptr;
    g_DSListenerParams.vOrientTop = freeFly ? D3DVECTOR{camera->up.x, camera->up.y, camera->up.z}
                                            : ToListenerAxes(camera->up);
    g_DSListenerParams.flDopplerFactor = 0;
    if (g_pDSListener)
        g_pDSListener->SetAllParameters(&g_DSListenerParams, DS3D_IMMEDIATE);
}

LRESULT CScreensaverApp::OnUserMessage(HWND, UINT, WPARAM wParam, LPARAM)
{
    const bool monitorsOff = wParam != 0;
    ApplySoundsVolume(monitorsOff ? 0 : 100, false);
    if (m_MusicPlayer)
        m_MusicPlayer->SetVolume(monitorsOff ? 0 : SettingInt("MusicVolumePercentage"));
    return 0;
}

void CScreensaverApp::SuspendSounds()
{
    if (m_SoundsSuspended)
        return;
    m_SoundsSuspended = true;
    if (m_MusicPlayer)
        m_MusicPlayer->Suspend();
    for (SoundObject* sound : m_SoundList)
        sound->Unload();
    if (!g_pDS)
        return;
    SuspendDirectSound();
    CLog::Print(&g_MainLog, "Sound device released: nothing can be heard\n");
}

void CScreensaverApp::ResumeSounds()
{
    if (!m_SoundsSuspended)
        return;
    m_SoundsSuspended = false;
    // Either kind ready means the set-up opened the device.
    if ((m_SoundsReady || m_MusicReady) && SUCCEEDED(ReopenDirectSound(m_MainWindow)))
        CLog::Print(&g_MainLog, "Sound device opened again\n");
    CNoLoadingProgress noLoadingScreen;
    for (SoundObject* sound : m_SoundList)
        if (FAILED(sound->Reload()))
            LogErrorLine(kSourceName, __LINE__);
    if (m_MusicPlayer)
        m_MusicPlayer->Resume();
}

// The application's own sounds only: a music track played as a static sound is flipped by the
// music's mute, and flipping it here as well would undo that.
void CScreensaverApp::ToggleSoundsMute()
{
    for (SoundObject* sound : m_SoundList)
        sound->ToggleMute();
}

void CScreensaverApp::ToggleMusicMute()
{
    if (m_MusicPlayer)
        m_MusicPlayer->ToggleMute();
}
