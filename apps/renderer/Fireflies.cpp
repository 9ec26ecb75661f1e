/*
 * Builds swarms of camera-facing sprites from scene dummies and draws them through private copies
 * of one effect. CreateFireflies declares the tuning values, binds them to a swarm and gives it a
 * box. Tuning callbacks store values in members and push them to the effect; a change of size or
 * count also marks the areas dirty. Render then works down two levels of dirtiness: the swarm
 * draws new positions for its areas, and each visible area refills its buffers from them. The
 * frame variables and the pass must be set before the areas draw.
 */
#include "Fireflies.h"

#include "Effects/EffectManager.h"
#include "Graphics/StateManager.h"
#include "RandomRange.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl.h"

#include <d3dx9tex.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr float kPi = 3.14159265f;
constexpr uint32_t kIndexBytes = 24;   // six 32-bit indices a firefly
// At the limit of 262144 fireflies an area needs 6,291,456 bytes of indices and 29,360,128 bytes
// of vertices.
constexpr uint32_t kVertexBytesEach = 4 * FireflyArea::kVertexBytes;

// The camera of the previous frame, shared by every swarm.
const Camera* g_PreviousCamera = nullptr;

// All four vertices of a firefly carry the same position, and only corner and offset tell them
// apart. The sizes 12 + 8 + 8 give the 28 bytes of a position with two texture coordinate pairs.
struct FireflyVertex
{
    D3DXVECTOR3 position;
    D3DXVECTOR2 corner; // of the sprite texture
    D3DXVECTOR2 offset; // in view space, before the size
};
static_assert(sizeof(FireflyVertex) == FireflyArea::kVertexBytes, "the effect's vertex layout");

// Created with these when absent, in this order.
const std::pair<const char*, float> kDefaults[] = {
    {".FireflySizeMin", 30},  {".FireflySizeMax", 60}, {".Speed", 0.1f},    {".Scale1", 1.0f},
    {".Scale2", 0.001f},      {".Strength1", 200},     {".Strength2", 200}, {".Color.r", 1},
    {".Color.g", 1},          {".Color.b", 1},         {".Color.a", 1},     {".NumFirefliesMin", 50},
    {".NumFirefliesMax", 150},
};

// The values a further dummy takes from the first one.
const char* const kCopiedSuffixes[] = {".Color.r",        ".Color.g",        ".Color.b", ".Color.a",
                                       ".Size.x",         ".Size.y",         ".Size.z",  ".FireflySizeMin",
                                       ".FireflySizeMax", ".Speed",          ".Scale1",  ".Scale2",
                                       ".Strength1",      ".Strength2",      ".NumFirefliesMin",
                                       ".NumFirefliesMax"};
const std::string kFirstDummy = "Fireflies.Dummy_Firefly01";
} // namespace

// ---- FireflyArea ----

FireflyArea::FireflyArea(const D3DXVECTOR3& min, const D3DXVECTOR3& max) : min(min), max(max)
{
    // Each bit of i picks one axis: 1 for y, 2 for x, 4 for z. Corner 3 is therefore max.x, max.y,
    // min.z.
    for (int i = 0; i < 8; ++i)
        corners[i] = D3DXVECTOR3(i & 2 ? max.x : min.x, i & 1 ? max.y : min.y, i & 4 ? max.z : min.z);
}

void FireflyArea::Generate(int count, float spread)
{
    positions.clear();
    buffersDirty = true;
    sizeSpread = spread;
    for (int i = 0; i < count; ++i)
    {
        const float z = RandomRange(min.z, max.z);
        const float y = RandomRange(min.y, max.y);
        const float x = RandomRange(min.x, max.x);
        // Keeps every stored position inside the box, so the corner test in IsVisible covers all
        // of them. A box whose min exceeds its max on an axis accepts nothing and stays empty, so
        // fewer than count positions can result.
        if (x >= min.x && x <= max.x && y >= min.y && y <= max.y && z >= min.z && z <= max.z)
            positions.emplace_back(x, y, z);
    }
}

