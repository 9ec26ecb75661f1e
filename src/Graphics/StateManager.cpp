/*
 * Stands between the renderer and the Direct3D device and sends it only the states that changed.
 * Changes go into three caches (render, texture-stage and sampler states) and wait there until a
 * draw or a clear passes through SendStates. PushStates and PopStates bracket changes by logging
 * old values, not by copying tables. Transforms and the material are compared and sent at once.
 * SetDevice and a successful ResetDevice write the default table, so that cache and device agree
 * again. The manager also tells registered objects of a device loss and counts the memory of
 * textures and buffers.
 */
#include "Graphics/StateManager.h"

#include "Graphics/DeviceObject.h"
#include "Utils/ErrorText.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"

#include <d3dx9math.h>

#include <algorithm>
#include <cstring>

IDirect3DTexture9* g_LogoTexture = nullptr;

namespace
{
// Float states travel as DWORDs, so the tables hold the bit pattern of the float, not its
// converted value.
constexpr DWORD kOne = 0x3F800000;       // 1.0f
constexpr DWORD kSixtyFour = 0x42800000; // 64.0f

struct CStateDefault
{
    DWORD state;
    DWORD value;
};

// The values the cache and the device hold after SetDevice and after every reset, all sent so
// that the device holds what the cache believes. Each is the device's documented default
// (FOGSTART 0.0, POINTSCALE_B and _C 0.0, POINTSIZE_MAX 64.0, MAXANISOTROPY the integer 1): a
// table that differed would change what the scene draws (point sprites clamped to one pixel,
// anisotropic filtering at the device's maximum).
const CStateDefault kRenderStateDefaults[] = {
    {D3DRS_ZENABLE, 1},
    {D3DRS_FILLMODE, 3},
    {D3DRS_SHADEMODE, 2},
    {D3DRS_ZWRITEENABLE, 1},
    {D3DRS_ALPHATESTENABLE, 0},
    {D3DRS_LASTPIXEL, 1},
    {D3DRS_SRCBLEND, 2},
    {D3DRS_DESTBLEND, 1},
    {D3DRS_CULLMODE, 3},
    {D3DRS_ZFUNC, 4},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, 8},
    {D3DRS_DITHERENABLE, 0},
    {D3DRS_ALPHABLENDENABLE, 0},
    {D3DRS_FOGENABLE, 0},
    {D3DRS_SPECULARENABLE, 0},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, 0},
    {D3DRS_FOGSTART, 0},
    {D3DRS_FOGEND, kOne},
    {D3DRS_FOGDENSITY, kOne},
    {D3DRS_RANGEFOGENABLE, 0},
    {D3DRS_STENCILENABLE, 0},
    {D3DRS_STENCILFAIL, 1},
    {D3DRS_STENCILZFAIL, 1},
    {D3DRS_STENCILPASS, 1},
    {D3DRS_STENCILFUNC, 8},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_WRAP0, 0},
    {D3DRS_WRAP1, 0},
    {D3DRS_WRAP2, 0},
    {D3DRS_WRAP3, 0},
    {D3DRS_WRAP4, 0},
    {D3DRS_WRAP5, 0},
    {D3DRS_WRAP6, 0},
    {D3DRS_WRAP7, 0},
    {D3DRS_CLIPPING, 1},
    {D3DRS_LIGHTING, 1},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, 0},
    {D3DRS_COLORVERTEX, 1},
    {D3DRS_LOCALVIEWER, 1},
    {D3DRS_NORMALIZENORMALS, 0},
    {D3DRS_DIFFUSEMATERIALSOURCE, 1},
    {D3DRS_SPECULARMATERIALSOURCE, 2},
    {D3DRS_AMBIENTMATERIALSOURCE, 0},
    {D3DRS_EMISSIVEMATERIALSOURCE, 0},
    {D3DRS_VERTEXBLEND, 0},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSIZE, kOne},
    {D3DRS_POINTSIZE_MIN, kOne},
    {D3DRS_POINTSPRITEENABLE, 0},
    {D3DRS_POINTSCALEENABLE, 0},
    {D3DRS_POINTSCALE_A, kOne},
    {D3DRS_POINTSCALE_B, 0},
    {D3DRS_POINTSCALE_C, 0},
    {D3DRS_MULTISAMPLEANTIALIAS, 1},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_PATCHEDGESTYLE, 0},
    {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE},
    {D3DRS_POINTSIZE_MAX, kSixtyFour},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, 0},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_TWEENFACTOR, 0},
    {D3DRS_BLENDOP, 1},
    {D3DRS_DEPTHBIAS, 0},
    // The later states at the device's own defaults: a cache entry the device was never told
    // about (BLENDFACTOR 0 against the device's 0xFFFFFFFF, a scissor test left on before a
    // reset) would make a real change look redundant.
    {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
    {D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR},
    {D3DRS_SCISSORTESTENABLE, 0},
    {D3DRS_SLOPESCALEDEPTHBIAS, 0},
    {D3DRS_ANTIALIASEDLINEENABLE, 0},
    {D3DRS_MINTESSELLATIONLEVEL, kOne},
    {D3DRS_MAXTESSELLATIONLEVEL, kOne},
    {D3DRS_ADAPTIVETESS_X, 0},
    {D3DRS_ADAPTIVETESS_Y, 0},
    {D3DRS_ADAPTIVETESS_Z, kOne},
    {D3DRS_ADAPTIVETESS_W, 0},
    {D3DRS_ENABLEADAPTIVETESSELLATION, 0},
    {D3DRS_TWOSIDEDSTENCILMODE, 0},
    {D3DRS_CCW_STENCILFAIL, 1},
    {D3DRS_CCW_STENCILZFAIL, 1},
    {D3DRS_CCW_STENCILPASS, 1},
    {D3DRS_CCW_STENCILFUNC, 8},
    {D3DRS_COLORWRITEENABLE1, 0xF},
    {D3DRS_COLORWRITEENABLE2, 0xF},
    {D3DRS_COLORWRITEENABLE3, 0xF},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    {D3DRS_SRGBWRITEENABLE, 0},
    {D3DRS_WRAP8, 0},
    {D3DRS_WRAP9, 0},
    {D3DRS_WRAP10, 0},
    {D3DRS_WRAP11, 0},
    {D3DRS_WRAP12, 0},
    {D3DRS_WRAP13, 0},
    {D3DRS_WRAP14, 0},
    {D3DRS_WRAP15, 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, 0},
    {D3DRS_SRCBLENDALPHA, 2},
    {D3DRS_DESTBLENDALPHA, 1},
    {D3DRS_BLENDOPALPHA, 1},
};

