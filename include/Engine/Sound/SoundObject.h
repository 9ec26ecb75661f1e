// Static sounds: a whole WAVE or Ogg Vorbis file decoded into one DirectSound buffer without 3D
// control. Every SoundObject constructed sits in one process-wide list, in construction order, that
// is updated once per frame and muted or unmuted as a whole. The framework reaches the fields
// (buffer, reader, name, started flag) directly. Main thread only; nothing here is locked.
#pragma once

#include "Sound/SoundRead.h"
#include "Utils/Failure.h"

#include <dsound.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SoundObject
{
public:
    // Told after every read step of a buffer fill, so that the loading screen stays alive.
    class CLoadingProgressHandler
    {
    public:
        virtual void OnLoadingProgress(int32_t done, int32_t total) = 0;

    protected:
        ~CLoadingProgressHandler() = default;
    };

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    // Reads a resource or file into a new buffer; reader kind 0 WAVE, 1 Ogg Vorbis. A failure keeps
    // no buffer.
    HRESULT Create(const char* name, int readerKind);
    HRESULT CreateStaticBuffer(const char* name, int readerKind);
    HRESULT FillBuffer();
    // Restores a lost buffer and decodes the sound into it again.
    HRESULT RestoreBuffers();
    // A percentage of the range; while muted only stored (E_FAIL), applied at unmute.
    HRESULT SetVolume(DWORD percent);
    // Plays from the cursor; a playing sound goes on where it is.
    HRESULT PlayBuffer(bool loop);
    // Mutes (buffer at -10000) or unmutes (the stored percentage applied again).
    void ToggleMute();
    // Stops and rewinds the buffer; the started flag is cleared when the stop succeeds.
    void Stop();
    // Frees the object (and takes it out of the list).
    void Destroy();
    // While nothing can be heard: stops the sound and frees its buffer and reader, keeping its name,
    // volume, range and mute. A sound without a buffer is silent.
    void Unload();
    // Makes the buffer of an unloaded sound again from its source, with its volume or its mute;
    // a sound that had no buffer stays without. Its result is Create's.
    HRESULT Reload();

    bool IsPlaying();

    static void UpdateAll();
    static void ToggleMuteAll();
    static const std::vector<SoundObject*>& GetAll();

    IDirectSoundBuffer* m_pDSBuffer = nullptr;
    DWORD m_BufferSize = 0;
    float m_Length = 0; // seconds
    std::unique_ptr<CSoundRead> m_pReader;
    int m_Started = 0;
    std::string m_Name;
    DWORD m_RangeMinimum = 0; // volume percentages are mapped onto this span
    DWORD m_RangeMaximum = 100;
    DWORD m_VolumePercentage = 100;
    int m_Muted = 0;
    int m_PlayCount = 0; // plays still to come
    DWORD m_Frequency = 0;
    int m_Loop = 0;

private:
    void ReleaseBuffer();
    HRESULT RestoreLostBuffer();

    std::string m_Source; // the resource or file name, to reopen the reader for a refill
    int m_ReaderKind = 0;
    bool m_Unloaded = false; // Unload freed a buffer that Reload is to make again
    CRepeatingFailure m_VolumeFailure;
};

// Set by the framework; null when nobody listens.
extern SoundObject::CLoadingProgressHandler* g_pLoadingProgressHandler;

// A fill that is no loading step (a sound made again after a pause, a music track opened as it
// plays) tells nobody while this lives: the loading screen must not come back mid-run.
class CNoLoadingProgress
{
public:
    CNoLoadingProgress() : m_Handler(g_pLoadingProgressHandler) { g_pLoadingProgressHandler = nullptr; }
    ~CNoLoadingProgress() { g_pLoadingProgressHandler = m_Handler; }
    CNoLoadingProgress(const CNoLoadingProgress&) = delete;
    CNoLoadingProgress& operator=(const CNoLoadingProgress&) = delete;

private:
    SoundObject::CLoadingProgressHandler* m_Handler;
};
