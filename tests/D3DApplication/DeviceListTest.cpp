// The adapter and monitor tables against what Wine itself reports, the mode order, the depth
// format choice and the frame-rate limit by refresh rate.
#include "ApplicationTest.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <tuple>

namespace {

// Runs the adapter, mode and monitor enumeration and compares the tables it fills with answers
// taken straight from Direct3D and Windows. ApplicationOverRecording points a fresh application at
// the fixture's m_Direct3D, so an answer changed there through FailCalls, AnswerCalls or
// m_EditCaps reaches the enumeration without a window or device. Such changes must be made before
// the call under test, and they stay in force for later calls in the same test. TearDown takes the
// borrowed pointer back before the base fixture cleans up. The mode comparison and the frame-rate
// rule are plain functions, checked by table.
class DeviceListTest : public CApplicationTest
{
protected:
    // Lends the fixture's Direct3D object to a new application, so BuildDeviceList can run without
    // Create. No reference is added for the loan, which is why TearDown has to clear the pointer.
    CClearApplication& ApplicationOverRecording()
    {
        CClearApplication& application = NewApplication();
        application.m_pD3D = m_Direct3D;
        return application;
    }

    void TearDown() override
    {
        if (m_Application)
            m_Application->m_pD3D = nullptr; // the fixture owns the object
        CApplicationTest::TearDown();
    }
};

using ModeKey = std::tuple<UINT, UINT, D3DFORMAT>;

// The key leaves out the refresh rate, so a size offered at 60 and at 75 Hz becomes one entry. The
// set does the merging that the application's table is expected to do for itself.
std::set<ModeKey> WineModesOfAtLeast640x480(IDirect3D9* direct3D, D3DFORMAT format)
{
    std::set<ModeKey> modes;
    for (UINT i = 0; i < direct3D->GetAdapterModeCount(0, format); ++i)
    {
        D3DDISPLAYMODE mode;
        if (SUCCEEDED(direct3D->EnumAdapterModes(0, format, i, &mode)) && mode.Width >= 640 && mode.Height >= 480)
            modes.insert(ModeKey(mode.Width, mode.Height, mode.Format));
    }
    return modes;
}

TEST_F(DeviceListTest, AdapterTableHoldsWinesModesSortedOncePerFormat)
{
    CClearApplication& application = ApplicationOverRecording();
    // Fatal checks from here on, since the lines below index the first adapter and its first
    // device.
    ASSERT_EQ(BuildDeviceList(application), 0);
    ASSERT_GE(application.m_AdapterCount, 1u);
    const AdapterRecord& adapter = application.m_Adapters[0];
    ASSERT_EQ(adapter.deviceCount, 1u);
    const DeviceRecord& device = adapter.devices[0];
    EXPECT_EQ(device.deviceType, D3DDEVTYPE_HAL);
    EXPECT_STREQ(device.description, "HAL");
    EXPECT_EQ(device.canRenderWindowed, 1);
    EXPECT_EQ(application.m_Windowed, 1);

    D3DDISPLAYMODE desktop = {};
    m_Direct3D->GetAdapterDisplayMode(0, &desktop);
    EXPECT_EQ(adapter.desktopMode.Width, desktop.Width);
    EXPECT_EQ(adapter.desktopMode.Format, desktop.Format);

    // Builds the expected set independently: a format's modes count if the HAL accepts that format
    // for display and back buffer alike in full screen, which is what the final FALSE asks.
    std::set<ModeKey> expected;
    for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
        for (const ModeKey& mode : WineModesOfAtLeast640x480(m_Direct3D, format))
            if (SUCCEEDED(m_Direct3D->CheckDeviceType(0, D3DDEVTYPE_HAL, format, format, FALSE)))
                expected.insert(mode);
    std::set<ModeKey> listed;
    for (uint32_t m = 0; m < device.modeCount; ++m)
    {
        const DisplayModeRecord& mode = device.modes[m];
        // insert reports false in second when the key is already there, so a size listed once per
        // refresh rate would show up here.
        EXPECT_TRUE(listed.insert(ModeKey(mode.width, mode.height, mode.format)).second) << "listed twice";
        if (m > 0)
        {
            // Strictly below zero: equal neighbours would fail as well as swapped ones. The first
            // mode has no predecessor to compare with.
            EXPECT_LT(CompareDisplayModes(&device.modes[m - 1], &mode), 0) << "mode " << m << " out of order";
        }
        EXPECT_EQ(mode.behaviorFlags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
        EXPECT_NE(mode.depthStencilFormat, D3DFMT_UNKNOWN);
    }
    EXPECT_EQ(listed, expected);
    const DisplayModeRecord& current = device.modes[device.currentMode];
    // currentMode is an index into the sorted table, so it has to point at the desktop's mode
    // after sorting, not at its place in the driver's order.
    EXPECT_EQ(ModeKey(current.width, current.height, current.format), ModeKey(desktop.Width, desktop.Height, desktop.Format));
    printf("Wine: %u modes, desktop %ux%u format %d, depth format %d\n", device.modeCount, desktop.Width,
           desktop.Height, desktop.Format, device.modes[0].depthStencilFormat);
}

TEST_F(DeviceListTest, DevicesBelowTheShaderVersionOrRejectedGiveNoAdapter)
{
    CClearApplication& application = ApplicationOverRecording();
    // Direct3D 9 pixel shaders end at version 3, so a minimum of 99 rules out every device.
    application.m_MinPixelShaderVersion = 99;
    EXPECT_EQ(BuildDeviceList(application), D3DAPPERR_NOCOMPATIBLEDEVICES);
    EXPECT_EQ(application.m_AdapterCount, 0u);

    // A new application starts without the raised minimum, so this second failure comes from the
    // refused device type alone.
    CClearApplication& again = ApplicationOverRecording();
    m_Direct3D->FailCalls("CheckDeviceType", D3DERR_NOTAVAILABLE);
    EXPECT_EQ(BuildDeviceList(again), D3DAPPERR_NOCOMPATIBLEDEVICES);
}

TEST_F(DeviceListTest, SoftwareVertexProcessingWhenHardwareShadersAreMissing)
{
    CClearApplication& application = ApplicationOverRecording();
    // The edited caps report no vertex shaders and stay in place for both builds below. The two
    // results therefore differ solely through m_HardwareVertexShadersRequired.
    m_Direct3D->m_EditCaps = [](D3DCAPS9& caps) { caps.VertexShaderVersion = D3DVS_VERSION(0, 0); };
    ASSERT_EQ(BuildDeviceList(application), 0);
    EXPECT_EQ(application.m_Adapters[0].devices[0].modes[0].behaviorFlags, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING));

    CClearApplication& relaxed = ApplicationOverRecording();
    // With the requirement dropped, the same caps give hardware vertex processing again.
    relaxed.m_HardwareVertexShadersRequired = 0;
    ASSERT_EQ(BuildDeviceList(relaxed), 0);
    EXPECT_EQ(relaxed.m_Adapters[0].devices[0].modes[0].behaviorFlags, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING));
}

