// A DirectSound buffer that forwards every call to a real one but can act lost: while lost its
// status carries DSBSTATUS_BUFFERLOST, Lock and Play fail with DSERR_BUFFERLOST, and Restore fails
// a chosen number of times before it succeeds and ends the loss. DirectSound under Wine never
// loses a buffer, so this is how the restore paths are reached. It can also refuse every volume,
// as a buffer without volume control does.
#pragma once

#include <dsound.h>

class CForwardingBuffer final : public IDirectSoundBuffer8
{
public:
    // Takes a reference to real; the new object has a reference count of 1.
    explicit CForwardingBuffer(IDirectSoundBuffer* real);

    // Loses the buffer; Restore then fails restoreFailures times. Negative: it never succeeds.
    void Lose(int restoreFailures);
    // Makes the next count Lock calls fail as lost, without touching status or Restore.
    void FailLocks(int count) { m_LockFailures = count; }
    // While set, SetVolume fails with DSERR_CONTROLUNAVAIL.
    void RefuseVolumes(bool refuse) { m_RefuseVolumes = refuse; }
    int RestoreCalls() const { return m_RestoreCalls; }
    IDirectSoundBuffer* Real() const { return m_Real; }
    // The version-8 interface starts with the methods of the first one, in the same order.
    IDirectSoundBuffer* AsBuffer() { return reinterpret_cast<IDirectSoundBuffer*>(this); }

    STDMETHOD_(HRESULT, QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetCaps)(LPDSBCAPS caps) override { return m_Real->GetCaps(caps); }
    STDMETHOD(GetCurrentPosition)(LPDWORD play, LPDWORD write) override
    {
        return m_Real->GetCurrentPosition(play, write);
    }
    STDMETHOD(GetFormat)(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override
    {
        return m_Real->GetFormat(format, size, written);
    }
    STDMETHOD(GetVolume)(LPLONG volume) override { return m_Real->GetVolume(volume); }
    STDMETHOD(GetPan)(LPLONG pan) override { return m_Real->GetPan(pan); }
    STDMETHOD(GetFrequency)(LPDWORD frequency) override { return m_Real->GetFrequency(frequency); }
    STDMETHOD(GetStatus)(LPDWORD status) override;
    STDMETHOD(Initialize)(LPDIRECTSOUND sound, LPCDSBUFFERDESC description) override
    {
        return m_Real->Initialize(sound, description);
    }
    STDMETHOD(Lock)
    (DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2, LPDWORD bytes2,
     DWORD flags) override;
    STDMETHOD(Play)(DWORD reserved1, DWORD reserved2, DWORD flags) override;
    STDMETHOD(SetCurrentPosition)(DWORD position) override { return m_Real->SetCurrentPosition(position); }
    STDMETHOD(SetFormat)(LPCWAVEFORMATEX format) override { return m_Real->SetFormat(format); }
    STDMETHOD(SetVolume)(LONG volume) override
    {
        return m_RefuseVolumes ? DSERR_CONTROLUNAVAIL : m_Real->SetVolume(volume);
    }
    STDMETHOD(SetPan)(LONG pan) override { return m_Real->SetPan(pan); }
    STDMETHOD(SetFrequency)(DWORD frequency) override { return m_Real->SetFrequency(frequency); }
    STDMETHOD(Stop)() override { return m_Real->Stop(); }
    STDMETHOD(Unlock)(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) override
    {
        return m_Real->Unlock(part1, bytes1, part2, bytes2);
    }
    STDMETHOD(Restore)() override;
    STDMETHOD(SetFX)(DWORD, LPDSEFFECTDESC, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(AcquireResources)(DWORD, DWORD, LPDWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetObjectInPath)(REFGUID, DWORD, REFGUID, LPVOID*) override { return E_NOTIMPL; }

private:
    ~CForwardingBuffer();

    IDirectSoundBuffer* m_Real;
    ULONG m_References = 1;
    bool m_Lost = false;
    int m_RestoreFailures = 0;
    int m_LockFailures = 0;
    bool m_RefuseVolumes = false;
    int m_RestoreCalls = 0;
};
