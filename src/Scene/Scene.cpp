/*
 * Parses scene packs into a cache and keeps the registries a loaded scene lives on: objects by
 * name, materials by name, textures by name and kind. AddObject is where objects enter; it hangs
 * parentless ones under the root and passes geometry on to the occluders and the render queue,
 * lights to the light list. What a registry turns away or replaces is kept aside, so pointers to
 * it stay valid until the destructor frees it. Update runs the frame in a fixed order that ends
 * with the sorted queue being drawn.
 */
#include "Scene/Scene.h"

#include "Effects/Material.h"
#include "Graphics/Map.h"
#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/StorageFileInputStream.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <set>

namespace
{
// LoadSceneFile reports one step per record of these five lists, refused records included, so the
// two must change together.
int32_t CountLoadingSteps(const ScenePack::Scene& pack)
{
    return pack.textureimage_size() + pack.material_size() + pack.geomobject_size() + pack.camera_size() +
           pack.light_size();
}

// Where a pack that failed the full parse is damaged: the first byte of the first top-level
// record that does not parse on its own, or whose key or length is damaged. The full parse takes
// the stream in whole buffers, so its own position says only how much it took.
int FindDamagedRecord(Storage::IStorageFile* file)
{
    using google::protobuf::internal::WireFormatLite;
    // The failed parse has already read from this file, so the search starts over from the first
    // byte.
    file->Seek(0);
    StorageFileInputStream stream(file);
    google::protobuf::io::CodedInputStream input(&stream);
    input.SetTotalBytesLimit(Scene::kPackBytesLimit);
    std::string payload;
    for (;;)
    {
        const int start = input.CurrentPosition();
        const uint32_t key = input.ReadTag();
        // ReadTag gives 0 both for a damaged key and at the end of the input, so if all records
        // parse alone the result is the position where reading ended.
        if (key == 0)
            return start;
        if (WireFormatLite::GetTagWireType(key) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED)
        {
            if (!WireFormatLite::SkipField(&input, key))
                return start;
            continue;
        }
        uint32_t length = 0;
        // A length that runs past the end of the file fails in ReadString and is blamed on this
        // record.
        if (!input.ReadVarint32(&length) || !input.ReadString(&payload, static_cast<int>(length)))
            return start;
        std::string record;
        {
            // Key, length and payload together form a whole message with one field, which can be
            // parsed apart from its neighbours. The inner scope matters: the streams trim the
            // string to the bytes written when they are destroyed, and the parse below needs that
            // exact size.
            google::protobuf::io::StringOutputStream output(&record);
            google::protobuf::io::CodedOutputStream coded(&output);
            coded.WriteTag(key);
            coded.WriteVarint32(length);
            coded.WriteString(payload);
        }
        ScenePack::Scene alone;
        // The partial parse lets missing required fields pass; ReadScenePack reports those
        // separately.
        if (!alone.ParsePartialFromString(record))
            return start;
    }
}

// The full parse of a pack; what is wrong with it, or empty when it parsed. A pack that fails
// it is refused whole: its records would reach the readers with fields missing (the parse stops
// at an arbitrary byte), and references between records (maps to images, meshes to materials,
// children to parents) would dangle. No bytes would parse as a pack of nothing: a file cut to
// nothing is no scene.
std::string ReadScenePack(Storage::IStorageFile* file, ScenePack::Scene& pack)
{
    if (file->GetSize() == 0)
        return "the file is empty";
    StorageFileInputStream stream(file);
    google::protobuf::io::CodedInputStream input(&stream);
    input.SetTotalBytesLimit(Scene::kPackBytesLimit);
    // The parse can also stop without an error at a stray end-group tag; ConsumedEntireMessage
    // tells that from the real end of the input.
    if (!pack.ParsePartialFromCodedStream(&input) || !input.ConsumedEntireMessage())
        return "its bytes are damaged, end inside a field or pass the limit of " +
               std::to_string(Scene::kPackBytesLimit) + " bytes (stopped in the record at byte " +
               std::to_string(FindDamagedRecord(file)) + " of " + std::to_string(file->GetSize()) + ")";
    if (!pack.IsInitialized())
        return "required fields missing: " + pack.InitializationErrorString();
    return std::string();
}
} // namespace