TEST(CompareDisplayModes, WidthThenHeightThenHigherFormatFirst)
{
    // The third pair shows the format rule: R5G6B5 has the value 23 and X8R8G8B8 has 22, so at
    // equal size the 16-bit format comes first. The fifth shows that width outranks height, as
    // 1280x480 sorts after 1024x768. The last differs in behaviour flags and depth format and
    // still compares equal, so those two fields take no part in the order.
    struct
    {
        DisplayModeRecord a, b;
        int expected;
    } cases[] = {
        {{800, 600, D3DFMT_X8R8G8B8, 0, D3DFMT_UNKNOWN}, {1024, 768, D3DFMT_R5G6B5, 0, D3DFMT_UNKNOWN}, -1},
        {{1024, 600, D3DFMT_R5G6B5, 0, D3DFMT_UNKNOWN}, {1024, 768, D3DFMT_R5G6B5, 0, D3DFMT_UNKNOWN}, -1},
        {{1024, 768, D3DFMT_R5G6B5, 0, D3DFMT_UNKNOWN}, {1024, 768, D3DFMT_X8R8G8B8, 0, D3DFMT_UNKNOWN}, -1},
        {{1024, 768, D3DFMT_X8R8G8B8, 0, D3DFMT_UNKNOWN}, {1024, 768, D3DFMT_R5G6B5, 0, D3DFMT_UNKNOWN}, 1},
        {{1280, 480, D3DFMT_R5G6B5, 0, D3DFMT_UNKNOWN}, {1024, 768, D3DFMT_R5G6B5, 0, D3DFMT_UNKNOWN}, 1},
        {{640, 480, D3DFMT_R5G6B5, 0x40, D3DFMT_D16}, {640, 480, D3DFMT_R5G6B5, 0x20, D3DFMT_D32}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareDisplayModes(&c.a, &c.b), c.expected) << c.a.width << "x" << c.a.height << " " << c.a.format;
}

TEST_F(DeviceListTest, DepthFormatIsTheFirstAcceptedCandidateThatMeetsTheMinimum)
{
    // The rows walk down the candidates by refusing one more at a time. With 16/0 and all but
    // D15S1 refused the result is none, because 15 bits miss the minimum of 16. With 16/8, D32 and
    // D24X8 are accepted by the adapter but have no stencil, so D24S8 wins. With 15/1, D16 is
    // passed over for the same reason and D15S1 is left.
    struct
    {
        int32_t depthBits, stencilBits;
        std::vector<D3DFORMAT> refused;
        D3DFORMAT expected; // D3DFMT_UNKNOWN: none
    } cases[] = {
        {16, 0, {D3DFMT_D32}, D3DFMT_D24X8},
        {16, 0, {D3DFMT_D32, D3DFMT_D24X8}, D3DFMT_D24S8},
        {16, 0, {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4}, D3DFMT_D16},
        {16, 0, {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16}, D3DFMT_UNKNOWN},
        {16, 8, {}, D3DFMT_D24S8},
        {24, 4, {D3DFMT_D24S8}, D3DFMT_D24X4S4},
        {32, 0, {D3DFMT_D32}, D3DFMT_UNKNOWN},
        {15, 1, {D3DFMT_D24S8, D3DFMT_D24X4S4}, D3DFMT_D15S1},
    };
    for (const auto& c : cases)
    {
        CRecordingDirect3D* direct3D = m_Direct3D;
        CClearApplication& application = ApplicationOverRecording();
        application.m_MinDepthBits = c.depthBits;
        application.m_MinStencilBits = c.stencilBits;
        // Answers are set for all six formats in each round, accepted ones included. m_Direct3D is
        // shared by the rows, so a refusal from the row before would otherwise linger.
        for (D3DFORMAT format : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16, D3DFMT_D15S1})
        {
            const bool refused = std::find(c.refused.begin(), c.refused.end(), format) != c.refused.end();
            // Both questions get the same answer, so a refused format fails whichever of the two
            // the search relies on.
            direct3D->AnswerCalls("CheckDeviceFormat", refused ? D3DERR_NOTAVAILABLE : D3D_OK, format);
            direct3D->AnswerCalls("CheckDepthStencilMatch", refused ? D3DERR_NOTAVAILABLE : D3D_OK, format);
        }
        D3DFORMAT found = D3DFMT_UNKNOWN;
        const bool any = FindDepthStencilFormats(application, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, &found);
        EXPECT_EQ(any, c.expected != D3DFMT_UNKNOWN) << c.depthBits << "/" << c.stencilBits;
        // The format is compared when a match was reported; for a row that expects none, the
        // return value is the whole result.
        if (any)
        {
            EXPECT_EQ(found, c.expected) << c.depthBits << "/" << c.stencilBits;
        }
    }
}

