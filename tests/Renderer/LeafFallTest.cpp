// Falling leaves on a scene of the real device: the table from areas and templates, the count
// checks and whole seconds, the pool's growth and its names, the phase blend, the shuffle, and
// five minutes of frames with the delivered values.
#include "FeaturesTestSupport.h"
#include "LeafFall.h"

#include "Scene/Camera.h"
#include "Scene/Mesh.h"

#include <algorithm>

#include <cstdlib>
#include <map>
#include <set>

namespace
{
// Runs leaf falls on a scene with a real device, from object names to drawn leaves.
// InitLeafFallTable sorts the scene's areas and templates by type and registers each fall's
// tuning; a change of the maximum count then clones templates into the pool, and Update shuffles,
// spawns, moves and lands those leaves. Objects must therefore be in the scene before the table is
// built, and the control file is loaded before that where delivered values are wanted. The random
// seed is fixed so that runs can be repeated, and the log mark separates a test's own messages
// from earlier ones in the shared log.
class CLeafFallTest : public CSceneFeatureTest
{
protected:
    void SetUp() override
    {
        CSceneFeatureTest::SetUp();
        srand(21);
        m_LogMark = g_MainLog.GetText().size();
    }
    std::string NewLog() const { return g_MainLog.GetText().substr(m_LogMark); }
    // Areas and templates of the "Oak" type, 20 and 30 units above the ground.
    void AddOakObjects()
    {
        AddTriangleObject(*m_Scene, "Leaffall_Oak01", D3DXVECTOR3(0, 0, 20));
        AddTriangleObject(*m_Scene, "Leaffall_Oak02", D3DXVECTOR3(100, 50, 30));
        AddTriangleObject(*m_Scene, "Leaf_Oak01", D3DXVECTOR3(0, 0, -50));
        AddTriangleObject(*m_Scene, "Leaf_Oak02", D3DXVECTOR3(0, 0, -50));
    }

    TuningControl m_Tuning;
    LeafFallTable m_Table;
    size_t m_LogMark = 0;
};
} // namespace

TEST_F(CLeafFallTest, TableFromAreasAndTemplates)
{
    AddOakObjects();
    AddTriangleObject(*m_Scene, "Leaffall_Birch1", D3DXVECTOR3(0, 0, 10));
    AddTriangleObject(*m_Scene, "Leaf_Maple01", D3DXVECTOR3(0, 0, -5)); // no area of its type
    AddTriangleObject(*m_Scene, "Leaffall_07", D3DXVECTOR3(0, 0, 10));  // no type word: ignored
    AddTriangleObject(*m_Scene, "Leaf_Oak", D3DXVECTOR3(0, 0, 10));     // no number: ignored
    AddEmptyObject(*m_Scene, "Leaf_Birch01");                           // no meshes
    InitLeafFallTable(*m_Scene, m_Tuning, m_Table);

    // The table is ordered by type, so its first and last keys together with the size of 2 prove
    // that Maple, which has a template but no area, got no entry.
    ASSERT_EQ((std::set<std::string>{"Birch", "Oak"}), (std::set<std::string>{m_Table.begin()->first,
                                                                              m_Table.rbegin()->first}));
    ASSERT_EQ(2u, m_Table.size());
    const LeafFall& oak = *m_Table["Oak"];
    ASSERT_EQ(2u, oak.areas.size());
    EXPECT_EQ("Leaffall_Oak01", oak.areas[0]->GetName());
    ASSERT_EQ(2u, oak.templates.size());
    EXPECT_EQ("Leaffalls.Oak.", oak.prefix);
    EXPECT_TRUE(m_Table["Birch"]->templates.empty());
    const std::string log = NewLog();
    EXPECT_NE(std::string::npos, log.find("Failed to find leaffall area for leaf Maple\n")) << log;
    EXPECT_NE(std::string::npos, log.find("\"Leaf_Birch01\" has no meshes")) << log;
    // A name that does not fit the pattern is passed over silently, unlike a leaf without an area
    // or without meshes.
    EXPECT_EQ(std::string::npos, log.find("Leaffall_07"));

    // A fall without templates registers its tuning and does nothing in its update.
    m_Table["Birch"]->Update(1);
    EXPECT_EQ(0, m_Table["Birch"]->elapsed);
}

