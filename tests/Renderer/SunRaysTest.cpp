// Sun rays: the fade and camera-distance tables, the set-up over a scene of rays (states, own
// materials, the separate queue, records only for numbered rays, mesh-less ones left out), the
// initial fill and the spawns one to three seconds apart, the alpha byte and the opacity.
#include "FeaturesTestSupport.h"
#include "SunRays.h"

#include "Effects/Material.h"
#include "Scene/Camera.h"
#include "Scene/Mesh.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

// Checks the sun rays at three levels: two plain functions against tables, single SunRay records
// on a stepped clock, and a whole SunRaySet over a small scene, once down to the drawn pixels. The
// fixture fills a new scene for each test. InitSunRays turns the scene's ray objects into records
// and moves their parts into a queue of their own; Update with a camera then starts rays and sets
// their fade and alpha. Set-up therefore comes before Update, and a tuning change made after
// binding reaches the set's fields at once. The last test checks the same kind of queue split for
// grass.
TEST(SunRayFade, FadeInShineFadeOutAndEnd)
{
    struct Case
    {
        float t, show, hide, life, fade;
        bool ended;
    };
    // At t = 2 the fade-in gives 2 / 4 = 0.5; at t = 98 two of the four hide seconds are left,
    // again 0.5. In the last row the fade-in would give 3 / 4 = 0.75 but the fade-out gives (10 -
    // 3) / 8 = 0.875, so the result is neither the smaller of the two nor their product. At the
    // end of the life the fade is 1, and only the flag tells that the ray is over.
    const Case cases[] = {
        {0, 4, 4, 100, 0, false},  {2, 4, 4, 100, 0.5f, false}, {4, 4, 4, 100, 1, false},
        {50, 4, 4, 100, 1, false}, {98, 4, 4, 100, 0.5f, false}, {100, 4, 4, 100, 1, true},
        {3, 4, 8, 10, 0.875f, false}, // show + hide beyond the life: the fade-out wins
    };
    for (const Case& c : cases)
    {
        // Starting from the opposite value proves that the function writes the flag in both cases,
        // not just when the life ends.
        bool ended = !c.ended;
        EXPECT_FLOAT_EQ(c.fade, SunRayFade(c.t, c.show, c.hide, c.life, &ended)) << c.t;
        EXPECT_EQ(c.ended, ended) << c.t;
    }
}

// The factor rises from 0 at min to 1 at max with the distance measured square to the axis, so the
// camera's y makes no difference here. {10, 20, 5} lies 2 from the axis, and the range 1 to 3
// gives (2 - 1) / (3 - 1) = 0.5; {13, 0, 3} lies 3 away and is held at 1. The rows with min = max
// cover the range whose width would be a zero divisor.
TEST(SunRayCameraFactor, DistanceFromTheAxis)
{
    D3DXMATRIX world;
    // With row vectors this quarter turn takes local z to world -y, so after the translation below
    // the axis is the line x = 10, z = 3, parallel to y.
    D3DXMatrixRotationX(&world, D3DX_PI / 2); // the ray's axis along world -y
    world._41 = 10;
    world._42 = 20;
    world._43 = 3;
    struct Case
    {
        D3DXVECTOR3 camera;
        float min, max, factor;
    };
    const Case cases[] = {
        {{10, 25, 3}, 0, 1, 0},      // on the axis
        {{10.5f, 25, 3}, 0, 1, 0.5f}, {{13, 0, 3}, 0, 1, 1}, {{10, 20, 5}, 1, 3, 0.5f},
        {{10, 20, 3}, 0, 1, 0},      // at the ray's origin
        {{10.5f, 5, 3}, 1, 1, 0},    // min = max: 0 inside
        {{12, 5, 3}, 1, 1, 1},       // and 1 outside
        {{11, 20, 3}, 1, 1, 0},      // and 0 exactly there
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.factor, SunRayCameraFactor(c.camera, world, c.min, c.max), 1e-5f)
            << c.camera.x << " " << c.camera.y << " " << c.camera.z << " [" << c.min << ", " << c.max << "]";
}

