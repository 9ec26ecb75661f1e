/*
 * Packs vertex or index ranges into shared Direct3D 9 buffers and keeps each range's contents in
 * system memory, so that a buffer can be dropped and rebuilt. The manager puts a new range into an
 * entry of equal key, usage and pool, or gives it a new one, without creating anything on the
 * device yet. Callers fill the memory that Lock returns; Upload then has the entry place and copy
 * whatever isn't uploaded, for all its ranges together. Entries and ranges point at each other
 * weakly, so an entry doesn't keep a range alive.
 */
#include "Graphics/BufferManager.h"

#include "Graphics/StateManager.h"
#include "Utils/ErrorText.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"

#include <d3dx9mesh.h>

#include <algorithm>
#include <cstring>
#include <malloc.h>

namespace
{
// What differs between the two kinds of buffer: creation, counters and the name in messages.
template <class TBuffer> struct CBufferKind;

template <> struct CBufferKind<IDirect3DVertexBuffer9*>
{
    // Fixed text for log messages. It repeats the template arguments of the instantiation at the
    // end and doesn't follow them when they change.
    static constexpr const char* kUpdateName = "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned "
                                               "long,4294967295,5000>::TBufferInfo::UpdateManagedBuffers";
    // A pointer to a member, so that CreateBuffer can add to the right counter without knowing the
    // kind of buffer.
    static constexpr uint32_t CStateManager::CVideoMemory::*kCounter =
        &CStateManager::CVideoMemory::vertexBuffers;

    static HRESULT Create(IDirect3DDevice9* device, uint32_t bytes, DWORD usage, unsigned long fvf,
                          D3DPOOL pool, IDirect3DVertexBuffer9** buffer)
    {
        return device->CreateVertexBuffer(bytes, usage, fvf, pool, buffer, nullptr);
    }
    static void Subtract(uint32_t bytes) { CStateManager::SubtractVertexBufferMemory(bytes); }
};

template <> struct CBufferKind<IDirect3DIndexBuffer9*>
{
    static constexpr const char* kUpdateName = "CBufferManager<struct IDirect3DIndexBuffer9 *,enum "
                                               "_D3DFORMAT,1000000,40000>::TBufferInfo::UpdateManagedBuffers";
    static constexpr uint32_t CStateManager::CVideoMemory::*kCounter =
        &CStateManager::CVideoMemory::indexBuffers;

    static HRESULT Create(IDirect3DDevice9* device, uint32_t bytes, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DIndexBuffer9** buffer)
    {
        return device->CreateIndexBuffer(bytes, usage, format, pool, buffer, nullptr);
    }
    static void Subtract(uint32_t bytes) { CStateManager::SubtractIndexBufferMemory(bytes); }
};

// Ranges share buffers only where the device can bind a stream at an offset.
bool DeviceHasStreamOffsets()
{
    IDirect3DDevice9* device = CStateManager::Instance()->GetDevice();
    D3DCAPS9 caps;
    // Without a device, or when its caps can't be read, the answer is no, and Create gives the
    // range a buffer of its own.
    return device && SUCCEEDED(device->GetDeviceCaps(&caps)) && (caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET);
}
} // namespace

#define BUFFER_TEMPLATE template <class TBuffer, class TKey, uint32_t ElementLimit, uint32_t GrowthStep>
#define BUFFER_MANAGER CBufferManager<TBuffer, TKey, ElementLimit, GrowthStep>
#define MANAGED_BUFFER CManagedBuffer<TBuffer, TKey, ElementLimit, GrowthStep>

// ---------------------------------------------------------------------------------------------
// The pool

BUFFER_TEMPLATE
void BUFFER_MANAGER::Create(CRangePtr& range, uint32_t bytes, TKey key, uint32_t elementSize, DWORD usage,
                            D3DPOOL pool, bool ownBufferWish, const char* name, std::shared_ptr<uint8_t> data)
{
    // The old range goes first: if this was its last pointer, Add can already count it as gone.
    range.reset();
    // The element count is a division by this size, so zero must not get through. The caller is
    // left with an empty pointer.
    if (elementSize == 0)
    {
        CLog::Print(&g_MainLog, "CBufferManager: format 0x%lx of \"%s\" has no element size\n",
                    static_cast<unsigned long>(key), name);
        return;
    }
    const bool ownBuffer = ownBufferWish || !DeviceHasStreamOffsets();
    range.reset(new CRange(bytes, key, elementSize, usage, pool, ownBuffer, name, std::move(data)));
    Add(range);
}

