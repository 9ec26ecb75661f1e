// The device-state cache on a real device: what reaches the device (counted by the recording
// device, read back from the real one), push levels, transforms, the clip plane, device reset
// and the video-memory counters.
#include "GraphicsTest.h"

#include "Graphics/DeviceObject.h"
#include "CurrentDirectory.h"
#include "TempFolder.h"

#include <d3dx9.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

namespace
{
// The member order must match kPointFvf: four floats of an already transformed position, then the
// diffuse colour. Positions are in pixels, so no transform affects where the point lands.
struct CPointVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kPointFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

class CStateManagerTest : public CGraphicsTest
{
protected:
    // One call gives BeginScene, the states that were waiting, DrawPrimitiveUP and EndScene; the
    // test of the sending order lists exactly these. Tests call it to make waiting states reach
    // the device.
    void Draw() { DrawPoint(m_Device.get()); }
};

// A one-point vertex buffer and a one-index buffer, bound for the draws from buffers.
class CPointBuffers
{
public:
    // A creation that fails leaves its pointer null, which IsValid reports; the && keeps Lock from
    // being called on a buffer that was not made.
    explicit CPointBuffers(IDirect3DDevice9& device) : m_Device(device)
    {
        void* data = nullptr;
        if (SUCCEEDED(device.CreateVertexBuffer(sizeof(m_Point), 0, kPointFvf, D3DPOOL_MANAGED, &m_Vertices, nullptr)) &&
            SUCCEEDED(m_Vertices->Lock(0, 0, &data, 0)))
        {
            memcpy(data, &m_Point, sizeof(m_Point));
            m_Vertices->Unlock();
        }
        const uint16_t index = 0;
        if (SUCCEEDED(device.CreateIndexBuffer(sizeof(index), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_Indices, nullptr)) &&
            SUCCEEDED(m_Indices->Lock(0, 0, &data, 0)))
        {
            memcpy(data, &index, sizeof(index));
            m_Indices->Unlock();
        }
    }
    ~CPointBuffers()
    {
        // The device holds references of its own to bound buffers. Without unbinding them first,
        // the releases below would not free them.
        m_Device.SetStreamSource(0, nullptr, 0, 0);
        m_Device.SetIndices(nullptr);
        // The two buffer types are cast to their common base because a braced list in a range-for
        // needs one element type.
        for (IUnknown* buffer : {static_cast<IUnknown*>(m_Vertices), static_cast<IUnknown*>(m_Indices)})
            if (buffer)
                buffer->Release();
    }
    bool IsValid() const { return m_Vertices && m_Indices; }
    // Sets the stream, the indices and the vertex format straight on the device, so none of these
    // calls goes through the manager.
    void Bind()
    {
        m_Device.SetStreamSource(0, m_Vertices, 0, sizeof(m_Point));
        m_Device.SetIndices(m_Indices);
        m_Device.SetFVF(kPointFvf);
    }
    const CPointVertex* Point() const { return &m_Point; }

private:
    IDirect3DDevice9& m_Device;
    const CPointVertex m_Point = {8, 8, 0.5f, 1, 0xFFFFFFFF};
    IDirect3DVertexBuffer9* m_Vertices = nullptr;
    IDirect3DIndexBuffer9* m_Indices = nullptr;
};

DWORD RealSamplerState(IDirect3DDevice9* device, DWORD sampler, D3DSAMPLERSTATETYPE type)
{
    // A value that no test expects: a failed read then fails the comparison and does not pass as 0
    // or 1.
    DWORD value = 0xDEADBEEF;
    device->GetSamplerState(sampler, type, &value);
    return value;
}

DWORD RealStageState(IDirect3DDevice9* device, DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    DWORD value = 0xDEADBEEF;
    device->GetTextureStageState(stage, type, &value);
    return value;
}
} // namespace

// The table is sent whole, so the device holds what the cache believes even after other code
// (or an earlier user of the device) changed it; the table holds the device's own defaults.
TEST_F(CStateManagerTest, SetDeviceSendsTheDefaultTable)
{
    // Each changed value differs from the default, so a check can pass only if SetDevice really
    // sent that state. Float states travel as the bit pattern of the float in a DWORD: Bits(64.0f)
    // is 0x42800000, not 64.
    struct
    {
        D3DRENDERSTATETYPE state;
        DWORD changed; // on the device before SetDevice
        DWORD cached;  // the device's documented default
    } const cases[] = {
        {D3DRS_FOGSTART, Bits(0.5f), Bits(0.0f)},
        {D3DRS_POINTSCALE_B, Bits(1.0f), Bits(0.0f)},
        {D3DRS_POINTSCALE_C, Bits(1.0f), Bits(0.0f)},
        {D3DRS_POINTSIZE_MAX, Bits(0.0f), Bits(64.0f)},
        {D3DRS_BLENDFACTOR, 0, 0xFFFFFFFF},
        {D3DRS_SCISSORTESTENABLE, 1, 0},
        {D3DRS_LIGHTING, 0, 1},
    };
    IDirect3DDevice9* real = m_TestDevice.Device();
    // Written to the real device behind the recording one, so neither the manager's cache nor the
    // call counts know of the change.
    for (const auto& test : cases)
        real->SetRenderState(test.state, test.changed);
    // The bits of 1.0f are 0x3F800000, while the table's value, checked below, is the integer 1.
    // The two must not be taken for the same setting.
    for (DWORD sampler = 0; sampler < 8; ++sampler)
        real->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, Bits(1.0f));

    // Binds the device that the fixture has already bound. SetDevice must not conclude from the
    // equal pointer or from its cache that there is nothing to send.
    m_Manager->SetDevice(m_Device.get());

    for (const auto& test : cases)
    {
        EXPECT_EQ(test.cached, RealRenderState(test.state)) << "render state " << test.state;
        // Exactly one call per state: the table is sent whole, but nothing in it twice.
        EXPECT_EQ(1u, m_Device->Count("SetRenderState", test.state)) << "render state " << test.state;
    }
    // Two defaults depend on the stage: the coordinate index equals the stage number, and the
    // colour operation is 4 (modulate) on stage 0 but 1 (disable) on the others. One row copied to
    // all eight stages would be wrong.
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        EXPECT_EQ(1u, RealSamplerState(real, stage, D3DSAMP_MAXANISOTROPY));
        EXPECT_EQ(stage, RealStageState(real, stage, D3DTSS_TEXCOORDINDEX));
        EXPECT_EQ(stage == 0 ? 4u : 1u, RealStageState(real, stage, D3DTSS_COLOROP));
    }
    // 8 stages of 18 states make 144 calls, and 8 samplers of 13 states make 104. A state added to
    // or taken from the table changes these counts.
    EXPECT_EQ(8u * 18, m_Device->Count("SetTextureStageState"));
    EXPECT_EQ(8u * 13, m_Device->Count("SetSamplerState"));
}

