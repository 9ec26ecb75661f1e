// The sound content as the renderer gets it, from resources: the format, the lengths, the peak
// level, and loops that close without a click.
#include "Sound/MusicPlayer.h"
#include "Sound/OggSoundRead.h"
#include "Sound/Playlist.h"
#include "Sound/SoundObject.h"
#include "Sound/WaveSoundRead.h"

#include "CurrentDirectory.h"
#include "SoundTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{

const int kPeakLimit = 29204; // -1 dBFS of 16-bit full scale

struct SLevels
{
    int peak = 0;
    int largestStep = 0; // between neighbouring samples of one channel, inside the sound
    int seam = 0;        // from the last sample back to the first
};

SLevels Measure(const std::string& pcm)
{
    const int16_t* samples = reinterpret_cast<const int16_t*>(pcm.data());
    const size_t frames = pcm.size() / 4;
    SLevels levels;
    for (size_t i = 0; i < frames * 2; ++i)
    {
        levels.peak = std::max(levels.peak, std::abs(int(samples[i])));
        if (i >= 2)
            levels.largestStep = std::max(levels.largestStep, std::abs(samples[i] - samples[i - 2]));
    }
    for (int channel = 0; channel < 2; ++channel)
        levels.seam = std::max(levels.seam, std::abs(samples[channel] - samples[(frames - 1) * 2 + channel]));
    return levels;
}

} // namespace

TEST(SoundContent, LoopsDecodeWithinTheirFormatLengthsAndLevels)
{
    const struct
    {
        const char* name;
        double shortest, longest; // seconds
    } cases[] = {{"ambient01.ogg", 20, 30}, {"music01.ogg", 120, 240}};
    for (const auto& c : cases)
    {
        COggSoundRead reader;
        ASSERT_EQ(S_OK, reader.Open(0, c.name)) << c.name;
        const WAVEFORMATEX format = reader.GetFormat();
        EXPECT_EQ(2, format.nChannels) << c.name;
        EXPECT_EQ(44100u, format.nSamplesPerSec) << c.name;
        const std::string pcm = ReadAll(reader);
        ASSERT_EQ(reader.GetSize(), pcm.size()) << c.name;
        const double seconds = pcm.size() / 176400.0;
        EXPECT_GE(seconds, c.shortest) << c.name;
        EXPECT_LE(seconds, c.longest) << c.name;
        const SLevels levels = Measure(pcm);
        EXPECT_LT(levels.peak, kPeakLimit) << c.name;
        EXPECT_GT(levels.peak, kPeakLimit / 4) << c.name; // not left near silence either
        EXPECT_LE(levels.seam, levels.largestStep) << c.name;
        printf("%s: %.2f s, peak %.2f dBFS, seam %d, largest step %d\n", c.name, seconds,
               20 * std::log10(levels.peak / 32768.0), levels.seam, levels.largestStep);
    }
}

// A name that is a resource is read from it even where a file of that name exists; an integer id
// names its resource whatever the name says.
TEST(SoundContent, ResourcesComeBeforeFiles)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("demo01.ogg", MakeOgg(1000, 2, 44100)));
    {
        CCurrentDirectory inFolder(folder.Path());
        COggSoundRead fromResource;
        EXPECT_EQ(S_OK, fromResource.Open(0, "demo01.ogg"));
        EXPECT_LT(100000u, fromResource.GetSize());
        COggSoundRead fromFile;
        EXPECT_EQ(S_OK, fromFile.Open(0, folder.File("demo01.ogg").c_str()));
        EXPECT_EQ(4000u, fromFile.GetSize());
    }

    CWaveSoundRead byName, byId;
    ASSERT_EQ(S_OK, byName.Open(0, "demo02.wav"));
    ASSERT_EQ(S_OK, byId.Open(5, "no such name"));
    EXPECT_EQ(5u * 176400u, byId.GetSize());
    EXPECT_EQ(ReadAll(byName), ReadAll(byId));
}

class SoundResourceTest : public SoundDeviceTest
{
};

TEST_F(SoundResourceTest, StaticSoundsFromResourcesHoldTheirDecode)
{
    const struct
    {
        const char* name;
        int kind;
    } cases[] = {{"DEMO02.WAV", 0}, {"demo01.ogg", 1}};
    for (const auto& c : cases)
    {
        std::unique_ptr<CSoundRead> reader;
        if (c.kind == 0)
            reader = std::make_unique<CWaveSoundRead>();
        else
            reader = std::make_unique<COggSoundRead>();
        ASSERT_EQ(S_OK, reader->Open(0, c.name));
        const std::string pcm = ReadAll(*reader);
        SoundObject sound;
        ASSERT_EQ(S_OK, sound.Create(c.name, c.kind)) << c.name;
        EXPECT_EQ(pcm.size(), sound.m_BufferSize) << c.name;
        EXPECT_EQ(pcm, BufferBytes(sound.m_pDSBuffer, 0, sound.m_BufferSize)) << c.name;
    }
}

// The sample playlist names both demo tracks relative to itself and one track that is missing.
TEST_F(SoundResourceTest, SamplePlaylistGivesTheDemoTracks)
{
    const std::string folder = std::string(DUSKMERE_CONTENT_DIR) + "\\";
    std::vector<std::string> entries;
    ASSERT_TRUE(LoadM3UPlaylist(entries, folder + "Duskmere Sample.m3u"));
    EXPECT_EQ((std::vector<std::string>{folder + "demo01.ogg", folder + "demo02.wav"}), entries);

    // As the scene adds them: the Ogg file as a stream, anything else through DirectShow.
    CMusicPlayer player;
    EXPECT_TRUE(player.AddTrack(entries[0].c_str(), kOggStreamTrack));
    EXPECT_TRUE(player.AddTrack(entries[1].c_str(), kDirectShowTrack));
    for (CMusicTrack* track : player.GetTracks())
        ASSERT_TRUE(track->Open()) << track->GetName();
    EXPECT_NEAR(15.0, player.GetTracks()[0]->GetDuration(), 0.01);
    EXPECT_NEAR(5.0, player.GetTracks()[1]->GetDuration(), 0.01);
}
