// What the scene's frustum and occluder tests let through on a real device: boxes placed just
// inside and just outside each of the six planes of the view, with the occluders off and on, the
// frustum cache following the camera, the objects, their world matrices and copies; and the
// screen-point test of a geometry object, in front of the camera, behind it and beside it.
#include "SceneDrawTest.h"

#include "Scene/Camera.h"
#include "Scene/Mesh.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kHalfSide = 0.25f;
// How far the nearest corner of a box reaches past a plane (inside) or stays short of it.
constexpr double kMargin = 0.01;

const char* const kPlaneNames[6] = {"Left", "Right", "Top", "Bottom", "Near", "Far"};

// A box that reaches just into the view through one plane, or stops just short of it.
struct CEdgeBox
{
    std::string name;
    D3DXVECTOR3 centre;
    bool inside;
};

// For each plane of the view, the centre of a box whose nearest corner lies kMargin inside it
// and of one whose nearest corner lies kMargin outside, both at the plane's point closest to a
// point well inside the view, so that the other five planes let them through.
std::vector<CEdgeBox> EdgeBoxes(const D3DXPLANE (&planes)[6], const D3DXVECTOR3& insidePoint)
{
    std::vector<CEdgeBox> boxes;
    for (int i = 0; i < 6; ++i)
    {
        const double length =
            std::sqrt(double(planes[i].a) * planes[i].a + double(planes[i].b) * planes[i].b +
                      double(planes[i].c) * planes[i].c);
        const double n[3] = {planes[i].a / length, planes[i].b / length, planes[i].c / length};
        const double distance =
            n[0] * insidePoint.x + n[1] * insidePoint.y + n[2] * insidePoint.z + planes[i].d / length;
        // The farthest corner along the inward normal lies this far beyond the centre.
        const double reach = kHalfSide * (std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]));
        for (const bool inside : {true, false})
        {
            const double offset = -distance - reach + (inside ? kMargin : -kMargin);
            const D3DXVECTOR3 centre(float(insidePoint.x + n[0] * offset),
                                     float(insidePoint.y + n[1] * offset),
                                     float(insidePoint.z + n[2] * offset));
            boxes.push_back({std::string(kPlaneNames[i]) + (inside ? "_In" : "_Out"), centre, inside});
        }
    }
    return boxes;
}

class CVisibilityTest : public CSceneDrawTest
{
protected:
    // A camera at the origin looking along +Y, near 1 and far 50, applied once so that the
    // frustum planes are known.
    Camera* AddCamera()
    {
        auto* camera = new Camera(CameraRecord("Camera", LookAt(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 10, 0)),
                                               Perspective(D3DX_PI / 3, 16.0f / 9, 1, 50)));
        m_Scene->AddObject(camera);
        m_Scene->m_CurrentCamera = camera;
        DrawsOfOneFrame();
        return camera;
    }

    // The boxes of EdgeBoxes for the current view, each under its name.
    std::vector<CEdgeBox> AddEdgeBoxes()
    {
        const std::vector<CEdgeBox> boxes = EdgeBoxes(g_FrustumPlanes, D3DXVECTOR3(0, 25, 0));
        for (const CEdgeBox& box : boxes)
            Add(box.name, {BoxMesh(D3DXVECTOR3(0, 0, 0), kHalfSide)},
                TranslationMatrix(box.centre.x, box.centre.y, box.centre.z));
        return boxes;
    }

    Mesh& MeshOf(const std::string& name)
    {
        return *static_cast<GeomObject*>(m_Scene->FindObject(name, kGeometryKind))->GetMeshes()[0];
    }
};
} // namespace

TEST_F(CVisibilityTest, BoxesAtTheViewsEdgesAreDrawnExactlyWhenTheyReachIntoIt)
{
    for (const bool occluders : {false, true})
    {
        SCOPED_TRACE(occluders ? "with an occluder" : "without occluders");
        m_Scene.reset(new Scene(m_Device.get()));
        AddMaterialWithTechnique(*m_Scene, kDrawn);
        AddCamera();
        const std::vector<CEdgeBox> boxes = AddEdgeBoxes();
        // A quad facing the camera ten metres ahead, in the way of the box at the far plane only.
        if (occluders)
            Add("Screen_Occluder",
                {MeshRecord({{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}}, {0, 1, 2, 0, 2, 3})},
                []
                {
                    D3DXMATRIX standUp;
                    D3DXMatrixRotationX(&standUp, D3DX_PI / 2);
                    return standUp * TranslationMatrix(0, 10, 0);
                }());

        EXPECT_EQ(occluders ? 5u : 6u, DrawsOfOneFrame());
        for (const CEdgeBox& box : boxes)
        {
            const Mesh& mesh = MeshOf(box.name);
            EXPECT_EQ(box.inside, mesh.m_FrustumVisible) << box.name;
            const bool hidden = occluders && box.name == "Far_In";
            EXPECT_EQ(hidden, mesh.m_Occluded) << box.name << ": only meshes in the view meet the occluders";
        }
    }
}

