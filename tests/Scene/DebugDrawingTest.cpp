// A geometry object's debug drawing on a real device, one picture each: its bounding box, its
// axes, its mesh as a wireframe and the mesh's normal, tangent and binormal vectors. The overlay
// only collects the lines, which no part of the product draws; the test draws them over the
// frame for the pictures.
#include "SceneDrawTest.h"

#include "Graphics/DebugInfo.h"
#include "Scene/Camera.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <map>

namespace
{
// The background has to differ from white and from pure red, green and blue, or CountColours would
// count empty pixels as lines.
constexpr D3DCOLOR kClear = 0xFF203040;

// Numbers of pixels by exact colour. The counts overlap: a white pixel adds to both white and
// changed.
struct CColourCounts
{
    size_t white = 0, red = 0, green = 0, blue = 0, changed = 0;
};

CColourCounts CountColours(const CPixels& pixels)
{
    CColourCounts counts;
    for (uint32_t argb : pixels.argb)
    {
        // The alpha byte is dropped, so 0xFFFFFFFF and 0x00FFFFFF both count as white.
        const uint32_t rgb = argb & 0xFFFFFF;
        counts.white += rgb == 0xFFFFFF;
        counts.red += rgb == 0xFF0000;
        counts.green += rgb == 0x00FF00;
        counts.blue += rgb == 0x0000FF;
        counts.changed += rgb != (kClear & 0xFFFFFF);
    }
    return counts;
}

class CDebugDrawingTest : public CSceneDrawTest
{
protected:
    void SetUp() override
    {
        CSceneDrawTest::SetUp();
        // The camera looks at (0.5, 0.5, 0.5), where TurnedPlacement puts the origin of the
        // object, from about 4.9 units away.
        auto* camera = new Camera(
            LookingCamera("Camera", D3DXVECTOR3(2.5f, -3.5f, 2.5f), D3DXVECTOR3(0.5f, 0.5f, 0.5f)));
        m_Scene->AddObject(camera);
        m_Scene->m_CurrentCamera = camera;
    }
    void TearDown() override
    {
        // The vector length and the overlay outlive the fixture, so a length of 0.75 or lines left
        // by one test would otherwise reach the next.
        SetDebugVectorsLength(0.01f);
        CDebugInfo::Instance()->Clear();
        CSceneDrawTest::TearDown();
    }

    // One frame of the scene with the lines the overlay collected drawn over it; its picture.
    CPixels DrawFrame(const char* picture)
    {
        // Emptied first, so that after the call Lines() holds this frame's lines alone; they stay
        // readable until the next frame or TearDown.
        CDebugInfo::Instance()->Clear();
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        m_Manager->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        m_Manager->SetRenderState(D3DRS_AMBIENT, 0xFF606060); // grey faces under the white lines
        DrawsOfOneFrame();
        // The scene's frame comes first because it fills the overlay; the lines then go out in a
        // BeginScene and EndScene pair of their own.
        m_Device->BeginScene();
        DrawCollectedLines();
        m_Device->EndScene();
        if (picture)
            SaveBackBufferPicture(m_TestDevice.Device(), picture);
        return m_TestDevice.ReadBackBuffer();
    }

    void DrawCollectedLines()
    {
        const std::vector<CDebugVertex>& lines = CDebugInfo::Instance()->GetLines().vertices;
        if (lines.empty())
            return;
        m_Manager->PushStates();
        // The collected vertices are already in world space, so the world matrix is the identity.
        // View and projection are not set here and stay as the scene's frame left them.
        m_Manager->SetTransform(D3DTS_WORLD, IdentityMatrix());
        // Without the depth test the lines show over the faces; lighting, fog and blending would
        // shift the exact colours CountColours looks for. The first pair is spelled out, with its
        // FALSE as a DWORD, because it fixes the list's element type for the braces after it.
        for (const auto& [state, value] : {std::pair{D3DRS_LIGHTING, DWORD(FALSE)},
                                           {D3DRS_ZENABLE, D3DZB_FALSE},
                                           {D3DRS_FOGENABLE, FALSE},
                                           {D3DRS_ALPHABLENDENABLE, FALSE},
                                           {D3DRS_ALPHATESTENABLE, FALSE},
                                           {D3DRS_FILLMODE, D3DFILL_SOLID}})
            m_Manager->SetRenderState(state, value);
        // Stage 0 passes the vertex colour and alpha through and stage 1 ends the chain, so a line
        // of 0xFFFF0000 arrives in the picture as pure red.
        m_Manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_Manager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        m_Manager->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        m_Manager->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        m_Manager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m_Device->SetTexture(0, nullptr);
        m_Device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        m_Device->SetVertexShader(nullptr);
        m_Device->SetPixelShader(nullptr);
        // Two vertices make a line, so the 24 of a box are 12 lines. This call is not a
        // DrawIndexedPrimitive and so does not enter the counts the tests check.
        m_Manager->DrawPrimitiveUP(D3DPT_LINELIST, UINT(lines.size() / 2), lines.data(), sizeof(CDebugVertex));
        m_Manager->PopStates();
    }

