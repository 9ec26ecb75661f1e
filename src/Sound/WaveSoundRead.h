// RIFF WAVE files through the multimedia file functions, from a resource (a memory file over the
// resource bytes) or from disk. The chunks are walked by this reader within the file, and the
// format and the "data" size are checked against the bytes that are really there, so a damaged
// header never makes a reader loop, or claim or read more than exists.
#pragma once

#include "Sound/SoundRead.h"

#include <mmsystem.h>

#include <vector>

class CWaveSoundRead : public CSoundRead
{
public:
    CWaveSoundRead() = default;
    ~CWaveSoundRead() override;
    CWaveSoundRead(const CWaveSoundRead&) = delete;
    CWaveSoundRead& operator=(const CWaveSoundRead&) = delete;

    HRESULT Open(WORD resourceId, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(uint32_t size, void* buffer, uint32_t* delivered) override;
    void Close() override;
    // The data bytes not yet read: the whole data after Open or Reset.
    uint32_t GetSize() override { return m_DataChunk.cksize; }
    WAVEFORMATEX GetFormat() override;
    const WAVEFORMATEX* GetFormatRecord() override;
    int32_t GetRemaining() override { return 0; }

private:
    HRESULT ReadMMIO();
    HRESULT ReadFormat(const MMCKINFO& formatChunk);
    bool CorrectDerivedFields();
    MMRESULT FindChunk(FOURCC id, MMCKINFO* chunk);
    uint32_t AvailableDataBytes();

    std::vector<BYTE> m_Format; // the whole format record with its extra bytes; empty when none
    HMMIO m_File = nullptr;
    uint32_t m_FileSize = 0;
    MMCKINFO m_DataChunk = {}; // cksize counts the data bytes not yet read
    MMCKINFO m_RiffChunk = {}; // cksize held to the file
};