TEST_F(CVisibilityTest, TheFrustumCacheFollowsTheCameraAndTheObjects)
{
    Camera* camera = AddCamera();
    AddEdgeBoxes();
    EXPECT_EQ(6u, DrawsOfOneFrame());

    camera->m_Local = LookAt(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, -10, 0));
    EXPECT_EQ(0u, DrawsOfOneFrame()) << "every box behind the turned camera";
    camera->m_Local = LookAt(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 10, 0));
    EXPECT_EQ(6u, DrawsOfOneFrame()) << "the same view again";

    // An object moved while the camera stands still: out of the view, then a box outside into it.
    Object* nearBox = m_Scene->FindObject("Near_In", kGeometryKind);
    nearBox->m_Local = TranslationMatrix(0, -5, 0);
    Object* rightBox = m_Scene->FindObject("Right_Out", kGeometryKind);
    rightBox->m_Local = TranslationMatrix(0, 20, 0);
    EXPECT_EQ(6u, DrawsOfOneFrame());
    EXPECT_FALSE(MeshOf("Near_In").m_FrustumVisible);
    EXPECT_TRUE(MeshOf("Right_Out").m_FrustumVisible);
}

// A copy starts with its source's frustum cache, yet is tested at its own place, also while the
// camera and the source stand still.
TEST_F(CVisibilityTest, ACopyIsTestedAtItsOwnPlace)
{
    AddCamera();
    GeomObject* source =
        Add("Ahead", {BoxMesh(D3DXVECTOR3(0, 0, 0), kHalfSide)}, TranslationMatrix(0, 10, 0));
    EXPECT_EQ(1u, DrawsOfOneFrame());
    GeomObject* copy =
        GeomObject::Clone(*source, "_Copy", m_Scene.get(), nullptr, nullptr, false, true, false);
    copy->m_Local = TranslationMatrix(0, -10, 0); // behind the camera
    EXPECT_EQ(1u, DrawsOfOneFrame());
    EXPECT_TRUE(source->GetMeshes()[0]->m_FrustumVisible);
    EXPECT_FALSE(copy->GetMeshes()[0]->m_FrustumVisible);
}

// The cache follows the owner's world matrix itself, also where it is written outside the
// hierarchy's update (as the noise modifiers and the billboards write it); a view applied again
// unchanged leaves the cached tests standing.
TEST_F(CVisibilityTest, TheFrustumCacheFollowsAWorldMatrixWrittenDirectly)
{
    Camera* camera = AddCamera();
    GeomObject* box = Add("Ahead", {BoxMesh(D3DXVECTOR3(0, 0, 0), kHalfSide)}, TranslationMatrix(0, 10, 0));
    EXPECT_EQ(1u, DrawsOfOneFrame());
    box->m_World = TranslationMatrix(0, -10, 0); // behind the camera
    EXPECT_FALSE(box->IsMeshDrawn(0));
    box->m_World = TranslationMatrix(0, 10, 0);
    EXPECT_TRUE(box->IsMeshDrawn(0));

    const uint64_t planes = g_FrustumPlanesVersion;
    camera->Apply(m_Device.get());
    EXPECT_EQ(planes, g_FrustumPlanesVersion) << "the same planes";
}

