// Render targets and managed textures on a real device: the power-of-two sizing (with the
// capabilities the recording device reports edited), the redirection and its restoration, the
// failures, device loss; and the reference count that managed textures carry.
#include "GraphicsTest.h"

#include "Graphics/RenderToTexture.h"

namespace
{
using CRenderToTextureTest = CGraphicsTest;

// Create with 0 x 0 yields 1920 x 1080 under this fixture. The two sides round in opposite
// directions, 1920 up to 2048 and 1080 down to 1024, so a rounding that always goes one way would
// fail.
class CFullHdRenderToTextureTest : public CGraphicsTest
{
protected:
    CFullHdRenderToTextureTest() : CGraphicsTest(1920, 1080) {}
};

// The texture must not be null. The description is zeroed first, so a failed GetLevelDesc reads as
// a 0 x 0 level and fails the comparisons.
D3DSURFACE_DESC LevelDesc(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc = {};
    texture->GetLevelDesc(0, &desc);
    return desc;
}

// With D3DPTEXTURECAPS_POW2 alone the rule has no exceptions. Were the conditional bit left set
// beside it, the device would still take other sizes under some limits, so both bits have to be
// edited.
void NeedPowersOfTwo(D3DCAPS9& caps)
{
    caps.TextureCaps |= D3DPTEXTURECAPS_POW2;
    caps.TextureCaps &= ~D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
}

void AllowAnySize(D3DCAPS9& caps)
{
    caps.TextureCaps &= ~(D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
}

// Shared by the tests of a failed first creation and of a failed creation after a loss: both must
// log the same place. The number is part of the compared text.
const char* const kCreateFailure = "Error in src\\Graphics\\RenderToTexture, line 559\n";
} // namespace

// Rounding the logarithm puts the turning point at 1024 x sqrt(2), about 1448.2, and not at the
// middle, 1536. So 1448 (logarithm 10.4998) goes down to 1024, while 1536 (10.58) goes up to 2048.
// Zero has no logarithm and must give 1.
TEST(RoundToPowerOfTwo, RoundsTheLogarithmWithHalvesUp)
{
    struct
    {
        uint32_t n, rounded;
    } const cases[] = {{0, 1},       {1, 1},       {2, 2},       {3, 4},       {5, 4},      {1080, 1024},
                       {1280, 1024}, {1448, 1024}, {1536, 2048}, {1920, 2048}, {2048, 2048}};
    for (const auto& test : cases)
        EXPECT_EQ(test.rounded, RoundToPowerOfTwo(test.n)) << test.n;
}

// The numbers have gaps, such as 31 and 82, which must give the fallback text and not a
// neighbour's name. DXT5 and MULTI2_ARGB8 are four-character codes, far above the small numbers,
// so a plain table indexed by the format could not hold them.
TEST(GetFormatName, NamesTheDirect3DFormats)
{
    struct
    {
        int format;
        const char* name;
    } const cases[] = {
        {0, "D3DFMT_UNKNOWN"},        {20, "D3DFMT_R8G8B8"},
        {30, "D3DFMT_X4R4G4B4"},      {75, "D3DFMT_D24S8"},
        {85, "D3DFMT_S8_LOCKABLE"},   {117, "D3DFMT_CxV8U8"},
        {D3DFMT_DXT5, "D3DFMT_DXT5"}, {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8"},
        {82, "UNKNOWN FORMAT"},       {31, "UNKNOWN FORMAT"},
    };
    for (const auto& test : cases)
        EXPECT_STREQ(test.name, GetFormatName(static_cast<D3DFORMAT>(test.format))) << test.format;
}

TEST_F(CFullHdRenderToTextureTest, DeviceThatNeedsPowersOfTwoGetsTheRoundedSize)
{
    // The edit has to be in place before Create, which chooses the size from the capabilities.
    m_Device->m_EditCaps = NeedPowersOfTwo;
    CRenderToTexture target;
    ASSERT_EQ(D3D_OK, target.Create(m_Device.get(), 0, 0));
    EXPECT_TRUE(target.IsCreated());
    EXPECT_EQ(2048u, LevelDesc(target.GetTarget()).Width);
    EXPECT_EQ(1024u, LevelDesc(target.GetTarget()).Height);
    // The first size in the message is the one asked for, so this also shows that the rounding
    // came before the creation and not as a second try.
    EXPECT_NE(std::string::npos, NewLogText().find(" RenderToTexture: Creating render target 2048 x 1024 x "
                                                   "D3DFMT_X8R8G8B8... real params 2048 x 1024\n"));
}

TEST_F(CFullHdRenderToTextureTest, DeviceWithoutThePowerOfTwoRuleKeepsTheSize)
{
    m_Device->m_EditCaps = AllowAnySize;
    CRenderToTexture target;
    ASSERT_EQ(D3D_OK, target.Create(m_Device.get(), 0, 0));
    EXPECT_EQ(1920u, target.GetWidth());
    EXPECT_EQ(1080u, target.GetHeight());
    EXPECT_EQ(1920u, LevelDesc(target.GetTarget()).Width);
}

// A driver that makes a size neither asked nor rounded (here: one that caps the width) gets the
// rounded size asked again; the target keeps what was really made.
TEST_F(CFullHdRenderToTextureTest, UnexpectedSizeIsAskedAgainRounded)
{
    // 1920 x 1080 is asked first, as the edited capabilities allow any size. The width cap makes
    // the result differ from both that size and the rounded one, which leads to the second request
    // for 2048 x 1024.
    m_Device->m_EditCaps = [](D3DCAPS9& caps)
    {
        AllowAnySize(caps);
        caps.MaxTextureWidth = 1024;
    };
    CRenderToTexture target;
    ASSERT_EQ(D3D_OK, target.Create(m_Device.get(), 0, 0));
    EXPECT_NE(std::string::npos, NewLogText().find(" RenderToTexture:  adjusting params to 2048 x 1024 x "
                                                   "D3DFMT_X8R8G8B8... real params 2048 x 1024\n"));
    // The first request and the adjusted one; an unexpected second result must not start a third.
    EXPECT_EQ(2u, m_Device->Count("CreateTexture"));
    // Compared with the texture's own description and not with fixed numbers: the reported size
    // has to be that of the texture that exists.
    const D3DSURFACE_DESC desc = LevelDesc(target.GetTarget());
    EXPECT_EQ(desc.Width, target.GetWidth());
    EXPECT_EQ(desc.Height, target.GetHeight());
}

TEST_F(CRenderToTextureTest, EndRenderRestoresTheDevicesTargetDepthAndViewport)
{
    // State is read from the real device, around the recording one. Each surface it hands out
    // carries a reference that the test must release; the two taken here are held to the end so
    // that the pointers stay comparable.
    IDirect3DDevice9* real = m_TestDevice.Device();
    IDirect3DSurface9 *backBuffer = nullptr, *depth = nullptr;
    real->GetRenderTarget(0, &backBuffer);
    real->GetDepthStencilSurface(&depth);
    D3DVIEWPORT9 viewport;
    real->GetViewport(&viewport);
    {
        CRenderToTexture target;
        ASSERT_EQ(D3D_OK, target.Create(m_Device.get(), 64, 32));
        // The three values test the conversion of the clear colour: 1.0 becomes FF, 0.5 becomes 80
        // and the negative one is clamped to 00, which gives the FF8000 read back below.
        target.m_ClearColour[0] = 1.0f;
        target.m_ClearColour[1] = 0.5f;
        target.m_ClearColour[2] = -1.0f;
        ASSERT_EQ(D3D_OK, target.BeginRender());

        IDirect3DSurface9 *current = nullptr, *level = nullptr, *currentDepth = nullptr;
        real->GetRenderTarget(0, &current);
        target.GetTarget()->GetSurfaceLevel(0, &level);
        EXPECT_EQ(level, current);
        // D3DERR_NOTFOUND means that no depth surface is bound during the redirection. The pointer
        // stays null, so there is nothing to release.
        EXPECT_EQ(D3DERR_NOTFOUND, real->GetDepthStencilSurface(&currentDepth));
        D3DVIEWPORT9 inside;
        real->GetViewport(&inside);
        EXPECT_EQ(64u, inside.Width);
        EXPECT_EQ(32u, inside.Height);
        const CPixels pixels = m_TestDevice.ReadPixels(level);
        ASSERT_EQ(64u, pixels.width);
        EXPECT_EQ(0x00FF8000u, pixels.RgbAt(10, 10));
        current->Release();
        level->Release();

        target.EndRender();
        IDirect3DSurface9 *restored = nullptr, *restoredDepth = nullptr;
        real->GetRenderTarget(0, &restored);
        real->GetDepthStencilSurface(&restoredDepth);
        EXPECT_EQ(backBuffer, restored);
        EXPECT_EQ(depth, restoredDepth);
        D3DVIEWPORT9 after;
        real->GetViewport(&after);
        EXPECT_EQ(0, memcmp(&viewport, &after, sizeof(after)));
        restored->Release();
        restoredDepth->Release();
        // EndRender gives back the device's surfaces but keeps the texture, and with it the
        // target's one reference to the recording device. That reference must go when the target
        // is destroyed at the end of this scope.
        EXPECT_TRUE(target.IsCreated());
        EXPECT_EQ(1, m_Device->References());
    }
    EXPECT_EQ(0, m_Device->References());
    backBuffer->Release();
    depth->Release();
}

TEST_F(CRenderToTextureTest, BeginRenderAfterAFailedCreateTouchesNothing)
{
    m_Device->FailCalls("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    CRenderToTexture target;
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, target.Create(m_Device.get(), 64, 32));
    EXPECT_FALSE(target.IsCreated());
    EXPECT_NE(std::string::npos, NewLogText().find("error 8876017c - D3DERR_OUTOFVIDEOMEMORY\n"));
    EXPECT_NE(std::string::npos, NewLogText().find(kCreateFailure));

    // Clears the recorded calls so that the counts below belong to BeginRender alone.
    m_Device->Forget();
    // E_FAIL and no CreateTexture call: a target whose first creation failed is not tried again
    // here. This differs from a target that was made and then lost, which BeginRender does create
    // again.
    EXPECT_EQ(E_FAIL, target.BeginRender());
    EXPECT_NE(std::string::npos, NewLogText().find("Error in src\\Graphics\\RenderToTexture, line 368\n"));
    EXPECT_EQ(0u, m_Device->Count("GetViewport") + m_Device->Count("GetRenderTarget") +
                      m_Device->Count("SetRenderTarget") + m_Device->Count("CreateTexture"));
    // An EndRender whose BeginRender failed has no saved surfaces to put back, so it must leave
    // the device's target and viewport alone.
    target.EndRender();
    EXPECT_EQ(0u, m_Device->Count("SetRenderTarget") + m_Device->Count("SetViewport"));
}

TEST_F(CRenderToTextureTest, AfterAResetTheNextBeginRenderCreatesTheTargetAgain)
{
    CRenderToTexture target;
    ASSERT_EQ(D3D_OK, target.Create(m_Device.get(), 64, 32));
    // Direct3D 9 refuses a reset while a texture of the default pool is alive, so the success
    // already depends on the target having let go of its own.
    ASSERT_TRUE(m_Manager->ResetDevice(m_TestDevice.PresentParameters()));
    EXPECT_EQ(nullptr, target.GetTarget());

    // No new Create call is needed: the target remembers 64 x 32 and makes its texture again on
    // demand.
    ASSERT_EQ(D3D_OK, target.BeginRender());
    ASSERT_NE(nullptr, target.GetTarget());
    EXPECT_EQ(64u, LevelDesc(target.GetTarget()).Width);
    EXPECT_EQ(32u, LevelDesc(target.GetTarget()).Height);
    target.EndRender();
    EXPECT_TRUE(target.IsCreated());
}

// Without a target there is nothing to draw into: BeginRender must fail, not redirect to nothing.
TEST_F(CRenderToTextureTest, BeginRenderFailsWhenTheTargetCannotBeCreatedAgain)
{
    CRenderToTexture target;
    ASSERT_EQ(D3D_OK, target.Create(m_Device.get(), 64, 32));
    target.OnLostDevice();
    m_Device->FailCalls("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    // Forget drops the recorded calls but not the failure set up on the line before, so the
    // creation in BeginRender still fails.
    m_Device->Forget();

    // The creation's own error comes back, not a general E_FAIL, so the caller can tell why there
    // is no target.
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, target.BeginRender());
    EXPECT_FALSE(target.IsCreated());
    EXPECT_NE(std::string::npos, NewLogText().find(kCreateFailure));
    EXPECT_EQ(0u, m_Device->Count("SetRenderTarget"));
}

TEST_F(CRenderToTextureTest, ManagedTextureIsCreatedOnFirstUseAndAgainAfterAReset)
{
    // Made with new because the last Release deletes the object. Its count starts at 0, so the
    // AddRef makes this test the one owner.
    CManagedTexture* texture = new CManagedTexture(32, 16);
    texture->AddRef();
    IDirect3DTexture9* first = texture->GetTexture();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, texture->GetTexture());
    // The second GetTexture returned the stored texture. The pointer stays the managed texture's
    // own and is not released here.
    EXPECT_EQ(1u, m_Device->Count("CreateTexture"));
    const D3DSURFACE_DESC desc = LevelDesc(first);
    EXPECT_EQ(32u, desc.Width);
    EXPECT_EQ(16u, desc.Height);
    EXPECT_EQ(D3DFMT_X8R8G8B8, desc.Format);
    EXPECT_EQ(static_cast<DWORD>(D3DUSAGE_RENDERTARGET), desc.Usage);
    EXPECT_EQ(D3DPOOL_DEFAULT, desc.Pool);
    EXPECT_EQ(1u, first->GetLevelCount());

    ASSERT_TRUE(m_Manager->ResetDevice(m_TestDevice.PresentParameters()));
    EXPECT_NE(nullptr, texture->GetTexture());
    EXPECT_EQ(2u, m_Device->Count("CreateTexture"));
    texture->Release(); // the last reference: deleted and unregistered
    // Had the deleted object stayed registered, this walk over the device objects would call into
    // freed memory.
    m_Manager->ReleaseDeviceObjects();
}

TEST_F(CRenderToTextureTest, ManagedTextureKeptOnLossOrCreatedAgainAfterAFailure)
{
    CManagedTexture kept(8, 8);
    // Direct3D 9 allows render-target usage in the default pool only, so the usage has to be
    // cleared before a system-memory texture can be made. Such a texture survives a reset, which
    // is what makes keeping it possible.
    kept.m_Usage = 0;
    kept.m_Pool = D3DPOOL_SYSTEMMEM;
    kept.m_KeepOnLoss = true;
    IDirect3DTexture9* texture = kept.GetTexture();
    kept.OnLostDevice();
    EXPECT_EQ(texture, kept.GetTexture());

    // The wallpaper output asks for its texture on every frame: the failure is logged once.
    CManagedTexture failing(8, 8);
    m_Device->Forget();
    m_Device->FailCalls("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    // Each frame tries the creation again, three calls in all, although the message appears once.
    // The retry is what lets the texture recover as soon as a creation succeeds.
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ(nullptr, failing.GetTexture());
        EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, failing.m_LastResult);
    }
    EXPECT_EQ(3u, m_Device->Count("CreateTexture"));
    const std::string failure = "CManagedTexture: creating a 8 x 8 texture FAILED: D3DERR_OUTOFVIDEOMEMORY\n";
    const std::string log = NewLogText();
    EXPECT_NE(std::string::npos, log.find(failure)) << log;
    // The first and the last occurrence being at the same position means that there is exactly
    // one.
    EXPECT_EQ(log.find(failure), log.rfind(failure)) << log;
    // S_OK takes the failure away again.
    m_Device->FailCalls("CreateTexture", S_OK);
    EXPECT_NE(nullptr, failing.GetTexture());
    EXPECT_EQ(D3D_OK, failing.m_LastResult);
}

