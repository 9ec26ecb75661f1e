// One loaded scene: the registry of its named objects (unique names, name order), the root
// "SceneRoot" under which parentless objects hang, its materials and texture cache, its lights,
// the render queue, and the cache of parsed scene packs. The scene owns every object it was
// given (registered or rejected), every material and one reference to each cached texture;
// destroying it deletes them, takes its tuning bindings out of the trees that still live and
// clears the process-wide pointers into it (current and billboard camera, the state cache's
// light list). Update runs once per frame between begin and end of scene. Main thread only.
// Packs handed out stay owned by the cache.
#pragma once

#include "Effects/EffectUpdateManager.h"
#include "Graphics/Map.h"
#include "Scene/Light.h"
#include "Scene/Occluders.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.pb.h"

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Camera;
class COffscreenTarget;
class CPattern;
class GeomObject;
class Material;
class Object;
class TuningControl;

class Scene : public EffectUpdateObserver, public Map::CTextureCache
{
public:
    // Told after every item a load builds.
    class CLoadingProgressHandler
    {
    public:
        virtual int32_t OnLoadingProgress(int32_t done, int32_t total) = 0;
        virtual ~CLoadingProgressHandler() = default;
    };

    // Total bytes a scene pack may have; well above the product's own pack of about 336 MB.
    static constexpr int kPackBytesLimit = 671088640;

    using ObjectCallback = std::function<void(Object* object, void* userData)>;

    explicit Scene(IDirect3DDevice9* device = nullptr);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene() override;

    // Registers the object under its name and links a parentless one under the root; true when
    // registered. A name already taken, or one longer than kMaxNameLength, is logged and the
    // object is not registered, but the scene keeps it (its caller may have linked it) and
    // deletes it with the others. Null: false.
    bool AddObject(Object* object);
    // Takes the object out of the registry and its parts out of the queue; it is not deleted.
    void RemoveObject(Object* object);
    // The object of exactly that name when kind is its type or kAnyKind; else null.
    Object* FindObject(const std::string& name, int32_t kind) const;
    // Every registered object whose whole name matches the pattern, in name order; an invalid
    // pattern matches none.
    void ForEachObjectMatching(const CPattern& pattern, const ObjectCallback& callback, void* userData) const;
    std::vector<GeomObject*> GeomObjectsMatching(const CPattern& pattern) const;

    // The frame: billboard camera, hierarchy, camera, lights, then the render queue is drawn.
    void Update();

    // Tuning values of every material's technique (but those tuned elsewhere) under prefix +
    // "Materials." + its name, and the alias that lets bump materials of one kind share them.
    // Each call replaces the materials' bindings of the last one; the scene's end removes them.
    void RegisterMaterialTuning(const std::string& prefix, TuningControl& tuning);
    // Attenuation, range, on/off, smoothing and colour of every light under prefix + its name;
    // bound once per light, until the scene ends.
    void RegisterLightTuning(const std::string& prefix, TuningControl& tuning);
    // Effects changed: every tuning callback again, and the new effects' variables bound.
    void OnEffectUpdate(std::shared_ptr<Effect> effect) override;

    // Materials by exact, case-sensitive name; null when absent.
    Material* FindMaterial(const std::string& name) const;
    // Files the material under its name; one it replaces stays alive (meshes may point to it)
    // until the scene dies.
    void AddMaterial(Material* material);
    const std::map<std::string, Material*>& GetMaterials() const { return m_Materials; }

    // Textures of the scene's maps by (image name, map kind).
    IDirect3DTexture9* FindTexture(const std::string& name, int32_t kind) const override;
    bool AddTexture(const std::string& name, int32_t kind, IDirect3DTexture9* texture) override;
    const std::map<std::pair<std::string, int32_t>, IDirect3DTexture9*>& GetTextures() const { return m_Textures; }

    IDirect3DDevice9* GetDevice() const override { return m_Device; }
    GeomObject* GetRoot() const { return m_Root; }
    const std::map<std::string, Object*>& GetObjects() const { return m_Objects; }
    const std::vector<Light*>& GetLights() const { return m_Lights; }
    LightList& GetLightList() { return *m_LightList; }

