// The scene's registry, render queue and tables on the real device: names are unique and the
// first object keeps its place, names over the bound stay out, lookups honour the kind, patterns match whole names in name
// order, the queue draws by priority then depth after the camera is applied, and everything the
// scene owns (objects it rejected, materials it replaced, cached textures) is freed once.
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "SceneTestSupport.h"
#include "Utils/Pattern.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <set>

namespace
{
// Objects and materials that count their deletions.
int g_DeletedObjects = 0;
int g_DeletedMaterials = 0;

class CountedObject : public Object
{
public:
    using Object::Object;
    ~CountedObject() override { ++g_DeletedObjects; }
};

class CountedMaterial : public Material
{
public:
    using Material::Material;
    ~CountedMaterial() override { ++g_DeletedMaterials; }
};

// A drawable of the test: parts at fixed points, keyed by priority and distance to the camera
// applied last; each render notes its name and whether the frame's camera was in force.
class TestDrawable : public RenderQueueObject
{
public:
    struct CPart : RenderQueueObjectPart
    {
        std::string name;
        D3DXVECTOR3 at;
        std::vector<std::string>* journal;
        Camera* expectedCamera;
        bool visible = true;
        int sortKeys = 0;                               // updates of the key
        std::vector<std::string>* priorities = nullptr; // notes the name at each request for the priority

        void UpdateSortKey() override
        {
            const D3DXVECTOR3 d = at - *g_CurrentCamera->GetPosition();
            m_Depth = D3DXVec3Length(&d);
            ++sortKeys;
        }
        void TakePriority() override
        {
            if (priorities)
                priorities->push_back(name);
        }
        bool UpdateVisibility() override { return visible; }
        void Render() override
        {
            const D3DXMATRIX& view = CStateManager::Instance()->GetTransformSlot(D3DTS_VIEW);
            const bool applied = g_CurrentCamera == expectedCamera && MatricesNear(expectedCamera->view, view);
            journal->push_back(name + (applied ? "" : " (camera not applied)"));
        }
    };

    int32_t GetPartCount() override { return int32_t(m_Parts.size()); }
    RenderQueueObjectPart* GetPart(int32_t index) override { return &m_Parts[index]; }

    void Add(const char* name, int32_t priority, const D3DXVECTOR3& at, std::vector<std::string>& journal,
             Camera* expectedCamera, bool visible = true)
    {
        CPart part;
        part.name = name;
        part.m_Priority = priority;
        part.at = at;
        part.journal = &journal;
        part.expectedCamera = expectedCamera;
        part.visible = visible;
        m_Parts.push_back(part);
    }

    std::vector<CPart> m_Parts;
};

class SceneRegistry : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        m_Scene = std::make_unique<Scene>(m_Device.get());
    }
    void TearDown() override
    {
        m_Scene.reset();
        CGraphicsTest::TearDown();
    }

    Object* Add(Object* object)
    {
        m_Scene->AddObject(object);
        return object;
    }

    // The scene's current camera, at (0, -10, 2) looking at the origin.
    Camera* AddCurrentCamera()
    {
        auto* camera = static_cast<Camera*>(
            Add(new Camera(CameraRecord("Camera", LookAt({0, -10, 2}, {0, 0, 0}), Perspective(1, 1.5f, 1, 100)))));
        m_Scene->m_CurrentCamera = camera;
        return camera;
    }

    std::vector<std::string> Names(const std::string& pattern) const
    {
        std::vector<std::string> names;
        m_Scene->ForEachObjectMatching(
            CPattern(pattern), [&](Object* object, void* tag) { names.push_back(object->m_Name + *static_cast<std::string*>(tag)); },
            const_cast<std::string*>(&m_Tag));
        return names;
    }

    std::unique_ptr<Scene> m_Scene;
    const std::string m_Tag = "";
};