struct CStageDefault
{
    DWORD type;
    DWORD firstStage;  // stage 0
    DWORD otherStages; // stages 1 to 7
};

// TEXCOORDINDEX is the stage's own number and is written apart.
const CStageDefault kStageStateDefaults[] = {
    {D3DTSS_COLOROP, 4, 1},
    {D3DTSS_COLORARG1, 2, 2},
    {D3DTSS_COLORARG2, 1, 1},
    {D3DTSS_ALPHAOP, 2, 1},
    {D3DTSS_ALPHAARG1, 2, 2},
    {D3DTSS_ALPHAARG2, 1, 1},
    {D3DTSS_BUMPENVMAT00, 0, 0},
    {D3DTSS_BUMPENVMAT01, 0, 0},
    {D3DTSS_BUMPENVMAT10, 0, 0},
    {D3DTSS_BUMPENVMAT11, 0, 0},
    {D3DTSS_BUMPENVLSCALE, 0, 0},
    {D3DTSS_BUMPENVLOFFSET, 0, 0},
    {D3DTSS_TEXTURETRANSFORMFLAGS, 0, 0},
    {D3DTSS_COLORARG0, 1, 1},
    {D3DTSS_ALPHAARG0, 1, 1},
    {D3DTSS_RESULTARG, 1, 1},
    {D3DTSS_CONSTANT, 0, 0},
};

const CStateDefault kSamplerStateDefaults[] = {
    {D3DSAMP_ADDRESSU, 1},         {D3DSAMP_ADDRESSV, 1},      {D3DSAMP_ADDRESSW, 1},
    {D3DSAMP_BORDERCOLOR, 0},      {D3DSAMP_MAGFILTER, 1},     {D3DSAMP_MINFILTER, 1},
    {D3DSAMP_MIPFILTER, 0},        {D3DSAMP_MIPMAPLODBIAS, 0}, {D3DSAMP_MAXMIPLEVEL, 0},
    {D3DSAMP_MAXANISOTROPY, 1},    {D3DSAMP_SRGBTEXTURE, 0},   {D3DSAMP_ELEMENTINDEX, 0},
    {D3DSAMP_DMAPOFFSET, 0},
};

