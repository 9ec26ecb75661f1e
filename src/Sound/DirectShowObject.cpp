/*
 * Plays a sound file through a DirectShow filter graph and follows its end on a worker thread.
 * Open builds the graph, fetches its control interfaces, renders the file and then starts the
 * worker, which waits in Run for graph events and passes them to OnGraphEvent. The playing state,
 * loop flag and mute state are shared under one lock. Missing interfaces are left null, so the
 * methods test for the one they need.
 */
#include "Sound/DirectShowObject.h"

#include "Sound/SoundDevice.h"
#include "Utils/Failure.h"

#include <string>

namespace
{

std::wstring WideName(const char* name)
{
    // The length includes the terminator because the input length is -1: a name of 3 single-byte
    // characters gives 4, and the string is cut back to 3 after the conversion.
    const int length = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

} // namespace

DirectShowObject::~DirectShowObject()
{
    {
        // The lock is given up at the end of this block, before StopThread. The worker takes the
        // same lock in OnGraphEvent and could not finish while it is held here.
        CSoundLockScope lock(m_Lock);
        if (m_State == kPlaying)
            StopGraph();
    }
    StopThread();
    // The interfaces are released only after the worker has been stopped, because it reads events
    // through m_pMediaEvent until then.
    SafeRelease(m_pBasicAudio);
    SafeRelease(m_pMediaPosition);
    SafeRelease(m_pMediaEvent);
    SafeRelease(m_pMediaControl);
    SafeRelease(m_pGraphBuilder);
    m_State = kNoGraph;
}

bool DirectShowObject::Open(const char* name)
{
    if (FailedLogged(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      reinterpret_cast<void**>(&m_pGraphBuilder)),
                     "CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n"))
    {
        m_pGraphBuilder = nullptr;
        return false;
    }
    const struct
    {
        REFIID id;
        void** target;
        const char* message;
    } interfaces[] = {
        {IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl),
         "m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n"},
        {IID_IMediaEvent, reinterpret_cast<void**>(&m_pMediaEvent),
         "m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n"},
        {IID_IMediaPosition, reinterpret_cast<void**>(&m_pMediaPosition),
         "m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n"},
        {IID_IBasicAudio, reinterpret_cast<void**>(&m_pBasicAudio),
         "m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n"},
    };
    // A missing interface does not fail Open; it only disables the methods that depend on it.
    for (const auto& entry : interfaces)
        if (FailedLogged(m_pGraphBuilder->QueryInterface(entry.id, entry.target), entry.message))
            *entry.target = nullptr;
    m_State = kStopped;

    const std::wstring wide = WideName(name ? name : "");
    // After a failure here the interfaces stay held and are released by the destructor. The worker
    // is not started.
    if (FailedLogged(m_pGraphBuilder->RenderFile(wide.c_str(), nullptr),
                     "m_pGraphBuilder->RenderFile FAILED: %x\n"))
        return false;
    IVideoWindow* window = nullptr;
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window))))
    {
        window->put_AutoShow(OAFALSE); // a video file must never open a window
        SafeRelease(window);
    }
    StartThread();
    return true;
}

// Events of an earlier run must not end the next one.
void DirectShowObject::DiscardEvents()
{
    if (!m_pMediaEvent)
        return;
    // A timeout of 0 makes GetEvent return at once when the queue is empty, which ends the loop.
    // Event parameters can own memory or references, so each event is freed even though nothing
    // reads it.
    long code = 0;
    LONG_PTR first = 0, second = 0;
    while (m_pMediaEvent->GetEvent(&code, &first, &second, 0) == S_OK)
        m_pMediaEvent->FreeEventParams(code, first, second);
}

void DirectShowObject::Play(bool loop)
{
    CSoundLockScope lock(m_Lock);
    if (!m_pMediaControl)
        return;
    // Stopping also rewinds, so Play on a running graph starts it again from the beginning.
    if (m_State == kPlaying)
        StopGraph();
    DiscardEvents();
    if (FailedLogged(m_pMediaControl->Run(), "m_pMediaControl->Run FAILED: %x\n"))
        return;
    // Set only once the graph runs, so a failed start leaves the state and the loop flag as they
    // were.
    m_Loop = loop;
    m_State = kPlaying;
}

bool DirectShowObject::Stop()
{
    CSoundLockScope lock(m_Lock);
    if (!m_pMediaControl)
        return false;
    // A graph that is already stopped counts as success; false means there is no control interface
    // or the stop failed.
    if (m_State == kStopped)
        return true;
    return StopGraph();
}

// Under the lock.
bool DirectShowObject::StopGraph()
{
    if (FailedLogged(m_pMediaControl->Stop(), "m_pMediaControl->Stop FAILED: %x\n"))
        return false;
    // The next Play depends on this rewind, as it does not set a position itself. If the stop
    // above fails, the state is left unchanged.
    Rewind();
    m_State = kStopped;
    return true;
}

