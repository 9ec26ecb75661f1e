// The Ogg stream and its ring on the null device: what goes into the ring, the states of a play,
// restarts, and threads that end with their owner. The null device plays faster than real time,
// so the tests look at states, bytes and order, never at durations.
#include "Sound/DirectSoundStream.h"
#include "Sound/OggStream.h"

#include "../Utils/MainLogCount.h"
#include "ForwardingBuffer.h"
#include "SoundTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace
{

class StreamTest : public SoundDeviceTest
{
protected:
    // An open stream over a new Ogg of the given frames, and the reader's decode of it.
    std::unique_ptr<COggStream> OpenStream(uint32_t frames)
    {
        const std::string name = "s" + std::to_string(++m_Files) + ".ogg";
        EXPECT_TRUE(m_Folder.Write(name, MakeOgg(frames, 2, 44100)));
        COggSoundRead reader;
        EXPECT_EQ(S_OK, reader.Open(0, m_Folder.File(name).c_str()));
        m_Pcm = ReadAll(reader);
        auto stream = std::make_unique<COggStream>();
        EXPECT_TRUE(stream->Init());
        EXPECT_TRUE(stream->Open(m_Folder.File(name).c_str()));
        return stream;
    }

    // Waits until the state differs from `from`; returns the new one (or `from` after 10 s).
    static int NextState(COggStream& stream, int from)
    {
        for (int wait = 0; wait < 2000 && stream.GetState() == from; ++wait)
            Sleep(5);
        return stream.GetState();
    }

    CTempFolder m_Folder;
    std::string m_Pcm;
    int m_Files = 0;
};

} // namespace

TEST_F(StreamTest, UnplayedRingHoldsTheDecodeThenSilence)
{
    auto stream = OpenStream(44100);
    DirectSoundStream* ring = stream->GetStream();
    ASSERT_NE(nullptr, ring->GetBuffer());
    EXPECT_EQ(529200u, ring->GetRingSize());
    EXPECT_EQ(529200u, ring->GetAvailableSize());
    for (int step = 0; step < 10 && stream->GetState() != COggStream::kDraining; ++step)
        EXPECT_TRUE(stream->FeedBuffer());
    EXPECT_EQ(COggStream::kDraining, stream->GetState());
    EXPECT_EQ(176400u + 17640u, ring->GetWriteOffset());
    EXPECT_EQ(176400u + 17640u, ring->GetQueuedBytes());
    EXPECT_EQ(m_Pcm + std::string(17640, '\0'), BufferBytes(ring->GetBuffer(), 0, 176400 + 17640));
    EXPECT_EQ(529200u - 194040u, ring->GetAvailableSize());
}

TEST_F(StreamTest, LoopedStreamFollowsItsEndWithItsStart)
{
    auto stream = OpenStream(13230); // 52920 bytes: the ring holds it several times
    stream->Play(true);
    EXPECT_EQ(COggStream::kPlayingLooped, stream->GetState());
    // The ring is ten passes long: a pass written over an older one puts the same bytes there.
    DirectSoundStream* ring = stream->GetStream();
    for (int wait = 0; wait < 1000 && ring->GetQueuedBytes() < 4 * m_Pcm.size(); ++wait)
        Sleep(5);
    EXPECT_EQ(COggStream::kPlayingLooped, stream->GetState());
    const DWORD queued = ring->GetQueuedBytes();
    stream->Stop();
    EXPECT_EQ(COggStream::kStopped, stream->GetState());
    ASSERT_GE(queued, 4 * m_Pcm.size());
    std::string passes;
    for (int pass = 0; pass < 4; ++pass)
        passes += m_Pcm;
    EXPECT_TRUE(passes == BufferBytes(ring->GetBuffer(), 0, static_cast<DWORD>(passes.size())));
}

TEST_F(StreamTest, PlayedOnceGoesThroughItsStates)
{
    // Longer than the ring can take ahead: the worker must wait for the player while it plays.
    auto stream = OpenStream(4 * 44100);
    stream->Play(false);
    std::vector<int> states = {stream->GetState()};
    while (states.back() != COggStream::kStopped && states.size() < 5)
    {
        const int next = NextState(*stream, states.back());
        if (next == states.back())
            break;
        states.push_back(next);
    }
    EXPECT_EQ((std::vector<int>{COggStream::kPlayingOnce, COggStream::kDraining, COggStream::kStopped}),
              states);
    EXPECT_FALSE(stream->GetStream()->IsPlaying());
    EXPECT_TRUE(stream->GetStream()->HasEnded());
    EXPECT_NEAR(4.0, stream->GetDuration(), 1e-6);
}

