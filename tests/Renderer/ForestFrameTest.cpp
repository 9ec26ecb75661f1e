// The renderer's own frame of the forest, started as the renderer starts it (full screen, its
// resources and the files beside it, testing mode) on the real device behind the recording one,
// its clock standing after the start-up fade: every draw of the frame sees the states, textures,
// shaders, transforms, material, lights and shader constants recorded for it in
// fixtures/forest-frame-states.txt. A draw that sees anything else is reported with what
// changed, and the whole record of the frame is written to the test output folder: when the
// change is meant, that file becomes the new fixture.
#include "DrawStates.h"
#include "Duskmere.h"
#include "PinnedGraphicsQuality.h"
#include "RecordingDirect3D.h"
#include "Utils/LanguageTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace
{
// The quality the fixture was recorded at, whatever the device counts as.
const CPinnedGraphicsQuality g_Quality;
const float kSceneSeconds = 10.0f; // the start-up fade is over

CRecordingDirect3D* g_Direct3D = nullptr;

IDirect3D9* WINAPI HandOutRecordingDirect3D(UINT)
{
    return g_Direct3D;
}

// The renderer on the recording device, its clock standing; one frame as its run loop draws it.
class ForestFrame : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        IDirect3D9* real = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(nullptr, real);
        g_Direct3D = new CRecordingDirect3D(real); // owns real
        g_CreateDirect3D = HandOutRecordingDirect3D;
        if (LoadLanguageTable("", 111)) // as the renderer's entry point has it
            SelectLanguage("en");
        // Testing mode: the deterministic clock, and random choices not seeded from the time.
        s_App = new CDuskmere("/TESTINGMODE=1,1,1");
        ASSERT_GE(s_App->Create(GetModuleHandleA(nullptr)), 0);
        ASSERT_NE(nullptr, g_Direct3D->LastDevice());
        ASSERT_NE(nullptr, s_App->m_pMainScene);
        s_App->m_GlobalTimer->SetSpeed(0);
        s_App->m_GlobalTimer->SetTime(kSceneSeconds);
    }
    static void TearDownTestSuite()
    {
        if (s_App)
            s_App->Cleanup();
        delete s_App;
        s_App = nullptr;
        g_CreateDirect3D = Direct3DCreate9;
        delete g_Direct3D;
        g_Direct3D = nullptr;
    }

    // What the message loop dispatches between frames, then one frame presented.
    static bool Frame()
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message != WM_QUIT)
            {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        if (!s_App->m_pd3dDevice || s_App->CheckDeviceAndRender() < 0)
            return false;
        s_App->PresentFrame();
        return true;
    }

    // One frame with the state of each of its draws read back.
    static std::vector<CDrawState> RecordFrame()
    {
        CRecordingDevice& recorder = *g_Direct3D->LastDevice();
        std::vector<CDrawState> draws;
        CDrawStateReader reader;
        recorder.m_BeforeDraw = [&](IDirect3DDevice9* device, const char* call, UINT primitives)
        { draws.push_back(reader.Read(device, std::string(call) + " " + std::to_string(primitives))); };
        const bool drawn = Frame();
        recorder.m_BeforeDraw = nullptr;
        EXPECT_TRUE(drawn) << "the renderer closed or failed to draw the frame";
        return draws;
    }

    static CDuskmere* s_App;
};

CDuskmere* ForestFrame::s_App = nullptr;

} // namespace

TEST_F(ForestFrame, EveryDrawSeesTheStatesRecordedForIt)
{
    ASSERT_TRUE(Frame() && Frame()) << "the first frames make what the later ones keep";
    CRecordingDevice& recorder = *g_Direct3D->LastDevice();
    recorder.Forget();
    const std::vector<CDrawState> actual = RecordFrame();
    ASSERT_GT(actual.size(), 100u) << "the forest is drawn";
    // The state cache keeps what it sent: the frame reads none of it back from the device.
    for (const char* read : {"GetRenderState", "GetTextureStageState", "GetSamplerState", "GetTransform",
                             "GetMaterial", "GetClipPlane", "GetVertexShader", "GetPixelShader"})
        EXPECT_EQ(0u, recorder.Count(read)) << read;
    const std::string text = WriteDrawStates(actual);
    if (const char* output = getenv("DUSKMERE_TEST_OUTPUT"))
        std::ofstream(std::string(output) + "/forest-frame-states.txt", std::ios::binary) << text;
    EXPECT_EQ(actual.size(), ReadDrawStates(text).size()) << "the record reads back";

    const std::vector<CDrawState> expected = LoadDrawStates(DUSKMERE_FRAME_STATES);
    ASSERT_FALSE(expected.empty()) << DUSKMERE_FRAME_STATES;
    for (const std::string& difference : CompareDrawStates(expected, actual, 40))
        ADD_FAILURE() << difference;
}

// After a device reset the cache knows again what the device holds: the frames after it draw
// with the states of the frames before it.
TEST_F(ForestFrame, TheFramesAfterADeviceResetSeeTheStatesOfTheFramesBefore)
{
    ASSERT_TRUE(Frame() && Frame());
    const std::vector<CDrawState> before = RecordFrame();
    ASSERT_GT(before.size(), 100u);
    CRecordingDevice& recorder = *g_Direct3D->LastDevice();
    recorder.Forget();
    ASSERT_EQ(0, s_App->RestoreDeviceObjects());
    ASSERT_EQ(1u, recorder.Count("Reset"));
    ASSERT_TRUE(Frame()) << "the first frame after the reset makes its resources again";
    for (const std::string& difference : CompareDrawStates(before, RecordFrame(), 40))
        ADD_FAILURE() << difference;
}