struct CFormatSize
{
    D3DFORMAT format;
    uint32_t bytesPerPixel;
};

const CFormatSize kFormatSizes[] = {
    {D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_D24S8, 4},    {D3DFMT_D24X8, 4}, {D3DFMT_G16R16F, 4},
    {D3DFMT_R5G6B5, 2},   {D3DFMT_A1R5G5B5, 2}, {D3DFMT_A4R4G4B4, 2}, {D3DFMT_R16F, 2},
};

// Compressed formats store blocks of 4 x 4 pixels, 8 bytes each for DXT1 and 16 for the others. A
// 256 x 256 level has 65536 pixels: 4096 blocks and 32768 bytes as DXT1, 65536 bytes as DXT5,
// 262144 bytes as A8R8G8B8.
uint32_t GetLevelMemorySize(const D3DSURFACE_DESC& level)
{
    const uint32_t pixels = level.Width * level.Height;
    switch (level.Format)
    {
    case D3DFMT_DXT1:
        return pixels / 16 * 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return pixels;
    default:
        return pixels * GetFormatBytesPerPixel(level.Format);
    }
}

// Sum over the levels of a texture or of one cube face; GetDesc reads one level's description.
template <class TTexture, class TGetDesc> uint32_t SumLevels(TTexture* texture, TGetDesc getDesc)
{
    if (!texture)
        return 0;
    uint32_t bytes = 0;
    D3DSURFACE_DESC level;
    for (DWORD index = 0; index < texture->GetLevelCount(); ++index)
        if (SUCCEEDED(getDesc(index, &level)))
            bytes += GetLevelMemorySize(level);
    return bytes;
}

} // namespace

// An uncompressed format missing from the table gives 0, so its textures add nothing to the memory
// totals.
uint32_t GetFormatBytesPerPixel(D3DFORMAT format)
{
    for (const CFormatSize& entry : kFormatSizes)
        if (entry.format == format)
            return entry.bytesPerPixel;
    return 0;
}

uint32_t GetTextureMemorySize(IDirect3DTexture9* texture)
{
    return SumLevels(texture, [texture](DWORD level, D3DSURFACE_DESC* desc)
                     { return texture->GetLevelDesc(level, desc); });
}

uint32_t GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture)
{
    return SumLevels(texture, [texture](DWORD level, D3DSURFACE_DESC* desc)
                     { return texture->GetLevelDesc(level, desc); }) *
           6;
}

// ---------------------------------------------------------------------------------------------
// The cached tables

CStateManager::CStateCache::CStateCache(size_t count, Send send)
    : m_Count(count), m_Send(send), m_Values(count, 0), m_DeviceValues(count, 0), m_IsPending(count, 0),
      m_Changed(kLevelCount * count, 0), m_Log(kLevelCount * count)
{
    m_Pending.reserve(count); // each entry at most once: never grows past this
}

// Only the first change of an entry within a level logs the old value; later ones overwrite the
// value alone. With 5 cached, changes to 7 and then 9 log 5 once, and RestoreLevel brings back 5.
// Nothing is compared with the device here.
void CStateManager::CStateCache::Change(size_t level, size_t index, DWORD value)
{
    uint8_t& changed = m_Changed[level * m_Count + index];
    if (!changed)
    {
        changed = 1;
        // Each level owns a slice of m_Count log entries, and the changed flag admits an index
        // once, so the slice cannot overflow.
        m_Log[level * m_Count + m_LogSize[level]++] = {static_cast<uint32_t>(index), m_Values[index]};
    }
    Take(index, value);
}

// Sets the value and queues the index once, however often it changes before the next draw.
// RestoreLevel calls this and not Change, since a restore returns to what the outer level already
// had and needs no log entry there.
void CStateManager::CStateCache::Take(size_t index, DWORD value)
{
    m_Values[index] = value;
    if (!m_IsPending[index])
    {
        m_IsPending[index] = 1;
        m_Pending.push_back(static_cast<uint32_t>(index));
    }
}

