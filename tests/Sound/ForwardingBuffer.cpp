/*
 * Wraps a real DirectSound buffer and simulates its loss. Lose sets a flag that GetStatus, Lock
 * and Play check, and Restore clears it once the chosen failures are used up. The wrapper counts
 * its own references and holds one on the real buffer for its whole life.
 */
#include "ForwardingBuffer.h"

CForwardingBuffer::CForwardingBuffer(IDirectSoundBuffer* real) : m_Real(real)
{
    m_Real->AddRef();
}

CForwardingBuffer::~CForwardingBuffer()
{
    m_Real->Release();
}

void CForwardingBuffer::Lose(int restoreFailures)
{
    m_Lost = true;
    m_RestoreFailures = restoreFailures;
}

HRESULT CForwardingBuffer::QueryInterface(REFIID riid, void** object)
{
    // Answers with the wrapper itself, so that a caller asking for version 8 does not get past it
    // to the real buffer.
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8)
    {
        *object = this;
        AddRef();
        return S_OK;
    }
    return m_Real->QueryInterface(riid, object);
}

ULONG CForwardingBuffer::AddRef()
{
    return ++m_References;
}

ULONG CForwardingBuffer::Release()
{
    const ULONG left = --m_References;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CForwardingBuffer::GetStatus(LPDWORD status)
{
    const HRESULT result = m_Real->GetStatus(status);
    // The real buffer may still be playing, so its playing and looping bits are removed before the
    // loss is reported.
    if (SUCCEEDED(result) && m_Lost)
        *status = (*status & ~DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING)) | DSBSTATUS_BUFFERLOST;
    return result;
}

HRESULT CForwardingBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2,
                                LPDWORD bytes2, DWORD flags)
{
    if (m_Lost)
        return DSERR_BUFFERLOST;
    // Separate from a loss: after FailLocks(2) two calls fail and the third reaches the real
    // buffer.
    if (m_LockFailures > 0)
    {
        --m_LockFailures;
        return DSERR_BUFFERLOST;
    }
    return m_Real->Lock(offset, bytes, part1, bytes1, part2, bytes2, flags);
}

HRESULT CForwardingBuffer::Play(DWORD reserved1, DWORD reserved2, DWORD flags)
{
    return m_Lost ? DSERR_BUFFERLOST : m_Real->Play(reserved1, reserved2, flags);
}

HRESULT CForwardingBuffer::Restore()
{
    ++m_RestoreCalls;
    if (!m_Lost)
        return DS_OK;
    if (m_RestoreFailures != 0)
    {
        // A negative count is not changed, so it never reaches 0 and the loss lasts.
        if (m_RestoreFailures > 0)
            --m_RestoreFailures;
        return DSERR_BUFFERLOST;
    }
    m_Lost = false;
    return DS_OK;
}
