// The debug overlay, the object-information registry, the screen-space rectangles and the gamma
// ramp, on the program's real device.
#include "DrawingTestSupport.h"
#include "GraphicsTest.h"
#include "RecordingDevice.h"
#include "TempFolder.h"

#include "Graphics/CachedText.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/Font.h"
#include "Graphics/Gamma.h"
#include "Graphics/ObjectInformation.h"
#include "Graphics/StateManager.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <iterator>
#include <memory>

namespace
{
// Two kinds of check run here: geometry, registry and gamma curve tests compare values in memory,
// while drawing tests render a frame and compare the pixels or device states read back. The
// overlay and the object registry are shared by the whole process, so the fixture clears the
// overlay before each of its tests, and the registry test counts from the objects already listed.
// The device is shared too, so tests that bind a texture of their own take it off stage 0 again.
const D3DCOLOR kBlack = 0xFF000000;

// The overlay, made the first time with "NewFont.fnt" in the working folder, as the renderer
// finds it beside itself.
CDebugInfo* Overlay()
{
    // The lambda runs on the first call alone; later calls return the same pointer and touch
    // neither the device nor the folder.
    static CDebugInfo* const overlay = []
    {
        BindDrawingDevice();
        CTempFolder folder;
        const std::string font = ResourceBytes("NEWFONT.FNT");
        folder.Write("NewFont.fnt", font);
        char previous[MAX_PATH];
        GetCurrentDirectoryA(sizeof(previous), previous);
        SetCurrentDirectoryA(folder.Path().c_str());
        // The font is found through the current directory, so the overlay has to be made while
        // that is the temporary folder. The old directory comes back before the folder object goes
        // out of scope, as Windows does not remove a directory that is a process's current one.
        CDebugInfo* made = CDebugInfo::Instance();
        SetCurrentDirectoryA(previous);
        return made;
    }();
    return overlay;
}

void ExpectNear(const D3DXVECTOR3& expected, const CDebugVertex& vertex, const char* what)
{
    // The tolerance takes up the rounding of normalised directions; the label tells which vertex
    // of a list was off.
    EXPECT_NEAR(expected.x, vertex.position.x, 1e-6f) << what;
    EXPECT_NEAR(expected.y, vertex.position.y, 1e-6f) << what;
    EXPECT_NEAR(expected.z, vertex.position.z, 1e-6f) << what;
}

class DebugInfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so no test goes on without a
        // device. Binding comes before the overlay is first asked for.
        ASSERT_TRUE(DrawingDevice().IsValid());
        BindDrawingDevice();
        Overlay()->Clear();
    }
};
} // namespace

TEST(DebugVertex, ColoursBecomeD3DColorsChannelByChannel)
{
    EXPECT_EQ(0xFFFF0000u, MakeDebugVertex(D3DXVECTOR3(0, 0, 0), D3DXCOLOR(1, 0, 0, 1)).colour);
    // Channels are clamped to 0..1 first: 2 becomes 0xFF and -1 becomes 0. Alpha 0.5 is 127.5 of
    // 255 and gives 0x80.
    EXPECT_EQ(0x80FF0000u, MakeDebugVertex(D3DXVECTOR3(0, 0, 0), D3DXCOLOR(2, -1, 0, 0.5f)).colour);
    // Rounding is to the nearest step: red 0.001 x 255 = 0.255 gives 0, green 0.002 x 255 = 0.51
    // gives 1, and alpha 0.003 x 255 = 0.765 gives 1.
    EXPECT_EQ(0x01000180u,
              MakeDebugVertex(D3DXVECTOR3(0, 0, 0), D3DXCOLOR(0.001f, 0.002f, 0.5f, 0.003f)).colour);
    EXPECT_EQ(D3DXVECTOR3(1, 2, 3), MakeDebugVertex(D3DXVECTOR3(1, 2, 3), D3DXCOLOR(0, 0, 0, 0)).position);
}

