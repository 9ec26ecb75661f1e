// Any other music file played through a DirectShow filter graph. The worker waits on the graph's
// own event handle and rewinds a graph that completed: a looped one plays on from the start, any
// other is stopped. Play, Stop and the worker's reaction to an event take the object's lock, so a
// graph is never stopped by the worker just after the main thread started it again.
#pragma once

#include "Sound/Thread.h"
#include "Utils/Failure.h"

#include <dshow.h>

#include <atomic>

class DirectShowObject : public CThreadImpl<DirectShowObject>
{
public:
    enum
    {
        kNoGraph = 0,
        kStopped = 1,
        kPlaying = 2
    };

    ~DirectShowObject() override;

    // Builds the graph for the file (the COM library is already initialised by InitDirectSound).
    bool Open(const char* name);
    void Play(bool loop);
    bool Stop();
    bool Rewind();
    bool SetVolume(int percent);
    void ToggleMute();
    double GetPosition();
    double GetDuration();
    int GetState() const { return m_State; }
    IBasicAudio* GetBasicAudio() const { return m_pBasicAudio; }

    DWORD Run();

private:
    bool StopGraph();
    bool PutVolume(long volume);
    void OnGraphEvent(long code);
    void DiscardEvents();
    double ReadTime(HRESULT (STDMETHODCALLTYPE IMediaPosition::*read)(REFTIME*), const char* message);

    CSoundLock m_Lock;
    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBasicAudio* m_pBasicAudio = nullptr;
    int m_SavedVolume = 100;
    bool m_Muted = false;
    bool m_Loop = false;
    std::atomic<int> m_State{kNoGraph};
    CRepeatingFailure m_VolumeFailure;
};
