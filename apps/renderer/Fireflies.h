// Fireflies: clouds of small glowing camera-facing quads, each filling a box centred on a scene
// dummy "Dummy_Firefly<digits>". Positions are made on the CPU once (and again when the count or
// size range changes); all drifting, sizing and blinking happen in the "Fireflies" effect's
// vertex shader, driven by the variables set here from the tuning values under "Fireflies." +
// the dummy's name. The sprite texture is shared and owned by the application. Main thread only.
#pragma once

#include "Effects/Effect.h"
#include "Effects/EffectUpdateManager.h"
#include "Graphics/BufferManager.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Camera;
class Scene;
class TuningControl;

// One box of fireflies and its pooled buffers: four vertices (position, sprite corner, offset in
// view space) and six 32-bit indices a firefly.
class FireflyArea
{
public:
    static constexpr uint32_t kVertexFormat = D3DFVF_XYZ | D3DFVF_TEX2;
    static constexpr uint32_t kVertexBytes = 28;

    FireflyArea(const D3DXVECTOR3& min, const D3DXVECTOR3& max);

    // False when every corner of the box lies behind one of the camera's frustum planes (which
    // it stores on the camera); conservative for boxes that straddle planes outside the frustum.
    bool IsVisible(Camera& camera);
    // Refills the buffers when the positions changed, then one indexed draw; nothing for an
    // empty or invisible area, or when the buffers cannot be made (then it stays dirty).
    void Render(Camera& camera, IDirect3DDevice9* device);
    // Buffers for the positions; they grow and never shrink.
    void EnsureBuffers();
    // Each firefly a square turned by a random angle and scaled within the size spread.
    void FillVertices();
    // n positions drawn uniformly inside the box (z, then y, then x for each).
    void Generate(int count, float spread);

    D3DXVECTOR3 min, max;
    D3DXVECTOR3 corners[8];
    std::vector<D3DXVECTOR3> positions;
    CVertexBufferManager::CRangePtr vertexBuffer;
    CIndexBufferManager::CRangePtr indexBuffer;
    uint32_t capacity = 0;
    bool buffersDirty = true;
    float sizeSpread = 0;

private:
    void FillIndices();
};

class CFireflies : public EffectUpdateObserver
{
public:
    // The largest count of one area: 24 bytes of indices a firefly stay within 32-bit sizes.
    static constexpr int kMaxFireflies = 262144;

    CFireflies();
    ~CFireflies() override;

    // Takes the private copy of the fireflies effect when there is one.
    void OnEffectUpdate(std::shared_ptr<Effect> effect) override;
    // Creates the missing values under the prefix and binds every group of them.
    void RegisterTuning(TuningControl& tuning, const std::string& prefix);
    void UpdateEffectVariables();
    // The frame: positions when dirty, then the swarm drawn through the effect (nothing
    // without it, logged once).
    void Render(Camera& camera, IDirect3DDevice9* device);
    void AddArea(const D3DXVECTOR3& min, const D3DXVECTOR3& max);
    void SetTexture(IDirect3DTexture9* texture) { m_Texture = texture; }

    const std::vector<FireflyArea>& GetAreas() const { return m_Areas; }
    std::vector<FireflyArea>& Areas() { return m_Areas; }
    bool AreasDirty() const { return m_AreasDirty; }
    float GetSizeMid() const { return m_SizeMid; }
    float GetSizeSpread() const { return m_SizeSpread; }
    int GetNumMin() const { return m_NumMin; }
    int GetNumMax() const { return m_NumMax; }
    const D3DXVECTOR4& GetMotion() const { return m_Motion; }
    const D3DXVECTOR4& GetStrength() const { return m_Strength; }
    const D3DXCOLOR& GetColour() const { return m_Colour; }
    const D3DXVECTOR4& GetBlink() const { return m_Blink; }
    CLocalTimer& Clock() { return m_Clock; }

private:
    void SetCounts(float numMin, float numMax);
    void GenerateAreas();
    void SetVector(const char* name, const D3DXVECTOR4& value);
    // Texture, the state cache's view and projection, eye and clock.
    void SetFrameVariables(const Camera& camera);

    std::vector<FireflyArea> m_Areas;
    bool m_AreasDirty = true;
    IDirect3DTexture9* m_Texture = nullptr; // shared; not released here
    bool m_EffectLoaded = false;
    Effect m_Effect;       // private copy of the fireflies effect
    Technique m_Technique; // its first technique, with variables of its own
    CLogOnce m_DrawFailures;
    CLocalTimer m_Clock;
    float m_SizeMid = 0;
    float m_SizeSpread = 0;
    D3DXVECTOR4 m_Motion = D3DXVECTOR4(0, 0, 0, 0);   // size mid, speed, scale 1, scale 2
    D3DXVECTOR4 m_Strength = D3DXVECTOR4(0, 0, 0, 0); // strength 1, strength 2, 0, 0
    D3DXCOLOR m_Colour = D3DXCOLOR(1, 1, 1, 1);
    D3DXVECTOR4 m_Blink = D3DXVECTOR4(0, 0, 0, 0); // amplitude, bias, coordinate scale, speed
    int m_NumMin = 0;
    int m_NumMax = 0;
    std::string m_Name; // the tuning prefix, for messages
};

// The sprite "Firefly.tga" through the main storage, counted in the state cache's texture
// memory; null when the file is missing or D3DX cannot read it.
IDirect3DTexture9* LoadFireflyTexture(IDirect3DDevice9* device);
// Takes the texture's size out of the counters and releases it; null is ignored.
void ReleaseFireflyTexture(IDirect3DTexture9* texture);
// One swarm per geometry object named "Dummy_Firefly<digits>", in name order: its box centred
// on the dummy, further dummies starting from the first one's values (the blink excepted).
std::vector<std::unique_ptr<CFireflies>> CreateFireflies(const Scene& scene, TuningControl& tuning,
                                                         IDirect3DTexture9* texture);
