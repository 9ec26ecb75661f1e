// The DirectSound device on the ALSA null device, the volume curve, and static sounds: their
// buffers, volumes, mutes, plays and lost buffers (through the forwarding buffer).
#include "Sound/SoundObject.h"
#include "Sound/OggSoundRead.h"
#include "Sound/SoundDevice.h"
#include "Sound/WaveSoundRead.h"

#include "../Utils/MainLogCount.h"
#include "ForwardingBuffer.h"
#include "SoundTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// Both directions of the curve are checked at fixed points, then against each other. The points
// fit 5000 * log10(percent / 100): 50 % gives 5000 * -0.301 = -1505, and 10 % gives -5000.
// Rounding goes to the nearest step, so 75 % gives -625, not -624.
TEST(SoundVolumeCurve, PercentagesAndHundredthsOfADecibel)
{
    const struct
    {
        DWORD percent;
        LONG volume;
    } toVolume[] = {{0, -10000}, {1, -10000}, {10, -5000}, {25, -3010}, {50, -1505}, {75, -625}, {100, 0}};
    for (const auto& row : toVolume)
        EXPECT_EQ(row.volume, PercentToDirectSoundVolume(row.percent)) << row.percent;
    // The way back is not symmetrical at the bottom: -10000 always reads as 0 %, although 1 % maps
    // there too, and -9999 is the first volume that reads as 1 %.
    const struct
    {
        LONG volume;
        DWORD percent;
    } toPercent[] = {{-10000, 0}, {-9999, 1}, {-5000, 10}, {-1505, 50}, {-625, 75}, {0, 100}};
    for (const auto& row : toPercent)
        EXPECT_EQ(row.percent, DirectSoundVolumeToPercent(row.volume)) << row.volume;
    // 1 % is silence already, like 0 %; every other step survives the round trip.
    for (DWORD percent = 2; percent <= 100; ++percent)
        EXPECT_EQ(percent, DirectSoundVolumeToPercent(PercentToDirectSoundVolume(percent))) << percent;
}

TEST(SoundDevice, OpensTheDefaultDeviceAndLogsIt)
{
    // Start without a device, whatever ran before, so that the open below really happens and
    // writes its lines to the log.
    ReleaseDirectSound();
    // The log keeps growing while the tests run, so each message is counted before the step and
    // compared afterwards instead of being expected a fixed number of times.
    const size_t devices = CountInMainLog(" Sound device: ");
    const size_t parameters = CountInMainLog(" Sound device parameters:\n");
    // Wine reports wide stereo: the stereo line, then the geometry line.
    const size_t stereo = CountInMainLog("The audio is played through stereo speakers.\n");
    const size_t wide = CountInMainLog("The speakers are directed over an arc of 20 degrees.\n");
    ASSERT_EQ(S_OK, InitDirectSound(GetDesktopWindow()));
    // Only a lower bound: the number of devices listed depends on the machine, while the
    // parameters block below must come exactly once per open.
    EXPECT_LT(devices, CountInMainLog(" Sound device: "));
    EXPECT_EQ(parameters + 1, CountInMainLog(" Sound device parameters:\n"));
    EXPECT_LT(0u, CountInMainLog("  supports sample rates from "));
    EXPECT_EQ(stereo + 1, CountInMainLog("The audio is played through stereo speakers.\n"));
    EXPECT_EQ(wide + 1, CountInMainLog("The speakers are directed over an arc of 20 degrees.\n"));
    // The getter returns the same two lines that were logged, but without the last line break.
    EXPECT_EQ("The audio is played through stereo speakers.\n"
              "The speakers are directed over an arc of 20 degrees.",
              GetSoundDeviceSpeakerConfig());
    ASSERT_NE(nullptr, g_pDSBPrimary);
    ASSERT_NE(nullptr, g_pDSListener);
    EXPECT_EQ(sizeof(DS3DLISTENER), g_DSListenerParams.dwSize);

    // The primary buffer must really run at the format asked for: 2 channels of 16 bits make 4
    // bytes a frame, and 44100 * 4 = 176400 bytes a second.
    WAVEFORMATEX format = {};
    ASSERT_EQ(DS_OK, g_pDSBPrimary->GetFormat(&format, sizeof(format), nullptr));
    EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
    EXPECT_EQ(2, format.nChannels);
    EXPECT_EQ(44100u, format.nSamplesPerSec);
    EXPECT_EQ(16, format.wBitsPerSample);
    EXPECT_EQ(176400u, format.nAvgBytesPerSec);

    // Releasing has to clear all three globals, since other code tells from a null pointer that
    // there is no device. The speaker text falls back to its unknown value as well.
    const size_t released = CountInMainLog(" Release g_pDS\n");
    ReleaseDirectSound();
    EXPECT_EQ(nullptr, g_pDS);
    EXPECT_EQ(nullptr, g_pDSBPrimary);
    EXPECT_EQ(nullptr, g_pDSListener);
    EXPECT_EQ(released + 1, CountInMainLog(" Release g_pDS\n"));
    EXPECT_EQ("unknown speaker config", GetSoundDeviceSpeakerConfig());
    // Open the device again, so that this test does not leave the process without one.
    ASSERT_EQ(S_OK, InitDirectSound(GetDesktopWindow()));
}

