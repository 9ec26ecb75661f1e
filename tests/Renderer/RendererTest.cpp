// The renderer program run under Wine as the shell or a user starts it: testing mode with its
// pictures and log, a folder where nothing can be written, a second instance taking over from a
// stuck first one (and leaving other programs alone), and the missing-resource message.
#include "ChildProcess.h"
#include "CurrentDirectory.h"
#include "MakerKeyValue.h"
#include "TempFolder.h"
#include "TestDevice.h"

#include "../../apps/renderer/Duskmere.h"

#include <d3dx9tex.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

constexpr DWORD kRunMilliseconds = 120000;

std::wstring RendererPath()
{
    return WindowsPath(DUSKMERE_RENDERER);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Runs the renderer in the folder (its pictures go to the working folder); the exit code.
DWORD RunRenderer(const std::string& folder, const std::string& arguments, std::string* errors = nullptr)
{
    std::string output;
    const DWORD exitCode =
        RunProgramInFolder(RendererPath(), Wide(arguments), folder, folder + "\\output.txt", output);
    if (errors)
        *errors = output;
    return exitCode;
}

bool ColoursClose(D3DCOLOR a, D3DCOLOR b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            tolerance)
            return false;
    return true;
}

class RendererTest : public ::testing::Test
{
protected:
    CTempFolder m_Folder;
};

TEST_F(RendererTest, TestingModeSavesPicturesOfTheSceneClockAndLogsTheRun)
{
    CMakerKeyValue logs("LogsRootDir", m_Folder.Path());
    ASSERT_EQ(0u, RunRenderer(m_Folder.Path(), "/TESTINGMODE=3,2,1"));

    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    const UINT width = static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN));
    const UINT height = static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN));
    for (int shot = 1; shot <= 3; ++shot)
    {
        SCOPED_TRACE(shot);
        const double seconds = 1.0 + shot; // the first after 2 s of scene time, then every second
        const std::string file = m_Folder.File("Duskmere0" + std::to_string(shot) + ".jpg");
        D3DXIMAGE_INFO info = {};
        ASSERT_EQ(D3D_OK, D3DXGetImageInfoFromFileA(file.c_str(), &info));
        EXPECT_EQ(width, info.Width);
        EXPECT_EQ(height, info.Height);
        EXPECT_EQ(D3DXIFF_JPG, info.ImageFileFormat);

        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(D3D_OK, device.Device()->CreateOffscreenPlainSurface(
                              info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr));
        ASSERT_EQ(D3D_OK, D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, file.c_str(), nullptr,
                                                   D3DX_FILTER_NONE, 0, nullptr));
        D3DLOCKED_RECT locked = {};
        ASSERT_EQ(D3D_OK, surface->LockRect(&locked, nullptr, D3DLOCK_READONLY));
        auto at = [&](UINT x, UINT y) {
            return reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) +
                                                     y * locked.Pitch)[x];
        };
        const D3DCOLOR background = CDuskmere::ColourAt(seconds);
        const UINT barEnd = static_cast<UINT>(width * CDuskmere::BarFractionAt(seconds));
        const UINT middle = height / 2;
        EXPECT_TRUE(ColoursClose(background, at(width / 2, height / 8), 8))
            << std::hex << at(width / 2, height / 8);
        EXPECT_TRUE(ColoursClose(0xFFFFFF, at(barEnd - 16, middle), 8))
            << std::hex << at(barEnd - 16, middle);
        EXPECT_TRUE(ColoursClose(background, at(barEnd + 16, middle), 8))
            << std::hex << at(barEnd + 16, middle);
        surface->UnlockRect();
        surface->Release();
    }

    const std::string log = ReadFile(m_Folder.File("Duskmere.log"));
    EXPECT_NE(std::string::npos, log.find("Duskmere 3D Screensaver 1.1 ("));
    EXPECT_NE(std::string::npos, log.find("Build Hash: duskmere_2"));
    EXPECT_NE(std::string::npos, log.find("Using device:"));
    EXPECT_NE(std::string::npos, log.find("Average FPS"));
    EXPECT_NE(std::string::npos, log.find("Deleting resources completed"));
    EXPECT_EQ(std::string::npos, log.find("ERROR")) << log;
    EXPECT_EQ(std::string::npos, log.find("Error in ")) << log;
    EXPECT_EQ(std::string::npos, log.find("DrawLoadingScreen FAILED")) << log;
    EXPECT_EQ(std::string::npos, log.find("Can't translate")) << log;
}

TEST_F(RendererTest, AFolderWhereNothingCanBeWrittenEndsNonZeroNamingTheLog)
{
    // Folders in place of the log and the first picture: neither file can be made.
    ASSERT_TRUE(CreateDirectoryA(m_Folder.File("Duskmere.log").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(m_Folder.File("Duskmere01.jpg").c_str(), nullptr));
    CMakerKeyValue logs("LogsRootDir", m_Folder.Path());
    std::string errors;
    EXPECT_NE(0u, RunRenderer(m_Folder.Path(), "/TESTINGMODE=1,1,1", &errors));
    EXPECT_NE(std::string::npos, errors.find(m_Folder.File("Duskmere.log"))) << errors;
}

TEST_F(RendererTest, ASecondInstanceEndsAStuckFirstOneAndLeavesOtherProgramsRunning)
{
    CMakerKeyValue logs("LogsRootDir", m_Folder.Path());
    // A program whose name also ends in " Screensaver.exe", waiting on its message box.
    const std::string decoy = m_Folder.File("Other Screensaver.exe");
    ASSERT_TRUE(CopyFileW(RendererPath().c_str(), Wide(decoy).c_str(), FALSE));
    CChildProcess other(Wide(decoy), L"/SHOWNORES");
    ASSERT_TRUE(other.Started());

    CCurrentDirectory inFolder(m_Folder.Path());
    // Testing mode never looks at the exit event: this instance does not close when asked.
    CChildProcess first(RendererPath(), L"/TESTINGMODE=200,2,1");
    ASSERT_TRUE(first.Started());
    std::string log;
    ASSERT_TRUE(WaitForFileContent(m_Folder.File("Duskmere.log"), 30000, log));
    for (int waited = 0;
         waited < 300 && ReadFile(m_Folder.File("Duskmere.log")).find("Using device:") == std::string::npos;
         ++waited)
        Sleep(100);

    EXPECT_EQ(0u, RunRenderer(m_Folder.Path(), "/TESTINGMODE=1,1,1"));
    EXPECT_EQ(9u, first.Wait(10000));
    EXPECT_EQ(CChildProcess::kNoExitCode, other.Wait(0)) << "the other product was ended";

    MessageBoxSeen box;
    ASSERT_TRUE(CloseMessageBoxOf(other.Id(), 20000, box));
    EXPECT_EQ("Error!", box.caption);
    EXPECT_EQ("Can't find the resource file! Please reinstall screensaver.", box.text);
    EXPECT_EQ(0u, other.Wait(20000));
}

} // namespace
