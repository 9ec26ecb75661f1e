/*
 * Plays sounds held whole in memory, each in its own DirectSound buffer filled from a wave or Ogg
 * reader. Create picks the reader, makes a buffer of the decoded size, fills it and closes the
 * reader, which stays allocated so that a lost buffer can be filled again from the same source.
 * Each object enters itself in g_SoundList, which UpdateAll and ToggleMuteAll walk. Unload and
 * Reload drop and rebuild the buffer, keeping the name, the reader kind, the volume and the mute.
 * The list has no lock.
 */
#include "Sound/SoundObject.h"

#include "Sound/OggSoundRead.h"
#include "Sound/SoundDevice.h"
#include "Sound/WaveSoundRead.h"
#include "Utils/ErrorText.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstring>

// Null when nobody follows the loading; otherwise FillBuffer calls it after each read.
SoundObject::CLoadingProgressHandler* g_pLoadingProgressHandler = nullptr;

namespace
{
// The pointers are not owned: constructor and destructor add and remove them.
std::vector<SoundObject*> g_SoundList;

// Bytes asked of the reader at a time, so that progress is reported during a long load: 250000
// bytes take three reads when each is delivered in full.
const uint32_t kFillStep = 100000;
const DWORD kRestoreTimeMs = 50;

// The format must hold two %s, the sound's name and then the error text. The result is handed back
// so that a caller can log and return in one statement.
HRESULT LogCallFailure(const char* format, const std::string& name, HRESULT result)
{
    CLog::Print(&g_MainLog, format, name.c_str(), GetErrorText(result));
    return result;
}
} // namespace

SoundObject::SoundObject()
{
    g_SoundList.push_back(this);
}

// Erasing from g_SoundList breaks a walk in progress, so no sound may be destroyed from inside
// UpdateAll or ToggleMuteAll.
SoundObject::~SoundObject()
{
    m_pReader.reset();
    ReleaseBuffer();
    g_SoundList.erase(std::remove(g_SoundList.begin(), g_SoundList.end(), this), g_SoundList.end());
}

// The object must have been made with new, and must not be touched after this call.
void SoundObject::Destroy()
{
    delete this;
}

void SoundObject::Unload()
{
    // Noted before the buffer goes: a sound that had none is not marked, and Reload passes it
    // over.
    m_Unloaded = m_pDSBuffer != nullptr;
    m_Started = 0;
    m_PlayCount = 0;
    m_pReader.reset();
    ReleaseBuffer();
}

HRESULT SoundObject::Reload()
{
    if (!m_Unloaded)
        return S_OK;
    m_Unloaded = false;
    // Create assigns m_Source from the pointer it is given, so it gets a copy and not a pointer
    // into m_Source itself.
    const std::string source = m_Source;
    const HRESULT result = Create(source.c_str(), m_ReaderKind);
    if (FAILED(result))
        return result;
    // A new buffer starts at full volume. SetVolume refuses to act on a muted sound, so silence is
    // set on the buffer directly.
    if (m_Muted)
        m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    else
        SetVolume(m_VolumePercentage);
    return S_OK;
}

const std::vector<SoundObject*>& SoundObject::GetAll()
{
    return g_SoundList;
}

void SoundObject::ReleaseBuffer()
{
    SafeRelease(m_pDSBuffer);
}