TEST_F(CLeafFallTest, CountChecksAndWholeSeconds)
{
    struct Case
    {
        float max, min, med;
        uint64_t storedMax, storedMin, storedMed;
    };
    // The maximum is held to 0..1000 first, then a minimum above it becomes 0, then a medium
    // outside the two becomes the minimum. So 10, 12, 5 stores 10, 0, 5, while 10, 5, 12 stores 5
    // as the medium and not 10. With -3, 2, 2 the maximum becomes 0 and takes the other two with
    // it. Fractions are cut off, as 7.9 to 7.
    const Case cases[] = {
        {10, 0, 10, 10, 0, 10}, {10, 12, 5, 10, 0, 5}, {10, 5, 3, 10, 5, 5},    {10, 5, 12, 10, 5, 5},
        {-3, 2, 2, 0, 0, 0},    {7.9f, 7, 7.5f, 7, 7, 7}, {1e9f, 500, 900, 1000, 500, 900},
    };
    for (const Case& c : cases)
    {
        // The values are put in before RegisterTuning, which has to check what it finds there. A
        // new control for each case keeps the previous counts out.
        TuningControl tuning;
        *tuning.GetValuePointer("Oak.Max.NumLeaves", 0) = c.max;
        *tuning.GetValuePointer("Oak.Min.NumLeaves", 0) = c.min;
        *tuning.GetValuePointer("Oak.Med.NumLeaves", 0) = c.med;
        LeafFall fall;
        fall.scene = m_Scene.get();
        fall.RegisterTuning(tuning, "Oak.");
        EXPECT_EQ(c.storedMax, fall.Max.NumLeaves) << c.max << " " << c.min << " " << c.med;
        EXPECT_EQ(c.storedMin, fall.Min.NumLeaves) << c.max << " " << c.min << " " << c.med;
        EXPECT_EQ(c.storedMed, fall.Med.NumLeaves) << c.max << " " << c.min << " " << c.med;
    }
    EXPECT_NE(std::string::npos, NewLog().find("Oak.Max.NumLeaves 1000000000 lowered to 1000")) << NewLog();

    TuningControl tuning;
    LeafFall fall;
    fall.scene = m_Scene.get();
    fall.RegisterTuning(tuning, "Oak.");
    // Seconds are cut towards zero, never rounded: 2.7 becomes 2. Negative values become 0,
    // including -1e30, which no integer type could hold.
    const std::pair<float, float> seconds[] = {{0.5f, 0}, {2.0f, 2}, {2.7f, 2}, {-2.0f, 0}, {-1e30f, 0}, {86400.5f, 86400}};
    for (const auto& [value, stored] : seconds)
    {
        SetTuning(tuning, "Oak.Med.MaxInterval", value);
        EXPECT_FLOAT_EQ(stored, fall.Med.MaxInterval) << value;
    }
}