// Only real changes reach the device, and only with the next draw.
TEST_F(CStateManagerTest, OnlyRealChangesReachTheDeviceAtTheNextDraw)
{
    // In each case sent plus dropped equals the number of calls made. A call counts as dropped
    // when it leads to no device call of its own, either because the device already holds the
    // value or because a later call replaced it before the draw.
    struct
    {
        const char* what;
        std::function<void(CStateManager&)> set;
        const char* kind;
        unsigned sent;
        unsigned dropped; // counted by the manager
    } const cases[] = {
        {"LIGHTING at its default", [](CStateManager& m) { m.SetRenderState(D3DRS_LIGHTING, 1); },
         "SetRenderState", 0, 1},
        {"FOGSTART at the cached 0.0", [](CStateManager& m) { m.SetRenderState(D3DRS_FOGSTART, Bits(0.0f)); },
         "SetRenderState", 0, 1},
        {"FOGSTART to 1.0", [](CStateManager& m) { m.SetRenderState(D3DRS_FOGSTART, Bits(1.0f)); },
         "SetRenderState", 1, 0},
        {"POINTSIZE_MAX at the cached 64.0",
         [](CStateManager& m) { m.SetRenderState(D3DRS_POINTSIZE_MAX, Bits(64.0f)); }, "SetRenderState", 0, 1},
        {"MAXANISOTROPY at the cached integer 1",
         [](CStateManager& m) { m.SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 1); }, "SetSamplerState", 0, 1},
        {"MAXANISOTROPY as the bits of 1.0",
         [](CStateManager& m) { m.SetSamplerState(0, D3DSAMP_MAXANISOTROPY, Bits(1.0f)); }, "SetSamplerState",
         1, 0},
        {"TEXCOORDINDEX of stage 3 at 3",
         [](CStateManager& m) { m.SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 3); }, "SetTextureStageState",
         0, 1},
        {"COLOROP of stage 1 set and set back",
         [](CStateManager& m)
         {
             // MODULATE never reaches the device: DISABLE replaces it before the draw, and that is
             // what the device already holds. Both calls are therefore dropped.
             m.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
             m.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
         },
         "SetTextureStageState", 0, 2},
        {"ALPHAREF twice to one value",
         [](CStateManager& m)
         {
             m.SetRenderState(D3DRS_ALPHAREF, 0x80);
             m.SetRenderState(D3DRS_ALPHAREF, 0x80);
         },
         "SetRenderState", 1, 1},
        {"ALPHAREF to two values: the last is sent",
         [](CStateManager& m)
         {
             // 0x40 is replaced while it waits, so it counts as dropped, and the draw sends 0x80
             // alone.
             m.SetRenderState(D3DRS_ALPHAREF, 0x40);
             m.SetRenderState(D3DRS_ALPHAREF, 0x80);
         },
         "SetRenderState", 1, 1},
    };
    for (const auto& test : cases)
    {
        // Puts both the cache and the device back to the table, so that no case depends on the one
        // before it. Forget then takes the table's own calls out of the counts.
        m_Manager->SetDevice(m_Device.get());
        m_Device->Forget();
        // The counter runs on through all the cases, so only its growth is compared.
        const uint64_t dropped = m_Manager->GetDroppedCalls();
        test.set(*m_Manager);
        EXPECT_EQ(0u, m_Device->Count(test.kind)) << test.what << ": nothing before the draw";
        Draw();
        EXPECT_EQ(test.sent, m_Device->Count(test.kind)) << test.what;
        EXPECT_EQ(test.dropped, m_Manager->GetDroppedCalls() - dropped) << test.what;
    }
    EXPECT_EQ(0x80u, RealRenderState(D3DRS_ALPHAREF));
}

// What a draw sets and the pop after it restores, the next draw setting it again, is sent once.
TEST_F(CStateManagerTest, AStateSetForEachDrawAndPoppedAfterItIsSentOnce)
{
    // The first draw sends NONE. The pop puts CCW back in the cache without a device call, and the
    // next round sets NONE again before anything is drawn. At the draw the wanted value equals
    // what the device holds, so nothing is sent. The cached value and the device's value are thus
    // two things, and they may differ between draws.
    for (int draw = 0; draw < 3; ++draw)
    {
        m_Manager->PushStates();
        m_Manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_Manager->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        Draw();
        m_Manager->PopStates();
    }
    EXPECT_EQ(1u, m_Device->Count("SetRenderState", D3DRS_CULLMODE));
    EXPECT_EQ(1u, m_Device->Count("SetSamplerState", CRecordingDevice::Pair(0, D3DSAMP_MINFILTER)));
    EXPECT_EQ(DWORD(D3DCULL_NONE), RealRenderState(D3DRS_CULLMODE)) << "kept until a draw needs another";
    // This draw wants CCW while the device still holds NONE, hence the second send of the cull
    // mode.
    Draw(); // without the push: the values before it
    EXPECT_EQ(DWORD(D3DCULL_CCW), RealRenderState(D3DRS_CULLMODE));
    EXPECT_EQ(2u, m_Device->Count("SetRenderState", D3DRS_CULLMODE));
}

// A level remembers a state's value from before its first change, not from before its last.
// ALPHAREF goes 0, 1, 2 and the pop returns to 0. The three sends are 1, 2 and 0.
TEST_F(CStateManagerTest, PopPutsBackTheValueBeforeThePush)
{
    m_Manager->PushStates();
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 1);
    Draw();
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 2);
    Draw();
    EXPECT_EQ(2u, RealRenderState(D3DRS_ALPHAREF));
    // GetRenderState answers with the value the next draw will use. Right after the pop that is 0,
    // although the device keeps 2 until the draw.
    EXPECT_EQ(2u, m_Manager->GetRenderState(D3DRS_ALPHAREF));
    m_Manager->PopStates();
    EXPECT_EQ(0u, m_Manager->GetRenderState(D3DRS_ALPHAREF)) << "what the next draw sees";
    Draw();
    EXPECT_EQ(0u, RealRenderState(D3DRS_ALPHAREF));
    EXPECT_EQ(3u, m_Device->Count("SetRenderState", D3DRS_ALPHAREF));
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 0); // the cache is back at 0 too
    Draw();
    EXPECT_EQ(3u, m_Device->Count("SetRenderState", D3DRS_ALPHAREF));
}

