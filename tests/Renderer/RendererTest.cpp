// The renderer program run under Wine as the shell or a user starts it: testing mode with its
// forest pictures (fade, a moving camera, same pixels in every run) and log with its shots, a
// folder where nothing can be written, a second instance taking over from a stuck first one (and
// leaving other programs alone), the missing-resource message, and expression files whose bad lines
// are skipped. Also the scene's colour, fade and sky projection rules.
#include "CurrentDirectory.h"
#include "MakerKeyValue.h"
#include "PinnedGraphicsQuality.h"
#include "RendererProgram.h"
#include "TempFolder.h"

#include "../../apps/renderer/Duskmere.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
const CPinnedGraphicsQuality g_Quality;

// The forest drawn through the effect catalogue on a software rasteriser takes its time on a
// loaded machine.
constexpr DWORD kRunMilliseconds = 300000;

// Runs the renderer in the folder (its pictures go to the working folder); the exit code.
DWORD RunRenderer(const std::string& folder, const std::string& arguments, std::string* errors = nullptr)
{
    std::string output;
    const DWORD exitCode =
        RunProgramInFolder(RendererPath(), Wide(arguments), folder, folder + "\\output.txt", output, kRunMilliseconds);
    if (errors)
        *errors = output;
    return exitCode;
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

// A program file's section table: the file alignment and each section's name and place in the file.
struct CProgramSections
{
    DWORD fileAlignment = 0;
    std::vector<std::pair<std::string, DWORD>> sections;
};

CProgramSections ReadSections(const std::wstring& path)
{
    std::ifstream file(std::string(path.begin(), path.end()), std::ios::binary);
    IMAGE_DOS_HEADER dos = {};
    IMAGE_NT_HEADERS64 nt = {};
    file.read(reinterpret_cast<char*>(&dos), sizeof(dos));
    file.seekg(dos.e_lfanew);
    file.read(reinterpret_cast<char*>(&nt), sizeof(nt));
    CProgramSections program;
    if (!file || nt.Signature != IMAGE_NT_SIGNATURE)
        return program;
    program.fileAlignment = nt.OptionalHeader.FileAlignment;
    std::vector<IMAGE_SECTION_HEADER> headers(nt.FileHeader.NumberOfSections);
    file.seekg(dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader);
    file.read(reinterpret_cast<char*>(headers.data()), std::streamsize(headers.size() * sizeof(headers[0])));
    const std::streamoff strings = std::streamoff(nt.FileHeader.PointerToSymbolTable) + 18 * nt.FileHeader.NumberOfSymbols;
    for (const IMAGE_SECTION_HEADER& header : headers)
    {
        const char* shortName = reinterpret_cast<const char*>(header.Name);
        std::string name(shortName, strnlen(shortName, IMAGE_SIZEOF_SHORT_NAME));
        if (name.size() > 1 && name[0] == '/') // a long name, in the string table
        {
            char longName[64] = {};
            file.clear();
            file.seekg(strings + std::stoll(name.substr(1)));
            file.read(longName, sizeof(longName) - 1);
            name = longName;
        }
        program.sections.emplace_back(name, header.PointerToRawData);
    }
    return program;
}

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
    // The selector's first change comes with the first frame; its shot outlasts the run.
    const std::vector<CShotLine> changes = ShotLines(log);
    ASSERT_EQ(1u, changes.size()) << log;
    EXPECT_LT(changes[0].atSeconds, 0.1);
    EXPECT_GT(changes[0].lengthSeconds, 9.0);
    printf("First shot: %s, %.2f s\n", changes[0].camera.c_str(), changes[0].lengthSeconds);
    // The scene's sounds on the null device: the ambient loop loaded at its set-up step.
    EXPECT_NE(std::string::npos, FindInOrder(log, {"Init sounds", "Loading sound ambient01.ogg"})) << log;
    EXPECT_EQ(std::string::npos, log.find("Warning: DirectSound init failed!")) << log;
    // The scene's features in their set-up order.
    EXPECT_NE(std::string::npos, FindInOrder(log, {"Init skybox", "Init leaves", "Init sounds", "Init sun rays",
                                                   "Init multimaterials", "Init fireflies", "InitEffects"}))
        << log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        // Known: Wine has no power policies; the optional BASS library is not delivered.
        if (line.find("PM: GetCurrentPowerPolicies") != std::string::npos ||
            line.find("Loading bass library FAILED!") != std::string::npos)
            continue;
        for (const char* unwanted : {"FAILED", "Error", "ERROR", "Can't translate", "Loading index:"})
            EXPECT_EQ(std::string::npos, line.find(unwanted)) << line;
    }

    // One forest picture for people to look at.
    EXPECT_FALSE(device.LoadPicture(m_Folder.File("Duskmere02.jpg").c_str(), "renderer-forest-5s.png").argb.empty());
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

