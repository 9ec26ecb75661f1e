// The WAVE and Ogg readers on files made by the tests: damaged headers, sizes, rewinds, damaged
// Ogg pages and a memory source that ends at a page nobody may read.
#include "Sound/OggSoundRead.h"
#include "Sound/WaveSoundRead.h"

#include "../Utils/MainLogCount.h"
#include "SoundTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Starts from a 16-bit stereo PCM format and changes only the tag and the claimed number of extra
// bytes, so the derived fields stay those of PCM.
WAVEFORMATEX WithExtra(WORD tag, WORD extraBytes)
{
    WAVEFORMATEX format = PcmFormat(2, 22050);
    format.wFormatTag = tag;
    format.cbSize = extraBytes;
    return format;
}

// The claimed and the present extra bytes are separate, so a header can lie. With 4 and 4 the body
// is 18 + 4 = 22 bytes and consistent; with 400 and 4 the claim reaches far past the end of the
// chunk.
std::string ExtendedFormatBody(WORD tag, WORD extraBytes, size_t extraPresent)
{
    const WAVEFORMATEX format = WithExtra(tag, extraBytes);
    return std::string(reinterpret_cast<const char*>(&format), sizeof(format)) +
           std::string(extraPresent, '\x5A');
}

} // namespace

// Each case is one file with one kind of damage. It is either refused or opened with its size cut
// to the whole blocks present, and what can be read must be exactly the start of the original PCM.
TEST(WaveSoundRead, DamagedFilesAreRefusedOrCutToWhatIsThere)
{
    const WAVEFORMATEX stereo = PcmFormat(2, 22050);
    const std::string pcm = MakePcm(500, 2); // 2000 bytes
    // Three copies of a good header, each of which loses one field below.
    WAVEFORMATEX noChannels = stereo, noRate = stereo, noBlock = stereo;
    noChannels.nChannels = 0;
    noRate.nSamplesPerSec = 0;
    noBlock.nBlockAlign = 0;
    struct Case
    {
        const char* what;
        std::string file;
        // Where a message is given, it must be logged exactly once; with null the log is not
        // checked.
        const char* message; // logged once; null for none
        bool opens;
        uint32_t size; // GetSize after Open
        WORD tag;
    };
    // 500 frames of 4 bytes are 2000 bytes of data. A claim above that is cut to 2000, whether it
    // says 3000 or 0xFFFFFFF0 = 4294967280. With 1999 bytes there, only 499 whole blocks fit, so
    // 1996 remain. A zero block align can be worked out for PCM and is repaired, while zero
    // channels or a zero sample rate leave nothing to work from and are refused.
    const Case cases[] = {
        {"plain PCM", MakeWave(stereo, pcm), nullptr, true, 2000, WAVE_FORMAT_PCM},
        {"fmt of 14 bytes", Riff(Chunk("fmt ", FormatChunkBody(stereo).substr(0, 14)) + Chunk("data", pcm)),
         "ckIn.cksize < size of PCMWAVEFORMAT", false, 0, 0},
        {"non-PCM with its extra bytes",
         Riff(Chunk("fmt ", ExtendedFormatBody(WAVE_FORMAT_ADPCM, 4, 4)) + Chunk("data", pcm)), nullptr, true,
         2000, WAVE_FORMAT_ADPCM},
        {"extra bytes past the fmt chunk",
         Riff(Chunk("fmt ", ExtendedFormatBody(WAVE_FORMAT_ADPCM, 400, 4)) + Chunk("data", pcm)),
         "cbExtraBytes reach past the fmt chunk", false, 0, 0},
        {"data claiming 4 GiB",
         Riff(Chunk("fmt ", FormatChunkBody(stereo)) + Chunk("data", pcm, 0xFFFFFFF0u)),
         "the data chunk claims 4294967280 bytes, 2000 are there", true, 2000, WAVE_FORMAT_PCM},
        {"data cut short", Riff(Chunk("fmt ", FormatChunkBody(stereo)) + Chunk("data", pcm, 3000)),
         "the data chunk claims 3000 bytes, 2000 are there", true, 2000, WAVE_FORMAT_PCM},
        {"data not in whole blocks",
         Riff(Chunk("fmt ", FormatChunkBody(stereo)) + Chunk("data", pcm.substr(0, 1999))),
         "the data chunk claims 1999 bytes, 1996 are there", true, 1996, WAVE_FORMAT_PCM},
        {"no channels", MakeWave(noChannels, pcm), "no channels, sample rate or block align", false, 0, 0},
        {"no sample rate", MakeWave(noRate, pcm), "no channels, sample rate or block align", false, 0, 0},
        {"no block align: PCM's is reckoned", MakeWave(noBlock, pcm), "the format claims 0 bytes a block",
         true, 2000, WAVE_FORMAT_PCM},
        {"not RIFF", "RIFX" + MakeWave(stereo, pcm).substr(4), "not RIFF/WAVE format", false, 0, 0},
        {"no data chunk", Riff(Chunk("fmt ", FormatChunkBody(stereo))),
         "WaveStartDataRead error: mmioDescend", false, 0, 0},
    };
    CTempFolder folder;
    for (const Case& c : cases)
    {
        ASSERT_TRUE(folder.Write("case.wav", c.file));
        const size_t before = c.message ? CountInMainLog(c.message) : 0;
        CWaveSoundRead reader;
        const HRESULT opened = reader.Open(0, folder.File("case.wav").c_str());
        EXPECT_EQ(c.opens, SUCCEEDED(opened)) << c.what;
        if (c.message)
        {
            EXPECT_EQ(before + 1, CountInMainLog(c.message)) << c.what;
        }
        // A refused file has no size, format or data to compare.
        if (!c.opens)
            continue;
        EXPECT_EQ(c.size, reader.GetSize()) << c.what;
        const WAVEFORMATEX format = reader.GetFormat();
        EXPECT_EQ(c.tag, format.wFormatTag) << c.what;
        // The ADPCM case must keep its 4 extra bytes; for PCM the count has to be 0.
        EXPECT_EQ(c.tag == WAVE_FORMAT_PCM ? 0 : 4, format.cbSize) << c.what;
        // For the case with the odd byte this also shows that the 3 bytes of the unfinished last
        // block are not delivered.
        EXPECT_EQ(pcm.substr(0, c.size), ReadAll(reader, 700)) << c.what;
    }
}

