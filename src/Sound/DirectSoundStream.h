// A DirectSound buffer of three seconds played as a ring, fed by an Ogg stream's worker, with a
// poller thread that stops it once everything written has been heard (by time: the ring itself
// loops, and would otherwise play its old data again). State, write offset, queued bytes and the
// ended flag are shared by the poller, the feeding worker and the main thread: all of them change
// only under the stream's one lock.
#pragma once

#include "Sound/Thread.h"
#include "Utils/Failure.h"

#include <dsound.h>

#include <cstdint>

class DirectSoundStream : public CThreadImpl<DirectSoundStream>
{
public:
    ~DirectSoundStream() override;

    // Makes the ring for the format on the process's device and starts the poller; without a
    // device the stream stays uncreated. True when the buffer was made and its capabilities read.
    bool Create(const WAVEFORMATEX& format);

    // Free bytes in the ring; equal cursors count as an empty ring.
    DWORD GetAvailableSize();
    bool AddSoundData(const void* data, DWORD size);
    bool Play();
    bool Stop();
    void SetVolume(int percent);
    void ToggleMute();
    int GetVolume();

    bool IsPlaying();
    bool HasEnded();
    DWORD GetQueuedBytes();
    DWORD GetWriteOffset();
    DWORD GetRingSize() const { return m_Caps.dwBufferBytes; }
    const WAVEFORMATEX& GetFormat() const { return m_Format; }
    IDirectSoundBuffer* GetBuffer() const { return m_pSoundBuffer; }
    // Swaps in another buffer over the same ring (tests put a forwarding buffer here).
    void ReplaceBuffer(IDirectSoundBuffer* buffer);
    int GetState();

    DWORD Run();

    enum
    {
        kNotCreated = 0,
        kStopped = 1,
        kPlaying = 2
    };

private:
    bool StopBuffer();
    template <class T> T Locked(const T& field);
    void ApplyVolume(LONG volume);

    CSoundLock m_Lock;
    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS m_Caps = {};
    DSBUFFERDESC m_Description = {}; // the poller runs while its format pointer is set
    WAVEFORMATEX m_Format = {};
    DWORD m_WriteOffset = 0; // where the next data goes
    int m_SavedVolume = 100; // restored at unmute
    bool m_Muted = false;
    bool m_Ended = false;    // everything queued has been heard
    DWORD m_QueuedBytes = 0; // written since the last Play or Stop
    DWORD m_StartTime = 0;   // timeGetTime at Play
    int m_State = kNotCreated;
    CRepeatingFailure m_VolumeFailure;
};
