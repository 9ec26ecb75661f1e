// The fixtures themselves: the device reads back what it drew, the registry key lives in the
// 64-bit view and is gone afterwards, the temporary folder holds files and is removed.
#include "TempFolder.h"
#include "TempRegistryKey.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <dsound.h>

#include <filesystem>

TEST(TestDevice, ClearedBackBufferReadsBackItsColour)
{
    CTestDevice device(64, 32);
    ASSERT_TRUE(device.IsValid());
    ASSERT_EQ(D3D_OK, device.Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2080C0, 1.0f, 0));
    const D3DRECT corner = {0, 0, 8, 4};
    ASSERT_EQ(D3D_OK, device.Device()->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0));

    const CPixels pixels = device.ReadBackBuffer();
    ASSERT_EQ(64u, pixels.width);
    ASSERT_EQ(32u, pixels.height);
    EXPECT_EQ(0x00FF0000u, pixels.RgbAt(0, 0));
    EXPECT_EQ(0x00FF0000u, pixels.RgbAt(7, 3));
    EXPECT_EQ(0x002080C0u, pixels.RgbAt(8, 3));
    EXPECT_EQ(0x002080C0u, pixels.RgbAt(63, 31));
}

namespace
{
bool ValueExists(const std::string& path, const char* name, REGSAM view, DWORD* value)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof(*value);
    const bool found =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}
} // namespace

// The shell (32-bit) writes what the renderer (64-bit) reads: the key must be in the 64-bit view
// whichever program made it, and not in the redirected 32-bit one.
TEST(TempRegistryKey, LivesInThe64BitViewAndIsRemoved)
{
    std::string path;
    {
        CTempRegistryKey key;
        ASSERT_NE(nullptr, key.Handle());
        path = key.Path();
        const DWORD written = 0x5EED;
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.Handle(), "Probe", 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&written), sizeof(written)));
        DWORD read = 0;
        EXPECT_TRUE(ValueExists(path, "Probe", KEY_WOW64_64KEY, &read));
        EXPECT_EQ(written, read);
        EXPECT_FALSE(ValueExists(path, "Probe", KEY_WOW64_32KEY, &read));
    }
    DWORD read = 0;
    EXPECT_FALSE(ValueExists(path, "Probe", KEY_WOW64_64KEY, &read));
}

TEST(TempFolder, HoldsFilesAndIsRemoved)
{
    std::string path;
    {
        CTempFolder folder;
        path = folder.Path();
        ASSERT_TRUE(std::filesystem::is_directory(path));
        ASSERT_TRUE(folder.Write("a.txt", "abc"));
        EXPECT_EQ(3u, std::filesystem::file_size(folder.File("a.txt")));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The runner gives every program the ALSA null device, so DirectSound has an output to open.
TEST(TestEnvironment, DirectSoundOpensTheNullDevice)
{
    IDirectSound8* sound = nullptr;
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &sound, nullptr));
    EXPECT_EQ(DS_OK, sound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY));
    sound->Release();
}