// Each level holds its own earlier value: the inner one 1, the outer one 0. The sends are 2, then
// 1, then 0; the outer level's 1 was replaced before its first draw and so reaches the device only
// after the inner pop.
TEST_F(CStateManagerTest, NestedLevelsRestoreOneLevelAtATime)
{
    m_Manager->PushStates();
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 1);
    m_Manager->PushStates();
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 2);
    Draw();
    m_Manager->PopStates();
    Draw();
    EXPECT_EQ(1u, RealRenderState(D3DRS_ALPHAREF));
    m_Manager->PopStates();
    Draw();
    EXPECT_EQ(0u, RealRenderState(D3DRS_ALPHAREF));
    EXPECT_EQ(3u, m_Device->Count("SetRenderState", D3DRS_ALPHAREF));
}

// The level did change the state, but by the time of the pop both the cache and the device are
// back at 0. The pop must compare values and not resend whatever was touched.
TEST_F(CStateManagerTest, PopSendsNothingForAStateSetBack)
{
    m_Manager->PushStates();
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 1);
    Draw();
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 0);
    Draw();
    m_Device->Forget();
    m_Manager->PopStates();
    Draw();
    EXPECT_EQ(0u, m_Device->Count("SetRenderState"));
}

// A level restores exactly what it changed, in all three tables, and nothing set before it.
TEST_F(CStateManagerTest, PopRestoresOnlyTheLevelsOwnChanges)
{
    IDirect3DDevice9* real = m_TestDevice.Device();
    // Still waiting when the level is pushed, and sent by a draw inside that level. It belongs to
    // the base all the same, so the pop must leave the 5 in place.
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 5);
    m_Manager->PushStates();
    m_Manager->SetRenderState(D3DRS_ZENABLE, 0);
    m_Manager->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Manager->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Draw();
    m_Device->Forget();
    m_Manager->PopStates();
    Draw();

    // Each value here is the default from the table: depth test on, colour operation disable,
    // point filter.
    EXPECT_EQ(1u, RealRenderState(D3DRS_ZENABLE));
    EXPECT_EQ(5u, RealRenderState(D3DRS_ALPHAREF));
    EXPECT_EQ(1u, RealStageState(real, 1, D3DTSS_COLOROP));
    EXPECT_EQ(1u, RealSamplerState(real, 2, D3DSAMP_MAGFILTER));
    // Exactly one render state, ZENABLE, is sent again; ALPHAREF is not.
    EXPECT_EQ(1u, m_Device->Count("SetRenderState"));
    EXPECT_EQ(1u, m_Device->Count("SetTextureStageState", CRecordingDevice::Pair(1, D3DTSS_COLOROP)));
    EXPECT_EQ(1u, m_Device->Count("SetSamplerState", CRecordingDevice::Pair(2, D3DSAMP_MAGFILTER)));
}

// A draw sends render states, then texture-stage states, then sampler states, each in the order
// they first changed since the draw before.
TEST_F(CStateManagerTest, ADrawSendsRenderThenStageThenSamplerStates)
{
    // The calls are deliberately mixed: a sampler state first, the render state third. The sending
    // must sort them by kind, yet keep sampler 1 before sampler 0, as they were set.
    m_Manager->PushStates();
    m_Manager->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_Manager->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 4);
    m_Manager->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Draw();
    m_Manager->PopStates();
    // Placed after the pop: if the pop sent anything itself, those calls would be wiped here and
    // missing from the list below.
    m_Device->Forget();
    Draw();
    // The number beside a name is the recorder's key for the call: the state number, a pair of
    // stage or sampler and type, or the primitive type. It is 0 for the scene calls. The pop
    // restores states in the order in which they were set, not in reverse.
    const std::vector<std::pair<std::string, uint64_t>> expected = {
        {"BeginScene", 0},
        {"SetRenderState", D3DRS_ALPHAREF},
        {"SetTextureStageState", CRecordingDevice::Pair(2, D3DTSS_COLOROP)},
        {"SetSamplerState", CRecordingDevice::Pair(1, D3DSAMP_MAGFILTER)},
        {"SetSamplerState", CRecordingDevice::Pair(0, D3DSAMP_ADDRESSU)},
        {"DrawPrimitiveUP", D3DPT_POINTLIST},
        {"EndScene", 0},
    };
    EXPECT_EQ(expected, m_Device->Calls());
}

// Every draw and the clear go through the sending: each sees the states set before it.
TEST_F(CStateManagerTest, EveryDrawAndTheClearSendTheStatesFirst)
{
    CPointBuffers buffers(*m_Device);
    ASSERT_TRUE(buffers.IsValid());
    const uint16_t index = 0;
    // Each entry holds the name the recorder uses for the call and the action that makes it
    // through the manager. The lambdas capture by reference, so the buffers and the index must
    // outlive the loop.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"DrawPrimitive", [&] { m_Manager->DrawPrimitive(D3DPT_POINTLIST, 0, 1); }},
        {"DrawIndexedPrimitive", [&] { m_Manager->DrawIndexedPrimitive(D3DPT_POINTLIST, 0, 0, 1, 0, 1); }},
        {"DrawPrimitiveUP",
         [&] { m_Manager->DrawPrimitiveUP(D3DPT_POINTLIST, 1, buffers.Point(), sizeof(CPointVertex)); }},
        {"DrawIndexedPrimitiveUP",
         [&]
         {
             m_Manager->DrawIndexedPrimitiveUP(D3DPT_POINTLIST, 0, 1, 1, &index, D3DFMT_INDEX16, buffers.Point(),
                                               sizeof(CPointVertex));
         }},
        {"Clear", [&] { m_Manager->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0); }},
    };
    DWORD reference = 1;
    for (const auto& [call, make] : calls)
    {
        // A new value each time, 2 for the first call up to 6 for the last, so each call has a
        // change to send. A repeated value would be dropped and prove nothing.
        m_Manager->SetRenderState(D3DRS_ALPHAREF, ++reference);
        // Bound again on each round because Direct3D 9 clears stream 0 after DrawPrimitiveUP, and
        // the index buffer too after DrawIndexedPrimitiveUP.
        buffers.Bind();
        // BeginScene comes before Forget, so it is not in the expected list, whereas EndScene is.
        ASSERT_EQ(D3D_OK, m_Device->BeginScene());
        m_Device->Forget();
        make();
        m_Device->EndScene();
        // The order is the point of the list: the state must come before the call that depends on
        // it. Clear has no primitive type, so its key is 0.
        const std::vector<std::pair<std::string, uint64_t>> expected = {
            {"SetRenderState", D3DRS_ALPHAREF}, {call, std::string(call) == "Clear" ? 0 : D3DPT_POINTLIST},
            {"EndScene", 0}};
        EXPECT_EQ(expected, m_Device->Calls()) << call;
        EXPECT_EQ(reference, RealRenderState(D3DRS_ALPHAREF)) << call;
    }
}