ScenePack::Light DirectionalRecord(const std::string& name)
{
    ScenePack::Light light;
    *light.mutable_object() = ObjectRecord(name);
    light.set_type(ScenePack::Light::DIRECTIONAL);
    for (ScenePack::Color* colour : {light.mutable_diffuse(), light.mutable_specular(), light.mutable_ambient()})
    {
        colour->set_r(1);
        colour->set_g(1);
        colour->set_b(1);
        colour->set_a(1);
    }
    return light;
}
} // namespace

TEST_F(SceneRegistry, DuplicateNameIsLoggedOnceAndTheFirstObjectStays)
{
    g_DeletedObjects = 0;
    Object* first = Add(new CountedObject("Tree"));
    Object* parent = Add(new CountedObject("Grove"));
    auto* second = new CountedObject("Tree");
    Object::AddChild(parent, second); // linked as a loader would, before registering
    EXPECT_FALSE(m_Scene->AddObject(second));
    EXPECT_FALSE(m_Scene->AddObject(second)); // offered again: still kept once
    EXPECT_FALSE(m_Scene->AddObject(first));  // the registered object itself

    const std::string log = NewLogText();
    const std::string message = "ERROR: object \"Tree\" already exists in the scene!\n";
    EXPECT_EQ(3u, std::count_if(log.begin(), log.end(), [](char c) { return c == '\n'; })) << log;
    EXPECT_NE(std::string::npos, log.find(message));
    EXPECT_EQ(first, m_Scene->FindObject("Tree", kAnyKind));
    EXPECT_EQ(2u, m_Scene->GetObjects().size());
    EXPECT_EQ(m_Scene->GetRoot(), first->m_Parent);
    EXPECT_EQ(parent, second->m_Parent); // where its caller linked it

    m_Scene.reset();
    EXPECT_EQ(3, g_DeletedObjects); // the rejected one too, once
}

// A pack's name of thousands of characters is refused at registration: no lookup and no pattern
// ever sees it, and objects that hang on it keep their place.
TEST_F(SceneRegistry, ANameOverTheBoundIsLoggedAndLeftOutButKept)
{
    const std::string names[] = {std::string(kMaxNameLength + 1, 'a'), std::string(100000, 'x'),
                                 std::string(5000, '\0')};
    for (const std::string& name : names)
    {
        m_Scene = std::make_unique<Scene>(m_Device.get());
        g_DeletedObjects = 0;
        Object* grove = Add(new CountedObject("Grove"));
        auto* tooLong = new CountedObject(name);
        Object::AddChild(grove, tooLong); // linked as the loader links, before registering
        auto* tree = new CountedObject("Tree");
        Object::AddChild(tooLong, tree);
        Add(new CountedObject(std::string(kMaxNameLength, 'b'))); // at the bound: registered

        CLogWatch log;
        EXPECT_FALSE(m_Scene->AddObject(tooLong));
        EXPECT_TRUE(m_Scene->AddObject(tree));
        const std::string message = "ERROR: object name of " + std::to_string(name.size()) +
                                    " characters is longer than " + std::to_string(kMaxNameLength) + ": \"";
        EXPECT_NE(std::string::npos, log.Text().find(message)) << log.Text().substr(0, 200);
        EXPECT_EQ(nullptr, m_Scene->FindObject(name, kAnyKind));
        EXPECT_EQ((std::vector<std::string>{"Grove", "Tree", std::string(kMaxNameLength, 'b')}), Names(".*"));
        EXPECT_EQ(tooLong, tree->m_Parent);
        EXPECT_EQ(grove, tooLong->m_Parent);
        m_Scene.reset();
        EXPECT_EQ(4, g_DeletedObjects) << "the refused one too, once";
    }
}

