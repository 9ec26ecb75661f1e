/*
 * Plays sound data that the caller feeds piece by piece into a looping DirectSound buffer used as
 * a ring. Create makes the buffer and starts the worker; AddSoundData copies data in at the write
 * offset, and Play starts the loop and the clock. The worker compares the time played with the
 * bytes queued and stops the buffer once they have run out. One lock guards the buffer, offsets
 * and state, and it must allow the same thread to take it twice, as AddSoundData and ToggleMute
 * call methods that lock again.
 */
#include "Sound/DirectSoundStream.h"

#include "Sound/SoundDevice.h"
#include "Utils/Failure.h"

#include <cstring>

namespace
{
const DWORD kPollMs = 50;
} // namespace

DirectSoundStream::~DirectSoundStream()
{
    {
        CSoundLockScope lock(m_Lock);
        // The cleared format pointer tells Run to end. The lock is released before StopThread,
        // since the worker needs it to see this.
        m_Description.lpwfxFormat = nullptr;
    }
    StopThread();
    // Released after the thread has been stopped, because the worker may still use the buffer
    // until then.
    SafeRelease(m_pSoundBuffer);
}

bool DirectSoundStream::Create(const WAVEFORMATEX& format)
{
    if (!g_pDS)
        return false;
    m_Format = format;
    m_Description = {};
    m_Description.dwSize = sizeof(m_Description);
    m_Description.dwFlags =
        DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
    // Room for three seconds: at 176400 bytes per second the ring holds 529200 bytes.
    m_Description.dwBufferBytes = 3 * format.nAvgBytesPerSec;
    // Points at the member copy, so the caller's format need not outlive the call. It must be set
    // before StartThread, because Run takes null as the sign to end.
    m_Description.lpwfxFormat = &m_Format;
    m_Description.guid3DAlgorithm = GUID_NULL;
    if (FailedLogged(g_pDS->CreateSoundBuffer(&m_Description, &m_pSoundBuffer, nullptr),
                     "pDirectSound->CreateSoundBuffer FAILED: %x\n"))
    {
        m_pSoundBuffer = nullptr;
        return false;
    }
    m_Caps = {};
    m_Caps.dwSize = sizeof(m_Caps);
    if (FailedLogged(m_pSoundBuffer->GetCaps(&m_Caps), "m_pSoundBuffer->GetCaps FAILED: %x\n"))
        return false;
    m_State = kStopped;
    StartThread();
    return true;
}

void DirectSoundStream::ReplaceBuffer(IDirectSoundBuffer* buffer)
{
    CSoundLockScope lock(m_Lock);
    // The new reference is taken before the old one is dropped, so passing the current buffer
    // again does not destroy it. The buffer must not be null, and since m_Caps is not read again,
    // it must be as large as the old one.
    buffer->AddRef();
    SafeRelease(m_pSoundBuffer);
    m_pSoundBuffer = buffer;
}

DWORD DirectSoundStream::GetAvailableSize()
{
    CSoundLockScope lock(m_Lock);
    if (!m_pSoundBuffer)
        return 0;
    DWORD play = 0;
    if (FailedLogged(m_pSoundBuffer->GetCurrentPosition(&play, nullptr),
                     "m_pSoundBuffer->GetCurrentPosition FAILED: %x\n"))
        return 0;
    // In a ring of 1000 bytes, play 200 and write 700 leave 1000 + 200 - 700 = 500 free; play 700
    // and write 200 also leave 500. Equal offsets count as an empty ring.
    const DWORD ring = m_Caps.dwBufferBytes;
    if (play < m_WriteOffset)
        return ring + play - m_WriteOffset;
    if (m_WriteOffset < play)
        return play - m_WriteOffset;
    return ring;
}

