// Scene cameras: the forest pack's cameras read back into field of view, aspect and clipping
// distances and rebuilt to the stored projection, the aspect limit, orthographic round trips,
// projections that cannot be read, the frustum planes, the view of the world matrix, Apply
// through the state cache on the real device, and a camera flying along its 1,000 keys.
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "SceneTestSupport.h"

#include <cmath>
#include <set>

namespace
{
// Radians in one degree, since the cameras keep their field of view in radians.
constexpr float kDegree = 3.14159265f / 180.0f;

// g_MaxAspectRatio as the application sets it, for one test.
class ScopedMaxAspectRatio
{
public:
    // The old ratio is saved in the initializer list, before the body overwrites the global. The
    // destructor restores it even when an ASSERT leaves the test early.
    explicit ScopedMaxAspectRatio(float ratio) : m_Saved(g_MaxAspectRatio) { g_MaxAspectRatio = ratio; }
    ~ScopedMaxAspectRatio() { g_MaxAspectRatio = m_Saved; }

private:
    float m_Saved;
};

const ScenePack::Scene& ForestPack()
{
    return ContentPack("Duskmere.SSS");
}

// The constructor copies 16 floats row by row, so the record must hold a full matrix. The
// shortened one of UnreadableProjection may not be passed here.
D3DXMATRIX StoredProjection(const ScenePack::Camera& record)
{
    return D3DXMATRIX(record.projectionmatrix().values().data());
}
} // namespace

TEST(ForestCameras, ReadBackTheirLensAndRebuildTheStoredProjection)
{
    // The limit is 32:9, twice the 16:9 of the stored cameras, so no narrowing takes place and the
    // rebuilt projection can be compared with the stored one.
    ScopedMaxAspectRatio limit(3.5555556f);
    const ScenePack::Scene& pack = ForestPack();
    ASSERT_GE(pack.camera_size(), 2);
    std::set<int> fovs;
    for (const ScenePack::Camera& record : pack.camera())
    {
        const Camera camera(record);
        const std::string& name = record.object().name();
        EXPECT_FALSE(camera.orthographic) << name;
        EXPECT_NEAR(16.0f / 9.0f, camera.aspect, 1e-5f) << name;
        EXPECT_NEAR(0.1f, camera.nearPlane, 1e-3f) << name;
        EXPECT_NEAR(1000.0f, camera.farPlane, 1.0f) << name;
        // Kept as whole hundredths of a degree, 57.37 degrees as 5737, so that rounding noise in
        // the floats does not make one lens look like two.
        fovs.insert(int(std::lround(camera.fov / kDegree * 100)));
        EXPECT_TRUE(MatricesNear(StoredProjection(record), camera.projection, 1e-3f)) << name;
    }
    // The cameras' own lenses, from the groups' table: between about 38 and 69 degrees.
    EXPECT_LE(3000, *fovs.begin());
    // The set is sorted, so its ends are the smallest and the largest angle, held here to 30 and
    // 75 degrees. The size check after this requires at least two different lenses.
    EXPECT_GE(7500, *fovs.rbegin());
    EXPECT_LT(1u, fovs.size());
}