TEST_F(SceneRegistry, FindObjectHonoursTheKind)
{
    Add(new GeomObject("Oak_01"));
    Add(new Camera(CameraRecord("Camera_01_01", IdentityMatrix(), Perspective(1, 1.5f, 1, 100))));
    Add(new Light(DirectionalRecord("Sun")));
    Add(new Object("Dummy"));
    EXPECT_EQ(nullptr, m_Scene->FindObject("Oak_01", kCameraKind));
    EXPECT_NE(nullptr, m_Scene->FindObject("Oak_01", kAnyKind));
    EXPECT_NE(nullptr, m_Scene->FindObject("Oak_01", kGeometryKind));
    EXPECT_NE(nullptr, m_Scene->FindObject("Camera_01_01", kCameraKind));
    EXPECT_NE(nullptr, m_Scene->FindObject("Sun", kLightKind));
    EXPECT_EQ(nullptr, m_Scene->FindObject("Sun", kGeometryKind));
    EXPECT_NE(nullptr, m_Scene->FindObject("Dummy", kAnyKind));
    EXPECT_EQ(nullptr, m_Scene->FindObject("dummy", kAnyKind));
    EXPECT_EQ(nullptr, m_Scene->FindObject("SceneRoot", kAnyKind)); // the root is not registered
    EXPECT_FALSE(m_Scene->AddObject(nullptr));
}

TEST_F(SceneRegistry, PatternsMatchWholeNamesInNameOrder)
{
    for (const char* name : {"bb_Ray_02", "Oak_01", "bb_Ray_01", "xbb_Ray_03", "bb_Ray_10"})
        Add(new GeomObject(name));
    Add(new Object("bb_Ray_00")); // a plain object: matched by any kind, not as geometry
    EXPECT_EQ((std::vector<std::string>{"bb_Ray_00", "bb_Ray_01", "bb_Ray_02", "bb_Ray_10"}), Names("bb_Ray.*"));
    EXPECT_EQ((std::vector<std::string>{}), Names("bb_Ray")); // not a prefix search
    std::vector<std::string> geometry;
    for (GeomObject* object : m_Scene->GeomObjectsMatching(CPattern("bb_Ray.*")))
        geometry.push_back(object->m_Name);
    EXPECT_EQ((std::vector<std::string>{"bb_Ray_01", "bb_Ray_02", "bb_Ray_10"}), geometry);
    EXPECT_EQ(5u, m_Scene->GeomObjectsMatching(CPattern(".*")).size());
    EXPECT_EQ((std::vector<std::string>{}), Names("bb_(Ray")); // an invalid pattern matches none
}

TEST_F(SceneRegistry, BillboardPrefixesSetTheFlagsOnRegistration)
{
    struct CCase
    {
        const char* name;
        bool billboard, aboutZ, bb3;
    };
    for (const CCase& c : {CCase{"bb_Ray", true, true, false}, CCase{"bb2_Glow", true, false, false},
                           CCase{"bb3Leaf", true, true, true}, CCase{"bbRay", false, true, false},
                           CCase{"bb4_Ray", false, true, false}, CCase{"Rock_bb_", false, true, false}})
    {
        Object* object = Add(new Object(ObjectRecord(c.name)));
        EXPECT_EQ(c.billboard, object->m_Billboard) << c.name;
        EXPECT_EQ(c.aboutZ, object->m_BillboardAboutZ) << c.name;
        EXPECT_EQ(c.bb3, object->m_BillboardBb3) << c.name;
    }
}

TEST_F(SceneRegistry, RemovedObjectLeavesRegistryAndQueueButLives)
{
    TestDrawable drawable;
    std::vector<std::string> journal;
    drawable.m_Parts.resize(2);
    AddRenderQueueParts(m_Scene->m_RenderQueue, &drawable);
    auto* tree = static_cast<GeomObject*>(Add(new GeomObject("Tree")));
    m_Scene->RemoveObject(tree);
    m_Scene->RemoveObject(tree); // absent now: nothing
    EXPECT_EQ(nullptr, m_Scene->FindObject("Tree", kAnyKind));
    EXPECT_EQ(m_Scene->GetRoot(), tree->m_Parent); // not unlinked
    RemoveRenderQueueParts(m_Scene->m_RenderQueue, &drawable);
    EXPECT_TRUE(m_Scene->m_RenderQueue.empty());
    RemoveRenderQueueParts(m_Scene->m_RenderQueue, &drawable); // absent parts are skipped
    m_Scene->GetRoot()->RemoveChild(tree);
    delete tree;
}

