// The music player's command sequences on real tracks (static sounds, the built-in Ogg stream),
// its fades on the testing clock, Stop in its states, players opened only while their track
// plays, tracks that fail to start, and the BASS binding against stand-ins of "bass.dll" that
// record their calls.
#include "Sound/MusicPlayer.h"
#include "Sound/OggStream.h"
#include "Sound/SoundDevice.h"
#include "Sound/SoundObject.h"

#include "../Utils/MainLogCount.h"
#include "CurrentDirectory.h"
#include "SoundTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

class MusicPlayerTest : public SoundDeviceTest
{
protected:
    // The fades run on the global clock: in testing mode it moves only when the test steps it.
    MusicPlayerTest() { g_TestingMode = true; }
    ~MusicPlayerTest() override { g_TestingMode = false; }

    std::string WriteWave(const std::string& name, uint32_t frames)
    {
        EXPECT_TRUE(m_Folder.Write(name, MakeWave(PcmFormat(2, 44100), MakePcm(frames, 2))));
        return m_Folder.File(name);
    }

    // Advances the clock by seconds, then runs the player's frame.
    static void Step(CMusicPlayer& player, float seconds)
    {
        GetGlobalTimer()->SetSpeed(seconds);
        GetGlobalTimer()->Update();
        player.Update();
    }

    CTempFolder m_Folder;
};

} // namespace

TEST_F(MusicPlayerTest, LoopedTrackPlaysOnAtTheTargetVolume)
{
    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrack("music01.ogg", kOggStreamTrack));
    CMusicTrack* track = player.GetTracks()[0];
    EXPECT_FALSE(track->IsOpen()) << "opened when it plays";
    EXPECT_EQ(100, track->m_Volume);

    player.Update(); // before the first Play nothing happens
    EXPECT_EQ(-1, player.GetCurrentIndex());
    player.Play(true, false);
    ASSERT_NE(nullptr, track->m_pOggStream);
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ(CMusicPlayer::kNone, player.GetCurrentCommand());
        EXPECT_EQ(0u, player.GetQueueLength());
        EXPECT_EQ(0, player.GetPlayingIndex());
        EXPECT_EQ(COggStream::kPlayingLooped, track->m_pOggStream->GetState());
        EXPECT_EQ(100, track->m_pOggStream->GetStream()->GetVolume());
        Step(player, 0.1f);
    }
    EXPECT_GT(track->GetDuration(), 120.0f);
}

TEST_F(MusicPlayerTest, TracksPlayOnceInTurnAndTheListRepeats)
{
    CMusicPlayer player;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(player.AddTrack(WriteWave(name, 6615).c_str(), kWaveTrack));
    EXPECT_FALSE(player.AddTrack(m_Folder.File("missing.wav").c_str(), kWaveTrack));
    EXPECT_EQ(3u, player.GetTracks().size());

    player.Play(false, false);
    std::vector<int> played = {player.GetPlayingIndex()};
    for (int frame = 0; frame < 3000 && played.size() < 4; ++frame)
    {
        Sleep(2);
        Step(player, 0.01f);
        const int playing = player.GetPlayingIndex();
        if (playing != -1 && playing != played.back())
            played.push_back(playing);
    }
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0}), played);
}

