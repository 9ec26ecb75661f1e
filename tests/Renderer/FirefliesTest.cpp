// Fireflies on the real device behind the recording one: the swarms of a scene's dummies and
// their tuning (copied values, count and size rules, what regenerates), the boxes' positions,
// buffers and vertices, the visibility test and the one draw call of a visible area, a failed
// buffer, and the swarm drawn through no effect at all.
#include "../Graphics/GraphicsTest.h"
#include "../Scene/ScenePackFiles.h"
#include "Effects/EffectManager.h"
#include "Fireflies.h"
#include "RendererTestSupport.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Swarms are built from the scene's dummies and from tuning, so a test fills both before it calls
// CreateFireflies. Changes made later through Set reach a living swarm by the notification. No
// effect storage is added here, so a swarm's Render makes positions but no draw call; tests that
// need drawing use the derived fixtures below.
class Fireflies : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        scene = std::make_unique<Scene>(m_Device.get());
    }
    void TearDown() override
    {
        // Swarms go first, then the scene they were made from, and the base tear-down runs last,
        // so that neither outlives what the base fixture set up.
        swarms.clear();
        scene.reset();
        CGraphicsTest::TearDown();
    }

    void AddDummy(const std::string& name, float x, float y, float z)
    {
        GeomObject* dummy = new GeomObject(name);
        // The world matrix is written directly because no scene update runs in these tests to work
        // it out; the swarm's box is centred on its translation.
        D3DXMatrixTranslation(&dummy->m_World, x, y, z);
        scene->AddObject(dummy);
    }

    void Set(const std::string& path, float value)
    {
        // GetLeaf is dereferenced at once, so the path must already exist, through the control
        // file or through CreateFireflies. Storing the value alone would not reach a living swarm;
        // Notify runs the bindings that pass it on.
        tuning.GetLeaf(path)->Value(0).current = value;
        tuning.Notify(path);
    }

    float Value(const std::string& path) { return tuning.GetLeaf(path)->Value(0).current; }

    std::unique_ptr<Scene> scene;
    TuningControl tuning;
    std::vector<std::unique_ptr<CFireflies>> swarms;
    // At the origin looking along +Z.
    Camera camera{"Camera_01_01", 0.9f, 1.0f, 0.1f, 100.0f};
};

// The box is centred on the dummy: with the dummy at (1, 2, 3), corners (-3, -4, 1) and (5, 8, 5)
// mean half sizes of 4, 6 and 2. The other two names must give no swarm, since one or more digits
// and nothing else may follow the prefix.
TEST_F(Fireflies, ShippedValuesGiveFiveThousandOfOneSizeInTheDummysBox)
{
    ASSERT_TRUE(tuning.LoadControlFile());
    AddDummy("Dummy_Firefly01", 1, 2, 3);
    AddDummy("Dummy_Firefly", 0, 0, 0);   // no digits
    AddDummy("Dummy_Firefly01b", 0, 0, 0); // more than digits
    // A fixed seed makes everything drawn from rand repeat from run to run.
    srand(4);
    swarms = CreateFireflies(*scene, tuning, nullptr);
    ASSERT_EQ(1u, swarms.size());
    CFireflies& swarm = *swarms[0];
    ASSERT_EQ(1u, swarm.GetAreas().size());
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(-3, -4, 1), swarm.GetAreas()[0].min));
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(5, 8, 5), swarm.GetAreas()[0].max));
    EXPECT_EQ(5000, swarm.GetNumMin());
    EXPECT_EQ(5000, swarm.GetNumMax());
    EXPECT_EQ(0.0f, swarm.GetSizeSpread());
    EXPECT_NEAR(0.0100000147f, swarm.GetSizeMid(), 1e-9f);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0.9707317f, 0.7951800f, 0.3393615f),
                            D3DXVECTOR3(swarm.GetColour().r, swarm.GetColour().g, swarm.GetColour().b)));
    EXPECT_EQ(D3DXVECTOR4(0.0100000147f, 0.03f, 0.6f, 0.075f), swarm.GetMotion());
    EXPECT_EQ(D3DXVECTOR4(1, 0.7f, 2, 0.3f), swarm.GetBlink());

    // No fireflies effect: the positions are made, nothing is drawn, one log line a swarm.
    CLogWatch log;
    // Three frames rather than one, so that a message logged every frame would show up as a repeat
    // below.
    for (int frame = 0; frame < 3; ++frame)
        swarm.Render(camera, m_Device.get());
    ASSERT_EQ(5000u, swarm.GetAreas()[0].positions.size());
    for (const D3DXVECTOR3& p : swarm.GetAreas()[0].positions)
        ASSERT_TRUE(p.x >= -3 && p.x <= 5 && p.y >= -4 && p.y <= 8 && p.z >= 1 && p.z <= 5);
    EXPECT_EQ(0u, m_Device->Count("DrawIndexedPrimitive"));
    const std::string text = log.Text();
    const std::string line = "Fireflies.Dummy_Firefly01: no fireflies effect";
    EXPECT_NE(std::string::npos, text.find(line)) << text;
    // The first and the last occurrence being at one position means the line was logged exactly
    // once.
    EXPECT_EQ(text.find(line), text.rfind(line)) << text;
}