BUFFER_TEMPLATE
void BUFFER_MANAGER::Add(const CRangePtr& range)
{
    // True as well for an entry whose list of ranges is empty.
    const auto abandoned = [](const CBufferInfoPtr& entry)
    {
        return std::none_of(entry->ranges.begin(), entry->ranges.end(),
                            [](const boost::weak_ptr<CRange>& weak) { return !weak.expired(); });
    };
    // Done before the search so that no abandoned entry is filled again. Dropping the last pointer
    // to an entry runs its destructor, which releases the buffer.
    m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(), abandoned), m_Entries.end());
    if (!range->HasOwnBuffer())
    {
        for (const CBufferInfoPtr& entry : m_Entries)
        {
            // Summed in 64 bits, since the vertex limit is the largest 32-bit number and a 32-bit
            // sum could wrap below it. For indices, an entry with 990000 elements refuses 20000
            // more, as 1010000 is over 1000000.
            const uint64_t elements = uint64_t(entry->elementTotal) + range->GetElementCount();
            if (!entry->ownBuffer && entry->key == range->GetKey() && entry->usage == range->GetUsage() &&
                entry->pool == range->GetPool() && elements <= ElementLimit)
            {
                // Only the totals grow here. If they now exceed the allocated bytes, the next
                // UpdateManagedBuffers creates a larger buffer.
                entry->usedBytes += range->GetSize();
                entry->elementTotal += range->GetElementCount();
                entry->ranges.push_back(range);
                range->SetBufferInfo(entry);
                return;
            }
        }
    }
    // A range above ElementLimit ends up here too: the limit restricts sharing, not the size of a
    // single range.
    CBufferInfoPtr entry(new TBufferInfo());
    entry->usedBytes = range->GetSize();
    entry->usage = range->GetUsage();
    entry->pool = range->GetPool();
    entry->key = range->GetKey();
    entry->ownBuffer = range->HasOwnBuffer();
    entry->elementSize = range->GetElementSize();
    entry->elementTotal = range->GetElementCount();
    entry->ranges.push_back(range);
    m_Entries.push_back(entry);
    range->SetBufferInfo(entry);
}

// Direct3D 9 can't reset a device while buffers in the default pool exist. The data stays in the
// ranges' own memory and is written again at their next Upload.
BUFFER_TEMPLATE
void BUFFER_MANAGER::OnLostDevice()
{
    for (const CBufferInfoPtr& entry : m_Entries)
        entry->ReleaseBuffer();
}

// ---------------------------------------------------------------------------------------------
// One shared buffer

BUFFER_TEMPLATE
BUFFER_MANAGER::TBufferInfo::~TBufferInfo()
{
    ReleaseBuffer();
}

BUFFER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::ReleaseBuffer()
{
    // Has to come before allocatedBytes is cleared. An entry without a buffer subtracts 0, so a
    // repeated call doesn't upset the counter.
    CBufferKind<TBuffer>::Subtract(static_cast<uint32_t>(allocatedBytes));
    allocatedBytes = 0;
    placedEnd = 0;
    SafeRelease(buffer);
    // Ranges hold a plain copy of the buffer pointer, which would dangle without Forget. A range
    // that is just being destroyed has expired already and is skipped.
    for (const boost::weak_ptr<CRange>& weak : ranges)
        if (const CRangePtr range = weak.lock())
            range->Forget();
}

