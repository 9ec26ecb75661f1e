// Scene::LoadSceneFile: a parsed pack built into the scene's objects, item by item.
#include "Scene/Scene.h"

#include "Effects/Material.h"
#include "Graphics/Colour.h"
#include "Graphics/OffscreenTarget.h"
#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/Mesh.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"
#include "Utils/Storage.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>

namespace
{
// The pack's environment as the load uses it.
struct CEnvironment
{
    // A flag of its own, because 0 is also a possible colour value.
    bool hasColour = false;
    D3DCOLOR colour = 0;
    std::vector<std::string> excludedObjects;

    bool Excludes(const std::string& name) const
    {
        return std::find(excludedObjects.begin(), excludedObjects.end(), name) != excludedObjects.end();
    }
};

CEnvironment ReadEnvironment(const ScenePack::Scene& pack)
{
    CEnvironment environment;
    // Without an environment record nothing is set, and both the scene's and the objects' ambient
    // colours stay as they were.
    if (!pack.has_environment())
        return environment;
    const ScenePack::Environment& record = pack.environment();
    environment.hasColour = record.has_ambient();
    if (environment.hasColour)
        environment.colour =
            ToD3DColor(D3DXCOLOR(record.ambient().r(), record.ambient().g(), record.ambient().b(), 1.0f));
    environment.excludedObjects.assign(record.ambientexcludedobject().begin(), record.ambientexcludedobject().end());
    return environment;
}

// A name past the bound the registry keeps is refused before anything is built for it; the
// product's own names reach 68 characters.
bool HasAcceptableName(const ScenePack::ObjectProperties& properties)
{
    const std::string& name = properties.name();
    // A name of exactly kMaxNameLength passes, the same bound AddObject applies.
    if (name.size() <= kMaxNameLength)
        return true;
    CLog::Print(&g_MainLog, "Object refused: its name of %u characters is longer than %u (it begins \"%.32s\")\n",
                unsigned(name.size()), unsigned(kMaxNameLength), name.c_str());
    return false;
}

// A geometry object with the environment's ambient colour and the lights that exclude it; it takes
// the record's mesh bytes, and the rest of the record goes with it.
GeomObject* BuildGeometry(ScenePack::GeomObject&& record, Scene& scene, const CEnvironment& environment,
                          const std::vector<Light*>& lights)
{
    GeomObject* object = new GeomObject(std::move(record), scene);
    if (environment.hasColour && !environment.Excludes(object->m_Name))
        object->m_Ambient.Set(environment.colour);
    // Matched by exact name against the lights' own lists, which is why LoadSceneFile builds the
    // lights before the geometry.
    for (Light* light : lights)
        if (std::find(light->m_ExcludedObjects.begin(), light->m_ExcludedObjects.end(), object->m_Name) !=
            light->m_ExcludedObjects.end())
        {
            object->m_ExcludedLights.push_back(light);
            object->m_HasExcludedLights = true;
        }
    return object;
}

// "<name without its extension>.textures" beside the pack, while it loads.
class CTexturesFolder
{
public:
    explicit CTexturesFolder(const std::string& packName)
    {
        // The last four characters are cut whatever they are: "data/hall.abc" gives
        // "data/hall.textures". A name of four or fewer would leave nothing.
        if (packName.size() <= 4)
            return;
        const std::string folder = packName.substr(0, packName.size() - 4) + ".textures";
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        // With no such folder m_Storage stays null, and the destructor then has nothing to remove.
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return;
        m_Storage = std::make_unique<Storage::CDiskStorage>(folder);
        Storage::CMainStorage::GetInstance()->AddStorage(m_Storage.get(), false);
    }
    ~CTexturesFolder()
    {
        // The main storage was given a bare pointer, so it must let go of it before m_Storage is
        // destroyed, which happens after this body.
        if (m_Storage)
            Storage::CMainStorage::GetInstance()->RemoveStorage(m_Storage.get());
    }
    CTexturesFolder(const CTexturesFolder&) = delete;
    CTexturesFolder& operator=(const CTexturesFolder&) = delete;

private:
    std::unique_ptr<Storage::CDiskStorage> m_Storage;
};

// Reports an item and counts it.
class CProgress
{
public:
    CProgress(Scene::CLoadingProgressHandler* handler, int32_t total) : m_Handler(handler), m_Total(total) {}
    void Step()
    {
        // Reports the count before this item: a total of 3 is heard as 0, 1, 2.
        if (m_Handler)
            m_Handler->OnLoadingProgress(m_Done, m_Total);
        ++m_Done;
    }
    // Steps until as many are reported as the share part / whole of the total.
    void StepToShare(size_t part, size_t whole)
    {
        // Rounds down, with 64-bit products so that large totals don't overflow: of a total of 10,
        // share 1/4 is 2 steps and 3/4 is 7. A whole of 0 means all steps. Shares already passed
        // add nothing, so the count never goes back.
        const int64_t due = whole ? int64_t(m_Total) * int64_t(part) / int64_t(whole) : m_Total;
        while (m_Done < due)
            Step();
    }

private:
    Scene::CLoadingProgressHandler* m_Handler;
    int32_t m_Total;
    int32_t m_Done = 0;
};
} // namespace

