// The video-memory queries that shell and renderer share, in both trees: DirectDraw's total,
// the display device behind a monitor, WMI's answer for it, and no answer for an empty id; and
// the default graphics quality both programs take from the hardware, and its antialiasing level.
#include "D3DApplication/GraphicsQuality.h"
#include "D3DApplication/VideoMemory.h"

#include <d3d9types.h>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(VideoMemory, QueriesUnderWineAndTheEmptyDeviceId)
{
    const uint32_t directDraw = QueryDirectDrawVideoMemory();
    EXPECT_GT(directDraw, 0u);
    const HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
    wchar_t deviceId[512];
    EXPECT_EQ(FindDirectDrawDevice(primary, deviceId), S_OK);
    EXPECT_NE(deviceId[0], 0);
    // Whether the queries free "ddraw.dll" cannot be seen here: Wine's DirectDraw pins itself on
    // its first enumeration (measured: it stays loaded after a plain LoadLibrary and FreeLibrary).

    int32_t bytes = -1;
    EXPECT_EQ(FindDirectDrawDevice(nullptr, deviceId), E_FAIL);
    EXPECT_EQ(deviceId[0], 0);
    EXPECT_EQ(GetVideoMemoryWMI(nullptr, bytes), E_FAIL) << "an empty id matches no controller";
    EXPECT_EQ(bytes, 0);
    const HRESULT wmi = GetVideoMemoryWMI(primary, bytes);
    printf("DirectDraw video memory %u MB, device id %ls, WMI 0x%08lx (%d bytes)\n", directDraw >> 20, deviceId,
           static_cast<unsigned long>(wmi), bytes);
    EXPECT_TRUE(wmi == S_OK || (wmi == E_FAIL && bytes == 0));
}

TEST(GraphicsQuality, NeedsShaderModel3AndMoreThan256MiB)
{
    struct Case
    {
        DWORD pixelShader;
        uint32_t memory;
        int32_t quality;
    };
    const Case cases[] = {
        {D3DPS_VERSION(3, 0), 256u << 20, 0}, {D3DPS_VERSION(3, 0), 257u << 20, 4},
        {D3DPS_VERSION(3, 0), 0x10100000, 4}, {D3DPS_VERSION(3, 0), (257u << 20) - 1, 0},
        {D3DPS_VERSION(2, 0), 1024u << 20, 0}, {D3DPS_VERSION(2, 9), 1024u << 20, 0},
        {D3DPS_VERSION(3, 1), 1024u << 20, 4}, {D3DPS_VERSION(3, 0), 0, 0},
        {0, 1024u << 20, 0},                   {D3DPS_VERSION(3, 0), 0xFFFFFFFF, 4},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.quality, ChooseGraphicsQuality(test.pixelShader, test.memory))
            << std::hex << test.pixelShader << " " << test.memory;
}

TEST(GraphicsQuality, AntialiasingDefaultsToFourSamplesAtTheHighQualityOnly)
{
    const struct
    {
        int32_t quality;
        int32_t level;
    } cases[] = {{kHighGraphicsQuality, 2}, {kLowGraphicsQuality, 0}, {3, 0}, {5, 0}, {-4, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.level, DefaultAntialiasingLevel(c.quality)) << c.quality;
}

} // namespace