    // Parses the named pack through the main storage into the cache and returns its loading
    // steps (images + materials + geometry objects + cameras + lights); 0 for a missing file,
    // silently, and 0 with a log line for an empty file or a pack that fails the full parse,
    // neither of which is cached.
    int32_t ParseScenePack(const std::string& fileName);
    // Builds the pack's images, materials, ambient colour, lights, geometry and cameras into the
    // scene (parsing it first when it is not cached), linked under their parents, then frees the
    // parsed pack. A folder "<name>.textures" beside the pack serves images during the load.
    void LoadSceneFile(const std::string& fileName, CLoadingProgressHandler* handler);
    // The last steps of a load, while the loading screen shows, so that the first frame waits for
    // nothing: every registered geometry object's meshes make the tangent frames their technique
    // reads, then every technique the objects draw with (one mesh for each material and vertex
    // format) is drawn once off the visible frame, with the current camera, the lights and the
    // frame's states (frameStates sets them), which uploads the buffers and textures and has the
    // device translate the shaders. The handler is told `steps` times, spread over the objects.
    void PrepareDrawing(CLoadingProgressHandler* handler, int32_t steps, const std::function<void()>& frameStates);
    // Owns a material that is found by no name (a mesh's own default material).
    void KeepMaterial(Material* material);
    // The cached pack of that file name, or null.
    const ScenePack::Scene* FindParsedPack(const std::string& fileName) const;
    int32_t GetProgressTotal() const { return m_ProgressTotal; }

    Camera* m_CurrentCamera = nullptr; // shown by Update; set by the loader and the application
    RenderQueue m_RenderQueue;         // parts drawn each frame; not owned
    D3DCOLOR m_AmbientColour = 0;
    OccluderSet m_Occluders;
    std::string m_FileName;      // the pack loaded last
    std::string m_FirstFileName; // the first pack loaded
    TuningControl* m_Tuning = nullptr; // the application's; used when effects change
    // Materials (by name) whose tuning the application gives elsewhere: the scene binds none of
    // their values under its own paths, which would overwrite theirs. Empty: it tunes them all.
    std::function<bool(const std::string& materialName)> m_TunedElsewhere;

private:
    // Remembers a tuning tree the scene binds values into, so that its end can unbind them.
    void KeepBindingsOf(TuningControl& tuning);
    // The bindings of the lights and of these materials leave every tree that is still alive.
    void UnbindTuning(const std::set<Material*>& materials);
    // Uploads the object's meshes and draws, into the target, each mesh whose material and vertex
    // format are not drawn yet.
    void DrawFirstTechniques(GeomObject& object, COffscreenTarget& target,
                             std::set<std::pair<const Material*, DWORD>>& drawn,
                             const std::function<void()>& frameStates);
    // Queues the parts of a registered geometry object; an occluder joins the occluder set.
    void AddGeometry(GeomObject* object);
    void KeepRejected(Object* object);

    using TextureKey = std::pair<std::string, int32_t>;

    std::map<std::string, Object*> m_Objects; // owned
    std::vector<Object*> m_RejectedObjects;   // owned: names that were taken or too long
    GeomObject* m_Root;                       // owned; not in the registry
    std::map<std::string, Material*> m_Materials;
    std::vector<Material*> m_ReplacedMaterials; // owned: no longer, or never, found by name
    std::vector<Light*> m_Lights;               // registration order; owned through the registry
    std::map<TextureKey, IDirect3DTexture9*> m_Textures; // one reference each
    IDirect3DDevice9* m_Device;                          // not owned
    std::unique_ptr<LightList> m_LightList;
    std::map<std::string, std::unique_ptr<ScenePack::Scene>> m_ParsedPacks;
    int32_t m_ProgressTotal = 0; // loading steps of the pack parsed last
    std::vector<std::weak_ptr<TuningControl*>> m_BoundTunings; // trees holding bindings of the scene
};
