// The renderer program run under Wine as the shell or a user starts it: testing mode with its
// forest pictures (fade, a moving camera, same pixels in every run) and log with its shots, a
// folder where nothing can be written, a second instance taking over from a stuck first one (and
// leaving other programs alone), and the missing-resource message. Also the scene's colour, fade and sky projection rules.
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
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// A screenshot as it lies on disk and as pixels.
struct CShot
{
    std::string bytes;
    D3DXIMAGE_INFO info = {};
    std::vector<D3DCOLOR> pixels;
};

CShot LoadShot(CTestDevice& device, const std::string& file)
{
    CShot shot;
    shot.bytes = ReadFile(file);
    if (FAILED(D3DXGetImageInfoFromFileA(file.c_str(), &shot.info)))
        return shot;
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device.Device()->CreateOffscreenPlainSurface(shot.info.Width, shot.info.Height, D3DFMT_A8R8G8B8,
                                                             D3DPOOL_SCRATCH, &surface, nullptr)))
        return shot;
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, file.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                           nullptr)) &&
        SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        for (UINT y = 0; y < shot.info.Height; ++y)
        {
            const auto* row = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
            shot.pixels.insert(shot.pixels.end(), row, row + shot.info.Width);
        }
        surface->UnlockRect();
    }
    surface->Release();
    return shot;
}

double MeanBrightness(const std::vector<D3DCOLOR>& pixels)
{
    double sum = 0;
    for (D3DCOLOR pixel : pixels)
        sum += ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
    return pixels.empty() ? 0 : sum / (3.0 * pixels.size());
}

size_t CountUnlike(const std::vector<D3DCOLOR>& pixels, D3DCOLOR colour)
{
    size_t unlike = 0;
    for (D3DCOLOR pixel : pixels)
        unlike += !ColoursClose(pixel, colour, 24);
    return unlike;
}

// Pixels of two pictures of one size that differ by more than a JPEG's noise.
size_t CountChanged(const std::vector<D3DCOLOR>& a, const std::vector<D3DCOLOR>& b)
{
    size_t changed = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        changed += !ColoursClose(a[i], b[i], 24);
    return changed;
}

// A camera change of the log: "Camera <name> (group <g>) at <t> s for <length> s".
struct CShotLine
{
    std::string camera;
    int group = 0;
    double atSeconds = 0;
    double lengthSeconds = 0;
};

std::vector<CShotLine> ShotLines(const std::string& log)
{
    static const std::regex line(R"(Camera (Camera_\d+_\d+) \(group (\d+)\) at ([\d.]+) s for ([\d.]+) s)");
    std::vector<CShotLine> shots;
    for (std::sregex_iterator match(log.begin(), log.end(), line), end; match != end; ++match)
        shots.push_back({(*match)[1], std::stoi((*match)[2]), std::stod((*match)[3]), std::stod((*match)[4])});
    return shots;
}

// The text of one of a program's resources; empty when it has none of that type and name.
std::string ResourceText(const std::wstring& program, LPCSTR type, LPCSTR name, WORD& language)
{
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    std::string text;
    if (HRSRC resource = module ? FindResourceA(module, name, type) : nullptr)
    {
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
        text.assign(bytes, SizeofResource(module, resource));
        EnumResourceLanguagesA(module, type, name,
                               [](HMODULE, LPCSTR, LPCSTR, WORD found, LONG_PTR into) -> BOOL {
                                   *reinterpret_cast<WORD*>(into) = found;
                                   return FALSE;
                               },
                               reinterpret_cast<LONG_PTR>(&language));
    }
    if (module)
        FreeLibrary(module);
    return text;
}

// Replaces the whole line that begins with the start by the new line.
std::string WithLine(std::string text, const std::string& start, const std::string& line)
{
    const size_t at = text.find(start);
    if (at != std::string::npos)
        text.replace(at, text.find_first_of("\r\n", at) - at, line);
    return text;
}

