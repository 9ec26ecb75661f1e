// The buffer pools on a real device: sharing, growth, the index limit, what an update writes
// (read back from the Direct3D buffers), device loss, and random use against a simple model.
// Each test has pools of its own, so that the process-wide ones carry nothing between tests.
#include "GraphicsTest.h"

#include "Graphics/BufferManager.h"

#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace
{
constexpr DWORD kFvf32 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1; // 32 bytes a vertex
using CVertexRange = CVertexBufferManager::CRangePtr;
using CIndexRange = CIndexBufferManager::CRangePtr;

class CBufferManagerTest : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        D3DCAPS9 caps;
        ASSERT_EQ(D3D_OK, m_Device->GetDeviceCaps(&caps));
        ASSERT_TRUE(caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) << "sharing needs stream offsets";
        m_Device->Forget();
    }

    CVertexRange Vertices(uint32_t count, DWORD usage = 0, D3DPOOL pool = D3DPOOL_SYSTEMMEM, bool own = false)
    {
        CVertexRange range;
        m_Vertices.CreateVertexBuffer(range, count * 32, kFvf32, usage, pool, own, "test");
        return range;
    }

    CIndexRange Indices(uint32_t count)
    {
        CIndexRange range;
        m_Indices.CreateIndexBuffer(range, count * 2, D3DFMT_INDEX16, 0, false, "test");
        return range;
    }

    template <class TRange> static void Fill(const TRange& range, uint8_t byte)
    {
        memset(range->Lock(true), byte, range->GetSize());
    }

    // The bytes of a Direct3D buffer; empty when it cannot be read.
    template <class TBuffer> static std::vector<uint8_t> Read(TBuffer* buffer, uint32_t offset, uint32_t size)
    {
        void* data = nullptr;
        if (!buffer || FAILED(buffer->Lock(offset, size, &data, D3DLOCK_READONLY)))
            return {};
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        buffer->Unlock();
        return bytes;
    }

    template <class TRange> static std::vector<uint8_t> ReadRange(const TRange& range)
    {
        return Read(range->GetBuffer(), range->GetOffset(), range->GetSize());
    }

    template <class TRange> static std::vector<uint8_t> CpuCopy(const TRange& range)
    {
        const uint8_t* data = static_cast<const uint8_t*>(range->Lock(false));
        return std::vector<uint8_t>(data, data + range->GetSize());
    }

    static void Scribble(IDirect3DVertexBuffer9* buffer, uint32_t size)
    {
        void* data = nullptr;
        ASSERT_EQ(D3D_OK, buffer->Lock(0, size, &data, 0));
        memset(data, 0xEE, size);
        buffer->Unlock();
    }

    static UINT BufferSize(IDirect3DVertexBuffer9* buffer)
    {
        D3DVERTEXBUFFER_DESC desc = {};
        buffer->GetDesc(&desc);
        return desc.Size;
    }

    // The bytes of every Direct3D buffer of the vertex pool.
    uint64_t AllocatedBytes() const
    {
        uint64_t bytes = 0;
        for (const auto& entry : m_Vertices.Entries())
            bytes += entry->allocatedBytes;
        return bytes;
    }

    CVertexBufferManager m_Vertices;
    CIndexBufferManager m_Indices;
};

std::vector<uint8_t> Bytes(uint32_t size, uint8_t value)
{
    return std::vector<uint8_t>(size, value);
}
} // namespace

TEST_F(CBufferManagerTest, RangesOfOneFormatUsageAndPoolShareOneBuffer)
{
    const CStateManager::CVideoMemory before = m_Manager->m_VideoMemory;
    const CVertexRange first = Vertices(1000), second = Vertices(3000);
    const CVertexRange otherUsage = Vertices(10, D3DUSAGE_WRITEONLY);
    EXPECT_EQ(first->GetBufferInfo(), second->GetBufferInfo());
    EXPECT_NE(first->GetBufferInfo(), otherUsage->GetBufferInfo());
    EXPECT_EQ(0u, m_Device->Count("CreateVertexBuffer"));

    first->UpdateVertex();
    EXPECT_EQ(1u, m_Device->Count("CreateVertexBuffer"));
    ASSERT_NE(nullptr, first->GetBuffer());
    EXPECT_EQ(first->GetBuffer(), second->GetBuffer());
    EXPECT_EQ(160000u, BufferSize(first->GetBuffer())); // 32 x 5000
    EXPECT_EQ(0u, first->GetOffset());
    EXPECT_EQ(32000u, second->GetOffset());
    EXPECT_TRUE(second->IsUploaded());
    EXPECT_EQ(before.vertexBuffers + 160000, m_Manager->m_VideoMemory.vertexBuffers);
    EXPECT_EQ(before.total + 160000, m_Manager->m_VideoMemory.total);
}

