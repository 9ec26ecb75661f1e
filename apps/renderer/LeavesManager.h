// Waving leaves: each Leaves object takes one geometry object out of the scene's registry and
// render queue, owns it from then on and draws it itself, with a wind strength drawn from noise
// each frame and the wave parameters handed to its materials' vertex-displacement effect. The
// manager owns them, passes the frame's fog on and draws them farthest first; it must go before
// the scene whose materials and buffers the objects use. Main thread only, inside the frame.
#pragma once

#include "Effects/TechniqueVariables.h"
#include "Scene/RenderQueue.h"
#include "Utils/Timer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <memory>
#include <string>
#include <vector>

class CStateManager;
class GeomObject;
class LeavesManager;
class Scene;

class Leaves : public RenderQueueObject, public RenderQueueObjectPart
{
public:
    explicit Leaves(LeavesManager& owner, CTimer* parent = nullptr);
    // The object taken over has left the scene's registry: it goes with its leaves object.
    ~Leaves() override;
    Leaves(const Leaves&) = delete;
    Leaves& operator=(const Leaves&) = delete;

    int32_t GetPartCount() override { return 1; }
    RenderQueueObjectPart* GetPart(int32_t) override { return this; }
    // Depth: minus the distance from the scene's current camera.
    void UpdateSortKey() override;
    void Render() override;
    static bool DepthLess(const Leaves* left, const Leaves* right) { return left->m_Depth < right->m_Depth; }

    // The frame's wind scale: minimum + (maximum - minimum) x noise at change frequency x time.
    float WindScale();
    GeomObject* Object() const { return m_Object; }
    const std::string& Name() const { return m_Name; }

    // Written by the group's tuning.
    D3DXVECTOR4 m_WaveDistortX{0, 0, 0, 0}, m_WaveDistortY{0, 0, 0, 0}, m_WaveDistortZ{0, 0, 0, 0};
    D3DXVECTOR4 m_WaveDirX{0, 0, 0, 0}, m_WaveDirY{0, 0, 0, 0}, m_WaveSpeed{0, 0, 0, 0};
    D3DXVECTOR4 m_LightingWaveScale{0, 0, 0, 0}, m_LightingScaleBias{0, 0, 0, 0}; // stored, not drawn
    float m_WaveFrequency = 1;
    float m_WindMaxScale = 1, m_WindMinScale = 1, m_WindChangeFrequency = 0;
    bool m_EnableLighting = false; // stored, not drawn
    bool m_SettingsChanged = true;

    // Recomputed by every draw.
    D3DXVECTOR4 m_ScaledDistortX{0, 0, 0, 0}, m_ScaledDistortY{0, 0, 0, 0}, m_ScaledDistortZ{0, 0, 0, 0};

private:
    friend class LeavesManager;
    static constexpr size_t kWaveVariableCount = 6;
    void SetEffectVariables();

    LeavesManager& m_Owner;
    CStateManager* m_States;
    bool m_Ready = false;
    CLocalTimer m_Clock;
    Scene* m_Scene = nullptr;
    GeomObject* m_Object = nullptr;
    std::string m_Name;
    std::vector<CTechniqueVariables<kWaveVariableCount>> m_WaveVariables; // one per mesh of the object
};

class LeavesManager
{
public:
    explicit LeavesManager(Scene& scene) : m_Scene(scene) {}

    // Takes the named geometry object over; null (logged) when there is none or it has no meshes.
    Leaves* AddObject(const std::string& name);
    // Stores the frame's fog and gives every object the matching render-state overrides.
    void SetFog(D3DCOLOR colour, int32_t mode, float density, float start, float end);
    // Blend states, then every object farthest first.
    void Draw();

    const std::vector<std::unique_ptr<Leaves>>& Objects() const { return m_Leaves; }

private:
    Scene& m_Scene;
    D3DCOLOR m_FogColour = 0;
    int32_t m_FogMode = 0;
    float m_FogDensity = 0, m_FogStart = 0, m_FogEnd = 0;
    std::vector<std::unique_ptr<Leaves>> m_Leaves; // creation order until the first draw
};