TEST_F(CLeafFallTest, PoolGrowsByRoundRobinClonesAndNeverShrinks)
{
    AddOakObjects();
    InitLeafFallTable(*m_Scene, m_Tuning, m_Table);
    LeafFall& oak = *m_Table["Oak"];
    ASSERT_EQ(0u, oak.leaves.size()) << "no control-file line: 0 leaves";

    // The scale is set while the pool is still empty, so the clones made by the next change are
    // built with it.
    SetTuning(m_Tuning, "Leaffalls.Oak.Scale", 2.5f);
    SetTuning(m_Tuning, "Leaffalls.Oak.Max.NumLeaves", 10);
    ASSERT_EQ(10u, oak.leaves.size());
    for (size_t i = 0; i < 10; ++i)
    {
        // A clone is called after its template with its pool index appended, and the templates
        // take turns: index 2 uses the first one again and becomes Leaf_Oak012.
        const std::string name = (i % 2 ? "Leaf_Oak02" : "Leaf_Oak01") + std::to_string(i);
        EXPECT_EQ(name, oak.leaves[i]->object->GetName());
        // The clone must be registered in the scene under its own name, and stays invisible until
        // it falls.
        EXPECT_EQ(oak.leaves[i]->object, m_Scene->FindObject(name, kGeometryKind));
        EXPECT_FALSE(oak.leaves[i]->object->m_Visible);
        // Two modifiers are expected in this order, the rotation before the translation.
        ASSERT_EQ(2u, oak.leaves[i]->object->m_Modifiers.size());
        EXPECT_EQ("NoiseRotation", oak.leaves[i]->object->m_Modifiers[0]->GetName());
        EXPECT_EQ("NoiseTranslation", oak.leaves[i]->object->m_Modifiers[1]->GetName());
    }
    D3DXMATRIX expected;
    D3DXMatrixScaling(&expected, 2.5f, 2.5f, 2.5f);
    // The scaling must leave the translation alone: the height stays -50 and does not become -125.
    expected._43 = -50;
    EXPECT_EQ(expected, oak.leaves[3]->object->m_Local) << "scaled, at the template's place";

    SetTuning(m_Tuning, "Leaffalls.Oak.Max.NumLeaves", 15);
    ASSERT_EQ(15u, oak.leaves.size());
    // Growth goes on from index 10 with the same alternation, so the first new leaf is
    // Leaf_Oak0110.
    for (size_t i = 10; i < 15; ++i)
        EXPECT_EQ((i % 2 ? "Leaf_Oak02" : "Leaf_Oak01") + std::to_string(i), oak.leaves[i]->object->GetName());
    // A lower maximum is stored, but the 15 existing leaves stay in the pool.
    SetTuning(m_Tuning, "Leaffalls.Oak.Max.NumLeaves", 10);
    EXPECT_EQ(15u, oak.leaves.size());
    EXPECT_EQ(10u, oak.Max.NumLeaves);
}

TEST_F(CLeafFallTest, ATakenCloneNameStopsThePool)
{
    AddOakObjects();
    AddEmptyObject(*m_Scene, "Leaf_Oak012"); // what the third clone would be called
    InitLeafFallTable(*m_Scene, m_Tuning, m_Table);
    SetTuning(m_Tuning, "Leaffalls.Oak.Max.NumLeaves", 6);
    // Indexes 0 and 1 are made, then the name for index 2 is found in use. The growth ends there
    // instead of going on to index 3, so the pool holds 2 of the 6 leaves asked for.
    EXPECT_EQ(2u, m_Table["Oak"]->leaves.size());
    EXPECT_NE(std::string::npos, NewLog().find("\"Leaf_Oak012\" is taken")) << NewLog();
}

TEST_F(CLeafFallTest, PhaseBlendsTheThreeLevels)
{
    LeafFall fall;
    fall.Max = {20, 1, 4, 30};
    fall.Med = {10, 2, 6, 40};
    fall.Min = {3, 3, 8, 50};
    struct Case
    {
        float c;
        uint64_t count;
        float minInterval, maxInterval, time;
    };
    // Phase 0 is Max, 1 is Med and 2 is Min, with straight lines between neighbours. At 1.5 the
    // count lies halfway between 10 and 3, and 6.5 is cut to 6, while the intervals and the time
    // keep their fractions.
    const Case cases[] = {{0, 20, 1, 4, 30}, {0.5f, 15, 1.5f, 5, 35}, {1, 10, 2, 6, 40}, {1.5f, 6, 2.5f, 7, 45},
                          {2, 3, 3, 8, 50}};
    for (const Case& c : cases)
    {
        fall.SetPhase(c.c);
        EXPECT_EQ(c.count, fall.targetCount) << c.c;
        EXPECT_NEAR(c.minInterval, fall.currentMinInterval, 1e-5f) << c.c;
        EXPECT_NEAR(c.maxInterval, fall.currentMaxInterval, 1e-5f) << c.c;
        EXPECT_NEAR(c.time, fall.currentLeavesTime, 1e-4f) << c.c;
    }
}

