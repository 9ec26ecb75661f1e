#include "Sound/OggStream.h"

#include <vector>

namespace
{
const DWORD kIdleMs = 10;
} // namespace

COggStream::~COggStream()
{
    m_State = kNotReady;
    StopThread();
    if (m_Stream)
        m_Stream->Stop();
    {
        CSoundLockScope lock(m_Lock);
        if (m_pOggStream)
            ResetReader();
        m_pOggStream.reset();
    }
    m_Stream.reset();
    if (m_BlockMemory)
    {
        LocalUnlock(m_BlockMemory);
        LocalFree(m_BlockMemory);
    }
}

bool COggStream::Init()
{
    m_BlockMemory = LocalAlloc(LMEM_FIXED, kBlockSize);
    if (!m_BlockMemory)
    {
        CLog::Print(&g_MainLog, "m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
        return false;
    }
    m_pBlock = static_cast<BYTE*>(LocalLock(m_BlockMemory));
    if (!m_pBlock)
    {
        CLog::Print(&g_MainLog, "m_pOggStream->Init FAILED, LocalLock returned NULL\n");
        return false;
    }
    m_State = kStopped;
    return true;
}

bool COggStream::Open(const char* name)
{
    m_pOggStream = std::make_unique<COggSoundRead>();
    const HRESULT result = m_pOggStream->Open(0, name);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "m_pOggStream->Open %u %s FAILED: %x\n", 0u, name,
                    static_cast<unsigned>(result));
        return false;
    }
    m_Stream = std::make_unique<DirectSoundStream>();
    const bool created = m_Stream->Create(m_pOggStream->GetFormat());
    StartThread();
    return created;
}

// Under the lock.
void COggStream::ResetReader()
{
    const HRESULT result = m_pOggStream->Reset();
    if (FAILED(result))
        CLog::Print(&g_MainLog, "m_pOggStream->Reset FAILED: %x\n", static_cast<unsigned>(result));
}

bool COggStream::AppendSilence()
{
    const WAVEFORMATEX& format = m_Stream->GetFormat();
    const DWORD size = static_cast<DWORD>(format.nAvgBytesPerSec * 0.1);
    std::vector<BYTE> silence;
    try
    {
        silence.assign(size, 0);
    }
    catch (const std::bad_alloc&)
    {
        CLog::Print(&g_MainLog, "AddSilence::malloc FAILED\n");
        return false;
    }
    return m_Stream->AddSoundData(silence.data(), size);
}

bool COggStream::FeedBuffer()
{
    CSoundLockScope lock(m_Lock);
    if (!m_pOggStream || !m_Stream)
        return false;
    if (m_Stream->GetAvailableSize() < kBlockSize)
        return false;
    if (m_pOggStream->GetRemaining() == 0)
    {
        if (m_State != kPlayingLooped)
        {
            AppendSilence();
            m_State = kDraining;
            return true;
        }
        ResetReader();
    }
    uint32_t delivered = 0;
    const HRESULT result = m_pOggStream->Read(kBlockSize, m_pBlock, &delivered);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "m_pOggStream->Read FAILED: %x\n", static_cast<unsigned>(result));
        return false;
    }
    return delivered > 0 && m_Stream->AddSoundData(m_pBlock, delivered);
}

void COggStream::Play(bool loop)
{
    CSoundLockScope lock(m_Lock);
    if (!m_pOggStream || !m_Stream)
        return;
    if (IsPlayingState(m_State))
        Stop();
    ResetReader();
    // Two blocks ready before the buffer starts give the first poll and feed their slack.
    m_State = loop ? kPlayingLooped : kPlayingOnce;
    FeedBuffer();
    FeedBuffer();
    m_Stream->Play();
    WakeThread();
}

bool COggStream::Stop()
{
    CSoundLockScope lock(m_Lock);
    if (m_Stream)
        m_Stream->Stop();
    if (m_pOggStream)
        ResetReader();
    m_State = kStopped;
    return true;
}

float COggStream::GetPosition()
{
    CSoundLockScope lock(m_Lock);
    return m_pOggStream ? static_cast<float>(m_pOggStream->GetTimePosition()) : 0.0f;
}

float COggStream::GetDuration()
{
    CSoundLockScope lock(m_Lock);
    return m_pOggStream ? static_cast<float>(m_pOggStream->GetTimeLength()) : 0.0f;
}

// Feeds blocks while the ring has room and the play goes on. The state is checked under the lock
// with each block: a Stop from the main thread must not be followed by a block in the ring. Only
// failures in a row count: a looped file with one damaged page fails once per pass, for ever.
void COggStream::FeedWhileRoom(int* failures)
{
    while (!StopRequested() && m_Stream->GetAvailableSize() > kFeedSlack && *failures < kMaxFailures)
    {
        bool fed = false;
        {
            CSoundLockScope lock(m_Lock);
            if (m_State != kPlayingOnce && m_State != kPlayingLooped)
                return;
            fed = FeedBuffer();
        }
        *failures = fed ? 0 : *failures + 1;
        RestartIfRanDry();
    }
}

// Starts a buffer again that ran dry while decoding lagged, once enough is queued; under the
// lock, so that a Stop in between is not undone.
void COggStream::RestartIfRanDry()
{
    CSoundLockScope lock(m_Lock);
    if (!IsPlayingState(m_State) || !m_Stream->HasEnded() || m_Stream->IsPlaying())
        return;
    if (m_Stream->GetRingSize() - m_Stream->GetAvailableSize() > kFeedSlack)
        m_Stream->Play();
}

// A buffer that stopped means the end of the play, unless it only ran dry with data still to come.
void COggStream::NoteEndOfPlay()
{
    CSoundLockScope lock(m_Lock); // Play changes state and buffer together under it
    if (!IsPlayingState(m_State))
        return;
    if (!m_Stream->IsPlaying() && (m_pOggStream->GetRemaining() == 0 || !m_Stream->HasEnded()))
        m_State = kStopped;
}

DWORD COggStream::Run()
{
    if (!m_pOggStream || !m_Stream)
        return 1;
    int failures = 0;
    while (!StopRequested())
    {
        const int state = m_State;
        if (state == kStopped || state == kNotReady)
        {
            WaitForWake(INFINITE);
            continue;
        }
        if (state == kDraining || m_Stream->GetAvailableSize() <= kFeedSlack)
            WaitForWake(kIdleMs);
        else
            FeedWhileRoom(&failures);
        if (failures >= kMaxFailures)
        {
            // Give up on this play; the next Play wakes the worker again.
            CLog::Print(&g_MainLog, "OggStream::Run NumFails >= 10\n");
            CSoundLockScope lock(m_Lock);
            m_Stream->Stop();
            ResetReader();
            m_State = kStopped;
            failures = 0;
            continue;
        }
        NoteEndOfPlay();
    }
    return 0;
}
