/*
 * Builds sound test input in memory and inspects what the sound code makes of it. WAVE files are
 * put together from the inside out: a format record and samples become chunks, and the chunks
 * become one RIFF body, with sizes that a test can falsify at either level. Ogg files come from a
 * full encoder run over a synthetic signal with fixed seeds. The remaining helpers drain a reader,
 * copy bytes out of a DirectSound buffer, count threads and put a time limit on work. The fixture
 * shares one global device between test suites.
 */
#include "SoundTestSupport.h"

#include "Sound/SoundDevice.h"

#include <vorbis/vorbisenc.h>

#include <tlhelp32.h>

#include <cmath>
#include <cstring>
#include <ctime>

// The derived fields must agree with each other: 2 channels at 44100 Hz give 4-byte blocks and
// 176400 bytes per second.
WAVEFORMATEX PcmFormat(WORD channels, DWORD rate)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(2 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    return format;
}

// Samples are interleaved by channel. The odd factor 7919 gives a channel a new value each frame
// until the 16 bits wrap, and the channel term sets the channels apart: frame 0 holds 0 on the
// left and -26343 on the right.
std::string MakePcm(uint32_t frames, WORD channels)
{
    std::string pcm(size_t(frames) * channels * 2, '\0');
    int16_t* samples = reinterpret_cast<int16_t*>(&pcm[0]);
    for (uint32_t frame = 0; frame < frames; ++frame)
        for (WORD channel = 0; channel < channels; ++channel)
            samples[frame * channels + channel] =
                static_cast<int16_t>((frame * 7919u + channel * 104729u) & 0xFFFF);
    return pcm;
}

namespace
{
std::string Le32(uint32_t value)
{
    std::string bytes(4, '\0');
    memcpy(&bytes[0], &value, 4);
    return bytes;
}
} // namespace

// Takes exactly four characters of id, so short names need their padding, as in "fmt ". A negative
// claimedSize means the true size.
std::string Chunk(const char* id, const std::string& body, int64_t claimedSize)
{
    const uint32_t size =
        claimedSize < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(claimedSize);
    std::string chunk = std::string(id, 4) + Le32(size) + body;
    // RIFF chunks start on even offsets. The pad byte is not counted in the size field: a 3-byte
    // body says 3 but makes a 12-byte chunk.
    if (body.size() % 2)
        chunk += '\0';
    return chunk;
}

std::string Riff(const std::string& chunks, int64_t claimedSize)
{
    // The RIFF size covers the "WAVE" tag and the chunks, but not the 8 bytes before them.
    const uint32_t size =
        claimedSize < 0 ? static_cast<uint32_t>(4 + chunks.size()) : static_cast<uint32_t>(claimedSize);
    return "RIFF" + Le32(size) + "WAVE" + chunks;
}

std::string FormatChunkBody(const WAVEFORMATEX& format)
{
    // Plain PCM needs the first 16 bytes only, which leaves out the trailing cbSize.
    return std::string(reinterpret_cast<const char*>(&format), 16);
}

std::string MakeWave(const WAVEFORMATEX& format, const std::string& pcm)
{
    return Riff(Chunk("fmt ", FormatChunkBody(format)) + Chunk("data", pcm));
}

