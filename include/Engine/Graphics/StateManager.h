// The device-state cache: the one object through which rendering sets render, texture-stage and
// sampler states, transforms and the clip plane, and resets the device. It keeps a shadow copy of
// every cached state (never read back), drops redundant calls and records changes per push level,
// so a pop restores exactly what was changed. One process-wide instance, created on first use and
// never destroyed (separate ones may be made and destroyed); main thread only. Callers must not
// set these states on the device directly: the cache would fall out of step.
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
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    // The cached value (what the device was last sent); 0 outside the cache.
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const
    {
        return size_t(state) < kRenderStateCount ? m_RenderStates.Value(state) : 0;
    }

    void PushStates();
    void PopStates();

    // Render, texture-stage and sampler state calls dropped because the cache held the value.
    uint64_t GetDroppedCalls() const { return m_DroppedCalls; }

    // The cached matrix of a transform type; types without a slot share a scratch matrix.
    D3DMATRIX& GetTransformSlot(D3DTRANSFORMSTATETYPE type);
    void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix);

    // Sends clip plane 0 in the space the current vertex processing needs; true exactly when
    // this call switched the device from the world-space plane to the clip-space plane. A
    // view-projection without an inverse turns the clip-space plane off.
    bool ApplyClipPlane();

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
    // One cached table with its change flags and change log per push level.
    class CStateCache
    {
    public:
        using Send = void (CStateManager::*)(size_t index, DWORD value);
        CStateCache(size_t count, Send send);

        // Caches and sends a value unless the cache holds it already; logs the first change per level.
        void Set(CStateManager& owner, size_t level, size_t index, DWORD value);
        // Caches and sends a value whatever the cache holds, outside the change log.
        void Force(CStateManager& owner, size_t index, DWORD value);
        void ClearLevel(size_t level);
        void RestoreLevel(CStateManager& owner, size_t level);
        DWORD Value(size_t index) const { return m_Values[index]; }

    private:
        struct CChange
        {
            uint32_t index;
            DWORD oldValue;
        };
        const size_t m_Count;
        const Send m_Send;
        std::vector<DWORD> m_Values;
        std::vector<uint8_t> m_Changed; // kLevelCount rows of m_Count flags
        std::vector<CChange> m_Log;     // kLevelCount rows of m_Count entries
        size_t m_LogSize[kLevelCount] = {};
    };

    // False, logged, when no device is bound yet: the call is refused.
    bool HasDevice(const char* call) const;
    void UpdateClipSpacePlane();
    void SendRenderState(size_t index, DWORD value);
    void SendStageState(size_t index, DWORD value);
    void SendSamplerState(size_t index, DWORD value);
    void WriteDefaultTable();

    IDirect3DDevice9* m_Device = nullptr; // not owned
    size_t m_Level = 0;
    uint64_t m_DroppedCalls = 0;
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
    std::vector<CDeviceObject*> m_DeviceObjects; // registration order, not owned
    D3DXPLANE m_ClipSpacePlane = {0, 0, 0, 0};
    D3DXPLANE m_WorldPlane = {0, 0, 0, 0};
    bool m_ViewProjectionChanged = true;
    bool m_WorldPlaneActive = true; // the device holds the world-space plane
    mutable CLogOnce m_Failures;    // refusals recur on every frame that makes the same call
};