TEST_F(Fireflies, ASecondDummyStartsFromTheFirstButTheBlink)
{
    // These paths do not exist yet, so GetValuePointer creates them with the given value. This has
    // to come before CreateFireflies, which treats them as lines the dummies already have and
    // fills in the rest.
    for (const auto& [path, value] : std::vector<std::pair<std::string, float>>{
             {"Fireflies.Dummy_Firefly01.Color.g", 0.25f}, {"Fireflies.Dummy_Firefly01.Size.x", 6},
             {"Fireflies.Dummy_Firefly01.NumFirefliesMax", 80}, {"Fireflies.Dummy_Firefly01.Blink.Speed", 0.3f},
             {"Fireflies.Dummy_Firefly02.Color.b", 0.5f}})
        tuning.GetValuePointer(path, value);
    AddDummy("Dummy_Firefly01", 0, 0, 0);
    AddDummy("Dummy_Firefly02", 10, 0, 0);
    swarms = CreateFireflies(*scene, tuning, nullptr);
    ASSERT_EQ(2u, swarms.size());
    // Read back from the tuning tree, not from the swarm: the copied value is stored under the
    // second dummy's own path, where it can then be changed separately.
    EXPECT_EQ(0.25f, Value("Fireflies.Dummy_Firefly02.Color.g"));
    EXPECT_EQ(0.5f, Value("Fireflies.Dummy_Firefly02.Color.b")); // its own line stays
    EXPECT_EQ(80, swarms[1]->GetNumMax());
    EXPECT_FLOAT_EQ(7, swarms[1]->GetAreas()[0].min.x); // 6 wide about x = 10
    EXPECT_EQ(0.3f, swarms[0]->GetBlink().w);
    // The w component is the blink speed. The first dummy's 0.3 is not carried over, so the second
    // keeps the default of 0.
    EXPECT_EQ(0.0f, swarms[1]->GetBlink().w);
    // The first dummy's own defaults where it had no line.
    EXPECT_EQ(50, swarms[0]->GetNumMin());
    // With no line for Size.y the default applies: half of 1000 below a centre at 0 gives -500.
    EXPECT_FLOAT_EQ(-500, swarms[0]->GetAreas()[0].min.y);
}