    static const std::vector<CDebugVertex>& Lines() { return CDebugInfo::Instance()->GetLines().vertices; }
};

// Tilted 20 degrees about X, turned 30 degrees about Z and lifted: no axis is the world's.
D3DXMATRIX TurnedPlacement()
{
    D3DXMATRIX tilt;
    D3DXMatrixRotationX(&tilt, D3DX_PI / 9);
    // Row vectors are multiplied from the left, so the tilt acts first, then the turn and the
    // lift.
    return tilt * Placement(0.5f, 0.5f, 0.5f, D3DX_PI / 6, 1.0f);
}
} // namespace

TEST_F(CDebugDrawingTest, TheBoundingBoxIsTwelveWhiteEdgesBetweenItsPlacedCorners)
{
    GeomObject* box = Add("Box", {BoxMesh(D3DXVECTOR3(0, 0, 0), 1)}, TurnedPlacement());
    box->m_DebugFlags = GeomObject::kDebugBox;
    const CPixels pixels = DrawFrame("debug-box.png");
    ASSERT_EQ(24u, Lines().size());
    // Line ends are keyed by their position in rounded thousandths, so that a corner reached along
    // three edges with small rounding differences is one key. Twelve edges have 24 ends, three for
    // each of the eight corners.
    std::map<std::vector<float>, int> ends;
    for (const CDebugVertex& vertex : Lines())
    {
        EXPECT_EQ(0xFFFFFFFFu, vertex.colour);
        ++ends[{std::round(vertex.position.x * 1000), std::round(vertex.position.y * 1000),
                std::round(vertex.position.z * 1000)}];
    }
    ASSERT_EQ(8u, ends.size()) << "eight corners";
    for (int i = 0; i < 8; ++i)
    {
        // The bits of i choose the signs: i = 5 is binary 101 and gives the corner (1, -1, 1).
        const D3DXVECTOR3 local(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
        D3DXVECTOR3 world;
        const D3DXMATRIX placement = TurnedPlacement();
        D3DXVec3TransformCoord(&world, &local, &placement);
        EXPECT_EQ(
            3, (ends[{std::round(world.x * 1000), std::round(world.y * 1000), std::round(world.z * 1000)}]))
            << "corner " << i << ": three edges meet";
    }
    EXPECT_GT(CountColours(pixels).white, 300u) << "the edges on the picture";

    // An object that is not drawn still shows its box.
    box->SetVisible(false, false);
    const CPixels hidden = DrawFrame(nullptr);
    EXPECT_EQ(0u, m_Device->Count("DrawIndexedPrimitive"));
    EXPECT_EQ(24u, Lines().size());
    EXPECT_GT(CountColours(hidden).white, 300u);
}

TEST_F(CDebugDrawingTest, TheAxesAreThirtyLongInRedGreenAndBlueAlongThePlacedAxes)
{
    GeomObject* box = Add("Box", {BoxMesh(D3DXVECTOR3(0, 0, 0), 1)}, TurnedPlacement());
    box->m_DebugFlags = GeomObject::kDebugAxes;
    const CPixels pixels = DrawFrame("debug-axes.png");
    ASSERT_EQ(6u, Lines().size());
    const D3DCOLOR colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    const D3DXMATRIX placement = TurnedPlacement();
    for (int axis = 0; axis < 3; ++axis)
    {
        // Each axis takes two vertices, start then end: axis 1 is at 2 and 3.
        const CDebugVertex& from = Lines()[2 * axis];
        const CDebugVertex& to = Lines()[2 * axis + 1];
        EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0.5f, 0.5f, 0.5f), from.position)) << axis;
        // A row of the placement is the direction it gives a local axis. The rows of a rotation
        // have length 1, so 30 times the row is a line of 30 units.
        EXPECT_TRUE(VectorsNear(from.position + 30.0f * RowOf(placement, axis), to.position)) << axis;
        EXPECT_EQ(colours[axis], from.colour) << axis;
        EXPECT_EQ(colours[axis], to.colour) << axis;
    }
    const CColourCounts counts = CountColours(pixels);
    EXPECT_GT(counts.red, 30u);
    EXPECT_GT(counts.green, 30u);
    EXPECT_GT(counts.blue, 30u);
}