int32_t Scene::ParseScenePack(const std::string& fileName)
{
    // Zeroed first, so a failed parse leaves no total from an earlier pack. A file that can't be
    // opened leaves its cached pack alone, while a refused one drops it.
    m_ProgressTotal = 0;
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file)
        return 0;
    auto pack = std::make_unique<ScenePack::Scene>();
    const std::string refusal = ReadScenePack(file, *pack);
    storage->CloseFile(file);
    if (!refusal.empty())
    {
        CLog::Print(&g_MainLog, "FAILED to parse scene file: %s\n", fileName.c_str());
        CLog::Print(&g_MainLog, "Scene pack refused: %s\n", refusal.c_str());
        // The cache answers for the file as it is now: an earlier parse of it is gone too.
        m_ParsedPacks.erase(fileName);
        return 0;
    }
    // Counted before the move below leaves pack null.
    m_ProgressTotal = CountLoadingSteps(*pack);
    // Replacing an entry destroys the earlier pack, and pointers FindParsedPack gave out for it
    // with it.
    m_ParsedPacks[fileName] = std::move(pack);
    return m_ProgressTotal;
}

const ScenePack::Scene* Scene::FindParsedPack(const std::string& fileName) const
{
    const auto entry = m_ParsedPacks.find(fileName);
    return entry == m_ParsedPacks.end() ? nullptr : entry->second.get();
}

Scene::Scene(IDirect3DDevice9* device)
    : m_Root(new GeomObject("SceneRoot")), m_Device(device),
      m_LightList(std::make_unique<LightList>(CStateManager::Instance()))
{
}

Scene::~Scene()
{
    // A set, because one material can be in both places: adding A, then B, then A again under one
    // name leaves A and B in the replaced list and A in the map, and A must be deleted once.
    std::set<Material*> materials(m_ReplacedMaterials.begin(), m_ReplacedMaterials.end());
    for (const auto& entry : m_Materials)
        materials.insert(entry.second);
    // The tuning callbacks write straight into lights and materials and the control may outlive
    // the scene, so they are taken away while their targets still exist.
    UnbindTuning(materials);
    for (const auto& entry : m_Objects)
        delete entry.second;
    for (Object* object : m_RejectedObjects)
        delete object;
    for (Material* material : materials)
        delete material;
    for (const auto& entry : m_Textures)
        entry.second->Release();
    m_LightList.reset();
    delete m_Root;
    // The base leaves the effect manager's observers last.
}

bool Scene::AddObject(Object* object)
{
    if (!object)
        return false;
    if (object->m_Name.size() > kMaxNameLength)
    {
        CLog::Print(&g_MainLog, "ERROR: object name of %u characters is longer than %u: \"%.64s...\" left out\n",
                    unsigned(object->m_Name.size()), unsigned(kMaxNameLength), object->m_Name.c_str());
        KeepRejected(object);
        return false;
    }
    const auto [entry, added] = m_Objects.emplace(object->m_Name, object);
    if (!added)
    {
        CLog::Print(&g_MainLog, "ERROR: object \"%s\" already exists in the scene!\n", object->m_Name.c_str());
        // Adding the registered object a second time must not put it among the rejected as well,
        // or the destructor would delete it twice.
        if (entry->second != object)
            KeepRejected(object);
        return false;
    }
    const std::string& name = object->m_Name;
    // The two prefixes exclude each other: "bb2_tree" begins with "bb2", not "bb_", so the second
    // test alone catches it.
    if (name.compare(0, 3, "bb_") == 0)
        object->m_Billboard = true;
    if (name.compare(0, 4, "bb2_") == 0)
    {
        object->m_Billboard = true;
        object->m_BillboardAboutZ = false;
    }
    // LoadSceneFile links parents before it calls this, and those links are left as they are.
    if (!object->m_Parent)
        Object::AddChild(m_Root, object);
    switch (object->GetType())
    {
    case kGeometryKind:
        AddGeometry(static_cast<GeomObject*>(object));
        break;
    case kLightKind:
    {
        Light* light = static_cast<Light*>(object);
        light->m_Device = m_Device;
        light->m_Enabled = true;
        // The light goes into two lists: m_LightList is updated every frame, m_Lights is what
        // UnbindTuning walks at the end.
        m_LightList->Add(light);
        m_Lights.push_back(light);
        break;
    }
    }
    return true;
}