namespace
{
// Everything the opening thread touches lives in this one heap object, because the thread may
// outlast the call that started it.
struct SOpenJob
{
    // The path is copied: a thread still running could otherwise read a string that its caller has
    // already destroyed.
    explicit SOpenJob(const std::string& file) : path(file) {}
    std::string path;
    CWaveSoundRead reader;
    // Neither success nor E_FAIL, so a result that Open never wrote can be told apart.
    HRESULT result = E_PENDING;
};

// Opens the file with a reader of its own, within the time: null when Open did not return, the job
// then left to its thread, which goes on looping.
std::unique_ptr<SOpenJob> OpenWithin(const std::string& path, DWORD milliseconds)
{
    // Held by a plain pointer until the outcome is known. A smart pointer would free the job on a
    // timeout while the thread is still using it.
    SOpenJob* job = new SOpenJob(path);
    const bool ended =
        RunsWithin(milliseconds, [job] { job->result = job->reader.Open(0, job->path.c_str()); });
    // Only a finished job passes to the caller. After a timeout it is left allocated on purpose,
    // since its thread still works on it.
    return std::unique_ptr<SOpenJob>(ended ? job : nullptr);
}
} // namespace

// The chunks are walked within the file: sizes that send the walk back end it, and a RIFF size that
// says nothing (streams of unknown length) is read as the file's end.
TEST(WaveSoundRead, ChunkSizesAreBoundByTheFile)
{
    const WAVEFORMATEX stereo = PcmFormat(2, 22050);
    const std::string pcm = MakePcm(500, 2);
    const std::string fmt = Chunk("fmt ", FormatChunkBody(stereo));
    struct Case
    {
        const char* what;
        std::string file;
        const char* message;
        bool opens;
    };
    // A chunk's end is its start + 8 + size in 32 bits, so a huge size steps backwards. 0xFFFFFFF8
    // is -8 and leads to the chunk itself. 0xFFFFFFEC is -20, so the step is -12, back onto the
    // first junk chunk of 8 + 4 bytes. The last size is -32, so the step is -24, back onto the fmt
    // chunk of 8 + 16 bytes. A walk that followed these would never end.
    const Case cases[] = {
        {"RIFF size 0xFFFFFFFF", Riff(fmt + Chunk("data", pcm), 0xFFFFFFFFu), nullptr, true},
        {"RIFF and data sizes 0xFFFFFFFF, as a stream of unknown length is recorded",
         Riff(fmt + Chunk("data", pcm, 0xFFFFFFFFu), 0xFFFFFFFFu),
         "the data chunk claims 4294967295 bytes, 2000 are there", true},
        {"RIFF size past the file", Riff(fmt + Chunk("data", pcm), 1000000), nullptr, true},
        {"a chunk whose size wraps the next offset onto itself",
         Riff(Chunk("junk", "", 0xFFFFFFF8u) + fmt + Chunk("data", pcm)),
         "ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned 109", false},
        {"two chunks that send the walk back and forth",
         Riff(Chunk("junk", "abcd") + Chunk("junk", "", 0xFFFFFFECu) + fmt + Chunk("data", pcm)),
         "ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned 109", false},
        {"a data search sent back onto the format",
         Riff(fmt + Chunk("junk", "", 0x100000000 - 8 - 24) + Chunk("data", pcm)),
         "WaveStartDataRead error: mmioDescend returned 109", false},
    };
    CTempFolder folder;
    for (const Case& c : cases)
    {
        ASSERT_TRUE(folder.Write("case.wav", c.file));
        const size_t before = c.message ? CountInMainLog(c.message) : 0;
        // Ten seconds is far more than opening such a small file takes, so only an endless walk
        // runs into the limit. The job must stay in scope for the checks below, as it owns the
        // reader.
        const std::unique_ptr<SOpenJob> job = OpenWithin(folder.File("case.wav"), 10000);
        ASSERT_NE(nullptr, job) << c.what << ": the walk did not end";
        CWaveSoundRead* reader = &job->reader;
        EXPECT_EQ(c.opens, SUCCEEDED(job->result)) << c.what;
        if (c.message)
        {
            EXPECT_EQ(before + 1, CountInMainLog(c.message)) << c.what;
        }
        if (c.opens)
        {
            EXPECT_EQ(pcm.size(), reader->GetSize()) << c.what;
            EXPECT_TRUE(pcm == ReadAll(*reader, 700)) << c.what;
            // After the rewind the same bytes must come again, so a size corrected at Open has to
            // hold for the second pass too.
            ASSERT_EQ(S_OK, reader->Reset()) << c.what;
            EXPECT_TRUE(pcm == ReadAll(*reader)) << c.what;
        }
    }
}