// Count changes only mark the areas dirty, and the next Render generates again. Speed and colour
// are values handed over at draw time, so changing them must leave every firefly where it is.
TEST_F(Fireflies, CountChangesRegenerateAndMotionChangesDoNot)
{
    AddDummy("Dummy_Firefly01", 0, 0, 10);
    swarms = CreateFireflies(*scene, tuning, nullptr);
    CFireflies& swarm = *swarms[0];
    // Equal bounds leave no room for a random count, so exactly 100 positions can be expected.
    Set("Fireflies.Dummy_Firefly01.NumFirefliesMin", 100);
    Set("Fireflies.Dummy_Firefly01.NumFirefliesMax", 100);
    swarm.Render(camera, m_Device.get());
    // A copy, not a reference: the later Render overwrites the area's own vector, and the
    // comparison needs the old positions.
    const std::vector<D3DXVECTOR3> first = swarm.GetAreas()[0].positions;
    ASSERT_EQ(100u, first.size());

    Set("Fireflies.Dummy_Firefly01.Speed", 0.5f);
    Set("Fireflies.Dummy_Firefly01.Color.r", 0.5f);
    EXPECT_FALSE(swarm.AreasDirty());
    EXPECT_EQ(0.5f, swarm.GetMotion().y);
    swarm.Render(camera, m_Device.get());
    EXPECT_EQ(first, swarm.GetAreas()[0].positions);

    Set("Fireflies.Dummy_Firefly01.NumFirefliesMax", 120);
    EXPECT_TRUE(swarm.AreasDirty());
    swarm.Render(camera, m_Device.get());
    const std::vector<D3DXVECTOR3>& second = swarm.GetAreas()[0].positions;
    EXPECT_TRUE(second.size() >= 100 && second.size() <= 120);
    // A different first position shows that the whole set was made anew, rather than up to twenty
    // fireflies being appended to the old hundred.
    EXPECT_NE(first[0], second[0]);
    // Filling the buffers belongs to drawing the area, which does not happen without an effect, so
    // the new positions are still waiting to be written.
    EXPECT_TRUE(swarm.GetAreas()[0].buffersDirty);

    Set("Fireflies.Dummy_Firefly01.FireflySizeMax", 90); // a new size range regenerates too
    EXPECT_TRUE(swarm.AreasDirty());
}

// The bounds are floats because tuning values are; the expected counts are whole numbers after
// truncation and clamping. The flag tells whether the correction has to be logged.
struct CountCase
{
    float min, max;
    int expectedMin, expectedMax;
    bool logged;
};

class FireflyCounts : public Fireflies, public testing::WithParamInterface<CountCase>
{
};

TEST_P(FireflyCounts, StayWithinZeroMinMaxAndTheLimit)
{
    const CountCase c = GetParam();
    // Set before the swarm exists, so the limits are checked on the values read at creation, not
    // on a change notification.
    tuning.GetValuePointer("Fireflies.Dummy_Firefly01.NumFirefliesMin", c.min);
    tuning.GetValuePointer("Fireflies.Dummy_Firefly01.NumFirefliesMax", c.max);
    AddDummy("Dummy_Firefly01", 0, 0, 0);
    CLogWatch log;
    swarms = CreateFireflies(*scene, tuning, nullptr);
    EXPECT_EQ(c.expectedMin, swarms[0]->GetNumMin());
    EXPECT_EQ(c.expectedMax, swarms[0]->GetNumMax());
    EXPECT_EQ(c.logged, log.Text().find("firefly counts") != std::string::npos) << log.Text();
    // Render generates the positions even without an effect, so the real count can be checked
    // against the corrected bounds, both ends included.
    swarms[0]->Render(camera, m_Device.get());
    const size_t n = swarms[0]->GetAreas()[0].positions.size();
    EXPECT_TRUE(int(n) >= c.expectedMin && int(n) <= c.expectedMax) << n;
}

// Fractions are cut without a message: 3.9 and 7.7 give 3 and 7. Corrections are logged: -5 rises
// to 0, a maximum of 5 below a minimum of 10 rises to 10, and 300000 falls to the limit of 262144.
INSTANTIATE_TEST_SUITE_P(Table, FireflyCounts,
                         testing::Values(CountCase{5000, 5000, 5000, 5000, false}, CountCase{0, 0, 0, 0, false},
                                         CountCase{3.9f, 7.7f, 3, 7, false}, CountCase{-5, 10, 0, 10, true},
                                         CountCase{10, 5, 10, 10, true}, CountCase{0, 300000, 0, 262144, true}));