bool DirectSoundStream::AddSoundData(const void* data, DWORD size)
{
    CSoundLockScope lock(m_Lock);
    if (!m_pSoundBuffer || !data || size == 0)
        return false;
    // Data is taken whole or not at all, so after false for lack of room the caller can offer the
    // same block again later.
    if (GetAvailableSize() < size)
    {
        CLog::Print(&g_MainLog, "DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    HRESULT result = m_pSoundBuffer->Lock(m_WriteOffset, size, &part1, &bytes1, &part2, &bytes2, 0);
    if (result == DSERR_BUFFERLOST)
    {
        m_pSoundBuffer->Restore();
        result = m_pSoundBuffer->Lock(m_WriteOffset, size, &part1, &bytes1, &part2, &bytes2,
                                      DSBLOCK_FROMWRITECURSOR);
    }
    if (FailedLogged(result, "m_pSoundBuffer->Lock FAILED: %x\n"))
        return false;
    // A block that crosses the end of the ring comes back in two parts. With 1000 bytes, offset
    // 900 and size 300, the first part takes 100 bytes, the second 200, and the write offset
    // becomes 200.
    memcpy(part1, data, bytes1);
    if (part2)
        memcpy(part2, static_cast<const BYTE*>(data) + bytes1, bytes2);
    if (FailedLogged(m_pSoundBuffer->Unlock(part1, bytes1, part2, bytes2),
                     "m_pSoundBuffer->Unlock FAILED: %x\n"))
        return false;
    // Counts everything queued since the last stop, not what is still unplayed; Run measures it
    // against the time since Play.
    m_QueuedBytes += size;
    m_WriteOffset = (m_WriteOffset + size) % m_Caps.dwBufferBytes;
    return true;
}

bool DirectSoundStream::Play()
{
    CSoundLockScope lock(m_Lock);
    if (!m_pSoundBuffer)
    {
        CLog::Print(&g_MainLog, "DirectSoundStream == Can't play!\n");
        return false;
    }
    if (FailedLogged(m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING), "m_pSoundBuffer->Play FAILED: %x\n"))
        return false;
    m_Ended = false;
    m_StartTime = timeGetTime();
    m_State = kPlaying;
    // While nothing plays the worker waits without a timeout, so without this call it would not
    // notice the end of the data.
    WakeThread();
    return true;
}

bool DirectSoundStream::Stop()
{
    CSoundLockScope lock(m_Lock);
    if (!m_pSoundBuffer || m_State != kPlaying)
        return false;
    return StopBuffer();
}

// Under the lock.
bool DirectSoundStream::StopBuffer()
{
    if (FailedLogged(m_pSoundBuffer->Stop(), "m_pSoundBuffer->Stop FAILED: %x\n"))
        return false;
    if (FailedLogged(m_pSoundBuffer->SetCurrentPosition(0),
                     "m_pSoundBuffer->SetCurrentPosition FAILED: %x\n"))
        return false;
    // Play position and write offset both return to 0, so the whole ring is free and data must be
    // queued anew. m_Ended is untouched, which lets HasEnded tell data that ran out from a call to
    // Stop.
    m_State = kStopped;
    m_WriteOffset = 0;
    m_QueuedBytes = 0;
    return true;
}

void DirectSoundStream::ApplyVolume(LONG volume)
{
    if (!m_pSoundBuffer)
        return;
    const HRESULT result = m_pSoundBuffer->SetVolume(volume);
    if (m_VolumeFailure.IsNew(result))
        FailedLogged(result, "m_pSoundBuffer->SetVolume FAILED: %x\n");
}

void DirectSoundStream::SetVolume(int percent)
{
    CSoundLockScope lock(m_Lock);
    if (!m_pSoundBuffer)
        return;
    if (m_Muted)
        m_SavedVolume = percent;
    else
        ApplyVolume(PercentToDirectSoundVolume(percent));
}

void DirectSoundStream::ToggleMute()
{
    CSoundLockScope lock(m_Lock);
    if (m_Muted)
    {
        m_Muted = false;
        ApplyVolume(PercentToDirectSoundVolume(m_SavedVolume));
    }
    else
    {
        // Read before silence is applied; afterwards it would save the silence itself.
        m_SavedVolume = GetVolume();
        ApplyVolume(DSBVOLUME_MIN);
        m_Muted = true;
    }
}

int DirectSoundStream::GetVolume()
{
    CSoundLockScope lock(m_Lock);
    if (!m_pSoundBuffer)
        return 0;
    LONG volume = 0;
    if (FailedLogged(m_pSoundBuffer->GetVolume(&volume), "m_pSoundBuffer->GetVolume FAILED: %x\n"))
        return 0;
    return static_cast<int>(DirectSoundVolumeToPercent(volume));
}

// The field comes in by reference so that it is read after the lock is taken. Passed by value, it
// would be copied before that.
template <class T> T DirectSoundStream::Locked(const T& field)
{
    CSoundLockScope lock(m_Lock);
    return field;
}

bool DirectSoundStream::IsPlaying()
{
    return Locked(m_State) == kPlaying;
}

bool DirectSoundStream::HasEnded()
{
    return Locked(m_Ended);
}

DWORD DirectSoundStream::GetQueuedBytes()
{
    return Locked(m_QueuedBytes);
}

DWORD DirectSoundStream::GetWriteOffset()
{
    return Locked(m_WriteOffset);
}

int DirectSoundStream::GetState()
{
    return Locked(m_State);
}

DWORD DirectSoundStream::Run()
{
    if (!m_pSoundBuffer)
        return 1;
    for (;;)
    {
        bool playing = false;
        {
            CSoundLockScope lock(m_Lock);
            if (!m_Description.lpwfxFormat)
                return 0;
            playing = m_State == kPlaying;
            if (playing && !m_Ended)
            {
                // The unsigned subtraction stays right when the millisecond counter wraps round.
                const double elapsed = (timeGetTime() - m_StartTime) * 0.001;
                // With 176400 bytes per second and 352800 bytes queued, the stream ends at 2
                // seconds. With nothing queued it ends at the first check, so data has to be added
                // before Play.
                if (static_cast<DWORD>(m_Format.nAvgBytesPerSec * elapsed) >= m_QueuedBytes)
                {
                    // Set even if StopBuffer fails, so the end is handled once per Play.
                    m_Ended = true;
                    StopBuffer();
                    playing = false;
                }
            }
        }
        // The wait is outside the lock, so callers are not held up. During play the short timeout
        // limits how long the looping ring can repeat old sound after the data has run out.
        if (!WaitForWake(playing ? kPollMs : INFINITE))
            return 0;
    }
}