TEST_F(StreamTest, PlayRestartsFromTheFirstSample)
{
    auto stream = OpenStream(3 * 44100);
    stream->Play(false);
    Sleep(100);
    stream->Play(false);
    EXPECT_EQ(COggStream::kPlayingOnce, stream->GetState());
    stream->Stop();
    EXPECT_TRUE(m_Pcm.substr(0, 81920) == BufferBytes(stream->GetStream()->GetBuffer(), 0, 81920));
    EXPECT_EQ(529200u, stream->GetStream()->GetAvailableSize());
}

TEST_F(StreamTest, DestroyingAPlayingStreamEndsItsThreads)
{
    const size_t before = ThreadCount();
    const size_t late = CountInMainLog("did not end within");
    auto stream = OpenStream(10 * 44100);
    stream->Play(true);
    Sleep(50);
    EXPECT_EQ(before + 2, ThreadCount()); // the worker and the poller
    stream.reset();
    EXPECT_EQ(before, ThreadCount());
    EXPECT_EQ(late, CountInMainLog("did not end within"));
}

TEST_F(StreamTest, RingCountsFreeBytes)
{
    auto stream = OpenStream(1000);
    DirectSoundStream* ring = stream->GetStream();
    const std::string full(ring->GetRingSize(), '\x11');
    EXPECT_FALSE(ring->AddSoundData(full.data(), 0));
    EXPECT_FALSE(ring->AddSoundData(nullptr, 10));
    // Filled exactly to the play cursor, the ring counts as empty again.
    ASSERT_TRUE(ring->AddSoundData(full.data(), ring->GetRingSize()));
    EXPECT_EQ(0u, ring->GetWriteOffset());
    EXPECT_EQ(ring->GetRingSize(), ring->GetAvailableSize());
    ASSERT_TRUE(ring->Play());
    EXPECT_TRUE(ring->Stop());
    EXPECT_FALSE(ring->Stop());
    EXPECT_EQ(ring->GetRingSize(), ring->GetAvailableSize());
    EXPECT_EQ(0u, ring->GetQueuedBytes());

    // A lost buffer is restored once and the data goes to the write cursor.
    CForwardingBuffer* lossy = new CForwardingBuffer(ring->GetBuffer());
    ring->ReplaceBuffer(lossy->AsBuffer());
    lossy->Release();
    lossy->FailLocks(1);
    EXPECT_TRUE(ring->AddSoundData(full.data(), 4096));
    EXPECT_EQ(1, lossy->RestoreCalls());
    EXPECT_EQ(4096u, ring->GetQueuedBytes());
    lossy->FailLocks(2);
    const size_t before = CountInMainLog("m_pSoundBuffer->Lock FAILED: 88780096");
    EXPECT_FALSE(ring->AddSoundData(full.data(), 4096));
    EXPECT_EQ(before + 1, CountInMainLog("m_pSoundBuffer->Lock FAILED: 88780096"));
}

TEST_F(StreamTest, VolumeAndMute)
{
    auto stream = OpenStream(1000);
    DirectSoundStream* ring = stream->GetStream();
    ring->SetVolume(50);
    EXPECT_EQ(50, ring->GetVolume());
    ring->ToggleMute();
    EXPECT_EQ(0, ring->GetVolume());
    ring->SetVolume(70); // kept for the unmute
    EXPECT_EQ(0, ring->GetVolume());
    ring->ToggleMute();
    EXPECT_EQ(70, ring->GetVolume());

    // Past the ends of the scale: held to them, taken without a refusal.
    const size_t refused = CountInMainLog("m_pSoundBuffer->SetVolume FAILED: ");
    const struct
    {
        int percent, heard;
    } cases[] = {{150, 100}, {-5, 0}, {101, 100}, {-100000, 0}};
    for (const auto& c : cases)
    {
        ring->SetVolume(c.percent);
        EXPECT_EQ(c.heard, ring->GetVolume()) << c.percent;
    }
    EXPECT_EQ(refused, CountInMainLog("m_pSoundBuffer->SetVolume FAILED: "));

    // A ring that refuses every volume is logged once, and again only after it took one.
    CForwardingBuffer* refusing = new CForwardingBuffer(ring->GetBuffer());
    ring->ReplaceBuffer(refusing->AsBuffer());
    refusing->Release();
    refusing->RefuseVolumes(true);
    for (int frame = 0; frame < 3; ++frame)
        ring->SetVolume(40);
    EXPECT_EQ(refused + 1, CountInMainLog("m_pSoundBuffer->SetVolume FAILED: 8878001e\n"));
    refusing->RefuseVolumes(false);
    ring->SetVolume(40);
    refusing->RefuseVolumes(true);
    ring->SetVolume(40);
    EXPECT_EQ(refused + 2, CountInMainLog("m_pSoundBuffer->SetVolume FAILED: 8878001e\n"));
}

