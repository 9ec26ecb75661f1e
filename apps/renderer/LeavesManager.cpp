/*
 * Takes geometry objects out of the scene and draws them itself with wind-driven waves. AddObject
 * moves an object into a Leaves record, which from then on owns it. Draw sets up the blending
 * states, refreshes every record's sort key, sorts the records and lets each render. Render scales
 * the tuned wave distortion by the current wind, writes the values to the effects and only then
 * draws the meshes. SetFog passes fog settings on to the objects held at that moment.
 */
#include "LeavesManager.h"

#include "ImprovedNoise.h"

#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace
{
// Direct3D 9 render states are DWORDs, and float settings travel as their bit pattern: 1.0 becomes
// 0x3F800000. A plain cast would convert the value to 1 instead.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
} // namespace

Leaves::Leaves(LeavesManager& owner, CTimer* parent)
    : m_Owner(owner), m_States(CStateManager::Instance()), m_Clock(parent)
{
    m_Priority = 200000;
    m_Depth = FLT_MAX;
}

Leaves::~Leaves()
{
    if (!m_Object)
        return;
    // The parent must let go of the object before it is deleted, or it would keep a dangling child
    // pointer.
    if (m_Object->m_Parent)
        m_Object->m_Parent->RemoveChild(m_Object);
    delete m_Object;
}

void Leaves::UpdateSortKey()
{
    const Camera* camera = m_Scene ? m_Scene->m_CurrentCamera : nullptr;
    if (!camera || !m_Object)
        return;
    const D3DXVECTOR3 offset = *camera->GetPosition() - *m_Object->GetPosition();
    // The negated distance gives the farther object the smaller key: distances 30 and 10 become
    // -30 and -10. Ascending keys therefore run from far to near, the order alpha blending needs.
    m_Depth = -D3DXVec3Length(&offset);
}

float Leaves::WindScale()
{
    // The product is formed in double and rounded once. One value serves all three coordinates, so
    // the noise is sampled along the lattice's diagonal.
    const float x = float(double(m_WindChangeFrequency) * m_Clock.GetTime());
    // Noise 0 gives the minimum scale and noise 1 the maximum; negative noise goes below the
    // minimum. With 1 and 3, noise 0.5 gives 2 and -0.5 gives 0.
    return m_WindMinScale + (m_WindMaxScale - m_WindMinScale) * ImprovedNoise(x, x, x);
}

void Leaves::Render()
{
    if (!m_Object)
        return;
    bool anyVisible = false;
    // The loop does not stop at the first visible mesh, because each mesh needs its own flag
    // refreshed.
    for (Mesh* mesh : m_Object->GetMeshes())
    {
        mesh->UpdateFrustumVisibility();
        anyVisible = anyVisible || mesh->m_FrustumVisible;
    }
    if (!anyVisible || !m_Ready)
        return;
    // Cleared only once the object is about to be drawn, so a change made while it is out of view
    // stays marked.
    m_SettingsChanged = false;
    const float wind = WindScale();
    // The scaled values go into separate members; scaling the tuned ones in place would compound
    // the wind from frame to frame.
    m_ScaledDistortX = m_WaveDistortX * wind;
    m_ScaledDistortY = m_WaveDistortY * wind;
    m_ScaledDistortZ = m_WaveDistortZ * wind;
    SetEffectVariables();
    IDirect3DDevice9* device = m_States->GetDevice();
    for (uint32_t i = 0; i < m_Object->GetMeshes().size(); ++i)
    {
        m_Object->GetMeshes()[i]->m_FixedFormat = true;
        m_Object->RenderMesh(device, i);
    }
}