bool FireflyArea::IsVisible(Camera& camera)
{
    // View times projection yields planes in world space, the space the corners are in.
    const D3DXMATRIX viewProjection = camera.view * camera.projection;
    ExtractFrustumPlanes(viewProjection, camera.frustumPlanes);
    for (const D3DXPLANE& plane : camera.frustumPlanes)
    {
        // A corner exactly on the plane counts as behind. One corner in front is enough to pass
        // this plane, and the box is rejected only when a single plane has all eight behind it.
        const bool allBehind = std::all_of(std::begin(corners), std::end(corners), [&](const D3DXVECTOR3& c) {
            return plane.a * c.x + plane.b * c.y + plane.c * c.z + plane.d <= 0;
        });
        if (allBehind)
            return false;
    }
    return true;
}

void FireflyArea::EnsureBuffers()
{
    const uint32_t n = uint32_t(positions.size());
    // Buffers made for 100 fireflies are reused for 60. The pointer checks matter as well:
    // capacity is recorded even if a creation failed, so without them a missing buffer would not
    // be asked for again.
    if (n <= capacity && vertexBuffer && indexBuffer)
        return;
    GetIndexManager().CreateIndexBuffer(indexBuffer, kIndexBytes * n, D3DFMT_INDEX32,
                                        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, true, "Fireflies");
    GetVertexManager().CreateVertexBuffer(vertexBuffer, kVertexBytesEach * n, kVertexFormat,
                                          D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "Fireflies");
    capacity = n;
}

void FireflyArea::FillIndices()
{
    auto* indices = static_cast<uint32_t*>(indexBuffer->Lock(true));
    // Steps by the four vertices of a firefly and writes two triangles sharing the diagonal
    // between its second and fourth corners. The second firefly, k = 4, gets 4, 7, 5 and 5, 7, 6.
    // The numbers are relative to this area's own first vertex.
    for (uint32_t k = 0; k < 4 * uint32_t(positions.size()); k += 4, indices += 6)
    {
        indices[0] = k, indices[1] = k + 3, indices[2] = k + 1;
        indices[3] = k + 1, indices[4] = k + 3, indices[5] = k + 2;
    }
}

void FireflyArea::FillVertices()
{
    static const D3DXVECTOR2 kCorners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto* vertex = static_cast<FireflyVertex*>(vertexBuffer->Lock(true));
    const float s = sizeSpread;
    for (const D3DXVECTOR3& p : positions)
    {
        const float angle = float(rand()) * (2 * kPi / 32767.0f);
        // Scales run from 1 - s/2 to 1 + s/2. With sizes 30 to 60 the mid is 45 and the spread
        // 0.667, so the scale lies between 0.667 and 1.333, which times 45 gives 30 to 60 again.
        const float scale = (1 - s / 2) + float(rand()) * (1.0f / 32767.0f) * s;
        for (int i = 0; i < 4; ++i, ++vertex)
        {
            // Quarter turns from the random start angle put the corners on a circle of radius 0.5
            // * scale, so the scale measures the square's diagonal, not its side.
            const float a = angle + float(i) * kPi / 2;
            *vertex = {p, kCorners[i], D3DXVECTOR2(std::cos(a), std::sin(a)) * (0.5f * scale)};
        }
    }
}