// For the PCM kinds the block size and the byte rate follow from channels, bits and rate; a header
// that claims others is read with the true ones, logged once.
TEST(WaveSoundRead, DerivedFormatFieldsAreRecomputed)
{
    const std::string pcm = MakePcm(500, 2);
    // One header per wrong field and one with both wrong. The true values are 2 * 16 / 8 = 4 bytes
    // a block and 22050 * 4 = 88200 bytes a second.
    WAVEFORMATEX byteRate = PcmFormat(2, 22050), block = PcmFormat(2, 22050), both = PcmFormat(2, 22050);
    byteRate.nAvgBytesPerSec = 1;
    block.nBlockAlign = 3;
    both.nAvgBytesPerSec = 0;
    both.nBlockAlign = 64;
    std::string extensible = ExtensiblePcmFormatBody(2, 22050);
    // The byte rate follows the tag, the channels and the sample rate, 2 + 2 + 4 = 8 bytes in.
    // Clearing its low byte turns 88200 (0x15888) into 88064 (0x15800).
    extensible[8] = 0; // nAvgBytesPerSec's low byte
    const struct
    {
        const char* what;
        std::string fmt;
        bool logged;
    } cases[] = {
        {"true fields", FormatChunkBody(PcmFormat(2, 22050)), false},
        {"byte rate", FormatChunkBody(byteRate), true},
        {"block align", FormatChunkBody(block), true},
        {"both, the byte rate 0", FormatChunkBody(both), true},
        {"extensible PCM with a wrong byte rate", extensible, true},
    };
    CTempFolder folder;
    for (const auto& c : cases)
    {
        ASSERT_TRUE(folder.Write("case.wav", Riff(Chunk("fmt ", c.fmt) + Chunk("data", pcm))));
        // Only the beginning that the messages share is counted, so a header with both fields
        // wrong must also give a single line.
        const size_t before = CountInMainLog("  ReadMMIO: the format claims ");
        CWaveSoundRead reader;
        ASSERT_EQ(S_OK, reader.Open(0, folder.File("case.wav").c_str())) << c.what;
        const WAVEFORMATEX format = reader.GetFormat();
        // These values are the same for every case, since the header's own claims must not get
        // through.
        EXPECT_EQ(4, format.nBlockAlign) << c.what;
        EXPECT_EQ(88200u, format.nAvgBytesPerSec) << c.what;
        EXPECT_EQ(22050u, format.nSamplesPerSec) << c.what;
        EXPECT_EQ(before + (c.logged ? 1 : 0), CountInMainLog("  ReadMMIO: the format claims ")) << c.what;
        EXPECT_TRUE(pcm == ReadAll(reader)) << c.what;
    }
}