BUFFER_TEMPLATE
bool BUFFER_MANAGER::TBufferInfo::CreateBuffer()
{
    // Whole growth steps, and one more for an exact multiple, so that re-creations stay rare.
    const uint64_t step = uint64_t(elementSize) * GrowthStep;
    // With 32-byte vertices a step is 5000 * 32 = 160000 bytes: 100000 used bytes give 160000, and
    // exactly 160000 give 320000.
    const uint64_t bytes = (usedBytes / step + 1) * step;
    if (bytes > UINT32_MAX)
    {
        failures.Print(&g_MainLog, "FAILED to create buffer: %s (%llu bytes are more than a buffer holds)\n",
                       CBufferKind<TBuffer>::kUpdateName, static_cast<unsigned long long>(bytes));
        return false;
    }
    const HRESULT result = CBufferKind<TBuffer>::Create(CStateManager::Instance()->GetDevice(),
                                                        static_cast<uint32_t>(bytes), usage, key, pool, &buffer);
    if (FAILED(result))
    {
        // UpdateManagedBuffers takes a null pointer as the sign that a buffer has still to be
        // created.
        buffer = nullptr;
        failures.Print(&g_MainLog, "FAILED to create buffer: %s (%s)\n", CBufferKind<TBuffer>::kUpdateName,
                       GetErrorText(result));
        return false;
    }
    // Counted only after success, and with the same amount that ReleaseBuffer subtracts.
    CStateManager::Instance()->m_VideoMemory.Add(CBufferKind<TBuffer>::kCounter, static_cast<uint32_t>(bytes));
    allocatedBytes = bytes;
    return true;
}

BUFFER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::UpdateManagedBuffers()
{
    // Comes first because the steps below dereference each locked range without a test.
    DropGoneRanges();
    if (ranges.empty())
    {
        ReleaseBuffer();
        return;
    }
    // A dynamic buffer is rewritten whole with a discard anyway.
    bool whole = usage & D3DUSAGE_DYNAMIC;
    // The old buffer needs no copying over: ReleaseBuffer marks the ranges as not uploaded, and
    // they are written from system memory.
    if (!buffer || allocatedBytes < usedBytes)
    {
        ReleaseBuffer();
        // The ranges stay marked as not uploaded, so the next Upload tries again.
        if (!CreateBuffer())
            return;
        whole = true;
    }
    // May stop with some new ranges placed already; that does no harm, as PlaceAll gives out all
    // offsets anew.
    if (!whole && !PlaceNewRanges())
        whole = true; // its end is reached: written anew without the space of gone ranges
    // The ranges fit: usedBytes is the sum of their sizes and at this point no larger than
    // allocatedBytes.
    if (whole)
        PlaceAll();
    CSpan span;
    // If the upload fails when only new ranges were placed, the buffer is kept: the earlier ranges
    // haven't moved, and the unwritten ones stay marked for another try.
    if (FindChangedSpan(span) && !Upload(span) && whole)
        ReleaseBuffer(); // the ranges' new places hold nothing: none may hand the buffer out
}

// The space of a gone range stays in the buffer until the next PlaceAll, unless no range after it
// is left.
BUFFER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::DropGoneRanges()
{
    const auto gone = [](const boost::weak_ptr<CRange>& weak) { return weak.expired(); };
    const auto end = std::remove_if(ranges.begin(), ranges.end(), gone);
    if (end == ranges.end())
        return;
    ranges.erase(end, ranges.end());
    // Recounted from the ranges left. With ranges at 0-100, 100-300 and 300-400, losing the last
    // lowers placedEnd to 300, and its space is used again. Losing the middle one leaves placedEnd
    // at 400, though usedBytes falls to 200.
    usedBytes = 0;
    elementTotal = 0;
    placedEnd = 0;
    for (const boost::weak_ptr<CRange>& weak : ranges)
    {
        const CRangePtr range = weak.lock();
        usedBytes += range->m_Size;
        elementTotal += range->m_ElementCount;
        if (range->m_Placed)
            placedEnd = std::max<uint64_t>(placedEnd, range->m_Offset + range->m_Size);
    }
}