// Sends at once and sets both copies. An index still queued from an earlier change stays in the
// queue, and SendChanges passes over it if the copies still agree. The level logs are not touched,
// so a pop after a reset still brings back the values logged before it.
void CStateManager::CStateCache::Force(CStateManager& owner, size_t index, DWORD value)
{
    (owner.*m_Send)(index, value); // the device's result is ignored: the cache takes the value
    m_Values[index] = m_DeviceValues[index] = value;
}

// The level's log holds each index once, so the order of the walk does not matter and the cost
// follows the number of changes. The flag is cleared also where the value is back already, because
// a flag left set keeps Change from logging.
void CStateManager::CStateCache::RestoreLevel(size_t level)
{
    for (size_t entry = 0; entry < m_LogSize[level]; ++entry)
    {
        const CChange& change = m_Log[level * m_Count + entry];
        m_Changed[level * m_Count + change.index] = 0;
        if (m_Values[change.index] != change.oldValue)
            Take(change.index, change.oldValue);
    }
}

// Compares with the last value the device was given, so a state switched 0, 1, 0 between two draws
// costs no call. The number of calls made goes into the total kept by SendStates.
size_t CStateManager::CStateCache::SendChanges(CStateManager& owner)
{
    size_t sent = 0;
    for (const uint32_t index : m_Pending)
    {
        m_IsPending[index] = 0;
        if (m_Values[index] == m_DeviceValues[index])
            continue; // set and restored, or set back, since the last draw
        (owner.*m_Send)(index, m_Values[index]);
        m_DeviceValues[index] = m_Values[index];
        ++sent;
    }
    m_Pending.clear();
    return sent;
}

// ---------------------------------------------------------------------------------------------
// The manager

CStateManager* CStateManager::Instance()
{
    // Allocated and never freed, so it is still there for destructors of static objects that run
    // at exit.
    static CStateManager* const instance = new CStateManager();
    return instance;
}

void CStateManager::Destroy(CStateManager* manager)
{
    if (manager == Instance())
    {
        CLog::Print(&g_MainLog, "CStateManager: the process-wide instance is never destroyed\n");
        return;
    }
    delete manager;
}

CStateManager::CStateManager()
    : m_RenderStates(kRenderStateCount, &CStateManager::SendRenderState),
      m_StageStates(kStageCount * kStageStateCount, &CStateManager::SendStageState),
      m_SamplerStates(kStageCount * kSamplerStateCount, &CStateManager::SendSamplerState)
{
}

void CStateManager::SendRenderState(size_t index, DWORD value)
{
    m_Device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(index), value);
}

// The flat index is stage * kStageStateCount + type, so division gives the stage and the remainder
// the type: 2 * kStageStateCount + D3DTSS_COLOROP is COLOROP of stage 2. Sampler states are packed
// the same way.
void CStateManager::SendStageState(size_t index, DWORD value)
{
    m_Device->SetTextureStageState(index / kStageStateCount,
                                   static_cast<D3DTEXTURESTAGESTATETYPE>(index % kStageStateCount), value);
}

void CStateManager::SendSamplerState(size_t index, DWORD value)
{
    m_Device->SetSamplerState(index / kSamplerStateCount,
                              static_cast<D3DSAMPLERSTATETYPE>(index % kSamplerStateCount), value);
}

// Binding a device overwrites the cached states with the defaults, so states are to be set after
// this call. With null the cache is left alone, and draws are refused until a device is bound.
void CStateManager::SetDevice(IDirect3DDevice9* device)
{
    m_Device = device;
    if (device)
        WriteDefaultTable();
}

bool CStateManager::HasDevice(const char* call) const
{
    if (!m_Device)
        m_Failures.Print(&g_MainLog, "CStateManager: %s refused, no device is bound\n", call);
    return m_Device != nullptr;
}