// The wave reader's GetSize is what is still to be read, not the length of the sound: 4000 bytes
// at first, 2000 after half is read and 4000 again after Reset. Ask for it before reading if the
// whole length is needed.
TEST(WaveSoundRead, SizeCountsWhatIsLeftUntilReset)
{
    CTempFolder folder;
    const std::string pcm = MakePcm(1000, 2);
    ASSERT_TRUE(folder.Write("a.wav", MakeWave(PcmFormat(2, 44100), pcm)));
    CWaveSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, folder.File("a.wav").c_str()));
    std::string half(2000, '\0');
    uint32_t delivered = 0;
    ASSERT_EQ(S_OK, reader.Read(2000, &half[0], &delivered));
    EXPECT_EQ(2000u, delivered);
    EXPECT_EQ(pcm.substr(0, 2000), half);
    EXPECT_EQ(2000u, reader.GetSize());
    // The wave reader gives 0 here although 2000 bytes are left, so this call cannot tell whether
    // it has reached the end.
    EXPECT_EQ(0, reader.GetRemaining());
    ASSERT_EQ(S_OK, reader.Reset());
    EXPECT_EQ(4000u, reader.GetSize());
    EXPECT_EQ(pcm, ReadAll(reader));

    // A closed reader has no file to read: both refuse instead of touching a stale handle.
    reader.Close();
    // delivered still holds 2000 from the read above, so the 0 checked next shows that a refused
    // read sets it as well.
    EXPECT_EQ(E_FAIL, reader.Read(10, &half[0], &delivered));
    EXPECT_EQ(0u, delivered);
    EXPECT_EQ(E_FAIL, reader.Reset());
    EXPECT_EQ(E_FAIL, reader.Open(0, folder.File("missing.wav").c_str()));
}