// A long list holds only names: the player of a track, with its two threads and its ring, lives
// while the track plays.
TEST_F(MusicPlayerTest, OnlyThePlayingTrackHoldsAPlayer)
{
    ASSERT_TRUE(m_Folder.Write("short.ogg", MakeOgg(4410, 2, 44100)));
    const std::string file = m_Folder.File("short.ogg");
    const size_t before = ThreadCount();
    CMusicPlayer player;
    for (int track = 0; track < 150; ++track)
        ASSERT_TRUE(player.AddTrack(file.c_str(), kOggStreamTrack));
    EXPECT_EQ(before, ThreadCount());
    const auto openTracks = [&player]
    {
        std::vector<int> open;
        for (size_t index = 0; index < player.GetTracks().size(); ++index)
            if (player.GetTracks()[index]->IsOpen())
                open.push_back(static_cast<int>(index));
        return open;
    };
    EXPECT_TRUE(openTracks().empty());

    player.Play(false, false);
    EXPECT_EQ(std::vector<int>{0}, openTracks());
    EXPECT_EQ(before + 2, ThreadCount()) << "the stream's worker and poller";
    for (int frame = 0; frame < 1000 && player.GetCurrentIndex() < 2; ++frame)
    {
        Sleep(5);
        Step(player, 0.005f);
    }
    ASSERT_EQ(2, player.GetCurrentIndex());
    EXPECT_EQ(std::vector<int>{2}, openTracks());
    EXPECT_EQ(before + 2, ThreadCount());
}

// A track whose file went away before its turn fails to start; the others play on, pass after pass.
TEST_F(MusicPlayerTest, ATrackThatCannotBeOpenedAtItsTurnIsPassedOver)
{
    CMusicPlayer player;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        ASSERT_TRUE(player.AddTrack(WriteWave(name, 2205).c_str(), kWaveTrack));
    ASSERT_TRUE(DeleteFileA(m_Folder.File("b.wav").c_str()));
    const size_t stopped = CountInMainLog("CMusicPlayer: none of the ");
    const size_t missing = CountInMainLog("  WaveOpenFile error: mmioOpen returned NULL\n");
    player.Play(false, false);
    std::vector<int> played = {player.GetPlayingIndex()};
    for (int frame = 0; frame < 3000 && played.size() < 5; ++frame)
    {
        Sleep(2);
        Step(player, 0.01f);
        const int playing = player.GetPlayingIndex();
        if (playing != -1 && playing != played.back() && player.GetTracks()[playing]->IsPlaying())
            played.push_back(playing);
    }
    EXPECT_EQ((std::vector<int>{0, 2, 0, 2, 0}), played);
    EXPECT_EQ(stopped, CountInMainLog("CMusicPlayer: none of the "));
    EXPECT_LE(missing + 2, CountInMainLog("  WaveOpenFile error: mmioOpen returned NULL\n"));
}

TEST_F(MusicPlayerTest, FadesFollowTheClockAndTheTargetVolume)
{
    CMusicPlayer player;
    // 1.5 s: near its end at once
    ASSERT_TRUE(player.AddTrack(WriteWave("short.wav", 66150).c_str(), kWaveTrack));
    CMusicTrack* track = player.GetTracks()[0];
    player.Play(false, true);
    std::vector<int> volumes = {track->m_Volume};
    const struct
    {
        float step;
        int setVolume; // -1: none
    } frames[] = {{0.25f, -1}, {0.25f, 40}, {0.25f, -1}, {0.25f, -1}, {0.25f, -1}, {0.25f, -1},
                  {0.5f, -1},  {0.5f, -1},  {0.5f, -1},  {0.5f, -1},  {0.25f, -1}};
    for (const auto& frame : frames)
    {
        Step(player, frame.step);
        volumes.push_back(track->m_Volume);
        if (frame.setVolume >= 0)
        {
            player.SetVolume(frame.setVolume);
            volumes.push_back(track->m_Volume);
        }
    }
    // In over 1 s (towards 40 once the target changed), the target, out over 2 s, then the list
    // starts again at the start volume.
    EXPECT_EQ((std::vector<int>{0, 25, 50, 40, 30, 30, 40, 40, 30, 20, 10, 10, 0}), volumes);
    EXPECT_EQ(CMusicPlayer::kFadeIn, player.GetCurrentCommand());
    EXPECT_EQ(0, player.GetPlayingIndex());
    LONG buffer = 1;
    track->m_pSound->m_pDSBuffer->GetVolume(&buffer);
    EXPECT_EQ(DSBVOLUME_MIN, buffer);
}