TEST_F(CBufferManagerTest, BuffersGrowInWholeStepsWithOneMoreForAnExactMultiple)
{
    struct
    {
        uint32_t vertices;
        UINT bytes;
    } const cases[] = {{1, 160000}, {4999, 160000}, {5000, 320000}, {12000, 480000}};
    for (const auto& test : cases)
    {
        const CVertexRange range = Vertices(test.vertices, 0, D3DPOOL_SYSTEMMEM, true);
        range->UpdateVertex();
        ASSERT_NE(nullptr, range->GetBuffer()) << test.vertices;
        EXPECT_EQ(test.bytes, BufferSize(range->GetBuffer())) << test.vertices;
    }
}

TEST_F(CBufferManagerTest, OutgrownBufferIsCreatedAgainWithEveryRange)
{
    const CVertexRange first = Vertices(4000);
    Fill(first, 0x11);
    first->UpdateVertex();
    const CStateManager::CVideoMemory before = m_Manager->m_VideoMemory;

    const CVertexRange second = Vertices(2000);
    Fill(second, 0x22);
    second->UpdateVertex();
    EXPECT_EQ(2u, m_Device->Count("CreateVertexBuffer"));
    ASSERT_NE(nullptr, second->GetBuffer());
    EXPECT_EQ(first->GetBuffer(), second->GetBuffer());
    EXPECT_EQ(320000u, BufferSize(second->GetBuffer()));
    EXPECT_EQ(Bytes(128000, 0x11), ReadRange(first));
    EXPECT_EQ(Bytes(64000, 0x22), ReadRange(second));
    EXPECT_EQ(before.vertexBuffers - 160000 + 320000, m_Manager->m_VideoMemory.vertexBuffers);
}

// The old buffer is gone once the entry outgrew it: when its successor cannot be made, no range
// may hand the released one out.
TEST_F(CBufferManagerTest, OutgrownBufferThatCannotBeMadeAgainLeavesNoRangeOnTheOldOne)
{
    m_Device->WrapBuffers();
    for (const char* failing : {"CreateVertexBuffer", "Lock"})
    {
        SCOPED_TRACE(failing);
        const CVertexRange first = Vertices(4000);
        first->UpdateVertex();
        ASSERT_NE(nullptr, first->GetBuffer());
        const CVertexRange second = Vertices(2000);
        m_Device->FailCalls(failing, D3DERR_OUTOFVIDEOMEMORY);
        second->UpdateVertex();
        for (const CVertexRange& range : {first, second})
        {
            EXPECT_EQ(nullptr, range->GetBuffer());
            EXPECT_FALSE(range->IsUploaded());
        }

        m_Device->FailCalls(failing, S_OK);
        Fill(first, 0x11);
        first->UpdateVertex();
        EXPECT_EQ(Bytes(128000, 0x11), ReadRange(first));
        EXPECT_TRUE(second->IsUploaded());
    }
}

// Short-lived users of buffers of their own (text caches) give them back as they go, not at the
// next reset: the pool holds what the live ranges need.
TEST_F(CBufferManagerTest, RangeWithItsOwnBufferGivesItBackWhenItGoes)
{
    const CStateManager::CVideoMemory before = m_Manager->m_VideoMemory;
    std::vector<CVertexRange> ranges;
    for (int text = 0; text < 200; ++text)
    {
        ranges.push_back(Vertices(400, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true));
        ranges.back()->UpdateVertex();
        ASSERT_NE(nullptr, ranges.back()->GetBuffer());
    }
    EXPECT_EQ(200u * 160000, AllocatedBytes());
    ranges.resize(3);
    EXPECT_EQ(3u * 160000, AllocatedBytes());
    EXPECT_EQ(before.vertexBuffers + 3 * 160000, m_Manager->m_VideoMemory.vertexBuffers);

    // A cache that grows makes a larger range and drops the smaller one; the entries of gone
    // ranges are dropped as the next range is made.
    ranges[0] = Vertices(6000, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true);
    ranges[0]->UpdateVertex();
    EXPECT_EQ(2u * 160000 + 320000, AllocatedBytes());
    ranges.push_back(Vertices(1));
    EXPECT_EQ(4u, m_Vertices.Entries().size());
    ranges.clear();
    EXPECT_EQ(before.vertexBuffers, m_Manager->m_VideoMemory.vertexBuffers);
    EXPECT_EQ(before.total, m_Manager->m_VideoMemory.total);
}