TEST_F(Fireflies, SizeRangeGivesMidAndSpreadAndZeroMidNoSpread)
{
    // The middle is half the sum and the spread is the width divided by the middle: 30 to 60 gives
    // 45 and 30 / 45. For -1 to 1 the middle is 0, where the division has no result, so the spread
    // is 0.
    const std::pair<float, float> sizes[] = {{30, 60}, {0.01f, 0.01f}, {-1, 1}};
    const std::pair<float, float> expected[] = {{45, 30.0f / 45}, {0.01f, 0}, {0, 0}};
    AddDummy("Dummy_Firefly01", 0, 0, 0);
    swarms = CreateFireflies(*scene, tuning, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        Set("Fireflies.Dummy_Firefly01.FireflySizeMin", sizes[i].first);
        Set("Fireflies.Dummy_Firefly01.FireflySizeMax", sizes[i].second);
        EXPECT_FLOAT_EQ(expected[i].first, swarms[0]->GetSizeMid()) << i;
        EXPECT_FLOAT_EQ(expected[i].second, swarms[0]->GetSizeSpread()) << i;
    }
}

// Areas drawn directly, as the swarm draws them once its effect has applied its pass.
class FireflyAreas : public Fireflies
{
protected:
    // Generate has to run before Render: it makes the positions and leaves the buffers dirty, and
    // Render then fills the buffers from them. A spread of 0 gives every firefly the scale 1.
    FireflyArea Area(const D3DXVECTOR3& min, const D3DXVECTOR3& max, int count, float spread = 0)
    {
        FireflyArea area(min, max);
        area.Generate(count, spread);
        return area;
    }
};

TEST_F(FireflyAreas, OnlyAVisibleAreaMakesItsOneDrawCall)
{
    struct Case
    {
        D3DXVECTOR3 min, max;
        unsigned draws;
    };
    const Case cases[] = {
        {{-2, -2, 5}, {2, 2, 10}, 1},     // ahead
        {{-2, -2, -10}, {2, 2, -5}, 0},   // behind
        {{-5, -5, -5}, {5, 5, 5}, 1},     // around the camera
        {{-2, -2, 150}, {2, 2, 160}, 0},  // beyond the far plane
        {{40, -2, 5}, {50, 2, 10}, 0},    // off to the side
    };
    for (const Case& c : cases)
    {
        FireflyArea area = Area(c.min, c.max, 10);
        // Clears the recorded calls, so the count below belongs to this case alone.
        m_Device->Forget();
        area.Render(camera, m_Device.get());
        EXPECT_EQ(c.draws, m_Device->Count("DrawIndexedPrimitive")) << c.min.x << " " << c.min.z;
        // A hidden area returns before its buffers are filled, so it stays dirty and costs nothing
        // until it comes into view.
        EXPECT_EQ(c.draws == 0, area.buffersDirty);
    }
    // The test stored the camera's planes: the near plane faces along the view.
    D3DXVECTOR3 nearNormal(camera.frustumPlanes[4].a, camera.frustumPlanes[4].b, camera.frustumPlanes[4].c);
    // Only the direction matters here, so the plane's normal is brought to unit length before it
    // is compared.
    D3DXVec3Normalize(&nearNormal, &nearNormal);
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0, 0, 1), nearNormal));
}