TEST_F(DebugInfoTest, LinesAppendTwoVerticesEachWithRunningIndices)
{
    CDebugInfo* overlay = Overlay();
    overlay->AddLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXCOLOR(1, 1, 1, 1));
    overlay->AddLine(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1), D3DXCOLOR(1, 0, 0, 1));
    EXPECT_EQ(4u, overlay->GetLines().vertices.size());
    // The second line's indices go on from the vertices already there, 2 and 3, so one indexed
    // draw can take the whole list.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), overlay->GetLines().indices);
    EXPECT_EQ(0xFFFF0000u, overlay->GetLines().vertices[3].colour);
    overlay->AddTriangle(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0),
                         D3DXCOLOR(1, 1, 1, 1));
    // Triangles have a list of their own: its indices start at 0 although four line vertices
    // exist.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), overlay->GetTriangles().indices);

    const size_t capacity = overlay->GetLines().vertices.capacity();
    overlay->Clear();
    EXPECT_TRUE(overlay->GetLines().vertices.empty());
    EXPECT_TRUE(overlay->GetTriangles().indices.empty());
    EXPECT_EQ(capacity, overlay->GetLines().vertices.capacity()); // kept for the next frame
}

TEST_F(DebugInfoTest, ArrowsAreACrossHeadOneUnitBeyondTheEndAndAThinShaft)
{
    struct
    {
        // u and w are the unit side vectors expected for the direction d from "from" to "to". They
        // fit u = d x (0, 0, 1) and w = d x u: for d = (1, 0, 0) that is u = (0, -1, 0) and w =
        // (0, 0, -1). Along z the first product would be zero, so there u fits d x (0, 1, 0).
        D3DXVECTOR3 from, to, u, w;
    } const cases[] = {
        {{0, 0, 0}, {0, 0, 10}, {-1, 0, 0}, {0, -1, 0}}, // along z: the other side vector
        {{0, 0, 0}, {5, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {{1, 1, 1}, {1, 4, 1}, {1, 0, 0}, {0, 0, -1}},
    };
    for (const auto& test : cases)
    {
        CDebugInfo* overlay = Overlay();
        overlay->Clear();
        overlay->AddArrow(test.from, test.to, D3DXCOLOR(0, 1, 0, 1));
        const std::vector<CDebugVertex>& v = overlay->GetTriangles().vertices;
        // Two head triangles make 6 vertices, and two crossed shaft quads of two triangles each
        // make 12.
        ASSERT_EQ(18u, v.size());
        EXPECT_EQ(18u, overlay->GetTriangles().indices.size());
        D3DXVECTOR3 d = test.to - test.from;
        D3DXVec3Normalize(&d, &d);
        const D3DXVECTOR3 tip = test.to + d;
        // Half the shaft's width, a hair under 0.1, so the shaft is 0.2 wide against a head of 1.
        // In the first case the tip is (0, 0, 11) and the head's first base runs from x = 0.5 to x
        // = -0.5 at z = 10.
        const float s = 0.099999994f;
        const D3DXVECTOR3 expected[18] = {
            test.to - test.u / 2,   test.to + test.u / 2,   tip,
            test.to - test.w / 2,   test.to + test.w / 2,   tip,
            test.from - s * test.u, test.from + s * test.u, test.to + s * test.u,
            test.to + s * test.u,   test.to - s * test.u,   test.from - s * test.u,
            test.from - s * test.w, test.from + s * test.w, test.to + s * test.w,
            test.to + s * test.w,   test.to - s * test.w,   test.from - s * test.w,
        };
        for (int i = 0; i < 18; ++i)
            ExpectNear(expected[i], v[i], std::to_string(i).c_str());
        EXPECT_EQ(0xFF00FF00u, v[17].colour);
    }
}

TEST_F(DebugInfoTest, AnArrowWithoutLengthAddsNothing)
{
    // Equal ends give no direction to normalise, so there are no side vectors to build from. The
    // list is empty beforehand because SetUp cleared it.
    Overlay()->AddArrow(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(1, 2, 3), D3DXCOLOR(1, 1, 1, 1));
    EXPECT_TRUE(Overlay()->GetTriangles().vertices.empty());
}

TEST_F(DebugInfoTest, ConsoleNextLineReturnsToTheTopAtClear)
{
    CDebugInfo* overlay = Overlay();
    overlay->SetConsole(5, 40, 12);
    EXPECT_EQ(40, overlay->GetConsoleNextY());
    overlay->SetConsole(5, 60, 12);
    overlay->Clear();
    // Clear goes back to the top set last, 60, and not to the earlier 40.
    EXPECT_EQ(60, overlay->GetConsoleNextY());
}

TEST_F(DebugInfoTest, ProjectionGivesViewportPixelsAndTheSideOfTheCamera)
{
    CStateManager* states = CStateManager::Instance();
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 640.0f / 480.0f, 1.0f, 100.0f);
    // ProjectToScreen is given the point alone, so the matrices have to be in force in the state
    // manager before it is called.
    states->SetTransform(D3DTS_VIEW, view);
    states->SetTransform(D3DTS_PROJECTION, projection);

    const D3DXVECTOR3 centre = ProjectToScreen(at);
    EXPECT_NEAR(320.0f, centre.x, 1e-3f);
    EXPECT_NEAR(240.0f, centre.y, 1e-3f);
    EXPECT_GT(centre.z, 0.0f);
    EXPECT_LT(ProjectToScreen(D3DXVECTOR3(0, 0, -20)).z, 0.0f); // behind the eye
    // At distance 10 with a 90-degree vertical field, y = 10 is the top edge and x = 10 x aspect the right.
    const D3DXVECTOR3 corner = ProjectToScreen(D3DXVECTOR3(10 * 640.0f / 480.0f, 10, 0));
    // The view is 10 x 4/3 = 13.33 units to each side at this depth, so the point lies on the
    // right edge, pixel 640. Screen y runs downwards, which puts the top edge at 0.
    EXPECT_NEAR(640.0f, corner.x, 1e-2f);
    EXPECT_NEAR(0.0f, corner.y, 1e-2f);
}

TEST_F(DebugInfoTest, ImmediateTextIsOnTheTargetBeforeTheCallReturns)
{
    CDebugInfo* overlay = Overlay();
    ASSERT_NE(nullptr, overlay->m_Font.GetTexture()) << "the overlay found no font";
    BeginFrame(kBlack);
    overlay->AddText(30, 50, "Label 42", D3DXCOLOR(1, 1, 0, 1), true);
    overlay->AddText(30, 150, "queued, not drawn", D3DXCOLOR(1, 1, 1, 1), false);
    EndFrame();
    // Read after EndFrame, with the queued label never drawn: had it reached the target at y =
    // 150, the ink's bottom would lie below the one line allowed here.
    const CInk ink = FindInk(DrawingDevice().ReadBackBuffer(), kBlack);
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.left, 30);
    EXPECT_LE(ink.left, 34);
    EXPECT_GE(ink.top, 50);
    EXPECT_LE(ink.bottom, 50 + overlay->m_Font.GetLineHeight());
    // The text starts at x = 30; the extra pixel is slack for the measured width.
    EXPECT_LE(ink.right, 31 + overlay->m_QueuedText.MeasureText("Label 42", 1.0f));
    EXPECT_GT(ink.pixels, 100);
}

