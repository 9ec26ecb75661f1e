// Scene objects from pack records: keys resampled onto the slot grid, the player's blend, loops
// and ranges, bad keys and metadata logged without stopping the load, the hierarchy pass, clones
// and the three billboard turns toward a real camera in a scene on the real device. The
// animation clocks run at speed 0 from a chosen time, so every frame is exact.
#include "Graphics/DebugInfo.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "SceneTestSupport.h"

#include <cmath>
#include <functional>
#include <set>
#include <tuple>

namespace
{
// Builds scene objects from protobuf records held in memory and checks the matrices, flags and log
// lines they produce. The animation tests take records from Animated, whose key positions show how
// far playback has come, and read poses through PoseAt, which starts the clock at a chosen time
// and runs one update. An update combines m_Local with the parent's world matrix, so the hierarchy
// and billboard tests read m_World after a pass from the root or the scene. Messages come from
// constructors and from StartAnimation, so a CLogWatch has to exist before the call whose message
// is checked. The billboard tests also depend on the current camera being set before Update.
constexpr float kPi = 3.14159265f;

// Key i sits at times[i] ms and moves the object to (i, 10 * i, 0), so a pose tells where playback
// stands: x = 1.75 means three quarters of the way from key 1 to key 2. Key 0 is the identity,
// which several tests use as the expected start pose.
ScenePack::ObjectProperties Animated(const std::string& name, const std::vector<int>& times)
{
    ScenePack::ObjectProperties object;
    object.set_name(name);
    std::vector<std::pair<int, D3DXMATRIX>> keys;
    for (size_t i = 0; i < times.size(); ++i)
        keys.emplace_back(times[i], TranslationMatrix(float(i), 10.0f * float(i), 0));
    SetKeys(&object, keys);
    return object;
}

// The local matrix at a clock time (ms) of an animation over the whole key range.
D3DXMATRIX PoseAt(Object& object, float clockMs, int32_t loops = -1, bool returnToStart = false)
{
    // Speed 0 holds the clock at clockMs through the update that follows. The range is read from
    // the object on each call, so a test that moves m_AnimTimeEnd changes what is played here. The
    // literal false keeps the start from reaching children.
    object.StartAnimation(object.m_AnimTimeStart, object.m_AnimTimeEnd, clockMs, 0.0f, loops, false, returnToStart);
    object.UpdateWorldMatrix(IdentityMatrix());
    return object.m_Local;
}
} // namespace

// One list of key times with the grid expected from it. slots has an entry for each grid position,
// holding the index of the key in force there, while keyTimes has an entry for each key, holding
// its time after the move to the grid, in whole milliseconds.
struct CResampleCase
{
    const char* name;
    std::vector<int> times; // ms
    float slotStep;
    std::vector<int32_t> slots;
    std::vector<float> keyTimes; // s
};

class KeyResampling : public testing::TestWithParam<CResampleCase>
{
};

TEST_P(KeyResampling, PutsKeysOnTheSlotGrid)
{
    const CResampleCase& c = GetParam();
    Object object(Animated("Prop", c.times));
    EXPECT_FLOAT_EQ(c.slotStep, object.m_SlotStep);
    EXPECT_EQ(c.slots, object.m_Slots);
    // The counts have to agree before the loop, which uses one index for both lists.
    ASSERT_EQ(c.keyTimes.size(), object.GetKeyCount());
    for (size_t i = 0; i < c.keyTimes.size(); ++i)
        EXPECT_FLOAT_EQ(c.keyTimes[i], object.GetMatrixFrame(i)->time) << i;
    EXPECT_TRUE(MatricesNear(IdentityMatrix(), object.m_Local)); // key 0
    EXPECT_TRUE(MatricesNear(IdentityMatrix(), object.m_World)); // until the first update
}

