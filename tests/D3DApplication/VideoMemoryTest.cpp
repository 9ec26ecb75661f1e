// The video-memory queries that shell and renderer share, in both trees: DirectDraw's total,
// the display device behind a monitor, WMI's answer for it, and no answer for an empty id.
#include "D3DApplication/VideoMemory.h"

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

} // namespace