// Sending the table changes nothing a scene sees: a point sprite keeps its size (a table
// POINTSIZE_MAX of 0 would clamp it to one pixel).
TEST_F(CStateManagerTest, PointSpriteDrawsAtItsSizeAfterSetDevice)
{
    const CPointVertex point = {64, 64, 0.5f, 1, 0xFF00FF00};
    IDirect3DDevice9* device = m_Device.get();
    // The level keeps the sprite's states from reaching the tests that follow.
    m_Manager->PushStates();
    m_Manager->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    m_Manager->SetRenderState(D3DRS_POINTSIZE, Bits(16.0f));
    m_Manager->SetRenderState(D3DRS_ZENABLE, FALSE);
    // Takes the diffuse colour alone, whatever texture is bound, so that the sprite's pixels are
    // exactly 00FF00 and can be counted.
    m_Manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_Manager->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Cleared and begun on the device directly; the waiting states go out with the manager's draw
    // below.
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0));
    ASSERT_EQ(D3D_OK, device->BeginScene());
    device->SetFVF(kPointFvf);
    EXPECT_EQ(D3D_OK, m_Manager->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(point)));
    device->EndScene();
    m_Manager->PopStates();

    const CPixels pixels = m_TestDevice.ReadBackBuffer();
    ASSERT_FALSE(pixels.argb.empty());
    // The box starts inside out, so the first matching pixel sets all four sides. With no match
    // the width comes to -1 - INT_MAX + 1, which still fits an int and fails the test.
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1, count = 0;
    for (UINT y = 0; y < pixels.height; ++y)
        for (UINT x = 0; x < pixels.width; ++x)
            if (pixels.RgbAt(x, y) == 0x00FF00)
            {
                left = std::min(left, int(x));
                right = std::max(right, int(x));
                top = std::min(top, int(y));
                bottom = std::max(bottom, int(y));
                ++count;
            }
    // A 16 x 16 box with 256 matching pixels is a full square; the box alone would also accept one
    // with holes.
    EXPECT_EQ(16, right - left + 1);
    EXPECT_EQ(16, bottom - top + 1);
    EXPECT_EQ(16 * 16, count);
}

// Ten levels fit above the base. Pushes beyond them and pops at the base must leave the current
// level untouched, and the refusal of a push is logged once, however often it recurs.
TEST_F(CStateManagerTest, PushesBeyondTheLastLevelAndPopsAtTheBaseAreRefused)
{
    for (int push = 0; push < 10; ++push)
        m_Manager->PushStates();
    EXPECT_EQ(std::string::npos, NewLogText().find("PushStates"));
    m_Manager->PushStates();
    EXPECT_NE(std::string::npos, NewLogText().find("PushStates refused"));
    // The log's length at this point: the next search starts here and sees only what the second
    // refused push adds.
    const size_t refused = NewLogText().size();
    m_Manager->PushStates();
    EXPECT_EQ(std::string::npos, NewLogText().find("PushStates refused", refused)) << "logged once";

    // Set after the two refused pushes, so it belongs to level ten and the next pop undoes it. Had
    // a refused push been counted, that pop would leave level ten's change in place.
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 7);
    m_Manager->PopStates(); // the tenth level, not the refused eleventh
    EXPECT_EQ(0u, m_Manager->GetRenderState(D3DRS_ALPHAREF));
    // With the pop above, these nine make ten and arrive at the base, which must not be reported
    // as an error. Only the pop after them is one too many.
    for (int pop = 0; pop < 9; ++pop)
        m_Manager->PopStates();
    EXPECT_EQ(std::string::npos, NewLogText().find("PopStates"));
    m_Device->Forget();
    m_Manager->PopStates();
    EXPECT_NE(std::string::npos, NewLogText().find("PopStates refused at the base level"));
    // ALPHAREF 7 was taken back before any draw, so the device never left 0 and the refused pop
    // has added nothing to send.
    Draw();
    EXPECT_EQ(0u, m_Device->Count("SetRenderState"));
}

// 210, 33 and 14 each lie one past the last number that Direct3D 9 defines for its kind, and 8 is
// the first stage or sampler after the cached 0 to 7. The caches are indexed by these numbers, so
// a missing check would write outside them.
TEST_F(CStateManagerTest, NumbersOutsideTheCacheAreRefused)
{
    struct
    {
        const char* what;
        std::function<void(CStateManager&)> set;
    } const cases[] = {
        {"render state 210",
         [](CStateManager& m) { m.SetRenderState(static_cast<D3DRENDERSTATETYPE>(210), 1); }},
        {"stage 8", [](CStateManager& m) { m.SetTextureStageState(8, D3DTSS_COLOROP, 4); }},
        {"stage type 33",
         [](CStateManager& m) { m.SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(33), 1); }},
        {"sampler 8", [](CStateManager& m) { m.SetSamplerState(8, D3DSAMP_MAGFILTER, 2); }},
        {"sampler type 14",
         [](CStateManager& m) { m.SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 1); }},
    };
    // A refused call made on every frame is logged on the first.
    for (int frame = 0; frame < 3; ++frame)
        for (const auto& test : cases)
        {
            // Only the text that this one call adds is searched. Each of the five cases must log
            // on the first frame, so one refusal may not silence a different one, such as stage 8
            // that of stage type 33.
            const size_t before = NewLogText().size();
            test.set(*m_Manager);
            EXPECT_EQ(frame == 0, NewLogText().find("outside the cache", before) != std::string::npos)
                << test.what << ", frame " << frame;
        }
    // A refused call must not be passed on to the device either.
    EXPECT_EQ(0u, m_Device->Count("SetRenderState") + m_Device->Count("SetTextureStageState") +
                      m_Device->Count("SetSamplerState"));
}