BUFFER_TEMPLATE
bool BUFFER_MANAGER::TBufferInfo::PlaceNewRanges()
{
    // New ranges go behind placedEnd, so those already uploaded keep their offsets and needn't be
    // written again.
    for (const boost::weak_ptr<CRange>& weak : ranges)
    {
        const CRangePtr range = weak.lock();
        if (range->m_Placed)
            continue;
        // Can fail although usedBytes fits, because the space of gone ranges lies below placedEnd.
        // With 1000 bytes allocated and placedEnd at 900, a range of 200 is refused even if only
        // 500 bytes are in use.
        if (placedEnd + range->m_Size > allocatedBytes)
            return false;
        range->Place(static_cast<uint32_t>(placedEnd));
        placedEnd += range->m_Size;
    }
    return true;
}

BUFFER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::PlaceAll()
{
    placedEnd = 0;
    for (const boost::weak_ptr<CRange>& weak : ranges)
    {
        const CRangePtr range = weak.lock();
        range->Place(static_cast<uint32_t>(placedEnd));
        // The range may have moved, so what the buffer holds at its offset no longer counts.
        range->m_Uploaded = false;
        placedEnd += range->m_Size;
    }
}

// From the first byte that changed to the last.
BUFFER_TEMPLATE
bool BUFFER_MANAGER::TBufferInfo::FindChangedSpan(CSpan& span) const
{
    // The first hit sets the span outright, whatever it held before. Changed ranges at 100-200 and
    // 500-600 give 100-600.
    bool found = false;
    for (const boost::weak_ptr<CRange>& weak : ranges)
    {
        const CRangePtr range = weak.lock();
        if (range->m_Uploaded)
            continue;
        const uint64_t start = range->m_Offset, end = start + range->m_Size;
        span.start = found ? std::min(span.start, start) : start;
        span.end = found ? std::max(span.end, end) : end;
        found = true;
    }
    return found;
}

// Every range inside the span is written; false when the buffer could not be locked.
BUFFER_TEMPLATE
bool BUFFER_MANAGER::TBufferInfo::Upload(const CSpan& span)
{
    void* locked = nullptr;
    // A discard gives up the contents of the whole buffer. That works because UpdateManagedBuffers
    // runs PlaceAll for dynamic buffers, which marks each range, so the span covers them all.
    const HRESULT result = buffer->Lock(static_cast<UINT>(span.start), static_cast<UINT>(span.end - span.start),
                                        &locked, (usage & D3DUSAGE_DYNAMIC) ? D3DLOCK_DISCARD : 0);
    if (FAILED(result))
    {
        failures.Print(&g_MainLog, "FAILED to lock buffer: %s (%s)\n", CBufferKind<TBuffer>::kUpdateName,
                       GetErrorText(result));
        return false;
    }
    uint8_t* target = static_cast<uint8_t*>(locked);
    for (const boost::weak_ptr<CRange>& weak : ranges)
    {
        const CRangePtr range = weak.lock();
        // The span begins and ends at range borders, so a range lies inside or outside it.
        // Unchanged ranges inside are written again from their own memory.
        if (range->m_Offset < span.start || range->m_Offset + range->m_Size > span.end)
            continue;
        // The locked pointer stands for span.start, not for the start of the buffer: with a span
        // from 100, a range at 500 goes to byte 400.
        memcpy(target + (range->m_Offset - span.start), range->m_Data.get(), range->m_Size);
        range->Uploaded(buffer);
    }
    buffer->Unlock();
    return true;
}

// ---------------------------------------------------------------------------------------------
// One range

BUFFER_TEMPLATE
MANAGED_BUFFER::CManagedBuffer(uint32_t bytes, TKey key, uint32_t elementSize, DWORD usage, D3DPOOL pool,
                               bool ownBuffer, const char* name, std::shared_ptr<uint8_t> data)
    : m_ElementSize(elementSize), m_Data(std::move(data)), m_Size(bytes), m_OwnBuffer(ownBuffer), m_Key(key),
      m_Usage(usage), m_Pool(pool), m_ElementCount(bytes / elementSize), m_Name(name ? name : "")
{
    // Memory passed in is used as it is, without a copy, so it must hold at least the given number
    // of bytes.
    if (m_Data)
        return;
    // Aligned memory has to go back through _aligned_free, hence the deleter. At least one byte is
    // requested, so null means failure even for an empty range.
    m_Data.reset(static_cast<uint8_t*>(_aligned_malloc(std::max<uint32_t>(bytes, 1), 16)), _aligned_free);
    // Without memory the range lives on with size 0, and Lock returns null.
    if (m_Data)
        memset(m_Data.get(), 0, bytes);
    else
        m_Size = m_ElementCount = 0;
}