TEST_F(SceneRegistry, PartsRenderByPriorityThenDepthAfterTheCameraIsApplied)
{
    Camera* camera = AddCurrentCamera();
    TestDrawable drawable;
    std::vector<std::string> journal;
    // name, priority, point: depth is the distance to the camera at (0, -10, 2)
    const std::vector<std::tuple<const char*, int32_t, D3DXVECTOR3>> parts = {
        {"far opaque", 100000, {0, 40, 0}},   {"glass", 200000, {0, -9, 2}},
        {"near opaque", 100000, {0, -5, 0}},  {"far glass", 200000, {0, 90, 0}},
        {"middle opaque", 100000, {0, 5, 0}},
    };
    for (const auto& [name, priority, at] : parts)
        drawable.Add(name, priority, at, journal, camera);
    AddRenderQueueParts(m_Scene->m_RenderQueue, &drawable);
    m_Scene->Update();
    EXPECT_EQ((std::vector<std::string>{"near opaque", "middle opaque", "far opaque", "glass", "far glass"}), journal);

    // The keys follow the camera: from the far side the opaque parts come in the other order.
    journal.clear();
    camera->m_Local = LookAt({0, 100, 2}, {0, 0, 0});
    m_Scene->Update();
    EXPECT_EQ((std::vector<std::string>{"far opaque", "middle opaque", "near opaque", "far glass", "glass"}), journal);
    EXPECT_EQ(camera, g_CurrentCamera);
    EXPECT_EQ(camera, g_BillboardCamera);
}

// Every part is asked for its priority, but only the parts that pass their visibility test have
// their keys refreshed and are sorted and rendered; a part culled in one frame comes back in the
// next that sees it. The queue keeps the order its parts came in: the next frame asks them in it.
TEST_F(SceneRegistry, PartsThatFailTheirVisibilityTestAreLeftOutOfTheWalk)
{
    Camera* camera = AddCurrentCamera();
    TestDrawable drawable;
    std::vector<std::string> journal;
    const std::vector<std::tuple<const char*, D3DXVECTOR3, bool>> parts = {
        {"far", {0, 40, 0}, true},      {"culled near", {0, -9, 0}, false}, {"near", {0, -5, 0}, true},
        {"culled far", {0, 90, 0}, false}, {"middle", {0, 5, 0}, true},
    };
    std::vector<std::string> priorities;
    for (const auto& [name, at, visible] : parts)
    {
        drawable.Add(name, 100000, at, journal, camera, visible);
        drawable.m_Parts.back().priorities = &priorities;
    }
    AddRenderQueueParts(m_Scene->m_RenderQueue, &drawable);
    m_Scene->Update();
    EXPECT_EQ((std::vector<std::string>{"near", "middle", "far"}), journal);
    EXPECT_EQ((std::vector<std::string>{"far", "culled near", "near", "culled far", "middle"}), priorities)
        << "in queue order, before the tests";
    for (const TestDrawable::CPart& part : drawable.m_Parts)
        EXPECT_EQ(part.visible ? 1 : 0, part.sortKeys) << part.name;
    EXPECT_EQ(5u, m_Scene->m_RenderQueue.size()) << "culled parts stay queued";
    EXPECT_EQ(&drawable.m_Parts[0], m_Scene->m_RenderQueue.front()) << "the drawn order is the walk's alone";

    journal.clear();
    priorities.clear();
    drawable.m_Parts[1].visible = true;
    m_Scene->Update();
    EXPECT_EQ((std::vector<std::string>{"culled near", "near", "middle", "far"}), journal);
    EXPECT_EQ((std::vector<std::string>{"far", "culled near", "near", "culled far", "middle"}), priorities);
}