// Brings cache and device to one known point. It sends each entry without comparing, since the
// cache may not match a new or freshly reset device, and it needs a bound device.
void CStateManager::WriteDefaultTable()
{
    // A reset puts the device's transforms back to identity, so the stored matrices no longer
    // prove anything and the next SetTransform is sent even when it repeats the old matrix.
    std::fill(std::begin(m_TransformSent), std::end(m_TransformSent), false);
    m_Material = D3DMATERIAL9{};
    m_Device->SetMaterial(&m_Material);
    m_SentClipPlane = D3DXPLANE(0, 0, 0, 0);
    for (const CStateDefault& entry : kRenderStateDefaults)
        m_RenderStates.Force(*this, entry.state, entry.value);
    for (DWORD stage = 0; stage < kStageCount; ++stage)
    {
        const size_t row = stage * kStageStateCount;
        for (const CStageDefault& entry : kStageStateDefaults)
            m_StageStates.Force(*this, row + entry.type, stage == 0 ? entry.firstStage : entry.otherStages);
        m_StageStates.Force(*this, row + D3DTSS_TEXCOORDINDEX, stage);
        for (const CStateDefault& entry : kSamplerStateDefaults)
            m_SamplerStates.Force(*this, stage * kSamplerStateCount + entry.state, entry.value);
    }
}

void CStateManager::RefuseRenderState(D3DRENDERSTATETYPE state) const
{
    if (HasDevice("SetRenderState"))
        m_Failures.Print(&g_MainLog, "CStateManager: render state %u is outside the cache\n",
                         static_cast<unsigned>(state));
}

void CStateManager::RefuseStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
{
    if (HasDevice("SetTextureStageState"))
        m_Failures.Print(&g_MainLog, "CStateManager: texture stage %lu, state %u is outside the cache\n",
                         static_cast<unsigned long>(stage), static_cast<unsigned>(type));
}

void CStateManager::RefuseSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
    if (HasDevice("SetSamplerState"))
        m_Failures.Print(&g_MainLog, "CStateManager: sampler %lu, state %u is outside the cache\n",
                         static_cast<unsigned long>(sampler), static_cast<unsigned>(type));
}

// Opens a level; no state value is copied. Level 0 is the base, so kLevelCount - 1 pushes can be
// open at once. A refused push opens nothing, and a pop meant for it would close the level around
// it, so nesting must stay within that limit.
void CStateManager::PushStates()
{
    if (m_Level + 1 >= kLevelCount)
    {
        m_Failures.Print(&g_MainLog, "CStateManager: PushStates refused, all %u levels are in use\n",
                         static_cast<unsigned>(kLevelCount));
        return;
    }
    ++m_Level;
    m_RenderStates.ClearLevel(m_Level);
    m_StageStates.ClearLevel(m_Level);
    m_SamplerStates.ClearLevel(m_Level);
}

// Nothing goes to the device here: the old values are queued and the next draw sends those that
// differ.
void CStateManager::PopStates()
{
    if (m_Level == 0)
    {
        m_Failures.Print(&g_MainLog, "CStateManager: PopStates refused at the base level\n");
        return;
    }
    m_RenderStates.RestoreLevel(m_Level);
    m_StageStates.RestoreLevel(m_Level);
    m_SamplerStates.RestoreLevel(m_Level);
    --m_Level;
}

// Waiting states reach the device here, ahead of each draw and clear. A draw made on the device
// directly would run with the states of the last call that came through, so drawing has to use
// these wrappers.
bool CStateManager::SendStates(const char* call)
{
    if (!HasDevice(call))
        return false;
    // Render states first, then texture-stage, then sampler states, as a pop restored them.
    m_SentStateCalls += m_RenderStates.SendChanges(*this);
    m_SentStateCalls += m_StageStates.SendChanges(*this);
    m_SentStateCalls += m_SamplerStates.SendChanges(*this);
    return true;
}

HRESULT CStateManager::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitives)
{
    if (!SendStates("DrawPrimitive"))
        return D3DERR_INVALIDCALL;
    return m_Device->DrawPrimitive(type, startVertex, primitives);
}

HRESULT CStateManager::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertices,
                                            UINT startIndex, UINT primitives)
{
    if (!SendStates("DrawIndexedPrimitive"))
        return D3DERR_INVALIDCALL;
    return m_Device->DrawIndexedPrimitive(type, baseVertex, minIndex, vertices, startIndex, primitives);
}

// Direct3D unbinds stream 0 after a draw from user memory, so the next draw from a vertex buffer
// has to set its stream again, as CPooledQuad::Draw does each time.
HRESULT CStateManager::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices, UINT stride)
{
    if (!SendStates("DrawPrimitiveUP"))
        return D3DERR_INVALIDCALL;
    return m_Device->DrawPrimitiveUP(type, primitives, vertices, stride);
}

