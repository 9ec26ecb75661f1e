/*
 * Holds a scene object's meshes and decides, for each one, whether, in what order and with which
 * states and lights it is drawn. The render queue works through GeomObjectPart, one per mesh:
 * visibility and sort key are updated through the part, and Render ends in DrawMesh, which sets
 * the object's states, switches off lights that must not touch it, draws and switches them on
 * again. Visibility relies on results kept in the mesh, and light switching on the slot records of
 * the state manager. The rest builds, copies, measures and picks objects and draws their debug
 * overlays.
 */
#include "Scene/GeomObject.h"

#include "Effects/Material.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Prefetch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

GeomObject* g_CurrentGeomObject = nullptr;

namespace
{
// Opaque parts are grouped by the Direct3D buffer of their vertices, in first-seen order.
std::map<IDirect3DVertexBuffer9*, uint32_t>& VertexBufferOrdinals()
{
    // Lives for the whole run, and nothing here removes an entry, so a buffer keeps its ordinal
    // once it has one.
    static std::map<IDirect3DVertexBuffer9*, uint32_t> ordinals;
    return ordinals;
}

// Squared distance from a point to a box (0 inside).
float SquaredDistanceToBox(const D3DXVECTOR3& p, const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    float sum = 0;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float v = (&p.x)[axis], lo = (&min.x)[axis], hi = (&max.x)[axis];
        // On an axis where the box spans 0 to 3, a point at 5 is 2 outside and adds 4 to the sum.
        const float outside = v < lo ? lo - v : (v > hi ? v - hi : 0);
        sum += outside * outside;
    }
    return sum;
}

// Only a light of this frame's active list owns its device slot; a stale index is another's.
bool IsActiveOnDevice(const Light& light)
{
    const LightList* lights = CStateManager::Instance()->m_CurrentLightList;
    // The slots run from 0 to 7. Without a current light list no light counts as active.
    if (!lights || light.m_DeviceIndex < 0 || light.m_DeviceIndex >= 8)
        return false;
    const std::vector<Light*>& active = lights->GetActiveLights();
    return std::find(active.begin(), active.end(), &light) != active.end();
}