TEST_F(SceneRegistry, MaterialsByExactNameAndReplacedOnesDeletedOnce)
{
    g_DeletedMaterials = 0;
    auto* bark = new CountedMaterial("Bark");
    auto* newBark = new CountedMaterial("Bark");
    m_Scene->AddMaterial(bark);
    m_Scene->AddMaterial(new CountedMaterial("Leaves"));
    m_Scene->AddMaterial(newBark); // replaces the entry; bark stays alive
    m_Scene->AddMaterial(newBark); // the same again: nothing replaced
    m_Scene->AddMaterial(bark);    // and back
    EXPECT_EQ(bark, m_Scene->FindMaterial("Bark"));
    EXPECT_EQ(nullptr, m_Scene->FindMaterial("bark"));
    EXPECT_EQ(nullptr, m_Scene->FindMaterial("Bark "));
    EXPECT_EQ(2u, m_Scene->GetMaterials().size());
    EXPECT_EQ(0, g_DeletedMaterials);
    m_Scene.reset();
    EXPECT_EQ(3, g_DeletedMaterials);
}

TEST_F(SceneRegistry, TextureCacheKeysByNameAndKindAndReleasesEachOnce)
{
    const auto create = [&]
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3D_OK, m_TestDevice.Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                                               nullptr));
        return texture;
    };
    IDirect3DTexture9* diffuse = create();
    IDirect3DTexture9* light = create();
    diffuse->AddRef(); // the test's own reference, to read the count afterwards
    light->AddRef();
    EXPECT_TRUE(m_Scene->AddTexture("bark.dds", 0, diffuse));
    EXPECT_TRUE(m_Scene->AddTexture("bark.dds", 6, light)); // another kind: its own entry
    EXPECT_FALSE(m_Scene->AddTexture("bark.dds", 0, light)); // taken: nothing changes
    EXPECT_EQ(diffuse, m_Scene->FindTexture("bark.dds", 0));
    EXPECT_EQ(light, m_Scene->FindTexture("bark.dds", 6));
    EXPECT_EQ(nullptr, m_Scene->FindTexture("bark.dds", 1));
    EXPECT_EQ(nullptr, m_Scene->FindTexture("Bark.dds", 0));
    EXPECT_EQ(m_Device.get(), m_Scene->GetDevice());
    m_Scene.reset();
    EXPECT_EQ(0u, diffuse->Release());
    EXPECT_EQ(0u, light->Release());
}

TEST_F(SceneRegistry, DestroyedSceneLeavesNoPublishedPointerAndLeavesTheObservers)
{
    auto* camera = static_cast<Camera*>(
        Add(new Camera(CameraRecord("Camera", LookAt({0, -10, 2}, {0, 0, 0}), Perspective(1, 1.5f, 1, 100)))));
    Add(new Light(DirectionalRecord("Sun")));
    m_Scene->m_CurrentCamera = camera;
    m_Scene->Update();
    ASSERT_EQ(camera, g_CurrentCamera);
    ASSERT_EQ(camera, g_BillboardCamera);
    ASSERT_EQ(&m_Scene->GetLightList(), m_Manager->m_CurrentLightList);

    // Joined at construction: an effect change reaches the scene, which re-binds its tuning.
    TuningControl tuning;
    m_Scene->m_Tuning = &tuning;
    int notified = 0;
    tuning.Bind("Scene.Probe", [&](float) { ++notified; });
    EffectManager* effects = EffectManager::Instance(Storage::CMainStorage::GetInstance());
    effects->NotifyObservers(nullptr);
    EXPECT_EQ(2, notified);
    EXPECT_EQ("BumpMaterials.Oak.Strength", tuning.ResolveAlias("Scene.Materials.Bump_Oak_01.Strength"));

    m_Scene.reset();
    EXPECT_EQ(nullptr, g_CurrentCamera);
    EXPECT_EQ(nullptr, g_BillboardCamera);
    EXPECT_EQ(nullptr, m_Manager->m_CurrentLightList);
    effects->NotifyObservers(nullptr); // the scene is gone from the list
    EXPECT_EQ(2, notified);
}