HRESULT CStateManager::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                              UINT primitives, const void* indices, D3DFORMAT indexFormat,
                                              const void* vertices, UINT stride)
{
    if (!SendStates("DrawIndexedPrimitiveUP"))
        return D3DERR_INVALIDCALL;
    return m_Device->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, primitives, indices, indexFormat,
                                            vertices, stride);
}

HRESULT CStateManager::Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                             DWORD stencil)
{
    // A clear keeps to the scissor test in force.
    if (!SendStates("Clear"))
        return D3DERR_INVALIDCALL;
    return m_Device->Clear(rectCount, rects, flags, colour, z, stencil);
}

// Maps the sparse transform types to a small array: D3DTS_TEXTURE3 goes to kTexture0Slot + 3 and
// D3DTS_WORLD2 to kWorld1Slot + 1. Types without a slot of their own share the scratch slot.
size_t CStateManager::TransformSlotOf(D3DTRANSFORMSTATETYPE type)
{
    const int value = static_cast<int>(type);
    if (value == D3DTS_VIEW)
        return kViewSlot;
    if (value == D3DTS_PROJECTION)
        return kProjectionSlot;
    if (value == D3DTS_WORLD)
        return kWorldSlot;
    if (value >= D3DTS_WORLD1 && value <= D3DTS_WORLD3)
        return kWorld1Slot + value - D3DTS_WORLD1;
    if (value >= D3DTS_TEXTURE0 && value <= D3DTS_TEXTURE7)
        return kTexture0Slot + value - D3DTS_TEXTURE0;
    return kScratchSlot;
}

const D3DMATRIX& CStateManager::GetTransformSlot(D3DTRANSFORMSTATETYPE type) const
{
    return m_Transforms[TransformSlotOf(type)];
}

// Transforms are not queued like the states: a changed matrix goes to the device at once, and an
// equal one is dropped. The comparison is by bytes, so 0.0 against -0.0 counts as a change and
// costs one more call.
void CStateManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix)
{
    if (!HasDevice("SetTransform"))
        return;
    const size_t slot = TransformSlotOf(type);
    // The scratch slot stands for many types: what it holds says nothing of the device.
    const bool held = slot != kScratchSlot && m_TransformSent[slot];
    if (held && memcmp(&m_Transforms[slot], &matrix, sizeof(matrix)) == 0)
        return;
    m_Transforms[slot] = matrix;
    m_TransformSent[slot] = true;
    m_Device->SetTransform(type, &matrix);
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
        m_ViewProjectionChanged = true;
}

void CStateManager::SetMaterial(const D3DMATERIAL9& material)
{
    if (!HasDevice("SetMaterial") || memcmp(&m_Material, &material, sizeof(material)) == 0)
        return;
    m_Material = material;
    m_Device->SetMaterial(&m_Material);
}

// Sends plane 0 in the space the pipeline expects: world space without a vertex shader, clip space
// with one. True means that a shader was bound while the world plane was in place, so the plane
// was switched; with the plane disabled, without a device or without a shader the answer is false.
bool CStateManager::ApplyClipPlane()
{
    if (!(m_RenderStates.Value(D3DRS_CLIPPLANEENABLE) & 1) || !HasDevice("ApplyClipPlane"))
        return false;
    IDirect3DVertexShader9* shader = nullptr;
    m_Device->GetVertexShader(&shader);
    if (!shader)
    {
        SendClipPlane(m_WorldPlane);
        m_WorldPlaneActive = true;
        return false;
    }
    SafeRelease(shader);
    const bool switched = m_WorldPlaneActive;
    if (m_ViewProjectionChanged)
    {
        UpdateClipSpacePlane();
        m_ViewProjectionChanged = false;
    }
    SendClipPlane(m_ClipSpacePlane);
    m_WorldPlaneActive = false;
    return switched;
}

void CStateManager::SendClipPlane(const D3DXPLANE& plane)
{
    m_Device->SetClipPlane(0, plane);
    m_SentClipPlane = plane;
}

