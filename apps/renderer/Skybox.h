// The sky: a scene of its own whose "Skybox..." objects are drawn before the main scene at the
// far end of the depth range, without fog or depth writes, with clamped textures made at their
// stored size with one mip level. The pack's other objects stay in the sky scene's own queue,
// which is never drawn. The queue points into the scene, so both live and die together.
// Main thread only.
#pragma once

#include "Graphics/Map.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.h"

#include <d3dx9math.h>

#include <cstring>
#include <memory>
#include <string>

class Camera;

class CSkybox
{
public:
    explicit CSkybox(IDirect3DDevice9* device) : m_Scene(std::make_unique<Scene>(device)) {}

    // The loading steps of the pack (0 when it is missing); the load then uses the parse.
    int32_t Parse(const std::string& fileName) { return m_Scene->ParseScenePack(fileName); }
    // Loads the pack and takes the sky's parts over; the size modifier is restored afterwards.
    void Load(const std::string& fileName, Scene::CLoadingProgressHandler* progress,
              Map::CTextureSizeModifier* sizeModifier);
    // The sky seen from the camera; the projection of the state cache is restored.
    void Draw(Camera& camera, IDirect3DDevice9* device);

    // Every vertex gets the clip-space z 0.99999899 and w its view depth: however large the box,
    // nothing at a view depth of 0.99999899 or more is clipped by the near or the far plane.
    static D3DXMATRIX ProjectionOf(const D3DXMATRIX& projection)
    {
        D3DXMATRIX skybox = projection;
        skybox._33 = 0;
        const DWORD farDepthBits = 0x3F7FFFEF;
        memcpy(&skybox._43, &farDepthBits, sizeof(float));
        return skybox;
    }

    Scene& GetScene() { return *m_Scene; }
    const RenderQueue& GetRenderQueue() const { return m_RenderQueue; }

private:
    std::unique_ptr<Scene> m_Scene;
    RenderQueue m_RenderQueue; // parts of the sky scene's "Skybox..." objects
};