// Rewrites one line of a resource text in the program file.
bool EditResourceLine(const std::wstring& program, LPCSTR type, LPCSTR name, const std::string& start,
                      const std::string& line)
{
    WORD language = 0;
    const std::string before = ResourceText(program, type, name, language);
    if (before.find(start) == std::string::npos)
        return false;
    const std::string after = WithLine(before, start, line);
    if (after == before)
        return true;
    HANDLE update = BeginUpdateResourceW(program.c_str(), FALSE);
    if (!update)
        return false;
    const bool updated =
        UpdateResourceA(update, type, name, language, const_cast<char*>(after.data()), DWORD(after.size()));
    return EndUpdateResourceW(update, !updated) && updated;
}

// A renderer in the folder whose show starts with the one group: its built-in control file's
// "CameraSelector.InitialCameraGroup" and its groups file's start groups name only that group.
// With the sky and the list of unblended objects beside it, as beside the installed program.
std::wstring RendererFilmingGroup(const std::string& folder, int group)
{
    const std::wstring program = Wide(folder + "\\Duskmere 3D Screensaver.exe");
    const std::wstring installed = RendererPath().substr(0, RendererPath().find_last_of(L'\\') + 1);
    for (const wchar_t* beside : {L"Skybox.sss", L"alphablend_disable.txt"})
        if (!CopyFileW((installed + beside).c_str(), (Wide(folder + "\\") + beside).c_str(), FALSE))
            return std::wstring();
    const std::string number = std::to_string(group);
    if (!CopyFileW(RendererPath().c_str(), program.c_str(), FALSE) ||
        !EditResourceLine(program, "CONTROLFILE", MAKEINTRESOURCEA(108), "CameraSelector.InitialCameraGroup ",
                          "CameraSelector.InitialCameraGroup " + number + ".0000000000 <0.0000000000, "
                          "8.0000000000> (int)") ||
        !EditResourceLine(program, MAKEINTRESOURCEA(10), "CAMERAGROUPS.TXT", "Start groups:", "Start groups: " + number))
        return std::wstring();
    return program;
}

// The renderer's steps in the log, in order from the given position; npos when one is missing.
size_t FindInOrder(const std::string& log, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines)
    {
        at = log.find(line, at);
        if (at == std::string::npos)
            return at;
        at += line.size();
    }
    return at;
}

// The clear colour of the shipped control file: the fog's colour.
const D3DCOLOR kFogColour = CDuskmere::ClearColourOf(1.0f, 0.7167400122f, 0.3756097555f);

class RendererTest : public ::testing::Test
{
protected:
    CTempFolder m_Folder;
};

TEST(RendererSetUp, ClearColourChannelsAreHeldWithinTheirRange)
{
    const struct
    {
        float value;
        DWORD channel;
    } cases[] = {{1.0f, 0xFF}, {2.0f, 0xFF}, {1.5f, 0xFF}, {-0.5f, 0x00}, {0.5f, 0x7F}, {0.0f, 0x00}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(0xFF000000 | c.channel << 16, CDuskmere::ClearColourOf(c.value, 0, 0)) << c.value;
        EXPECT_EQ(0xFF000000 | c.channel, CDuskmere::ClearColourOf(0, 0, c.value)) << c.value;
    }
    EXPECT_EQ(0xFFFFB65Fu, kFogColour) << "truncated";
    EXPECT_EQ(0xFFFFB760u, CDuskmere::ColourOf(1.0f, 0.7167400122f, 0.3756097555f, 1.0f)) << "rounded";
    EXPECT_EQ(0x00000000u, CDuskmere::ColourOf(-1, -1, -1, -1));
}