// A firefly takes four vertices of seven floats (centre, texture corner, corner offset), which is
// 4 * 28 = 112 bytes, and six 32-bit indices, which is 24 bytes. Three fireflies therefore need
// 336 and 72 bytes.
TEST_F(FireflyAreas, BuffersHoldTurnedSquaresAndGrowOnly)
{
    srand(2);
    FireflyArea area = Area({-1, -1, 5}, {1, 1, 6}, 3);
    area.Render(camera, m_Device.get());
    ASSERT_TRUE(area.vertexBuffer && area.indexBuffer);
    EXPECT_EQ(3u, area.capacity);
    EXPECT_EQ(3u * 112, area.vertexBuffer->GetSize());
    EXPECT_EQ(3u * 24, area.indexBuffer->GetSize());
    EXPECT_EQ(D3DFMT_INDEX32, area.indexBuffer->GetKey());
    EXPECT_EQ(DWORD(0x202), area.vertexBuffer->GetKey());
    EXPECT_TRUE(area.indexBuffer->HasOwnBuffer());

    const auto* indices = static_cast<const uint32_t*>(area.indexBuffer->Lock(false));
    // Indices 6 to 11 belong to the second firefly, whose vertices start at 1 * 4 = 4. Its two
    // triangles, 4-7-5 and 5-7-6, share the diagonal from 5 to 7.
    EXPECT_EQ((std::vector<uint32_t>{4, 7, 5, 5, 7, 6}), std::vector<uint32_t>(indices + 6, indices + 12));
    const auto* floats = static_cast<const float*>(area.vertexBuffer->Lock(false));
    for (int firefly = 0; firefly < 3; ++firefly)
    {
        const float* v = floats + firefly * 28;
        for (int i = 0; i < 4; ++i, v += 7)
        {
            // All four vertices carry the same centre; the square gets its extent only from the
            // offsets in the last two floats.
            EXPECT_TRUE(VectorsNear(area.positions[firefly], D3DXVECTOR3(v[0], v[1], v[2])));
            const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            EXPECT_EQ(corners[i][0], v[3]);
            EXPECT_EQ(corners[i][1], v[4]);
            EXPECT_NEAR(0.5f, std::hypot(v[5], v[6]), 1e-5f); // spread 0: scale 1
            // The modulo pairs the last corner with the first. Offsets of equal length whose
            // neighbours have a dot product of 0 form a square, whatever its random turn.
            const float* next = floats + firefly * 28 + ((i + 1) % 4) * 7;
            EXPECT_NEAR(0.0f, v[5] * next[5] + v[6] * next[6], 1e-5f); // a quarter turn apart
        }
    }

    // Fewer fireflies keep the buffers; more replace them.
    const auto before = area.vertexBuffer;
    // Two fireflies fit the capacity of three, so the same buffer is filled again. Five do not,
    // and the new buffer gets a capacity of exactly five.
    area.Generate(2, 0);
    area.Render(camera, m_Device.get());
    EXPECT_EQ(before, area.vertexBuffer);
    area.Generate(5, 0);
    area.Render(camera, m_Device.get());
    EXPECT_NE(before, area.vertexBuffer);
    EXPECT_EQ(5u, area.capacity);
}

TEST_F(FireflyAreas, SizesSpreadBetweenTheRangesEnds)
{
    srand(6);
    const float spread = 2.0f / 3.0f; // sizes 30 to 60 about 45
    FireflyArea area = Area({-1, -1, 5}, {1, 1, 6}, 400, spread);
    area.Render(camera, m_Device.get());
    const auto* floats = static_cast<const float*>(area.vertexBuffer->Lock(false));
    float smallest = 1e9f, largest = 0;
    for (int firefly = 0; firefly < 400; ++firefly)
    {
        // An offset is 0.5 long at scale 1, so twice its length is the scale. The range is 1 - 1/3
        // to 1 + 1/3, which is 30 to 60 for a middle of 45.
        const float scale = 2 * std::hypot(floats[firefly * 28 + 5], floats[firefly * 28 + 6]);
        smallest = std::min(smallest, scale);
        largest = std::max(largest, scale);
    }
    EXPECT_GE(smallest, 1 - spread / 2 - 1e-5f);
    EXPECT_LE(largest, 1 + spread / 2 + 1e-5f);
    // Staying within the bounds is not enough, as equal sizes would pass too; among 400 fireflies
    // some must come close to both ends.
    EXPECT_LT(smallest, 0.7f);
    EXPECT_GT(largest, 1.3f);
}

TEST_F(FireflyAreas, AFailedBufferSkipsTheAreaAndKeepsItDirty)
{
    FireflyArea area = Area({-1, -1, 5}, {1, 1, 6}, 4);
    m_Device->FailCalls("CreateVertexBuffer", E_OUTOFMEMORY);
    area.Render(camera, m_Device.get());
    EXPECT_EQ(0u, m_Device->Count("DrawIndexedPrimitive"));
    // The flag must survive the failure, because it is what makes the next Render try to create
    // the buffer again.
    EXPECT_TRUE(area.buffersDirty);
    m_Device->FailCalls("CreateVertexBuffer", S_OK);
    area.Render(camera, m_Device.get());
    EXPECT_EQ(1u, m_Device->Count("DrawIndexedPrimitive"));
    EXPECT_FALSE(area.buffersDirty);
}