// A range in a shared entry leaves its space behind; the entry drops it at its next update.
BUFFER_TEMPLATE
MANAGED_BUFFER::~CManagedBuffer()
{
    // No other range uses the buffer: it goes now, not at the next reset.
    if (m_OwnBuffer)
        if (const boost::shared_ptr<CEntry> entry = m_Entry.lock())
            entry->ReleaseBuffer();
}

// Hands out the system memory, not the device buffer. Passing discard marks the range for the next
// Upload. Without it, Upload returns at once for a range already uploaded, and the changes stay in
// system memory until the entry rewrites that range for another reason.
BUFFER_TEMPLATE
void* MANAGED_BUFFER::Lock(bool discard)
{
    if (discard)
        m_Uploaded = false;
    return m_Data.get();
}

BUFFER_TEMPLATE
void MANAGED_BUFFER::Upload()
{
    if (m_Uploaded)
        return;
    if (const boost::shared_ptr<CEntry> entry = m_Entry.lock())
        entry->UpdateManagedBuffers();
}

BUFFER_TEMPLATE
void MANAGED_BUFFER::Place(uint32_t offset)
{
    m_Offset = offset;
    m_Placed = true;
}

BUFFER_TEMPLATE
void MANAGED_BUFFER::Uploaded(TBuffer buffer)
{
    m_Buffer = buffer;
    m_Uploaded = true;
}

// The uploaded mark has to fall with the buffer, or Upload would return early and the range would
// miss the new one.
BUFFER_TEMPLATE
void MANAGED_BUFFER::Forget()
{
    m_Buffer = nullptr;
    m_Placed = false;
    m_Uploaded = false;
}

#undef BUFFER_TEMPLATE
#undef BUFFER_MANAGER
#undef MANAGED_BUFFER

// The operations of one kind of pool or range only.

template <>
void CVertexBufferManager::CreateVertexBuffer(CRangePtr& range, uint32_t bytes, DWORD fvf, DWORD usage,
                                              D3DPOOL pool, bool ownBufferWish, const char* name,
                                              std::shared_ptr<uint8_t> data)
{
    // The element size follows from the vertex format: position and diffuse colour, for instance,
    // make 12 + 4 = 16 bytes.
    Create(range, bytes, fvf, D3DXGetFVFVertexSize(fvf), usage, pool, ownBufferWish, name, std::move(data));
}

template <>
void CIndexBufferManager::CreateIndexBuffer(CRangePtr& range, uint32_t bytes, D3DFORMAT format, DWORD usage,
                                            bool ownBufferWish, const char* name, std::shared_ptr<uint8_t> data)
{
    // Formats other than D3DFMT_INDEX16 count as 4 bytes per index. The pool is fixed to the
    // default one, so these buffers have to be released before a device reset.
    Create(range, bytes, format, format == D3DFMT_INDEX16 ? 2 : 4, usage, D3DPOOL_DEFAULT, ownBufferWish,
           name, std::move(data));
}

template <> void CManagedVertexBuffer::UpdateVertex()
{
    Upload();
}

template <> void CManagedIndexBuffer::UpdateIndex()
{
    Upload();
}

// The template bodies stand in this source file, so other sources can link only against the types
// instantiated here. The specialized members have to be declared before this point.
template class CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295u, 5000>;
template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
template class CManagedBuffer<IDirect3DVertexBuffer9*, unsigned long, 4294967295u, 5000>;
template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;

// Created at the first call and not deleted, so its destructor doesn't run at program exit.
CVertexBufferManager& GetVertexManager()
{
    static CVertexBufferManager* const pool = new CVertexBufferManager();
    return *pool;
}

CIndexBufferManager& GetIndexManager()
{
    static CIndexBufferManager* const pool = new CIndexBufferManager();
    return *pool;
}
