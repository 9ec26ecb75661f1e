// Scene::LoadSceneFile: a parsed pack built into the scene's objects, item by item.
#include "Scene/Scene.h"

#include "Effects/Material.h"
#include "Graphics/Colour.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"
#include "Utils/Storage.h"

#include <windows.h>

#include <algorithm>
#include <map>

namespace
{
// The pack's environment as the load uses it.
struct CEnvironment
{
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
    if (name.size() <= kMaxNameLength)
        return true;
    CLog::Print(&g_MainLog, "Object refused: its name of %u characters is longer than %u (it begins \"%.32s\")\n",
                unsigned(name.size()), unsigned(kMaxNameLength), name.c_str());
    return false;
}

// A geometry object with the environment's ambient colour and the lights that exclude it.
GeomObject* BuildGeometry(const ScenePack::GeomObject& record, Scene& scene, const CEnvironment& environment,
                          const std::vector<Light*>& lights)
{
    GeomObject* object = new GeomObject(record, scene);
    if (environment.hasColour && !environment.Excludes(object->m_Name))
        object->m_Ambient.Set(environment.colour);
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
        if (packName.size() <= 4)
            return;
        const std::string folder = packName.substr(0, packName.size() - 4) + ".textures";
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return;
        m_Storage = std::make_unique<Storage::CDiskStorage>(folder);
        Storage::CMainStorage::GetInstance()->AddStorage(m_Storage.get(), false);
    }
    ~CTexturesFolder()
    {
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
        if (m_Handler)
            m_Handler->OnLoadingProgress(m_Done, m_Total);
        ++m_Done;
    }

private:
    Scene::CLoadingProgressHandler* m_Handler;
    int32_t m_Total;
    int32_t m_Done = 0;
};
} // namespace

void Scene::KeepMaterial(Material* material)
{
    m_ReplacedMaterials.push_back(material);
}

void Scene::LoadSceneFile(const std::string& fileName, CLoadingProgressHandler* handler)
{
    m_FileName = fileName;
    if (m_FirstFileName.empty())
        m_FirstFileName = fileName;
    const CTexturesFolder textures(fileName);
    if (!FindParsedPack(fileName))
        ParseScenePack(fileName);
    const ScenePack::Scene* pack = FindParsedPack(fileName);
    if (!pack)
    {
        CLog::Print(&g_MainLog, "FAILED to load scene file: %s\n", fileName.c_str());
        return;
    }
    CProgress progress(handler, m_ProgressTotal);

    ImageTable images;
    for (const ScenePack::TextureImage& image : pack->textureimage())
    {
        images[image.name()] = &image;
        progress.Step();
    }
    for (const ScenePack::Material& record : pack->material())
    {
        AddMaterial(Material::ConstructFromPack(record, images, *this));
        progress.Step();
    }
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
        progress.Step();
    }
    for (const ScenePack::GeomObject& record : pack->geomobject())
    {
        if (HasAcceptableName(record.object()))
            loaded.emplace(record.object().name(), BuildGeometry(record, *this, environment, lights));
        progress.Step();
    }
    for (const ScenePack::Camera& record : pack->camera())
    {
        if (HasAcceptableName(record.object()))
        {
            Camera* camera = new Camera(record);
            loaded.emplace(camera->m_Name, camera);
            if (!m_CurrentCamera)
                m_CurrentCamera = camera;
        }
        progress.Step();
    }

    for (const auto& [name, object] : loaded)
    {
        const auto parent = loaded.find(object->m_ParentName);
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
        AddObject(object);
    }
    m_ParsedPacks.erase(fileName);
    m_Root->UpdateHierarchy();
}