// GetTransformSlot returns a reference into the manager, so comparing addresses shows which types
// share storage. The types tried first are neighbours of the valid ranges, numbers inside the gaps
// and 0.
TEST_F(CStateManagerTest, TransformTypesWithoutASlotShareTheScratchMatrix)
{
    const D3DMATRIX* const scratch = &m_Manager->GetTransformSlot(static_cast<D3DTRANSFORMSTATETYPE>(1));
    for (int type : {0, 1, 4, 15, 24, 255, 260})
        EXPECT_EQ(scratch, &m_Manager->GetTransformSlot(static_cast<D3DTRANSFORMSTATETYPE>(type))) << type;
    std::vector<const D3DMATRIX*> slots = {scratch};
    // The fourteen types with a slot of their own: view, projection, eight texture matrices and
    // four world matrices. With the scratch matrix that makes fifteen addresses.
    for (int type : {2, 3, 16, 17, 18, 19, 20, 21, 22, 23, 256, 257, 258, 259})
        slots.push_back(&m_Manager->GetTransformSlot(static_cast<D3DTRANSFORMSTATETYPE>(type)));
    // After sorting, equal addresses would be neighbours, and std::unique returns the end only if
    // it finds none.
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots.end(), std::unique(slots.begin(), slots.end()));
}

// Transforms do not wait for a draw as the states do: the call itself sends the matrix, unless the
// slot already holds the same one.
TEST_F(CStateManagerTest, SetTransformCachesAndSendsWhatTheDeviceDoesNotHold)
{
    D3DXMATRIX view, other;
    D3DXMatrixTranslation(&view, 1, 2, 3);
    D3DXMatrixTranslation(&other, 3, 2, 1);
    m_Manager->SetTransform(D3DTS_VIEW, view);
    EXPECT_EQ(0, memcmp(&view, &m_Manager->GetTransformSlot(D3DTS_VIEW), sizeof(view)));
    D3DMATRIX onDevice;
    m_TestDevice.Device()->GetTransform(D3DTS_VIEW, &onDevice);
    EXPECT_EQ(0, memcmp(&view, &onDevice, sizeof(view)));
    EXPECT_EQ(1u, m_Device->Count("SetTransform", D3DTS_VIEW));

    m_Manager->SetTransform(D3DTS_VIEW, view);
    EXPECT_EQ(1u, m_Device->Count("SetTransform", D3DTS_VIEW)) << "the device holds it";
    // Changing to the other matrix and back costs two sends, 2 and 3, since nothing is held back.
    // Two render-state changes of this kind before a draw would cost none.
    m_Manager->SetTransform(D3DTS_VIEW, other);
    m_Manager->SetTransform(D3DTS_VIEW, view);
    EXPECT_EQ(3u, m_Device->Count("SetTransform", D3DTS_VIEW));
    // The scratch slot stands for every type without a slot of its own: always sent.
    const auto unslotted = static_cast<D3DTRANSFORMSTATETYPE>(4);
    m_Manager->SetTransform(unslotted, view);
    m_Manager->SetTransform(unslotted, view);
    EXPECT_EQ(2u, m_Device->Count("SetTransform", 4));
}

// The device's material is kept in the cache: a material the device holds is not sent again and
// reading it asks the device nothing.
TEST_F(CStateManagerTest, TheMaterialIsSentWhenItChangesAndReadFromTheCache)
{
    // Zeroed before the fields are set, as the material is compared byte by byte, unset colours
    // included.
    D3DMATERIAL9 material = {};
    material.Diffuse = {0.25f, 0.5f, 0.75f, 1};
    material.Power = 8;
    const D3DMATERIAL9 none = {};
    EXPECT_EQ(0, memcmp(&none, &m_Manager->GetMaterial(), sizeof(material))) << "the device's own";
    m_Manager->SetMaterial(material);
    m_Manager->SetMaterial(material);
    EXPECT_EQ(1u, m_Device->Count("SetMaterial"));
    EXPECT_EQ(0, memcmp(&material, &m_Manager->GetMaterial(), sizeof(material)));
    D3DMATERIAL9 onDevice = {};
    // Read from the real device, around the recorder, so it does not spoil the check below that
    // the manager itself made no GetMaterial call.
    m_TestDevice.Device()->GetMaterial(&onDevice);
    EXPECT_EQ(0, memcmp(&material, &onDevice, sizeof(material)));
    // A change in one field is enough for the whole material to be sent again.
    material.Power = 16;
    m_Manager->SetMaterial(material);
    EXPECT_EQ(2u, m_Device->Count("SetMaterial"));
    EXPECT_EQ(0u, m_Device->Count("GetMaterial"));
}

// ApplyClipPlane returns true only when it changes over to the clip-space plane, which a bound
// vertex shader needs. While the plane is disabled it neither asks for the shader nor sets a
// plane.
TEST_F(CStateManagerTest, ClipPlaneFollowsTheVertexProcessing)
{
    EXPECT_FALSE(m_Manager->ApplyClipPlane());
    EXPECT_EQ(0u, m_Device->Count("GetVertexShader") + m_Device->Count("SetClipPlane"));

    ID3DXBuffer* code = nullptr;
    // The shader only passes the position through; what matters to the test is that one is bound.
    // The length passed on leaves out the string's closing zero.
    const char source[] = "vs_2_0\ndcl_position v0\nmov oPos, v0\n";
    ASSERT_EQ(D3D_OK, D3DXAssembleShader(source, sizeof(source) - 1, nullptr, nullptr, 0, &code, nullptr));
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(D3D_OK,
              m_Device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader));
    code->Release();

    m_Manager->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    EXPECT_FALSE(m_Manager->ApplyClipPlane()); // fixed function: the world-space plane
    m_Device->SetVertexShader(shader);
    EXPECT_TRUE(m_Manager->ApplyClipPlane()); // switched to the clip-space plane
    // False again although the shader is still bound: the result reports the change of kind, not
    // the kind in use. The plane itself is sent each time, hence three SetClipPlane calls for
    // three enabled calls.
    EXPECT_FALSE(m_Manager->ApplyClipPlane());
    EXPECT_EQ(3u, m_Device->Count("SetClipPlane", 0));
    // Unbound before the release, as the device keeps a reference to a bound shader.
    m_Device->SetVertexShader(nullptr);
    shader->Release();
}