TEST_F(CLeafFallTest, TheShuffleIsUnbiased)
{
    AddOakObjects();
    InitLeafFallTable(*m_Scene, m_Tuning, m_Table);
    SetTuning(m_Tuning, "Leaffalls.Oak.Max.NumLeaves", 3);
    LeafFall& oak = *m_Table["Oak"];
    std::map<std::string, int> orders;
    const int rounds = 6000;
    for (int round = 0; round < rounds; ++round)
    {
        oak.Update(0); // no leaves in the air: the update only shuffles
        std::string order;
        for (const auto& leaf : oak.leaves)
            order += leaf->object->GetName().back();
        ++orders[order];
    }
    ASSERT_EQ(6u, orders.size());
    for (const auto& [order, count] : orders)
        EXPECT_NEAR(rounds / 6, count, 150) << order;

    std::map<uint32_t, int> draws;
    for (int i = 0; i < 7000; ++i)
        ++draws[UniformRandomBelow(7)];
    ASSERT_EQ(7u, draws.size());
    // The bound itself is excluded: draws below 7 run from 0 to 6, and below 1 there is nothing
    // but 0.
    EXPECT_EQ(6u, draws.rbegin()->first);
    for (const auto& [value, count] : draws)
        EXPECT_NEAR(1000, count, 130) << value;
    EXPECT_EQ(0u, UniformRandomBelow(1));
}

TEST_F(CLeafFallTest, FiveMinutesOfFramesWithTheDeliveredValues)
{
    ASSERT_TRUE(m_Tuning.LoadControlFile());
    AddOakObjects();
    InitLeafFallTable(*m_Scene, m_Tuning, m_Table);
    LeafFall& oak = *m_Table["Oak"];
    ASSERT_EQ(10u, oak.leaves.size());
    EXPECT_EQ(0u, oak.Min.NumLeaves);
    EXPECT_EQ(0, oak.Max.MinInterval) << "0.5 s stored as whole seconds";
    EXPECT_EQ(2.5f, oak.Scale);

    std::map<const Leaf*, bool> wasActive;
    int spawns = 0, landings = 0;
    // 7500 frames of 0.04 s make 300 s.
    for (int frame = 0; frame < 7500; ++frame)
    {
        uint64_t inAir = 0;
        // The state is noted before Update, since spawns and landings show only as a change across
        // it. The map goes by leaf address because the shuffle moves leaves to other places in the
        // pool.
        for (const auto& leaf : oak.leaves)
            inAir += wasActive[leaf.get()] = leaf->active;
        oak.Update(0.04f);
        for (const auto& leaf : oak.leaves)
        {
            const bool spawned = leaf->active && !wasActive[leaf.get()];
            if (spawned)
            {
                ++spawns;
                EXPECT_LT(inAir, oak.targetCount) << "a spawn only below the target";
                bool inDisc = false;
                for (const GeomObject* area : oak.areas)
                {
                    const D3DXVECTOR3 d = leaf->position - *area->GetPosition();
                    // A new leaf must lie exactly at the height of one of the areas and within 10
                    // units of its centre in the plane, 100 being the squared radius with a little
                    // room for rounding. The exact height also means that it has not yet fallen in
                    // the frame it spawns.
                    inDisc = inDisc || (d.z == 0 && d.x * d.x + d.y * d.y <= 100.0001f);
                }
                EXPECT_TRUE(inDisc) << leaf->position.x << " " << leaf->position.y << " " << leaf->position.z;
                EXPECT_GE(leaf->speed, 2.2f);
                EXPECT_LE(leaf->speed, 2.5f);
            }
            if (wasActive[leaf.get()] && !leaf->active)
            {
                ++landings;
                EXPECT_LT(leaf->position.z, 0) << "landed below the ground";
            }
            EXPECT_EQ(leaf->active, leaf->object->m_Visible);
            if (leaf->active)
            {
                EXPECT_GE(leaf->position.z, 0);
            }
            // The object's matrix must follow the leaf's position after each update, for resting
            // leaves too.
            EXPECT_EQ(leaf->position.x, leaf->object->m_Local._41 / 1.0f);
            EXPECT_EQ(leaf->position.z, leaf->object->m_Local._43);
        }
        // One bad frame ends the run, which keeps a lasting fault from filling the report with
        // thousands of lines.
        if (HasFailure())
            break;
    }
    EXPECT_GT(spawns, 20) << "leaves fell through the five minutes";
    EXPECT_GT(landings, 10);
}