void FireflyArea::Render(Camera& camera, IDirect3DDevice9* device)
{
    if (positions.empty() || !IsVisible(camera))
        return;
    if (buffersDirty)
    {
        // The buffers must hold the current count before either fill, since both write for every
        // position without a bounds check.
        EnsureBuffers();
        if (!indexBuffer || !vertexBuffer)
            return;
        FillIndices();
        FillVertices();
        buffersDirty = false;
    }
    vertexBuffer->UpdateVertex();
    indexBuffer->UpdateIndex();
    if (!vertexBuffer->GetBuffer() || !indexBuffer->GetBuffer())
    {
        // The device could not make the buffers: try again with the next frame.
        buffersDirty = true;
        return;
    }
    const UINT n = UINT(positions.size());
    // The ranges are parts of pooled buffers. The vertex offset goes to the stream in bytes, which
    // lets the indices start at 0, while the index offset is divided by 4 because the draw call
    // counts indices. For 100 fireflies it draws 400 vertices as 200 triangles.
    device->SetStreamSource(0, vertexBuffer->GetBuffer(), vertexBuffer->GetOffset(), kVertexBytes);
    device->SetIndices(indexBuffer->GetBuffer());
    CStateManager::Instance()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * n,
                                                    indexBuffer->GetOffset() / sizeof(uint32_t), 2 * n);
}

// ---- CFireflies ----

CFireflies::CFireflies() : m_Clock(GetGlobalTimer())
{
}

CFireflies::~CFireflies() = default;

void CFireflies::OnEffectUpdate(std::shared_ptr<Effect>)
{
    // The argument is ignored and the current effect fetched from the manager, which lets Render
    // call this with null. Without a usable effect the swarm keeps what it had.
    const Effect* effect = EffectManager::Instance(Storage::CMainStorage::GetInstance())->GetFirefliesEffect();
    if (!effect || effect->GetTechniques().empty())
        return;
    // Private copies: the variables set here belong to this swarm alone.
    m_Effect.Assign(*effect);
    m_Technique.Assign(m_Effect.GetTechniques()[0]);
    // Must be set before the next call, which returns at once while it is false.
    m_EffectLoaded = true;
    UpdateEffectVariables();
}

void CFireflies::SetVector(const char* name, const D3DXVECTOR4& value)
{
    m_Technique.SetVectorVariable(name, value.x, value.y, value.z, value.w);
}

void CFireflies::UpdateEffectVariables()
{
    // Tuning callbacks can run before an effect is there. Their values wait in the members, and
    // OnEffectUpdate pushes them once the effect is loaded.
    if (!m_EffectLoaded)
        return;
    SetVector("FireflyParams", m_Motion);
    SetVector("Strength", m_Strength);
    SetVector("Color", D3DXVECTOR4(m_Colour.r, m_Colour.g, m_Colour.b, m_Colour.a));
    SetVector("BlinkParams", m_Blink);
}

void CFireflies::SetFrameVariables(const Camera& camera)
{
    CStateManager* states = CStateManager::Instance();
    // Each variable is looked up and skipped when the effect does not declare it.
    if (EffectVariable* diffuse = m_Technique.FindVariable("Diffuse"))
        diffuse->SetTexture(m_Texture);
    const std::pair<const char*, D3DTRANSFORMSTATETYPE> transforms[] = {{"ViewMatrix", D3DTS_VIEW},
                                                                        {"ProjectionMatrix", D3DTS_PROJECTION}};
    for (const auto& [name, type] : transforms)
    {
        if (EffectVariable* variable = m_Technique.FindVariable(name))
        {
            D3DXMATRIX transposed;
            // View and projection come from the state cache, not from the camera argument, which
            // supplies only the eye position. The cache must therefore already hold this camera's
            // transforms when the swarm is drawn.
            D3DXMatrixTranspose(&transposed, static_cast<const D3DXMATRIX*>(&states->GetTransformSlot(type)));
            variable->SetMatrix(transposed);
        }
    }
    const D3DXVECTOR3& eye = *camera.GetPosition();
    SetVector("EyePosition", D3DXVECTOR4(eye.x, eye.y, eye.z, 0));
    SetVector("Time", D3DXVECTOR4(float(m_Clock.GetTime()), 0, 0, 0));
}

void CFireflies::AddArea(const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    m_Areas.emplace_back(min, max);
    m_AreasDirty = true;
}

