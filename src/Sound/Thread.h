// Worker threads of the sound streams. A worker runs T::Run from StartThread on and sleeps on its
// wake event between jobs; owners wake it (WakeThread) and end it with StopThread, which sets the
// stop flag, wakes it and joins it. No thread is ever suspended or terminated from outside: one
// stopped inside the heap or a lock would hang the process. Derived classes call StopThread first
// in their destructors, before the members that Run uses are gone; StopThread returns only once
// the worker has ended, however late, since what the owner frees next is what the worker uses.
#pragma once

#include "Utils/Log.h"

#include <windows.h>

#include <atomic>

template <int t_Kind> class CThreadT
{
public:
    virtual ~CThreadT()
    {
        if (m_hThread)
            CloseHandle(m_hThread);
    }
    virtual HANDLE GetHandle() { return m_hThread; }

protected:
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
};

template <class T, class TBase = CThreadT<1>> class CThreadImpl : public TBase
{
public:
    CThreadImpl() : m_WakeEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
    ~CThreadImpl() override
    {
        StopThread();
        CloseHandle(m_WakeEvent);
    }
    CThreadImpl(const CThreadImpl&) = delete;
    CThreadImpl& operator=(const CThreadImpl&) = delete;

    // Starts the worker once; true when it runs.
    bool StartThread()
    {
        if (!this->m_hThread)
            this->m_hThread = CreateThread(nullptr, 0, ThreadRoutine, this, 0, &this->m_dwThreadId);
        return this->m_hThread != nullptr;
    }

    void WakeThread() { SetEvent(m_WakeEvent); }

    // Asks the worker to end and waits for it; a worker that does not end in time is logged and
    // waited for still, never killed.
    void StopThread()
    {
        if (!this->m_hThread || m_Stopped)
            return;
        m_StopRequested = true;
        SetEvent(m_WakeEvent);
        if (WaitForSingleObject(this->m_hThread, kJoinTimeoutMs) != WAIT_OBJECT_0)
        {
            CLog::Print(&g_MainLog, "Sound thread %u did not end within %u ms\n",
                        static_cast<unsigned>(this->m_dwThreadId), static_cast<unsigned>(kJoinTimeoutMs));
            WaitForSingleObject(this->m_hThread, INFINITE);
        }
        m_Stopped = true;
    }

protected:
    // In the worker: sleeps until woken or the time-out; false once the worker is to end.
    bool WaitForWake(DWORD milliseconds)
    {
        if (!m_StopRequested)
            WaitForSingleObject(m_WakeEvent, milliseconds);
        return !m_StopRequested;
    }
    bool StopRequested() const { return m_StopRequested; }
    HANDLE WakeEvent() const { return m_WakeEvent; }

private:
    static constexpr DWORD kJoinTimeoutMs = 5000;

    static DWORD WINAPI ThreadRoutine(void* parameter)
    {
        return static_cast<T*>(static_cast<CThreadImpl*>(parameter))->Run();
    }

    HANDLE m_WakeEvent; // auto-reset: a wake given before the wait is kept
    std::atomic<bool> m_StopRequested{false};
    bool m_Stopped = false; // joined by StopThread
};

// A re-entrant lock over a critical section, held for one scope.
class CSoundLock
{
public:
    CSoundLock() { InitializeCriticalSection(&m_Section); }
    ~CSoundLock() { DeleteCriticalSection(&m_Section); }
    CSoundLock(const CSoundLock&) = delete;
    CSoundLock& operator=(const CSoundLock&) = delete;
    void Enter() { EnterCriticalSection(&m_Section); }
    void Leave() { LeaveCriticalSection(&m_Section); }

private:
    CRITICAL_SECTION m_Section;
};

class CSoundLockScope
{
public:
    explicit CSoundLockScope(CSoundLock& lock) : m_Lock(lock) { m_Lock.Enter(); }
    ~CSoundLockScope() { m_Lock.Leave(); }
    CSoundLockScope(const CSoundLockScope&) = delete;
    CSoundLockScope& operator=(const CSoundLockScope&) = delete;

private:
    CSoundLock& m_Lock;
};