namespace
{
// Scene shared by the tests: four ray objects with a triangle, one ray object without meshes, and
// a ground that is no ray. The names cover both forms, with a number and with a letter at the end.
class CSunRaysTest : public CSceneFeatureTest
{
protected:
    void SetUp() override
    {
        CSceneFeatureTest::SetUp();
        // A fixed seed makes whatever draws from rand() repeat from run to run.
        srand(21);
        m_Scene->AddMaterial(new Material("RayGlow"));
        // All four share one material, so the set-up test can tell that each object was given a
        // copy of its own.
        for (const char* name : {"bb_Ray_01", "bb_Ray_02", "bb_Ray_03", "bb_Ray_x"})
            AddTriangleObject(*m_Scene, name, D3DXVECTOR3(0, 0, 0), "RayGlow", true);
        AddEmptyObject(*m_Scene, "bb_Ray_04");
        AddTriangleObject(*m_Scene, "Ground", D3DXVECTOR3(0, 0, 0));
        m_Camera = new Camera("Camera", 1, 1, 0.1f, 100);
        // Written straight into m_World because most tests here don't run UpdateHierarchy. The
        // drawing test does run it, and so places the camera through m_Local instead.
        m_Camera->m_World._41 = 50; // far from every axis
        m_Scene->AddObject(m_Camera);
        // The log is global and may already hold text from earlier tests; the mark lets a test
        // look only at what was added after this point.
        m_LogMark = g_MainLog.GetText().size();
    }

    TuningControl m_Tuning;
    SunRaySet m_Set;
    RenderQueue m_Queue;
    Camera* m_Camera = nullptr;
    size_t m_LogMark = 0;
};

GeomObject* Geom(Scene& scene, const std::string& name)
{
    // The cast is unchecked; asking for kGeometryKind is what makes it valid.
    return static_cast<GeomObject*>(scene.FindObject(name, kGeometryKind));
}

// Ray 01, active: shown and hidden over 4 s each of a life of 100 s, not faded by the far camera.
SunRay ActiveRay(Scene& scene, CTimer* clock)
{
    SunRay ray(Geom(scene, "bb_Ray_01"), clock);
    ray.active = true;
    ray.ShowTime = 4;
    ray.HideTime = 4;
    ray.LifeTime = 100;
    ray.HideCameraDistanceMax = 1;
    return ray;
}
} // namespace

TEST_F(CSunRaysTest, SetUpGivesStatesMaterialsQueueAndRecords)
{
    InitSunRays(*m_Scene, m_Tuning, m_Set, m_Queue);
    ASSERT_EQ(3u, m_Set.rays.size()) << "bb_Ray_x has no record, bb_Ray_04 no meshes";
    EXPECT_EQ("bb_Ray_01", m_Set.rays[0].object->GetName());
    // The queue takes in more than the records do: bb_Ray_x is the fourth part in it although
    // nothing will update it.
    EXPECT_EQ(4u, m_Queue.size());
    EXPECT_EQ(1u, m_Scene->m_RenderQueue.size()) << "only the ground stays in the scene's queue";
    for (const char* name : {"bb_Ray_01", "bb_Ray_x"})
    {
        GeomObject* ray = Geom(*m_Scene, name);
        // With D3DBLEND_ONE the background keeps its full weight, and with depth writes off a ray
        // hides nothing that is drawn after it.
        EXPECT_EQ(DWORD(D3DBLEND_ONE), ray->m_DestinationBlend.value);
        EXPECT_TRUE(ray->m_DestinationBlend.applied);
        EXPECT_EQ(DWORD(TRUE), ray->m_AlphaBlend.value);
        EXPECT_EQ(DWORD(FALSE), ray->m_ZWrite);
        const Material* own = ray->GetMeshes()[0]->m_Material;
        ASSERT_NE(nullptr, own);
        EXPECT_EQ(std::string("RayGlow_") + name, own->m_Name);
        EXPECT_EQ(own, m_Scene->FindMaterial(own->m_Name)) << "the scene owns the copy";
    }
    // A ray with a record waits hidden until Update starts it. Without a record nothing would show
    // bb_Ray_x again, so its visibility has to stay as it was.
    EXPECT_FALSE(Geom(*m_Scene, "bb_Ray_01")->m_Visible);
    EXPECT_TRUE(Geom(*m_Scene, "bb_Ray_x")->m_Visible) << "never shown or hidden";
    const std::string log = g_MainLog.GetText().substr(m_LogMark);
    EXPECT_NE(std::string::npos, log.find("\"bb_Ray_04\" has no meshes")) << log;

    EXPECT_EQ(14, *m_Tuning.GetValuePointer("SunRays.LifeTime.Min", 0)) << "defaults created";
    EXPECT_EQ(5, m_Set.NumSimulateousRaysMin);
    EXPECT_EQ(4.0f, m_Set.rays[2].HideCameraDistanceMax);
    // The pair 9 and 4 reaches the ray as 4 and 9, without an Update in between. The life-time
    // pair below is kept as 30 and 20, so code that draws from it can't take min <= max for
    // granted.
    SetTuning(m_Tuning, "SunRays.HideCameraDistance.Min", 9); // swapped bounds are reordered
    EXPECT_EQ(4.0f, m_Set.rays[2].HideCameraDistanceMin);
    EXPECT_EQ(9.0f, m_Set.rays[2].HideCameraDistanceMax);
    SetTuning(m_Tuning, "SunRays.LifeTime.Min", 30); // stored as given
    EXPECT_EQ(30.0f, m_Set.LifeTimeMin);
    EXPECT_EQ(20.0f, m_Set.LifeTimeMax);
}

