// Lights: scene objects that carry one fixed-function light record (point, spot or directional,
// shining along local -Z), and the scene's light list that hands the first eight enabled lights
// to the device every frame through the state cache's light slots. Lights are owned by the
// scene's registry; the list holds plain pointers. Main thread only.
#pragma once

#include "Scene/Object.h"

#include <d3d9.h>

#include <string>
#include <vector>

class CStateManager;

class Light : public Object
{
public:
    explicit Light(const ScenePack::Light& record);

    int32_t GetType() const override { return kLightKind; }
    // A disabled light stands still; an enabled one takes its position and direction from the
    // world matrix.
    void UpdateWorldMatrix(const D3DXMATRIX& parentWorld) override;

    D3DLIGHT9 m_Light = {};
    bool m_Enabled = false;                     // set when the scene registers the light
    int32_t m_DeviceIndex = 0;                  // device slot of this frame, -1 when disabled
    IDirect3DDevice9* m_Device = nullptr;       // the scene's; not owned
    std::vector<std::string> m_ExcludedObjects; // objects this light does not light
    CStateManager* m_StateManager;
    float m_ShaderAttenuationSmooth = 0; // read by the materials' attenuation constants
    float m_ShaderRange = 0;             // the range of the shaders and of the light-range test
};

class LightList
{
public:
    static constexpr int32_t kDeviceSlots = 8;

    explicit LightList(CStateManager* stateManager) : m_StateManager(stateManager) {}
    LightList(const LightList&) = delete;
    LightList& operator=(const LightList&) = delete;
    // The state cache no longer points to a list that is gone.
    ~LightList();

    // Appends, then numbers the enabled lights in order (-1 for disabled ones).
    void Add(Light* light);
    // Publishes the list, switches every device light off, then sets and enables the first
    // eight enabled lights.
    void Update();

    const std::vector<Light*>& GetLights() const { return m_Lights; }
    const std::vector<Light*>& GetActiveLights() const { return m_ActiveLights; }

private:
    std::vector<Light*> m_Lights;       // registration order; not owned
    std::vector<Light*> m_ActiveLights; // handed to the device this frame
    CStateManager* m_StateManager;
};