TEST(CameraProjection, WiderThanTheLimitNarrowsTheVerticalFieldOfView)
{
    ScopedMaxAspectRatio limit(3.5555556f);
    const float fov = 57.37f * kDegree;
    // The camera has only the matrix to go by: aspect and field of view are worked out from its
    // elements.
    Camera camera(CameraRecord("Camera", IdentityMatrix(), Perspective(fov, 3.0f, 0.5f, 800)));
    EXPECT_NEAR(3.0f, camera.aspect, 1e-5f);
    EXPECT_NEAR(fov, camera.fov, 1e-5f); // 3:1 is within the limit
    EXPECT_TRUE(MatricesNear(Perspective(fov, 3.0f, 0.5f, 800), camera.projection, 1e-3f));

    // Setting the field alone leaves the projection as it was; UpdateProjection builds it again
    // from the lens values.
    camera.aspect = 4.0f;
    camera.UpdateProjection();
    // The tangent of the half angle shrinks by limit / aspect, here 0.889. Half of 57.37 degrees
    // has a tangent of about 0.547, which becomes 0.486, so the vertical angle drops to about 51.9
    // degrees. The horizontal extent, tangent times aspect, stays what it is at the limit.
    const float narrowed = 2 * std::atan(std::tan(fov / 2) * 3.5555556f / 4.0f);
    EXPECT_TRUE(MatricesNear(Perspective(narrowed, 4.0f, camera.nearPlane, camera.farPlane), camera.projection));
    EXPECT_NEAR(fov, camera.fov, 1e-6f); // the rule never changes fov itself

    camera.aspect = 3.5555556f; // exactly at the limit: not narrowed
    camera.UpdateProjection();
    EXPECT_TRUE(MatricesNear(Perspective(fov, 3.5555556f, camera.nearPlane, camera.farPlane), camera.projection));
}

TEST(CameraProjection, OrthographicRoundTrip)
{
    D3DXMATRIX ortho;
    // The matrix holds 2/40 = 0.05 in its first diagonal element and 2/30 in its second, so the
    // width comes back as 2 / 0.05 = 40. The depth range follows from the third column.
    D3DXMatrixOrthoLH(&ortho, 40, 30, 2, 500);
    Camera camera(CameraRecord("Map", IdentityMatrix(), ortho));
    EXPECT_TRUE(camera.orthographic);
    EXPECT_NEAR(40.0f, camera.orthoWidth, 1e-3f);
    EXPECT_NEAR(30.0f, camera.orthoHeight, 1e-3f);
    EXPECT_NEAR(2.0f, camera.nearPlane, 1e-3f);
    EXPECT_NEAR(500.0f, camera.farPlane, 1e-2f);
    EXPECT_TRUE(MatricesNear(ortho, camera.projection));
}

struct CBadProjection
{
    const char* name;
    // Elements count row by row from 0, so 0, 5 and 10 are the first three of the diagonal.
    int index; // element changed, -1 for a short matrix
    float value;
};

class UnreadableProjection : public testing::TestWithParam<CBadProjection>
{
};

// The record starts out as a valid perspective and is spoilt in one place only, so the refusal can
// be put down to that one element.
TEST_P(UnreadableProjection, IsLoggedAndAStandardPerspectiveStandsIn)
{
    D3DXMATRIX stored = Perspective(1.0f, 1.5f, 1.0f, 100.0f);
    ScenePack::Camera record = CameraRecord("Camera_Bad", IdentityMatrix(), stored);
    // Removing the last value leaves 15, too few for a matrix.
    if (GetParam().index < 0)
        record.mutable_projectionmatrix()->mutable_values()->RemoveLast();
    else
        record.mutable_projectionmatrix()->set_values(GetParam().index, GetParam().value);
    // The watch starts before the camera is built, because the constructor is what writes the
    // message.
    CLogWatch log;
    const Camera camera(record);
    EXPECT_NE(std::string::npos, log.Text().find("Camera Camera_Bad: projection of")) << log.Text();
    // None of the values expected here equals the stored lens of 1 radian (57.3 degrees), 1.5, 1
    // and 100, so a camera that kept part of the bad projection would fail.
    EXPECT_NEAR(60 * kDegree, camera.fov, 1e-5f);
    EXPECT_NEAR(16.0f / 9.0f, camera.aspect, 1e-5f);
    EXPECT_NEAR(0.1f, camera.nearPlane, 1e-3f);
    EXPECT_NEAR(1000.0f, camera.farPlane, 1.0f);
    EXPECT_FALSE(camera.orthographic);
}