// An Update without a camera must not use up the initial fill: the next call, with a camera, still
// starts every ray. The fill also has to stop when no idle ray is left, as the minimum of five is
// more than the three records. The times drawn are checked against the default tuning ranges, ends
// included.
TEST_F(CSunRaysTest, NothingWithoutACameraThenTheInitialFill)
{
    InitSunRays(*m_Scene, m_Tuning, m_Set, m_Queue);
    m_Set.Update(nullptr);
    EXPECT_EQ(0, m_Set.activeCount);
    m_Set.Update(m_Camera);
    EXPECT_EQ(3, m_Set.activeCount) << "five wanted, three there: all at once";
    for (const SunRay& ray : m_Set.rays)
    {
        EXPECT_TRUE(ray.active);
        EXPECT_GE(ray.LifeTime, 14.0f);
        EXPECT_LE(ray.LifeTime, 20.0f);
        EXPECT_GE(ray.ShowTime, 4.0f);
        EXPECT_LE(ray.ShowTime, 7.0f);
        EXPECT_TRUE(ray.object->m_Visible);
    }
}

TEST_F(CSunRaysTest, SpawnsOneToThreeSecondsApartUpToTheMaximum)
{
    CGlobalDebugTimer clock;
    // Each clock.Update() moves the time on by 0.05 s, so the 200 steps below cover 10 s, well
    // past the longest interval of 3 s.
    clock.SetSpeed(0.05f);
    // This set is built by hand instead of by InitSunRays so that the set and its rays run on the
    // same stepped clock.
    SunRaySet set(&clock);
    for (const char* name : {"bb_Ray_01", "bb_Ray_02", "bb_Ray_03"})
        set.rays.emplace_back(Geom(*m_Scene, name), &clock);
    set.BindTuning(m_Tuning);
    SetTuning(m_Tuning, "SunRays.NumSimulateousRays.Min", 1);
    SetTuning(m_Tuning, "SunRays.NumSimulateousRays.Max", 2);
    // A life of 1000 s outlasts the 10 s of the loop, so no ray ends and the count can change only
    // through a spawn.
    SetTuning(m_Tuning, "SunRays.LifeTime.Min", 1000);
    SetTuning(m_Tuning, "SunRays.LifeTime.Max", 1000);

    set.Update(m_Camera);
    EXPECT_EQ(2, set.activeCount) << "the fill's one, then the first spawn check's";
    const float interval = set.nextSpawnInterval;
    EXPECT_GE(interval, 1.0f);
    EXPECT_LE(interval, 3.0f);
    double spawnedAt = -1;
    // With two rays active the maximum is reached, so a further spawn check can't be seen in the
    // count. It shows in the new interval that the check draws, and the loop stops at the first
    // such change.
    for (int step = 0; step < 200 && spawnedAt < 0; ++step)
    {
        clock.Update();
        const float before = set.nextSpawnInterval;
        set.Update(m_Camera);
        if (set.nextSpawnInterval != before)
            spawnedAt = clock.GetTime();
    }
    // The check falls on the first step past the interval, at most one step late: an interval of
    // 1.23 s is noticed at 1.25 s. The extra 0.001 allows for rounding.
    EXPECT_NEAR(interval, spawnedAt, 0.051) << "the next check when the interval has passed";
    EXPECT_EQ(2, set.activeCount) << "never above the maximum";
}