// A mesh is culled before anything of its draw reaches the state cache: a transparent box behind
// the camera sets neither its world transform nor its blend states, which would otherwise stay
// in force after the frame.
TEST_F(CVisibilityTest, ACulledMeshSetsNeitherItsTransformNorItsBlendStates)
{
    AddCamera();
    const D3DXMATRIX ahead = TranslationMatrix(0, 10, 0);
    Add("Ahead", {BoxMesh(D3DXVECTOR3(0, 0, 0), kHalfSide)}, ahead);
    auto* behind = new GeomObject(ObjectWith("Behind", {BoxMesh(D3DXVECTOR3(0, 0, 0), kHalfSide)}, 1,
                                             TranslationMatrix(0, -10, 0)),
                                  *m_Scene);
    behind->GetMeshes()[0]->m_Transparent = true; // its part takes the mesh's kind when queued
    m_Scene->AddObject(behind);

    EXPECT_EQ(1u, DrawsOfOneFrame());
    EXPECT_FALSE(behind->GetMeshes()[0]->m_FrustumVisible);
    EXPECT_EQ(1u, m_Device->Count("SetTransform", D3DTS_WORLD));
    EXPECT_EQ(0, memcmp(&ahead, &m_Manager->GetTransformSlot(D3DTS_WORLD), sizeof(ahead)));
    EXPECT_EQ(DWORD(FALSE), m_Manager->GetRenderState(D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ(DWORD(FALSE), m_Manager->GetRenderState(D3DRS_ALPHATESTENABLE));
}

TEST_F(CVisibilityTest, TheScreenPointTestFindsTheObjectUnderAPixelInFrontOfOrBehindTheCamera)
{
    // The camera 20 m in front of a box of side 2, and a second box 10 m behind the camera on the
    // same line of sight; 320 x 180 pixels, 60 degrees high.
    auto* camera = new Camera(LookingCamera("Camera", D3DXVECTOR3(0, -20, 0), D3DXVECTOR3(0, 0, 0)));
    m_Scene->AddObject(camera);
    m_Scene->m_CurrentCamera = camera;
    GeomObject* front = Add("Front", {BoxMesh(D3DXVECTOR3(0, 0, 0), 1)});
    GeomObject* behind = Add("Behind", {BoxMesh(D3DXVECTOR3(0, -30, 0), 1)});
    DrawsOfOneFrame();
    ASSERT_FALSE(behind->GetMeshes()[0]->m_FrustumVisible);

    struct
    {
        GeomObject* object;
        uint32_t x, y;
        bool hit;
        float distance; // signed: negative in front of the camera; 0 where only the sign is checked
    } const cases[] = {
        {front, 160, 90, true, -19.0f}, // the front face, straight ahead
        {front, 167, 90, true, 0},      // near the right edge of the face
        {front, 170, 90, false, 0},     // past it, also past the far side's edge
        {front, 160, 97, true, 0},      // near the lower edge
        {front, 160, 100, false, 0},    // below it
        {front, 10, 10, false, 0},      // far off
        {behind, 160, 90, false, 0},    // out of the view: its mesh is skipped
    };
    for (const auto& c : cases)
    {
        float distance = 123.0f;
        EXPECT_EQ(c.hit, c.object->HitTest(c.x, c.y, &distance))
            << c.object->GetName() << " " << c.x << ", " << c.y;
        if (!c.hit)
            EXPECT_EQ(123.0f, distance) << "untouched without a hit";
        else if (c.distance != 0)
            EXPECT_NEAR(c.distance, distance, 1e-3f);
        else
            EXPECT_LT(distance, 0.0f) << "in front of the camera";
    }

    // With its frustum test off the box behind the camera is tried too: its near face 9 m behind.
    behind->GetMeshes()[0]->m_FrustumTest = false;
    float distance = 0;
    EXPECT_TRUE(behind->HitTest(160, 90, &distance));
    EXPECT_NEAR(9.0f, distance, 1e-3f);
    EXPECT_TRUE(front->HitTest(160, 90, nullptr)) << "no distance asked for";
}

// The sign says on which side of the camera the hit lies, for a perspective camera as for an
// orthographic one.
TEST_F(CVisibilityTest, TheScreenPointDistanceIsNegativeInFrontOfTheCameraForEveryProjection)
{
    GeomObject* front = Add("Front", {BoxMesh(D3DXVECTOR3(0, 0, 0), 1)});
    GeomObject* behind = Add("Behind", {BoxMesh(D3DXVECTOR3(0, -30, 0), 1)});
    behind->GetMeshes()[0]->m_FrustumTest = false;
    D3DXMATRIX orthographic;
    D3DXMatrixOrthoLH(&orthographic, 16, 9, 0.1f, 1000);
    const std::pair<const char*, D3DXMATRIX> projections[] = {
        {"perspective", Perspective(D3DX_PI / 3, 16.0f / 9, 0.1f, 1000)}, {"orthographic", orthographic}};
    for (const auto& [name, projection] : projections)
    {
        SCOPED_TRACE(name);
        auto* camera = new Camera(CameraRecord(
            std::string("Camera_") + name, LookAt(D3DXVECTOR3(0, -20, 0), D3DXVECTOR3(0, 0, 0)), projection));
        m_Scene->AddObject(camera);
        m_Scene->m_CurrentCamera = camera;
        DrawsOfOneFrame();
        float distance = 0;
        EXPECT_TRUE(front->HitTest(160, 90, &distance));
        EXPECT_NEAR(-19.0f, distance, 1e-3f) << "in front";
        EXPECT_TRUE(behind->HitTest(160, 90, &distance));
        EXPECT_NEAR(9.0f, distance, 1e-3f) << "behind";
    }
}