// Ten failed feeds end the play; the worker lives on and the next Play works again.
TEST_F(StreamTest, TenFailedFeedsStopThePlayUntilTheNextOne)
{
    auto stream = OpenStream(5 * 44100); // more blocks than the failures use up
    DirectSoundStream* ring = stream->GetStream();
    CForwardingBuffer* lossy = new CForwardingBuffer(ring->GetBuffer());
    ring->ReplaceBuffer(lossy->AsBuffer());
    lossy->Release();
    lossy->FailLocks(1000);
    const size_t before = CountInMainLog("OggStream::Run NumFails >= 10\n");
    stream->Play(false);
    EXPECT_EQ(COggStream::kStopped, NextState(*stream, COggStream::kPlayingOnce));
    EXPECT_EQ(before + 1, CountInMainLog("OggStream::Run NumFails >= 10\n"));
    EXPECT_FALSE(ring->IsPlaying());

    lossy->FailLocks(0);
    stream->Play(false);
    EXPECT_EQ(COggStream::kDraining, NextState(*stream, COggStream::kPlayingOnce));
    EXPECT_EQ(COggStream::kStopped, NextState(*stream, COggStream::kDraining));
    EXPECT_EQ(before + 1, CountInMainLog("OggStream::Run NumFails >= 10\n"));
}

// A looped file with one damaged page fails one feed per pass: only failures in a row end a play.
TEST_F(StreamTest, ALoopedFileWithOneDamagedPagePlaysOn)
{
    ASSERT_TRUE(m_Folder.Write("damaged.ogg", DamageMiddle(MakeOgg(44100, 2, 44100))));
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(m_Folder.File("damaged.ogg").c_str()));
    const size_t gaveUp = CountInMainLog("OggStream::Run NumFails >= 10\n");
    const size_t failed = CountInMainLog("m_pOggStream->Read FAILED: ");
    stream.Play(true);
    const size_t passes = 2 * COggStream::kMaxFailures;
    for (int wait = 0; wait < 3000 && stream.GetState() == COggStream::kPlayingLooped &&
                       CountInMainLog("m_pOggStream->Read FAILED: ") < failed + passes;
         ++wait)
        Sleep(10);
    EXPECT_LE(failed + passes, CountInMainLog("m_pOggStream->Read FAILED: "));
    EXPECT_EQ(COggStream::kPlayingLooped, stream.GetState());
    EXPECT_EQ(gaveUp, CountInMainLog("OggStream::Run NumFails >= 10\n"));
    stream.Stop();
}

namespace
{
// A worker that answers the stop request only after six seconds, as one caught in a slow call
// would; what it writes at its end lies outside the object, which is gone by then in the fault.
class CLateWorker : public CThreadImpl<CLateWorker>
{
public:
    explicit CLateWorker(std::atomic<bool>* ended) : m_Ended(ended) { StartThread(); }
    ~CLateWorker() override { StopThread(); }
    DWORD Run()
    {
        std::atomic<bool>* ended = m_Ended;
        Sleep(6000);
        *ended = true;
        return 0;
    }

private:
    std::atomic<bool>* m_Ended;
};
} // namespace

TEST(SoundThread, AWorkerThatAnswersLateIsWaitedForBeforeItsOwnerGoes)
{
    static std::atomic<bool> ended{false}; // outlives the worker whatever happens
    const size_t late = CountInMainLog("did not end within 5000 ms\n");
    auto worker = std::make_unique<CLateWorker>(&ended);
    worker.reset();
    EXPECT_TRUE(ended) << "the owner went while its worker still ran";
    EXPECT_EQ(late + 1, CountInMainLog("did not end within 5000 ms\n"));
}