namespace
{
// The least an object needs to be listed. It does no registering itself, so what the test sees in
// the registry is the work of the base class.
class CTestObject : public CObjectInformation
{
public:
    explicit CTestObject(const char* name) : m_Name(name) {}
    const std::string& GetName() const override { return m_Name; }
    uint32_t GetVertexCount() const override { return 0; }
    uint32_t GetTriangleCount() const override { return 0; }
    const D3DXVECTOR3* GetPosition() const override { return &m_Position; }
    bool HitTest(uint32_t, uint32_t, float*) override { return false; }
    bool IsVisible() const override { return true; }

private:
    std::string m_Name;
    D3DXVECTOR3 m_Position = {0, 0, 0};
};

// Names in list order, skipping the first "from" objects, which were there before the test.
std::vector<std::string> ListedNames(size_t from)
{
    std::vector<std::string> names;
    const std::vector<CObjectInformation*>& objects = CObjectInformationManager::Instance()->GetObjects();
    for (size_t i = from; i < objects.size(); ++i)
        names.push_back(objects[i]->GetName());
    return names;
}
} // namespace

TEST(ObjectInformation, ObjectsAreListedFromConstructionToDestruction)
{
    const size_t start = CObjectInformationManager::Instance()->GetObjects().size();
    auto first = std::make_unique<CTestObject>("first");
    auto second = std::make_unique<CTestObject>("second");
    auto third = std::make_unique<CTestObject>("third");
    EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), ListedNames(start));
    second.reset();
    EXPECT_EQ((std::vector<std::string>{"first", "third"}), ListedNames(start));
    {
        // A copy is an object of its own and is listed at the end under the same name. It leaves
        // the list at the closing brace, and the original stays.
        CTestObject copy(*first);
        EXPECT_EQ((std::vector<std::string>{"first", "third", "first"}), ListedNames(start));
    }
    CTestObject stranger("stranger");
    CObjectInformationManager::Instance()->Unregister(&stranger);
    CObjectInformationManager::Instance()->Unregister(&stranger); // not listed: nothing changes
    EXPECT_EQ((std::vector<std::string>{"first", "third"}), ListedNames(start));
    first.reset();
    third.reset();
    // The stranger is still alive here but was taken off the list by hand, so the count is back at
    // its start.
    EXPECT_EQ(start, CObjectInformationManager::Instance()->GetObjects().size());
}

