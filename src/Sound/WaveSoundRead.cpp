#include "Sound/WaveSoundRead.h"

#include "Sound/SoundFailure.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
const FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
const FOURCC kFormatChunk = mmioFOURCC('f', 'm', 't', ' ');
const FOURCC kDataChunk = mmioFOURCC('d', 'a', 't', 'a');

HRESULT FailWith(const char* format, MMRESULT result)
{
    CLog::Print(&g_MainLog, format, static_cast<unsigned>(result));
    return E_FAIL;
}
} // namespace

CWaveSoundRead::~CWaveSoundRead()
{
    Close();
}

HRESULT CWaveSoundRead::Open(WORD resourceId, const char* name)
{
    Close();
    m_Format.clear();
    SSoundResource resource;
    if (FindSoundResource(resourceId, name, &resource))
    {
        if (resource.data)
        {
            MMIOINFO memory = {};
            memory.fccIOProc = FOURCC_MEM;
            memory.pchBuffer = static_cast<HPSTR>(const_cast<void*>(resource.data));
            memory.cchBuffer = static_cast<LONG>(resource.size);
            m_File = mmioOpenA(nullptr, &memory, MMIO_READ);
        }
    }
    else
    {
        std::string path = name ? name : "";
        m_File = mmioOpenA(&path[0], nullptr, MMIO_ALLOCBUF | MMIO_READ);
    }
    if (!m_File)
        return LogFailure("  WaveOpenFile error: mmioOpen returned NULL\n");
    HRESULT result = ReadMMIO();
    if (SUCCEEDED(result))
        result = Reset();
    if (FAILED(result))
        Close();
    return result;
}