bool SwitchLight(IDirect3DDevice9* device, const Light& light, bool on)
{
    CStateManager* states = CStateManager::Instance();
    const int32_t index = light.m_DeviceIndex;
    // Returns true only when the slot really changed. The slot record and the enabled count follow
    // the device call and change only after it succeeds, so they stay in step with the device.
    if (index < 0 || index >= 8 || (states->m_LightSlots[index].enabled != 0) == on)
        return false;
    if (FAILED(device->LightEnable(DWORD(index), on)))
        return false;
    states->m_LightSlots[index].enabled = on ? 1 : 0;
    states->m_EnabledLightCount += on ? 1 : -1;
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

GeomObject::GeomObject(ScenePack::GeomObject record, Scene& scene) : Object(record.object())
{
    // A record without frames gives an object without meshes, and its box is not computed here.
    if (record.meshframe_size() == 0)
        return;
    // Only the first frame supplies meshes; a record with further frames merely turns optimisation
    // off for them.
    const bool optimise = record.meshframe_size() == 1;
    for (ScenePack::Mesh& meshRecord : *record.mutable_meshframe(0)->mutable_mesh())
    {
        Mesh* mesh = new Mesh(std::move(meshRecord), scene, this, uint32_t(m_Meshes.size()), optimise);
        // The object takes its reference before the test, so an invalid mesh is let go by the
        // matching Release. Since the index passed above is the current list size, a rejected mesh
        // leaves no gap in the numbering.
        mesh->AddRef();
        if (mesh->IsValid())
            m_Meshes.push_back(mesh);
        else
            mesh->Release();
    }
    ComputeBoundingBox();
}

GeomObject::GeomObject(const std::string& name) : Object(name)
{
}

GeomObject::GeomObject(const GeomObject& source, const std::string& newName, bool unshared)
    : Object(newName), CObjectInformation(source)
{
    // Render parts are not copied: GetPart makes the copy's own on demand, as the source's point
    // at the source and its meshes.
    CloneFrom(source, newName);
    m_ExcludedLights = source.m_ExcludedLights;
    m_HasExcludedLights = source.m_HasExcludedLights;
    m_Visible = source.m_Visible;
    m_Ambient = source.m_Ambient;
    m_ZWrite = source.m_ZWrite;
    m_DepthBias = source.m_DepthBias;
    m_SourceBlend = source.m_SourceBlend;
    m_DestinationBlend = source.m_DestinationBlend;
    m_FogColour = source.m_FogColour;
    m_AlphaTest = source.m_AlphaTest;
    m_AlphaBlend = source.m_AlphaBlend;
    m_FogEnable = source.m_FogEnable;
    m_DebugFlags = source.m_DebugFlags;
    m_OcclusionTest = source.m_OcclusionTest;
    m_BoxMin = source.m_BoxMin;
    m_BoxMax = source.m_BoxMax;
    m_LightRange = source.m_LightRange;
    m_FogDensity = source.m_FogDensity;
    m_ExtraRenderStates = source.m_ExtraRenderStates;
    for (Mesh* sourceMesh : source.m_Meshes)
    {
        Mesh* mesh = unshared ? sourceMesh->CloneUnshared() : new Mesh(*sourceMesh);
        // The copy must name its new owner and its place in the new list, not those of the source
        // mesh.
        mesh->m_Owner = this;
        mesh->m_MeshIndex = uint32_t(m_Meshes.size());
        mesh->AddRef();
        m_Meshes.push_back(mesh);
    }
}

GeomObject::~GeomObject()
{
    m_ExtraRenderStates.clear();
    // The parts point at the meshes, so they go before the mesh references are released.
    m_Parts.clear();
    m_ExcludedLights.clear();
    for (Mesh* mesh : m_Meshes)
        mesh->Release();
    // The last object drawn stays in this global after its draw, so it must be cleared here.
    if (g_CurrentGeomObject == this)
        g_CurrentGeomObject = nullptr;
}

GeomObject* GeomObject::Clone(const GeomObject& source, const std::string& suffix, Scene* scene, Object* parent,
                              void*, bool unshared, bool attach, bool recursive)
{
    // Copies one object, then its geometry children when recursive. Given a scene, the copies get
    // materials of their own, named with the suffix; without one that step is skipped.
    GeomObject* clone = new GeomObject(source, source.m_Name + suffix, unshared);
    if (scene)
        for (Mesh* mesh : clone->m_Meshes)
        {
            if (!mesh->m_Material)
                continue;
            const std::string name = mesh->m_Material->m_Name + suffix;
            // Looked up before it is made, so meshes that share a material share its copy too:
            // with suffix "_2", two meshes using "Stone" both get one "Stone_2".
            Material* material = scene->FindMaterial(name);
            if (!material)
            {
                material = Material::ConstructCopy(*mesh->m_Material, name);
                scene->AddMaterial(material);
            }
            mesh->m_Material = material;
            // Refreshed from the new material before a part exists, because GetPart fixes a part's
            // transparency when it makes the part.
            mesh->m_Transparent = material->IsTransparent();
        }
    // The copy hangs under the source's parent: attached, under the given one instead; detached,
    // under none.
    if (!attach)
        clone->Detach();
    else if (parent)
        Object::AddChild(parent, clone);
    if (recursive)
        for (Object* child : source.m_Children)
            if (child->GetType() == kGeometryKind) // other kinds are left out with their subtrees
            {
                // The clone is passed as the parent, so an attached copy hangs itself under it
                // during the call.
                GeomObject* copy =
                    Clone(*static_cast<GeomObject*>(child), suffix, scene, clone, nullptr, unshared, attach, recursive);
                if (!attach)
                    Object::AddChild(clone, copy); // the detached copies stay one tree
            }
    // Reached after the recursion, so copied children enter the scene before their parent.
    if (scene && attach)
        scene->AddObject(clone);
    return clone;
}

void GeomObject::ComputeBoundingBox()
{
    // Starts inside out, so that the first mesh replaces both corners. With no meshes the box
    // stays that way, its minimum above its maximum.
    m_BoxMin = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    m_BoxMax = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const Mesh* mesh : m_Meshes)
    {
        D3DXVec3Minimize(&m_BoxMin, &m_BoxMin, &mesh->m_BoxMin);
        D3DXVec3Maximize(&m_BoxMax, &m_BoxMax, &mesh->m_BoxMax);
    }
}