TEST_F(MusicPlayerTest, StopActsOnlyWhileWaiting)
{
    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrack("DEMO02.WAV", kWaveTrack));
    CMusicTrack* track = player.GetTracks()[0];

    player.Play(false, true);
    Step(player, 0.25f);
    const size_t queued = player.GetQueueLength();
    player.Stop(); // mid-fade: nothing
    EXPECT_EQ(CMusicPlayer::kFadeIn, player.GetCurrentCommand());
    EXPECT_EQ(queued, player.GetQueueLength());
    EXPECT_TRUE(track->IsPlaying());

    player.Play(false, false);
    EXPECT_EQ(CMusicPlayer::kWaitForStop, player.GetCurrentCommand());
    player.Stop();
    EXPECT_FALSE(track->IsPlaying());
    EXPECT_EQ(CMusicPlayer::kNone, player.GetCurrentCommand());
    EXPECT_EQ(0u, player.GetQueueLength());
    EXPECT_EQ(-1, player.GetPlayingIndex());
    for (int frame = 0; frame < 10; ++frame)
        Step(player, 0.1f);
    EXPECT_FALSE(track->IsPlaying()); // stays stopped: nothing left in the queue
}

TEST_F(MusicPlayerTest, ToggleMuteReachesEveryTrack)
{
    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrack(WriteWave("a.wav", 1000).c_str(), kWaveTrack));
    ASSERT_TRUE(player.AddTrack("music01.ogg", kOggStreamTrack));
    player.Play(true, false);
    player.ToggleMute();
    EXPECT_EQ(1, player.GetTracks()[0]->m_pSound->m_Muted);
    EXPECT_TRUE(player.GetTracks()[1]->m_Muted) << "a closed track keeps its mute for its opening";
    ASSERT_TRUE(player.GetTracks()[1]->Open());
    player.GetTracks()[1]->SetVolume(80);
    EXPECT_EQ(0, player.GetTracks()[1]->m_pOggStream->GetStream()->GetVolume());
    player.ToggleMute();
    EXPECT_EQ(0, player.GetTracks()[0]->m_pSound->m_Muted);
    EXPECT_EQ(100, player.GetTracks()[0]->m_Volume);
    EXPECT_EQ(80, player.GetTracks()[1]->m_pOggStream->GetStream()->GetVolume());
}

namespace
{

// The folder of one stand-in of "bass.dll" (or of none), below the test program's folder.
class CBassVariant
{
public:
    explicit CBassVariant(const char* variant)
        : m_Folder(CBassLibrary::ProgramFolder() + "bass\\" + variant + "\\")
    {
    }
    const std::string& Folder() const { return m_Folder; }

