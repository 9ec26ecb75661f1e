// The two-pixel packing of the overlay, the overlay shader on the real device against the
// processor's formula, and the whole copy path from the frame texture to the renderer.
#include "../D3DApplication/ClearApplication.h"
#include "../Graphics/GraphicsTest.h"
#include "D3DApplication/OverlayRenderer.h"
#include "D3DApplication/RenderToDesktop.h"
#include "Graphics/DXUtil.h"
#include "Graphics/RenderToTexture.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
using Word = std::array<uint8_t, 4>;

// Lays pixels out as a little-endian X8R8G8B8 surface does: 0x508010 becomes the bytes 10 80 50
// 00.
std::vector<uint8_t> Pixels(std::initializer_list<uint32_t> xrgb)
{
    std::vector<uint8_t> bytes;
    for (uint32_t pixel : xrgb)
        for (int shift : {0, 8, 16, 24}) // B, G, R, X in memory
            bytes.push_back(static_cast<uint8_t>(pixel >> shift));
    return bytes;
}

// One row of pixels and the four-byte words it must pack to, one word for two pixels.
struct PackCase
{
    const char* name;
    std::vector<uint32_t> pixels; // one row
    bool inputIsYuv;
    YuvOrder order;
    std::vector<Word> words;
};

TEST(OverlayPacking, PairsGiveTheirWordInTheOverlaysByteOrder)
{
    // A word is U Y0 V Y1 in UYVY and Y0 U Y1 V in YUY2. In the YUV pair U is (0x10 + 0x21) / 2 =
    // 0x18 and V is (0x80 + 0x7F) / 2 = 0x7F, both rounded down, while each pixel keeps its own Y,
    // 0x50 and 0x60.
    const std::vector<PackCase> cases = {
        {"white RGB pair, UYVY", {0xFFFFFF, 0xFFFFFF}, false, YuvOrder::Uyvy, {{129, 233, 129, 233}}},
        {"white RGB pair, YUY2", {0xFFFFFF, 0xFFFFFF}, false, YuvOrder::Yuy2, {{233, 129, 233, 129}}},
        {"black RGB pair, UYVY", {0x000000, 0x000000}, false, YuvOrder::Uyvy, {{128, 16, 128, 16}}},
        {"black RGB pair, YUY2", {0x000000, 0x000000}, false, YuvOrder::Yuy2, {{16, 128, 16, 128}}},
        // Red: Y 63 + 16, u 128 - 37 (-19 * 255 >> 7 = -37), v 128 + 111; green and blue likewise.
        {"red then blue, U and V halved",
         {0xFF0000, 0x0000FF},
         false,
         YuvOrder::Yuy2,
         {{79, (91 + 239) / 2, 41, (239 + 111) / 2}}},
        // YUV input: Y from red, V from green, U from blue, the pair's U and V halved.
        {"YUV pair, UYVY", {0x508010, 0x607F21}, true, YuvOrder::Uyvy, {{0x18, 0x50, 0x7F, 0x60}}},
        {"YUV pair, YUY2", {0x508010, 0x607F21}, true, YuvOrder::Yuy2, {{0x50, 0x18, 0x60, 0x7F}}},
        {"odd width: the last pixel is left out",
         {0, 0, 0xFFFFFF},
         false,
         YuvOrder::Uyvy,
         {{128, 16, 128, 16}}},
    };
    for (const PackCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> source;
        for (uint32_t pixel : c.pixels)
            for (uint8_t byte : Pixels({pixel}))
                source.push_back(byte);
        // The filler 0xEE differs from the byte expected at each place, so an unwritten byte is
        // noticed inside the word and an extra one behind it.
        std::vector<uint8_t> target(16, 0xEE);
        PackYuvRows(source.data(), static_cast<int>(c.pixels.size()), 1, c.inputIsYuv, c.order, target.data(),
                    16);
        for (size_t w = 0; w < c.words.size(); ++w)
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(target[w * 4 + b], c.words[w][b]) << "word " << w << " byte " << b;
        // For the row of three pixels this is where a second word would begin if the last pixel
        // were packed.
        EXPECT_EQ(target[c.words.size() * 4], 0xEE) << "nothing written past the row's words";
    }
}