// In "TwoSlotGap" the grid positions are 0, 40, 80 and 120 ms. No key lies at 40 ms, so that slot
// repeats key 0 and the table becomes {0, 0, 1, 2}. In "ThirtyFourFirst" three steps of 33.33 ms
// span 100 ms, so the key recorded at 34 ms moves to slot 1 and reads back as 0.033 s.
INSTANTIATE_TEST_SUITE_P(
    Packs, KeyResampling,
    testing::Values(CResampleCase{"OneFrame", {0}, 0.0f, {0}, {0.0f}},
                    CResampleCase{"ThirtyPerSecond", {0, 33, 67, 100}, 33.333332f, {0, 1, 2, 3}, {0, 0.033f, 0.067f, 0.1f}},
                    CResampleCase{"FortyMs", {0, 40, 80}, 40.0f, {0, 1, 2}, {0, 0.04f, 0.08f}},
                    CResampleCase{"TwoSlotGap", {0, 80, 120}, 40.0f, {0, 0, 1, 2}, {0, 0.08f, 0.12f}},
                    CResampleCase{"ThirtyFourFirst", {0, 34, 67, 100}, 33.333332f, {0, 1, 2, 3}, {0, 0.033f, 0.067f, 0.1f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectKeys, OneFrameStaysIdleWithItsMatrix)
{
    const D3DXMATRIX placed = Placement(3, 4, 5, 0.5f, 2);
    Object object(ObjectRecord("Rock", placed));
    // A start at speed 1 on a single key is accepted but leaves the object idle, so the update
    // below still applies the recorded matrix and the progress stays 0.
    object.StartAnimation(0, 100, 0, 1, -1, false, false);
    EXPECT_FALSE(object.IsAnimationStarted(false));
    object.UpdateWorldMatrix(TranslationMatrix(0, 0, 1));
    EXPECT_TRUE(MatricesNear(placed, object.m_Local));
    // Matrices are in row-vector order: the local matrix comes first and the parent's second.
    // Swapping them would scale and rotate the parent's offset as well.
    EXPECT_TRUE(MatricesNear(placed * TranslationMatrix(0, 0, 1), object.m_World));
    EXPECT_EQ(0.0f, object.GetAnimationProgress());
}

// Rotations of +90 and -90 degrees make the blend visible. Their X axes are (0, 1) and (0, -1),
// which average to zero length, whereas an interpolation of the rotations would keep the axis at
// unit length.
TEST(ObjectKeys, BetweenKeysTheMatrixIsTheElementwiseBlend)
{
    D3DXMATRIX left, right;
    D3DXMatrixRotationZ(&left, kPi / 2);
    D3DXMatrixRotationZ(&right, -kPi / 2);
    ScenePack::ObjectProperties record;
    record.set_name("Swing");
    SetKeys(&record, {{0, left * TranslationMatrix(0, 0, 0)}, {40, right * TranslationMatrix(4, 0, 0)},
                      {80, left * TranslationMatrix(8, 0, 0)}});
    Object object(record);

    // Half-way between keys 0 and 1, and a quarter of the way between keys 1 and 2.
    const D3DXMATRIX k0 = left, k1 = right * TranslationMatrix(4, 0, 0), k2 = left * TranslationMatrix(8, 0, 0);
    EXPECT_TRUE(MatricesNear(k0 * 0.5f + k1 * 0.5f, PoseAt(object, 20)));
    const D3DXMATRIX halfway = object.m_Local;
    EXPECT_NEAR(0.0f, halfway._11, 1e-5f); // not a rotation: the X axis has shrunk to nothing
    EXPECT_NEAR(0.0f, halfway._12, 1e-5f);
    // 50 ms is 10 ms past key 1 in a 40 ms gap, so key 2 has a weight of 10 / 40 = 0.25.
    EXPECT_TRUE(MatricesNear(k1 * 0.75f + k2 * 0.25f, PoseAt(object, 50)));
    // The time stays just short of the range's end, because an endless animation goes on with its
    // next pass from there. The wider tolerance covers the tiny share of key 1 still in the blend.
    EXPECT_TRUE(MatricesNear(k2, PoseAt(object, 80 - 1e-3f), 1e-3f));
    // The comma operator runs PoseAt first and then reads the progress it left behind. Progress is
    // the share of the range that has been played, 50 / 80 = 0.625, and not a key index.
    EXPECT_NEAR(50.0f / 80.0f, (PoseAt(object, 50), object.GetAnimationProgress()), 1e-5f);
    EXPECT_TRUE(object.IsAnimationStarted(false));
}

TEST(ObjectKeys, KeysOnOneMillisecondHoldTheLaterOne)
{
    // Three slots of half a millisecond: keys 1 and 2 both round to 1 ms.
    CLogWatch log;
    ScenePack::ObjectProperties record = Animated("Quick", {0, 1, 2});
    // The end time, not the last key's time, sets the width of the grid: 1 ms over two steps gives
    // slots at 0, 0.5 and 1 ms.
    record.set_animtimeend(1);
    Object object(record);
    // Equal times leave no interval to blend over, which is the situation the logged message and
    // the pose below are about.
    ASSERT_EQ(object.GetMatrixFrame(1)->time, object.GetMatrixFrame(2)->time);
    EXPECT_NE(std::string::npos, log.Text().find("Object Quick: keys 1 and 2 fall on one millisecond; the later one "
                                                 "holds there\n"))
        << log.Text();
    // 0.6 ms lies past slot 1 at 0.5 ms, so keys 1 and 2 are the neighbours. The expected pose is
    // key 2's exactly, with no share of key 1.
    EXPECT_TRUE(MatricesNear(TranslationMatrix(2, 20, 0), PoseAt(object, 0.6f)));
}

TEST(ObjectKeys, LoopCountOneStopsAtTheEndOrReturnsToTheStart)
{
    Object object(Animated("Prop", {0, 40, 80}));
    EXPECT_TRUE(MatricesNear(TranslationMatrix(2, 20, 0), PoseAt(object, 100, 1, false)));
    // 100 ms is past the single 80 ms pass, so the player has stopped by itself and the last key's
    // pose stays in m_Local.
    EXPECT_FALSE(object.m_Running);
    // A start at the clock reading of the last step changes nothing: 110 ms here.
    EXPECT_TRUE(MatricesNear(TranslationMatrix(0, 0, 0), PoseAt(object, 110, 1, true)));
    EXPECT_FALSE(object.m_Running);
    // Endless: 100 ms is 20 ms into the second pass.
    EXPECT_TRUE(MatricesNear(TranslationMatrix(0.5f, 5, 0), PoseAt(object, 100, -1, false)));
    // With -1 loops the same 100 ms that ended the single pass above leaves the animation running.
    EXPECT_TRUE(object.m_Running);
}

TEST(ObjectKeys, ReversedRangePlaysOnPastTheLastKey)
{
    Object object(Animated("Prop", {0, 40, 80}));
    object.StartAnimation(60, 20, 10, 0, -1, false, false);
    // The length of the reversed range is the 40 ms between keys 1 and 2, not a negative 20 - 60.
    EXPECT_FLOAT_EQ(0.08f - 0.04f, object.m_Length);
    // The clock's 10 ms count from the start at 60, which gives 70 ms, and (70 - 40) / 40 = 0.75
    // between the two keys.
    object.UpdateWorldMatrix(IdentityMatrix()); // 70 ms: three quarters from key 1 to key 2
    EXPECT_TRUE(MatricesNear(TranslationMatrix(1.75f, 17.5f, 0), object.m_Local));

    // A reversed range that leaves nothing to play: idle, logged, no progress.
    CLogWatch log;
    // The start at 100 ms lies beyond the last key at 80 ms. The watch is created first, so the
    // message of this start falls inside its text.
    Object still(Animated("Still", {0, 40, 80}));
    still.StartAnimation(100, 20, 0, 1, -1, false, false);
    EXPECT_FALSE(still.IsAnimationStarted(false));
    EXPECT_EQ(0.0f, still.GetAnimationProgress());
    EXPECT_NE(std::string::npos, log.Text().find("Object Still: animation from 100 to 20 ms has no length"))
        << log.Text();
}

TEST(ObjectKeys, RecursiveStartReachesTheChildrenThatFollow)
{
    Object parent(Animated("Parent", {0, 40, 80}));
    Object follower(Animated("Follower", {0, 40, 80}));
    Object loner(Animated("Loner", {0, 40, 80}));
    Object::AddChild(&parent, &follower);
    Object::AddChild(&parent, &loner);
    // This flag takes a child out of a recursive start although it stays in the hierarchy.
    loner.m_StartWithParent = false;
    // A recursive start has to lift the freeze too, since a frozen child would not show the
    // animation it was given.
    follower.m_Frozen = true;
    parent.StartAnimation(0, 80, 0, 1, -1, true, false);
    EXPECT_TRUE(follower.m_Running);
    EXPECT_FALSE(follower.m_Frozen);
    EXPECT_FALSE(loner.m_Running);
    EXPECT_TRUE(parent.IsAnimationStarted(false));
    // Only the parent's own flag is cleared. The follower still runs, so the recursive query below
    // answers true while the plain one answers false.
    parent.m_Running = false;
    EXPECT_FALSE(parent.IsAnimationStarted(false));
    EXPECT_TRUE(parent.IsAnimationStarted(true));
}

// One kind of damage done to a good record with keys at 0, 40 and 80 ms, and what has to be left
// of it. When only one key survives, key1 is the identity, because GetMatrixFrame returns that for
// an index past the end.
struct CBadKeysCase
{
    const char* name;
    std::function<void(ScenePack::ObjectProperties&)> damage;
    const char* logged; // part of the message, empty for none
    size_t keys;
    D3DXMATRIX key0, key1;
};

class BadKeys : public testing::TestWithParam<CBadKeysCase>
{
};

TEST_P(BadKeys, AreLoggedAndTheObjectLoads)
{
    const CBadKeysCase& c = GetParam();
    ScenePack::ObjectProperties record = Animated("Prop", {0, 40, 80});
    c.damage(record);
    // The watch is created before the object, since the messages are written while the constructor
    // reads the record.
    CLogWatch log;
    Object object(record);
    // An empty expectation is a check as well: that record has to load without a single log line.
    if (*c.logged)
        EXPECT_NE(std::string::npos, log.Text().find(c.logged)) << log.Text();
    else
        EXPECT_EQ("", log.Text());
    ASSERT_EQ(c.keys, object.GetKeyCount());
    EXPECT_TRUE(MatricesNear(c.key0, object.GetMatrixFrame(0)->matrix));
    EXPECT_TRUE(MatricesNear(c.key1, object.GetMatrixFrame(1)->matrix)); // identity past the end
    // The start is made for each case. An object left with one key has to ignore it and keep its
    // pose.
    object.StartAnimation(0, 80, 20, 0, -1, false, false);
    object.UpdateWorldMatrix(IdentityMatrix());
    if (c.keys < 2)
    {
        EXPECT_TRUE(MatricesNear(c.key0, object.m_Local)); // stays still
    }
}

// The damage has two outcomes. A matrix with 15 or 17 values costs only that matrix: it becomes
// the identity and all three keys stay. Times that do not grow, such as 0, 40, 40 or 0, 90, 80,
// make the whole track unusable, so the object keeps one key and stays still. A cleared end time
// counts as the second kind. A record without frames is valid and gets one identity key.
INSTANTIATE_TEST_SUITE_P(
    Packs, BadKeys,
    testing::Values(
        CBadKeysCase{"NoFrames", [](auto& r) { r.clear_matrixframe(); }, "", 1, IdentityMatrix(), IdentityMatrix()},
        CBadKeysCase{"ShortFirstMatrix", [](auto& r) { r.mutable_matrixframe(0)->mutable_matrix()->add_values(1); },
                     "Object Prop: key 0 has 17 matrix values instead of 16", 3, IdentityMatrix(),
                     TranslationMatrix(1, 10, 0)},
        CBadKeysCase{"ShortSecondMatrix",
                     [](auto& r) { r.mutable_matrixframe(1)->mutable_matrix()->mutable_values()->RemoveLast(); },
                     "Object Prop: key 1 has 15 matrix values instead of 16", 3, IdentityMatrix(), IdentityMatrix()},
        CBadKeysCase{"RepeatedTime", [](auto& r) { r.mutable_matrixframe(2)->set_time(40); },
                     "Object Prop: key times do not grow", 1, IdentityMatrix(), IdentityMatrix()},
        CBadKeysCase{"FallingTime", [](auto& r) { r.mutable_matrixframe(1)->set_time(90); },
                     "Object Prop: key times do not grow", 1, IdentityMatrix(), IdentityMatrix()},
        CBadKeysCase{"NoEndTime", [](auto& r) { r.clear_animtimeend(); }, "Object Prop: key times do not grow", 1,
                     IdentityMatrix(), IdentityMatrix()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectKeys, EveryFrameOfALongAnimationIsRead)
{
    // 70000 keys are more than a 16-bit index can count (65535), so a narrow index in the key or
    // slot tables would show up here.
    std::vector<int> times(70000);
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = int(i) * 40;
    Object object(Animated("Long", times));
    EXPECT_EQ(70000u, object.GetKeyCount());
    // The last key is at 69999 * 40 = 2799960 ms. Floats near 2800 are about 0.00024 apart, so the
    // tolerance cannot be much tighter than a millisecond.
    EXPECT_NEAR(2799.96f, object.GetMatrixFrame(69999)->time, 1e-3f);
    // A clock time whose slot lies past the table holds the last entry.
    object.m_AnimTimeEnd += 1000;
    // Moving the end by 1000 ms keeps this time, 500 ms after the last key, inside the range.
    // Otherwise the loop would wrap it back to the start.
    EXPECT_TRUE(MatricesNear(TranslationMatrix(69999, 699990, 0), PoseAt(object, 69999 * 40.0f + 500)));
}

TEST(ObjectMetadata, JsonIsParsedAndAnythingElseIsLoggedAndNull)
{
    ScenePack::ObjectProperties record = ObjectRecord("Fern_01");
    record.set_metadata("{\"sway\": 0.5}");
    // The object is a temporary, so the number is copied out with get before the object goes away.
    EXPECT_EQ(0.5, Object(record).m_Metadata["sway"].get<double>());
    record.set_metadata("{sway: ");
    CLogWatch log;
    EXPECT_TRUE(Object(record).m_Metadata.is_null());
    EXPECT_NE(std::string::npos, log.Text().find("Object Fern_01: metadata is not JSON")) << log.Text();
    // A record without metadata gives the same null as a broken one, so readers have a single case
    // to handle.
    EXPECT_TRUE(Object(ObjectRecord("Fern_02")).m_Metadata.is_null());
    // Nested past the bound, before a copy of it could overflow the stack.
    record.set_metadata(std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_TRUE(Object(record).m_Metadata.is_null());
    EXPECT_NE(std::string::npos,
              log.Text().find("Object Fern_01: metadata ignored: arrays and objects nested deeper than 64 levels\n"))
        << log.Text();
}

TEST(ObjectHierarchy, ChildrenModifiersAndClones)
{
    // The modifier is declared before the objects because parent keeps a pointer to it; locals are
    // destroyed in reverse order, so it outlives them. It adds 5 on each pass, yet the results
    // below stay at z = 5, since the world matrix is computed afresh before modifiers run.
    struct CLift : ObjectModifier
    {
        void Apply(Object* object) override { object->m_World._43 += 5; }
    } lift;
    Object root("SceneRoot"), parent(ObjectRecord("Parent", TranslationMatrix(1, 0, 0))),
        child(ObjectRecord("Child", TranslationMatrix(0, 2, 0)));
    Object::AddChild(&root, &parent);
    Object::AddChild(&parent, &child);
    parent.m_Modifiers.push_back(&lift);
    root.UpdateHierarchy();
    // The modifier sees the parent's matrix of this frame and the child follows its change.
    EXPECT_TRUE(MatricesNear(TranslationMatrix(1, 0, 5), parent.m_World));
    // The child's own (0, 2, 0) is added to the parent's modified (1, 0, 5), which shows that
    // modifiers run before the children are visited.
    EXPECT_TRUE(MatricesNear(TranslationMatrix(1, 2, 5), child.m_World));
    EXPECT_EQ("Parent", child.m_ParentName);
    EXPECT_EQ("Undefined", lift.GetName());

    // Frozen: the world matrix stands still until unfrozen from above.
    child.m_Frozen = true;
    // The changed local matrix is kept while the child is frozen and takes effect in the first
    // pass after Unfreeze.
    child.m_Local = TranslationMatrix(0, 3, 0);
    root.UpdateHierarchy();
    EXPECT_TRUE(MatricesNear(TranslationMatrix(1, 2, 5), child.m_World));
    root.Unfreeze();
    root.UpdateHierarchy();
    EXPECT_TRUE(MatricesNear(TranslationMatrix(1, 3, 5), child.m_World));

    // A clone shares the keys, has no children or modifiers and joins the source's parent.
    Object copy("Copy");
    // Cloning also replaces the name given to the constructor and appends the copy to the children
    // of root, after the source.
    copy.CloneFrom(parent, "Parent_Copy");
    EXPECT_EQ("Parent_Copy", copy.m_Name);
    EXPECT_EQ(&root, copy.m_Parent);
    EXPECT_EQ((std::vector<Object*>{&parent, &copy}), root.m_Children);
    EXPECT_TRUE(copy.m_Children.empty() && copy.m_Modifiers.empty() && !copy.m_HasChildren);
    EXPECT_EQ(parent.m_KeyMatrices, copy.m_KeyMatrices);
    Object orphan("Orphan");
    orphan.CloneFrom(root, "Root_Copy"); // a parentless source: a parentless copy
    EXPECT_EQ(nullptr, orphan.m_Parent);

    // Removing the last child stops the visits; a stranger is ignored.
    parent.RemoveChild(&root);
    // The child is no longer frozen here, so its unchanged world matrix below can only come from
    // the missing visit.
    parent.RemoveChild(&child);
    EXPECT_FALSE(parent.m_HasChildren);
    child.m_Local = TranslationMatrix(0, 9, 0);
    root.UpdateHierarchy();
    EXPECT_TRUE(MatricesNear(TranslationMatrix(1, 3, 5), child.m_World));
}

// Aligned SSE loads and stores fault on addresses that are not multiples of 16, and heap
// allocations do not promise that alignment on each platform. A single allocation may land well by
// chance, so several rounds are made with each class.
TEST(ObjectMemory, EveryKindSitsOnSixteenBytes)
{
    for (int i = 0; i < 8; ++i)
    {
        std::unique_ptr<Object> plain(new Object("Plain"));
        std::unique_ptr<Object> geometry(new GeomObject("Geometry"));
        std::unique_ptr<Object> camera(new Camera("Camera", 1, 1, 1, 10));
        for (const Object* object : {plain.get(), geometry.get(), camera.get()})
            for (const D3DXMATRIX* matrix : {&object->m_Local, &object->m_World})
                EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(matrix) % 16) << object->m_Name;
        // view and projection are members of Camera and lie at offsets of their own, so they are
        // checked apart from the matrices of the Object base.
        const auto* scene = static_cast<const Camera*>(camera.get());
        for (const D3DXMATRIX* matrix : {&scene->view, &scene->projection})
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(matrix) % 16);
    }
}

// Billboards in a scene whose camera stands at (20, -30, 8) looking at the origin.
class Billboards : public CGraphicsTest
{
protected:
    // The base fixture runs first because the scene is built on its device. Each test still has to
    // choose m_Camera as the current camera itself; adding it to the scene is not enough.
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        m_Scene = std::make_unique<Scene>(m_Device.get());
        m_Camera = new Camera(CameraRecord("Camera", LookAt(m_Eye, {0, 0, 0}), Perspective(1, 1.5f, 1, 100)));
        m_Scene->AddObject(m_Camera);
    }
    // The scene goes before the base fixture takes down the device it was built on.
    void TearDown() override
    {
        m_Scene.reset();
        CGraphicsTest::TearDown();
    }

    Object* Add(const std::string& name, const D3DXMATRIX& matrix)
    {
        auto* object = new Object(ObjectRecord(name, matrix));
        m_Scene->AddObject(object);
        return object;
    }

    // The camera's position in the object's own space.
    D3DXVECTOR3 EyeInObject(const Object& object) const
    {
        D3DXMATRIX inverse;
        // The inverse of the world matrix takes world positions into the object's space, and
        // TransformCoord applies its translation too. A billboard's turn can then be checked by
        // the signs of single coordinates.
        D3DXMatrixInverse(&inverse, nullptr, &object.m_World);
        D3DXVECTOR3 eye;
        D3DXVec3TransformCoord(&eye, &m_Eye, &inverse);
        return eye;
    }

    const D3DXVECTOR3 m_Eye{20, -30, 8};
    std::unique_ptr<Scene> m_Scene;
    Camera* m_Camera = nullptr;
};

TEST_F(Billboards, FullBillboardFacesTheCameraWithPlusYAndKeepsItsScale)
{
    const D3DXMATRIX placed = Placement(2, 3, 1, 0.7f, 2.5f);
    Object* glow = Add("bb2_Glow", placed);
    Object* child = new Object(ObjectRecord("Spark", TranslationMatrix(0, 0, 1)));
    Object::AddChild(glow, child);
    // Adding the child to the scene does not take it away from glow: the last check still expects
    // glow's matrix as its parent.
    m_Scene->AddObject(child);
    m_Scene->m_CurrentCamera = m_Camera;
    m_Scene->Update();

    D3DXVECTOR3 toward = m_Eye - D3DXVECTOR3(2, 3, 1);
    D3DXVec3Normalize(&toward, &toward);
    const D3DXMATRIX& w = glow->m_World;
    // Row 1 is the object's Y axis in world space. Its length carries the scale, hence the factor
    // 2.5 on the unit direction.
    EXPECT_TRUE(VectorsNear(toward * 2.5f, RowOf(w, 1)));
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(2.5f, Length(RowOf(w, row)), 1e-4f) << row;
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(2, 3, 1), RowOf(w, 3)));
    EXPECT_GT(RowOf(w, 2).z, 0); // +Z leans toward the camera's up, the scene's +Z here
    // The child follows the turned matrix of the same frame.
    EXPECT_TRUE(MatricesNear(child->m_Local * w, child->m_World));
}

TEST_F(Billboards, AboutZTurnsOnlyAboutTheObjectsZ)
{
    const D3DXMATRIX placed = Placement(-4, 6, 0, 1.2f, 1.5f);
    Object* ray = Add("bb_Ray_01", placed);
    Object* leaf = Add("bb3Leaf", placed);
    m_Scene->m_CurrentCamera = m_Camera;
    m_Scene->Update();
    m_Scene->Update(); // "bb3" reads the view of the frame before

    for (const Object* object : {ray, leaf})
    {
        // A turn about the object's own Z axis leaves that axis and the position as they were
        // placed, so rows 2 and 3 must match the record.
        EXPECT_TRUE(VectorsNear(RowOf(placed, 2), RowOf(object->m_World, 2))) << object->m_Name;
        EXPECT_TRUE(VectorsNear(RowOf(placed, 3), RowOf(object->m_World, 3))) << object->m_Name;
        EXPECT_NEAR(1.5f, Length(RowOf(object->m_World, 0)), 1e-4f) << object->m_Name;
    }
    // "bb_": the camera lies ahead on the object's +Y, in its YZ plane.
    const D3DXVECTOR3 eye = EyeInObject(*ray);
    EXPECT_NEAR(0.0f, eye.x, 1e-3f);
    EXPECT_GT(eye.y, 0.0f);
    // "bb3": the camera's up direction, seen from the object, points along its -Y.
    D3DXVECTOR3 up(m_Camera->view._12, m_Camera->view._22, m_Camera->view._32), a, b;
    // A second point above the eye, as far from it as the eye is from the origin, about 36.9
    // units. Taking both points into the leaf's space and subtracting cancels the translation and
    // leaves the up direction alone.
    const D3DXVECTOR3 above = m_Eye + up * D3DXVec3Length(&m_Eye);
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &leaf->m_World);
    D3DXVec3TransformCoord(&a, &m_Eye, &inverse);
    D3DXVec3TransformCoord(&b, &above, &inverse);
    EXPECT_NEAR(0.0f, (b - a).x, 1e-3f);
    EXPECT_LT((b - a).y, 0.0f);
}