// The order view, then projection matches Direct3D's row vectors. With a product that doubles x,
// the plane x = 1, (1, 0, 0, -1), becomes (0.5, 0, 0, -1), which is zero at x = 2, where that
// plane's points land.
void CStateManager::UpdateClipSpacePlane()
{
    // Vertex shaders clip in clip space: planes go through the inverse transpose.
    D3DXMATRIX viewProjection, inverse, inverseTranspose;
    const D3DXMATRIX view(GetTransformSlot(D3DTS_VIEW)), projection(GetTransformSlot(D3DTS_PROJECTION));
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    if (!D3DXMatrixInverse(&inverse, nullptr, &viewProjection))
    {
        // No space to carry the plane into: the all-zero plane clips nothing.
        m_Failures.Print(&g_MainLog,
                         "CStateManager: the view-projection has no inverse; the clip plane is off\n");
        m_ClipSpacePlane = D3DXPLANE(0, 0, 0, 0);
        return;
    }
    D3DXMatrixTranspose(&inverseTranspose, &inverse);
    D3DXPlaneTransform(&m_ClipSpacePlane, &m_WorldPlane, &inverseTranspose);
}

// Keeps a bare pointer, so an object has to be unregistered before it is destroyed. Objects hear
// of a loss in the order in which they registered.
void CStateManager::Register(CDeviceObject* object)
{
    m_DeviceObjects.push_back(object);
}

void CStateManager::Unregister(CDeviceObject* object)
{
    m_DeviceObjects.erase(std::remove(m_DeviceObjects.begin(), m_DeviceObjects.end(), object),
                          m_DeviceObjects.end());
}

// The size is read again at each step, so an object registered during the walk is told too.
// Unregistering during it would move the later entries down and skip one, so OnLostDevice must not
// do that.
void CStateManager::ReleaseDeviceObjects()
{
    // By index: an object may register another while it lets go of its resources.
    for (size_t index = 0; index < m_DeviceObjects.size(); ++index)
        m_DeviceObjects[index]->OnLostDevice();
}

// Direct3D refuses a reset while default-pool resources are held, so the objects let go first and
// make theirs again when next used. They are released even if the reset then fails; false leaves
// it to the caller to try again.
bool CStateManager::ResetDevice(D3DPRESENT_PARAMETERS& parameters)
{
    if (!HasDevice("ResetDevice"))
        return false;
    ReleaseDeviceObjects();
    const HRESULT result = m_Device->Reset(&parameters);
    if (FAILED(result))
    {
        m_Failures.Print(&g_MainLog, "FAILED to reset device: %s\n", GetErrorText(result));
        Sleep(500);
        return false;
    }
    // The reset has put the device's states back to its defaults, and the cache must follow, or
    // real changes would be taken for redundant.
    WriteDefaultTable();
    return true;
}

// D3DX may correct the size to what the device can do, which is why CRenderToTexture reads the
// level's real size afterwards; the memory counted is that of the real texture as well.
HRESULT CStateManager::CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format,
                                                 IDirect3DTexture9** texture)
{
    const HRESULT result = D3DXCreateTexture(m_Device, width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                             D3DPOOL_DEFAULT, texture);
    if (SUCCEEDED(result))
        m_VideoMemory.Add(&CVideoMemory::createdTextures, GetTextureMemorySize(*texture));
    return result;
}

// D3DX_DEFAULT_NONPOW2 keeps the image's own size instead of rounding it to powers of two. The
// managed pool keeps the texture through a reset, so it needs no release on device loss.
HRESULT CStateManager::LoadLogoTexture(D3DXIMAGE_INFO* info)
{
    const HRESULT result = D3DXCreateTextureFromFileExA(
        m_Device, "logo.jpg", D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, info, nullptr, &g_LogoTexture);
    if (SUCCEEDED(result))
        m_VideoMemory.Add(&CVideoMemory::loadedTextures, GetTextureMemorySize(g_LogoTexture));
    return result;
}

void CStateManager::SubtractVertexBufferMemory(uint32_t bytes)
{
    Instance()->m_VideoMemory.Subtract(&CVideoMemory::vertexBuffers, bytes);
}

void CStateManager::SubtractIndexBufferMemory(uint32_t bytes)
{
    Instance()->m_VideoMemory.Subtract(&CVideoMemory::indexBuffers, bytes);
}
