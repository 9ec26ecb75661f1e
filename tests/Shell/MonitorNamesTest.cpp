// Monitor names: the model code of device and instance ids, and the name of WMI's code arrays.
// Wine has no WmiMonitorID, so the name of a real device is empty and the dialog falls back.
#include "MonitorNames.h"

#include <gtest/gtest.h>

TEST(MonitorNames, ModelCodeIsTheSecondNonEmptyComponent)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"MONITOR\\DEL4073\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001", L"DEL4073"},
        {L"DISPLAY\\SAM0B54\\5&1e4b4c7&0&UID4353_0", L"SAM0B54"},
        {L"\\\\DISPLAY\\\\GSM5B7F", L"GSM5B7F"},
        {L"DISPLAY", L""},
        {L"DISPLAY\\", L""},
        {L"", L""},
        {L"A\\B", L"B"},
    };
    for (const auto& [identifier, model] : cases)
        EXPECT_EQ(std::wstring(model), GetMonitorModelCode(identifier));
}

TEST(MonitorNames, NameTakesTheLowBytesOfTheFirstCodes)
{
    EXPECT_EQ("DELL", MonitorNameFromCodes(4, {'D', 'E', 'L', 'L', 0, 0}));
    EXPECT_EQ("DE", MonitorNameFromCodes(2, {'D', 'E', 'L', 'L'}));
    EXPECT_EQ("AB", MonitorNameFromCodes(13, {0x141, 0x242})) << "the array is shorter than the length";
    EXPECT_EQ("", MonitorNameFromCodes(0, {'D'}));
    EXPECT_EQ(std::string(64, 'x'), MonitorNameFromCodes(100, std::vector<int32_t>(100, 'x')));
}

TEST(MonitorNames, WithoutWmiMonitorsARealDeviceHasNoFriendlyName)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DISPLAY_DEVICEA adapter = {};
    adapter.cb = sizeof(adapter);
    ASSERT_TRUE(EnumDisplayDevicesA(nullptr, 0, &adapter, 0));
    DISPLAY_DEVICEA monitor = {};
    monitor.cb = sizeof(monitor);
    if (EnumDisplayDevicesA(adapter.DeviceName, 0, &monitor, 0))
    {
        EXPECT_EQ("", GetMonitorFriendlyName(monitor)) << monitor.DeviceID;
    }
    CoUninitialize();
}