// Checks the decoded size and format, reading past the end, rewinding and closing. Each frame is 2
// channels of 16 bits, so 10000 frames become 40000 bytes.
TEST(OggSoundRead, TenThousandStereoSamplesGiveFortyThousandBytes)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("a.ogg", MakeOgg(10000, 2, 44100)));
    COggSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, folder.File("a.ogg").c_str()));
    EXPECT_EQ(40000u, reader.GetSize());
    const WAVEFORMATEX format = reader.GetFormat();
    EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
    EXPECT_EQ(2, format.nChannels);
    EXPECT_EQ(44100u, format.nSamplesPerSec);
    EXPECT_EQ(4, format.nBlockAlign);
    EXPECT_EQ(176400u, format.nAvgBytesPerSec);
    // Counted in samples per channel, not in bytes: 10000 here against the 40000 of GetSize.
    EXPECT_EQ(10000, reader.GetRemaining());

    std::string buffer(100000, '\0');
    uint32_t delivered = 0;
    // Asking for more than there is counts as no error: the read succeeds and delivered tells how
    // much came.
    EXPECT_EQ(S_OK, reader.Read(100000, &buffer[0], &delivered));
    EXPECT_EQ(40000u, delivered);
    EXPECT_EQ(0, reader.GetRemaining());
    // At the end the read still returns S_OK with 0 bytes, so a reading loop has to stop on
    // delivered and not on the result.
    EXPECT_EQ(S_OK, reader.Read(100000, &buffer[0], &delivered));
    EXPECT_EQ(0u, delivered);

    // The second read delivered nothing, so the buffer still begins with the 40000 bytes of the
    // first.
    const std::string first = buffer.substr(0, 40000);
    ASSERT_EQ(S_OK, reader.Reset());
    EXPECT_EQ(first, ReadAll(reader, 4096));
    reader.Close();
    // A second Close on a closed reader must do no harm.
    reader.Close();
    EXPECT_EQ(E_FAIL, reader.Reset());
    EXPECT_EQ(E_FAIL, reader.Read(10, &buffer[0], &delivered));
}

// Damage behind the headers lets the file open and shows only when reading, while a file without
// complete headers is already refused by Open.
TEST(OggSoundRead, DamagedFilesFailWithAMessage)
{
    const std::string good = MakeOgg(4 * 44100, 2, 44100);
    const std::string corrupt = DamageMiddle(good);
    CTempFolder folder;
    {
        // A broken page in the middle: the decoder sees a hole and the read stops with an error.
        ASSERT_TRUE(folder.Write("corrupt.ogg", corrupt));
        COggSoundRead reader;
        // Opening succeeds here, so a caller that checks only Open would miss the damage; the
        // error comes from Read.
        ASSERT_EQ(S_OK, reader.Open(0, folder.File("corrupt.ogg").c_str()));
        const size_t before = CountInMainLog("COggSoundRead::Read error: error in the stream");
        HRESULT result = S_OK;
        const std::string decoded = ReadAll(reader, 100000, &result);
        EXPECT_EQ(E_FAIL, result);
        EXPECT_EQ(before + 1, CountInMainLog("COggSoundRead::Read error: error in the stream"));
        // What was decoded before the hole is still returned, but it falls short of the size the
        // reader announced.
        EXPECT_LT(decoded.size(), reader.GetSize());
    }
    {
        // Cut in the middle: the size is what the last whole page reaches, and all of it reads.
        ASSERT_TRUE(folder.Write("cut.ogg", good.substr(0, good.size() / 2)));
        COggSoundRead reader;
        ASSERT_EQ(S_OK, reader.Open(0, folder.File("cut.ogg").c_str()));
        // The whole sound would be 4 seconds * 44100 * 4 = 705600 bytes.
        EXPECT_LT(reader.GetSize(), 4 * 44100u * 4);
        // The two arguments may be evaluated in either order, so this relies on the Ogg reader's
        // GetSize not shrinking while the sound is read, unlike the wave reader's.
        EXPECT_EQ(reader.GetSize(), ReadAll(reader).size());
    }
    struct Case
    {
        const char* what;
        std::string file;
        const char* message;
    };
    // The first page of a Vorbis stream is 58 bytes: 27 of page header, 1 length byte and the
    // 30-byte identification header. Cutting there leaves a valid start without the other headers
    // the decoder needs.
    const Case refused[] = {
        {"not Ogg", MakeWave(PcmFormat(2, 44100), MakePcm(100, 2)), "ov_open returned -132"},
        {"only the first page", good.substr(0, 58), "ov_open returned"},
        {"empty", "", "ov_open returned"},
    };
    for (const Case& c : refused)
    {
        ASSERT_TRUE(folder.Write("bad.ogg", c.file));
        const size_t before = CountInMainLog(c.message);
        COggSoundRead reader;
        EXPECT_EQ(E_FAIL, reader.Open(0, folder.File("bad.ogg").c_str())) << c.what;
        EXPECT_EQ(before + 1, CountInMainLog(c.message)) << c.what;
    }
    COggSoundRead reader;
    const size_t before = CountInMainLog("CCOggSoundRead::Open error: fopen call failed");
    EXPECT_EQ(E_FAIL, reader.Open(0, folder.File("missing.ogg").c_str()));
    EXPECT_EQ(E_FAIL, reader.Open(0, ""));
    // Both calls must fail at opening the file and log it, hence two more lines.
    EXPECT_EQ(before + 2, CountInMainLog("CCOggSoundRead::Open error: fopen call failed"));
}