// False means only that there is no position interface; a failed seek is logged and still gives
// true. It takes no lock of its own.
bool DirectShowObject::Rewind()
{
    if (!m_pMediaPosition)
        return false;
    FailedLogged(m_pMediaPosition->put_CurrentPosition(0.0),
                 "m_pMediaPosition->put_CurrentPosition FAILED: %x\n");
    return true;
}

bool DirectShowObject::SetVolume(int percent)
{
    CSoundLockScope lock(m_Lock);
    if (!m_pBasicAudio)
        return false;
    // While muted, the new volume is only remembered, and ToggleMute applies it on unmuting.
    if (m_Muted)
    {
        m_SavedVolume = percent;
        return true;
    }
    return PutVolume(PercentToDirectSoundVolume(percent));
}

// Under the lock, with the graph's audio.
bool DirectShowObject::PutVolume(long volume)
{
    const HRESULT result = m_pBasicAudio->put_Volume(volume);
    // Volume may be set over and over, so a result is logged only when IsNew reports it as new.
    if (m_VolumeFailure.IsNew(result))
        FailedLogged(result, "m_pBasicAudio->put_Volume FAILED: %x\n");
    return SUCCEEDED(result);
}

void DirectShowObject::ToggleMute()
{
    CSoundLockScope lock(m_Lock);
    if (m_Muted)
    {
        m_Muted = false;
        if (m_pBasicAudio)
            PutVolume(PercentToDirectSoundVolume(m_SavedVolume));
        return;
    }
    if (m_pBasicAudio)
    {
        // The current volume must be read before silence is set, or unmuting would restore
        // silence. If it can't be read, unmuting goes to full volume.
        long volume = 0;
        if (FailedLogged(m_pBasicAudio->get_Volume(&volume), "m_pBasicAudio->get_Volume FAILED: %x\n"))
            m_SavedVolume = 100;
        else
            m_SavedVolume = static_cast<int>(DirectSoundVolumeToPercent(volume));
        PutVolume(DSBVOLUME_MIN);
    }
    m_Muted = true;
}

// Both time queries share this null check and error handling by passing the getter as a member
// pointer. Without the interface, or on failure, the time is 0.
double DirectShowObject::ReadTime(HRESULT (STDMETHODCALLTYPE IMediaPosition::*read)(REFTIME*),
                                  const char* message)
{
    REFTIME seconds = 0;
    if (m_pMediaPosition && FailedLogged((m_pMediaPosition->*read)(&seconds), message))
        seconds = 0;
    return seconds;
}

double DirectShowObject::GetPosition()
{
    return ReadTime(&IMediaPosition::get_CurrentPosition,
                    "m_pMediaPosition->get_CurrentPosition FAILED: %x\n");
}

double DirectShowObject::GetDuration()
{
    return ReadTime(&IMediaPosition::get_Duration, "m_pMediaPosition->get_Duration FAILED: %x\n");
}

// A completed graph is rewound: a looped one plays on, any other stops. A graph that ends in any
// other way (an error or a user abort) is stopped too, so its player is never left waiting.
void DirectShowObject::OnGraphEvent(long code)
{
    if (code != EC_COMPLETE && code != EC_ERRORABORT && code != EC_USERABORT && code != EC_ERRORABORTEX)
        return;
    CSoundLockScope lock(m_Lock);
    // Stop may have taken the lock between the arrival of the event and this point; a graph that
    // no longer plays is left alone.
    if (m_State != kPlaying)
        return;
    if (code == EC_COMPLETE && m_Loop)
    {
        // A completed graph remains in the running state, so moving its position back is enough to
        // play on, and m_State stays kPlaying.
        Rewind();
        return;
    }
    if (code != EC_COMPLETE)
        CLog::Print(&g_MainLog, "DirectShowObject: the graph ended with event %ld\n", code);
    StopGraph();
}

DWORD DirectShowObject::Run()
{
    if (!m_pMediaEvent)
        return 1;
    // COM is initialised per thread, so the worker needs its own call, paired with CoUninitialize
    // on each later way out.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HANDLE graphEvent = nullptr;
    if (FailedLogged(m_pMediaEvent->GetEventHandle(reinterpret_cast<OAEVENT*>(&graphEvent)),
                     "m_pMediaEvent->GetEventHandle FAILED: %x\n"))
    {
        CoUninitialize();
        return 1;
    }
    // The handle belongs to the graph and must not be closed here. The wake event comes first, so
    // a wake-up goes straight back to the stop check.
    const HANDLE handles[2] = {WakeEvent(), graphEvent};
    while (!StopRequested())
    {
        const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (woken == WAIT_FAILED)
            break;
        if (woken != WAIT_OBJECT_0 + 1)
            continue;
        long code = 0;
        LONG_PTR first = 0, second = 0;
        // The graph's event stays signalled while events are queued, so the queue is drained
        // before the next wait. The stop check inside keeps a long queue from delaying the
        // shutdown.
        while (!StopRequested() && m_pMediaEvent->GetEvent(&code, &first, &second, 0) == S_OK)
        {
            m_pMediaEvent->FreeEventParams(code, first, second);
            OnGraphEvent(code);
        }
    }
    CoUninitialize();
    return 0;
}