TEST_F(CSunRaysTest, TheAlphaByteIsClampedNotWrapped)
{
    CGlobalDebugTimer clock;
    clock.SetSpeed(5);
    SunRay ray = ActiveRay(*m_Scene, &clock);
    struct Case
    {
        float maxOpacity;
        uint8_t alpha;
    };
    clock.Update(); // 5 s: shining
    // 0.23 * 255 = 58.65 is cut to 58, not rounded. 1.5 * 255 gives 382, which as a plain byte
    // would wrap to 126 and dim the ray, and a negative opacity must end at 0.
    for (const Case& c : {Case{0.23f, 58}, Case{1, 255}, Case{1.5f, 255}, Case{-1, 0}})
    {
        ray.MaxOpacity = c.maxOpacity;
        ray.Update(*m_Camera);
        EXPECT_EQ(1.0f, ray.fade);
        EXPECT_EQ(c.alpha, ray.alpha) << c.maxOpacity;
    }
    // Twenty steps of 5 s take the clock to 105 s, past the life of 100 s. The ray is not updated
    // on the way, so a single late Update must be enough to end and hide it.
    for (int i = 0; i < 20; ++i)
        clock.Update();
    ray.Update(*m_Camera);
    EXPECT_FALSE(ray.active) << "the life has ended";
    EXPECT_FALSE(ray.object->m_Visible);
}

// The opacity has to be written to the effect that the material holds at that moment. A variable
// remembered from the first round would belong to a replaced technique, and the second round would
// then read a stale value.
TEST_F(CSunRaysTest, TheOpacityReachesEveryTechniqueTheRaysMaterialIsGiven)
{
    CGlobalDebugTimer clock;
    clock.SetSpeed(5);
    SunRay ray = ActiveRay(*m_Scene, &clock);
    clock.Update(); // 5 s: shining
    // InitSunRays has not run here, so this is the shared RayGlow and not a copy.
    Material& material = *ray.object->GetMeshes()[0]->m_Material;
    Technique withOpacity = OnePassTechnique();
    withOpacity.RegisterVariable("opacity", 0);
    for (const float maxOpacity : {0.5f, 0.25f, 0.75f})
    {
        GiveTechnique(material, withOpacity); // a technique of its own each time
        ray.MaxOpacity = maxOpacity;
        ray.Update(*m_Camera);
        EXPECT_NEAR(maxOpacity, material.GetEffect()->GetVariable("opacity")->GetVector().x, 1e-6f);
    }
}