TEST_F(CDebugDrawingTest, TheWireframeDrawsTheMeshsEdgesInWhite)
{
    GeomObject* box = Add("Box", {BoxMesh(D3DXVECTOR3(0, 0, 0), 1)}, TurnedPlacement());
    const CPixels solid = DrawFrame(nullptr);
    box->m_DebugFlags = GeomObject::kDebugWireframe;
    const CPixels wired = DrawFrame(nullptr);
    EXPECT_EQ(2u, m_Device->Count("DrawIndexedPrimitive")) << "the mesh, then its wireframe";
    EXPECT_TRUE(Lines().empty()) << "a mesh without normals has no vectors";
    ASSERT_EQ(solid.argb.size(), wired.argb.size());
    size_t differing = 0, white = 0;
    for (size_t i = 0; i < solid.argb.size(); ++i)
        if ((solid.argb[i] & 0xFFFFFF) != (wired.argb[i] & 0xFFFFFF))
        {
            ++differing;
            // The grey ambient light set in DrawFrame leaves the faces darker than white, so an
            // edge over a face shows as a difference.
            white += (wired.argb[i] & 0xFFFFFF) == 0xFFFFFF;
        }
    EXPECT_LT(0u, differing) << "edges over the faces";
    EXPECT_EQ(differing, white) << "nothing but white lines added";

    // An object that is not drawn shows the wireframe alone: every edge of its triangles.
    box->SetVisible(false, false);
    const CPixels alone = DrawFrame("debug-wireframe.png");
    EXPECT_EQ(1u, m_Device->Count("DrawIndexedPrimitive"));
    const CColourCounts counts = CountColours(alone);
    EXPECT_GT(counts.white, 500u);
    EXPECT_EQ(counts.white, counts.changed) << "white lines on the clear colour, no face";
}

TEST_F(CDebugDrawingTest, TheVectorsGoFromEachVertexAlongItsNormalTangentAndBinormal)
{
    // A quad of side 2 facing +Z, its texture coordinates along X and Y: tangent X, binormal Y.
    const std::vector<CTestVertex> quad = {{{-1, -1, 0}, {0, 0, 1}, 0, 0},
                                           {{1, -1, 0}, {0, 0, 1}, 1, 0},
                                           {{1, 1, 0}, {0, 0, 1}, 1, 1},
                                           {{-1, 1, 0}, {0, 0, 1}, 0, 1}};
    GeomObject* object = Add("Quad", {FramedMesh(quad, {0, 1, 2, 0, 2, 3})}, TurnedPlacement());
    Mesh& mesh = *object->GetMeshes()[0];
    object->m_DebugFlags = GeomObject::kDebugWireframe;
    SetDebugVectorsLength(0.75f);

    DrawFrame(nullptr);
    // Four vertices give four normals, so 8 line ends; with tangent frames there are three vectors
    // a vertex, so 24.
    ASSERT_EQ(2u * mesh.m_VertexCount, Lines().size()) << "without tangent frames, the normals alone";
    mesh.GenerateTangentFrames();
    ASSERT_NE(nullptr, mesh.m_TangentFrames.get());
    const CPixels pixels = DrawFrame("debug-vectors.png");
    ASSERT_EQ(6u * mesh.m_VertexCount, Lines().size());
    const D3DXMATRIX placement = TurnedPlacement();
    // In the order the vectors are collected: the normal along local Z, the tangent along X, the
    // binormal along Y, matched with red, green and blue.
    const D3DXVECTOR3 directions[3] = {RowOf(placement, 2), RowOf(placement, 0), RowOf(placement, 1)};
    const D3DCOLOR colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (uint32_t v = 0; v < mesh.m_VertexCount; ++v)
        for (int kind = 0; kind < 3; ++kind)
        {
            // Six line ends belong to a vertex, two for each vector: the tangent of vertex 2 is at
            // 14 and 15.
            const CDebugVertex& from = Lines()[6 * v + 2 * kind];
            const CDebugVertex& to = Lines()[6 * v + 2 * kind + 1];
            EXPECT_EQ(colours[kind], from.colour) << v << " " << kind;
            EXPECT_TRUE(VectorsNear(from.position + 0.75f * directions[kind], to.position))
                << v << " " << kind;
        }
    const CColourCounts counts = CountColours(pixels);
    EXPECT_GT(counts.red, 10u);
    EXPECT_GT(counts.green, 10u);
    EXPECT_GT(counts.blue, 10u);
}
