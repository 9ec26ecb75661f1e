/*
 * Turns light records into Direct3D light structures and loads a list's enabled lights into the
 * device's light slots. A light's matrix update refreshes its position and direction;
 * LightList::Update then makes its list the current one, switches off the slots in use and refills
 * them in list order. The slot cache and the enabled count live in the state manager and change
 * only when the device call succeeds, so they keep matching the device.
 */
#include "Scene/Light.h"

#include "Graphics/StateManager.h"

namespace
{
D3DCOLORVALUE ToColourValue(const ScenePack::Color& colour)
{
    return {colour.r(), colour.g(), colour.b(), colour.a()};
}
} // namespace

Light::Light(const ScenePack::Light& record)
    : Object(record.object()), m_StateManager(CStateManager::Instance())
{
    m_Light.Diffuse = ToColourValue(record.diffuse());
    m_Light.Specular = ToColourValue(record.specular());
    m_Light.Ambient = ToColourValue(record.ambient());
    switch (record.type())
    {
    // A spot light fills its cone fields, then shares the point light's attenuation and range,
    // hence the second test of the type below.
    case ScenePack::Light::SPOT:
        m_Light.Falloff = record.falloff();
        m_Light.Theta = record.theta();
        m_Light.Phi = record.phi();
        [[fallthrough]];
    case ScenePack::Light::POINT:
        m_Light.Type = record.type() == ScenePack::Light::SPOT ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
        m_Light.Attenuation0 = record.attenconst();
        m_Light.Attenuation1 = record.attenlinear();
        m_Light.Attenuation2 = record.attenquad();
        m_Light.Range = record.range();
        m_ShaderRange = record.range();
        break;
    case ScenePack::Light::DIRECTIONAL:
        m_Light.Type = D3DLIGHT_DIRECTIONAL;
        break;
    }
    m_ExcludedObjects.assign(record.excludedobject().begin(), record.excludedobject().end());
}

void Light::UpdateWorldMatrix(const D3DXMATRIX& parentWorld)
{
    // A disabled light keeps its last matrix, position and direction.
    if (!m_Enabled)
        return;
    Object::UpdateWorldMatrix(parentWorld);
    m_Light.Position = {m_World._41, m_World._42, m_World._43};
    // The light shines along its local negative Z axis: an identity matrix gives (0, 0, -1).
    m_Light.Direction = {-m_World._31, -m_World._32, -m_World._33};
}

LightList::~LightList()
{
    // Without this the state manager would keep a pointer to a destroyed list.
    if (m_StateManager->m_CurrentLightList == this)
        m_StateManager->m_CurrentLightList = nullptr;
}

void LightList::Add(Light* light)
{
    m_Lights.push_back(light);
    // Numbers the enabled lights without gaps: enabled, disabled, enabled gives 0, -1, 1.
    int32_t index = 0;
    for (Light* each : m_Lights)
        each->m_DeviceIndex = each->m_Enabled ? index++ : -1;
}

void LightList::Update()
{
    CStateManager& states = *m_StateManager;
    states.m_CurrentLightList = this;
    if (IDirect3DDevice9* device = states.GetDevice())
        for (DWORD slot = 0; slot < kDeviceSlots; ++slot)
            if (states.m_LightSlots[slot].enabled && SUCCEEDED(device->LightEnable(slot, FALSE)))
            {
                states.m_LightSlots[slot].enabled = 0;
                --states.m_EnabledLightCount;
            }

    m_ActiveLights.clear();
    int32_t slot = 0;
    for (Light* light : m_Lights)
    {
        if (!light->m_Enabled)
            continue;
        CStateManager::CLightSlot& cached = states.m_LightSlots[slot];
        light->m_DeviceIndex = slot;
        const D3DXVECTOR3& position = *light->GetPosition();
        light->m_Light.Position = {position.x, position.y, position.z};
        if (SUCCEEDED(light->m_Device->SetLight(slot, &light->m_Light)))
            cached.light = light->m_Light;
        // A slot still marked enabled was not switched off above and is already counted.
        if (!cached.enabled && SUCCEEDED(light->m_Device->LightEnable(slot, TRUE)))
        {
            cached.enabled = 1;
            ++states.m_EnabledLightCount;
        }
        m_ActiveLights.push_back(light);
        if (++slot == kDeviceSlots)
            break;
    }
}