// Run by its own test entry, on an ALSA configuration without any output device.
TEST(SoundDeviceAbsent, AFailedOpenLeavesNothingHalfMade)
{
    // With a working device the failures expected below would not occur, so the test skips itself
    // unless its entry sets the variable.
    if (!getenv("DUSKMERE_NO_SOUND_DEVICE"))
        GTEST_SKIP() << "runs in the entry without a sound device";
    // The music's set-up tries again after the sounds' attempt failed: both start afresh.
    const size_t earlier = CountInMainLog("  InitDirectSound error: DirectSoundCreate8 returned ");
    // Each attempt must reach DirectSoundCreate8 and log its own failure: after the first the
    // count is earlier + 1, after the second earlier + 2. An attempt cut short by leftovers of the
    // one before would break the count.
    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        EXPECT_TRUE(FAILED(InitDirectSound(GetDesktopWindow())));
        EXPECT_EQ(nullptr, g_pDS);
        EXPECT_EQ(nullptr, g_pDSBPrimary);
        EXPECT_EQ(nullptr, g_pDSListener);
        EXPECT_EQ(earlier + size_t(attempt), CountInMainLog("  InitDirectSound error: DirectSoundCreate8 returned "));
    }
    SoundObject sound;
    const size_t refused = CountInMainLog("  SoundObject error: No DirectSound interface\n");
    // The test writes no a.wav. The logged message shows that the missing interface is what
    // refuses the sound, not the missing file.
    EXPECT_EQ(E_FAIL, sound.Create("a.wav", 0));
    EXPECT_EQ(refused + 1, CountInMainLog("  SoundObject error: No DirectSound interface\n"));
}

namespace
{

// Keeps what a test needs until its end: the folder with the files, the PCM of the last wave
// written and the sounds made. gtest calls TearDown before the members are destroyed, so the
// folder still exists while the sounds are being destroyed.
class SoundObjectTest : public SoundDeviceTest
{
protected:
    void TearDown() override
    {
        // Every sound from NewSound gets its Destroy here, also those whose Create failed. A test
        // must therefore not call Destroy on one itself, or it would be called twice.
        for (SoundObject* sound : m_Sounds)
            sound->Destroy();
    }

    // The sound is listed before the test calls Create, so an ASSERT that leaves the test early
    // still has it cleaned up.
    SoundObject* NewSound()
    {
        m_Sounds.push_back(new SoundObject);
        return m_Sounds.back();
    }