// The texture asks the manager for its device at each GetTexture and not when it is constructed,
// so one object can be made before the device and start working once the device is bound. Until
// then the result is D3DERR_INVALIDCALL.
TEST_F(CRenderToTextureTest, ManagedTextureBeforeTheDeviceIsNullUntilTheDeviceComes)
{
    CManagedTexture early(8, 8);
    m_Manager->SetDevice(nullptr);
    EXPECT_EQ(nullptr, early.GetTexture());
    EXPECT_EQ(D3DERR_INVALIDCALL, early.m_LastResult);
    EXPECT_NE(std::string::npos, NewLogText().find("CManagedTexture: no device to create a 8 x 8 texture on\n"));
    m_Manager->SetDevice(m_Device.get());
    EXPECT_NE(nullptr, early.GetTexture());
    EXPECT_EQ(D3D_OK, early.m_LastResult);
}

namespace
{
// The flag is held by reference, so it must outlive the probe, and a copy reports its deletion
// through the same flag as its original.
class CCountedProbe : public RefCounter
{
public:
    explicit CCountedProbe(bool& deleted) : m_Deleted(deleted) {}
    CCountedProbe(const CCountedProbe&) = default;
    ~CCountedProbe() override { m_Deleted = true; }

private:
    bool& m_Deleted;
};
} // namespace

TEST(RefCounter, LastReleaseDeletesAndACopyStartsUnreferenced)
{
    bool deleted = false;
    CCountedProbe* probe = new CCountedProbe(deleted);
    EXPECT_EQ(0, probe->GetReferenceCount());
    probe->AddRef();
    probe->AddRef();
    // Copied while the original has two references. Had the copy taken over that count, its single
    // AddRef and Release would leave it at 2 and it would never be deleted.
    CCountedProbe* copy = new CCountedProbe(*probe);
    EXPECT_EQ(0, copy->GetReferenceCount());
    copy->AddRef();
    copy->Release();
    ASSERT_TRUE(deleted); // the copy, which shares the flag
    // Cleared, as the copy's deletion set it and the original's is watched next.
    deleted = false;

    probe->Release();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(1, probe->GetReferenceCount());
    probe->Release();
    EXPECT_TRUE(deleted);
}
