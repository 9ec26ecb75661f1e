// Geometry on a real device: the forest pack loaded into a scene (progress, parents, camera,
// ambient, a second load, the textures folder beside a pack), drawn from a camera and read back;
// meshes refused for broken data, skin data taken out, buffers optimised and shared, sort keys,
// excluded lights, the ray test.
#include "EffectCatalogueFolder.h"
#include "SceneDrawTest.h"

#include "CurrentDirectory.h"
#include "TempFolder.h"

#include "Effects/Material.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/ObjectInformation.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Utils/Pattern.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "TempFolder.h"
#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace
{
// Keeps the (done, total) pairs in call order, so a test can check both the number of steps and
// their sequence.
class CRecordingProgress : public Scene::CLoadingProgressHandler
{
public:
    int32_t OnLoadingProgress(int32_t done, int32_t total) override
    {
        steps.emplace_back(done, total);
        return 0;
    }
    std::vector<std::pair<int32_t, int32_t>> steps;
};

// Adds a geometry record without meshes. The pack owns the node, so the returned pointer is good
// only as long as the pack lives.
ScenePack::GeomObject* AddNode(ScenePack::Scene& pack, const std::string& name, const std::string& parent = "")
{
    ScenePack::GeomObject* node = pack.add_geomobject();
    *node->mutable_object() = ObjectRecord(name);
    if (!parent.empty())
        node->mutable_object()->set_parentname(parent);
    return node;
}

// Whether the parents from the object on reach the root, in fewer steps than there are objects.
bool HangsUnderTheRoot(const Scene& scene, const Object* object)
{
    // The bound ends the walk on a ring of parents. The scene's list does not hold the root, so
    // with 4 objects the longest true chain is 5 visits, the four and then the root.
    for (size_t steps = 0; object && steps <= scene.GetObjects().size(); ++steps, object = object->m_Parent)
        if (object == scene.GetRoot())
            return true;
    return false;
}

// A grid of quads in the plane z = 0: (cells + 1)^2 vertices, 2 cells^2 triangles.
ScenePack::Mesh GridMesh(int cells)
{
    std::vector<D3DXVECTOR3> positions;
    std::vector<uint16_t> indices;
    for (int y = 0; y <= cells; ++y)
        for (int x = 0; x <= cells; ++x)
            positions.emplace_back(float(x), float(y), 0.0f);
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x)
        {
            // Corners of one cell, the rows being cells + 1 vertices long. With cells = 2 the cell
            // x = 1, y = 1 has a = 4, b = 5, c = 7, d = 8. The indices are 16 bits wide, which
            // limits cells to 255.
            const uint16_t a = uint16_t(y * (cells + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + cells + 1),
                           d = uint16_t(c + 1);
            // Both triangles turn the same way round, so the whole grid faces one side.
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    return MeshRecord(positions, indices);
}

// Every triangle as its three positions, as a sorted set (the optimisers reorder both lists).
std::multiset<std::vector<float>> TrianglesOf(const Mesh& mesh)
{
    // A multiset keeps count of equal triangles, so one lost or doubled by an optimiser changes
    // the result.
    std::multiset<std::vector<float>> triangles;
    for (uint32_t t = 0; t < mesh.m_TriangleCount; ++t)
    {
        std::vector<std::vector<float>> corners;
        for (int c = 0; c < 3; ++c)
        {
            // The position is read from the first 12 bytes of the vertex, whatever follows it in
            // the stride.
            const float* p =
                reinterpret_cast<const float*>(mesh.Vertices() + mesh.Indices()[3 * t + c] * mesh.m_Stride);
            corners.push_back({p[0], p[1], p[2]});
        }
        // Sorting the corners makes the result independent of the corner a triangle starts at and
        // of how the vertices are numbered.
        std::sort(corners.begin(), corners.end());
        std::vector<float> flat;
        for (const auto& corner : corners)
            flat.insert(flat.end(), corner.begin(), corner.end());
        triangles.insert(flat);
    }
    return triangles;
}
} // namespace

TEST_F(CGeometryTest, TheForestLoadsWithProgressParentsCameraAndAmbient)
{
    // Parsing first gives the number of steps and leaves the parsed pack with the scene; the load
    // then has to report exactly that many.
    const int32_t total = m_Scene->ParseScenePack("Duskmere.SSS");
    ASSERT_LT(0, total);
    CRecordingProgress progress;
    m_Scene->LoadSceneFile("Duskmere.SSS", &progress);
    ASSERT_EQ(size_t(total), progress.steps.size());
    // The steps run from (0, total) to (total - 1, total), so done stays below the total to the
    // last.
    for (int32_t n = 0; n < total; ++n)
        EXPECT_EQ(std::make_pair(n, total), progress.steps[n]);
    EXPECT_EQ(nullptr, m_Scene->FindParsedPack("Duskmere.SSS")) << "the parsed pack is freed";
    EXPECT_EQ(0xFFFFFFFFu, m_Scene->m_AmbientColour);
    ASSERT_NE(nullptr, m_Scene->m_CurrentCamera);
    EXPECT_EQ("Camera_01_01", m_Scene->m_CurrentCamera->m_Name);

    size_t geometry = 0, meshes = 0;
    for (const auto& [name, object] : m_Scene->GetObjects())
    {
        // An object may come without a parent name, yet it has to hang under something; where a
        // name is given, it must be the name of the actual parent.
        ASSERT_NE(nullptr, object->m_Parent) << name;
        if (!object->m_ParentName.empty())
        {
            EXPECT_EQ(object->m_ParentName, object->m_Parent->m_Name) << name;
        }
        // Every camera's "_target" companion is a plain node; the pack has one per camera.
        const bool cameraTarget = name.size() > 7 && name.compare(name.size() - 7, 7, "_target") == 0;
        if (object->GetType() == kGeometryKind && !cameraTarget)
        {
            ++geometry;
            meshes += static_cast<GeomObject*>(object)->GetMeshes().size();
            EXPECT_TRUE(static_cast<GeomObject*>(object)->m_Ambient.applied) << name;
        }
    }
    EXPECT_LT(10u, geometry);
    // Some objects may have no mesh: the sum lets the meshes fall short of the objects by up to
    // nine.
    EXPECT_LT(geometry, meshes + 10);
    EXPECT_EQ(std::string::npos, NewLogText().find("mesh left out")) << NewLogText();
}

// The pack's memory goes back as the load goes: its images once the materials hold their
// textures, each geometry record's bytes into its meshes as the object is built.
TEST_F(CGeometryTest, TheLoadGivesThePacksImagesBackAfterTheMaterialsAndMovesEachObjectsBytesOut)
{
    // Looks the pack up anew at each step, because the load frees it and a kept pointer would
    // dangle.
    class CPackWatch : public Scene::CLoadingProgressHandler
    {
    public:
        explicit CPackWatch(const Scene& scene) : m_Scene(scene) {}
        int32_t OnLoadingProgress(int32_t done, int32_t) override
        {
            const ScenePack::Scene* pack = m_Scene.FindParsedPack("Duskmere.SSS");
            // -1 marks a pack already freed, which a count of 0 would not tell apart from one
            // emptied of its images.
            images.push_back(pack ? pack->textureimage_size() : -1);
            // The records of the geometry steps so far: those still holding their meshes.
            int holding = 0;
            // Before the geometry steps, done - geometryStart is negative and no record is looked
            // at. At step geometryStart it is 0 and record 0 is already included, so a record has
            // to be empty by the time its own step is reported.
            for (int k = 0; pack && k < pack->geomobject_size() && k <= done - geometryStart; ++k)
                holding += pack->geomobject(k).meshframe_size() > 0;
            heldRecords.push_back(holding);
            return 0;
        }
        const Scene& m_Scene;
        int32_t geometryStart = 0;
        std::vector<int> images, heldRecords;
    } watch(*m_Scene);
    ASSERT_LT(0, m_Scene->ParseScenePack("Duskmere.SSS"));
    const ScenePack::Scene& pack = *m_Scene->FindParsedPack("Duskmere.SSS");
    // The counts are taken now because the load frees the pack that the reference points to. The
    // steps run images, materials, lights, geometry: with 3 images, 5 materials and 2 lights the
    // images would be held through step 7 and geometry would start at step 10.
    const int imageCount = pack.textureimage_size();
    const int materialsEnd = imageCount + pack.material_size();
    watch.geometryStart = materialsEnd + pack.light_size();
    const int geometryEnd = watch.geometryStart + pack.geomobject_size();
    ASSERT_LT(0, imageCount);
    m_Scene->LoadSceneFile("Duskmere.SSS", &watch);
    // More steps may follow the geometry, but at least these must be there before they are
    // indexed.
    ASSERT_LE(size_t(geometryEnd), watch.images.size());
    for (int step = 0; step < geometryEnd; ++step)
    {
        EXPECT_EQ(step < materialsEnd ? imageCount : 0, watch.images[size_t(step)]) << "step " << step;
        if (step >= watch.geometryStart)
        {
            EXPECT_EQ(0, watch.heldRecords[size_t(step)]) << "step " << step << ": a built record keeps its meshes";
        }
    }
}

TEST_F(CGeometryTest, ASecondLoadRejectsEveryNameAndTheScenesEndListsNothing)
{
    m_Scene->LoadSceneFile("Duskmere.SSS", nullptr);
    const size_t objects = m_Scene->GetObjects().size();
    // The log keeps growing over the test, so its length now marks where the second load's text
    // begins.
    const size_t mark = g_MainLog.GetText().size();
    m_Scene->LoadSceneFile("Duskmere.SSS", nullptr);
    EXPECT_EQ(objects, m_Scene->GetObjects().size());
    const std::string log = g_MainLog.GetText().substr(mark);
    size_t rejections = 0;
    for (size_t at = log.find("already exists in the scene!"); at != std::string::npos;
         at = log.find("already exists in the scene!", at + 1))
        ++rejections;
    EXPECT_EQ(objects, rejections);
    // The objects have to leave the shared information list when the scene goes, or it would hold
    // pointers to freed objects.
    m_Scene.reset();
    EXPECT_TRUE(CObjectInformationManager::Instance()->GetObjects().empty());
}

TEST_F(CGeometryTest, ParentCyclesAreRefusedAndTheirObjectsHangUnderTheRoot)
{
    // An object that is its own parent, a ring of two, and a leaf hanging from the ring.
    ScenePack::Scene pack;
    AddNode(pack, "Self", "Self");
    AddNode(pack, "A", "B");
    AddNode(pack, "B", "A");
    AddNode(pack, "Leaf", "A");
    LoadPack(pack);
    const std::string log = NewLogText();
    EXPECT_NE(std::string::npos,
              log.find("Object Self: parent Self refused, the object would be its own ancestor; it hangs under "
                       "SceneRoot\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("Object B: parent A refused")) << log;
    ASSERT_EQ(4u, m_Scene->GetObjects().size());
    for (const auto& [name, object] : m_Scene->GetObjects())
        ASSERT_TRUE(HangsUnderTheRoot(*m_Scene, object)) << name;
    // A is linked first, under B. B under A would then close the ring, so it is refused and B goes
    // under the root; the chain from Leaf is Leaf, A, B, SceneRoot.
    EXPECT_EQ("B", m_Scene->FindObject("A", kAnyKind)->m_Parent->m_Name) << "the first link in name order stands";
    // The refusal also rewrites the stored parent name, so that name and pointer agree.
    EXPECT_EQ("SceneRoot", m_Scene->FindObject("B", kAnyKind)->m_ParentName);

    // The walks down the tree end.
    GeomObject* root = m_Scene->GetRoot();
    // On a ring of children these calls would not return, so coming back from them is part of the
    // check.
    root->StartAnimation(0, 100, 0, 1, -1, true, false);
    EXPECT_FALSE(root->IsAnimationStarted(true));
    root->SetVisible(false, true);
    for (const auto& [name, object] : m_Scene->GetObjects())
        EXPECT_FALSE(object->IsVisible()) << name;
    m_Scene->Update();
    // B is above Leaf by way of A, so taking B as a child of Leaf would make a ring.
    EXPECT_FALSE(Object::AddChild(m_Scene->FindObject("Leaf", kAnyKind), m_Scene->FindObject("B", kAnyKind)));
    EXPECT_EQ(root, m_Scene->FindObject("B", kAnyKind)->m_Parent) << "a refused link changes nothing";
}

TEST_F(CGeometryTest, ObjectsOfOverlongNamesAreLeftOutOfTheLoad)
{
    // One name far over the limit and one exactly at it, 256 characters.
    const std::string longName(5000, 'x'), longest(256, 'y');
    ScenePack::Scene pack;
    AddNode(pack, longName);
    // Twig's own name is valid, but it names a parent that is refused, so it falls back to the
    // root.
    AddNode(pack, "Twig", longName);
    AddNode(pack, longest);
    ScenePack::Light* light = pack.add_light();
    *light->mutable_object() = ObjectRecord(longName + "Light");
    light->set_type(ScenePack::Light::POINT);
    for (ScenePack::Color* colour : {light->mutable_diffuse(), light->mutable_specular(), light->mutable_ambient()})
    {
        colour->set_r(1);
        colour->set_g(1);
        colour->set_b(1);
        colour->set_a(1);
    }
    *pack.add_camera() = CameraRecord(longName + "Camera", IdentityMatrix(), Perspective(1, 1, 1, 100));
    CRecordingProgress progress;
    LoadPack(pack, &progress);

    EXPECT_EQ(5u, progress.steps.size()) << "every record counts on the loading screen";
    // Of the three nodes, the light and the camera, the three records with overlong names are left
    // out; the 256-character node and Twig remain.
    EXPECT_EQ(2u, m_Scene->GetObjects().size());
    EXPECT_NE(nullptr, m_Scene->FindObject(longest, kAnyKind)) << "256 characters are taken";
    ASSERT_NE(nullptr, m_Scene->FindObject("Twig", kAnyKind));
    EXPECT_EQ(m_Scene->GetRoot(), m_Scene->FindObject("Twig", kAnyKind)->m_Parent);
    EXPECT_EQ(nullptr, m_Scene->m_CurrentCamera);
    EXPECT_TRUE(m_Scene->GetLights().empty());
    const std::string log = NewLogText();
    // The refused names are 5000, 5005 and 5006 characters long, so a search for "50" matches the
    // message of each.
    EXPECT_EQ(3u, [&] {
        size_t refusals = 0;
        for (size_t at = log.find("Object refused: its name of 50"); at != std::string::npos;
             at = log.find("Object refused: its name of 50", at + 1))
            ++refusals;
        return refusals;
    }()) << log;
    // The message quotes only the beginning of the name, which keeps the log line short.
    EXPECT_NE(std::string::npos,
              log.find("Object refused: its name of 5000 characters is longer than 256 (it begins \"xxxxxxxxxxxxxxxx"
                       "xxxxxxxxxxxxxxxx\")\n"))
        << log;
    // The refused node is also absent from what the pattern search goes through.
    EXPECT_EQ(2u, m_Scene->GeomObjectsMatching(CPattern(".*")).size());
}

TEST_F(CGeometryTest, AMissingPackBuildsNothing)
{
    m_Scene->LoadSceneFile("Nowhere.SSS", nullptr);
    EXPECT_NE(std::string::npos, NewLogText().find("FAILED to load scene file: Nowhere.SSS\n"));
    EXPECT_TRUE(m_Scene->GetObjects().empty());
}

namespace
{
// A material of the pack's required fields with one diffuse map of one image.
ScenePack::Material DiffuseMaterial(const std::string& name, const std::string& image)
{
    ScenePack::Material material;
    material.set_name(name);
    for (ScenePack::Color* colour : {material.mutable_diffuse(), material.mutable_ambient(),
                                     material.mutable_specular(), material.mutable_emissive()})
        SetGrey(colour, 1);
    material.set_power(1);
    material.set_twosided(true);
    ScenePack::TextureMap* map = material.add_texturemap();
    // The trailing underscore is protobuf's: the field is called typename, a word C++ reserves.
    map->set_typename_("Diffuse");
    map->set_texcoordchannel(0);
    map->add_texture(image);
    return material;
}
} // namespace

// "<pack>.textures" beside the pack, relative to the current folder, serves the images the pack
// does not hold while it loads, and only then.
TEST_F(CGeometryTest, TheTexturesFolderOfAPackServesItsMissingImagesDuringItsLoad)
{
    IDirect3DDevice9* device = m_TestDevice.Device();
    ScenePack::Scene pack;
    // The pack holds a blue leaf.png and no bark.png. The folder below gets a green bark.png and a
    // red leaf.png, so the colour read back tells which source was used.
    ScenePack::TextureImage* leaf = pack.add_textureimage();
    leaf->set_name("leaf.png");
    leaf->set_data(SolidColourPng(device, 0xFF0000FF));
    *pack.add_material() = DiffuseMaterial("Bark", "bark.png");
    *pack.add_material() = DiffuseMaterial("Leaf", "leaf.png");
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("Forest.sss", pack.SerializeAsString()));
    // The same pack under a second name, for which no textures folder is made.
    ASSERT_TRUE(folder.Write("Meadow.sss", pack.SerializeAsString()));
    ASSERT_TRUE(CreateDirectoryA(folder.File("Forest.textures").c_str(), nullptr));
    ASSERT_TRUE(folder.Write("Forest.textures\\bark.png", SolidColourPng(device, 0xFF00FF00)));
    ASSERT_TRUE(folder.Write("Forest.textures\\leaf.png", SolidColourPng(device, 0xFFFF0000)));
    // The textures folder is looked for relative to the current folder and the pack itself through
    // the storage, so both have to point at the temporary folder.
    const CCurrentDirectory current(folder.Path());
    const CScopedDiskStorage packs(folder.Path());

    // 0 stands for a missing material or texture. It cannot be a real texel here, as the test's
    // colours have alpha 0xFF.
    const auto diffuseTexel = [&](Scene& scene, const char* material) -> uint32_t
    {
        Material* found = scene.FindMaterial(material);
        auto* texture = found ? static_cast<IDirect3DTexture9*>(found->GetDiffuseMap().GetCurrentTexture()) : nullptr;
        return texture ? ReadTextureLevel(device, texture, 0).At(0, 0) : 0;
    };
    m_Scene->LoadSceneFile("Forest.sss", nullptr);
    EXPECT_EQ(0xFF00FF00u, diffuseTexel(*m_Scene, "Bark")) << "the folder's image";
    EXPECT_EQ(0xFF0000FFu, diffuseTexel(*m_Scene, "Leaf")) << "the pack's own image comes first";
    Storage::IStorageFile* file = Storage::CMainStorage::GetInstance()->OpenFile("bark.png");
    EXPECT_EQ(nullptr, file) << "the folder left the storage with the load";
    // Reached only when the check above has failed, so that the file is not left open.
    if (file)
        Storage::CMainStorage::GetInstance()->CloseFile(file);

    // Another pack has no such folder: its missing image stays missing.
    Scene meadow(m_Device.get());
    meadow.LoadSceneFile("Meadow.sss", nullptr);
    // bark.png was found a moment ago for Forest, so this also shows that its image is not handed
    // on to another scene.
    EXPECT_EQ(0u, diffuseTexel(meadow, "Bark"));
    EXPECT_NE(std::string::npos, NewLogText().find("FAILED to find and load texture: bark.png\n"));
}

namespace
{
// The forest drawn through the effect catalogue, read from its folder under the forest's
// material set, as the renderer draws it: every mesh through its material's technique.
class CForestDrawTest : public CGeometryTest
{
protected:
    void SetUp() override
    {
        // The catalogue has to stand before the scene: making it releases the effect manager and
        // creates a fresh one, and materials made earlier would be left with a manager that is
        // gone.
        m_Catalogue = std::make_unique<CEffectCatalogueFolder>();
        CGeometryTest::SetUp();
    }
    void TearDown() override
    {
        CGeometryTest::TearDown(); // the scene's materials go before the catalogue
        m_Catalogue.reset();
    }

    std::unique_ptr<CEffectCatalogueFolder> m_Catalogue;
};
} // namespace

TEST_F(CForestDrawTest, TheForestDrawsFromItsFirstCamera)
{
    m_Scene->LoadSceneFile("Duskmere.SSS", nullptr);
    ASSERT_NE(nullptr, m_Scene->m_CurrentCamera);
    // Setting the field alone leaves the projection matrix as it was, so UpdateProjection has to
    // follow.
    m_Scene->m_CurrentCamera->aspect = 320.0f / 180.0f;
    m_Scene->m_CurrentCamera->UpdateProjection();
    const D3DCOLOR clear = 0xFF203040;
    IDirect3DDevice9* device = m_Device.get();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    m_Manager->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_Manager->SetRenderState(D3DRS_AMBIENT, 0xFF808080);
    ASSERT_TRUE(SUCCEEDED(device->BeginScene()));
    // Emptied here so that the count below covers the draws of the scene's update only.
    m_Device->Forget();
    m_Scene->Update();
    device->EndScene();
    const unsigned draws = m_Device->Count("DrawIndexedPrimitive");

    size_t meshes = 0;
    // Meshes are summed over all geometry, in view or not, as the upper bound for the draws.
    for (const auto& [name, object] : m_Scene->GetObjects())
        if (object->GetType() == kGeometryKind)
            meshes += static_cast<GeomObject*>(object)->GetMeshes().size();
    EXPECT_LT(0u, draws);
    EXPECT_LT(draws, meshes) << "meshes outside the view are not drawn";

    const CPixels pixels = m_TestDevice.ReadBackBuffer();
    size_t drawn = 0;
    for (uint32_t argb : pixels.argb)
        drawn += (argb & 0xFFFFFF) != (clear & 0xFFFFFF);
    SaveBackBufferPicture(m_TestDevice.Device(), "forest-camera-01-01.png");
    EXPECT_LT(pixels.argb.size() / 4, drawn) << "geometry covers much of the picture";
}

// The load's last steps ready the forest for its first frame: every mesh whose technique reads
// tangent frames has them and every buffer is filled, off the visible frame, so that the first
// frame makes neither; that frame is the picture the forest gives without the preparation.
TEST_F(CForestDrawTest, TheFirstFrameFindsTheDrawingPreparedAndLooksTheSame)
{
    const auto loadWithTechniques = [](Scene& scene)
    {
        scene.LoadSceneFile("Duskmere.SSS", nullptr);
        // Whether a mesh needs tangent frames depends on its material's technique, so each
        // material looks its technique up before the meshes are asked.
        for (const auto& [name, material] : scene.GetMaterials())
            material->GetEffect();
        scene.m_CurrentCamera->aspect = 320.0f / 180.0f;
        scene.m_CurrentCamera->UpdateProjection();
    };
    const auto meshesOf = [](const Scene& scene)
    {
        std::vector<Mesh*> meshes;
        for (const auto& [name, object] : scene.GetObjects())
            if (object->GetType() == kGeometryKind)
                for (Mesh* mesh : static_cast<GeomObject*>(object)->GetMeshes())
                    meshes.push_back(mesh);
        return meshes;
    };
    const auto drawFrame = [&](Scene& scene)
    {
        m_TestDevice.Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
        m_Manager->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        m_Device->BeginScene();
        scene.Update();
        m_Device->EndScene();
        return m_TestDevice.ReadBackBuffer();
    };
    CPixels unprepared;
    {
        // This scene ends with the block, so its buffers are gone before those of the vertex
        // manager are counted below.
        Scene scene(m_Device.get());
        loadWithTechniques(scene);
        unprepared = drawFrame(scene);
    }

    loadWithTechniques(*m_Scene);
    const std::vector<Mesh*> meshes = meshesOf(*m_Scene);
    // Counted before the preparation, after which NeedsTangentFrames has to be false for all
    // meshes.
    const size_t needing = size_t(std::count_if(meshes.begin(), meshes.end(), [](Mesh* m) { return m->NeedsTangentFrames(); }));
    ASSERT_LT(0u, needing) << "the forest has bump-mapped meshes";
    // A colour other than the frame's clear colour fills the back buffer; the preparation has to
    // leave it untouched, pixel for pixel.
    m_TestDevice.Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0);
    const CPixels before = m_TestDevice.ReadBackBuffer();
    CRecordingProgress progress;
    int frameStates = 0;
    m_Device->Forget();
    // The callback turns fog on, so the check below can tell whether the state from before the
    // preparation comes back.
    m_Scene->PrepareDrawing(&progress, 25, [&] {
        ++frameStates;
        m_Manager->SetRenderState(D3DRS_FOGENABLE, TRUE);
    });
    EXPECT_EQ(25u, progress.steps.size());
    size_t buffers = 0;
    // The call log was emptied just before the preparation, so equal numbers mean that the live
    // buffers were made during it and none was made a second time to grow.
    for (const auto& entry : GetVertexManager().Entries())
        buffers += entry->buffer != nullptr;
    EXPECT_EQ(buffers, m_Device->Count("CreateVertexBuffer")) << "each buffer made once, at its size";
    EXPECT_LT(0, frameStates);
    // The state cache sends lazily: what matters is what the next draw sees.
    EXPECT_EQ(DWORD(FALSE), m_Manager->GetRenderState(D3DRS_FOGENABLE)) << "the frame's states go with the preparation";
    EXPECT_LT(0u, m_Device->Count("DrawIndexedPrimitive"));
    EXPECT_EQ(before.argb, m_TestDevice.ReadBackBuffer().argb) << "nothing drawn where it shows";
    // Addresses of the distinct tangent frames. Frames made later, at the first draw, would show
    // as an address that is not in this set.
    std::set<const void*> frames;
    for (Mesh* mesh : meshes)
    {
        ASSERT_FALSE(mesh->NeedsTangentFrames());
        ASSERT_TRUE(mesh->m_VertexBuffer->IsUploaded() && mesh->m_IndexBuffer->IsUploaded());
        if (mesh->m_TangentFrames)
        {
            ASSERT_TRUE(mesh->m_TangentFrames->IsUploaded());
            frames.insert(mesh->m_TangentFrames.get());
        }
    }
    EXPECT_LE(needing, frames.size());

    m_Device->Forget();
    const CPixels prepared = drawFrame(*m_Scene);
    // The count runs from Forget to here, which covers the whole first frame.
    EXPECT_EQ(0u, m_Device->Count("CreateVertexBuffer") + m_Device->Count("CreateIndexBuffer"));
    for (Mesh* mesh : meshes)
        if (mesh->m_TangentFrames)
        {
            ASSERT_EQ(1u, frames.count(mesh->m_TangentFrames.get())) << "no frames made at the first draw";
        }
    // Compared within EXPECT_TRUE, so that a difference does not print the pixels of both
    // pictures.
    EXPECT_TRUE(unprepared.argb == prepared.argb) << "the same picture, pixel for pixel";
}

// The benchmarks' bare loop replays one captured frame: the calls must be kept with everything
// the picture depends on (buffers, offsets, transforms, textures, states).
TEST_F(CForestDrawTest, AFrameReplayedFromItsCapturedCallsDrawsTheSamePicture)
{
    m_Scene->LoadSceneFile("Duskmere.SSS", nullptr);
    ASSERT_NE(nullptr, m_Scene->m_CurrentCamera);
    m_Scene->m_CurrentCamera->aspect = 320.0f / 180.0f;
    m_Scene->m_CurrentCamera->UpdateProjection();
    IDirect3DDevice9* real = m_TestDevice.Device();
    // Clear, BeginScene and EndScene go to the real device, past the recorder, so the captured
    // calls hold only what the scene does and the replay can run inside the same kind of frame.
    const auto drawFrame = [&](D3DCOLOR clear, const std::function<void()>& draw)
    {
        real->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
        real->BeginScene();
        draw();
        real->EndScene();
        return m_TestDevice.ReadBackBuffer();
    };
    // One frame is drawn beforehand, because a first frame may create and fill buffers; the
    // captured one then holds just the calls of an ordinary frame.
    drawFrame(0xFF203040, [&] { m_Scene->Update(); });

    std::vector<CRecordingDevice::DeviceCall> calls;
    m_Device->Forget();
    m_Device->m_Capture = &calls;
    const CPixels engine = drawFrame(0xFF203040, [&] { m_Scene->Update(); });
    // The recorder holds the address of a local vector, so it has to let go of it once the frame
    // is captured.
    m_Device->m_Capture = nullptr;
    ASSERT_LT(0u, m_Device->Count("DrawIndexedPrimitive"));
    // A recorded call need not be kept for replay, so the log may be longer than the capture but
    // not shorter.
    ASSERT_GE(m_Device->Calls().size(), calls.size());

    const CPixels replayed = drawFrame(0xFF203040, [&] {
        // The replay follows on the same device, so states that the captured frame did not send
        // again still hold from before.
        for (const CRecordingDevice::DeviceCall& call : calls)
            call(real);
    });
    size_t drawn = 0, differing = 0;
    for (size_t i = 0; i < engine.argb.size(); ++i)
    {
        drawn += (engine.argb[i] & 0xFFFFFF) != 0x203040;
        differing += (engine.argb[i] & 0xFFFFFF) != (replayed.argb[i] & 0xFFFFFF);
    }
    EXPECT_LT(engine.argb.size() / 4, drawn);
    EXPECT_EQ(0u, differing);
}

TEST_F(CGeometryTest, BrokenMeshesAreLeftOutWithTheirReason)
{
    const std::vector<D3DXVECTOR3> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    struct Case
    {
        const char* what;
        ScenePack::Mesh mesh;
        const char* reason;
    };
    std::vector<Case> cases;
    ScenePack::Mesh shortVertices = MeshRecord(triangle, {0, 1, 2});
    // Three positions are 36 bytes, but four vertices of 12 would need 48.
    shortVertices.set_numvertices(4);
    cases.push_back({"vertex bytes", shortVertices, "vertex bytes other than"});
    ScenePack::Mesh oddIndices = MeshRecord(triangle, {0, 1, 2});
    // Seven bytes are no whole number of 16-bit indices; the mesh is refused under the same reason
    // as one with too few bytes.
    oddIndices.mutable_indices()->push_back('\0');
    cases.push_back({"odd index bytes", oddIndices, "fewer index bytes"});
    ScenePack::Mesh fewIndices = MeshRecord(triangle, {0, 1, 2});
    // Six indices need 12 bytes and the record holds 6.
    fewIndices.set_numindices(6);
    cases.push_back({"index count", fewIndices, "fewer index bytes"});
    cases.push_back({"index range", MeshRecord(triangle, {0, 1, 3}), "an index at or above"});
    ScenePack::Mesh noPosition = MeshRecord(triangle, {0, 1, 2});
    // A normal takes 12 bytes as a position does, so the byte count still fits and the missing
    // position is what gets the mesh refused.
    noPosition.set_vertexformat(D3DFVF_NORMAL);
    cases.push_back({"no position", noPosition, "no position"});
    ScenePack::Mesh twoWeights = MeshRecord(triangle, {0, 1, 2});
    // This format takes 20 bytes a vertex, 60 for three, while the record has 36. The expected
    // reason is the weights, so the format has to be judged before the byte count.
    twoWeights.set_vertexformat(D3DFVF_XYZB2);
    cases.push_back({"other blend weights", twoWeights, "blend weights other than"});
    const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    // Not a number and both infinities, each on another axis, in the second vertex only.
    for (const D3DXVECTOR3& bad : {D3DXVECTOR3(nan, 0, 0), D3DXVECTOR3(0, infinity, 0), D3DXVECTOR3(0, 0, -infinity)})
        cases.push_back({"a position that is not finite", MeshRecord({{0, 0, 0}, bad, {0, 1, 0}}, {0, 1, 2}),
                         "a vertex position that is not finite"});
    for (const Case& c : cases)
    {
        const size_t mark = g_MainLog.GetText().size();
        // The broken mesh comes first and a good one follows, so a count of 1 shows that the
        // refusal costs the object only that mesh. The [0] in the message is the mesh's place in
        // the record.
        GeomObject object(ObjectWith("Broken", {c.mesh, MeshRecord(triangle, {0, 1, 2})}), *m_Scene);
        EXPECT_EQ(1u, object.GetMeshes().size()) << c.what;
        const std::string log = g_MainLog.GetText().substr(mark);
        EXPECT_NE(std::string::npos, log.find(std::string("Object Broken[0]: mesh left out: ") + c.reason))
            << c.what << ": " << log;
    }
}

TEST_F(CGeometryTest, LargeMeshesAreLoggedAndSkinDataIsTakenOut)
{
    ScenePack::Mesh large = GridMesh(1);
    // The indices stay those of the small grid, 0 to 3, so only the vertex count is out of the
    // ordinary: above 65535 it is logged and the mesh is kept.
    large.set_numvertices(70000);
    large.set_vertices(std::string(70000 * 12, '\0'));
    GeomObject big(ObjectWith("Big", {large}), *m_Scene);
    ASSERT_EQ(1u, big.GetMeshes().size());
    EXPECT_NE(std::string::npos, NewLogText().find("ERROR: Object Big contain more than 65535 vertices\n"));
    EXPECT_EQ(70000u + 0, big.GetVertexCount());

    // XYZB4 | LASTBETA_UBYTE4 | NORMAL | TEX1: 12 + 16 + 12 + 8 bytes a vertex.
    const DWORD skinned = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1;
    std::string vertices;
    for (int v = 0; v < 3; ++v)
    {
        // One vertex of 48 bytes written as floats: position at 0 to 2, weights at 3 to 5, the
        // four blend index bytes in the place of 6, normal at 7 to 9, texture coordinates at 10
        // and 11.
        const float data[12] = {float(v), 0, 0, 0.5f, 0.25f, 0.25f, 0, 0, 0, 1, 0.1f * v, 0.2f};
        vertices.append(reinterpret_cast<const char*>(data), sizeof(data));
        // 36 bytes back from the end plus 12 is byte 24 of the vertex just added, right after its
        // 12 bytes of position and 12 of weights.
        memcpy(&vertices[vertices.size() - 9 * 4 + 3 * 4], "\x01\x02\x03\x04", 4);
    }
    ScenePack::Mesh skin = MeshRecord({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    skin.set_vertexformat(int32_t(skinned));
    skin.set_vertices(vertices);
    GeomObject skinnedObject(ObjectWith("Skinned", {skin}), *m_Scene);
    ASSERT_EQ(1u, skinnedObject.GetMeshes().size());
    const Mesh& mesh = *skinnedObject.GetMeshes()[0];
    EXPECT_EQ(DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1), mesh.m_VertexFormat);
    // Without the 16 bytes of skin data a vertex is 12 + 12 + 8 bytes.
    EXPECT_EQ(32u, mesh.m_Stride);
    // Three vertices with 16 bytes of skin data each: three weights, then the four index bytes.
    ASSERT_EQ(48u, mesh.m_SkinData.size());
    float weight;
    // Byte 16 is where the second vertex's skin data starts, with its first weight.
    memcpy(&weight, mesh.m_SkinData.data() + 16, 4);
    EXPECT_EQ(0.5f, weight);
    // Byte 12 follows the first vertex's three weights; the bytes 1, 2, 3, 4 read as 0x04030201 on
    // a little-endian machine.
    EXPECT_EQ(0x04030201u, *reinterpret_cast<const uint32_t*>(mesh.m_SkinData.data() + 12));
    // The second vertex now starts at byte 32: x is at float 0, the normal's z at 5 and the first
    // texture coordinate at 6.
    const float* second = reinterpret_cast<const float*>(mesh.Vertices() + 32);
    EXPECT_EQ(1.0f, second[0]);
    EXPECT_EQ(1.0f, second[5]) << "the normal follows the position";
    EXPECT_FLOAT_EQ(0.1f, second[6]);
    EXPECT_TRUE(mesh.m_VertexBuffer->GetUsage() & D3DUSAGE_DYNAMIC);
}

TEST_F(CGeometryTest, OptimisationKeepsEveryTriangleAndSharedFormatsShareABuffer)
{
    GeomObject grid(ObjectWith("Grid", {GridMesh(12), GridMesh(3)}), *m_Scene);
    ASSERT_EQ(2u, grid.GetMeshes().size());
    const Mesh& optimised = *grid.GetMeshes()[0];
    // The last argument gives the object two mesh frames, and such an object keeps the pack's
    // order; the same grid therefore serves as the reference for the optimised one.
    GeomObject animated(ObjectWith("Animated", {GridMesh(12)}, 2), *m_Scene);
    const Mesh& packOrder = *animated.GetMeshes()[0];
    EXPECT_EQ(TrianglesOf(packOrder), TrianglesOf(optimised));
    EXPECT_EQ(0, memcmp(packOrder.m_IndexData->data(), GridMesh(12).indices().data(), GridMesh(12).indices().size()))
        << "two mesh frames: not optimised";
    // Both meshes of the object have one vertex format, so their ranges lie in one buffer.
    EXPECT_EQ(optimised.m_VertexBuffer->GetBufferInfo(), grid.GetMeshes()[1]->m_VertexBuffer->GetBufferInfo());
    EXPECT_EQ("Grid_mesh01", grid.GetMeshes()[1]->m_VertexBuffer->GetName());
    EXPECT_EQ(0u, optimised.m_VertexBuffer->GetUsage() & D3DUSAGE_DYNAMIC);
}

// One CPU copy: the mesh keeps the pack's own bytes (optimised in place), its ranges upload from
// them, and after a device loss the buffers are filled again from them.
TEST_F(CGeometryTest, AMeshKeepsThePacksBytesAsItsOneCopyAndRefillsItsBuffersFromThem)
{
    for (int frames : {1, 2}) // optimised, and kept in the pack's order
    {
        SCOPED_TRACE(frames);
        ScenePack::GeomObject record = ObjectWith("Grid", {GridMesh(6)}, frames);
        // Taken before the record is moved. Moving strings of this length, 588 bytes of vertices
        // and 432 of indices, hands over their storage, so the addresses stay the same unless a
        // copy is made.
        const char* const vertexBytes = record.meshframe(0).mesh(0).vertices().data();
        const char* const indexBytes = record.meshframe(0).mesh(0).indices().data();
        GeomObject grid(std::move(record), *m_Scene);
        ASSERT_EQ(1u, grid.GetMeshes().size());
        Mesh& mesh = *grid.GetMeshes()[0];
        EXPECT_EQ(static_cast<const void*>(vertexBytes), mesh.Vertices()) << "taken over, not copied";
        EXPECT_EQ(static_cast<const void*>(indexBytes), mesh.Indices());
        EXPECT_EQ(static_cast<const void*>(mesh.Vertices()), mesh.m_VertexBuffer->Lock(false)) << "no copy of its own";
        EXPECT_EQ(static_cast<const void*>(mesh.Indices()), mesh.m_IndexBuffer->Lock(false));

        const auto bufferBytes = [](IDirect3DVertexBuffer9* buffer, uint32_t offset, uint32_t size)
        {
            void* data = nullptr;
            // A missing or unlockable buffer gives an empty string, which fails the comparison
            // instead of ending the test program.
            if (!buffer || FAILED(buffer->Lock(offset, size, &data, D3DLOCK_READONLY)))
                return std::string();
            const std::string bytes(static_cast<const char*>(data), size);
            buffer->Unlock();
            return bytes;
        };
        mesh.m_VertexBuffer->UpdateVertex();
        const uint32_t size = mesh.m_VertexBuffer->GetSize();
        EXPECT_EQ(*mesh.m_VertexData, bufferBytes(mesh.m_VertexBuffer->GetBuffer(), mesh.m_VertexBuffer->GetOffset(), size));
        // The reset drops the device buffer, so the next UpdateVertex has to take the bytes from
        // the mesh's copy again.
        ASSERT_TRUE(m_Manager->ResetDevice(m_TestDevice.PresentParameters()));
        EXPECT_EQ(nullptr, mesh.m_VertexBuffer->GetBuffer());
        mesh.m_VertexBuffer->UpdateVertex();
        EXPECT_EQ(*mesh.m_VertexData, bufferBytes(mesh.m_VertexBuffer->GetBuffer(), mesh.m_VertexBuffer->GetOffset(), size))
            << "refilled from the mesh's copy";
    }
}

TEST_F(CGeometryTest, AMeshOfMoreFacesThanD3DXReordersKeepsThePackOrderWithoutAnError)
{
    // 183 x 183 = 33,489 vertices still fit 16-bit indices while the faces exceed 65,535; a grid
    // of 181 cells, with 65,522 faces, would not exceed it.
    const ScenePack::Mesh record = GridMesh(182); // 66,248 triangles, 16-bit indices
    const size_t mark = g_MainLog.GetText().size();
    GeomObject ground(ObjectWith("Ground", {record}), *m_Scene);
    ASSERT_EQ(1u, ground.GetMeshes().size());
    const Mesh& mesh = *ground.GetMeshes()[0];
    EXPECT_EQ(0, memcmp(mesh.m_IndexData->data(), record.indices().data(), record.indices().size()));
    EXPECT_EQ(std::string::npos, g_MainLog.GetText().find("FAILED", mark)) << g_MainLog.GetText().substr(mark);
}

TEST_F(CGeometryTest, UnknownMaterialsBelongToTheSceneAndTransparencyFollowsTheFirstMesh)
{
    GeomObject object(ObjectWith("Plain", {MeshRecord({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, "Nowhere")}),
                      *m_Scene);
    ASSERT_EQ(1u, object.GetMeshes().size());
    // The mesh gets a material under the name its record gives, although the scene has none of
    // that name.
    ASSERT_NE(nullptr, object.GetMeshes()[0]->m_Material);
    EXPECT_EQ("Nowhere", object.GetMeshes()[0]->m_Material->m_Name);
    EXPECT_EQ(nullptr, m_Scene->FindMaterial("Nowhere")) << "not found by name";
    EXPECT_FALSE(object.IsTransparent());
}

TEST_F(CGeometryTest, SortKeysGroupOpaquePartsByBufferAndTransparentOnesFarToNear)
{
    Camera camera("Camera", D3DX_PI / 3, 16.0f / 9, 0.1f, 1000);
    camera.m_World = TranslationMatrix(0, 0, 0);
    // The global points at an object on the stack, so it must not keep that address past the test;
    // the last case below sets it back to null.
    g_CurrentCamera = &camera;
    GeomObject nearby(ObjectWith("Near", {GridMesh(1), GridMesh(1), GridMesh(1)}), *m_Scene);
    nearby.m_World = TranslationMatrix(10, 0, 0);
    RenderQueueObjectPart* first = nearby.GetPart(0);
    RenderQueueObjectPart* third = nearby.GetPart(2);
    EXPECT_EQ(nullptr, nearby.GetPart(3));
    first->UpdateSortKey();
    third->UpdateSortKey();
    EXPECT_FLOAT_EQ(10.0f, first->m_Depth);
    // Part 2 lies 0.0002 further than part 0 though both are at distance 10, so parts of one
    // object get distinct keys.
    EXPECT_FLOAT_EQ(10.0002f, third->m_Depth);
    EXPECT_EQ(first->m_Priority, third->m_Priority) << "one shared vertex buffer";
    EXPECT_LE(GeomObjectPart::kOpaquePriority, first->m_Priority);
    EXPECT_GT(GeomObjectPart::kTransparentPriority, first->m_Priority);

    GeomObjectPart transparent(&nearby, 2, true);
    transparent.UpdateSortKey();
    // The negated distance puts far parts first in rising order: -20 comes before -10.0002.
    EXPECT_FLOAT_EQ(-10.0002f, transparent.m_Depth);
    EXPECT_EQ(GeomObjectPart::kTransparentPriority, transparent.m_Priority);
    g_CurrentCamera = nullptr;
    first->UpdateSortKey();
    EXPECT_FLOAT_EQ(0.0f, first->m_Depth) << "no camera: distance 0";
}

TEST_F(CGeometryTest, RayHitsAreFoundAlsoBehindTheOrigin)
{
    GeomObject object(ObjectWith("Plane", {GridMesh(2)}), *m_Scene);
    const Mesh& mesh = *object.GetMeshes()[0];
    D3DXVECTOR3 hit(9, 9, 9);
    int32_t triangle = -1;
    const D3DXMATRIX lifted = TranslationMatrix(0, 0, 5);
    // The ray runs up from z = 10, away from the grid lifted to z = 5, and still hits, because the
    // test is made along the whole line.
    EXPECT_TRUE(mesh.IntersectRay(D3DXVECTOR3(0.25f, 0.25f, 10), D3DXVECTOR3(0, 0, 1), lifted, &hit, &triangle));
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(0.25f, 0.25f, 5), hit, 1e-5f));
    EXPECT_LE(0, triangle) << "the triangle of the hit";
    hit = D3DXVECTOR3(9, 9, 9);
    // The line at x = 5, y = 5 misses the grid, which spans 0 to 2 on both axes.
    EXPECT_FALSE(mesh.IntersectRay(D3DXVECTOR3(5, 5, 10), D3DXVECTOR3(0, 0, 1), lifted, &hit, &triangle));
    EXPECT_TRUE(VectorsNear(D3DXVECTOR3(9, 9, 9), hit, 0)) << "untouched without a hit";
}

TEST_F(CGeometryTest, ATriangleLessMeshDrawsNothing)
{
    ScenePack::Mesh empty = MeshRecord({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
    // The count of indices is left unset, not set to 0, and the mesh is still taken into the
    // object.
    empty.clear_numindices();
    GeomObject object(ObjectWith("Empty", {empty}), *m_Scene);
    ASSERT_EQ(1u, object.GetMeshes().size());
    // The frustum test is switched off so that culling cannot be what stops the draw.
    object.GetMeshes()[0]->m_FrustumTest = false;
    m_Device->Forget();
    object.RenderMesh(m_Device.get(), 0);
    EXPECT_EQ(0u, m_Device->Count("DrawIndexedPrimitive"));
    // The object becomes the current one even when nothing is drawn.
    EXPECT_EQ(g_CurrentGeomObject, &object);
}

TEST_F(CGeometryTest, AMaterialWithoutATechniqueDrawsNothing)
{
    GeomObject object(ObjectWith("Unlit", {GridMesh(1)}), *m_Scene);
    Mesh& mesh = *object.GetMeshes()[0];
    ASSERT_NE(nullptr, mesh.m_Material) << "a default material of its own";
    const struct
    {
        const char* what;
        Material* material;
        unsigned draws;
    } cases[] = {{"no technique", mesh.m_Material, 0},
                 {"a technique of one pass", AddMaterialWithTechnique(*m_Scene, "Drawn"), 1},
                 {"no material", nullptr, 1}};
    for (const auto& c : cases)
    {
        // The mesh stays the same and only its material changes, so the number of draws follows
        // from the material: none without a technique, one for a technique of one pass, and one
        // when there is no material at all.
        mesh.m_Material = c.material;
        m_Device->Forget();
        mesh.Draw(m_Device.get());
        EXPECT_EQ(c.draws, m_Device->Count("DrawIndexedPrimitive")) << c.what;
    }
}

TEST_F(CGeometryTest, ADestroyedObjectIsNoLongerTheCurrentOne)
{
    {
        GeomObject object(ObjectWith("Gone", {GridMesh(1)}), *m_Scene);
        object.GetMeshes()[0]->m_FrustumTest = false;
        // RenderMesh makes the object the global current one; its destructor at the end of the
        // block has to take that back, or the pointer would dangle.
        object.RenderMesh(m_Device.get(), 0);
        EXPECT_EQ(&object, g_CurrentGeomObject);
    }
    EXPECT_EQ(nullptr, g_CurrentGeomObject);
}


TEST_F(CSceneDrawTest, AnOccluderHidesTheBoxBehindItNotTheOneBeside)
{
    // A quad in its local XY plane stood up into the plane y = 0, between the camera and a box;
    // another box off to the side.
    D3DXMATRIX standUp;
    // The quarter turn takes local Y to world Z, so the quad spans x from -5 to 5 and z from 0 to
    // 10.
    D3DXMatrixRotationX(&standUp, D3DX_PI / 2);
    Add("Wall_Occluder", {MeshRecord({{-5, 0, 0}, {5, 0, 0}, {5, 10, 0}, {-5, 10, 0}}, {0, 1, 2, 0, 2, 3})},
        standUp);
    Add("Behind", {BoxMesh(D3DXVECTOR3(0, 10, 5), 1)});
    // Seen from 30 units before the wall, its edge at x = 5 covers out to 5 x 40 / 30 = 6.7 at y =
    // 10. This box starts at x = 13 and stays clear; the one at x = 0 is fully covered.
    Add("Beside", {BoxMesh(D3DXVECTOR3(14, 10, 5), 1)});
    auto* camera = new Camera(LookingCamera("Camera", D3DXVECTOR3(0, -30, 5), D3DXVECTOR3(0, 0, 5)));
    m_Scene->AddObject(camera);
    m_Scene->m_CurrentCamera = camera;
    EXPECT_EQ(1u, DrawsOfOneFrame()) << "the occluder is not drawn, the box behind it hidden";
    ASSERT_EQ(1u, m_Scene->m_Occluders.GetVolumes().size());

    // From the other side the quad still hides what lies behind it.
    camera->m_Local = LookAt(D3DXVECTOR3(0, 30, 5), D3DXVECTOR3(0, 0, 5));
    // From y = 30 the wall hides what lies at negative y, so Front takes the place Behind had in
    // the first view.
    GeomObject* front = Add("Front", {BoxMesh(D3DXVECTOR3(0, -10, 5), 1)});
    EXPECT_EQ(2u, DrawsOfOneFrame()) << "Behind and Beside in view, Front behind the quad";
    EXPECT_TRUE(front->GetMeshes()[0]->m_Occluded);
}

TEST_F(CSceneDrawTest, WithoutOccludersNothingIsHidden)
{
    // The same upright wall with its shape given directly, but its name lacks the _Occluder
    // ending, so it is drawn and hides nothing.
    Add("Wall", {MeshRecord({{-5, 0, 0}, {5, 0, 0}, {5, 0, 10}, {-5, 0, 10}}, {0, 1, 2, 0, 2, 3})});
    Add("Behind", {BoxMesh(D3DXVECTOR3(0, 10, 5), 1)});
    auto* camera = new Camera(LookingCamera("Camera", D3DXVECTOR3(0, -30, 5), D3DXVECTOR3(0, 0, 5)));
    m_Scene->AddObject(camera);
    m_Scene->m_CurrentCamera = camera;
    EXPECT_EQ(2u, DrawsOfOneFrame());
    EXPECT_FALSE(m_Scene->m_Occluders.IsEnabled());
}

TEST_F(CSceneDrawTest, AnExcludedLightIsOffForItsObjectOnly)
{
    auto* lamp = new Light(PointLightRecord("Lamp", TranslationMatrix(0, 0, 20), 100));
    m_Scene->AddObject(lamp);
    // Two meshes, so that the object makes two draws in the frame.
    GeomObject* dark = Add("Dark", {BoxMesh(D3DXVECTOR3(-3, 0, 0), 1), BoxMesh(D3DXVECTOR3(-3, 0, 3), 1)});
    dark->m_ExcludedLights.push_back(lamp);
    dark->m_HasExcludedLights = true;
    Add("Lit", {BoxMesh(D3DXVECTOR3(3, 0, 0), 1)});
    auto* camera = new Camera(LookingCamera("Camera", D3DXVECTOR3(0, -20, 0), D3DXVECTOR3(0, 0, 0)));
    m_Scene->AddObject(camera);
    m_Scene->m_CurrentCamera = camera;
    EXPECT_EQ(3u, DrawsOfOneFrame());
    // The checks below look at slot 0, so the lamp must be the light that holds it.
    ASSERT_EQ(0, lamp->m_DeviceIndex);
    // The frame's list switches it on once; each of the dark object's two draws off and on again.
    EXPECT_EQ(5u, m_Device->Count("LightEnable", 0));
    EXPECT_EQ(1u, m_Manager->m_LightSlots[0].enabled) << "on again for the next object";

    lamp->m_DeviceIndex = 9; // a stale slot: no other light's slot is switched
    m_Device->Forget();
    dark->GetMeshes()[0]->m_FrustumTest = false;
    dark->RenderMesh(m_Device.get(), 0);
    EXPECT_EQ(0u, m_Device->Count("LightEnable"));
}

TEST_F(CSceneDrawTest, ClonesShareMeshRangesAndCopyMaterialsOncePerSuffix)
{
    m_Scene->AddMaterial(new Material("Bark"));
    GeomObject* tree = Add("Tree", {BoxMesh(D3DXVECTOR3(0, 0, 0), 1, "Bark")});
    // The branch uses the tree's material, so its clone shows whether a material is copied once
    // for a suffix or again for the next mesh.
    auto* branch = new GeomObject(ObjectWith("Branch", {BoxMesh(D3DXVECTOR3(0, 0, 2), 0.5f, "Bark")}), *m_Scene);
    Object::AddChild(tree, branch);
    m_Scene->AddObject(branch);
    auto* lamp = new Object(std::string("TreeLamp"));
    Object::AddChild(tree, lamp);
    m_Scene->AddObject(lamp);

    GeomObject* first = GeomObject::Clone(*tree, "_a", m_Scene.get(), nullptr, nullptr, false, true, true);
    GeomObject* second = GeomObject::Clone(*tree, "_b", m_Scene.get(), nullptr, nullptr, false, true, true);
    GeomObject* third = GeomObject::Clone(*branch, "_a", m_Scene.get(), nullptr, nullptr, true, true, false);
    EXPECT_EQ(m_Scene->FindObject("Tree_a", kAnyKind), first);
    ASSERT_NE(nullptr, m_Scene->FindObject("Branch_a", kAnyKind)) << "the geometry child is cloned";
    EXPECT_EQ(first, m_Scene->FindObject("Branch_a", kAnyKind)->m_Parent);
    EXPECT_EQ(nullptr, m_Scene->FindObject("TreeLamp_a", kAnyKind)) << "other kinds are left out";
    EXPECT_EQ(tree->m_Parent, first->m_Parent);

    Material* copyA = m_Scene->FindMaterial("Bark_a");
    ASSERT_NE(nullptr, copyA);
    EXPECT_EQ(copyA, first->GetMeshes()[0]->m_Material);
    // Tree_a and Branch_a share Bark_a: the copy made for one suffix serves both meshes, while the
    // clone with the suffix _b has another.
    EXPECT_EQ(copyA, static_cast<GeomObject*>(m_Scene->FindObject("Branch_a", kAnyKind))->GetMeshes()[0]->m_Material);
    EXPECT_NE(copyA, second->GetMeshes()[0]->m_Material);
    EXPECT_EQ(tree->GetMeshes()[0]->m_VertexBuffer, first->GetMeshes()[0]->m_VertexBuffer) << "ranges shared";
    EXPECT_EQ(tree->GetMeshes()[0]->m_IndexBuffer, first->GetMeshes()[0]->m_IndexBuffer);
    // Only the buffer ranges are shared; the mesh object is the clone's own and has a single
    // reference.
    EXPECT_EQ(1, first->GetMeshes()[0]->GetReferenceCount());
    EXPECT_FALSE(m_Scene->AddObject(third)) << "Branch_a is taken: the scene keeps the rejected clone";
    // This clone was made with other flags and gets a vertex range of its own, under a name ending
    // in _clone, but goes on sharing the indices.
    EXPECT_NE(branch->GetMeshes()[0]->m_VertexBuffer, third->GetMeshes()[0]->m_VertexBuffer);
    EXPECT_EQ("Branch_mesh00_clone", third->GetMeshes()[0]->m_VertexBuffer->GetName());
    EXPECT_EQ(branch->GetMeshes()[0]->m_IndexBuffer, third->GetMeshes()[0]->m_IndexBuffer);
}

TEST_F(CSceneDrawTest, ADetachedCloneIsATreeOfItsOwnThatNoSceneHolds)
{
    GeomObject* tree = Add("Tree", {BoxMesh(D3DXVECTOR3(0, 0, 0), 1)});
    auto* branch = new GeomObject(ObjectWith("Branch", {BoxMesh(D3DXVECTOR3(0, 0, 2), 0.5f, kDrawn)}), *m_Scene);
    Object::AddChild(tree, branch);
    m_Scene->AddObject(branch);
    const std::vector<Object*> rootChildren = m_Scene->GetRoot()->m_Children;

    // Of the three flags only the second differs from the clones _a and _b of the tree above,
    // false here: the copy goes neither into the scene nor under the source's parent, and the
    // caller owns it.
    std::unique_ptr<GeomObject> copy(
        GeomObject::Clone(*tree, "_loose", m_Scene.get(), nullptr, nullptr, false, false, true));
    EXPECT_EQ(nullptr, copy->m_Parent);
    EXPECT_EQ(rootChildren, m_Scene->GetRoot()->m_Children) << "the source's parent does not list the copy";
    EXPECT_EQ(std::vector<Object*>{branch}, tree->m_Children) << "nor does the source list the branch's copy";
    ASSERT_EQ(1u, copy->m_Children.size());
    // Parent and child copies each get an owner of their own here, and the child is freed first.
    std::unique_ptr<Object> twig(copy->m_Children[0]);
    EXPECT_EQ("Branch_loose", twig->m_Name);
    EXPECT_EQ(copy.get(), twig->m_Parent);
    EXPECT_EQ(nullptr, m_Scene->FindObject("Tree_loose", kAnyKind));
    EXPECT_EQ(nullptr, m_Scene->FindObject("Branch_loose", kAnyKind));

    // The caller frees its copies; the scene holds nothing of them.
    twig.reset();
    copy.reset();
    auto* camera = new Camera(LookingCamera("Camera", D3DXVECTOR3(0, -20, 0), D3DXVECTOR3(0, 0, 0)));
    m_Scene->AddObject(camera);
    m_Scene->m_CurrentCamera = camera;
    // The two draws are Tree and Branch themselves; a copy still listed would add a draw or be
    // read after it was freed.
    EXPECT_EQ(2u, DrawsOfOneFrame());
}

TEST_F(CSceneDrawTest, NameLabelsAtTheObjectOrAtTheEdgeOfTheView)
{
    auto* camera = new Camera(LookingCamera("Camera", D3DXVECTOR3(0, -20, 0), D3DXVECTOR3(0, 0, 0)));
    m_Scene->AddObject(camera);
    m_Scene->m_CurrentCamera = camera;
    GeomObject* inView = Add("InView", {BoxMesh(D3DXVECTOR3(0, 0, 0), 1)});
    GeomObject* aside = Add("FarAside", {BoxMesh(D3DXVECTOR3(0, 0, 0), 1)}, TranslationMatrix(200, 0, 0));
    aside->GetMeshes()[0]->m_FrustumTest = false; // drawn, and so labelled, though out of view
    CachedText& labels = CDebugInfo::Instance()->m_QueuedText;
    struct
    {
        GeomObject* object;
        uint32_t flags;
        bool labelled;
    } const cases[] = {{inView, GeomObject::kDebugName, true},
                       {inView, GeomObject::kDebugNameAtEdge, false},
                       {aside, GeomObject::kDebugName, false},
                       {aside, GeomObject::kDebugNameAtEdge, true}};
    for (const auto& c : cases)
    {
        // The flags of both objects are cleared first, so a label in the queue can only come from
        // the object of this case.
        inView->m_DebugFlags = aside->m_DebugFlags = 0;
        c.object->m_DebugFlags = c.flags;
        CDebugInfo::Instance()->Clear();
        labels.Clear();
        DrawsOfOneFrame();
        // In these cases the plain flag labels the object in view and the edge flag the one out of
        // view, so each of them leaves the other's object without text.
        EXPECT_EQ(c.labelled, labels.GetCharacterCount() > 0) << c.object->m_Name << " flags " << c.flags;
    }
}