// Each changed element is a divisor when the lens is read back. A zero in the third diagonal
// element leaves no near plane, and a one there puts the far plane at infinity, since far is found
// by dividing by one minus that element.
INSTANTIATE_TEST_SUITE_P(Packs, UnreadableProjection,
                         testing::Values(CBadProjection{"FifteenValues", -1, 0}, CBadProjection{"M11Zero", 0, 0},
                                         CBadProjection{"M22Zero", 5, 0}, CBadProjection{"M33Zero", 10, 0},
                                         CBadProjection{"M33One", 10, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CameraPlanes, OfTheIdentity)
{
    D3DXPLANE planes[6];
    ExtractFrustumPlanes(IdentityMatrix(), planes);
    // With the identity the planes bound the clip volume itself: x and y from -1 to 1, z from 0 to
    // 1. Normals point inwards, so (1, 0, 0, 1) means x + 1 >= 0. The order is left, right, top,
    // bottom, near, far, and code that indexes the array depends on it.
    const D3DXPLANE expected[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(expected[i] == planes[i]) << "plane " << i;
}

class CameraApply : public CGraphicsTest
{
};

TEST_F(CameraApply, LoadsViewAndProjectionAndPublishesTheLastCamera)
{
    Camera first(CameraRecord("First", IdentityMatrix(), Perspective(1, 1.5f, 1, 100)));
    // The world matrix is set before Apply, as the view is derived from it.
    first.UpdateWorldMatrix(IdentityMatrix());
    first.Apply(m_Device.get());
    // At the origin with the identity: looking along -Z with +Y up.
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0, 0, -1), RowOf(first.view, 2)));
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0, 1, 0), first.up));
    EXPECT_EQ(&first, g_CurrentCamera);

    Camera second(CameraRecord("Second", LookAt({5, -5, 2}, {0, 0, 1}), Perspective(0.8f, 2, 0.5f, 50)));
    second.UpdateWorldMatrix(IdentityMatrix());
    // Whatever the first camera loaded is forgotten here, so the counts below must come from the
    // second Apply alone: one view and one projection.
    m_Device->Forget();
    second.Apply(m_Device.get());
    EXPECT_EQ(&second, g_CurrentCamera);
    EXPECT_EQ(1u, m_Device->Count("SetTransform", D3DTS_VIEW));
    EXPECT_EQ(1u, m_Device->Count("SetTransform", D3DTS_PROJECTION));
    D3DXMATRIX deviceView, deviceProjection;
    // Read back from the real device and not from the cache, which shows that the matrices were
    // passed on.
    m_TestDevice.Device()->GetTransform(D3DTS_VIEW, &deviceView);
    m_TestDevice.Device()->GetTransform(D3DTS_PROJECTION, &deviceProjection);
    EXPECT_TRUE(MatricesNear(second.view, deviceView));
    EXPECT_TRUE(MatricesNear(second.projection, deviceProjection));
    // The view looks from the eye at the target: the target lies straight ahead on +Z.
    D3DXVECTOR3 target(0, 0, 1), inView;
    // The eye is at (5, -5, 2), about 7.14 units from the target. Zero x and y put the target on
    // the viewing axis, and a positive z tells ahead from behind.
    D3DXVec3TransformCoord(&inView, &target, &second.view);
    EXPECT_NEAR(0.0f, inView.x, 1e-4f);
    EXPECT_NEAR(0.0f, inView.y, 1e-4f);
    EXPECT_GT(inView.z, 0.0f);
    D3DXPLANE planes[6];
    // Row vectors go through the view first and the projection second, so the planes of this
    // product are in world space. The camera's own copy and the global one must both match them
    // exactly.
    ExtractFrustumPlanes(second.view * second.projection, planes);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(planes[i] == second.frustumPlanes[i]) << i;
        EXPECT_TRUE(planes[i] == g_FrustumPlanes[i]) << i;
    }

    // A world matrix without inverse keeps the last view.
    const D3DXMATRIX lastView = second.view;
    // An all-zero matrix has determinant 0, so no view can be derived from it.
    ZeroMemory(&second.m_World, sizeof(second.m_World));
    second.UpdateViewMatrix();
    EXPECT_TRUE(MatricesNear(lastView, second.view));
}

