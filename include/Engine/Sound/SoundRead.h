// Sound readers: one sound file, from an RCDATA resource of the program or from disk, turned into
// 16-bit PCM and delivered in pieces. Static sounds read a whole file through one; the Ogg stream
// reads piece by piece and rewinds for looping. Created empty, opened once, then Read and Reset
// freely until Close; a closed reader refuses both. One thread at a time.
#pragma once

#include <windows.h>

#include <mmreg.h>

#include <cstdint>

class CSoundRead
{
public:
    virtual ~CSoundRead() = default;
    // A resourceId other than 0 names an integer RCDATA resource, else name is tried as a resource
    // name; only when there is no such resource is name a file path.
    virtual HRESULT Open(WORD resourceId, const char* name) = 0;
    // Back to the first sample.
    virtual HRESULT Reset() = 0;
    // Up to size bytes into buffer; *delivered tells how many.
    virtual HRESULT Read(uint32_t size, void* buffer, uint32_t* delivered) = 0;
    virtual void Close() = 0;
    virtual uint32_t GetSize() = 0;
    virtual WAVEFORMATEX GetFormat() = 0;
    // The whole format record, its cbSize extra bytes included, as a buffer is to be described
    // with it; valid until the next Open. Null when there is none.
    virtual const WAVEFORMATEX* GetFormatRecord() = 0;
    // 0 when no samples are left.
    virtual int32_t GetRemaining() = 0;
};

// The bytes of an RCDATA resource of the program, found as CSoundRead::Open describes.
struct SSoundResource
{
    const void* data = nullptr;
    uint32_t size = 0;
    HGLOBAL handle = nullptr;
};

// False when there is no such resource; a resource that exists but cannot be loaded gives true
// with null data.
bool FindSoundResource(WORD resourceId, const char* name, SSoundResource* resource);
