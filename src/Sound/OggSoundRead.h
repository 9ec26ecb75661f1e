// Ogg Vorbis through libvorbisfile, decoded to 16-bit little-endian PCM, from a resource (decoded
// in place from the resource bytes, never past their end) or from a file. The decoder is read
// in calls of at most 4096 bytes; a damaged page ends a Read with an error, which the caller
// weighs (static sounds stop filling, streams count a failure).
#pragma once

#include "Sound/SoundRead.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>

class COggSoundRead : public CSoundRead
{
public:
    ~COggSoundRead() override;

    HRESULT Open(WORD resourceId, const char* name) override;
    // Decodes size bytes at data, which must stay valid until Close.
    HRESULT OpenMemory(const void* data, uint32_t size);
    HRESULT Reset() override;
    HRESULT Read(uint32_t size, void* buffer, uint32_t* delivered) override;
    void Close() override;
    uint32_t GetSize() override { return m_TotalSize; }
    WAVEFORMATEX GetFormat() override { return m_Format; }
    const WAVEFORMATEX* GetFormatRecord() override { return &m_Format; }
    int32_t GetRemaining() override;

    // Seconds decoded so far and of the whole stream; 0 when closed.
    double GetTimePosition();
    double GetTimeLength();

    // The decoder's view of a memory source.
    struct SMemorySource
    {
        const unsigned char* data;
        uint32_t size;
        uint32_t position;
    };

private:
    HRESULT TakeStreamInformation();

    OggVorbis_File m_Decoder = {};
    bool m_Open = false;
    SMemorySource m_Memory = {};
    uint32_t m_TotalSize = 0;
    WAVEFORMATEX m_Format = {};
    FILE* m_File = nullptr; // a file source, owned by the decoder once opened
};