// The source rows follow each other without a gap, 8 bytes each, while the target rows lie 12
// bytes apart and fill only 4. The second row must therefore start at byte 12, with the bytes
// after the first word untouched.
TEST(OverlayPacking, RowsStartAtTheirPitch)
{
    const std::vector<uint8_t> source = Pixels({0xFFFFFF, 0xFFFFFF, 0, 0});
    std::vector<uint8_t> target(2 * 12, 0xEE);
    PackYuvRows(source.data(), 2, 2, false, YuvOrder::Uyvy, target.data(), 12);
    EXPECT_EQ((Word{target[0], target[1], target[2], target[3]}), (Word{129, 233, 129, 233}));
    EXPECT_EQ(target[4], 0xEE);
    EXPECT_EQ((Word{target[12], target[13], target[14], target[15]}), (Word{128, 16, 128, 16}));
}

// The studio-range conversion the shader is to make, in 0..255.
std::array<double, 3> ExpectedYvu(uint32_t xrgb)
{
    // The result is in the order Y, V, U, matching the red, green and blue channels the shader
    // writes. Black gives Y = 255 * 0.062 = 15.8 and U = V = 127.5; white gives Y = 255 * 0.921 =
    // 234.9.
    const double r = ((xrgb >> 16) & 255) / 255.0, g = ((xrgb >> 8) & 255) / 255.0, b = (xrgb & 255) / 255.0;
    return {255 * (0.257 * r + 0.504 * g + 0.098 * b + 0.062),
            255 * (0.439 * r - 0.368 * g - 0.071 * b + 0.5),
            255 * (-0.148 * r - 0.291 * g + 0.439 * b + 0.5)};
}

// The factors give neighbouring pixels clearly different channels, each wrapped to 0..255: (0, 0)
// is black and (1, 0) is 37, 5, 71, or 0x250547. A shifted or swapped picture thus fails the
// comparison.
uint32_t TestColour(UINT x, UINT y)
{
    return ((x * 37 + y * 11) & 255) << 16 | ((x * 5 + y * 97) & 255) << 8 | ((x * 71 + y * 3) & 255);
}

// Returns nullptr when the file does not assemble or the device refuses the shader, so callers
// must check it; a returned shader is theirs to release.
IDirect3DPixelShader9* AssembleOverlayShader(IDirect3DDevice9* device)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT result = D3DXAssembleShaderFromFileA(DUSKMERE_SOURCE_CONTENT_DIR "\\Overlay.psh", nullptr,
                                                       nullptr, 0, &code, &errors);
    // Messages can come with a success too, and they also count as a test failure.
    if (errors)
    {
        ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    if (FAILED(result))
        return nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    code->Release();
    return shader;
}

// The back buffer has the size of the test texture, 64 by 64, so each texel covers one pixel and
// the comparison needs no filtering.
class OverlayShader : public CGraphicsTest
{
protected:
    OverlayShader() : CGraphicsTest(64, 64) {}

    // A managed texture of the test colours.
    IDirect3DTexture9* TestTexture()
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_TestDevice.Device()->CreateTexture(64, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                       &texture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked = {};
        texture->LockRect(0, &locked, nullptr, 0);
        // Pitch is in bytes and may be larger than 64 * 4, so rows are stepped by Pitch / 4 pixels
        // rather than by the width.
        for (UINT y = 0; y < 64; ++y)
            for (UINT x = 0; x < 64; ++x)
                static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = TestColour(x, y);
        texture->UnlockRect(0);
        // The caller owns the one reference and has to release it.
        return texture;
    }
};

TEST_F(OverlayShader, ConvertsLikeTheFormulaWithinOneStep)
{
    IDirect3DDevice9* device = m_TestDevice.Device();
    IDirect3DPixelShader9* shader = AssembleOverlayShader(device);
    ASSERT_NE(shader, nullptr);
    IDirect3DTexture9* texture = TestTexture();
    device->BeginScene();
    device->SetPixelShader(shader);
    DXUtil::DrwaRect(m_Device.get(), 64, 64, texture);
    // The shader is taken off the device before the scene ends, so later drawing does not pass
    // through the conversion.
    device->SetPixelShader(nullptr);
    device->EndScene();
    const CPixels pixels = m_TestDevice.ReadBackBuffer();
    // Checked first, because the loops below read 64 pixels from each row.
    ASSERT_EQ(pixels.width, 64u);
    double worst = 0;
    for (UINT y = 0; y < 64; ++y)
        for (UINT x = 0; x < 64; ++x)
        {
            const std::array<double, 3> expected = ExpectedYvu(TestColour(x, y));
            // Red holds Y, green V and blue U, the order in which ExpectedYvu returns them.
            const uint32_t got = pixels.At(x, y);
            const double channels[3] = {double((got >> 16) & 255), double((got >> 8) & 255),
                                        double(got & 255)};
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(channels[c] - expected[c]));
        }
    // The back buffer stores whole steps while the formula gives fractions, so an exact match
    // cannot be asked for.
    EXPECT_LE(worst, 1.0) << "largest difference to the formula, in 1/255";
    texture->Release();
    shader->Release();
}