    // Writes a 16-bit stereo wave, 4 bytes a frame, and returns its full path. m_Pcm is replaced
    // on each call, so compare with it before writing another wave. EXPECT is used because gtest's
    // ASSERT cannot leave a function that returns a value.
    std::string WriteWave(const char* name, uint32_t frames)
    {
        m_Pcm = MakePcm(frames, 2);
        EXPECT_TRUE(m_Folder.Write(name, MakeWave(PcmFormat(2, 44100), m_Pcm)));
        return m_Folder.File(name);
    }

    static LONG BufferVolume(SoundObject* sound)
    {
        // DirectSound volumes lie between -10000 and 0, so the 1 stays recognisable if GetVolume
        // fails and can match no expected volume.
        LONG volume = 1;
        sound->m_pDSBuffer->GetVolume(&volume);
        return volume;
    }

    CTempFolder m_Folder;
    std::string m_Pcm;
    std::vector<SoundObject*> m_Sounds;
};

} // namespace

// Four files of the same length go through Create, and the bytes in each buffer are compared with
// what the reader delivers. 30000 frames of 4 bytes are 120000 bytes, which at 176400 bytes a
// second last about 0.68 seconds.
TEST_F(SoundObjectTest, BufferHoldsTheReadersSound)
{
    const std::string wave = WriteWave("a.wav", 30000);
    ASSERT_TRUE(m_Folder.Write("a.ogg", MakeOgg(30000, 2, 44100)));
    const std::string ogg = m_Folder.File("a.ogg");
    // A separate reader decodes the Ogg file for the expected bytes, because lossy coding does not
    // give back the PCM it was made from.
    COggSoundRead oggReader;
    ASSERT_EQ(S_OK, oggReader.Open(0, ogg.c_str()));
    // The extensible record reaches DirectSound whole (40 bytes); a byte rate that lies does not
    // make the length.
    ASSERT_TRUE(m_Folder.Write(
        "extensible.wav", Riff(Chunk("fmt ", ExtensiblePcmFormatBody(2, 44100)) + Chunk("data", m_Pcm))));
    WAVEFORMATEX lying = PcmFormat(2, 44100);
    // If this rate were believed, the length would come out as 120000 / 1000 = 120 seconds instead
    // of 0.68.
    lying.nAvgBytesPerSec = 1000;
    ASSERT_TRUE(m_Folder.Write("lying.wav", MakeWave(lying, m_Pcm)));
    const struct
    {
        std::string name;
        int kind;
        std::string pcm;
    } cases[] = {{wave, 0, m_Pcm},
                 {ogg, 1, ReadAll(oggReader)},
                 {m_Folder.File("extensible.wav"), 0, m_Pcm},
                 {m_Folder.File("lying.wav"), 0, m_Pcm}};
    for (const auto& c : cases)
    {
        SoundObject* sound = NewSound();
        ASSERT_EQ(S_OK, sound->Create(c.name.c_str(), c.kind)) << c.name;
        ASSERT_NE(nullptr, sound->m_pDSBuffer);
        EXPECT_EQ(c.name, sound->m_Name);
        EXPECT_EQ(120000u, sound->m_BufferSize);
        EXPECT_FLOAT_EQ(120000.0f / 176400.0f, sound->m_Length);
        EXPECT_EQ(44100u, sound->m_Frequency);
        // Compared inside EXPECT_TRUE, so a mismatch does not print 120000 bytes of binary data.
        EXPECT_TRUE(c.pcm == BufferBytes(sound->m_pDSBuffer, 0, sound->m_BufferSize)) << c.name;
        DSBCAPS caps = {};
        caps.dwSize = sizeof(caps);
        ASSERT_EQ(DS_OK, sound->m_pDSBuffer->GetCaps(&caps));
        // The mask also holds the 3D and pan flags, so the comparison proves that they are absent
        // as well as that volume control and global focus are set.
        EXPECT_EQ(DWORD(DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS),
                  caps.dwFlags &
                      (DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN));
        // A sound just created stands last in the list of all sounds.
        EXPECT_EQ(sound, SoundObject::GetAll().back());
    }
}