namespace
{
// A vertex shader bound to the device for one scope.
class CBoundVertexShader
{
public:
    // If assembling or creating fails, m_Shader stays null: the device then gets no shader and
    // IsValid returns false. Callers must check it before relying on shader behaviour.
    explicit CBoundVertexShader(IDirect3DDevice9* device) : m_Device(device)
    {
        ID3DXBuffer* code = nullptr;
        const char source[] = "vs_2_0\ndcl_position v0\nmov oPos, v0\n";
        if (SUCCEEDED(D3DXAssembleShader(source, sizeof(source) - 1, nullptr, nullptr, 0, &code, nullptr)))
        {
            device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &m_Shader);
            code->Release();
        }
        device->SetVertexShader(m_Shader);
    }
    // Runs also when a failed ASSERT leaves the test early, so the shader does not stay bound for
    // the next test.
    ~CBoundVertexShader()
    {
        m_Device->SetVertexShader(nullptr);
        if (m_Shader)
            m_Shader->Release();
    }
    bool IsValid() const { return m_Shader != nullptr; }

private:
    IDirect3DDevice9* m_Device;
    IDirect3DVertexShader9* m_Shader = nullptr;
};

std::vector<float> RealClipPlane(IDirect3DDevice9* device)
{
    // Starts at -1 because the test expects zeros: a failed GetClipPlane must not look like a
    // plane that was turned off.
    std::vector<float> plane(4, -1.0f);
    device->GetClipPlane(0, plane.data());
    return plane;
}
} // namespace

// The plane a vertex shader clips with goes through the inverse of view x projection; one
// without an inverse turns the plane off (the all-zero plane). The camera sets both transforms on
// every frame: the fault is logged on the first frame only, however long it lasts.
TEST_F(CStateManagerTest, ClipPlaneOfAViewProjectionWithoutInverseIsOff)
{
    CBoundVertexShader shader(m_Device.get());
    ASSERT_TRUE(shader.IsValid());
    m_Manager->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    D3DXMATRIX identity, flat;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixScaling(&flat, 1, 1, 0); // squashes depth: no inverse
    const std::string singular = "the view-projection has no inverse; the clip plane is off";

    // The fault comes back after an invertible stretch: it is the same fault, not logged again.
    bool faultSeen = false;
    // Walks through fine, faulty, fine and faulty again. Only the second entry may log; the fourth
    // shows that the stretch in between does not arm the message again.
    for (const D3DXMATRIX* projection : {&identity, &flat, &identity, &flat})
    {
        // Worked out before faultSeen is updated on the next line; in the other order it would
        // never be true.
        const bool firstFault = projection == &flat && !faultSeen;
        faultSeen = faultSeen || projection == &flat;
        const size_t logged = NewLogText().size();
        for (int frame = 0; frame < 3; ++frame)
        {
            // Both transforms are set on each frame, and ApplyClipPlane is called twice, so
            // neither a repeated matrix nor a repeated call may bring the message back.
            m_Manager->SetTransform(D3DTS_VIEW, identity);
            m_Manager->SetTransform(D3DTS_PROJECTION, *projection);
            m_Manager->ApplyClipPlane();
            m_Manager->ApplyClipPlane();
            // The plane reads as zeros with the identity projection as well, so the log alone
            // tells the two cases apart.
            EXPECT_EQ((std::vector<float>{0, 0, 0, 0}), RealClipPlane(m_TestDevice.Device()));
        }
        const std::string log = NewLogText().substr(logged);
        const size_t first = log.find(singular);
        EXPECT_EQ(firstFault, first != std::string::npos) << log;
        // Looks for a second occurrence just after the first. When there was no first one the
        // search starts at 0 and again finds nothing.
        EXPECT_EQ(std::string::npos, log.find(singular, first == std::string::npos ? 0 : first + 1)) << log;
    }
    // Set back by hand, as no level was pushed and the manager is the process-wide instance, which
    // lives on after this test.
    m_Manager->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

// Before SetDevice nothing may reach a device: every call that would send is refused and logged.
TEST(CStateManagerWithoutDevice, RefusesEveryCallThatWouldReachTheDevice)
{
    // A manager of its own, since the shared instance may already have a device. There is no
    // fixture here, so the test remembers where the log stood and reads only what follows.
    CStateManager* manager = new CStateManager();
    const size_t start = g_MainLog.GetText().size();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DPRESENT_PARAMETERS parameters = {};
    manager->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    manager->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    manager->SetTransform(D3DTS_VIEW, identity);
    manager->SetMaterial(D3DMATERIAL9{});
    EXPECT_FALSE(manager->ApplyClipPlane());
    EXPECT_FALSE(manager->ResetDevice(parameters));
    // Levels exist only in the cache, so pushing and popping need no device; neither is in the
    // list of refused calls below.
    manager->PushStates();
    manager->PopStates();
    const float point[4] = {};
    EXPECT_EQ(D3DERR_INVALIDCALL, manager->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof(point)));
    EXPECT_EQ(D3DERR_INVALIDCALL, manager->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0));
    const std::string log = g_MainLog.GetText().substr(start);
    // Each refusal has to carry the name of its own call. A single message for the first refusal
    // would not do.
    for (const char* call : {"SetRenderState", "SetTextureStageState", "SetSamplerState", "SetTransform",
                             "SetMaterial", "ResetDevice", "DrawPrimitiveUP", "Clear"})
        EXPECT_NE(std::string::npos, log.find(std::string("CStateManager: ") + call + " refused, no device is bound"))
            << call << "\n" << log;
    CStateManager::Destroy(manager);
}