TEST(FrameRateLimit, TwentyFiveForMultiplesOfTwentyFiveElseThirty)
{
    // 75 and 100 divide by 25 without remainder, while 60, 59 and 144 leave 10, 9 and 19 and get
    // 30. Zero counts as a multiple too, so an unknown rate gives 25.
    const struct
    {
        uint32_t hertz;
        float limit;
    } cases[] = {{0, 25}, {50, 25}, {75, 25}, {100, 25}, {60, 30}, {59, 30}, {144, 30}};
    for (const auto& c : cases)
        EXPECT_EQ(FrameRateLimitForRefreshRate(c.hertz), c.limit) << c.hertz << " Hz";
}

TEST_F(DeviceListTest, MonitorTableFollowsTheDesktopsDisplayDevices)
{
    CClearApplication& application = ApplicationOverRecording();
    ASSERT_EQ(BuildDeviceList(application), 0);
    // Runs after BuildDeviceList because a monitor record refers to its adapter by index in the
    // table built there.
    EnumerateMonitors(application);

    std::vector<DISPLAY_DEVICEA> attached;
    DISPLAY_DEVICEA device = {};
    // Windows reads cb to learn the structure's version, so it must be set before the first call.
    // The same structure is refilled in each round and copied into the list.
    device.cb = sizeof(device);
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &device, 0); ++i)
        if ((device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) && !(device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER))
            attached.push_back(device);
    // Fatal, because the loop uses the application's count to index the attached list.
    ASSERT_EQ(application.m_MonitorCount, attached.size());
    for (uint32_t i = 0; i < application.m_MonitorCount; ++i)
    {
        const MonitorRecord& record = application.m_Monitors[i];
        EXPECT_STREQ(record.adapterDescription, attached[i].DeviceString);
        ASSERT_NE(record.monitor, nullptr);
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        GetMonitorInfoA(record.monitor, &info);
        EXPECT_TRUE(EqualRect(&info.rcMonitor, &record.rect));
        // The adapter index is found by device name: the monitor on the first adapter's device
        // gets 0, one that matches no adapter gets -1.
        EXPECT_EQ(record.adapter, strcmp(attached[i].DeviceName, application.m_Adapters[0].identifier.DeviceName) == 0 ? 0 : -1);
    }
    EXPECT_NE(NewLogText().find("Monitor 0 found. l: 0 r: "), std::string::npos) << NewLogText();
    // No listed mode is as small as 1x1, so this checks the result for a failed search: index 0,
    // which is also a valid index.
    EXPECT_EQ(FindDisplayModeIndex(application, 0, 1, 1, D3DFMT_X8R8G8B8), 0u);
}

} // namespace