void Leaves::SetEffectVariables()
{
    // A mesh whose technique has no waves (a stem's, say) is skipped without a word.
    static const char* const kNames[kWaveVariableCount] = {"waveDistortx", "waveDistorty", "waveDistortz",
                                                           "waveDirx",     "waveDiry",     "waveSpeed"};
    // The order must match kNames, as one index pairs name and value. The frequency multiplies all
    // four direction components: (1, 0, 0, 0) at frequency 2 is sent as (2, 0, 0, 0).
    const D3DXVECTOR4 values[kWaveVariableCount] = {m_ScaledDistortX,
                                                    m_ScaledDistortY,
                                                    m_ScaledDistortZ,
                                                    m_WaveDirX * m_WaveFrequency,
                                                    m_WaveDirY * m_WaveFrequency,
                                                    m_WaveSpeed};
    const std::vector<Mesh*>& meshes = m_Object->GetMeshes();
    m_WaveVariables.resize(meshes.size());
    for (size_t i = 0; i < meshes.size(); ++i)
    {
        Material* material = meshes[i]->m_Material;
        Technique* technique = material ? material->GetEffect() : nullptr;
        if (!technique)
            continue;
        const auto& variables = m_WaveVariables[i].OfOptionalSet(*technique, kNames);
        for (size_t k = 0; k < kWaveVariableCount; ++k)
            if (EffectVariable* variable = variables[k])
                variable->SetVector(values[k].x, values[k].y, values[k].z, values[k].w);
    }
}

Leaves* LeavesManager::AddObject(const std::string& name)
{
    auto* object = static_cast<GeomObject*>(m_Scene.FindObject(name, kGeometryKind));
    if (!object)
    {
        CLog::Print(&g_MainLog, "Error while adding leaves. No object with name \"%s\"\n", name.c_str());
        return nullptr;
    }
    if (object->GetMeshes().empty())
    {
        CLog::Print(&g_MainLog, "Error while initializing leaves. Leaves object contain 0 meshes. \n");
        CLog::Print(&g_MainLog, "Error while adding leaves. Failed to init leaves based on object \"%s\"\n",
                    name.c_str());
        return nullptr;
    }
    auto leaves = std::make_unique<Leaves>(*this);
    leaves->m_Object = object;
    leaves->m_Scene = &m_Scene;
    leaves->m_Name = object->GetName();
    leaves->m_Ready = true;
    // Both checks come before this point, so a rejected object stays in the scene. After it the
    // record is the owner and its destructor deletes the object.
    m_Scene.RemoveObject(object); // from now on only the leaves object draws it
    leaves->m_SettingsChanged = true;
    m_Leaves.push_back(std::move(leaves));
    // The pointer stays valid while the list grows or is sorted, since only the unique pointers
    // move.
    return m_Leaves.back().get();
}

void LeavesManager::SetFog(D3DCOLOR colour, int32_t mode, float density, float start, float end)
{
    m_FogColour = colour;
    m_FogMode = mode;
    m_FogDensity = density;
    m_FogStart = start;
    m_FogEnd = end;
    for (const auto& leaves : m_Leaves)
    {
        GeomObject& object = *leaves->m_Object;
        // Mode 0 turns fog off; any other mode turns it on.
        object.m_FogEnable.Set(mode != 0);
        object.m_FogDensity.Set(FloatBits(density));
        object.m_FogColour.Set(colour);
    }
}

void LeavesManager::Draw()
{
    if (!m_Scene.m_CurrentCamera) // the sort keys read its position
        return;
    CStateManager* states = CStateManager::Instance();
    // The push comes after the early return, so each one is matched by the pop at the end and the
    // caller's states come back.
    states->PushStates();
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // All keys are refreshed before sorting; mixing old and new ones would give a wrong order
    // after the camera has moved.
    for (const auto& leaves : m_Leaves)
        leaves->UpdateSortKey();
    std::sort(m_Leaves.begin(), m_Leaves.end(),
              [](const auto& a, const auto& b) { return Leaves::DepthLess(a.get(), b.get()); });
    for (const auto& leaves : m_Leaves)
        leaves->Render();
    states->PopStates();
}
