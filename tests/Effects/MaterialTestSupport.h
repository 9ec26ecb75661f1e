// The materials' fixture: a real device behind the recording one, a scene for the texture cache,
// images of known colours served by name, pack records of materials, and a quad drawn as meshes
// draw (the format set as FVF, no vertex shader, then Material::Apply per pass) and read back.
// The effect manager is made afresh over the program's resources (the built-in catalogue).
#pragma once

#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Graphics/GraphicsTest.h"
#include "Graphics/Map.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "Utils/Storage.h"

#include <d3dx9tex.h>
#include <wrl/client.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

// One pack texture map: its type name, one image name and its coordinate set.
struct CMapRecord
{
    std::string type;
    std::vector<std::string> names;
    int32_t channel = 0;
    int32_t addressModes = 0;
};

// The vertex formats of the test quads, as meshes and particles of the scene have them.
enum class CQuadLayout
{
    kMesh,     // position, normal, two coordinate sets
    kColoured, // position, normal, colour, three coordinate sets (leaves, multimaterials)
    kParticle, // position, coordinates, corner (fireflies)
};

// What the tangent-frame stream holds per vertex.
struct CTangentFrame
{
    float tx, ty, tz, tw;
    float bx, by, bz, bw;
};

constexpr D3DCOLOR kClearColour = 0xFF102030;

class CMaterialTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        EffectManager::Release();
        m_Scene.reset(new Scene(m_Device.get()));
        PrepareScene();
    }

    // Meshes face the viewer in clip space: identity transforms, one white light behind the eye.
    // Also after a device reset, which brings the default states back.
    void PrepareScene()
    {
        const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        m_Manager->SetTransform(D3DTS_WORLD, identity);
        m_Manager->SetTransform(D3DTS_VIEW, identity);
        m_Manager->SetTransform(D3DTS_PROJECTION, identity);
        m_Manager->SetRenderState(D3DRS_AMBIENT, 0);
        m_Manager->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        m_Manager->SetRenderState(D3DRS_FOGENABLE, FALSE);
        EnableLights(1);
    }

    void TearDown() override
    {
        for (int slot = 0; slot < 8; ++slot)
        {
            m_Manager->m_LightSlots[slot] = {};
            m_Device->LightEnable(slot, FALSE);
        }
        m_Manager->m_EnabledLightCount = 0;
        m_Scene.reset();
        EffectManager::Release();
        CGraphicsTest::TearDown();
    }

    // Lights 0 to count - 1: white point lights in front of the quad, as the light list sets them.
    void EnableLights(int count)
    {
        for (int slot = 0; slot < 8; ++slot)
        {
            D3DLIGHT9 light = {};
            light.Type = D3DLIGHT_DIRECTIONAL;
            light.Diffuse = {1, 1, 1, 1};
            light.Specular = {0, 0, 0, 0};
            light.Direction = {0, 0, 1};
            light.Position = {0, 0, -1};
            light.Range = 100;
            light.Attenuation0 = 1;
            m_Manager->m_LightSlots[slot].light = light;
            m_Manager->m_LightSlots[slot].enabled = slot < count ? 1 : 0;
            m_Device->SetLight(slot, &light);
            m_Device->LightEnable(slot, slot < count);
        }
        m_Manager->m_EnabledLightCount = count;
    }

    EffectManager& Effects() { return *EffectManager::Instance(Storage::CMainStorage::GetInstance()); }

    void AddImage(const std::string& name, D3DCOLOR colour)
    {
        ScenePack::TextureImage& image = m_Images.emplace_back();
        image.set_name(name);
        image.set_data(SolidColourPng(m_TestDevice.Device(), colour));
    }

    ImageTable Images() const
    {
        ImageTable table;
        for (const ScenePack::TextureImage& image : m_Images)
            table[image.name()] = &image;
        return table;
    }

    static ScenePack::Material Record(const std::string& name, const std::vector<CMapRecord>& maps,
                                      const std::string& metadata = std::string())
    {
        ScenePack::Material record;
        record.set_name(name);
        const auto colour = [](ScenePack::Color* c, float value)
        {
            c->set_r(value);
            c->set_g(value);
            c->set_b(value);
            c->set_a(1);
        };
        colour(record.mutable_diffuse(), 1);
        colour(record.mutable_ambient(), 1);
        colour(record.mutable_specular(), 0);
        colour(record.mutable_emissive(), 0);
        record.set_power(8);
        if (!metadata.empty())
            record.set_metadata(metadata);
        for (const CMapRecord& map : maps)
        {
            ScenePack::TextureMap* texture = record.add_texturemap();
            texture->set_typename_(map.type);
            texture->set_texcoordchannel(map.channel);
            texture->set_addressmodes(map.addressModes);
            if (map.type == "Environment")
            {
                texture->set_width(4);
                texture->set_height(4);
            }
            for (const std::string& image : map.names)
                texture->add_texture(image);
        }
        return record;
    }

    std::unique_ptr<Material> Make(const ScenePack::Material& record)
    {
        return std::unique_ptr<Material>(Material::ConstructFromPack(record, Images(), *m_Scene));
    }

    // The quad covering the middle of the target, drawn pass by pass as a mesh is; the
    // tangent stream is bound when the material asks for it.
    CPixels DrawQuad(Material& material, CQuadLayout layout = CQuadLayout::kMesh)
    {
        const float corners[4][4] = {{-0.8f, -0.8f, 0, 1}, {-0.8f, 0.8f, 0, 0}, {0.8f, -0.8f, 1, 1}, {0.8f, 0.8f, 1, 0}};
        std::vector<float> vertices;
        DWORD fvf = 0;
        for (const float* c : corners)
        {
            const float x = c[0], y = c[1], u = c[2], v = c[3];
            std::vector<float> vertex;
            switch (layout)
            {
            case CQuadLayout::kMesh:
                fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;
                vertex = {x, y, 0.5f, 0, 0, -1, u, v, u, v};
                break;
            case CQuadLayout::kColoured:
            {
                fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX3;
                float white;
                const uint32_t bits = 0xFFFFFFFF;
                memcpy(&white, &bits, sizeof white);
                vertex = {x, y, 0.5f, 0, 0, -1, white, u, v, u, v, u, v};
                break;
            }
            case CQuadLayout::kParticle:
                fvf = D3DFVF_XYZ | D3DFVF_TEX2;
                vertex = {0, 0, 0.5f, u, v, x, y};
                break;
            }
            vertices.insert(vertices.end(), vertex.begin(), vertex.end());
        }
        const UINT stride = UINT(vertices.size() * sizeof(float) / 4);
        const CTangentFrame frame = {1, 0, 0, 1, 0, 1, 0, 1};
        const CTangentFrame frames[4] = {frame, frame, frame, frame};
        ComPtr<IDirect3DVertexBuffer9> quad, tangents;
        m_Device->CreateVertexBuffer(UINT(vertices.size() * sizeof(float)), 0, 0, D3DPOOL_MANAGED, &quad, nullptr);
        m_Device->CreateVertexBuffer(sizeof frames, 0, 0, D3DPOOL_MANAGED, &tangents, nullptr);
        void* data;
        quad->Lock(0, 0, &data, 0);
        memcpy(data, vertices.data(), vertices.size() * sizeof(float));
        quad->Unlock();
        tangents->Lock(0, 0, &data, 0);
        memcpy(data, frames, sizeof frames);
        tangents->Unlock();

        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1, 0);
        m_Device->BeginScene();
        material.GetEffect();
        const int32_t passes = material.GetPassCount();
        for (int32_t pass = 0; pass < passes; ++pass)
        {
            m_Manager->PushStates();
            m_Device->SetStreamSource(0, quad.Get(), 0, stride);
            m_Device->SetStreamSource(1, material.EffectHasFlaggedPass() ? tangents.Get() : nullptr, 0,
                                      sizeof(CTangentFrame));
            m_Device->SetFVF(fvf);
            m_Device->SetVertexShader(nullptr);
            m_Device->SetPixelShader(nullptr);
            if (SUCCEEDED(material.Apply(m_Device.get(), pass)))
                m_Manager->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
            m_Manager->PopStates();
        }
        m_Device->EndScene();
        m_Device->SetStreamSource(0, nullptr, 0, 0);
        m_Device->SetStreamSource(1, nullptr, 0, 0);
        return m_TestDevice.ReadBackBuffer();
    }

    std::unique_ptr<Scene> m_Scene;
    std::deque<ScenePack::TextureImage> m_Images;
};

inline int Red(uint32_t argb)
{
    return (argb >> 16) & 0xFF;
}
inline int Green(uint32_t argb)
{
    return (argb >> 8) & 0xFF;
}
inline int Blue(uint32_t argb)
{
    return argb & 0xFF;
}
