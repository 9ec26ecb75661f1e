// The device-state cache: the one object through which rendering sets render, texture-stage and
// sampler states, transforms, the material and the clip plane, draws, and resets the device. It
// keeps a shadow copy of every cached state (never read back). States are sent lazily: a set or
// a pop only records the value the next draw is to see, and each draw first sends the values
// that differ from what the device was last sent, so a state set for one draw and restored
// after it costs nothing on the device. Changes are recorded per push level, so a pop restores
// exactly what was changed. One process-wide instance, created on first use and never destroyed
// (separate ones may be made and destroyed); main thread only. Callers must not set these states
// on the device directly, nor draw past the cache: the device would fall out of step.
#pragma once

#include "Utils/Log.h"

#include <d3d9.h>
#include <d3dx9tex.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class CDeviceObject;
class LightList;

// The logo texture of the loading screen; the application framework draws and releases it.
extern IDirect3DTexture9* g_LogoTexture;

// Bytes per pixel for memory estimates; 0 for the formats the estimates do not know.
uint32_t GetFormatBytesPerPixel(D3DFORMAT format);
// Estimated bytes of all levels of a texture (of one face times 6 for a cube); 0 for null.
uint32_t GetTextureMemorySize(IDirect3DTexture9* texture);
uint32_t GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture);

class CStateManager
{
public:
    static constexpr size_t kLevelCount = 11; // the base level and at most 10 open pushes
    static constexpr size_t kRenderStateCount = 210;
    static constexpr size_t kStageCount = 8;
    static constexpr size_t kStageStateCount = 33;
    static constexpr size_t kSamplerStateCount = 14;

    // Byte counts fed by every creator of textures and buffers.
    struct CVideoMemory
    {
        uint32_t total = 0;
        uint32_t vertexBuffers = 0;
        uint32_t indexBuffers = 0;
        uint32_t loadedTextures = 0;
        uint32_t createdTextures = 0;

        // Moves a size into or out of one counter and the total.
        void Add(uint32_t CVideoMemory::*counter, uint32_t bytes)
        {
            total += bytes;
            this->*counter += bytes;
        }
        void Subtract(uint32_t CVideoMemory::*counter, uint32_t bytes)
        {
            total -= bytes;
            this->*counter -= bytes;
        }
    };

    // What the device was last told about one fixed-function light.
    struct CLightSlot
    {
        uint32_t enabled = 0; // 1 while the device light is enabled
        D3DLIGHT9 light = {};
    };

    static CStateManager* Instance();
    // Frees a manager made apart from the process-wide one (the registered objects stay).
    static void Destroy(CStateManager* manager);

    CStateManager();
    CStateManager(const CStateManager&) = delete;
    CStateManager& operator=(const CStateManager&) = delete;

    // Binds the device and brings it and the cache to the default table. Until a device is
    // bound, the setters, ApplyClipPlane and ResetDevice are refused with a log line. Every
    // refusal and failure of this cache is logged once for each cause, however often it recurs.
    void SetDevice(IDirect3DDevice9* device);
    IDirect3DDevice9* GetDevice() const { return m_Device; }

    // Float states are passed as their bit patterns. Out-of-range numbers are refused and logged.
    // The value reaches the device with the next draw, when it differs from the device's.
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
    {
        if (m_Device && size_t(state) < kRenderStateCount)
            Record(m_RenderStates, state, value);
        else
            RefuseRenderState(state);
    }
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
    {
        if (m_Device && stage < kStageCount && size_t(type) < kStageStateCount)
            Record(m_StageStates, stage * kStageStateCount + type, value);
        else
            RefuseStageState(stage, type);
    }
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
    {
        if (m_Device && sampler < kStageCount && size_t(type) < kSamplerStateCount)
            Record(m_SamplerStates, sampler * kSamplerStateCount + type, value);
        else
            RefuseSamplerState(sampler, type);
    }
    // The value the next draw sees; 0 outside the cache.
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const
    {
        return size_t(state) < kRenderStateCount ? m_RenderStates.Value(state) : 0;
    }

    void PushStates();
    void PopStates();

    // The device's draws and clear, each after the states that differ from the device's are sent.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitives);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertices,
                                 UINT startIndex, UINT primitives);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices, UINT stride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitives,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride);
    HRESULT Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil);

    // Render, texture-stage and sampler state calls made that never reached the device.
    uint64_t GetDroppedCalls() const { return m_StateCalls - m_SentStateCalls; }

    // The cached matrix of a transform type; types without a slot share a scratch matrix.
    const D3DMATRIX& GetTransformSlot(D3DTRANSFORMSTATETYPE type) const;
    // Sent unless the device holds this matrix already.
    void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix);

    // The fixed-function material: sent unless the device holds it already; read from the cache.
    void SetMaterial(const D3DMATERIAL9& material);
    const D3DMATERIAL9& GetMaterial() const { return m_Material; }

    // Sends clip plane 0 in the space the current vertex processing needs; true exactly when
    // this call switched the device from the world-space plane to the clip-space plane. A
    // view-projection without an inverse turns the clip-space plane off.
    bool ApplyClipPlane();
    // What the device holds as clip plane 0 (all zero until ApplyClipPlane sends one).
    const D3DXPLANE& GetClipPlane() const { return m_SentClipPlane; }

    // Lets every device object drop its device resources (also the first step of a reset).
    void ReleaseDeviceObjects();
    // Releases the device objects' resources, resets the device and sends the default table
    // again; false (after a 500 ms pause) when the reset failed, to be tried on a later frame.
    bool ResetDevice(D3DPRESENT_PARAMETERS& parameters);

    void Register(CDeviceObject* object);
    void Unregister(CDeviceObject* object);

    // A one-level default-pool render-target texture, counted as a created texture.
    HRESULT CreateRenderTargetTexture(UINT width, UINT height, D3DFORMAT format, IDirect3DTexture9** texture);
    // "logo.jpg" of the current directory into g_LogoTexture, counted as a loaded texture.
    HRESULT LoadLogoTexture(D3DXIMAGE_INFO* info);

    static void SubtractVertexBufferMemory(uint32_t bytes);
    static void SubtractIndexBufferMemory(uint32_t bytes);

    // Updated directly by their users (texture and buffer creators, the lights).
    CVideoMemory m_VideoMemory;
    CLightSlot m_LightSlots[8];
    uint32_t m_EnabledLightCount = 0;
    LightList* m_CurrentLightList = nullptr;