// ---------------------------------------------------------------------------------------------
// Screen-space rectangles

namespace
{
// A texture of 2 x 2 texels: red, green / blue, white (opaque unless alpha is given).
IDirect3DTexture9* QuadrantTexture(BYTE alpha = 0xFF)
{
    // The caller owns the returned reference and has to release it; null means that creation
    // failed.
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(DrawingDevice().Device()->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                                       nullptr)))
        return nullptr;
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    const DWORD colour = DWORD(alpha) << 24;
    // The second row is found through Pitch, as a row may take more than its 2 x 4 = 8 bytes.
    DWORD* rows[2] = {static_cast<DWORD*>(locked.pBits),
                      reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + locked.Pitch)};
    rows[0][0] = colour | 0xFF0000;
    rows[0][1] = colour | 0x00FF00;
    rows[1][0] = colour | 0x0000FF;
    rows[1][1] = colour | 0xFFFFFF;
    texture->UnlockRect(0);
    return texture;
}
} // namespace

TEST_F(DebugInfoTest, CopyRectCoversTheTargetTexelForTexel)
{
    IDirect3DTexture9* texture = QuadrantTexture();
    ASSERT_NE(nullptr, texture);
    CStateManager* states = CStateManager::Instance();
    states->PushStates(); // the copy's states stay in force; the test puts them back
    BeginFrame(kBlack);
    DXUtil::DrwaRect(DrawingDevice().Device(), 640, 480, texture);
    EndFrame();
    states->PopStates();
    // A bound texture is held by the device too, so it is taken off the stage before the test
    // gives up its own reference.
    DrawingDevice().Device()->SetTexture(0, nullptr);
    texture->Release();

    const CPixels pixels = DrawingDevice().ReadBackBuffer();
    // Each texel covers 320 x 240 pixels. Column 319 must still be pure red and column 320 pure
    // green, so a shift of one pixel or a blend between texels would show.
    EXPECT_EQ(0xFF0000u, pixels.RgbAt(0, 0));
    EXPECT_EQ(0xFF0000u, pixels.RgbAt(319, 239));
    EXPECT_EQ(0x00FF00u, pixels.RgbAt(639, 0));
    EXPECT_EQ(0x00FF00u, pixels.RgbAt(320, 0));
    EXPECT_EQ(0x0000FFu, pixels.RgbAt(0, 479));
    EXPECT_EQ(0xFFFFFFu, pixels.RgbAt(639, 479));
    DXUtil::DrwaRect(nullptr, 640, 480, nullptr); // no device: nothing
}