void Scene::KeepMaterial(Material* material)
{
    // Hands ownership to the scene without a name: FindMaterial won't see the material, but the
    // destructor deletes it with the replaced ones.
    m_ReplacedMaterials.push_back(material);
}

void Scene::LoadSceneFile(const std::string& fileName, CLoadingProgressHandler* handler)
{
    m_FileName = fileName;
    if (m_FirstFileName.empty())
        m_FirstFileName = fileName;
    // Lives until the function returns, by whichever path, so the folder is mounted while the
    // materials are built.
    const CTexturesFolder textures(fileName);
    // A pack the loading screen has already parsed is used as it is.
    if (!FindParsedPack(fileName))
        ParseScenePack(fileName);
    // Looked up again because FindParsedPack gives a const pack, and the load takes images and
    // geometry out of this one.
    const auto parsed = m_ParsedPacks.find(fileName);
    ScenePack::Scene* pack = parsed == m_ParsedPacks.end() ? nullptr : parsed->second.get();
    if (!pack)
    {
        CLog::Print(&g_MainLog, "FAILED to load scene file: %s\n", fileName.c_str());
        return;
    }
    CProgress progress(handler, m_ProgressTotal);

    ImageTable images;
    for (const ScenePack::TextureImage& image : pack->textureimage())
    {
        // Points into the pack, so the table must be emptied before the pack's images are freed.
        // Of two images with one name the later wins.
        images[image.name()] = &image;
        progress.Step();
    }
    for (const ScenePack::Material& record : pack->material())
    {
        AddMaterial(Material::ConstructFromPack(record, images, *this));
        progress.Step();
    }
    // The maps hold their textures now: the images' bytes go back before the geometry comes.
    images.clear();
    // Swapping with a temporary frees the memory at the end of the statement; clearing the field
    // would keep it allocated for reuse.
    google::protobuf::RepeatedPtrField<ScenePack::TextureImage>().Swap(pack->mutable_textureimage());
    const CEnvironment environment = ReadEnvironment(*pack);
    if (environment.hasColour)
        m_AmbientColour = environment.colour;

    // The load's objects by name, several of one name in the order they were made.
    std::multimap<std::string, Object*> loaded;
    std::vector<Light*> lights;
    for (const ScenePack::Light& record : pack->light())
    {
        if (HasAcceptableName(record.object()))
        {
            Light* light = new Light(record);
            loaded.emplace(light->m_Name, light);
            lights.push_back(light);
        }
        // A refused record is counted too, or the progress would fall short of the total.
        progress.Step();
    }
    for (ScenePack::GeomObject& record : *pack->mutable_geomobject())
    {
        if (HasAcceptableName(record.object()))
        {
            // Moves the record's content out, so from here on the name is read from the object.
            GeomObject* object = BuildGeometry(std::move(record), *this, environment, lights);
            loaded.emplace(object->m_Name, object);
        }
        progress.Step();
    }
    for (const ScenePack::Camera& record : pack->camera())
    {
        if (HasAcceptableName(record.object()))
        {
            Camera* camera = new Camera(record);
            loaded.emplace(camera->m_Name, camera);
            // The first accepted camera becomes current, and a camera set by an earlier load
            // stays.
            if (!m_CurrentCamera)
                m_CurrentCamera = camera;
        }
        progress.Step();
    }

    // Parents are linked once everything is built, since a child may come before its parent in the
    // pack.
    for (const auto& [name, object] : loaded)
    {
        const auto parent = loaded.find(object->m_ParentName);
        // A parent from this load goes before an object of that name already in the scene, so a
        // second pack with the same names keeps its own hierarchy.
        Object* parentObject = parent != loaded.end() ? parent->second : FindObject(object->m_ParentName, kAnyKind);
        if (parentObject && !Object::AddChild(parentObject, object))
        {
            CLog::Print(&g_MainLog, "Object %s: parent %s refused, the object would be its own ancestor; it hangs "
                                    "under SceneRoot\n",
                        name.c_str(), object->m_ParentName.c_str());
            parentObject = nullptr;
        }
        if (!parentObject)
            Object::AddChild(m_Root, object);
        // If the name is taken, AddObject refuses the object but the scene still owns it, and the
        // parent link made above remains.
        AddObject(object);
    }
    // The pack has lost its images and geometry by now, so it must not be found again; another
    // load of this name parses the file anew.
    m_ParsedPacks.erase(fileName);
    m_Root->UpdateHierarchy();
}

