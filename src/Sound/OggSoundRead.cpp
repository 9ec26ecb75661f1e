/*
 * Decodes Ogg Vorbis from a memory block or a file into 16-bit PCM through libvorbisfile. Open
 * tries a sound resource first and a file second; memory is served to the decoder by the four
 * callbacks over m_Memory, a file by the library itself. Both paths end in TakeStreamInformation,
 * which fills the format and the total size, after which Read pulls PCM in order and Reset goes
 * back to the start. m_Open tells whether m_Decoder holds a live stream. There is no locking here:
 * COggStream takes its own lock around reading and seeking.
 */
#include "Sound/OggSoundRead.h"

#include "Utils/Failure.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstring>

namespace
{

using SMemorySource = COggSoundRead::SMemorySource;

size_t ReadMemory(void* destination, size_t elementSize, size_t count, void* source)
{
    SMemorySource* memory = static_cast<SMemorySource*>(source);
    const size_t wanted = elementSize * count;
    // Neither this nor SeekMemory lets position pass size, so the subtraction cannot wrap. With
    // size 1000 and position 900, a request for 512 yields 100 bytes and the next one 0, which the
    // decoder takes as the end.
    const size_t bytes = std::min<size_t>(memory->size - memory->position, wanted);
    memcpy(destination, memory->data + memory->position, bytes);
    memory->position += static_cast<uint32_t>(bytes);
    return bytes;
}

int SeekMemory(void* source, ogg_int64_t offset, int origin)
{
    SMemorySource* memory = static_cast<SMemorySource*>(source);
    ogg_int64_t base = 0;
    if (origin == SEEK_CUR)
        base = memory->position;
    else if (origin == SEEK_END)
        base = memory->size;
    else if (origin != SEEK_SET)
        return -1;
    const ogg_int64_t target = base + offset;
    // A target equal to size is valid: the decoder seeks to the end to learn the length.
    if (target < 0 || target > memory->size)
        return -1;
    memory->position = static_cast<uint32_t>(target);
    return 0;
}

// The bytes belong to whoever opened the reader, so there is nothing to free.
int CloseMemory(void*)
{
    return 0;
}

long TellMemory(void* source)
{
    return static_cast<long>(static_cast<SMemorySource*>(source)->position);
}

const ov_callbacks kMemoryCallbacks = {ReadMemory, SeekMemory, CloseMemory, TellMemory};

} // namespace

COggSoundRead::~COggSoundRead()
{
    Close();
}

HRESULT COggSoundRead::Open(WORD resourceId, const char* name)
{
    Close();
    SSoundResource resource;
    if (FindSoundResource(resourceId, name, &resource))
    {
        if (!resource.data)
            return LogFailure("  CCOggSoundRead::LockResource error: returned NULL\n");
        return OpenMemory(resource.data, resource.size);
    }
    m_File = name && *name ? fopen(name, "rb") : nullptr;
    if (!m_File)
        return LogFailure("  CCOggSoundRead::Open error: fopen call failed\n");
    const int result = ov_open(m_File, &m_Decoder, nullptr, 0);
    if (result < 0)
    {
        fclose(m_File); // a failed ov_open leaves the file to its caller
        m_File = nullptr;
        CLog::Print(&g_MainLog, "  CCOggSoundRead::Open error: ov_open returned %i\n", result);
        return E_FAIL;
    }
    // Set before the stream information is taken, because Close clears the decoder only when this
    // is true.
    m_Open = true;
    return TakeStreamInformation();
}

HRESULT COggSoundRead::OpenMemory(const void* data, uint32_t size)
{
    Close();
    // Must follow Close, which empties m_Memory. The decoder keeps a pointer to this member, not a
    // copy.
    m_Memory = {static_cast<const unsigned char*>(data), size, 0};
    const int result = ov_open_callbacks(&m_Memory, &m_Decoder, nullptr, 0, kMemoryCallbacks);
    if (result < 0)
    {
        CLog::Print(&g_MainLog, "  CCOggSoundRead::Open error: ov_open_callbacks returned %i\n", result);
        return E_FAIL;
    }
    m_Open = true;
    return TakeStreamInformation();
}

HRESULT COggSoundRead::TakeStreamInformation()
{
    const vorbis_info* info = ov_info(&m_Decoder, -1);
    const ogg_int64_t samples = ov_pcm_total(&m_Decoder, -1);
    if (!info || samples < 0)
    {
        Close();
        return LogFailure("  CCOggSoundRead::Open error: no stream information\n");
    }
    m_Format = {};
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.nChannels = static_cast<WORD>(info->channels);
    m_Format.nSamplesPerSec = static_cast<DWORD>(info->rate);
    m_Format.wBitsPerSample = 16;
    m_Format.nBlockAlign = static_cast<WORD>(2 * info->channels);
    m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * m_Format.nSamplesPerSec;
    // In bytes: 441000 stereo samples at a block align of 4 give 1764000.
    m_TotalSize = static_cast<uint32_t>(samples * m_Format.nBlockAlign);
    return S_OK;
}

HRESULT COggSoundRead::Read(uint32_t size, void* buffer, uint32_t* delivered)
{
    *delivered = 0;
    if (!m_Open)
        return LogFailure("  COggSoundRead::Read error: the reader is closed\n");
    char* out = static_cast<char*>(buffer);
    while (*delivered < size)
    {
        const int wanted = static_cast<int>(std::min<uint32_t>(size - *delivered, 4096));
        // One call may return less than wanted, hence the loop. The arguments 0, 2, 1 select
        // little-endian, 16-bit, signed samples.
        const long bytes = ov_read(&m_Decoder, out + *delivered, wanted, 0, 2, 1, nullptr);
        // The end of the stream is a success with delivered below size, possibly 0.
        if (bytes == 0)
            return S_OK;
        // Bytes decoded before the error stay counted in delivered.
        if (bytes < 0)
            return LogFailure("  COggSoundRead::Read error: error in the stream\n");
        *delivered += static_cast<uint32_t>(bytes);
    }
    return S_OK;
}

HRESULT COggSoundRead::Reset()
{
    if (!m_Open)
        return LogFailure("  COggSoundRead::Reset error: the reader is closed\n");
    return ov_pcm_seek_page(&m_Decoder, 0) == 0 ? S_OK : E_FAIL;
}

void COggSoundRead::Close()
{
    if (m_Open)
        ov_clear(&m_Decoder); // also closes a file source, which ov_open took over
    // The format and total size are left as they were, so their getters still answer after a
    // close.
    m_Open = false;
    m_File = nullptr;
    m_Memory = {};
}

int32_t COggSoundRead::GetRemaining()
{
    if (!m_Open)
        return 0;
    // Counts samples per channel, not bytes as GetSize does; it reaches 0 once all is decoded,
    // which COggStream takes as the end of the data.
    return static_cast<int32_t>(ov_pcm_total(&m_Decoder, -1) - ov_pcm_tell(&m_Decoder));
}

double COggSoundRead::GetTimePosition()
{
    // Follows decoding, so it runs ahead of what is heard while PCM waits in a ring.
    return m_Open ? ov_time_tell(&m_Decoder) : 0;
}

double COggSoundRead::GetTimeLength()
{
    return m_Open ? ov_time_total(&m_Decoder, -1) : 0;
}