TEST_F(Fireflies, TheSpriteIsASoftGlowCountedWhileItLives)
{
    {
        // The storage lasts until the inner block closes, so the load after the block finds no
        // file and must return null.
        CScopedDiskStorage content(DUSKMERE_CONTENT_DIR);
        const uint32_t before = m_Manager->m_VideoMemory.loadedTextures;
        IDirect3DTexture9* texture = LoadFireflyTexture(m_Device.get());
        ASSERT_NE(nullptr, texture);
        D3DSURFACE_DESC description;
        texture->GetLevelDesc(0, &description);
        EXPECT_EQ(64u, description.Width);
        EXPECT_EQ(64u, description.Height);
        EXPECT_EQ(D3DFMT_A8R8G8B8, description.Format);
        EXPECT_LT(before, m_Manager->m_VideoMemory.loadedTextures);

        D3DLOCKED_RECT locked;
        ASSERT_TRUE(SUCCEEDED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)));
        auto alphaAt = [&](int x, int y) {
            // Rows are Pitch bytes apart, which may be more than 64 * 4. In A8R8G8B8 the alpha is
            // the highest byte of the pixel, at offset 3 in memory.
            return static_cast<const uint8_t*>(locked.pBits)[y * locked.Pitch + x * 4 + 3];
        };
        EXPECT_GT(alphaAt(32, 32), 240);
        // Alpha must reach 0 at the border, or the edges of the square would show around the glow.
        EXPECT_EQ(0, alphaAt(0, 0));
        EXPECT_EQ(0, alphaAt(63, 32));
        EXPECT_GT(alphaAt(32, 32), alphaAt(40, 32)); // fading outwards
        EXPECT_GT(alphaAt(40, 32), alphaAt(48, 32));
        EXPECT_GT(alphaAt(48, 32), 0);
        texture->UnlockRect(0);

        ReleaseFireflyTexture(texture);
        EXPECT_EQ(before, m_Manager->m_VideoMemory.loadedTextures);
    }
    EXPECT_EQ(nullptr, LoadFireflyTexture(m_Device.get())); // no such file
}
} // namespace

namespace
{
// Swarms drawn through the catalogue's fireflies effect, read from its folder for the test only.
class FireflyPictures : public Fireflies
{
protected:
    void SetUp() override
    {
        Fireflies::SetUp();
        // Effects loaded earlier are dropped, so that the fireflies effect is looked up again with
        // the storages added below.
        EffectManager::Release();
        Storage::CMainStorage::GetInstance()->AddStorage(&effects, true);
        Storage::CMainStorage::GetInstance()->AddStorage(&content, true);
        texture = LoadFireflyTexture(m_Device.get());
        D3DXMatrixTranslation(&view.m_World, 0, 0, 0);
        view.m_World = LookAt(D3DXVECTOR3(0, -10, 2), D3DXVECTOR3(0, 0, 2));
    }
    void TearDown() override
    {
        swarms.clear();
        // The swarms were given this texture as a plain pointer, so it is released only after they
        // are gone.
        ReleaseFireflyTexture(texture);
        // Dropping the effects as well as the storages keeps later tests that expect no fireflies
        // effect from finding this one. The storages are members registered by address, so they
        // must be removed before the fixture is destroyed.
        EffectManager::Release();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&content);
        Storage::CMainStorage::GetInstance()->RemoveStorage(&effects);
        Fireflies::TearDown();
    }

    // One swarm of large sparks in an 8 x 12 x 4 box about (0, 0, 2), seen from 10 units away.
    void MakeSwarm(int count)
    {
        ASSERT_TRUE(tuning.LoadControlFile());
        for (const char* bound : {"Min", "Max"})
        {
            // Written without a notification because no swarm exists yet; CreateFireflies reads
            // the values below. Equal bounds give an exact count and sparks of one size.
            tuning.GetLeaf(std::string("Fireflies.Dummy_Firefly01.NumFireflies") + bound)->Value(0).current = float(count);
            tuning.GetLeaf(std::string("Fireflies.Dummy_Firefly01.FireflySize") + bound)->Value(0).current = 0.25f;
        }
        AddDummy("Dummy_Firefly01", 0, 0, 2);
        srand(12);
        swarms = CreateFireflies(*scene, tuning, texture);
        ASSERT_EQ(1u, swarms.size());
    }