TEST_F(CLeafFallTest, LeavesInTheAirAreDrawnOverTheArea)
{
    ASSERT_TRUE(m_Tuning.LoadControlFile());
    GeomObject* area = AddEmptyObject(*m_Scene, "Leaffall_Oak01");
    // The area hangs at height 12 and has no mesh, so it adds nothing to the picture. The camera
    // looks level at height 8, into the stretch the leaves fall through.
    area->m_Local = TranslationMatrix(0, 0, 12);
    AddTriangleObject(*m_Scene, "Leaf_Oak01", D3DXVECTOR3(0, 0, -500)); // out of sight
    auto* camera = new Camera("Camera", D3DX_PI / 3, 1, 0.1f, 200);
    camera->m_Local = LookAt(D3DXVECTOR3(0, -40, 8), D3DXVECTOR3(0, 0, 8));
    m_Scene->AddObject(camera);
    m_Scene->m_CurrentCamera = camera;
    InitLeafFallTable(*m_Scene, m_Tuning, m_Table);
    LeafFall& oak = *m_Table["Oak"];
    ASSERT_EQ(10u, oak.leaves.size());
    // A set is used so that a material shared by several clones is given its technique once. The
    // pool must be filled before this, because the materials are taken from the clones.
    std::set<Material*> leafMaterials; // the clones' copies, lit by their colours
    for (const auto& leaf : oak.leaves)
        leafMaterials.insert(leaf->object->GetMeshes()[0]->m_Material);
    for (Material* material : leafMaterials)
        GiveTechnique(*material, OnePassTechnique(MaterialColourPass()));

    int framesWithLeaves = 0, framesDrawn = 0;
    for (int frame = 0; frame < 1500; ++frame) // a minute
    {
        oak.Update(0.04f);
        // Each frame moves the leaves, but one in 25 is drawn, which is once per simulated second
        // and 60 pictures in all.
        if (frame % 25)
            continue;
        const D3DCOLOR sky = D3DCOLOR_XRGB(90, 140, 220);
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, sky, 1, 0);
        m_Device->BeginScene();
        m_Scene->Update();
        m_Device->EndScene();
        const CPixels pixels = m_TestDevice.ReadBackBuffer();
        ASSERT_FALSE(pixels.argb.empty());
        // Pixels that differ from the sky are counted. The top byte is masked out because alpha is
        // not part of the visible colour.
        const size_t lit = std::count_if(pixels.argb.begin(), pixels.argb.end(),
                                         [&](uint32_t argb) { return (argb & 0xFFFFFF) != (sky & 0xFFFFFF); });
        const bool inAir = std::any_of(oak.leaves.begin(), oak.leaves.end(), [](const auto& leaf) { return leaf->active; });
        framesDrawn += inAir;
        if (!inAir)
            EXPECT_EQ(0u, lit) << "frame " << frame << ": nothing but leaves is drawn";
        else if (lit > 0)
            ++framesWithLeaves;
        if (inAir && lit > 20)
            SaveBackBufferPicture(m_TestDevice.Device(), "falling-leaves.png");
    }
    // A third is enough, since a leaf seen edge-on or very small may cover no pixel although it is
    // in the air.
    EXPECT_GT(framesWithLeaves, framesDrawn / 3) << "tumbling leaves show most of the time";
}