// Creation is made to fail at different depths: at opening the file, while decoding into the
// buffer, at choosing the reader, and for want of the device or its listener.
TEST_F(SoundObjectTest, FailedCreationsKeepNoBuffer)
{
    ASSERT_TRUE(m_Folder.Write("corrupt.ogg", DamageMiddle(MakeOgg(4 * 44100, 2, 44100))));
    const std::string wave = WriteWave("a.wav", 100);
    const struct
    {
        const char* what;
        std::string name;
        int kind;
        // Null means the failure is silent: the log must then not have grown by a single line.
        const char* message;
    } cases[] = {
        {"missing file", m_Folder.File("missing.wav"), 0, "WaveOpenFile error: mmioOpen returned NULL"},
        {"decode fails while filling", m_Folder.File("corrupt.ogg"), 1, "error in the stream"},
        {"unknown reader kind", wave, 2, nullptr},
    };
    for (const auto& c : cases)
    {
        const size_t lines = CountInMainLog("\n");
        const size_t before = c.message ? CountInMainLog(c.message) : 0;
        SoundObject* sound = NewSound();
        EXPECT_TRUE(FAILED(sound->Create(c.name.c_str(), c.kind))) << c.what;
        EXPECT_EQ(nullptr, sound->m_pDSBuffer) << c.what;
        if (c.message)
            EXPECT_EQ(before + 1, CountInMainLog(c.message)) << c.what;
        else
            EXPECT_EQ(lines, CountInMainLog("\n")) << c.what;
        // Without a buffer both calls must refuse and not touch the null pointer. They come after
        // the log checks, so anything they log cannot disturb the counts.
        EXPECT_EQ(E_FAIL, sound->SetVolume(50));
        EXPECT_EQ(E_FAIL, sound->PlayBuffer(false));
    }
    // The failed sounds are destroyed only in TearDown, so this update runs while they exist
    // without a buffer.
    SoundObject::UpdateAll();

    // Without the listener the device is only half there: no static sound is made.
    IDirectSound3DListener8* listener = g_pDSListener;
    // The global is only set aside, not released, and is put back below. The checks in between are
    // EXPECTs, since an ASSERT would leave the test with the pointer still null for the tests that
    // follow.
    g_pDSListener = nullptr;
    const size_t before = CountInMainLog("No DirectSoundListener interface");
    EXPECT_EQ(E_FAIL, NewSound()->Create(wave.c_str(), 0));
    EXPECT_EQ(before + 1, CountInMainLog("No DirectSoundListener interface"));
    g_pDSListener = listener;
    IDirectSound8* device = g_pDS;
    g_pDS = nullptr;
    EXPECT_EQ(E_FAIL, NewSound()->Create(wave.c_str(), 0));
    // This count has no baseline, so nothing earlier in the same log may have written the message.
    // SoundDeviceAbsent writes it too, but only runs in its own entry.
    EXPECT_EQ(1u, CountInMainLog("SoundObject error: No DirectSound interface"));
    g_pDS = device;
}

TEST_F(SoundObjectTest, VolumeFollowsRangeAndMute)
{
    const std::string wave = WriteWave("a.wav", 1000);
    SoundObject* sound = NewSound();
    ASSERT_EQ(S_OK, sound->Create(wave.c_str(), 0));
    // The sound's maximum scales the percentage: 50 % of 60 is 30 %, and the buffer must stand at
    // the volume for 30.
    sound->m_RangeMaximum = 60;
    EXPECT_EQ(S_OK, sound->SetVolume(50));
    EXPECT_EQ(PercentToDirectSoundVolume(30), BufferVolume(sound));
    EXPECT_EQ(30u, DirectSoundVolumeToPercent(BufferVolume(sound)));

    sound->m_RangeMaximum = 100;
    SoundObject::ToggleMuteAll();
    EXPECT_EQ(DSBVOLUME_MIN, BufferVolume(sound));
    // While muted, the new volume is refused and the buffer stays silent, yet the 70 is
    // remembered: unmuting applies it without another SetVolume.
    EXPECT_EQ(E_FAIL, sound->SetVolume(70));
    EXPECT_EQ(DSBVOLUME_MIN, BufferVolume(sound));
    SoundObject::ToggleMuteAll();
    EXPECT_EQ(0, sound->m_Muted);
    EXPECT_EQ(PercentToDirectSoundVolume(70), BufferVolume(sound));
}