TEST_F(CSunRaysTest, AShiningRayOnlyBrightensItsRectangle)
{
    Material* glow = m_Scene->FindMaterial("RayGlow");
    // The colours go on the shared material before InitSunRays, which makes the copies. Glowing by
    // emission alone, the ray needs no light, and 0.3 * 255 adds about 76 at full strength, so the
    // grey of 100 can't saturate.
    glow->m_Colours.Emissive = {0.3f, 0.3f, 0.3f, 1};
    glow->m_Colours.Diffuse = {0, 0, 0, 1};
    glow->m_TwoSided = true;
    for (const char* name : {"bb_Ray_02", "bb_Ray_03", "bb_Ray_x", "Ground"})
        m_Scene->FindObject(name, kAnyKind)->m_Local = TranslationMatrix(500, 0, 0); // out of sight
    InitSunRays(*m_Scene, m_Tuning, m_Set, m_Queue);
    for (const auto& ray : m_Set.rays) // the ray's own material, lit by its colours
        GiveTechnique(*ray.object->GetMeshes()[0]->m_Material, OnePassTechnique(MaterialColourPass()));
    m_Camera->m_Local = LookAt(D3DXVECTOR3(0.3f, -4, 0.2f), D3DXVECTOR3(0, 0, 0));
    m_Scene->m_CurrentCamera = m_Camera;

    const D3DCOLOR grey = D3DCOLOR_XRGB(100, 100, 100);
    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, grey, 1, 0);
    m_Scene->GetRoot()->UpdateHierarchy(); // the camera's place, which the billboards turn toward
    m_Device->BeginScene();
    m_Scene->Update();
    // InitSunRays left the numbered rays hidden, so this has to run before their queue is drawn.
    // Their queue comes after the scene's own update because they brighten what is already in the
    // picture.
    m_Set.Update(m_Camera);
    UpdateAndSortRenderQueue(m_Queue);
    m_Device->EndScene();
    SaveBackBufferPicture(m_TestDevice.Device(), "sun-ray.png");
    const CPixels pixels = m_TestDevice.ReadBackBuffer();
    ASSERT_FALSE(pixels.argb.empty());
    ASSERT_TRUE(m_Set.rays[0].active);

    // The ray's screen rectangle from its turned triangle.
    const GeomObject* ray = m_Set.rays[0].object;
    D3DVIEWPORT9 viewport = {0, 0, pixels.width, pixels.height, 0, 1};
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    // The corners go through the world matrix that the frame left behind, so the rectangle follows
    // the billboard's turn and not the triangle's original pose.
    for (const D3DXVECTOR3& corner : TriangleCorners(true))
    {
        D3DXVECTOR3 screen;
        D3DXVec3Project(&screen, &corner, &viewport, &m_Camera->projection, &m_Camera->view, &ray->m_World);
        left = std::min(left, screen.x);
        right = std::max(right, screen.x);
        top = std::min(top, screen.y);
        bottom = std::max(bottom, screen.y);
    }
    size_t brighter = 0;
    for (UINT y = 0; y < pixels.height; ++y)
        for (UINT x = 0; x < pixels.width; ++x)
        {
            const uint32_t pixel = pixels.RgbAt(x, y);
            if (pixel == (grey & 0xFFFFFF))
                continue;
            ++brighter;
            // One channel is enough, since background and glow are both grey.
            EXPECT_GT(pixel & 0xFF, 100u) << x << "," << y << " is only brightened";
            // One pixel of slack on each side allows for rounding at the triangle's edges.
            EXPECT_TRUE(x + 1 >= left && x <= right + 1 && y + 1 >= top && y <= bottom + 1)
                << x << "," << y << " outside " << left << ".." << right << " x " << top << ".." << bottom;
            // Stops at the first wrong pixel; otherwise a misplaced ray would report thousands of
            // them.
            if (HasFailure())
                return;
        }
    EXPECT_GT(brighter, 400u) << "the ray is drawn, facing the camera";
}

// The underscore belongs to the prefix: GrassLess stays in the scene's queue, so exactly two parts
// leave it. In the expected order Grass_01 precedes Grass_Patch because '0' sorts before 'P'.
TEST_F(CSunRaysTest, GrassMovesToItsOwnQueue)
{
    GeomObject* tuft = AddTriangleObject(*m_Scene, "Grass_01", D3DXVECTOR3(0, 0, 0));
    GeomObject* patch = AddTriangleObject(*m_Scene, "Grass_Patch", D3DXVECTOR3(1, 0, 0));
    AddTriangleObject(*m_Scene, "GrassLess", D3DXVECTOR3(2, 0, 0));
    const size_t before = m_Scene->m_RenderQueue.size();
    RenderQueue grass;
    InitGrass(*m_Scene, grass);
    EXPECT_EQ((RenderQueue{tuft->GetPart(0), patch->GetPart(0)}), grass) << "name order";
    EXPECT_EQ(before - 2, m_Scene->m_RenderQueue.size());
    for (RenderQueueObjectPart* part : grass)
        EXPECT_EQ(m_Scene->m_RenderQueue.end(),
                  std::find(m_Scene->m_RenderQueue.begin(), m_Scene->m_RenderQueue.end(), part));
    EXPECT_TRUE(tuft->m_Visible) << "nothing else of the object changes";
}