TEST_F(SceneRegistry, TuningIsBoundOnceAndLeavesWithTheScene)
{
    Light* sun = static_cast<Light*>(Add(new Light(DirectionalRecord("Sun"))));
    Technique tunable = OnePassTechnique();
    tunable.RegisterVariable("BumpScale", 0, {"Strength", "", "", ""});
    AddMaterialWithTechnique(*m_Scene, "Bark", tunable);
    TuningControl tuning;
    m_Scene->m_Tuning = &tuning;
    m_Scene->RegisterLightTuning("Scene.", tuning);
    m_Scene->RegisterMaterialTuning("Scene.", tuning);
    m_Scene->RegisterLightTuning("Scene.", tuning);
    for (int reload = 0; reload < 3; ++reload)
        m_Scene->OnEffectUpdate(nullptr); // the effects changed: their variables are bound anew
    const char* const paths[] = {"Scene.Sun.Range", "Scene.Sun.Enable", "Scene.Sun.AttenuationQuadratic",
                                 "Scene.Sun.Color.g", "Scene.Materials.Bark.Strength"};
    for (const char* path : paths)
        EXPECT_EQ(1u, tuning.CountBindings(path)) << path;
    tuning.NotifyValue("Scene.Sun.Range", 7.0f);
    EXPECT_EQ(7.0f, sun->m_ShaderRange);

    m_Scene.reset();
    for (const char* path : paths)
        EXPECT_EQ(0u, tuning.CountBindings(path)) << path;
    tuning.NotifyAll(); // reaches nothing of the scene
}

TEST_F(SceneRegistry, ASceneOutlivingTheTreeItBoundLeavesTheTreeAlone)
{
    Add(new Light(DirectionalRecord("Sun")));
    {
        TuningControl tuning;
        m_Scene->RegisterLightTuning("Scene.", tuning);
    }
    m_Scene.reset();
    SUCCEED() << "the scene's end did not reach into the tree that went first";
}

TEST_F(SceneRegistry, BumpMaterialsShareTheirTuningValuesThroughTheAlias)
{
    TuningControl tuning;
    float oak01 = 0, oak02 = 0, pine = 0;
    // Variables bound as a technique binds them, under the scene's material paths.
    tuning.Bind("Scene.Materials.Bump_Oak_01.Strength", [&](float v) { oak01 = v; });
    tuning.Bind("Scene.Materials.bump_Oak_02_Bark.Strength", [&](float v) { oak02 = v; });
    tuning.Bind("Scene.Materials.Bump_Pine_01.Strength", [&](float v) { pine = v; });
    m_Scene->AddMaterial(new Material("Bump Oak.01")); // no technique yet: only the alias
    m_Scene->RegisterMaterialTuning("Scene.", tuning);
    EXPECT_EQ("BumpMaterials.Oak.Strength", tuning.ResolveAlias("Scene.Materials.Bump_Oak_01.Strength"));
    EXPECT_EQ("BumpMaterials.Oak.Strength", tuning.ResolveAlias("Scene.Materials.bump_Oak_02_Bark.Strength"));
    EXPECT_EQ("", tuning.ResolveAlias("Scene.Materials.Oak_01.Strength"));
    tuning.NotifyValue("BumpMaterials.Oak.Strength", 0.75f);
    EXPECT_EQ(0.75f, oak01);
    EXPECT_EQ(0.75f, oak02);
    EXPECT_EQ(0.0f, pine);
}
