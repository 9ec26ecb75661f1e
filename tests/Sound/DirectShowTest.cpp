// DirectShow graphs through Wine's GStreamer: a WAVE and an Ogg file played once and looped,
// volume and mute, and a file that is no sound at all.
#include "Sound/DirectShowObject.h"

#include "../Utils/MainLogCount.h"
#include "Sound/SoundDevice.h"
#include "SoundTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace
{

class DirectShowTest : public SoundDeviceTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Folder.Write("once.wav", MakeWave(PcmFormat(2, 44100), MakePcm(22050, 2))));
        ASSERT_TRUE(m_Folder.Write("once.OGG", MakeOgg(22050, 2, 44100)));
    }

    static bool WaitForState(DirectShowObject& player, int state)
    {
        for (int wait = 0; wait < 2000 && player.GetState() != state; ++wait)
            Sleep(5);
        return player.GetState() == state;
    }

    CTempFolder m_Folder;
};

} // namespace

TEST_F(DirectShowTest, PlaysOnceAndLooped)
{
    for (const char* name : {"once.wav", "once.OGG"})
    {
        DirectShowObject player;
        ASSERT_TRUE(player.Open(m_Folder.File(name).c_str())) << name;
        EXPECT_EQ(DirectShowObject::kStopped, player.GetState());
        EXPECT_NEAR(0.5, player.GetDuration(), 0.01) << name;

        // Once: the end rewinds and stops the graph; a later Play starts from the beginning.
        for (int run = 0; run < 2; ++run)
        {
            player.Play(false);
            EXPECT_EQ(DirectShowObject::kPlaying, player.GetState());
            EXPECT_TRUE(WaitForState(player, DirectShowObject::kStopped)) << name;
            EXPECT_DOUBLE_EQ(0.0, player.GetPosition()) << name;
        }

        // Looped: several lengths of the file later it still plays.
        player.Play(true);
        Sleep(1500);
        EXPECT_EQ(DirectShowObject::kPlaying, player.GetState()) << name;
        EXPECT_TRUE(player.Stop());
        EXPECT_EQ(DirectShowObject::kStopped, player.GetState());
        EXPECT_TRUE(player.Stop());
    }
}

TEST_F(DirectShowTest, VolumeAndMute)
{
    DirectShowObject player;
    ASSERT_TRUE(player.Open(m_Folder.File("once.wav").c_str()));
    ASSERT_NE(nullptr, player.GetBasicAudio());
    long volume = 0;
    EXPECT_TRUE(player.SetVolume(50));
    player.GetBasicAudio()->get_Volume(&volume);
    EXPECT_EQ(-1505, volume);

    player.ToggleMute();
    player.GetBasicAudio()->get_Volume(&volume);
    EXPECT_EQ(-10000, volume);
    EXPECT_TRUE(player.SetVolume(70)); // kept for the unmute
    player.GetBasicAudio()->get_Volume(&volume);
    EXPECT_EQ(-10000, volume);
    player.ToggleMute();
    player.GetBasicAudio()->get_Volume(&volume);
    EXPECT_EQ(PercentToDirectSoundVolume(70), volume);

    // Past the ends of the scale: held to them, taken without a refusal.
    const size_t refused = CountInMainLog("m_pBasicAudio->put_Volume FAILED: ");
    const struct
    {
        int percent;
        long volume;
    } cases[] = {{150, 0}, {-5, -10000}, {101, 0}};
    for (const auto& c : cases)
    {
        EXPECT_TRUE(player.SetVolume(c.percent)) << c.percent;
        player.GetBasicAudio()->get_Volume(&volume);
        EXPECT_EQ(c.volume, volume) << c.percent;
    }
    EXPECT_EQ(refused, CountInMainLog("m_pBasicAudio->put_Volume FAILED: "));

    // A graph muted at 0 % comes back silent.
    EXPECT_TRUE(player.SetVolume(0));
    player.ToggleMute();
    player.ToggleMute();
    player.GetBasicAudio()->get_Volume(&volume);
    EXPECT_EQ(-10000, volume);
}

// The name reaches the graph whole, in the ANSI code page's characters.
TEST_F(DirectShowTest, NamesOutsideASCIIOpen)
{
    const std::string name = "caf\xE9 " + std::string(120, 'n') + ".wav";
    ASSERT_TRUE(m_Folder.Write(name, MakeWave(PcmFormat(2, 44100), MakePcm(4410, 2))));
    DirectShowObject player;
    EXPECT_TRUE(player.Open(m_Folder.File(name).c_str()));
    EXPECT_NEAR(0.1, player.GetDuration(), 0.01);
}

TEST_F(DirectShowTest, ATextFileIsNoMusic)
{
    ASSERT_TRUE(m_Folder.Write("song.mp3", "these are words, not music\n"));
    const size_t before = CountInMainLog("m_pGraphBuilder->RenderFile FAILED: ");
    DirectShowObject player;
    EXPECT_FALSE(player.Open(m_Folder.File("song.mp3").c_str()));
    EXPECT_EQ(before + 1, CountInMainLog("m_pGraphBuilder->RenderFile FAILED: "));
    EXPECT_FALSE(player.Open(m_Folder.File("missing.mp3").c_str()));
}