HRESULT SoundObject::Create(const char* name, int readerKind)
{
    if (!g_pDS)
    {
        CLog::Print(&g_MainLog, "  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    m_Source = name ? name : "";
    m_ReaderKind = readerKind;
    m_Name = m_Source.empty() ? "Sound id 0" : m_Source;
    HRESULT result = CreateStaticBuffer(name, readerKind);
    if (FAILED(result))
        return result;
    result = FillBuffer();
    if (FAILED(result))
    {
        ReleaseBuffer();
        return result;
    }
    // Only the file or resource is closed; the reader object stays, because RestoreBuffers opens
    // it again.
    m_pReader->Close();
    return S_OK;
}

HRESULT SoundObject::CreateStaticBuffer(const char* name, int readerKind)
{
    // Without a listener no buffer is made either, although these buffers have no 3-D control.
    if (!g_pDS || !g_pDSListener)
    {
        CLog::Print(&g_MainLog,
                    "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    // The old reader and buffer are dropped first, so a failure below leaves the sound without a
    // buffer, not with its former one.
    m_pReader.reset();
    ReleaseBuffer();
    if (readerKind == 0)
        m_pReader = std::make_unique<CWaveSoundRead>();
    else if (readerKind == 1)
        m_pReader = std::make_unique<COggSoundRead>();
    else
        return E_FAIL;
    const std::string shownName = name ? name : "";
    HRESULT result = m_pReader->Open(0, shownName.c_str());
    if (FAILED(result))
        return result;

    // The whole record: an extensible format's 22 extra bytes are read by DirectSound too.
    WAVEFORMATEX* format = const_cast<WAVEFORMATEX*>(m_pReader->GetFormatRecord());
    DSBUFFERDESC description = {};
    description.dwSize = sizeof(description);
    // Volume control is what SetVolume needs, and global focus keeps the sound audible while
    // another window is active.
    description.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    description.dwBufferBytes = m_pReader->GetSize();
    description.lpwfxFormat = format;
    description.guid3DAlgorithm = GUID_NULL;
    if (description.dwBufferBytes > DSBSIZE_MAX)
    {
        CLog::Print(&g_MainLog,
                    "  SoundObject::CreateStaticBuffer error: %s needs %u bytes, more than a buffer holds\n",
                    shownName.c_str(), static_cast<unsigned>(description.dwBufferBytes));
        return E_FAIL;
    }
    result = g_pDS->CreateSoundBuffer(&description, &m_pDSBuffer, nullptr);
    if (FAILED(result))
    {
        m_pDSBuffer = nullptr;
        return LogCallFailure(
            "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
            shownName, result);
    }
    m_BufferSize = description.dwBufferBytes;
    // Seconds of sound: 352800 bytes at 176400 a second last 2 s.
    m_Length = static_cast<float>(m_BufferSize) / static_cast<float>(format->nAvgBytesPerSec);
    m_pDSBuffer->GetFrequency(&m_Frequency);
    return S_OK;
}

// Decodes everything into memory before the buffer is locked, so a read that fails leaves the
// buffer untouched.
HRESULT SoundObject::FillBuffer()
{
    const uint32_t size = m_pReader->GetSize();
    // Zeroed: what a short read leaves out plays as silence.
    std::vector<BYTE> block(size, 0);
    for (uint32_t offset = 0; offset < size;)
    {
        uint32_t delivered = 0;
        const HRESULT result =
            m_pReader->Read(std::min(kFillStep, size - offset), block.data() + offset, &delivered);
        if (g_pLoadingProgressHandler)
            g_pLoadingProgressHandler->OnLoadingProgress(0, 0);
        if (FAILED(result))
            return result;
        // An end that comes before the announced size is no error, but without this test the loop
        // would never finish.
        if (delivered == 0)
            break;
        offset += delivered;
    }
    m_pReader->Reset();

    void* data = nullptr;
    DWORD bytes = 0;
    // The lock starts at 0 and spans the whole buffer, so it cannot wrap round the end and no
    // second piece is asked for.
    const HRESULT result = m_pDSBuffer->Lock(0, m_BufferSize, &data, &bytes, nullptr, nullptr, 0);
    if (FAILED(result))
        return LogCallFailure("  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n",
                              m_Name, result);
    // After a restore the source has been opened anew and its size may differ from the buffer's;
    // the smaller one bounds the copy.
    memcpy(data, block.data(), std::min<DWORD>(bytes, size));
    m_pDSBuffer->Unlock(data, bytes, nullptr, 0);
    return S_OK;
}

// Cheap when nothing is lost: one status query. Wherever a buffer exists its reader does too,
// since both are made and dropped together.
HRESULT SoundObject::RestoreBuffers()
{
    if (!m_pDSBuffer)
        return S_OK;
    DWORD status = 0;
    HRESULT result = m_pDSBuffer->GetStatus(&status);
    if (FAILED(result))
        return LogCallFailure(
            "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n", m_Name,
            result);
    if (!(status & DSBSTATUS_BUFFERLOST))
        return S_OK;
    // Restore gives back the memory but not the samples, so the source is read again.
    result = RestoreLostBuffer();
    if (FAILED(result))
        return result;
    // The reader was closed after the first fill.
    result = m_pReader->Open(0, m_Source.c_str());
    if (SUCCEEDED(result))
        result = FillBuffer();
    m_pReader->Close();
    return result;
}

// A buffer stays lost while another application holds the device: give up after a short while
// rather than block the frame.
HRESULT SoundObject::RestoreLostBuffer()
{
    const DWORD start = timeGetTime();
    for (;;)
    {
        const HRESULT result = m_pDSBuffer->Restore();
        // The unsigned difference stays right when the timer wraps: from 0xFFFFFFF0 to 0x10 it is
        // 32 ms. A result other than "still lost" ends the loop at once, success included.
        if (result != DSERR_BUFFERLOST || timeGetTime() - start >= kRestoreTimeMs)
        {
            if (FAILED(result))
                LogCallFailure(
                    "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for %s returned %s\n", m_Name,
                    result);
            return result;
        }
        Sleep(10);
    }
}

HRESULT SoundObject::SetVolume(DWORD percent)
{
    // Kept before the checks below can fail: a volume set while muted or unloaded returns E_FAIL
    // but takes effect at unmuting or reloading.
    m_VolumePercentage = percent;
    if (!m_pDSBuffer)
        return E_FAIL;
    // A percentage past 100, or a negative one that came as a DWORD, is held to 0..100.
    const int mapped = MapPercentToRange(static_cast<int>(percent), static_cast<int>(m_RangeMinimum),
                                         static_cast<int>(m_RangeMaximum));
    if (m_Muted)
        return E_FAIL;
    // The percentage is first mapped into the sound's own range and then onto the logarithmic
    // scale: 50 in a range of 0..100 becomes -1505.
    const HRESULT result = m_pDSBuffer->SetVolume(PercentToDirectSoundVolume(mapped));
    if (m_VolumeFailure.IsNew(result))
        LogCallFailure("  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_Name, result);
    return FAILED(result) ? result : S_OK;
}

HRESULT SoundObject::PlayBuffer(bool loop)
{
    if (!m_pDSBuffer)
        return E_FAIL;
    HRESULT result = RestoreBuffers();
    if (FAILED(result))
        return result;
    DWORD status = 0;
    result = m_pDSBuffer->GetStatus(&status);
    if (FAILED(result))
        return LogCallFailure("  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
                              m_Name, result);
    // A buffer that is already playing goes on from where it is and is not restarted.
    if (!(status & DSBSTATUS_PLAYING))
    {
        result = m_pDSBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
        if (FAILED(result))
            return result;
    }
    // One playing in all: when it ends, UpdateAll counts down to 0 and starts nothing.
    m_PlayCount = 1;
    m_Loop = loop;
    m_Started = 1;
    return S_OK;
}

void SoundObject::Stop()
{
    if (!m_pDSBuffer)
        return;
    if (SUCCEEDED(m_pDSBuffer->Stop()))
    {
        m_Started = 0;
        // DirectSound keeps the position at a stop; without this the next Play would go on from
        // the middle.
        m_pDSBuffer->SetCurrentPosition(0);
    }
}

// Must be called regularly, since ended sounds are noticed only here. A count of 3 means two more
// playings: each end takes one off, and the sound restarts while the count is above 0. A looping
// buffer keeps playing, so its count stays.
void SoundObject::UpdateAll()
{
    for (SoundObject* sound : g_SoundList)
    {
        if (sound->m_PlayCount == 0 || sound->IsPlaying())
            continue;
        if (--sound->m_PlayCount > 0 && sound->m_pDSBuffer && SUCCEEDED(sound->RestoreBuffers()))
            sound->m_pDSBuffer->Play(0, 0, 0);
    }
}

void SoundObject::ToggleMute()
{
    if (m_Muted)
    {
        // Cleared first, because SetVolume does nothing to the buffer of a muted sound.
        m_Muted = 0;
        SetVolume(m_VolumePercentage);
        return;
    }
    // Goes round SetVolume, so that m_VolumePercentage keeps the volume to return to.
    if (m_pDSBuffer)
        m_pDSBuffer->SetVolume(DSBVOLUME_MIN);
    m_Muted = 1;
}

bool SoundObject::IsPlaying()
{
    DWORD status = 0;
    return m_pDSBuffer && SUCCEEDED(m_pDSBuffer->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
}

// Flips each sound by itself: where some are muted and others not, the two groups change places.
void SoundObject::ToggleMuteAll()
{
    for (SoundObject* sound : g_SoundList)
        sound->ToggleMute();
}