private:
    // One cached table: the values the next draw is to see, the values the device was last sent,
    // the entries changed since the last send, and the change flags and log of each push level.
    class CStateCache
    {
    public:
        using Send = void (CStateManager::*)(size_t index, DWORD value);
        CStateCache(size_t count, Send send);

        // Takes a value for the next draw unless it holds the value already. Logs the first
        // change of an entry per level.
        void Set(size_t level, size_t index, DWORD value)
        {
            if (m_Values[index] != value)
                Change(level, index, value);
        }
        // Sends a value at once and takes it as both the next draw's and the device's, outside
        // the change log.
        void Force(CStateManager& owner, size_t index, DWORD value);
        // Starts a level's empty log; its flags were cleared by its last restore.
        void ClearLevel(size_t level) { m_LogSize[level] = 0; }
        // Puts back the level's logged values and clears its flags.
        void RestoreLevel(size_t level);
        // Sends every changed entry whose value differs from the device's; returns how many.
        size_t SendChanges(CStateManager& owner);
        DWORD Value(size_t index) const { return m_Values[index]; }

    private:
        struct CChange
        {
            uint32_t index;
            DWORD oldValue;
        };
        void Change(size_t level, size_t index, DWORD value);
        void Take(size_t index, DWORD value);

        const size_t m_Count;
        const Send m_Send;
        std::vector<DWORD> m_Values;
        std::vector<DWORD> m_DeviceValues;
        std::vector<uint32_t> m_Pending;  // entries changed since the last send, once each
        std::vector<uint8_t> m_IsPending; // m_Count flags
        std::vector<uint8_t> m_Changed;   // kLevelCount rows of m_Count flags
        std::vector<CChange> m_Log;       // kLevelCount rows of m_Count entries
        size_t m_LogSize[kLevelCount] = {};
    };

    // False, logged, when no device is bound yet: the call is refused.
    bool HasDevice(const char* call) const;
    // Counts the call and records the value for the next draw.
    void Record(CStateCache& cache, size_t index, DWORD value)
    {
        ++m_StateCalls;
        cache.Set(m_Level, index, value);
    }
    // Log why a set was refused: no device bound, or a number outside the cache.
    void RefuseRenderState(D3DRENDERSTATETYPE state) const;
    void RefuseStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    void RefuseSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;
    // Sends what the next draw needs; false (logged) without a device.
    bool SendStates(const char* call);
    void UpdateClipSpacePlane();
    void SendClipPlane(const D3DXPLANE& plane);
    void SendRenderState(size_t index, DWORD value);
    void SendStageState(size_t index, DWORD value);
    void SendSamplerState(size_t index, DWORD value);
    // The defaults into the three tables and the device, and what else the device holds after
    // creation or a reset: the zero material and clip plane, no transform known.
    void WriteDefaultTable();
    static size_t TransformSlotOf(D3DTRANSFORMSTATETYPE type);

    IDirect3DDevice9* m_Device = nullptr; // not owned
    size_t m_Level = 0;
    uint64_t m_StateCalls = 0;
    uint64_t m_SentStateCalls = 0;
    CStateCache m_RenderStates;
    CStateCache m_StageStates;
    CStateCache m_SamplerStates;
    enum : size_t
    {
        kScratchSlot,
        kViewSlot,
        kWorldSlot,
        kProjectionSlot,
        kWorld1Slot,                     // to world 3
        kTexture0Slot = kWorld1Slot + 3, // to texture 7
        kTransformSlotCount = kTexture0Slot + 8
    };
    D3DMATRIX m_Transforms[kTransformSlotCount] = {};
    bool m_TransformSent[kTransformSlotCount] = {}; // the device holds the slot's matrix
    D3DMATERIAL9 m_Material = {};                   // what the device holds
    std::vector<CDeviceObject*> m_DeviceObjects;    // registration order, not owned
    D3DXPLANE m_ClipSpacePlane = {0, 0, 0, 0};
    D3DXPLANE m_WorldPlane = {0, 0, 0, 0};
    D3DXPLANE m_SentClipPlane = {0, 0, 0, 0};
    bool m_ViewProjectionChanged = true;
    bool m_WorldPlaneActive = true; // the device holds the world-space plane
    mutable CLogOnce m_Failures;    // refusals recur on every frame that makes the same call
};