// Expression files that exhausted the stack or backtracked for ever: a leaves file with a line
// of 100,000 characters, and beside the program a list of unblended objects holding a line that
// backtracks, a zero-filled line and a backreference. Each bad line is logged and skipped, and
// the show starts.
// The delivered program is mapped by the loader instead of read into memory (its sections lie on
// page boundaries in the file too) and carries only a link to its debug information, which lies
// beside it for crash dumps.
TEST(RendererFiles, TheProgramIsPageAlignedWithItsDebugInformationBesideIt)
{
    const CProgramSections program = ReadSections(RendererPath());
    ASSERT_FALSE(program.sections.empty());
    EXPECT_EQ(4096u, program.fileAlignment);
    bool linked = false;
    for (const auto& [name, offset] : program.sections)
    {
        EXPECT_EQ(0u, offset % 4096) << name;
        EXPECT_NE(0u, name.rfind(".debug", 0)) << name << " left in the program";
        linked |= name == ".gnu_debuglink";
    }
    EXPECT_TRUE(linked);
    bool debugInformation = false;
    for (const auto& [name, offset] : ReadSections(RendererPath() + L".debug").sections)
        debugInformation |= name == ".debug_info";
    EXPECT_TRUE(debugInformation) << "the debug file beside the program";
}

TEST(RendererFiles, HostileExpressionLinesAreSkippedWithTheirLogLines)
{
    CTempFolder folder;
    const std::wstring program = Wide(folder.Path() + "\\Duskmere 3D Screensaver.exe");
    ASSERT_TRUE(CopyFileW(RendererPath().c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(EditResourceLine(program, MAKEINTRESOURCEA(10), "LEAVES.TXT", "Fern.*",
                                 std::string(100000, 'F') + "\nFern.*"));
    ASSERT_TRUE(folder.Write("alphablend_disable.txt",
                             "Ground\n(.*)*(.*)*(.*)*x\n" + std::string(100000, '\0') + "\n(Rock)\\1\nRock.*"));
    CMakerKeyValue logs("LogsRootDir", folder.Path());
    std::string output;
    const auto start = GetTickCount64();
    const DWORD exitCode = RunProgramInFolder(program, L"/TESTINGMODE=1,1,1", folder.Path(), folder.File("output.txt"),
                                              output, kRunMilliseconds);
    printf("The run with hostile expression lines took %.1f s\n", double(GetTickCount64() - start) / 1000);
    const std::string log = ReadFile(folder.File("Duskmere.log"));
    ASSERT_EQ(0u, exitCode) << output << log.substr(0, 20000);
    EXPECT_NE(std::string::npos,
              FindInOrder(log, {"Init cameras",
                                "Error: line 3 of \"alphablend_disable.txt\" has 100000 characters, more than 1024: "
                                "skipped",
                                "alphablend_disable.txt: \"(Rock)\\1\" is no regular expression: skipped",
                                "Init leaves",
                                "Error: line 3 of \"Leaves.txt\" has 100000 characters, more than 1024: skipped",
                                "\tAdding group Fern", "Init fireflies", "Camera Camera_"}))
        << log.substr(0, 20000);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder.File("Duskmere01.jpg").c_str()));
    EXPECT_TRUE(DeleteFileW(program.c_str())) << "the copy lets go of its file";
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