TEST_F(Billboards, NoneTurnsWithoutACamera)
{
    const D3DXMATRIX placed = Placement(1, 1, 0, 0.3f, 1);
    std::vector<Object*> objects = {Add("bb_Ray_01", placed), Add("bb2_Glow", placed), Add("bb3Leaf", placed)};
    // The billboard camera is a global, so a value left over from an earlier test would turn these
    // objects. The assertion stops the test before that can confuse the result.
    ASSERT_EQ(nullptr, g_BillboardCamera);
    m_Scene->Update();
    for (const Object* object : objects)
        EXPECT_TRUE(MatricesNear(placed, object->m_World)) << object->m_Name;
}

class ObjectAxes : public CGraphicsTest
{
};

TEST_F(ObjectAxes, ArrowsLabelAndAnimationPathReachTheOverlay)
{
    CDebugInfo* debug = CDebugInfo::Instance();
    // The overlay is one shared instance. It is emptied before the counts and again at the end, so
    // that no vertices pass between tests.
    debug->Clear();
    Object root("SceneRoot");
    Object prop(Animated("Prop", {0, 40, 80, 120}));
    Object::AddChild(&root, &prop);
    EXPECT_TRUE(prop.SetShowAxes(true));
    EXPECT_TRUE(prop.GetShowAxes());
    root.UpdateHierarchy(); // the root's pass reaches the prop
    // Each arrow is a head of two triangles and a shaft of four; the path joins the four keys.
    EXPECT_EQ(3u * 6 * 3, debug->GetTriangles().vertices.size());
    // Four keys make three segments with two vertices each. The assertion also guards the back()
    // calls below, which need a vertex to read.
    ASSERT_EQ(3u * 2, debug->GetLines().vertices.size());
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(3, 30, 0), debug->GetLines().vertices.back().position));
    EXPECT_EQ(0x80FFFFFFu, debug->GetLines().vertices.back().colour);
    debug->Clear();
}