std::string ExtensiblePcmFormatBody(WORD channels, DWORD rate)
{
    WAVEFORMATEXTENSIBLE format = {};
    format.Format = PcmFormat(channels, rate);
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // Counts the bytes that follow the 18-byte WAVEFORMATEX: 40 - 18 = 22.
    format.Format.cbSize = 22;
    format.Samples.wValidBitsPerSample = 16;
    format.dwChannelMask = channels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT : SPEAKER_FRONT_CENTER;
    format.SubFormat = {WAVE_FORMAT_PCM, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    static_assert(sizeof(format) == 40, "the record as a file holds it");
    return std::string(reinterpret_cast<const char*>(&format), sizeof(format));
}

// Feeds blocks of samples to the encoder and moves whatever is ready from blocks to packets to
// pages, which are appended to the file.
std::string MakeOgg(uint32_t frames, int channels, long rate, float frequency)
{
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, channels, rate, 0.4f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);

    std::string file;
    ogg_page page;
    auto writePage = [&file](const ogg_page& p)
    {
        file.append(reinterpret_cast<const char*>(p.header), p.header_len);
        file.append(reinterpret_cast<const char*>(p.body), p.body_len);
    };
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    // Flushing forces the three headers out on pages of their own, so that audio starts on a fresh
    // page as Vorbis requires.
    while (ogg_stream_flush(&stream, &page))
        writePage(page);

    // Noise beside the tone gives a real bit rate, so that a file spans many pages.
    uint32_t noise = 12345;
    const uint32_t step = 1024;
    for (uint32_t done = 0;;)
    {
        // With 2500 frames the counts are 1024, 1024, 452 and 0. The final zero tells the encoder
        // that the input has ended, and the loop leaves only after draining what that releases.
        const uint32_t count = std::min(step, frames - done);
        if (count == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (uint32_t i = 0; i < count; ++i)
                for (int channel = 0; channel < channels; ++channel)
                {
                    noise = noise * 1664525u + 1013904223u;
                    // The top 24 bits scale to -0.5 up to 0.5, so noise adds at most 0.1 to a tone
                    // of 0.4 and the sum cannot clip.
                    const float white = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
                    buffer[channel][i] =
                        0.4f * std::sin(6.2831853f * frequency * (done + i) / rate + channel) + 0.2f * white;
                }
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            done += count;
        }
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page))
                    writePage(page);
            }
        }
        if (count == 0)
            break;
    }
    // Pageout hands over full pages only; the last, partly filled one has to be flushed.
    while (ogg_stream_flush(&stream, &page))
        writePage(page);
    // The block and the encoder state refer to info, so info is cleared last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return file;
}

// Needs a file of at least 128 bytes, so that the 64 bytes from the middle on lie inside it. XOR
// with a nonzero value changes every one of them.
std::string DamageMiddle(std::string file)
{
    for (size_t i = file.size() / 2; i < file.size() / 2 + 64; ++i)
        file[i] = static_cast<char>(file[i] ^ 0x55);
    return file;
}

size_t ThreadCount()
{
    // A thread snapshot covers the whole system whatever process id is passed, hence the filter on
    // the owner below.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    size_t count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            ++count;
    CloseHandle(snapshot);
    return count;
}

bool RunsWithin(DWORD milliseconds, std::function<void()> work)
{
    // The callable lives on the heap and belongs to the new thread, because that thread may
    // outlast this call after a timeout.
    auto* job = new std::function<void()>(std::move(work));
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* parameter) -> DWORD
        {
            auto* job = static_cast<std::function<void()>*>(parameter);
            (*job)();
            delete job;
            return 0;
        },
        job, 0, nullptr);
    const bool ended = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    // Closing the handle does not stop the thread.
    CloseHandle(thread);
    return ended;
}

std::string ReadAll(CSoundRead& reader, uint32_t step, HRESULT* result)
{
    std::string all;
    std::string piece(step, '\0');
    for (;;)
    {
        uint32_t delivered = 0;
        const HRESULT read = reader.Read(step, &piece[0], &delivered);
        if (result)
            *result = read;
        // Only the delivered part of the piece is valid. Bytes that come with a failing read are
        // kept too, before the loop ends.
        all.append(piece, 0, delivered);
        if (FAILED(read) || delivered == 0)
            return all;
    }
}

std::string BufferBytes(IDirectSoundBuffer* buffer, DWORD offset, DWORD size)
{
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    // A range that runs past the end of the buffer comes back in two parts: 400 bytes from offset
    // 529000 of a 529200-byte ring give 200 and 200. Otherwise part2 stays null. A failed lock
    // yields an empty string.
    if (FAILED(buffer->Lock(offset, size, &part1, &bytes1, &part2, &bytes2, 0)))
        return std::string();
    std::string bytes(static_cast<const char*>(part1), bytes1);
    if (part2)
        bytes.append(static_cast<const char*>(part2), bytes2);
    buffer->Unlock(part1, bytes1, part2, bytes2);
    return bytes;
}

// Runs once per test suite; a device that is already open is reused.
void SoundDeviceTest::SetUpTestSuite()
{
    if (!g_pDS)
    {
        ASSERT_EQ(S_OK, InitDirectSound(GetDesktopWindow()));
    }
}
