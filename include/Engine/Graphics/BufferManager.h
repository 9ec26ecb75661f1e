// Pools of shared Direct3D vertex and index buffers. A user asks a pool for a range of some bytes
// and holds the CManagedBuffer by shared pointer; the range keeps a CPU copy that the user writes
// (Lock) and that is uploaded right before drawing (UpdateVertex, UpdateIndex). The CPU copy is the
// range's own, or bytes the user holds already and shares with it (then there is one copy, not
// two). Ranges of one key (FVF or index format), usage and pool lie one after another in one
// Direct3D buffer and keep their place: an update uploads only what changed, a new range goes
// after the last one, and the space of a range whose user is gone is reclaimed when the buffer is
// next written whole (made again, or its end is reached). A device loss releases the buffers and
// the CPU copies rebuild them on next use. The two pools live until the process ends; main
// thread only. Users must not keep a range's buffer across an update.
#pragma once

#include "Graphics/DeviceObject.h"
#include "Utils/Log.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <d3d9.h>

#include <cstdint>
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
        uint64_t placedEnd = 0;      // end of the last placed range: where a new one goes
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
        // (Re)creates the buffer when the ranges outgrew it, places new ranges and uploads the
        // changed span.
        void UpdateManagedBuffers();
        // Subtracts the buffer from the counters and releases it; every range in it is then
        // unplaced and not uploaded, so none hands out the released buffer.
        void ReleaseBuffer();

    private:
        struct CSpan
        {
            uint64_t start = 0, end = 0; // bytes
        };
        bool CreateBuffer();
        void DropGoneRanges();
        // New ranges after the last placed one; false when the buffer's end is reached first.
        bool PlaceNewRanges();
        // Every range from the start, in order: the buffer without the space of gone ranges.
        void PlaceAll();
        bool FindChangedSpan(CSpan& span) const;
        bool Upload(const CSpan& span);
    };
    using CBufferInfoPtr = boost::shared_ptr<TBufferInfo>;

    // A new range, not yet placed in a buffer; left empty (and logged) when the format gives no
    // element size. Its CPU copy is the caller's bytes when given (at least bytes of them, shared
    // and kept alive by the range, never resized meanwhile), else a zero-filled block of its own.
    // Without stream offsets on the device every range gets its own buffer, whatever the caller
    // wished.
    void CreateVertexBuffer(CRangePtr& range, uint32_t bytes, DWORD fvf, DWORD usage, D3DPOOL pool,
                            bool ownBufferWish, const char* name, std::shared_ptr<uint8_t> data = nullptr);
    // Index ranges always live in the default pool.
    void CreateIndexBuffer(CRangePtr& range, uint32_t bytes, D3DFORMAT format, DWORD usage,
                           bool ownBufferWish, const char* name, std::shared_ptr<uint8_t> data = nullptr);

    // Releases every buffer; the ranges keep their CPU copies and are uploaded again on next use.
    void OnLostDevice() override;

    const std::vector<CBufferInfoPtr>& Entries() const { return m_Entries; }

private:
    void Create(CRangePtr& range, uint32_t bytes, TKey key, uint32_t elementSize, DWORD usage, D3DPOOL pool,
                bool ownBufferWish, const char* name, std::shared_ptr<uint8_t> data);
    void Add(const CRangePtr& range);

    // Creation order. An entry whose ranges are all gone is dropped when the next range is made.
    std::vector<CBufferInfoPtr> m_Entries;
};

template <class TBuffer, class TKey, uint32_t ElementLimit, uint32_t GrowthStep> class CManagedBuffer
{
public:
    using CEntry = typename CBufferManager<TBuffer, TKey, ElementLimit, GrowthStep>::TBufferInfo;

    // data: the CPU copy the creator shares, or null for a zero-filled one of the range's own.
    CManagedBuffer(uint32_t bytes, TKey key, uint32_t elementSize, DWORD usage, D3DPOOL pool, bool ownBuffer,
                   const char* name, std::shared_ptr<uint8_t> data);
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
    void Upload();
    void Place(uint32_t offset);
    void Uploaded(TBuffer buffer);
    void Forget(); // the device lost the buffer

    // What every draw reads first.
    TBuffer m_Buffer = nullptr; // not owned: the entry's buffer, null until first uploaded into it
    uint32_t m_Offset = 0;      // bytes into the entry's buffer, while placed
    bool m_Placed = false;      // has its offset in the entry's buffer
    bool m_Uploaded = false;
    uint32_t m_ElementSize;
    std::shared_ptr<uint8_t> m_Data; // CPU copy: 16-byte aligned when the range's own
    uint32_t m_Size;
    boost::weak_ptr<CEntry> m_Entry;
    bool m_OwnBuffer;
    TKey m_Key;
    DWORD m_Usage;
    D3DPOOL m_Pool;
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
                                              D3DPOOL pool, bool ownBufferWish, const char* name,
                                              std::shared_ptr<uint8_t> data);
template <>
void CIndexBufferManager::CreateIndexBuffer(CRangePtr& range, uint32_t bytes, D3DFORMAT format, DWORD usage,
                                            bool ownBufferWish, const char* name, std::shared_ptr<uint8_t> data);
template <> void CManagedVertexBuffer::UpdateVertex();
template <> void CManagedIndexBuffer::UpdateIndex();

// The process-wide pools, created on first use.
CVertexBufferManager& GetVertexManager();
CIndexBufferManager& GetIndexManager();