    CPixels Draw(double seconds, bool withSwarm = true)
    {
        IDirect3DDevice9* device = m_Device.get();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        EXPECT_TRUE(SUCCEEDED(device->BeginScene()));
        // Applied on every draw, with or without the swarm, so that a changed world matrix takes
        // effect and BoxRectangle finds current matrices.
        view.Apply(device);
        if (withSwarm)
        {
            // Setting the clock before Render makes the picture depend on the given time instead
            // of the time that has really passed.
            swarms[0]->Clock().SetTime(float(seconds));
            swarms[0]->Render(view, device);
        }
        device->EndScene();
        return m_TestDevice.ReadBackBuffer();
    }

    // The screen rectangle of the swarm's box, in pixels.
    RECT BoxRectangle()
    {
        // Needs an earlier Draw, which makes the view and projection matrices. The box must lie
        // wholly in front of the camera, as the division by w assumes; here its nearest side is 4
        // units away.
        const FireflyArea& area = swarms[0]->GetAreas()[0];
        const D3DXMATRIX viewProjection = view.view * view.projection;
        RECT r = {LONG_MAX, LONG_MAX, LONG_MIN, LONG_MIN};
        for (const D3DXVECTOR3& corner : area.corners)
        {
            D3DXVECTOR4 p;
            D3DXVec3Transform(&p, &corner, &viewProjection);
            // Clip coordinates from -1 to 1 map to a picture of 256 pixels, with y turned over
            // because rows count downwards: the centre (0, 0) becomes (128, 128), and (-1, 1)
            // becomes (0, 0).
            const LONG x = LONG((p.x / p.w * 0.5f + 0.5f) * 256), y = LONG((0.5f - p.y / p.w * 0.5f) * 256);
            r.left = std::min(r.left, x), r.right = std::max(r.right, x);
            r.top = std::min(r.top, y), r.bottom = std::max(r.bottom, y);
        }
        return r;
    }

    // Not black, so that a blend which darkens the picture would be noticed.
    static constexpr D3DCOLOR kBackground = 0xFF102018;
    Storage::CDiskStorage effects{DUSKMERE_EFFECTS_DIR};
    Storage::CDiskStorage content{DUSKMERE_CONTENT_DIR};
    IDirect3DTexture9* texture = nullptr;
    Camera view{"Camera_01_01", 0.9f, 1.0f, 0.1f, 100.0f};
};

TEST_F(FireflyPictures, OnlyAddedLightInSmallSpotsInsideTheBox)
{
    MakeSwarm(300);
    CLogWatch log;
    const CPixels without = Draw(2, false);
    const CPixels with = Draw(2);
    SaveBackBufferPicture(m_TestDevice.Device(), "fireflies.png");
    EXPECT_EQ(std::string::npos, log.Text().find("Error")) << log.Text();
    EXPECT_EQ(1u, m_Device->Count("DrawIndexedPrimitive"));

    const RECT box = BoxRectangle();
    size_t lit = 0, outside = 0;
    for (UINT y = 0; y < with.height; ++y)
        for (UINT x = 0; x < with.width; ++x)
        {
            const uint32_t a = with.argb[y * with.width + x], b = without.argb[y * with.width + x];
            // Additive blending can only raise a channel, so blue, green and red are each compared
            // with the picture drawn without the swarm.
            for (int shift : {0, 8, 16})
                ASSERT_GE((a >> shift) & 0xFF, (b >> shift) & 0xFF) << x << ", " << y;
            if (a != b)
            {
                ++lit;
                // Two pixels of tolerance allow for rounding the projected corners to whole
                // pixels.
                outside += LONG(x) < box.left - 2 || LONG(x) > box.right + 2 || LONG(y) < box.top - 2 ||
                           LONG(y) > box.bottom + 2;
            }
        }
    EXPECT_GT(lit, 300u);                            // many sparks show
    EXPECT_LT(lit, size_t(with.width * with.height) / 4); // small spots, not a sheet
    // The noise moves them by up to about 0.3 units beyond the box.
    EXPECT_LT(outside, lit / 20) << box.left << " " << box.top << " " << box.right << " " << box.bottom;
}