TEST(ForestCameras, FlyBetweenTwoKeysOnTheBlendOfThem)
{
    const ScenePack::Scene& pack = ForestPack();
    ASSERT_GE(pack.camera_size(), 1);
    const ScenePack::Camera& record = pack.camera(0);
    Camera camera(record);
    ASSERT_EQ(1000u, camera.GetKeyCount());
    // Looks at ten keys, 0 to 999, with the first and the last among them. The pack stores
    // milliseconds and the camera seconds.
    for (size_t key = 0; key < 1000; key += 111) // the 33 and 34 ms steps land on whole milliseconds
        EXPECT_NEAR(record.object().matrixframe(int(key)).time() * 0.001f, camera.GetMatrixFrame(key)->time, 1.01e-3f);

    const size_t key = 500;
    const float t0 = camera.GetMatrixFrame(key)->time, t1 = camera.GetMatrixFrame(key + 1)->time;
    // A point 30 percent of the way between the keys, away from the middle, so that swapped
    // weights would be noticed.
    const float at = 0.3f;
    const D3DXMATRIX k0(record.object().matrixframe(int(key)).matrix().values().data());
    const D3DXMATRIX k1(record.object().matrixframe(int(key + 1)).matrix().values().data());
    // StartAnimation takes milliseconds while the key times are in seconds, hence the factor of
    // 1000.
    camera.StartAnimation(camera.m_AnimTimeStart, camera.m_AnimTimeEnd, (t0 + at * (t1 - t0)) * 1000.0f, 0, -1, false,
                          false);
    camera.UpdateWorldMatrix(IdentityMatrix());
    // The blend goes element by element, 0.7 of key 500 plus 0.3 of key 501, with no separate
    // treatment of the rotation.
    EXPECT_TRUE(MatricesNear(k0 * (1 - at) + k1 * at, camera.m_World, 1e-3f));
}

TEST_F(CameraApply, ForestLightsAndCamerasAreBuiltFromItsParsedPack)
{
    const ScenePack::Scene& pack = ForestPack();
    Scene scene(m_Device.get());
    for (const ScenePack::Light& record : pack.light())
        EXPECT_TRUE(scene.AddObject(new Light(record)));
    Camera* first = nullptr;
    for (const ScenePack::Camera& record : pack.camera())
    {
        auto* camera = new Camera(record);
        EXPECT_TRUE(scene.AddObject(camera));
        // Keeps the first camera of the pack, the one whose keys are looked up again at the end.
        first = first ? first : camera;
    }
    ASSERT_NE(nullptr, first);
    scene.m_CurrentCamera = first;
    // Starts the flight at 10,000 ms, so the result does not depend on how long the test has been
    // running.
    first->StartAnimation(first->m_AnimTimeStart, first->m_AnimTimeEnd, 10000, 0, -1, false, false);
    m_Device->Forget();
    scene.Update();

    ASSERT_EQ(1u, scene.GetLights().size());
    EXPECT_EQ(D3DLIGHT_DIRECTIONAL, scene.GetLights()[0]->m_Light.Type);
    EXPECT_EQ(1u, m_Device->Count("SetLight", 0));
    EXPECT_EQ(first, g_CurrentCamera);
    // Ten seconds in: the camera stands on its path, seen by the device's view.
    const D3DXVECTOR3 eye = *first->GetPosition();
    D3DXVECTOR3 inView;
    D3DXVec3TransformCoord(&inView, &eye, &first->view);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0, 0, 0), inView, 1e-3f));
    const ScenePack::MatrixFrame& key = pack.camera(0).object().matrixframe(300);
    // Values 12 to 14 are the start of the matrix's last row, which holds the position.
    const D3DXVECTOR3 keyEye(key.matrix().values(12), key.matrix().values(13), key.matrix().values(14));
    EXPECT_TRUE(VectorsNear(keyEye, eye, 0.5f)); // key 300 lies at 10 s
}