HRESULT CWaveSoundRead::ReadMMIO()
{
    m_RiffChunk = {};
    MMRESULT result = mmioDescend(m_File, &m_RiffChunk, nullptr, 0);
    if (result != MMSYSERR_NOERROR)
        return FailWith("  ReadMMIO error: mmioDescend returned %x\n", result);
    if (m_RiffChunk.ckid != FOURCC_RIFF || m_RiffChunk.fccType != kWave)
        return LogFailure("  ReadMMIO error: not RIFF/WAVE format\n");

    MMCKINFO formatChunk = {};
    formatChunk.ckid = kFormatChunk;
    result = mmioDescend(m_File, &formatChunk, &m_RiffChunk, MMIO_FINDCHUNK);
    if (result != MMSYSERR_NOERROR)
        return FailWith("  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", result);
    if (formatChunk.cksize < sizeof(PCMWAVEFORMAT))
        return LogFailure("  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
    PCMWAVEFORMAT pcm;
    if (mmioRead(m_File, reinterpret_cast<HPSTR>(&pcm), sizeof(pcm)) != sizeof(pcm))
        return LogFailure("  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");

    WORD extraBytes = 0;
    if (pcm.wf.wFormatTag != WAVE_FORMAT_PCM)
    {
        if (mmioRead(m_File, reinterpret_cast<HPSTR>(&extraBytes), sizeof(extraBytes)) != sizeof(extraBytes))
            return LogFailure("  ReadMMIO error: mmioRead returned != size of WORD\n");
        if (sizeof(WAVEFORMATEX) + extraBytes > formatChunk.cksize)
            return LogFailure("  ReadMMIO error: cbExtraBytes reach past the fmt chunk\n");
    }
    m_Format.assign(sizeof(WAVEFORMATEX) + extraBytes, 0);
    memcpy(m_Format.data(), &pcm, sizeof(pcm));
    reinterpret_cast<WAVEFORMATEX*>(m_Format.data())->cbSize = extraBytes;
    if (extraBytes && mmioRead(m_File, reinterpret_cast<HPSTR>(m_Format.data() + sizeof(WAVEFORMATEX)),
                               extraBytes) != extraBytes)
    {
        m_Format.clear();
        return LogFailure("  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
    }
    // Every size below is divided by these: a record that leaves one at 0 describes no sound.
    if (pcm.wf.nChannels == 0 || pcm.wf.nSamplesPerSec == 0 || pcm.wf.nBlockAlign == 0)
    {
        m_Format.clear();
        return LogFailure("  ReadMMIO error: no channels, sample rate or block align\n");
    }
    result = mmioAscend(m_File, &formatChunk, 0);
    if (result != MMSYSERR_NOERROR)
    {
        m_Format.clear();
        return FailWith("  ReadMMIO error: mmioAscend returned %x\n", result);
    }
    return S_OK;
}

HRESULT CWaveSoundRead::Reset()
{
    if (!m_File)
        return LogFailure("  WaveStartDataRead error: the reader is closed\n");
    if (mmioSeek(m_File, static_cast<LONG>(m_RiffChunk.dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1)
        return LogFailure("  WaveStartDataRead error: mmioSeek returned -1\n");
    m_DataChunk = {};
    m_DataChunk.ckid = kDataChunk;
    const MMRESULT result = mmioDescend(m_File, &m_DataChunk, &m_RiffChunk, MMIO_FINDCHUNK);
    if (result != MMSYSERR_NOERROR)
        return FailWith("  WaveStartDataRead error: mmioDescend returned %x\n", result);
    const uint32_t available = AvailableDataBytes();
    if (available != m_DataChunk.cksize)
        CLog::Print(&g_MainLog, "  WaveStartDataRead: the data chunk claims %u bytes, %u are there\n",
                    static_cast<unsigned>(m_DataChunk.cksize), static_cast<unsigned>(available));
    m_DataChunk.cksize = available;
    return S_OK;
}

// The data bytes that the chunk, the RIFF chunk and the file all hold, in whole blocks.
uint32_t CWaveSoundRead::AvailableDataBytes()
{
    const LONG here = mmioSeek(m_File, 0, SEEK_CUR);
    const LONG end = mmioSeek(m_File, 0, SEEK_END);
    mmioSeek(m_File, here, SEEK_SET);
    const uint64_t riffEnd = uint64_t(m_RiffChunk.dwDataOffset) + m_RiffChunk.cksize;
    const uint64_t fileEnd = end < 0 ? 0 : uint64_t(end);
    const uint64_t limit = std::min(riffEnd, fileEnd);
    uint64_t bytes = limit > m_DataChunk.dwDataOffset ? limit - m_DataChunk.dwDataOffset : 0;
    bytes = std::min<uint64_t>(bytes, m_DataChunk.cksize);
    const WORD block = reinterpret_cast<const WAVEFORMATEX*>(m_Format.data())->nBlockAlign;
    return static_cast<uint32_t>(bytes - bytes % block);
}

HRESULT CWaveSoundRead::Read(uint32_t size, void* buffer, uint32_t* delivered)
{
    *delivered = 0;
    if (!m_File)
        return LogFailure("  WaveReadFile error: the reader is closed\n");
    MMIOINFO info;
    MMRESULT result = mmioGetInfo(m_File, &info, 0);
    if (result != MMSYSERR_NOERROR)
        return FailWith("  WaveReadFile error: mmioGetInfo returned %x\n", result);

    const uint32_t count = std::min(size, static_cast<uint32_t>(m_DataChunk.cksize));
    m_DataChunk.cksize -= count;
    BYTE* out = static_cast<BYTE*>(buffer);
    for (uint32_t copied = 0; copied < count;)
    {
        if (info.pchNext == info.pchEndRead)
        {
            result = mmioAdvance(m_File, &info, MMIO_READ);
            if (result != MMSYSERR_NOERROR)
                return FailWith("  WaveReadFile error: mmioAdvance returned %x\n", result);
            if (info.pchNext == info.pchEndRead)
                return LogFailure("  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
        }
        const uint32_t piece =
            std::min<uint32_t>(count - copied, static_cast<uint32_t>(info.pchEndRead - info.pchNext));
        memcpy(out + copied, info.pchNext, piece);
        info.pchNext += piece;
        copied += piece;
    }
    result = mmioSetInfo(m_File, &info, 0);
    if (result != MMSYSERR_NOERROR)
        return FailWith("  WaveReadFile error: mmioSetInfo returned %x\n", result);
    *delivered = count;
    return S_OK;
}

void CWaveSoundRead::Close()
{
    if (m_File)
        mmioClose(m_File, 0);
    m_File = nullptr;
}

WAVEFORMATEX CWaveSoundRead::GetFormat()
{
    WAVEFORMATEX format = {};
    if (!m_Format.empty())
        memcpy(&format, m_Format.data(), sizeof(format));
    return format;
}
