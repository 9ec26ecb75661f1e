// Pools of shared Direct3D vertex and index buffers. A user asks a pool for a range of some bytes
// and holds the CManagedBuffer by shared pointer; the range keeps a CPU copy that the user writes
// (Lock) and that is uploaded right before drawing (UpdateVertex, UpdateIndex). Ranges of one key
// (FVF or index format), usage and pool lie one after another in one Direct3D buffer; a device
// loss releases the buffers and the CPU copies rebuild them on next use. The two pools live until
// the process ends; main thread only. Users must not keep a range's buffer across an update.
#pragma once

#include "Graphics/DeviceObject.h"
#include "Utils/Log.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <d3d9.h>

#include <cstdint>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

template <class TBuffer, class TKey, uint32_t ElementLimit, uint32_t GrowthStep> class CManagedBuffer;

template <class TBuffer, class TKey, uint32_t ElementLimit, uint32_t GrowthStep>
class CBufferManager : public CDeviceObject
{
public:
    using CRange = CManagedBuffer<TBuffer, TKey, ElementLimit, GrowthStep>;
    using CRangePtr = boost::shared_ptr<CRange>;

    // One Direct3D buffer shared by the ranges placed in it.
    struct TBufferInfo
    {
        uint64_t usedBytes = 0;      // sum of the CPU-copy sizes of the ranges (may pass 4 GiB)
        uint64_t allocatedBytes = 0; // size of the Direct3D buffer, 0 without one
        DWORD usage = 0;
        D3DPOOL pool = D3DPOOL_DEFAULT;
        TKey key = TKey();
        bool ownBuffer = false;   // made for a range that must not share
        TBuffer buffer = nullptr; // owned
        uint32_t elementSize = 0;
        uint32_t elementTotal = 0;                   // elements of all ranges
        std::vector<boost::weak_ptr<CRange>> ranges; // placement order
        CLogOnce failures; // a failed buffer is tried again on every draw, logged once

        ~TBufferInfo();
        // (Re)creates the buffer when the ranges outgrew it and uploads the changed span.
        void UpdateManagedBuffers();
        // Subtracts the buffer from the counters and releases it; every range in it is then
        // unplaced and not uploaded, so none hands out the released buffer.
        void ReleaseBuffer();

    private:
        struct CSpan
        {
            size_t firstRange = 0, lastRange = 0;
            uint64_t start = 0, end = 0; // bytes
        };
        bool CreateBuffer();
        CSpan WholeSpan() const;
        bool FindChangedSpan(CSpan& span) const;
        bool CopyRanges(const CSpan& span, uint8_t* target); // true when ranges were dropped
        void Recount();
    };
    using CBufferInfoPtr = boost::shared_ptr<TBufferInfo>;

    // A new zero-filled range, not yet placed in a buffer; left empty (and logged) when the
    // format gives no element size. Without stream offsets on the device every range gets its
    // own buffer, whatever the caller wished.
    void CreateVertexBuffer(CRangePtr& range, uint32_t bytes, DWORD fvf, DWORD usage, D3DPOOL pool,
                            bool ownBufferWish, const char* name);
    // Index ranges always live in the default pool.
    void CreateIndexBuffer(CRangePtr& range, uint32_t bytes, D3DFORMAT format, DWORD usage,
                           bool ownBufferWish, const char* name);

    // Releases every buffer; the ranges keep their CPU copies and are uploaded again on next use.
    void OnLostDevice() override;

    const std::vector<CBufferInfoPtr>& Entries() const { return m_Entries; }

private:
    void Create(CRangePtr& range, uint32_t bytes, TKey key, uint32_t elementSize, DWORD usage, D3DPOOL pool,
                bool ownBufferWish, const char* name);
    void Add(const CRangePtr& range);

    // Creation order. An entry whose ranges are all gone is dropped when the next range is made.
    std::vector<CBufferInfoPtr> m_Entries;
};

template <class TBuffer, class TKey, uint32_t ElementLimit, uint32_t GrowthStep> class CManagedBuffer
{
public:
    using CEntry = typename CBufferManager<TBuffer, TKey, ElementLimit, GrowthStep>::TBufferInfo;

    CManagedBuffer(uint32_t bytes, TKey key, uint32_t elementSize, DWORD usage, D3DPOOL pool, bool ownBuffer,
                   const char* name);
    // A buffer of its own goes with the range.
    ~CManagedBuffer();
    CManagedBuffer(const CManagedBuffer&) = delete;
    CManagedBuffer& operator=(const CManagedBuffer&) = delete;

    // The CPU copy for writing until the next update; discard marks the range for upload.
    void* Lock(bool discard);
    // Upload the CPU copy when it changed; then GetBuffer and GetOffset are what to bind.
    void UpdateVertex();
    void UpdateIndex();
    void SetBufferInfo(const boost::shared_ptr<CEntry>& entry) { m_Entry = entry; }

    TBuffer GetBuffer() const { return m_Buffer; }
    uint32_t GetOffset() const { return m_Offset; }
    uint32_t GetSize() const { return m_Size; }
    uint32_t GetElementSize() const { return m_ElementSize; }
    uint32_t GetElementCount() const { return m_ElementCount; }
    bool IsUploaded() const { return m_Uploaded; }
    bool HasOwnBuffer() const { return m_OwnBuffer; }
    TKey GetKey() const { return m_Key; }
    DWORD GetUsage() const { return m_Usage; }
    D3DPOOL GetPool() const { return m_Pool; }
    const std::string& GetName() const { return m_Name; }
    boost::shared_ptr<CEntry> GetBufferInfo() const { return m_Entry.lock(); }

private:
    friend CEntry;
    friend class CBufferManager<TBuffer, TKey, ElementLimit, GrowthStep>;
    struct CAlignedFree
    {
        void operator()(uint8_t* block) const { _aligned_free(block); }
    };
    void Upload();
    void Place(TBuffer buffer, uint32_t offset);
    void Forget(); // the device lost the buffer

    std::unique_ptr<uint8_t, CAlignedFree> m_Data; // 16-byte aligned CPU copy
    uint32_t m_Size;
    boost::weak_ptr<CEntry> m_Entry;
    TBuffer m_Buffer = nullptr; // not owned: the entry's buffer, null until placed
    uint32_t m_Offset = 0;      // bytes into m_Buffer
    bool m_Uploaded = false;
    bool m_OwnBuffer;
    TKey m_Key;
    DWORD m_Usage;
    D3DPOOL m_Pool;
    uint32_t m_ElementSize;
    uint32_t m_ElementCount;
    std::string m_Name;
};

using CVertexBufferManager = CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295u, 5000>;
using CIndexBufferManager = CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
using CManagedVertexBuffer = CVertexBufferManager::CRange;
using CManagedIndexBuffer = CIndexBufferManager::CRange;

// Each kind has only its own creation and update.
template <>
void CVertexBufferManager::CreateVertexBuffer(CRangePtr& range, uint32_t bytes, DWORD fvf, DWORD usage,
                                              D3DPOOL pool, bool ownBufferWish, const char* name);
template <>
void CIndexBufferManager::CreateIndexBuffer(CRangePtr& range, uint32_t bytes, D3DFORMAT format, DWORD usage,
                                            bool ownBufferWish, const char* name);
template <> void CManagedVertexBuffer::UpdateVertex();
template <> void CManagedIndexBuffer::UpdateIndex();

// The process-wide pools, created on first use.
CVertexBufferManager& GetVertexManager();
CIndexBufferManager& GetIndexManager();
