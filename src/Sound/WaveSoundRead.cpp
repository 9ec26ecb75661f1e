/*
 * Reads RIFF/WAVE sounds from a resource or a file through the Windows multimedia I/O functions.
 * Open finds the source, has ReadMMIO check the RIFF header and take the format record, and calls
 * Reset, which places the reader at the samples. Read then hands them out in order, with
 * m_DataChunk.cksize as the count of bytes still to come, until Reset starts again. Sizes claimed
 * by the headers are held to what the file contains before they are used.
 */
#include "Sound/WaveSoundRead.h"

#include "Utils/Failure.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
const FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
const FOURCC kFormatChunk = mmioFOURCC('f', 'm', 't', ' ');
const FOURCC kDataChunk = mmioFOURCC('d', 'a', 't', 'a');

// The format must hold one %x for the multimedia error code, which is no HRESULT; callers get a
// plain E_FAIL.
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
    // Close leaves the format record alone, so it is cleared separately, lest a failed opening
    // show the former sound's format.
    Close();
    m_Format.clear();
    SSoundResource resource;
    if (FindSoundResource(resourceId, name, &resource))
    {
        // A resource that was found but not loaded leaves m_File null and ends in the error below,
        // without trying a file of that name.
        if (resource.data)
        {
            // The resource is read where it lies: the memory given here is used as the file and
            // must outlive the reader's use of it.
            MMIOINFO memory = {};
            memory.fccIOProc = FOURCC_MEM;
            memory.pchBuffer = static_cast<HPSTR>(const_cast<void*>(resource.data));
            memory.cchBuffer = static_cast<LONG>(resource.size);
            m_File = mmioOpenA(nullptr, &memory, MMIO_READ);
        }
    }
    else
    {
        // mmioOpenA takes a writable string, hence the copy. It needs the I/O buffer of
        // MMIO_ALLOCBUF because Read takes its bytes straight from that buffer.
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

// Leaves m_RiffChunk held to the file and m_Format filled, or m_Format empty on failure. Reset and
// FindChunk depend on both having been set here.
HRESULT CWaveSoundRead::ReadMMIO()
{
    const LONG end = mmioSeek(m_File, 0, SEEK_END);
    // A failed seek counts as an empty file: the RIFF chunk is then cut to 0 bytes and no chunk is
    // found in it.
    m_FileSize = end < 0 ? 0 : static_cast<uint32_t>(end);
    mmioSeek(m_File, 0, SEEK_SET);
    m_RiffChunk = {};
    MMRESULT result = mmioDescend(m_File, &m_RiffChunk, nullptr, 0);
    if (result != MMSYSERR_NOERROR)
        return FailWith("  ReadMMIO error: mmioDescend returned %x\n", result);
    if (m_RiffChunk.ckid != FOURCC_RIFF || m_RiffChunk.fccType != kWave)
        return LogFailure("  ReadMMIO error: not RIFF/WAVE format\n");
    // Recorders of streams of unknown length write 0xFFFFFFFF: the chunk ends where the file does.
    const uint64_t inFile = m_FileSize > m_RiffChunk.dwDataOffset ? m_FileSize - m_RiffChunk.dwDataOffset : 0;
    // In a file of 1044 bytes whose RIFF data starts at 8, a claimed size of 0xFFFFFFFF becomes
    // 1036.
    m_RiffChunk.cksize = static_cast<DWORD>(std::min<uint64_t>(m_RiffChunk.cksize, inFile));

    MMCKINFO formatChunk = {};
    result = FindChunk(kFormatChunk, &formatChunk);
    if (result != MMSYSERR_NOERROR)
        return FailWith("  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", result);
    HRESULT read = ReadFormat(formatChunk);
    if (FAILED(read))
    {
        // ReadFormat may have filled the record before it failed; an empty one tells
        // GetFormatRecord that there is no format.
        m_Format.clear();
        return read;
    }
    result = mmioAscend(m_File, &formatChunk, 0);
    if (result != MMSYSERR_NOERROR)
    {
        m_Format.clear();
        return FailWith("  ReadMMIO error: mmioAscend returned %x\n", result);
    }
    return S_OK;
}

// The chunk of that id inside the RIFF chunk, the reader left at its data. Each step goes forward
// and stays inside the RIFF chunk, which stays inside the file: a size that wraps the next offset
// back, or two chunks that point at each other, end the walk instead of sending it round for ever.
MMRESULT CWaveSoundRead::FindChunk(FOURCC id, MMCKINFO* chunk)
{
    // Reckoned in 64 bits, since an offset plus a claimed size can pass 32 bits and wrap to a
    // small number.
    const uint64_t end = uint64_t(m_RiffChunk.dwDataOffset) + m_RiffChunk.cksize;
    // Starts behind the WAVE form type, at 12 in a usual file, and goes on only while a whole
    // 8-byte header fits.
    for (uint64_t at = m_RiffChunk.dwDataOffset + sizeof(FOURCC); at + 2 * sizeof(DWORD) <= end;)
    {
        DWORD header[2] = {};
        if (mmioSeek(m_File, static_cast<LONG>(at), SEEK_SET) == -1)
            return MMIOERR_CANNOTSEEK;
        if (mmioRead(m_File, reinterpret_cast<HPSTR>(header), sizeof(header)) != sizeof(header))
            return MMIOERR_CANNOTREAD;
        if (header[0] == id)
        {
            *chunk = {};
            chunk->ckid = id;
            chunk->cksize = header[1];
            chunk->dwDataOffset = static_cast<DWORD>(at + sizeof(header));
            return MMSYSERR_NOERROR;
        }
        // Chunks are padded to an even length that their size leaves out: a size of 5 moves on by
        // 8 + 5 + 1 = 14 bytes. As the header is counted too, even an empty chunk moves the walk
        // forward.
        at += sizeof(header) + uint64_t(header[1]) + (header[1] & 1);
    }
    return MMIOERR_CHUNKNOTFOUND;
}

// Expects the file position at the chunk's data, where FindChunk leaves it, and reads on from
// there in order: the 16 basic bytes, the count of extra bytes, then the extra bytes.
HRESULT CWaveSoundRead::ReadFormat(const MMCKINFO& formatChunk)
{
    if (formatChunk.cksize < sizeof(PCMWAVEFORMAT))
        return LogFailure("  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
    PCMWAVEFORMAT pcm;
    if (mmioRead(m_File, reinterpret_cast<HPSTR>(&pcm), sizeof(pcm)) != sizeof(pcm))
        return LogFailure("  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");

    WORD extraBytes = 0;
    // A PCM chunk may end after the 16 basic bytes, so the count is read only for other formats.
    if (pcm.wf.wFormatTag != WAVE_FORMAT_PCM)
    {
        if (mmioRead(m_File, reinterpret_cast<HPSTR>(&extraBytes), sizeof(extraBytes)) != sizeof(extraBytes))
            return LogFailure("  ReadMMIO error: mmioRead returned != size of WORD\n");
        // The count comes from the file: the 18 bytes of WAVEFORMATEX and the extra ones must fit
        // the chunk. An extensible format needs 18 + 22 = 40.
        if (sizeof(WAVEFORMATEX) + extraBytes > formatChunk.cksize)
            return LogFailure("  ReadMMIO error: cbExtraBytes reach past the fmt chunk\n");
    }
    // Made as long as a full WAVEFORMATEX even for PCM, so that code reading cbSize finds a 0 and
    // not foreign memory.
    m_Format.assign(sizeof(WAVEFORMATEX) + extraBytes, 0);
    memcpy(m_Format.data(), &pcm, sizeof(pcm));
    reinterpret_cast<WAVEFORMATEX*>(m_Format.data())->cbSize = extraBytes;
    if (extraBytes && mmioRead(m_File, reinterpret_cast<HPSTR>(m_Format.data() + sizeof(WAVEFORMATEX)),
                               extraBytes) != extraBytes)
        return LogFailure("  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
    // Every size below is divided by these: a record that leaves one at 0 describes no sound.
    if (pcm.wf.nChannels == 0 || pcm.wf.nSamplesPerSec == 0 || !CorrectDerivedFields() ||
        GetFormatRecord()->nBlockAlign == 0)
        return LogFailure("  ReadMMIO error: no channels, sample rate or block align\n");
    return S_OK;
}

namespace
{
// Plain samples, whose block and byte rate follow from the channels, bits and rate.
bool IsSampleFormat(const WAVEFORMATEX& format)
{
    if (format.wFormatTag == WAVE_FORMAT_PCM || format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return true;
    // The sub-format lies in the 22 extra bytes; with fewer, reading it would go past the end of
    // m_Format.
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE ||
        format.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
        return false;
    // The sub-format of a plain tag is that tag over the base of the WAVE format GUIDs.
    const GUID& sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat;
    // Data1 is left out of the comparison with the base, since it carries the format tag tested
    // beside it.
    const GUID base = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    return (sub.Data1 == WAVE_FORMAT_PCM || sub.Data1 == WAVE_FORMAT_IEEE_FLOAT) && sub.Data2 == base.Data2 &&
           sub.Data3 == base.Data3 && memcmp(sub.Data4, base.Data4, sizeof(base.Data4)) == 0;
}
} // namespace

// DirectSound plays a buffer as its format says and the lengths are reckoned from it: for plain
// samples the block and the byte rate are taken from the channels, bits and rate whatever the
// header claims (logged when it claimed others). False when that leaves no block, or one that does
// not fit its field.
bool CWaveSoundRead::CorrectDerivedFields()
{
    WAVEFORMATEX* format = reinterpret_cast<WAVEFORMATEX*>(m_Format.data());
    // For other formats, compressed ones among them, the block size cannot be worked out from
    // these fields, so the header's figures stand.
    if (!IsSampleFormat(*format))
        return true;
    // Bits are rounded up to whole bytes: 12-bit stereo takes 2 * 2 = 4 bytes a block, and 24-bit
    // stereo 2 * 3 = 6, or 288000 bytes a second at 48000 Hz.
    const uint64_t block = uint64_t(format->nChannels) * ((format->wBitsPerSample + 7u) / 8u);
    const uint64_t byteRate = block * format->nSamplesPerSec;
    // A format of 0 bits that also claims 0 and 0 passes here; ReadFormat's own test for a block
    // align of 0 then refuses it.
    if (block == format->nBlockAlign && byteRate == format->nAvgBytesPerSec)
        return true;
    if (block == 0 || block > 0xFFFF || byteRate > 0xFFFFFFFF)
        return false;
    CLog::Print(&g_MainLog,
                "  ReadMMIO: the format claims %u bytes a block and %u a second, %u and %u are used\n",
                static_cast<unsigned>(format->nBlockAlign), static_cast<unsigned>(format->nAvgBytesPerSec),
                static_cast<unsigned>(block), static_cast<unsigned>(byteRate));
    format->nBlockAlign = static_cast<WORD>(block);
    format->nAvgBytesPerSec = static_cast<DWORD>(byteRate);
    return true;
}

// Finds the data chunk afresh, which also restores the byte count that Read has used up. It can be
// called at any time while the reader is open.
HRESULT CWaveSoundRead::Reset()
{
    if (!m_File)
        return LogFailure("  WaveStartDataRead error: the reader is closed\n");
    if (mmioSeek(m_File, static_cast<LONG>(m_RiffChunk.dwDataOffset + sizeof(FOURCC)), SEEK_SET) == -1)
        return LogFailure("  WaveStartDataRead error: mmioSeek returned -1\n");
    m_DataChunk = {};
    const MMRESULT result = FindChunk(kDataChunk, &m_DataChunk);
    if (result != MMSYSERR_NOERROR)
        return FailWith("  WaveStartDataRead error: mmioDescend returned %x\n", result);
    const uint32_t available = AvailableDataBytes();
    if (available != m_DataChunk.cksize)
        CLog::Print(&g_MainLog, "  WaveStartDataRead: the data chunk claims %u bytes, %u are there\n",
                    static_cast<unsigned>(m_DataChunk.cksize), static_cast<unsigned>(available));
    // From here on the size is what Read may deliver, so Read cannot run into whatever follows the
    // samples.
    m_DataChunk.cksize = available;
    return S_OK;
}

// The data bytes that the chunk and the RIFF chunk (held to the file) hold, in whole blocks.
uint32_t CWaveSoundRead::AvailableDataBytes()
{
    const uint64_t riffEnd = uint64_t(m_RiffChunk.dwDataOffset) + m_RiffChunk.cksize;
    uint64_t bytes = riffEnd > m_DataChunk.dwDataOffset ? riffEnd - m_DataChunk.dwDataOffset : 0;
    bytes = std::min<uint64_t>(bytes, m_DataChunk.cksize);
    // Not 0, as ReadFormat refuses such a format. Part of a block at the end is dropped: 1003
    // bytes in blocks of 4 give 1000.
    const WORD block = GetFormatRecord()->nBlockAlign;
    return static_cast<uint32_t>(bytes - bytes % block);
}

// Copies straight out of the I/O buffer, refilling it as needed. At the end of the data it
// succeeds with 0 bytes delivered, which is how a caller sees the end; after an error delivered is
// 0 as well.
HRESULT CWaveSoundRead::Read(uint32_t size, void* buffer, uint32_t* delivered)
{
    *delivered = 0;
    if (!m_File)
        return LogFailure("  WaveReadFile error: the reader is closed\n");
    MMIOINFO info;
    MMRESULT result = mmioGetInfo(m_File, &info, 0);
    if (result != MMSYSERR_NOERROR)
        return FailWith("  WaveReadFile error: mmioGetInfo returned %x\n", result);

    // With 10 bytes left, a request for 4 leaves 6, and a following request for 100 gets those 6.
    const uint32_t count = std::min(size, static_cast<uint32_t>(m_DataChunk.cksize));
    m_DataChunk.cksize -= count;
    BYTE* out = static_cast<BYTE*>(buffer);
    for (uint32_t copied = 0; copied < count;)
    {
        // The buffer is used up, so the next part of the file is brought in before copying goes
        // on.
        if (info.pchNext == info.pchEndRead)
        {
            result = mmioAdvance(m_File, &info, MMIO_READ);
            if (result != MMSYSERR_NOERROR)
                return FailWith("  WaveReadFile error: mmioAdvance returned %x\n", result);
            // Nothing came although data was expected. Going on would copy pieces of 0 bytes for
            // ever.
            if (info.pchNext == info.pchEndRead)
                return LogFailure("  WaveReadFile error: mmioinfoIn.pchNext == mmioinfoIn.pchEndRead\n");
        }
        const uint32_t piece =
            std::min<uint32_t>(count - copied, static_cast<uint32_t>(info.pchEndRead - info.pchNext));
        memcpy(out + copied, info.pchNext, piece);
        info.pchNext += piece;
        copied += piece;
    }
    // The position was moved only in the local copy of the state; without this the next Read would
    // deliver the same bytes again.
    result = mmioSetInfo(m_File, &info, 0);
    if (result != MMSYSERR_NOERROR)
        return FailWith("  WaveReadFile error: mmioSetInfo returned %x\n", result);
    *delivered = count;
    return S_OK;
}

// May be called repeatedly or on a reader that was never opened. The format record stays readable
// until the next Open.
void CWaveSoundRead::Close()
{
    if (m_File)
        mmioClose(m_File, 0);
    m_File = nullptr;
}

// A copy of the fixed part, all zero when no format was read. The cbSize in it may announce extra
// bytes that the copy does not carry; GetFormatRecord gives them too.
WAVEFORMATEX CWaveSoundRead::GetFormat()
{
    WAVEFORMATEX format = {};
    if (!m_Format.empty())
        memcpy(&format, m_Format.data(), sizeof(format));
    return format;
}

// Points into m_Format, so it is good only until the next Open or the reader's end.
const WAVEFORMATEX* CWaveSoundRead::GetFormatRecord()
{
    return m_Format.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_Format.data());
}