namespace
{
// Records the order in which the device objects were told of a device loss.
class CLossProbe : public CDeviceObject
{
public:
    // Constructing the probe is enough for the manager to find it, as the base class registers the
    // object. The vector is kept by reference and must be declared before the probes, so that it
    // outlives them.
    CLossProbe(std::vector<const CLossProbe*>& order) : m_Order(order) {}
    void OnLostDevice() override { m_Order.push_back(this); }

private:
    std::vector<const CLossProbe*>& m_Order;
};
} // namespace

// After a reset the cache believes what the device holds: the table sent again, a state still
// waiting for its draw dropped for the table's value, and the transforms and material the device
// forgot sent again when next set.
TEST_F(CStateManagerTest, ResetReleasesTheDeviceObjectsAndSendsTheTableAgain)
{
    std::vector<const CLossProbe*> order;
    CLossProbe first(order), second(order);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    D3DMATERIAL9 material = {};
    material.Diffuse = {1, 0, 0, 1};
    // World matrix, material and ALPHAREF all reach the device before the reset, while FOGSTART is
    // left waiting. These are the two situations the cache has to forget.
    m_Manager->SetTransform(D3DTS_WORLD, world);
    m_Manager->SetMaterial(material);
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 9);
    Draw();
    m_Manager->SetRenderState(D3DRS_FOGSTART, Bits(0.5f)); // waits for a draw
    m_Device->Forget();

    ASSERT_TRUE(m_Manager->ResetDevice(m_TestDevice.PresentParameters()));
    EXPECT_EQ(1u, m_Device->Count("Reset"));
    // Both objects are told once, in the order in which they were constructed.
    EXPECT_EQ((std::vector<const CLossProbe*>{&first, &second}), order);
    EXPECT_EQ(Bits(0.0f), RealRenderState(D3DRS_FOGSTART));
    EXPECT_EQ(1u, m_Device->Count("SetRenderState", D3DRS_FOGSTART));
    // The 9 from before the reset is gone from the cache too; otherwise the next draw would send
    // it, or a later 9 would be dropped as already held.
    EXPECT_EQ(0u, m_Manager->GetRenderState(D3DRS_ALPHAREF));
    const D3DMATERIAL9 none = {};
    EXPECT_EQ(0, memcmp(&none, &m_Manager->GetMaterial(), sizeof(material)));
    Draw();
    // Still one send, the table's. A second would mean that the waiting 0.5 had survived the
    // reset.
    EXPECT_EQ(1u, m_Device->Count("SetRenderState", D3DRS_FOGSTART)) << "the table's value, on the device";
    EXPECT_EQ(0u, RealRenderState(D3DRS_ALPHAREF));

    // The same matrix and material as before the reset are set again. Had the cache kept them,
    // both calls would be dropped as repeats and the device would stay at its own defaults.
    m_Device->Forget();
    m_Manager->SetRenderState(D3DRS_FOGSTART, Bits(0.5f)); // a real change again after the reset
    m_Manager->SetTransform(D3DTS_WORLD, world);
    m_Manager->SetMaterial(material);
    Draw();
    EXPECT_EQ(1u, m_Device->Count("SetRenderState", D3DRS_FOGSTART));
    EXPECT_EQ(1u, m_Device->Count("SetTransform", D3DTS_WORLD));
    EXPECT_EQ(1u, m_Device->Count("SetMaterial"));
    D3DMATERIAL9 onDevice = {};
    m_TestDevice.Device()->GetMaterial(&onDevice);
    EXPECT_EQ(0, memcmp(&material, &onDevice, sizeof(material)));
}

TEST_F(CStateManagerTest, FailedResetIsLoggedAndLeavesTheCache)
{
    std::vector<const CLossProbe*> order;
    CLossProbe probe(order);
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 9);
    Draw();
    m_Device->Forget();
    m_Device->FailCalls("Reset", D3DERR_DEVICELOST);

    // A failed reset must hold the caller for at least 450 ms before it returns. The subtraction
    // is unsigned, so it stays right when the tick count wraps round to 0.
    const DWORD start = GetTickCount();
    EXPECT_FALSE(m_Manager->ResetDevice(m_TestDevice.PresentParameters()));
    EXPECT_GE(GetTickCount() - start, 450u);
    EXPECT_NE(std::string::npos, NewLogText().find("FAILED to reset device: D3DERR_DEVICELOST\n"));
    // The device objects are told before the reset is tried, so the probe has been called although
    // the reset then failed.
    EXPECT_EQ(1u, order.size());
    const size_t failed = NewLogText().size();
    EXPECT_FALSE(m_Manager->ResetDevice(m_TestDevice.PresentParameters())); // the next frame's try
    EXPECT_EQ(std::string::npos, NewLogText().find("FAILED to reset device", failed)) << "logged once";
    EXPECT_EQ(0u, m_Device->Count("SetRenderState"));
    // The cache must still hold 9, so setting 9 again is a repeat and the draw sends nothing. A
    // cache put back to the table would hold 0 here and send the state.
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 9);
    m_Device->FailCalls("Reset", S_OK);
    Draw();
    EXPECT_EQ(0u, m_Device->Count("SetRenderState"));
}

// ---------------------------------------------------------------------------------------------
// Video-memory counters

TEST(VideoMemory, BytesPerPixelOfTheEstimatedFormats)
{
    // A result of 0 means that the function has no estimate for the format, not that such textures
    // take no memory.
    struct
    {
        D3DFORMAT format;
        uint32_t bytes;
    } const cases[] = {
        {D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_D24S8, 4},    {D3DFMT_D24X8, 4},
        {D3DFMT_G16R16F, 4},  {D3DFMT_R5G6B5, 2},   {D3DFMT_A1R5G5B5, 2}, {D3DFMT_A4R4G4B4, 2},
        {D3DFMT_R16F, 2},     {D3DFMT_X1R5G5B5, 0}, {D3DFMT_DXT1, 0},     {D3DFMT_A32B32G32R32F, 0},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.bytes, GetFormatBytesPerPixel(test.format)) << GetFormatBytesPerPixel(test.format);
}