TEST_F(DebugInfoTest, TexturedRectScalesTheTextureAlpha)
{
    IDirect3DTexture9* texture = QuadrantTexture();
    ASSERT_NE(nullptr, texture);
    BeginFrame(kBlack);
    DXUtil::DrawTexturedRect(DrawingDevice().Device(), 100, 100, 300, 300, texture, 128, D3DBLEND_SRCALPHA,
                             D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
    // Alpha 0 with the grey-fade pair leaves the target almost as it was.
    DXUtil::DrawTexturedRect(DrawingDevice().Device(), 0, 0, 50, 50, texture, 0, D3DBLEND_DESTCOLOR,
                             D3DBLEND_SRCCOLOR, true, 0xFFFFFFFF);
    EndFrame();
    const CPixels pixels = DrawingDevice().ReadBackBuffer();
    // Opaque red at alpha 128 over black gives 255 x 128 / 255 = 128, or 0x80; green and blue stay
    // 0. The point (250, 250) lies in the white texel, where blue is read instead.
    EXPECT_NEAR(0x80, static_cast<int>(pixels.RgbAt(150, 150) >> 16), 2); // red at half alpha
    EXPECT_EQ(0u, pixels.RgbAt(150, 150) & 0xFFFF);
    EXPECT_NEAR(0x80, static_cast<int>(pixels.RgbAt(250, 250) & 0xFF), 2);
    EXPECT_EQ(0u, pixels.RgbAt(99, 150));
    // This blend pair gives source x target + target x source, which is 0 on black whatever the
    // texture holds.
    EXPECT_EQ(0u, pixels.RgbAt(10, 10)); // black stays black
    texture->Release();
    DrawingDevice().Device()->SetTexture(0, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Gamma

TEST(GammaRamp, CurvesTruncateTowardZero)
{
    EXPECT_EQ(128, GammaRampScale(256, 0.5));
    // 32767.5 loses its fraction instead of being rounded up.
    EXPECT_EQ(32767, GammaRampScale(65535, 0.5));
    // An argument of 2.0 acts as a square root: 0x8000 is about half the range, its root about
    // 0.707 of full scale, cut to 46340. Both ends, 0 and 65535, stay fixed.
    EXPECT_EQ(46340, GammaRampPower(0x8000, 2.0));
    EXPECT_EQ(65407, GammaRampPower(0xFF00, 2.0));
    EXPECT_EQ(65535, GammaRampPower(65535, 2.0));
    EXPECT_EQ(0, GammaRampPower(0, 2.0));
}

TEST(GammaRamp, CurvesRunOverTheSavedRampFromEntry2)
{
    D3DGAMMARAMP saved;
    for (int i = 0; i < 256; ++i)
    {
        saved.red[i] = static_cast<WORD>(i * 257);
        // The three channels differ, so a swapped channel or a ramp computed from the index
        // instead of the saved values would fail.
        saved.green[i] = static_cast<WORD>(i * 256 + 7); // not the identity: kept exactly
        saved.blue[i] = static_cast<WORD>(65535 - i * 257);
    }
    const D3DGAMMARAMP ramp = MakeGammaRamp(saved, 0.5, GammaRampScale);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(saved.red[i], ramp.red[i]);
        EXPECT_EQ(saved.green[i], ramp.green[i]);
        EXPECT_EQ(saved.blue[i], ramp.blue[i]);
    }
    for (int i = 2; i < 256; ++i)
    {
        // Integer division cuts as the curve does: entry 3 is 771, and both ways give 385.
        EXPECT_EQ(static_cast<WORD>(i * 257 / 2), ramp.red[i]) << i;
        EXPECT_EQ(static_cast<WORD>((i * 256 + 7) / 2), ramp.green[i]) << i;
        EXPECT_EQ(static_cast<WORD>((65535 - i * 257) / 2), ramp.blue[i]) << i;
    }
    // Only the low 16 bits of a curve's result are kept.
    const D3DGAMMARAMP doubled = MakeGammaRamp(saved, 2.0, GammaRampScale);
    // 255 x 257 x 2 = 131070, or 0x1FFFE, of which 0xFFFE remains.
    EXPECT_EQ(static_cast<WORD>(255 * 257 * 2), doubled.red[255]);
}

TEST_F(DebugInfoTest, TheDevicesRampIsReadOnceAndPutBack)
{
    // Wine's windowed swap chains keep no ramp, so the calls are counted, not their values.
    CRecordingDevice recording(DrawingDevice().Device());
    // The first call reads the device's ramp and the second does without reading, so its curve
    // cannot be laid over the first one's result. Restoring is one more write, the third, again
    // without a read.
    SetDeviceGammaRamp(&recording, 0.5, GammaRampScale);
    SetDeviceGammaRamp(&recording, 2.0, GammaRampPower);
    EXPECT_EQ(1u, recording.Count("GetGammaRamp"));
    EXPECT_EQ(2u, recording.Count("SetGammaRamp"));
    RestoreDeviceGammaRamp(&recording);
    EXPECT_EQ(3u, recording.Count("SetGammaRamp"));
    EXPECT_EQ(1u, recording.Count("GetGammaRamp"));
}

// ---------------------------------------------------------------------------------------------
// States

TEST_F(DebugInfoTest, DrawingRoutinesPutBackTheStatesTheyChange)
{
    Font font;
    const std::string bytes = ResourceBytes("NEWFONT.FNT");
    ASSERT_TRUE(font.LoadFromMemory(bytes.data(), bytes.size()));
    CachedText text(&font);
    text.AddText("states", D3DXVECTOR2(10, 10), D3DXCOLOR(1, 1, 1, 1), 1.0f);
    IDirect3DDevice9* device = DrawingDevice().Device();
    const std::function<void()> draws[] = {
        [&] { text.Draw(); },
        [] { Font::DrawRect(1, 1, 20, 20, D3DXCOLOR(1, 0, 0, 0.5f)); },
        [&]
        {
            DXUtil::DrawTexturedRect(device, 0, 0, 64, 64, nullptr, 128, D3DBLEND_DESTCOLOR,
                                     D3DBLEND_SRCCOLOR, true, 0xFFFFFFFF);
        },
    };
    // The draw after each routine sees the default table again, which the routines all change.
    const D3DRENDERSTATETYPE renderStates[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,     D3DRS_DESTBLEND,
                                               D3DRS_ZENABLE,          D3DRS_LIGHTING,     D3DRS_CULLMODE,
                                               D3DRS_ALPHATESTENABLE,  D3DRS_TEXTUREFACTOR};
    const D3DTEXTURESTAGESTATETYPE stageStates[] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_ALPHAOP};
    const auto snapshot = [&]
    {
        std::vector<DWORD> values;
        DWORD value = 0;
        // The comma runs the getter first, which fills value, and then passes value on.
        for (D3DRENDERSTATETYPE state : renderStates)
            values.push_back((device->GetRenderState(state, &value), value));
        for (DWORD stage = 0; stage < 3; ++stage)
            for (D3DTEXTURESTAGESTATETYPE type : stageStates)
                values.push_back((device->GetTextureStageState(stage, type, &value), value));
        for (D3DSAMPLERSTATETYPE type : {D3DSAMP_MAGFILTER, D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV})
            values.push_back((device->GetSamplerState(0, type, &value), value));
        return values;
    };
    // What the next draw sees, read on the device after one.
    DrawPoint(device);
    const std::vector<DWORD> before = snapshot();
    for (size_t i = 0; i < std::size(draws); ++i)
    {
        BeginFrame(kBlack);
        draws[i]();
        // Without this draw the snapshot could still show the routine's own states; what counts is
        // what the next draw works with.
        DrawPoint(device);
        EndFrame();
        // The number names the routine at fault: 0 is the cached text, 1 the plain rectangle, 2
        // the textured one.
        EXPECT_EQ(before, snapshot()) << "draw " << i;
    }
    device->SetTexture(0, nullptr);
}