TEST(TestPackObjects, AnimatedPropsAndBillboardsReadAsTheyWereMade)
{
    const ScenePack::Scene& pack = ContentPack("TestScene.sss");
    Scene scene;
    std::set<float> slotSteps;
    for (const ScenePack::GeomObject& record : pack.geomobject())
    {
        const std::string& name = record.object().name();
        // rfind with position 0 tests for a prefix. Objects with one key have no step worth
        // collecting, and camera objects are left out too.
        if (record.object().matrixframe_size() < 2 || name.rfind("Camera_", 0) == 0)
            continue;
        auto* object = new Object(record.object());
        slotSteps.insert(object->m_SlotStep);
        // With a slot for each key the pack's tracks have no gaps, unlike the "TwoSlotGap" case
        // above.
        EXPECT_EQ(object->GetKeyCount(), object->m_Slots.size()) << name; // one slot per key
        scene.AddObject(object);
    }
    EXPECT_EQ((std::set<float>{33.333332f, 40.0f}), slotSteps);

    for (const ScenePack::GeomObject& record : pack.geomobject())
        if (record.object().name().rfind("bb", 0) == 0)
            scene.AddObject(new Object(record.object()));
    // A name that is not found gives three false values. Each expectation below begins with true,
    // so a missing object fails the check instead of passing unnoticed.
    const auto flags = [&](const char* name)
    {
        const Object* object = scene.FindObject(name, kAnyKind);
        return object ? std::make_tuple(object->m_Billboard, object->m_BillboardAboutZ, object->m_BillboardBb3)
                      : std::make_tuple(false, false, false);
    };
    EXPECT_EQ(std::make_tuple(true, false, false), flags("bb2_Glow_01"));
    EXPECT_EQ(std::make_tuple(true, true, true), flags("bb3Leaf_01"));
    EXPECT_EQ(std::make_tuple(true, true, false), flags("bb_Ray_01"));
}