// Keeps every frame the copy hands over, packed as the overlay would pack it.
class CKeepingRenderer : public DesktopRenderer
{
public:
    // The bits are read as 64 rows of 64 four-byte pixels without padding, so a caller with a
    // wider pitch has to close the gaps first. The result is kept as a copy, because the source
    // need not outlive the call.
    HRESULT CopyFrame(const void* bits) override
    {
        // Two pixels share four bytes: 64 / 2 * 4 = 128 bytes a row, 8192 for the frame.
        std::vector<uint8_t> packed(kWidth / 2 * 4 * kHeight);
        PackYuvRows(static_cast<const uint8_t*>(bits), kWidth, kHeight, m_InputIsYuv, YuvOrder::Uyvy,
                    packed.data(), kWidth / 2 * 4);
        m_Frames.push_back(packed);
        return S_OK;
    }
    // Records each key colour, so that a test can count the calls as well as check the value.
    HRESULT Show(uint32_t keyColour) override
    {
        m_Shown.push_back(keyColour);
        return S_OK;
    }
    bool IsInitialised() override { return true; }
    void SetInputIsYuv(bool inputIsYuv) override { m_InputIsYuv = inputIsYuv; }

    static constexpr int kWidth = 64, kHeight = 64;
    bool m_InputIsYuv = false;
    std::vector<std::vector<uint8_t>> m_Frames;
    std::vector<uint32_t> m_Shown;
};

// Builds by hand the state of an application in wallpaper mode, with the keeping renderer in place
// of an overlay. Tests can then call CopyFrameToDesktop directly and look at what arrives in
// m_Renderer.
class WallpaperCopy : public OverlayShader
{
protected:
    void SetUp() override
    {
        // The base comes first, as the textures below are created on its device.
        OverlayShader::SetUp();
        m_Application.m_pd3dDevice = m_Device.get();
        m_Application.m_BackBufferDesc.Width = 64;
        m_Application.m_BackBufferDesc.Height = 64;
        m_Application.m_WallpaperMode = true;
        m_Application.m_DesktopOutputActive = true;
        m_Application.m_WallpaperTarget = new CManagedTexture(64, 64);
        m_Application.m_WallpaperTarget->AddRef();
        m_Application.m_YuvTexture = new CManagedTexture(64, 64);
        m_Application.m_YuvTexture->AddRef();
        // System memory lets the processor lock the pixels, and Direct3D 9 reads a render target
        // back only into such a surface of the same size and format.
        ASSERT_EQ(m_Device->CreateTexture(64, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                          &m_Application.m_LockableTexture, nullptr),
                  D3D_OK);
        m_Application.m_RenderToDesktop = new RenderToDesktop();
        m_Renderer = new CKeepingRenderer();
        // The record owns the renderer; the fixture's m_Renderer is a plain pointer that must not
        // be used once the record is gone.
        m_Application.m_RenderToDesktop->m_OwnedRenderer.reset(m_Renderer);
        m_Application.m_RenderToDesktop->m_Renderer = m_Renderer;
        m_Application.m_RenderToDesktop->m_Active = true;
    }

    void TearDown() override
    {
        // The output is released while the device still exists. The application's device pointer
        // is then cleared before the base tears the device down, so the application, destroyed
        // later, does not hold a stale one.
        m_Application.ReleaseWallpaperOutput();
        m_Application.m_pd3dDevice = nullptr;
        OverlayShader::TearDown();
    }