// The positions are generated once, so only the clock differs between the draws. Equal times must
// give equal pictures, and the motion comes from the time passed to the effect.
TEST_F(FireflyPictures, TheSameClockRepeatsAndAnotherMovesThem)
{
    MakeSwarm(300);
    const CPixels first = Draw(3);
    const CPixels again = Draw(3);
    const CPixels later = Draw(9);
    EXPECT_EQ(first.argb, again.argb);
    EXPECT_NE(first.argb, later.argb);
}
} // namespace

namespace
{
TEST_F(FireflyPictures, ThroughTheEffectAVisibleSwarmDrawsOnceWithItsVariables)
{
    MakeSwarm(300);
    CLogWatch log;
    Draw(2);
    EXPECT_EQ(std::string::npos, log.Text().find("Error")) << log.Text();
    EXPECT_EQ(std::string::npos, log.Text().find("no fireflies effect")) << log.Text();
    EXPECT_EQ(1u, m_Device->Count("DrawIndexedPrimitive"));
    // The pass sent the swarm's values: view, projection, eye, time, then its own four.
    float constants[14 * 4];
    // Read from the real device, which shows what the pass actually set there.
    ASSERT_TRUE(SUCCEEDED(m_TestDevice.Device()->GetVertexShaderConstantF(0, constants, 14)));
    // Four floats make one register, so c[n] is constant register n. Matrices arrive by columns:
    // c[0] to c[3] are the view, c[4] to c[7] the projection.
    const D3DXVECTOR4* c = reinterpret_cast<const D3DXVECTOR4*>(constants);
    EXPECT_EQ(D3DXVECTOR4(0, 0, 1, -2), c[1]); // the view's second column: world Z is up
    EXPECT_EQ(D3DXVECTOR4(0, -10, 2, 0), c[8]);
    EXPECT_EQ(D3DXVECTOR4(2, 0, 0, 0), c[9]);
    // The first component is the middle size, here the 0.25 set by MakeSwarm; the other three are
    // the control file's motion values.
    EXPECT_EQ(D3DXVECTOR4(0.25f, 0.03f, 0.6f, 0.075f), c[10]);
    EXPECT_EQ(D3DXVECTOR4(0.14f, 0.14f, 0, 0), c[11]);
    EXPECT_EQ(D3DXVECTOR4(1, 0.7f, 2, 0.3f), c[13]);

    // Turned away, the box lies behind the camera: no draw call.
    view.m_World = LookAt(D3DXVECTOR3(0, -10, 2), D3DXVECTOR3(0, -20, 2));
    // Without this the single draw call from the first picture would still be counted.
    m_Device->Forget();
    Draw(2);
    EXPECT_EQ(0u, m_Device->Count("DrawIndexedPrimitive"));
}
} // namespace

namespace
{
TEST_F(Fireflies, TheCasesPackGivesTwoSwarmsInNameOrder)
{
    CScopedDiskStorage content(DUSKMERE_CONTENT_DIR);
    scene->LoadSceneFile("CameraCases.sss", nullptr);
    swarms = CreateFireflies(*scene, tuning, nullptr);
    ASSERT_EQ(2u, swarms.size());
    // The second box stands 6 units along X from the first; both take the first one's sizes.
    const FireflyArea& first = swarms[0]->GetAreas()[0];
    const FireflyArea& second = swarms[1]->GetAreas()[0];
    // Both boxes have the same width, so the distance between their lower edges is the distance
    // between the dummies.
    EXPECT_NEAR(6.0f, second.min.x - first.min.x, 1e-4f);
    EXPECT_EQ(first.max.x - first.min.x, second.max.x - second.min.x);
}
} // namespace