void Scene::PrepareDrawing(CLoadingProgressHandler* handler, int32_t steps, const std::function<void()>& frameStates)
{
    std::vector<GeomObject*> objects;
    for (const auto& [name, object] : m_Objects)
        if (object->GetType() == kGeometryKind)
            objects.push_back(static_cast<GeomObject*>(object));
    CProgress progress(handler, steps);
    // Every range a mesh rebuilds for its frames is made before the first upload, so that each
    // buffer is made and filled once.
    for (size_t done = 0; done < objects.size(); ++done)
    {
        for (Mesh* mesh : objects[done]->GetMeshes())
            if (mesh->NeedsTangentFrames())
                mesh->GenerateTangentFrames();
        // Each of the two passes is worth half the steps: with 4 objects and 100 steps this loop
        // ends at 50, and the first object of the next brings it to 62.
        progress.StepToShare(done + 1, 2 * objects.size());
    }
    if (m_CurrentCamera && m_Device)
        m_CurrentCamera->Apply(m_Device);
    m_LightList->Update();
    COffscreenTarget target;
    // Shared by all objects, so a pair of material and vertex format is drawn once in the whole
    // pass.
    std::set<std::pair<const Material*, DWORD>> drawn;
    for (size_t done = 0; done < objects.size(); ++done)
    {
        DrawFirstTechniques(*objects[done], target, drawn, frameStates);
        progress.StepToShare(objects.size() + done + 1, 2 * objects.size());
    }
    // Needed for a scene with no geometry, where neither loop reports a step.
    progress.StepToShare(1, 1);
}

void Scene::DrawFirstTechniques(GeomObject& object, COffscreenTarget& target,
                                std::set<std::pair<const Material*, DWORD>>& drawn,
                                const std::function<void()>& frameStates)
{
    std::vector<uint32_t> firsts; // meshes of a material and vertex format not drawn before
    for (uint32_t index = 0; index < object.GetMeshes().size(); ++index)
    {
        Mesh* mesh = object.GetMeshes()[index];
        // Done before the filter below, so meshes that are hidden or not drawn here get their
        // buffers too.
        mesh->UploadBuffers();
        // The emplace comes last: a mesh that fails an earlier test must not use up the pair for a
        // later one that could be drawn.
        if (object.IsVisible() && mesh->m_Material && mesh->m_Material->GetEffect() &&
            drawn.emplace(mesh->m_Material, mesh->m_VertexFormat).second)
            firsts.push_back(index);
    }
    // Begin is tried last, so no early return leaves the target begun without its End.
    if (firsts.empty() || !m_Device || !target.Begin(m_Device))
        return;
    CStateManager* states = CStateManager::Instance();
    // Brackets frameStates and the draws, so the states they set through the manager don't reach
    // the code that follows. frameStates must hold a function, since calling an empty one throws.
    states->PushStates();
    frameStates();
    for (uint32_t index : firsts)
        object.DrawMesh(m_Device, index);
    states->PopStates();
    target.End();
}