// Sizes are summed in 64 bits: ranges of more than 4 GiB in one entry are refused, never wrapped
// round to a small buffer.
TEST_F(CBufferManagerTest, BufferOfMoreThanFourGigabytesIsRefusedNotWrapped)
{
    const CVertexRange range = Vertices(10);
    range->GetBufferInfo()->usedBytes = (uint64_t(1) << 32) + 320; // as such ranges would sum
    range->UpdateVertex();
    EXPECT_EQ(nullptr, range->GetBuffer());
    EXPECT_EQ(0u, m_Device->Count("CreateVertexBuffer"));
    EXPECT_NE(std::string::npos, NewLogText().find("4295040000 bytes are more than a buffer holds"))
        << NewLogText();
}

TEST_F(CBufferManagerTest, AnIndexBufferHoldsAtMostAMillionIndices)
{
    const CIndexRange first = Indices(600000);
    const CIndexRange tooMany = Indices(500000);
    const CIndexRange fits = Indices(400000);
    EXPECT_NE(first->GetBufferInfo(), tooMany->GetBufferInfo());
    EXPECT_EQ(first->GetBufferInfo(), fits->GetBufferInfo());
    EXPECT_EQ(2u, m_Indices.Entries().size());

    const CStateManager::CVideoMemory before = m_Manager->m_VideoMemory;
    Fill(fits, 0x44);
    fits->UpdateIndex();
    ASSERT_NE(nullptr, fits->GetBuffer());
    D3DINDEXBUFFER_DESC desc = {};
    fits->GetBuffer()->GetDesc(&desc);
    EXPECT_EQ(26u * 80000, desc.Size); // 2,000,000 bytes in steps of 40000 indices
    EXPECT_EQ(D3DPOOL_DEFAULT, desc.Pool);
    EXPECT_EQ(600000u, fits->GetOffset() / fits->GetElementSize()); // the start index to draw with
    EXPECT_EQ(Bytes(800000, 0x44), ReadRange(fits));
    EXPECT_EQ(before.indexBuffers + desc.Size, m_Manager->m_VideoMemory.indexBuffers);
}

TEST_F(CBufferManagerTest, WithoutStreamOffsetsEveryRangeGetsItsOwnBuffer)
{
    m_Device->m_EditCaps = [](D3DCAPS9& caps) { caps.DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET; };
    const CVertexRange first = Vertices(10), second = Vertices(10);
    EXPECT_TRUE(first->HasOwnBuffer());
    EXPECT_NE(first->GetBufferInfo(), second->GetBufferInfo());
    second->UpdateVertex();
    EXPECT_EQ(0u, second->GetOffset());
}

TEST_F(CBufferManagerTest, UpdateWritesOnlyTheChangedRange)
{
    const CVertexRange first = Vertices(100), second = Vertices(100), third = Vertices(100);
    Fill(first, 1);
    Fill(second, 2);
    Fill(third, 3);
    first->UpdateVertex();
    Scribble(first->GetBuffer(), 9600); // what an update writes shows against this

    Fill(second, 0x22);
    EXPECT_FALSE(second->IsUploaded());
    EXPECT_TRUE(third->IsUploaded());
    second->UpdateVertex();
    EXPECT_EQ(Bytes(3200, 0xEE), ReadRange(first));
    EXPECT_EQ(Bytes(3200, 0x22), ReadRange(second));
    EXPECT_EQ(Bytes(3200, 0xEE), ReadRange(third));
    EXPECT_EQ(1u, m_Device->Count("CreateVertexBuffer"));
}