TEST(RendererFrame, TheSkyboxProjectionKeepsEveryVertexBetweenTheClippingPlanes)
{
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.25f, 0.1f, 100.0f);
    const D3DXMATRIX skybox = CSkybox::ProjectionOf(projection);
    for (float depth : {1.0f, 50.0f, 100.0f, 5000.0f})
    {
        D3DXVECTOR4 clip;
        const D3DXVECTOR4 point(3.0f, -2.0f, depth, 1.0f);
        D3DXVec4Transform(&clip, &point, &skybox);
        EXPECT_FLOAT_EQ(depth, clip.w) << depth;
        EXPECT_FLOAT_EQ(0.99999899f, clip.z) << depth;
        EXPECT_LE(clip.z, clip.w) << "inside the far plane at " << depth;
        EXPECT_GE(clip.z, 0.0f);
    }
    D3DXVECTOR4 closeBy;
    const D3DXVECTOR4 point(0, 0, 0.5f, 1.0f);
    D3DXVec4Transform(&closeBy, &point, &skybox);
    EXPECT_GT(closeBy.z, closeBy.w) << "nearer than 0.99999899 a vertex is clipped";
}

TEST(RendererFrame, TheStartupFadeRisesAlongAQuarterSine)
{
    EXPECT_FLOAT_EQ(0.0f, CDuskmere::StartupVisibilityAt(0));
    EXPECT_NEAR(0.5f, CDuskmere::StartupVisibilityAt(1.0), 1e-6);
    EXPECT_NEAR(0.7071f, CDuskmere::StartupVisibilityAt(1.5), 1e-4);
    EXPECT_NEAR(1.0f, CDuskmere::StartupVisibilityAt(3.0), 1e-6);
}