// The decoder probes past the end while it looks for the last page: a memory source that let
// it read a byte too far would fault on the page behind the data.
TEST(OggSoundRead, MemorySourceNeverReadsPastItsData)
{
    const std::string file = MakeOgg(30000, 2, 44100);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    // Rounded up to whole pages, as protection can only be set by the page. With pages of 4096
    // bytes a file of 10000 would get 12288.
    const size_t readable = (file.size() + page - 1) / page * page;
    // One page more than the data needs, to be closed to all access below.
    char* memory =
        static_cast<char*>(VirtualAlloc(nullptr, readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(nullptr, memory);
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(memory + readable, page, PAGE_NOACCESS, &previous));
    // The data is pushed against the end of the readable part, so the first byte after it already
    // lies in the forbidden page. In the example above it would start at 12288 - 10000 = 2288.
    // Placed at the start of the block, an overrun would land in harmless padding and go
    // unnoticed.
    char* data = memory + readable - file.size();
    memcpy(data, file.data(), file.size());

    CTempFolder folder;
    ASSERT_TRUE(folder.Write("a.ogg", file));
    // The same bytes read from a file give the expected sound, so the two sources are checked
    // against each other.
    COggSoundRead fromFile;
    ASSERT_EQ(S_OK, fromFile.Open(0, folder.File("a.ogg").c_str()));
    const std::string expected = ReadAll(fromFile);

    COggSoundRead reader;
    ASSERT_EQ(S_OK, reader.OpenMemory(data, static_cast<uint32_t>(file.size())));
    EXPECT_EQ(120000u, reader.GetSize());
    EXPECT_EQ(expected, ReadAll(reader, 4096));
    // The rewind makes the decoder seek in the memory source, which must keep to the same bounds
    // as reading on.
    ASSERT_EQ(S_OK, reader.Reset());
    EXPECT_EQ(expected, ReadAll(reader));
    // In seconds: 30000 / 44100 is about 0.68.
    EXPECT_NEAR(30000.0 / 44100.0, reader.GetTimeLength(), 1e-6);
    reader.Close();
    // The block is freed only after Close, as it is the reader's source until then. MEM_RELEASE
    // requires a size of 0 and gives back the whole reservation, the protected page included.
    VirtualFree(memory, 0, MEM_RELEASE);
}