TEST_F(SoundObjectTest, VolumesPastTheEndsOfTheScaleAreHeldToThem)
{
    const std::string wave = WriteWave("a.wav", 1000);
    SoundObject* sound = NewSound();
    ASSERT_EQ(S_OK, sound->Create(wave.c_str(), 0));
    // The percentage is held to 0..100 before it is scaled, so 150 % of a maximum of 60 gives 60
    // and not 90. A DWORD that came from a negative number, such as 4294967276 from -20, must end
    // in silence and not at full volume.
    const struct
    {
        DWORD rangeMaximum, percent;
        LONG volume;
    } cases[] = {{100, 101, 0},
                 {100, 150, 0},
                 {100, static_cast<DWORD>(-20), DSBVOLUME_MIN}, // a negative setting handed on as a DWORD
                 {60, 150, PercentToDirectSoundVolume(60)},
                 {60, static_cast<DWORD>(-1), DSBVOLUME_MIN},
                 {static_cast<DWORD>(-40), 50, DSBVOLUME_MIN}, // a negative tuned maximum
                 {150, 100, 0}};
    const size_t refused = CountInMainLog("  SoundObject::SetVolume error: ");
    for (const auto& c : cases)
    {
        sound->m_RangeMaximum = c.rangeMaximum;
        EXPECT_EQ(S_OK, sound->SetVolume(c.percent)) << c.rangeMaximum << " " << c.percent;
        EXPECT_EQ(c.volume, BufferVolume(sound)) << c.rangeMaximum << " " << c.percent;
        // Only the volume sent to the buffer is limited; the member keeps the caller's number.
        EXPECT_EQ(c.percent, sound->m_VolumePercentage) << "stored as given";
    }
    EXPECT_EQ(refused, CountInMainLog("  SoundObject::SetVolume error: "));
}

// A frame applies its volumes anew each time: a buffer that refuses them is logged once, and again
// only after it took one.
TEST_F(SoundObjectTest, ARefusedVolumeIsLoggedOnceUntilOneIsTaken)
{
    const std::string wave = WriteWave("a.wav", 1000);
    SoundObject* sound = NewSound();
    ASSERT_EQ(S_OK, sound->Create(wave.c_str(), 0));
    // The wrapper is built around the real buffer before the sound lets go of its reference, since
    // that Release could otherwise free it. The sound then holds the wrapper in m_pDSBuffer, and
    // the test deletes nothing itself.
    CForwardingBuffer* refusing = new CForwardingBuffer(sound->m_pDSBuffer);
    sound->m_pDSBuffer->Release();
    sound->m_pDSBuffer = refusing->AsBuffer();
    const std::string message =
        "  SoundObject::SetVolume error: SetVolume for " + wave + " returned DSERR_CONTROLUNAVAIL\n";
    const size_t before = CountInMainLog(message);
    // The total stays at 1 over the three refusals, the accepted volume adds nothing but arms the
    // message again, and the next refusal brings it to 2.
    const struct
    {
        bool refuse;
        HRESULT result;
        size_t logged; // in all, since the start
    } frames[] = {{true, DSERR_CONTROLUNAVAIL, 1}, {true, DSERR_CONTROLUNAVAIL, 1},
                  {true, DSERR_CONTROLUNAVAIL, 1}, {false, S_OK, 1},
                  {true, DSERR_CONTROLUNAVAIL, 2}, {true, DSERR_CONTROLUNAVAIL, 2}};
    for (const auto& frame : frames)
    {
        refusing->RefuseVolumes(frame.refuse);
        EXPECT_EQ(frame.result, sound->SetVolume(50));
        EXPECT_EQ(before + frame.logged, CountInMainLog(message));
    }
}

