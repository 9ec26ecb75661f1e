// Music from an Ogg Vorbis file or resource, decoded piece by piece on a worker thread into a
// DirectSoundStream ring, once or looped. The stream's lock guards the reader, the decode block
// and the writes into the ring: the worker's feeding and the main thread's Play and Stop all take
// it. The worker sleeps on its wake event while stopped; Play wakes it.
#pragma once

#include "Sound/DirectSoundStream.h"
#include "Sound/OggSoundRead.h"
#include "Sound/Thread.h"

#include <atomic>
#include <memory>

class COggStream : public CThreadImpl<COggStream>
{
public:
    enum
    {
        kNotReady = 0,
        kStopped = 1,
        kPlayingOnce = 2,
        kDraining = 3, // the data has ended and 0.1 s of silence was appended
        kPlayingLooped = 4
    };

    ~COggStream() override;

    bool Init();
    // Opens the reader and makes the ring; true when the ring's buffer exists.
    bool Open(const char* name);
    // Restarts from the first sample with a fresh ring.
    void Play(bool loop);
    bool Stop();
    // Decodes one block into the ring (or the closing silence); false when nothing went in.
    bool FeedBuffer();
    float GetPosition();
    float GetDuration();

    int GetState() const { return m_State; }
    // Playing once or looped, or draining: what a music track counts as playing.
    static bool IsPlayingState(int state)
    {
        return state == kPlayingOnce || state == kDraining || state == kPlayingLooped;
    }
    DirectSoundStream* GetStream() const { return m_Stream.get(); }

    DWORD Run();

    static constexpr DWORD kBlockSize = 40960;
    static constexpr DWORD kFeedSlack = 2 * kBlockSize; // decoding goes on while more is free
    static constexpr int kMaxFailures = 10;             // failed feeds in a row that end a play

private:
    bool AppendSilence();
    void ResetReader();
    void FeedWhileRoom(int* failures);
    void RestartIfRanDry();
    void NoteEndOfPlay();

    std::unique_ptr<COggSoundRead> m_pOggStream;
    std::unique_ptr<DirectSoundStream> m_Stream;
    HLOCAL m_BlockMemory = nullptr;
    BYTE* m_pBlock = nullptr;
    CSoundLock m_Lock;
    std::atomic<int> m_State{kNotReady};
};