TEST_F(CBufferManagerTest, DynamicBuffersAreRewrittenWhole)
{
    const CVertexRange first = Vertices(100, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    const CVertexRange second = Vertices(100, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
    Fill(first, 1);
    Fill(second, 2);
    first->UpdateVertex();
    Scribble(first->GetBuffer(), 6400);

    Fill(second, 0x22);
    second->UpdateVertex();
    EXPECT_EQ(Bytes(3200, 1), ReadRange(first));
    EXPECT_EQ(Bytes(3200, 0x22), ReadRange(second));
}

// A range whose user is gone leaves its place: the ranges after it stay where they are, and an
// update writes only what changed.
TEST_F(CBufferManagerTest, GoneRangeLeavesItsPlaceAndTheOthersStay)
{
    m_Device->WrapBuffers();
    CVertexRange first = Vertices(100);
    const CVertexRange second = Vertices(200), third = Vertices(300);
    Fill(first, 1);
    Fill(second, 2);
    Fill(third, 3);
    third->UpdateVertex();
    const auto entry = second->GetBufferInfo();
    EXPECT_EQ(19200u, entry->usedBytes);

    first.reset();
    Fill(third, 0x33);
    m_Device->Forget();
    third->UpdateVertex();
    EXPECT_EQ((std::vector<std::pair<std::string, uint64_t>>{{"Lock", 9600}}), m_Device->Calls())
        << "the third range's bytes alone";
    EXPECT_EQ(3200u, second->GetOffset());
    EXPECT_EQ(9600u, third->GetOffset());
    EXPECT_EQ(16000u, entry->usedBytes);
    EXPECT_EQ(500u, entry->elementTotal);
    EXPECT_EQ(2u, entry->ranges.size());
    EXPECT_EQ(Bytes(6400, 2), ReadRange(second));
    EXPECT_EQ(Bytes(9600, 0x33), ReadRange(third));
}

// New ranges go after the last placed one while the buffer has room, uploading only themselves;
// when its end is reached, the buffer is written anew from the start without the places of gone
// ranges, with no new buffer while the live ranges fit.
TEST_F(CBufferManagerTest, NewRangesGoAfterTheLastAndAFullBufferIsCompacted)
{
    m_Device->WrapBuffers();
    CVertexRange gone = Vertices(2000);
    const CVertexRange kept = Vertices(2000);
    Fill(gone, 1);
    Fill(kept, 2);
    kept->UpdateVertex();
    ASSERT_EQ(160000u, kept->GetBufferInfo()->allocatedBytes);
    gone.reset();

    const CVertexRange added = Vertices(1000);
    Fill(added, 3);
    m_Device->Forget();
    added->UpdateVertex();
    EXPECT_EQ((std::vector<std::pair<std::string, uint64_t>>{{"Lock", 32000}}), m_Device->Calls());
    EXPECT_EQ(128000u, added->GetOffset());
    EXPECT_EQ(64000u, kept->GetOffset());

    const CVertexRange beyond = Vertices(1000);
    Fill(beyond, 4);
    m_Device->Forget();
    beyond->UpdateVertex();
    EXPECT_EQ((std::vector<std::pair<std::string, uint64_t>>{{"Lock", 128000}}), m_Device->Calls())
        << "the live ranges, written anew in the same buffer";
    EXPECT_EQ(0u, kept->GetOffset());
    EXPECT_EQ(64000u, added->GetOffset());
    EXPECT_EQ(96000u, beyond->GetOffset());
    EXPECT_EQ(Bytes(64000, 2), ReadRange(kept));
    EXPECT_EQ(Bytes(32000, 3), ReadRange(added));
    EXPECT_EQ(Bytes(32000, 4), ReadRange(beyond));
}

// As a scene load makes and replaces ranges before its first frame (a mesh's ranges rebuilt for
// its tangent frames): the first update makes one buffer and fills it with one copy of the live
// ranges, and the replaced ones take no room in it.
TEST_F(CBufferManagerTest, RangesReplacedBeforeTheFirstUpdateCostNothing)
{
    m_Device->WrapBuffers();
    std::vector<CVertexRange> meshes;
    for (int mesh = 0; mesh < 40; ++mesh)
    {
        meshes.push_back(Vertices(100));
        Fill(meshes.back(), uint8_t(mesh));
        if (mesh % 2)
        {
            meshes.back() = Vertices(150); // the rebuilt range replaces the first
            Fill(meshes.back(), uint8_t(mesh));
        }
    }
    m_Device->Forget();
    meshes[0]->UpdateVertex();
    EXPECT_EQ((std::vector<std::pair<std::string, uint64_t>>{{"CreateVertexBuffer", 320000},
                                                             {"Lock", 20 * 3200 + 20 * 4800}}),
              m_Device->Calls());
    for (size_t mesh = 0; mesh < meshes.size(); ++mesh)
    {
        EXPECT_TRUE(meshes[mesh]->IsUploaded()) << mesh;
        EXPECT_EQ(Bytes(meshes[mesh]->GetSize(), uint8_t(mesh)), ReadRange(meshes[mesh])) << mesh;
    }
}

// A range over bytes its user holds makes no copy of them: it uploads them, and after a device
// loss refills the buffer from them; it keeps them alive while it lives.
TEST_F(CBufferManagerTest, RangeOverTheUsersBytesHasNoCopyOfItsOwn)
{
    std::weak_ptr<uint8_t> watched;
    CVertexRange range;
    {
        const auto bytes = std::shared_ptr<uint8_t>(new uint8_t[3200], std::default_delete<uint8_t[]>());
        memset(bytes.get(), 0x5A, 3200);
        watched = bytes;
        m_Vertices.CreateVertexBuffer(range, 3200, kFvf32, 0, D3DPOOL_DEFAULT, false, "shared", bytes);
        ASSERT_NE(nullptr, range);
        EXPECT_EQ(bytes.get(), range->Lock(true)) << "the user's bytes are the CPU copy";
    }
    EXPECT_FALSE(watched.expired()) << "the range holds them";
    range->UpdateVertex();
    EXPECT_EQ(Bytes(3200, 0x5A), ReadRange(range));

    ASSERT_TRUE(m_Manager->ResetDevice(m_TestDevice.PresentParameters()));
    range->UpdateVertex();
    EXPECT_EQ(Bytes(3200, 0x5A), ReadRange(range));
    range.reset();
    EXPECT_TRUE(watched.expired());
}

// A reset costs nothing but a re-upload: the CPU copies survive it.
TEST_F(CBufferManagerTest, DeviceResetReleasesTheBuffersAndTheNextUpdateRebuildsThem)
{
    const CVertexRange first = Vertices(100, 0, D3DPOOL_DEFAULT), second = Vertices(50, 0, D3DPOOL_DEFAULT);
    const CIndexRange indices = Indices(300);
    Fill(first, 1);
    Fill(second, 2);
    Fill(indices, 3);
    const CStateManager::CVideoMemory before = m_Manager->m_VideoMemory;
    first->UpdateVertex();
    indices->UpdateIndex();

    ASSERT_TRUE(m_Manager->ResetDevice(m_TestDevice.PresentParameters()));
    for (const CVertexRange& range : {first, second})
    {
        EXPECT_EQ(nullptr, range->GetBuffer());
        EXPECT_FALSE(range->IsUploaded());
    }
    EXPECT_EQ(nullptr, indices->GetBuffer());
    EXPECT_EQ(before.vertexBuffers, m_Manager->m_VideoMemory.vertexBuffers);
    EXPECT_EQ(before.indexBuffers, m_Manager->m_VideoMemory.indexBuffers);
    EXPECT_EQ(before.total, m_Manager->m_VideoMemory.total);

    second->UpdateVertex();
    indices->UpdateIndex();
    EXPECT_EQ(Bytes(3200, 1), ReadRange(first));
    EXPECT_EQ(Bytes(1600, 2), ReadRange(second));
    EXPECT_EQ(Bytes(600, 3), ReadRange(indices));
    EXPECT_EQ(before.vertexBuffers + 160000, m_Manager->m_VideoMemory.vertexBuffers);
    EXPECT_EQ(before.indexBuffers + 80000, m_Manager->m_VideoMemory.indexBuffers);
}

TEST_F(CBufferManagerTest, FailedCreationIsLoggedAndTriedAgain)
{
    const CStateManager::CVideoMemory before = m_Manager->m_VideoMemory;
    const CVertexRange range = Vertices(10);
    m_Device->Forget();
    m_Device->FailCalls("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    const std::string failure = "FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 "
                                "*,unsigned long,4294967295,5000>::TBufferInfo::UpdateManagedBuffers "
                                "(D3DERR_OUTOFVIDEOMEMORY)\n";
    for (int draw = 0; draw < 3; ++draw)
    {
        range->UpdateVertex();
        EXPECT_EQ(nullptr, range->GetBuffer());
        EXPECT_FALSE(range->IsUploaded());
    }
    EXPECT_EQ(3u, m_Device->Count("CreateVertexBuffer")) << "tried again on every draw";
    const std::string log = NewLogText();
    EXPECT_NE(std::string::npos, log.find(failure));
    EXPECT_EQ(std::string::npos, log.find(failure, log.find(failure) + 1)) << "logged once:\n" << log;
    EXPECT_EQ(before.vertexBuffers, m_Manager->m_VideoMemory.vertexBuffers);

    m_Device->FailCalls("CreateVertexBuffer", S_OK);
    range->UpdateVertex();
    EXPECT_NE(nullptr, range->GetBuffer());
    EXPECT_EQ(before.vertexBuffers + 160000, m_Manager->m_VideoMemory.vertexBuffers);
}

TEST_F(CBufferManagerTest, FormatWithoutAVertexSizeIsRefused)
{
    CVertexRange range;
    m_Vertices.CreateVertexBuffer(range, 64, 0, 0, D3DPOOL_SYSTEMMEM, false, "no format");
    EXPECT_EQ(nullptr, range);
    EXPECT_NE(std::string::npos, NewLogText().find("\"no format\" has no element size"));
    EXPECT_TRUE(m_Vertices.Entries().empty());
}

TEST(BufferPools, AreProcessWideInstances)
{
    EXPECT_EQ(&GetVertexManager(), &GetVertexManager());
    EXPECT_EQ(&GetIndexManager(), &GetIndexManager());
}

// Random creation, rewriting, dropping and updating of ranges, with failing creations and locks
// and device resets, against a model of what each range holds: a range hands out no buffer but
// its entry's live one; after every update every uploaded range reads back as its CPU copy, the
// placed ranges do not overlap, they lie inside the buffer, and the counter matches the buffers.
TEST_F(CBufferManagerTest, RandomUseKeepsEveryRangeIntact)
{
    m_Device->WrapBuffers();
    std::mt19937 random(5);
    std::vector<CVertexRange> live;
    std::map<const void*, uint8_t> content;
    const uint32_t counterBefore = m_Manager->m_VideoMemory.vertexBuffers;
    for (int step = 0; step < 400; ++step)
    {
        const unsigned action = random() % 10;
        if (action <= 2 || live.empty())
        {
            live.push_back(Vertices(1 + random() % 1500, 0, D3DPOOL_SYSTEMMEM, random() % 8 == 0));
            content[live.back().get()] = 0;
        }
        else if (action == 3)
        {
            const size_t index = random() % live.size();
            content.erase(live[index].get());
            live.erase(live.begin() + index);
        }
        else if (action == 4)
        {
            const CVertexRange& range = live[random() % live.size()];
            const uint8_t byte = static_cast<uint8_t>(1 + random() % 250);
            Fill(range, byte);
            content[range.get()] = byte;
        }
        else if (action == 5)
            m_Vertices.OnLostDevice();
        else
        {
            // One update in three meets a failing creation or lock.
            const char* failing = random() % 3 ? nullptr : random() % 2 ? "CreateVertexBuffer" : "Lock";
            if (failing)
                m_Device->FailCalls(failing, D3DERR_OUTOFVIDEOMEMORY);
            const CVertexRange& updated = live[random() % live.size()];
            updated->Lock(true); // the same bytes, to be uploaded again: every update reaches the pool
            updated->UpdateVertex();
            if (failing)
                m_Device->FailCalls(failing, S_OK);
            std::vector<std::tuple<const void*, uint32_t, uint32_t>> placed; // buffer, offset, end
            for (const CVertexRange& range : live)
            {
                if (!range->IsUploaded())
                    continue;
                ASSERT_EQ(Bytes(range->GetSize(), content[range.get()]), ReadRange(range)) << "step " << step;
                EXPECT_LE(range->GetOffset() + range->GetSize(), BufferSize(range->GetBuffer()));
                placed.emplace_back(range->GetBuffer(), range->GetOffset(), range->GetOffset() + range->GetSize());
            }
            std::sort(placed.begin(), placed.end());
            for (size_t index = 1; index < placed.size(); ++index)
            {
                if (std::get<0>(placed[index - 1]) == std::get<0>(placed[index]))
                {
                    ASSERT_LE(std::get<2>(placed[index - 1]), std::get<1>(placed[index])) << "step " << step;
                }
            }
        }
        for (const CVertexRange& range : live)
        {
            ASSERT_TRUE(range->GetBuffer() == nullptr || range->GetBuffer() == range->GetBufferInfo()->buffer)
                << "step " << step << ": a range hands out a released buffer";
            ASSERT_TRUE(!range->IsUploaded() || range->GetBuffer()) << "step " << step;
        }
        ASSERT_EQ(counterBefore + AllocatedBytes(), m_Manager->m_VideoMemory.vertexBuffers) << "step " << step;
    }
    EXPECT_GT(m_Device->Count("Lock"), 0u);
}
