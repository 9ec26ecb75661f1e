// The drawable scene object: an object with one mesh per mesh of its first mesh frame, render-state
// settings applied around each of its draws, light exclusions, a local bounding box, the debug
// overlay's information interface and one render-queue part per mesh. Built from the pack, by name
// (the scene's root "SceneRoot", no meshes), or as a copy. It holds one reference to each mesh;
// the scene owns the object. It is listed with the overlay's object information for its whole
// life. Main thread only.
#pragma once

#include "Graphics/ObjectInformation.h"
#include "Scene/Object.h"
#include "Scene/RenderQueue.h"

#include <d3d9.h>

#include <map>
#include <memory>
#include <vector>

class CDebugInfo;
class GeomObject;
class Light;
class Mesh;
class Scene;
namespace ScenePack
{
class GeomObject;
}

// The render-queue entry of one mesh.
class GeomObjectPart : public RenderQueueObjectPart
{
public:
    static constexpr int32_t kOpaquePriority = 100000;
    static constexpr int32_t kTransparentPriority = 200000;

    GeomObjectPart(GeomObject* owner, uint32_t meshIndex, bool transparent);
    // Blend states of the part's kind (left in force), then the owner's mesh.
    void Render() override;
    // Depth from the current camera, and the priority.
    void UpdateSortKey() override;
    // An opaque part's priority groups it by its vertex buffer, numbered in first-seen order.
    void TakePriority() override;
    // The owner's visibility and the mesh's frustum and occluder tests.
    bool UpdateVisibility() override;
    void PrefetchVisibility() const override;
    void PrefetchDraw(DrawPrefetchStage stage) const override;

private:
    GeomObject* m_Owner;
    Mesh* m_Mesh; // the owner's mesh of the index, fixed for the owner's life
    uint32_t m_MeshIndex;
    bool m_PriorityComputed = false;
    bool m_Transparent;
};

class GeomObject : public Object, public CObjectInformation, public RenderQueueObject
{
public:
    // Debug flags.
    enum : uint32_t
    {
        kDebugAxes = 1,
        kDebugBox = 2,
        kDebugName = 8,
        kDebugNameAtEdge = 16,
        kDebugWireframe = 32,
    };

    // A render state with the flag that says whether it is applied.
    struct CSetting
    {
        DWORD value = 0;
        bool applied = false;
        void Set(DWORD v)
        {
            value = v;
            applied = true;
        }
    };

    // Takes the record's mesh bytes over: the loader moves the pack's record in.
    GeomObject(ScenePack::GeomObject record, Scene& scene);
    explicit GeomObject(const std::string& name);
    // A copy under a new name, linked under the source's parent, with copies of its meshes (their
    // own vertices when unshared).
    GeomObject(const GeomObject& source, const std::string& newName, bool unshared);
    ~GeomObject() override;

    // A copy of the source (and, recursive, of its geometry descendants) named with the suffix,
    // drawing with copies of its materials shared by every clone of that suffix; attached under
    // the parent (or the source's) and registered with the scene. Without a scene the clone keeps
    // the source's materials and stays unregistered. Not attached, the copies form a tree of their
    // own that no parent and no scene holds: the caller owns every object of it.
    static GeomObject* Clone(const GeomObject& source, const std::string& suffix, Scene* scene, Object* parent,
                             void* unused, bool unshared, bool attach, bool recursive);

    int32_t GetType() const override { return kGeometryKind; }
    bool HasGeometry() const override { return true; }
    // The first mesh's material decides.
    bool IsTransparent() const override;
    bool IsVisible() const override { return m_Visible; }
    const D3DXVECTOR3* GetPosition() const override { return Object::GetPosition(); }

    // Recursive: also every geometry child, descending through geometry only.
    void SetVisible(bool visible, bool recursive);

    // CObjectInformation
    const std::string& GetName() const override { return m_Name; }
    uint32_t GetVertexCount() const override;
    uint32_t GetTriangleCount() const override;
    bool HitTest(uint32_t x, uint32_t y, float* distance) override;