void CFireflies::SetCounts(float numMin, float numMax)
{
    const int low = int(numMin), high = int(numMax);
    m_NumMin = std::clamp(low, 0, kMaxFireflies);
    // The upper count is held at or above the lower one, so 80 to 50 becomes 80 to 80.
    // GenerateAreas relies on this: its modulus is then at least 1.
    m_NumMax = std::clamp(high, m_NumMin, kMaxFireflies);
    if (m_NumMin != low || m_NumMax != high)
        CLog::Print(&g_MainLog, "%s: firefly counts %d to %d outside 0 <= min <= max <= %d; %d to %d used\n",
                    m_Name.c_str(), low, high, kMaxFireflies, m_NumMin, m_NumMax);
    m_AreasDirty = true;
}

void CFireflies::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    m_Name = prefix;
    for (const auto& [suffix, value] : kDefaults)
        tuning.DeclareValue(prefix + suffix, value);
    // The spread is baked into the vertices, so a size change needs the areas made again; the mid
    // size is only an effect variable. Like the other callbacks, this one captures the swarm's
    // address, so the swarm must not move while it is bound.
    tuning.Bind2(prefix + ".FireflySizeMin", prefix + ".FireflySizeMax", [this](float a, float b) {
        m_SizeMid = (a + b) / 2;
        // A mid size of 0 leaves nothing to spread.
        m_SizeSpread = m_SizeMid != 0 ? (b - a) / m_SizeMid : 0.0f;
        m_Motion.x = m_SizeMid;
        UpdateEffectVariables();
        m_AreasDirty = true;
    });
    tuning.Bind3(prefix + ".Speed", prefix + ".Scale1", prefix + ".Scale2", [this](float speed, float s1, float s2) {
        // Replaces the whole vector, so the mid size owned by the size callback has to be put back
        // in.
        m_Motion = D3DXVECTOR4(m_SizeMid, speed, s1, s2);
        UpdateEffectVariables();
    });
    tuning.Bind2(prefix + ".Strength1", prefix + ".Strength2", [this](float a, float b) {
        m_Strength = D3DXVECTOR4(a, b, 0, 0);
        UpdateEffectVariables();
    });
    tuning.Bind4(prefix + ".Color.r", prefix + ".Color.g", prefix + ".Color.b", prefix + ".Color.a",
                 [this](float r, float g, float b, float a) {
                     m_Colour = D3DXCOLOR(r, g, b, a);
                     UpdateEffectVariables();
                 });
    tuning.Bind2(prefix + ".NumFirefliesMin", prefix + ".NumFirefliesMax",
                 [this](float low, float high) { SetCounts(low, high); });
    tuning.Bind4(prefix + ".Blink.Amplitude", prefix + ".Blink.Bias", prefix + ".Blink.CoordScale",
                 prefix + ".Blink.Speed", [this](float amplitude, float bias, float scale, float speed) {
                     m_Blink = D3DXVECTOR4(amplitude, bias, scale, speed);
                     UpdateEffectVariables();
                 });
}

void CFireflies::GenerateAreas()
{
    // Both ends are included: 50 to 150 gives 50 + rand() % 101. Each area draws its own count.
    for (FireflyArea& area : m_Areas)
        area.Generate(m_NumMin + rand() % (m_NumMax - m_NumMin + 1), m_SizeSpread);
    m_AreasDirty = false;
}