TEST(GeomObjectVisibility, DescendsThroughGeometryOnly)
{
    ScenePack::Light record;
    *record.mutable_object() = ObjectRecord("Lamp");
    record.set_type(ScenePack::Light::POINT);
    GeomObject root("Root"), child("Child"), grandchild("Grandchild"), underLight("UnderLight");
    Light lamp(record);
    Object::AddChild(&root, &child);
    Object::AddChild(&child, &grandchild);
    Object::AddChild(&root, &lamp);
    Object::AddChild(&lamp, &underLight);
    // The second argument asks for descent into children. The walk goes on through geometry and
    // ends at the lamp, so geometry below the lamp keeps its own flag.
    root.SetVisible(false, true);
    EXPECT_FALSE(root.IsVisible());
    EXPECT_FALSE(child.IsVisible());
    EXPECT_FALSE(grandchild.IsVisible());
    EXPECT_TRUE(underLight.IsVisible()); // below a light: skipped with it
    // Each object answers for its own flag: the child becomes visible although root is still
    // hidden, and without descent the grandchild stays hidden.
    child.SetVisible(true, false);
    EXPECT_TRUE(child.IsVisible());
    EXPECT_FALSE(grandchild.IsVisible());
    EXPECT_EQ("Child", child.GetName());
    // The position has to be the same whether it is read through the Object base or through the
    // CObjectInformation interface.
    EXPECT_EQ(child.Object::GetPosition(), static_cast<CObjectInformation&>(child).GetPosition());
}