// The DXT1 case takes half a byte per pixel: 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 = 43688 for
// the levels from 256 x 256 down to 4 x 4. DXT5 takes one byte per pixel, so 64 x 64 and 32 x 32
// give 4096 + 1024. A format without an estimate adds 0, and so does a null texture.
TEST_F(CStateManagerTest, TextureMemorySizeSumsTheLevels)
{
    struct
    {
        D3DFORMAT format;
        UINT width, height, levels;
        uint32_t bytes;
    } const cases[] = {
        {D3DFMT_DXT1, 256, 256, 9, 43688}, // the 2 x 2 and 1 x 1 levels count 0
        {D3DFMT_X1R5G5B5, 256, 256, 1, 0},     {D3DFMT_A8R8G8B8, 64, 32, 1, 8192},
        {D3DFMT_DXT5, 64, 64, 2, 4096 + 1024}, {D3DFMT_R5G6B5, 16, 16, 2, 512 + 128},
    };
    for (const auto& test : cases)
    {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3D_OK, m_Device->CreateTexture(test.width, test.height, test.levels, 0, test.format,
                                                  D3DPOOL_SYSTEMMEM, &texture, nullptr))
            << test.format;
        EXPECT_EQ(test.bytes, GetTextureMemorySize(texture)) << test.format;
        texture->Release();
    }
    EXPECT_EQ(0u, GetTextureMemorySize(nullptr));

    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3D_OK,
              m_Device->CreateCubeTexture(8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &cube, nullptr));
    // One face has 8 x 8 x 4 = 256 bytes and a second level of 4 x 4 x 4 = 64; a cube has six
    // faces, 1920 bytes in all.
    EXPECT_EQ((256u + 64u) * 6, GetCubeTextureMemorySize(cube));
    cube->Release();
    EXPECT_EQ(0u, GetCubeTextureMemorySize(nullptr));
}

TEST_F(CStateManagerTest, CreatedRenderTargetsAreCounted)
{
    // A copy and not a reference, as the counters are process-wide and only their growth can be
    // tested.
    const CStateManager::CVideoMemory before = m_Manager->m_VideoMemory;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D_OK, m_Manager->CreateRenderTargetTexture(64, 32, D3DFMT_X8R8G8B8, &texture));
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(1u, texture->GetLevelCount());
    EXPECT_EQ(static_cast<DWORD>(D3DUSAGE_RENDERTARGET), desc.Usage);
    EXPECT_EQ(D3DPOOL_DEFAULT, desc.Pool);
    texture->Release();
    // 64 x 32 pixels of 4 bytes are 8192. The texture has been released by now, yet its size is
    // still counted: the counters add up what was created and are not lowered by a release.
    EXPECT_EQ(before.total + 8192, m_Manager->m_VideoMemory.total);
    EXPECT_EQ(before.createdTextures + 8192, m_Manager->m_VideoMemory.createdTextures);

    // A failed creation must leave the counters as they were; otherwise a caller that tries on
    // every frame would drive them up.
    m_Device->FailCalls("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_TRUE(FAILED(m_Manager->CreateRenderTargetTexture(64, 32, D3DFMT_X8R8G8B8, &texture)));
    EXPECT_EQ(before.total + 8192, m_Manager->m_VideoMemory.total);
}

// The picture is written by the test itself, so its size is known. Only dimensions and byte counts
// are compared, as JPEG does not keep exact colours.
TEST_F(CStateManagerTest, LogoTextureIsLoadedFromTheCurrentDirectoryAndCounted)
{
    CTempFolder folder;
    IDirect3DSurface9* picture = nullptr;
    ASSERT_EQ(D3D_OK, m_TestDevice.Device()->CreateOffscreenPlainSurface(
                          40, 20, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &picture, nullptr));
    ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileA(folder.File("logo.jpg").c_str(), D3DXIFF_JPG, picture, nullptr,
                                             nullptr));
    picture->Release();

    const CStateManager::CVideoMemory before = m_Manager->m_VideoMemory;
    {
        // Lasts for this block only. LoadLogoTexture takes no path, so the current directory
        // decides which logo.jpg it finds.
        CCurrentDirectory inFolder(folder.Path());
        D3DXIMAGE_INFO info = {};
        ASSERT_EQ(D3D_OK, m_Manager->LoadLogoTexture(&info));
        EXPECT_EQ(40u, info.Width);
        EXPECT_EQ(20u, info.Height);
    }
    ASSERT_NE(nullptr, g_LogoTexture);
    const uint32_t size = GetTextureMemorySize(g_LogoTexture);
    // 3200 bytes: a single level at the picture's own 40 x 20, not enlarged to powers of two, at 4
    // bytes per pixel.
    EXPECT_EQ(40u * 20 * 4, size);
    EXPECT_EQ(before.total + size, m_Manager->m_VideoMemory.total);
    EXPECT_EQ(before.loadedTextures + size, m_Manager->m_VideoMemory.loadedTextures);
    // LoadLogoTexture leaves its result in a global that the caller owns. It is released and set
    // to null here, so that the check after the failed load below can tell that nothing was
    // stored.
    g_LogoTexture->Release();
    g_LogoTexture = nullptr;

    CTempFolder empty;
    // Declared after the folder and therefore destroyed first. Windows does not remove a directory
    // that is still a process's current one.
    CCurrentDirectory inEmpty(empty.Path());
    D3DXIMAGE_INFO info = {};
    EXPECT_TRUE(FAILED(m_Manager->LoadLogoTexture(&info)));
    EXPECT_EQ(nullptr, g_LogoTexture);
    EXPECT_EQ(before.total + size, m_Manager->m_VideoMemory.total);
}

// Destroy tells the shared instance from a separate manager by its address: the first it refuses
// with a message, the second it frees without one.
TEST_F(CStateManagerTest, DestroyFreesASeparateManagerButNeverTheInstance)
{
    CStateManager::Destroy(m_Manager);
    EXPECT_NE(std::string::npos, NewLogText().find("the process-wide instance is never destroyed"));
    // Instance must still return the same object, not a replacement made after a deletion.
    EXPECT_EQ(m_Manager, CStateManager::Instance());
    m_Manager->SetRenderState(D3DRS_ALPHAREF, 3); // still bound and working
    Draw();
    EXPECT_EQ(3u, RealRenderState(D3DRS_ALPHAREF));

    const size_t logged = NewLogText().size();
    CStateManager* separate = new CStateManager();
    // Bound to a device before it is destroyed, so freeing a manager that has been in use is
    // covered as well as a fresh one.
    separate->SetDevice(m_Device.get());
    CStateManager::Destroy(separate);
    EXPECT_EQ(logged, NewLogText().size());
}