void CFireflies::Render(Camera& camera, IDirect3DDevice9* device)
{
    if (!m_EffectLoaded)
        OnEffectUpdate(nullptr);
    // Done before the effect check, so the positions are made even while no effect is loaded.
    if (m_AreasDirty)
        GenerateAreas();
    if (&camera != g_PreviousCamera)
    {
        // The noise time restarts only at a camera change, and only after a long run.
        g_PreviousCamera = &camera;
        if (m_Clock.GetTime() > 1000.0)
            m_Clock.SetTime(0);
    }
    if (!m_EffectLoaded)
    {
        m_DrawFailures.Print(&g_MainLog, "%s: no fireflies effect; the swarm is not drawn\n", m_Name.c_str());
        return;
    }
    CStateManager* states = CStateManager::Instance();
    // Keeps the material and pass states from reaching later draws. The return without an effect
    // comes earlier, so every push here meets its pop.
    states->PushStates();
    D3DMATERIAL9 material = {};
    material.Diffuse = material.Ambient = D3DXCOLOR(1, 1, 1, 1);
    material.Power = 1;
    states->SetMaterial(material);
    // Set before the pass is applied, so that the pass works with this frame's values.
    SetFrameVariables(camera);
    m_Technique.ApplyPass(0);
    for (FireflyArea& area : m_Areas)
        area.Render(camera, device);
    states->PopStates();
}

// ---- Set-up ----

IDirect3DTexture9* LoadFireflyTexture(IDirect3DDevice9* device)
{
    Storage::CMainStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile("Firefly.tga");
    if (!file)
        return nullptr;
    std::vector<uint8_t> bytes(file->GetSize());
    // Cut to the bytes really read, so that a short read does not hand the decoder trailing zeros.
    bytes.resize(file->Read(bytes.data(), uint32_t(bytes.size())));
    storage->CloseFile(file);
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileInMemory(device, bytes.data(), UINT(bytes.size()), &texture)))
        return nullptr;
    CStateManager::Instance()->m_VideoMemory.Add(&CStateManager::CVideoMemory::loadedTextures,
                                                 GetTextureMemorySize(texture));
    return texture;
}

void ReleaseFireflyTexture(IDirect3DTexture9* texture)
{
    if (!texture)
        return;
    // The size is taken while the texture still exists, and by the same function that counted it
    // on loading, so the counter balances.
    CStateManager::Instance()->m_VideoMemory.Subtract(&CStateManager::CVideoMemory::loadedTextures,
                                                      GetTextureMemorySize(texture));
    SafeRelease(texture);
}

std::vector<std::unique_ptr<CFireflies>> CreateFireflies(const Scene& scene, TuningControl& tuning,
                                                         IDirect3DTexture9* texture)
{
    static const CPattern dummyName("Dummy_Firefly\\d+");
    std::vector<std::unique_ptr<CFireflies>> swarms;
    for (const auto& [name, object] : scene.GetObjects())
    {
        // The whole name must match: "Dummy_Firefly" without digits is passed over.
        if (object->GetType() != kGeometryKind || !dummyName.FullMatch(name))
            continue;
        const std::string prefix = "Fireflies." + name;
        if (prefix != kFirstDummy)
        {
            // Has to run before RegisterTuning. Declaring keeps a value that already exists, so
            // the first dummy's numbers win over the built-in defaults, and a further dummy's own
            // stored values win over both.
            for (const char* suffix : kCopiedSuffixes)
            {
                const float first = *tuning.DeclareValue(kFirstDummy + suffix, 0);
                tuning.DeclareValue(prefix + suffix, first);
            }
        }
        auto swarm = std::make_unique<CFireflies>();
        swarm->RegisterTuning(tuning, prefix);
        swarm->SetTexture(texture);
        // Full edge lengths, halved around the dummy: 1000 reaches 500 to each side. They are read
        // once here and not bound, so a later change does not resize the box.
        const float sz = *tuning.DeclareValue(prefix + ".Size.z", 1000);
        const float sy = *tuning.DeclareValue(prefix + ".Size.y", 1000);
        const float sx = *tuning.DeclareValue(prefix + ".Size.x", 1000);
        const D3DXVECTOR3 centre = *object->GetPosition(), half(sx / 2, sy / 2, sz / 2);
        swarm->AddArea(centre - half, centre + half);
        swarms.push_back(std::move(swarm));
    }
    return swarms;
}