void Scene::KeepRejected(Object* object)
{
    // The destructor deletes each entry, so an object refused twice must be listed once.
    if (std::find(m_RejectedObjects.begin(), m_RejectedObjects.end(), object) == m_RejectedObjects.end())
        m_RejectedObjects.push_back(object);
}

void Scene::RemoveObject(Object* object)
{
    // Searched by pointer, not by name: a rejected object may share its name with the registered
    // one, which must then stay. The object is not deleted here.
    const auto entry = std::find_if(m_Objects.begin(), m_Objects.end(),
                                    [&](const auto& each) { return each.second == object; });
    if (!object || entry == m_Objects.end())
        return;
    m_Objects.erase(entry);
    if (object->GetType() == kGeometryKind)
        RemoveRenderQueueParts(m_RenderQueue, static_cast<GeomObject*>(object));
}

Object* Scene::FindObject(const std::string& name, int32_t kind) const
{
    const auto entry = m_Objects.find(name);
    if (entry == m_Objects.end())
        return nullptr;
    return kind == kAnyKind || kind == entry->second->GetType() ? entry->second : nullptr;
}

void Scene::ForEachObjectMatching(const CPattern& pattern, const ObjectCallback& callback, void* userData) const
{
    // Runs in name order over the live map, so the callback must not remove the object it is given
    // from the scene.
    for (const auto& entry : m_Objects)
        if (pattern.FullMatch(entry.first))
            callback(entry.second, userData);
}

std::vector<GeomObject*> Scene::GeomObjectsMatching(const CPattern& pattern) const
{
    std::vector<GeomObject*> objects;
    ForEachObjectMatching(
        pattern,
        [&](Object* object, void*)
        {
            if (object->GetType() == kGeometryKind)
                objects.push_back(static_cast<GeomObject*>(object));
        },
        nullptr);
    return objects;
}

void Scene::Update()
{
    if (m_CurrentCamera)
    {
        g_BillboardCamera = m_CurrentCamera;
        g_EnvironmentMapView = &m_CurrentCamera->view;
    }
    m_Root->UpdateHierarchy();
    if (m_CurrentCamera)
        m_CurrentCamera->Apply(m_Device);
    // Reads the world matrices of the camera and the occluders, so it follows the hierarchy
    // update, and it precedes the queue's visibility tests. A null camera leaves no volumes.
    m_Occluders.Update(m_CurrentCamera);
    m_LightList->Update();
    UpdateAndSortRenderQueue(m_RenderQueue);
}

void Scene::AddGeometry(GeomObject* object)
{
    // Occluders hide others and are neither drawn nor tested themselves.
    if (object->m_Name.find("Occluder") != std::string::npos)
    {
        // The word may stand anywhere in the name and case counts: "HallOccluder2" matches,
        // "occluder2" does not.
        m_Occluders.Add(object);
        object->m_Visible = false;
        object->m_OcclusionTest = false;
    }
    // Meshes share the scene's one set by address, so an occluder added later also counts for
    // meshes added earlier.
    for (Mesh* mesh : object->GetMeshes())
        mesh->m_Occluders = &m_Occluders;
    AddRenderQueueParts(m_RenderQueue, object);
}

Material* Scene::FindMaterial(const std::string& name) const
{
    const auto entry = m_Materials.find(name);
    return entry == m_Materials.end() ? nullptr : entry->second;
}

void Scene::AddMaterial(Material* material)
{
    Material*& slot = m_Materials[material->m_Name];
    // Meshes may still point to the material being replaced, so it is kept until the scene ends.
    if (slot && slot != material)
        m_ReplacedMaterials.push_back(slot);
    slot = material;
}

IDirect3DTexture9* Scene::FindTexture(const std::string& name, int32_t kind) const
{
    const auto entry = m_Textures.find({name, kind});
    return entry == m_Textures.end() ? nullptr : entry->second;
}

bool Scene::AddTexture(const std::string& name, int32_t kind, IDirect3DTexture9* texture)
{
    // On true the scene takes over the caller's reference and releases it in the destructor. A
    // null texture or a taken key returns false, and the reference stays with the caller.
    return texture && m_Textures.emplace(TextureKey(name, kind), texture).second;
}