    // RenderQueueObject: one part per mesh.
    int32_t GetPartCount() override { return int32_t(m_Meshes.size()); }
    // Null for an index beyond the meshes.
    RenderQueueObjectPart* GetPart(int32_t index) override;

    // One mesh with the object's transform, states and lights, unless its tests cull it.
    void RenderMesh(IDirect3DDevice9* device, uint32_t meshIndex);
    // Whether mesh i draws this frame: inside the view and not occluded, or, for an object not
    // drawn, only its debug drawing. Nothing reaches the device.
    bool IsMeshDrawn(uint32_t meshIndex);
    // The same for one of the object's meshes, as its part holds it.
    bool IsMeshDrawn(Mesh& mesh);
    // Mesh i as RenderMesh draws it once IsMeshDrawn said it draws.
    void DrawMesh(IDirect3DDevice9* device, uint32_t meshIndex);
    // The same for mesh i as its part holds it (null: none of that index).
    void DrawMesh(IDirect3DDevice9* device, Mesh* mesh, uint32_t meshIndex);
    void DrawDebug(uint32_t meshIndex);

    const std::vector<Mesh*>& GetMeshes() const { return m_Meshes; }
    // A number for m_World as it is now: the same while it stays, a new one (no object's before)
    // once it changed. A test cached under the number still holds for the world matrix.
    uint64_t WorldVersion();
    // Asks the memory for what IsMeshDrawn reads of the object, without reading it.
    void PrefetchVisibility() const;
    // The same for what a mesh's draw reads of it: lines all over the object.
    void PrefetchDraw() const { PrefetchSpan(this, this + 1); }

    // What a draw reads of the object lies together, ending beside the meshes.
    std::vector<Light*> m_ExcludedLights; // not owned
    D3DXVECTOR3 m_BoxMin = D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 m_BoxMax = D3DXVECTOR3(0, 0, 0);
    bool m_HasExcludedLights = false;
    bool m_LightRange = true; // lights out of reach go off while the object is drawn
    uint32_t m_DebugFlags = 0;
    DWORD m_ZWrite = TRUE; // always applied
    CSetting m_Ambient;
    CSetting m_DepthBias, m_SourceBlend, m_DestinationBlend, m_FogColour, m_AlphaTest, m_AlphaBlend;
    CSetting m_FogEnable{TRUE, false};
    CSetting m_FogDensity;
    std::map<D3DRENDERSTATETYPE, DWORD> m_ExtraRenderStates; // applied in key order
    bool m_OcclusionTest = true;
    bool m_Visible = true;

private:
    void ComputeBoundingBox();
    void ApplyRenderStates();
    // Switches off the lights the object must not receive, listed in m_SwitchedOffLights.
    void SwitchOffLights(const Mesh& drawn);
    // Whether every mesh draws its lights in passes of their own; the drawn one is asked first,
    // and the others once in a queue walk.
    bool DrawsLightsPerPass(const Mesh& drawn);
    bool IsOutOfReach(const Light& light, const D3DXMATRIX& inverseWorld) const;
    // The name at the object's place on screen (flag 8), else at the nearest edge (flag 16).
    void DrawDebugName(CDebugInfo& debug) const;

    // From here to m_VersionedWorld, with the two flags before: what the visibility test reads,
    // prefetched as one span.
    std::vector<Mesh*> m_Meshes; // one reference each
    uint64_t m_WorldVersion = 0; // none taken yet
    D3DXMATRIX m_VersionedWorld; // m_World when m_WorldVersion was taken
    uint64_t m_LightsPerPassWalk = 0; // the queue walk that found m_LightsPerPass (0: none)
    bool m_LightsPerPass = false;
    std::vector<std::shared_ptr<GeomObjectPart>> m_Parts;
    // The lights the draw in progress switched off, to be switched on after it; the list keeps its
    // memory from draw to draw.
    std::vector<Light*> m_SwitchedOffLights;
};

// The geometry object whose mesh is being drawn; cleared when that object dies.
extern GeomObject* g_CurrentGeomObject;