TEST_F(RendererTest, TestingModeShowsTheForestFadingInTheSameInEveryRunWithACleanLog)
{
    CTempFolder second;
    CShot shots[2][3];
    CTestDevice device;
    ASSERT_TRUE(device.IsValid());
    const UINT width = static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN));
    const UINT height = static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN));
    const CTempFolder* folders[2] = {&m_Folder, &second};
    for (int run = 0; run < 2; ++run)
    {
        CMakerKeyValue logs("LogsRootDir", folders[run]->Path());
        // The debug overlay's font, read from the working folder as an installation has it.
        ASSERT_TRUE(CopyFileA(DUSKMERE_CONTENT_DIR "\\NewFont.fnt", folders[run]->File("NewFont.fnt").c_str(), FALSE));
        // Pictures after 1, 5 and 9 s of scene time.
        ASSERT_EQ(0u, RunRenderer(folders[run]->Path(), "/TESTINGMODE=3,1,4")) << run;
        for (int shot = 0; shot < 3; ++shot)
        {
            shots[run][shot] = LoadShot(device, folders[run]->File("Duskmere0" + std::to_string(shot + 1) + ".jpg"));
            const CShot& picture = shots[run][shot];
            EXPECT_EQ(D3DXIFF_JPG, picture.info.ImageFileFormat) << run << shot;
            EXPECT_EQ(width, picture.info.Width);
            EXPECT_EQ(height, picture.info.Height);
            ASSERT_EQ(size_t(width) * height, picture.pixels.size()) << run << shot;
        }
    }
    for (int shot = 0; shot < 3; ++shot)
        EXPECT_TRUE(shots[0][shot].bytes == shots[1][shot].bytes) << "shot " << shot + 1 << " differs between runs";

    const size_t pixels = size_t(width) * height;
    for (int shot = 1; shot < 3; ++shot)
        EXPECT_LT(pixels / 2, CountUnlike(shots[0][shot].pixels, kFogColour))
            << "the forest covers most of shot " << shot + 1;
    // The first shot's camera glides along its path between 5 s and 9 s.
    EXPECT_LT(pixels / 20, CountChanged(shots[0][1].pixels, shots[0][2].pixels)) << "the camera stands still";
    // At 1 s the fade is at sin(pi / 6) = 0.5.
    const double ratio = MeanBrightness(shots[0][0].pixels) / MeanBrightness(shots[0][1].pixels);
    EXPECT_NEAR(0.5, ratio, 0.5 * 0.15);

    const std::string log = ReadFile(m_Folder.File("Duskmere.log"));
    EXPECT_NE(std::string::npos,
              FindInOrder(log, {"Duskmere 3D Screensaver 1.1 (", "Build Hash: duskmere_2", "Using device:",
                                "Loading scene...", "Init cameras", "Init skybox", "Loading Skybox.sss",
                                "Init sounds", "Init fireflies", "Camera Camera_", "Average FPS",
                                "Deleting resources completed"}))
        << log;
    // The scene's sounds on the null device: the ambient loop loaded at its set-up step.
    EXPECT_NE(std::string::npos, FindInOrder(log, {"Init sounds", "Loading sound ambient01.ogg"})) << log;
    EXPECT_EQ(std::string::npos, log.find("Warning: DirectSound init failed!")) << log;
    // The selector's first change comes with the first frame; its shot outlasts the run.
    const std::vector<CShotLine> changes = ShotLines(log);
    ASSERT_EQ(1u, changes.size()) << log;
    EXPECT_LT(changes[0].atSeconds, 0.1);
    EXPECT_GT(changes[0].lengthSeconds, 9.0);
    printf("First shot: %s, %.2f s\n", changes[0].camera.c_str(), changes[0].lengthSeconds);
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        // Known: Wine has no power policies; D3DX optimises no mesh of 65535 faces or more with
        // 16-bit indices (the ground keeps its order); the catalogue has no effect yet for some
        // map sets of the forest's materials (bump bark, the two-map ground, the pond); the
        // optional BASS library is not delivered.
        if (line.find("PM: GetCurrentPowerPolicies") != std::string::npos ||
            line.find("Loading bass library FAILED!") != std::string::npos ||
            line.find("FAILED to optimize mesh (parent object Ground) index buffer") != std::string::npos ||
            line.find("FAILED to find suitable effect") != std::string::npos)
            continue;
        for (const char* unwanted : {"FAILED", "Error", "ERROR", "Can't translate", "Loading index:"})
            EXPECT_EQ(std::string::npos, line.find(unwanted)) << line;
    }

    // One forest picture for people to look at.
    if (const char* output = getenv("DUSKMERE_TEST_OUTPUT"))
    {
        CreateDirectoryA(output, nullptr);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(D3D_OK, device.Device()->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8,
                                                                       D3DPOOL_SCRATCH, &surface, nullptr));
        EXPECT_EQ(D3D_OK, D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, m_Folder.File("Duskmere02.jpg").c_str(),
                                                   nullptr, D3DX_FILTER_NONE, 0, nullptr));
        const std::string picture = std::string(output) + "/renderer-forest-5s.png";
        EXPECT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(picture.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr));
        surface->Release();
    }
}

// How a testing-mode run films a chosen group: a copy of the program whose two built-in files
// start the show with that group (group 1 leaves the control file's line as it is).
TEST(RendererGroups, ACopyStartingWithOneGroupFilmsThatGroupFirst)
{
    for (int group : {6, 1})
    {
        CTempFolder folder;
        const std::wstring program = RendererFilmingGroup(folder.Path(), group);
        ASSERT_FALSE(program.empty()) << group;
        CMakerKeyValue logs("LogsRootDir", folder.Path());
        std::string output;
        ASSERT_EQ(0u, RunProgramInFolder(program, L"/TESTINGMODE=1,1,1", folder.Path(),
                                         folder.Path() + "\\output.txt", output));
        const std::vector<CShotLine> shots = ShotLines(ReadFile(folder.File("Duskmere.log")));
        ASSERT_EQ(1u, shots.size()) << group;
        EXPECT_EQ(group, shots[0].group) << shots[0].camera;
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder.File("Duskmere01.jpg").c_str()));
        EXPECT_TRUE(DeleteFileW(program.c_str())) << "the copy lets go of its file";
    }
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