    // Draws the test colours into the frame texture, as the run loop renders a frame into it.
    void RenderFrameIntoTarget()
    {
        IDirect3DSurface9* surface = nullptr;
        m_Application.m_WallpaperTarget->GetTexture()->GetSurfaceLevel(0, &surface);
        m_Device->SetRenderTarget(0, surface);
        // GetSurfaceLevel added a reference of its own; the device keeps the surface alive while
        // it is the render target. It stays the target after this helper returns.
        surface->Release();
        IDirect3DTexture9* texture = TestTexture();
        m_Device->BeginScene();
        DXUtil::DrwaRect(m_Device.get(), 64, 64, texture);
        m_Device->EndScene();
        texture->Release();
    }

    CClearApplication m_Application{""};
    CKeepingRenderer* m_Renderer = nullptr;
};

// Packs the same frame twice, first converted by the processor and then by the shader, and
// compares the two results byte by byte.
TEST_F(WallpaperCopy, FramesReachTheRendererConvertedOnTheDeviceOrOnTheProcessor)
{
    RenderFrameIntoTarget();
    ASSERT_EQ(m_Application.CopyFrameToDesktop(), S_OK) << NewLogText(); // RGB, packed by the processor
    // Taken as a copy, since the second frame's push_back may move the stored frames and leave a
    // reference dangling.
    const std::vector<uint8_t> processor = m_Renderer->m_Frames.at(0);

    m_Application.CreateOverlayShader(); // "Overlay.psh" of the working folder
    ASSERT_NE(m_Application.m_WallpaperShader, nullptr) << NewLogText();
    // The shader's output is already YUV; without this the renderer would convert it a second
    // time.
    m_Renderer->SetInputIsYuv(true);
    ASSERT_EQ(m_Application.CopyFrameToDesktop(), S_OK) << NewLogText();
    ASSERT_EQ(m_Renderer->m_Frames.size(), 2u);
    const std::vector<uint8_t>& device = m_Renderer->m_Frames[1];
    int worst = 0;
    for (size_t i = 0; i < device.size(); ++i)
        worst = std::max(worst, std::abs(int(device[i]) - int(processor[i])));
    // The processor truncates each of its three products: up to 3 below the shader, plus rounding.
    EXPECT_LE(worst, 4) << "device and processor conversion of the same frame";
    // In UYVY bytes 1 and 5 are the Y of pixels 0 and 2. Were they equal, two plain pictures could
    // agree without proving the conversion.
    EXPECT_NE(processor[1], processor[5]) << "the frame is the test picture, not one colour";

    // The frame texture is the render target again for the next frame.
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* frame = nullptr;
    // Both this call and GetSurfaceLevel add a reference, which the two releases below give back.
    m_Device->GetRenderTarget(0, &target);
    m_Application.m_WallpaperTarget->GetTexture()->GetSurfaceLevel(0, &frame);
    EXPECT_EQ(target, frame);
    target->Release();
    frame->Release();
}

// Nothing is shown after the first frame, and the third must not show the colour again: the list
// has to hold exactly one entry.
TEST_F(WallpaperCopy, TheDesktopTurnsToTheKeyColourAfterTheSecondFrame)
{
    m_Application.m_RenderToDesktop->m_ColourManagement = false; // leaves the real desktop colour
    RenderFrameIntoTarget();
    m_Application.CopyFrameToDesktop();
    EXPECT_TRUE(m_Renderer->m_Shown.empty());
    m_Application.CopyFrameToDesktop();
    m_Application.CopyFrameToDesktop();
    EXPECT_EQ(m_Renderer->m_Shown, std::vector<uint32_t>{RenderToDesktop::kKeyColour});
}

TEST_F(WallpaperCopy, OnlyTheFirstErrorOfARunIsLogged)
{
    // An inactive record makes each copy fail the same way, which gives a run of two equal errors.
    m_Application.m_RenderToDesktop->m_Active = false;
    EXPECT_EQ(m_Application.CopyFrameToDesktop(), E_FAIL);
    EXPECT_EQ(m_Application.CopyFrameToDesktop(), E_FAIL);
    // Read once after both failures, so that the text covers the two calls together.
    const std::string log = NewLogText();
    const std::string line = "Wallpaper render error: render to desktop is not initialized.";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The first and the last match are at the same place, so the line occurs once. This needs the
    // check above it: for a missing line both searches give npos and would be equal too.
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    EXPECT_TRUE(m_Renderer->m_Frames.empty());
}
} // namespace