// 4410 frames at 44100 a second last a tenth of a second, so the sound ends soon after it starts.
TEST_F(SoundObjectTest, APlayedOnceSoundEnds)
{
    const std::string wave = WriteWave("short.wav", 4410);
    SoundObject* sound = NewSound();
    ASSERT_EQ(S_OK, sound->Create(wave.c_str(), 0));
    ASSERT_EQ(S_OK, sound->PlayBuffer(false));
    EXPECT_EQ(1, sound->m_PlayCount);
    EXPECT_EQ(1, sound->m_Started);
    EXPECT_EQ(S_OK, sound->PlayBuffer(false)); // already playing: goes on
    // UpdateAll is called as a running program would do each frame until the play count falls to
    // 0. The 500 rounds of 10 ms keep a sound that never ends from hanging the test; the check
    // after the loop then fails.
    for (int wait = 0; wait < 500 && sound->m_PlayCount; ++wait)
    {
        Sleep(10);
        SoundObject::UpdateAll();
    }
    EXPECT_EQ(0, sound->m_PlayCount);
    DWORD status = 0;
    ASSERT_EQ(DS_OK, sound->m_pDSBuffer->GetStatus(&status));
    EXPECT_FALSE(status & DSBSTATUS_PLAYING);

    ASSERT_EQ(S_OK, sound->PlayBuffer(true));
    sound->Stop();
    EXPECT_EQ(0, sound->m_Started);
    // Stop must rewind too: DirectSound's own Stop leaves the play position where it was, so the
    // next play would go on from there.
    DWORD play = 1, write = 0;
    ASSERT_EQ(DS_OK, sound->m_pDSBuffer->GetCurrentPosition(&play, &write));
    EXPECT_EQ(0u, play);
}

TEST_F(SoundObjectTest, LostBufferIsRestoredAndRefilled)
{
    const std::string wave = WriteWave("a.wav", 20000);
    SoundObject* sound = NewSound();
    ASSERT_EQ(S_OK, sound->Create(wave.c_str(), 0));
    CForwardingBuffer* lossy = new CForwardingBuffer(sound->m_pDSBuffer);
    sound->m_pDSBuffer->Release();
    sound->m_pDSBuffer = lossy->AsBuffer();

    // What a lost buffer held is gone: wipe it, then the restore must decode the file again.
    const std::string silence(m_Pcm.size(), '\0');
    void* data = nullptr;
    DWORD bytes = 0;
    // The wipe goes to the real buffer, past the forwarding one. Without it the old samples would
    // still be there, and the comparison below would pass even if nothing had been refilled.
    ASSERT_EQ(DS_OK, lossy->Real()->Lock(0, 0, &data, &bytes, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));
    memset(data, 0, bytes);
    lossy->Real()->Unlock(data, bytes, nullptr, 0);
    // Two restores fail and the third succeeds, hence the 3 calls expected below.
    lossy->Lose(2);
    EXPECT_EQ(S_OK, sound->PlayBuffer(false));
    EXPECT_EQ(3, lossy->RestoreCalls());
    sound->Stop();
    EXPECT_EQ(m_Pcm, BufferBytes(lossy->Real(), 0, sound->m_BufferSize));

    // A buffer that stays lost is given up after a short while.
    lossy->Lose(-1);
    // However often the restore is tried while the buffer stays lost, giving up may log only one
    // line.
    const size_t before = CountInMainLog("m_pDSBuffer->Restore for " + wave + " returned DSERR_BUFFERLOST");
    // The difference of two DWORD times stays right even when timeGetTime wraps round to 0 between
    // them.
    const DWORD start = timeGetTime();
    EXPECT_EQ(DSERR_BUFFERLOST, sound->PlayBuffer(false));
    EXPECT_LT(timeGetTime() - start, 1000u);
    EXPECT_EQ(before + 1, CountInMainLog("m_pDSBuffer->Restore for " + wave + " returned DSERR_BUFFERLOST"));
}