    static std::string Calls()
    {
        const HMODULE module = GetModuleHandleA("bass.dll");
        using FCalls = const char*(__cdecl*)();
        FARPROC address = module ? GetProcAddress(module, "StandInCalls") : nullptr;
        FCalls calls = nullptr;
        memcpy(&calls, &address, sizeof(calls));
        return calls ? calls() : std::string();
    }

private:
    std::string m_Folder;
};

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(MusicPlayerTest, BassPlaysTracksWhenItIsThere)
{
    CBassVariant variant("ok");
    const size_t pluginFailures = CountInMainLog("Bass: FAILED to load basswma.dll with error: 2!");
    const size_t used = CountInMainLog("Using bass library 2041100\n");
    auto player = std::make_unique<CMusicPlayer>(variant.Folder());
    ASSERT_TRUE(player->IsBassInUse());
    EXPECT_EQ(used + 1, CountInMainLog("Using bass library 2041100\n"));
    EXPECT_EQ(pluginFailures + 1, CountInMainLog("Bass: FAILED to load basswma.dll with error: 2!"));
    EXPECT_LT(0u, CountInMainLog("Bass: FAILED to load bass_aac.dll with error: 2!"));

    const std::string file = WriteWave("a.wav", 100);
    ASSERT_TRUE(player->AddTrack("music01.ogg", kOggStreamTrack)); // a resource: read in place
    ASSERT_TRUE(player->AddTrack(file.c_str(), kDirectShowTrack));
    const std::string refusal =
        "CMusicPlayer::AddTrack: " + m_Folder.File("missing.mp3") + " is no resource and no file\n";
    const size_t refused = CountInMainLog(refusal);
    EXPECT_FALSE(player->AddTrack(m_Folder.File("missing.mp3").c_str(), kDirectShowTrack));
    EXPECT_EQ(refused + 1, CountInMainLog(refusal));
    ASSERT_EQ(2u, player->GetTracks().size());
    EXPECT_FALSE(Contains(CBassVariant::Calls(), "BASS_StreamCreateFile")) << "no stream before a play";

    player->Play(true, false);
    std::string calls = CBassVariant::Calls();
    EXPECT_TRUE(Contains(calls, "BASS_Init -1 44100 0\n"));
    // The plug-ins from the library's folder, by full path.
    EXPECT_TRUE(Contains(calls, "BASS_PluginLoad " + variant.Folder() + "basswma.dll 0\n")) << calls;
    EXPECT_TRUE(Contains(calls, "BASS_PluginLoad " + variant.Folder() + "bass_aac.dll 0\n")) << calls;
    // Opened silent at its play: the first start volume finds no playing track yet, the target
    // follows the play.
    SSoundResource music;
    ASSERT_TRUE(FindSoundResource(0, "music01.ogg", &music));
    EXPECT_TRUE(Contains(calls, "BASS_StreamCreateFile memory - 0 " + std::to_string(music.size) +
                                    " 0\nBASS_SetConfig 5 0\nBASS_ChannelFlags 1 4 4\nBASS_ChannelPlay 1 1\n"
                                    "BASS_SetConfig 5 10000\n"))
        << calls;
    EXPECT_EQ(1u, player->GetTracks()[0]->m_BassStream);
    EXPECT_TRUE(player->GetTracks()[0]->IsPlaying());
    EXPECT_FLOAT_EQ(10.0f, player->GetTracks()[0]->GetDuration());
    EXPECT_FLOAT_EQ(0.0f, player->GetTracks()[0]->GetPosition());

    // The volume is one setting of the library: muting one track silences them all.
    player->GetTracks()[0]->ToggleMute();
    EXPECT_TRUE(Contains(CBassVariant::Calls(), "BASS_GetConfig 5\nBASS_SetConfig 5 0\n"));
    player->GetTracks()[0]->ToggleMute();
    EXPECT_TRUE(Contains(CBassVariant::Calls(), "BASS_SetConfig 5 0\nBASS_SetConfig 5 10000\n"));

    // A file is opened as a file stream.
    ASSERT_TRUE(player->GetTracks()[1]->Open());
    EXPECT_TRUE(Contains(CBassVariant::Calls(), "BASS_StreamCreateFile file " + file + " 0 0 0\n"));
    EXPECT_EQ(2u, player->GetTracks()[1]->m_BassStream);

    player.reset();
    EXPECT_EQ(nullptr, GetModuleHandleA("bass.dll")); // freed with the player
}

TEST_F(MusicPlayerTest, UnusableBassLeavesTheOtherPlayers)
{
    const struct
    {
        const char* variant;
        const char* message;
        bool staysLoaded;
    } cases[] = {
        {"none", "Loading bass library FAILED!\n", false},
        {"no-channel-flags", "Can't use bass library 2041100\n", false}, // freed again at once
        {"init-fails", "Bass init FAILED with error: 23!\n", true},      // not asked to unload
    };
    const std::string file = WriteWave("a.wav", 1000);
    for (const auto& c : cases)
    {
        CBassVariant variant(c.variant);
        const size_t before = CountInMainLog(c.message);
        CMusicPlayer player(variant.Folder());
        EXPECT_FALSE(player.IsBassInUse()) << c.variant;
        EXPECT_EQ(before + 1, CountInMainLog(c.message)) << c.variant;
        EXPECT_EQ(c.staysLoaded, GetModuleHandleA("bass.dll") != nullptr) << c.variant;
        ASSERT_TRUE(player.AddTrack(file.c_str(), kWaveTrack)) << c.variant;
        ASSERT_TRUE(player.GetTracks()[0]->Open()) << c.variant;
        EXPECT_NE(nullptr, player.GetTracks()[0]->m_pSound) << c.variant;
        player.GetBass().Unload(); // let the next case load its own
    }
}

// A "bass.dll" in the current folder or another folder of the DLL search order is never taken:
// only the one in the library's folder is.
TEST_F(MusicPlayerTest, BassIsLoadedOnlyFromItsFolder)
{
    CBassVariant planted("ok");
    CBassVariant none("none");
    SetDllDirectoryA(planted.Folder().c_str());
    CCurrentDirectory inPlantedFolder(planted.Folder());
    const size_t failed = CountInMainLog("Loading bass library FAILED!\n");
    {
        CMusicPlayer player(none.Folder());
        EXPECT_FALSE(player.IsBassInUse());
        EXPECT_EQ(nullptr, GetModuleHandleA("bass.dll"));
    }
    {
        CMusicPlayer player; // the test program's folder holds none either
        EXPECT_FALSE(player.IsBassInUse());
        EXPECT_EQ(nullptr, GetModuleHandleA("bass.dll"));
    }
    SetDllDirectoryA(nullptr);
    EXPECT_EQ(failed + 2, CountInMainLog("Loading bass library FAILED!\n"));
}

// A track that fails to start ends its wait at the next Update and the list moves on, one track a
// frame; after a whole pass in which nothing played the music stops, with one line.
TEST_F(MusicPlayerTest, TracksThatFailToStartAreLeftAfterOnePass)
{
    CBassVariant variant("play-fails");
    struct SRun
    {
        explicit SRun(const std::string& folder) : player(folder) {}
        CMusicPlayer player;
        std::vector<int> tried; // the current index after Play and after each Update
    };
    SRun* run = new SRun(variant.Folder()); // left to its thread should Update never return
    ASSERT_TRUE(run->player.IsBassInUse());
    const std::string file = WriteWave("a.wav", 100);
    for (int track = 0; track < 3; ++track)
        ASSERT_TRUE(run->player.AddTrack(file.c_str(), kDirectShowTrack));
    const char* const stopped = "CMusicPlayer: none of the 3 tracks could be played, the music stops\n";
    const size_t before = CountInMainLog(stopped);
    const bool returned = RunsWithin(10000,
                                     [run]
                                     {
                                         run->player.Play(false, false);
                                         run->tried.push_back(run->player.GetCurrentIndex());
                                         for (int frame = 0; frame < 10; ++frame)
                                         {
                                             run->player.Update();
                                             run->tried.push_back(run->player.GetCurrentIndex());
                                         }
                                     });
    ASSERT_TRUE(returned) << "the player went round its failing tracks within one call";
    EXPECT_EQ((std::vector<int>{0, 1, 2, -1, -1, -1, -1, -1, -1, -1, -1}), run->tried);
    const std::string calls = CBassVariant::Calls();
    size_t plays = 0;
    for (size_t at = calls.find("BASS_ChannelPlay "); at != std::string::npos;
         at = calls.find("BASS_ChannelPlay ", at + 1))
        ++plays;
    EXPECT_EQ(3u, plays) << "each track tried once";
    EXPECT_EQ(before + 1, CountInMainLog(stopped));
    EXPECT_EQ(-1, run->player.GetPlayingIndex());
    delete run;
}