// ---------------------------------------------------------------------------------------------
// Queries

bool GeomObject::IsTransparent() const
{
    // The first mesh answers for the whole object, and an object without meshes or without a first
    // material counts as opaque. Parts go by their own mesh instead.
    return !m_Meshes.empty() && m_Meshes.front()->m_Material && m_Meshes.front()->m_Material->IsTransparent();
}

void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_Visible = visible;
    if (!recursive)
        return;
    // The walk goes down through geometry children only; a child of another kind keeps its subtree
    // unchanged.
    for (Object* child : m_Children)
        if (child->GetType() == kGeometryKind)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

uint32_t GeomObject::GetVertexCount() const
{
    uint32_t count = 0;
    for (const Mesh* mesh : m_Meshes)
        count += mesh->m_VertexCount;
    return count;
}

uint32_t GeomObject::GetTriangleCount() const
{
    uint32_t count = 0;
    for (const Mesh* mesh : m_Meshes)
        count += mesh->m_TriangleCount;
    return count;
}

bool GeomObject::HitTest(uint32_t x, uint32_t y, float* distance)
{
    // Casts a ray from the eye through a pixel and returns true at the first mesh hit in list
    // order, which need not be the nearest. On a miss the distance is left untouched, and a null
    // distance asks only for hit or miss.
    CStateManager* states = CStateManager::Instance();
    IDirect3DDevice9* device = states->GetDevice();
    D3DVIEWPORT9 viewport = {};
    if (!device || FAILED(device->GetViewport(&viewport)) || viewport.Width == 0 || viewport.Height == 0)
        return false;
    // Picking uses the matrices the state manager holds at this moment, which Camera::Apply puts
    // there, so the wanted camera must have been applied before.
    const D3DXMATRIX view = states->GetTransformSlot(D3DTS_VIEW);
    const D3DXMATRIX viewProjection = view * D3DXMATRIX(states->GetTransformSlot(D3DTS_PROJECTION));
    D3DXMATRIX inverseViewProjection, inverseView;
    if (!D3DXMatrixInverse(&inverseViewProjection, nullptr, &viewProjection) ||
        !D3DXMatrixInverse(&inverseView, nullptr, &view))
        return false;
    // The pixel's point on the far plane: past it (a depth above 1) the inverse of a perspective
    // lands behind the eye, and the sign of the distance would turn round.
    const D3DXVECTOR3 screen(2.0f * x / viewport.Width - 1, 1 - 2.0f * y / viewport.Height, 1.0f);
    const D3DXVECTOR3 origin(0, 0, 0);
    D3DXVECTOR3 farPoint, camera;
    D3DXVec3TransformCoord(&farPoint, &screen, &inverseViewProjection);
    D3DXVec3TransformCoord(&camera, &origin, &inverseView);
    for (Mesh* mesh : m_Meshes)
    {
        // Uses the result of the last frustum test without renewing it, so a mesh last found
        // outside the view cannot be picked.
        if (mesh->m_FrustumTest && !mesh->m_FrustumVisible)
            continue;
        D3DXVECTOR3 hit;
        int32_t triangle;
        if (!mesh->IntersectRay(camera, camera - farPoint, m_World, &hit, &triangle))
            continue;
        if (distance)
        {
            // The sign tells the side: a hit 5 units in front of the eye gives -5, one 5 units
            // behind it gives 5.
            const D3DXVECTOR3 toHit = hit - camera, toFar = farPoint - camera;
            *distance = D3DXVec3Length(&toHit) * (D3DXVec3Dot(&toHit, &toFar) >= 0 ? -1.0f : 1.0f);
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Render queue

RenderQueueObjectPart* GeomObject::GetPart(int32_t index)
{
    // An index past the last mesh gives null, so a caller can count upwards until it gets none.
    if (index < 0 || size_t(index) >= m_Meshes.size())
        return nullptr;
    // Part i always belongs to mesh i, whatever order the parts are asked in.
    while (m_Parts.size() <= size_t(index))
    {
        // Asking for part 2 first makes parts 0, 1 and 2. Existing parts keep their mesh, so the
        // mesh list must not be reordered afterwards.
        const uint32_t mesh = uint32_t(m_Parts.size());
        m_Parts.push_back(std::make_shared<GeomObjectPart>(this, mesh, m_Meshes[mesh]->m_Transparent));
    }
    return m_Parts[index].get();
}

GeomObjectPart::GeomObjectPart(GeomObject* owner, uint32_t meshIndex, bool transparent)
    : m_Owner(owner), m_Mesh(owner->GetMeshes()[meshIndex]), m_MeshIndex(meshIndex), m_Transparent(transparent)
{
    // For an opaque part this is only a starting value; TakePriority adds the vertex buffer's
    // ordinal later.
    m_Priority = transparent ? kTransparentPriority : kOpaquePriority;
}

void GeomObjectPart::Render()
{
    CStateManager* states = CStateManager::Instance();
    // Set ahead of DrawMesh, whose ApplyRenderStates can replace them with the object's own blend
    // and alpha test settings.
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, m_Transparent);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, m_Transparent);
    if (m_Transparent)
    {
        states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    m_Owner->DrawMesh(states->GetDevice(), m_Mesh, m_MeshIndex);
}

void GeomObjectPart::PrefetchDraw(DrawPrefetchStage stage) const
{
    // The owner's data is fetched in this stage only, the mesh's in whichever stage is asked for.
    // These are hints to the cache and change no result.
    if (stage == DrawPrefetchStage::Objects)
        m_Owner->PrefetchDraw();
    m_Mesh->PrefetchDraw(stage);
}

void GeomObjectPart::PrefetchVisibility() const
{
    // Fetches ahead what UpdateVisibility will read: the mesh's cached plane version, and the
    // owner's flags and world matrix.
    __builtin_prefetch(&m_Mesh->m_CachedPlanesVersion);
    m_Owner->PrefetchVisibility();
}

bool GeomObjectPart::UpdateVisibility()
{
    return m_Owner->IsMeshDrawn(*m_Mesh);
}

void GeomObjectPart::UpdateSortKey()
{
    float depth = 0;
    if (g_CurrentCamera)
    {
        const D3DXVECTOR3 offset = *g_CurrentCamera->GetPosition() - *m_Owner->GetPosition();
        // The distance runs from the camera to the object's position, not to the mesh, so all
        // parts of an object start from the same value. NaN is replaced because it compares false
        // with everything and would upset a sort.
        depth = D3DXVec3Length(&offset);
        if (std::isnan(depth))
            depth = 0;
    }
    // Separates the parts of one object by mesh index: the third mesh adds 0.0002.
    depth += float(m_MeshIndex) * 0.0001f;
    // Opaque keys grow with distance, transparent ones fall: at 10 and 50 units transparent parts
    // get -10 and -50, so in ascending order the farther one comes first, as blending needs.
    m_Depth = m_Transparent ? -depth : depth;
    TakePriority();
}

void GeomObjectPart::TakePriority()
{
    // Transparent parts keep their fixed priority, since their order must follow depth and not the
    // buffer. An opaque part works its priority out once and keeps it.
    if (m_Transparent || m_PriorityComputed)
        return;
    m_Mesh->m_VertexBuffer->UpdateVertex();
    auto& ordinals = VertexBufferOrdinals();
    // emplace leaves a known buffer's entry alone. A new one gets the map's size before insertion,
    // so the first buffer has ordinal 0 and the second 1, and parts sharing a buffer share a
    // priority.
    const auto entry = ordinals.emplace(m_Mesh->m_VertexBuffer->GetBuffer(), uint32_t(ordinals.size())).first;
    m_Priority = kOpaquePriority + int32_t(entry->second);
    m_PriorityComputed = true;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void GeomObject::RenderMesh(IDirect3DDevice9* device, uint32_t meshIndex)
{
    if (IsMeshDrawn(meshIndex))
        DrawMesh(device, meshIndex);
}

void GeomObject::PrefetchVisibility() const
{
    // The second span relies on the order in which the class declares its members. Moving them
    // changes what is fetched early, not what is computed.
    PrefetchSpan(&m_World, &m_World + 1);
    PrefetchSpan(&m_OcclusionTest, &m_VersionedWorld + 1); // the flags, the meshes and the world's version
}

uint64_t GeomObject::WorldVersion()
{
    // One count for all objects: a mesh that changes owner never finds its old owner's version.
    static uint64_t lastVersion = 0;
    // Changes are found by comparing with the last copy seen, so code that writes m_World need not
    // report it. Numbers start at 1, which leaves 0 to mean that no version has been given yet.
    if (m_WorldVersion == 0 || memcmp(&m_VersionedWorld, &m_World, sizeof(m_World)) != 0)
    {
        m_VersionedWorld = m_World;
        m_WorldVersion = ++lastVersion;
    }
    return m_WorldVersion;
}

bool GeomObject::IsMeshDrawn(uint32_t meshIndex)
{
    // An index without a mesh is still worth a draw when debug flags are set, so that an object
    // without meshes can show its name, axes or box.
    if (meshIndex >= m_Meshes.size())
        return m_DebugFlags != 0;
    return IsMeshDrawn(*m_Meshes[meshIndex]);
}

bool GeomObject::IsMeshDrawn(Mesh& mesh)
{
    // The order of the tests matters: a hidden object is drawn only for its debug overlay, a mesh
    // without a frustum test is drawn at once, and occlusion is updated only for meshes already
    // found inside the frustum.
    if (!m_Visible)
        return m_DebugFlags != 0;
    if (!mesh.m_FrustumTest)
        return true;
    mesh.UpdateFrustumVisibility();
    if (!mesh.m_FrustumVisible)
        return false;
    mesh.UpdateOcclusion(CStateManager::Instance()->GetDevice());
    return !mesh.m_Occluded;
}

void GeomObject::DrawMesh(IDirect3DDevice9* device, uint32_t meshIndex)
{
    // An index out of range becomes a null mesh, which takes the debug-only path below.
    DrawMesh(device, meshIndex < m_Meshes.size() ? m_Meshes[meshIndex] : nullptr, meshIndex);
}

void GeomObject::DrawMesh(IDirect3DDevice9* device, Mesh* mesh, uint32_t meshIndex)
{
    CStateManager* states = CStateManager::Instance();
    // Nothing but the overlay is drawn here, and the current object and the lights stay as they
    // are.
    if (!mesh || !m_Visible)
    {
        states->PushStates();
        states->SetTransform(D3DTS_WORLD, m_World);
        DrawDebug(meshIndex);
        states->PopStates();
        return;
    }
    g_CurrentGeomObject = this;
    states->SetTransform(D3DTS_WORLD, m_World);
    states->PushStates();
    ApplyRenderStates();
    // Must come before the draw, and the loop after it must follow: the light slots are shared, so
    // a light left off would be missing from the next object too.
    SwitchOffLights(*mesh);
    mesh->Draw(device);
    if (m_DebugFlags != 0)
        DrawDebug(meshIndex);
    for (Light* light : m_SwitchedOffLights)
        if (light->m_Enabled)
            SwitchLight(device, *light, true);
    states->PopStates();
}

void GeomObject::ApplyRenderStates()
{
    CStateManager* states = CStateManager::Instance();
    states->SetRenderState(D3DRS_ZWRITEENABLE, m_ZWrite);
    const std::pair<D3DRENDERSTATETYPE, const CSetting*> settings[] = {
        {D3DRS_AMBIENT, &m_Ambient},     {D3DRS_SRCBLEND, &m_SourceBlend},
        {D3DRS_DESTBLEND, &m_DestinationBlend}, {D3DRS_FOGCOLOR, &m_FogColour},
        {D3DRS_ALPHATESTENABLE, &m_AlphaTest},  {D3DRS_FOGENABLE, &m_FogEnable},
        {D3DRS_DEPTHBIAS, &m_DepthBias},        {D3DRS_ALPHABLENDENABLE, &m_AlphaBlend},
        {D3DRS_FOGDENSITY, &m_FogDensity},
    };
    for (const auto& [state, setting] : settings)
        if (setting->applied)
            states->SetRenderState(state, setting->value);
    // Set last, so an extra state wins over the named setting for the same state.
    for (const auto& [state, value] : m_ExtraRenderStates)
        states->SetRenderState(state, value);
}

bool GeomObject::DrawsLightsPerPass(const Mesh& drawn)
{
    // The drawn mesh's lines are in use already; most objects' answer is in them. The others lie
    // apart, and a walk draws many meshes of an object: it asks them once.
    const auto perLight = [](const Mesh* mesh)
    { return !mesh->m_Material || mesh->m_Material->IsPerLight(); };
    // A mesh without a material does not stand in the way. One mesh that is not drawn light by
    // light settles the answer for the whole object.
    if (!perLight(&drawn))
        return false;
    const uint64_t walk = CurrentRenderQueueWalk();
    // Walk 0 is never answered from the stored result, so outside a numbered walk all the meshes
    // are asked each time. Within a walk, a change to another mesh's material shows only from the
    // next walk on.
    if (walk == 0 || walk != m_LightsPerPassWalk)
    {
        m_LightsPerPassWalk = walk;
        m_LightsPerPass = std::all_of(m_Meshes.begin(), m_Meshes.end(), perLight);
    }
    return m_LightsPerPass;
}

bool GeomObject::IsOutOfReach(const Light& light, const D3DXMATRIX& inverseWorld) const
{
    const D3DXVECTOR3 position = *light.GetPosition();
    // Carries the range into the object's space as a second point: with a world scale of 2, a
    // range of 10 becomes 5. A light 6 units from the box is then out of reach, as 25 < 36.
    const D3DXVECTOR3 edge = position + D3DXVECTOR3(0, 0, light.m_ShaderRange);
    D3DXVECTOR3 p, q;
    D3DXVec3TransformCoord(&p, &position, &inverseWorld);
    D3DXVec3TransformCoord(&q, &edge, &inverseWorld);
    const D3DXVECTOR3 reach = q - p;
    return D3DXVec3LengthSq(&reach) < SquaredDistanceToBox(p, m_BoxMin, m_BoxMax);
}

void GeomObject::SwitchOffLights(const Mesh& drawn)
{
    CStateManager* states = CStateManager::Instance();
    IDirect3DDevice9* device = states->GetDevice();
    std::vector<Light*>& switchedOff = m_SwitchedOffLights;
    // The list is a member because DrawMesh reads it after the draw to switch the same lights on
    // again. It must be emptied first, or lights of the previous draw would come back with them.
    switchedOff.clear();
    auto switchOff = [&](Light* light)
    {
        // The search keeps a light that is both excluded and out of range from being listed twice.
        if (!light->m_Enabled || !IsActiveOnDevice(*light) ||
            std::find(switchedOff.begin(), switchedOff.end(), light) != switchedOff.end())
            return;
        SwitchLight(device, *light, false);
        switchedOff.push_back(light);
    };
    if (m_HasExcludedLights)
        for (Light* light : m_ExcludedLights)
            switchOff(light);
    D3DXMATRIX inverseWorld;
    // Range culling needs every mesh of the object to be drawn light by light. The inverse is
    // computed only after the cheaper conditions hold, and a world matrix without one skips the
    // range test.
    if (m_LightRange && DrawsLightsPerPass(drawn) && states->m_CurrentLightList &&
        D3DXMatrixInverse(&inverseWorld, nullptr, &m_World))
        for (Light* light : states->m_CurrentLightList->GetLights())
            if (light->m_Enabled && IsOutOfReach(*light, inverseWorld))
                switchOff(light);
}

void GeomObject::DrawDebugName(CDebugInfo& debug) const
{
    D3DVIEWPORT9 viewport = {};
    if (IDirect3DDevice9* device = CStateManager::Instance()->GetDevice())
        device->GetViewport(&viewport);
    const D3DXVECTOR3 screen = ProjectToScreen(*GetPosition());
    if (screen.z <= 0)
        return; // behind the camera
    const int32_t x = int32_t(screen.x), y = int32_t(screen.y);
    const int32_t width = int32_t(viewport.Width), height = int32_t(viewport.Height);
    // On screen only kDebugName counts, off screen only kDebugNameAtEdge. Without a device the
    // size stays 0 by 0, so every point counts as off screen.
    if (x >= 0 && x < width && y >= 0 && y < height)
    {
        if (m_DebugFlags & kDebugName)
            debug.AddText(uint32_t(x), uint32_t(y), m_Name, D3DXCOLOR(1, 1, 1, 1), false);
        return;
    }
    if ((m_DebugFlags & kDebugNameAtEdge) == 0)
        return;
    // Off screen: at the nearest edge, aligned so that the whole name stays inside.
    CachedText& text = debug.m_QueuedText;
    // In a viewport 800 wide, x = -50 moves to 0 and keeps alignment 0, while x = 900 moves to
    // 800, where the text no longer fits and alignment 1 is used.
    const float edgeX = float(std::clamp(x, 0, width)), edgeY = float(std::clamp(y, 0, height));
    const float lineHeight = text.GetFont() ? float(text.GetFont()->GetLineHeight()) : 0.0f;
    const D3DXVECTOR2 alignment(edgeX + text.MeasureText(m_Name, 1.0f) > float(width) ? 1.0f : 0.0f,
                                edgeY + lineHeight > float(height) ? 1.0f : 0.0f);
    text.AddTextAligned(m_Name, D3DXVECTOR2(edgeX, edgeY), alignment, D3DXCOLOR(1.0f, 0.7f, 0.7f, 1.0f), 1.0f);
}

void GeomObject::DrawDebug(uint32_t meshIndex)
{
    CDebugInfo* debug = CDebugInfo::Instance();
    // The wireframe belongs to the mesh being drawn. The axes and the box describe the whole
    // object and are added again with each mesh.
    if ((m_DebugFlags & kDebugWireframe) && meshIndex < m_Meshes.size())
        m_Meshes[meshIndex]->DrawDebug();
    const D3DXVECTOR3 origin = *GetPosition();
    if (m_DebugFlags & kDebugAxes)
    {
        const D3DXCOLOR colours[3] = {D3DXCOLOR(0xFFFF0000), D3DXCOLOR(0xFF00FF00), D3DXCOLOR(0xFF0000FF)};
        for (int axis = 0; axis < 3; ++axis)
        {
            D3DXVECTOR3 direction(m_World.m[axis][0], m_World.m[axis][1], m_World.m[axis][2]);
            D3DXVec3Normalize(&direction, &direction);
            debug->AddLine(origin, origin + 30.0f * direction, colours[axis]);
        }
    }
    // Tied to mesh 0, so an object of several meshes writes its name once.
    if (meshIndex == 0 && (m_DebugFlags & (kDebugName | kDebugNameAtEdge)))
        DrawDebugName(*debug);
    if ((m_DebugFlags & kDebugBox) == 0)
        return;
    const D3DXVECTOR3& a = m_BoxMin;
    const D3DXVECTOR3& b = m_BoxMax;
    const D3DXVECTOR3 local[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                                  {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
    D3DXVECTOR3 c[8];
    // The corners are transformed one by one, so the drawn box turns and scales with the object.
    D3DXVec3TransformCoordArray(c, sizeof(D3DXVECTOR3), local, sizeof(D3DXVECTOR3), &m_World, 8);
    // Corners 0 to 3 go round the face at the lowest z and 4 to 7 round the one at the highest;
    // the last four edges join corner i to corner i + 4.
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : edges)
        debug->AddLine(c[edge[0]], c[edge[1]], D3DXCOLOR(0xFFFFFFFF));
}
