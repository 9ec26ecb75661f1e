/*
 * Builds small font files in strings, draws on one device shared by the whole program, and turns
 * pixels read back from it into bounds and counts. CFontFile::Bytes joins header, glyph records,
 * pair records and image in that order through the append helpers, and PatchInt32 can then
 * overwrite single header fields. DrawingDevice creates the device on its first call and binds it
 * to the state cache. BeginFrame binds it again if needed, so it must come before the draws that
 * EndFrame closes.
 */
#include "DrawingTestSupport.h"

#include "Graphics/StateManager.h"

#include <d3dx9tex.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void AppendInt32(std::string& bytes, int32_t value)
{
    // Lowest byte first. The unsigned cast keeps the shift well defined for negative values, so -2
    // becomes FE FF FF FF.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xFF));
}

void AppendUInt16(std::string& bytes, uint16_t value)
{
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

// Uncompressed 32-bit TGA, top row first, every texel opaque white.
std::string WhiteTga(int32_t side)
{
    std::string image(18, '\0');
    image[2] = 2; // true colour
    // The sides are 16-bit fields, low byte first: 64 is stored as 40 00.
    image[12] = static_cast<char>(side & 0xFF);
    image[13] = static_cast<char>(side >> 8);
    image[14] = static_cast<char>(side & 0xFF);
    image[15] = static_cast<char>(side >> 8);
    image[16] = 32;
    image[17] = 0x28; // 8 alpha bits, top-left origin
    image.append(static_cast<size_t>(side) * side * 4, static_cast<char>(0xFF));
    return image;
}
} // namespace

CTestDevice& DrawingDevice()
{
    // Kept until the process ends, like the singletons that hold its resources.
    static CTestDevice* const device = []
    {
        CTestDevice* created = new CTestDevice(640, 480);
        CStateManager::Instance()->SetDevice(created->Device());
        return created;
    }();
    return *device;
}

void BindDrawingDevice()
{
    CStateManager* states = CStateManager::Instance();
    IDirect3DDevice9* device = DrawingDevice().Device();
    if (states->GetDevice() == device)
        return;
    // Must run before SetDevice, so that the old device's objects are let go while that device is
    // still the bound one.
    states->ReleaseDeviceObjects();
    states->SetDevice(device);
}

void BeginFrame(D3DCOLOR colour)
{
    BindDrawingDevice();
    IDirect3DDevice9* device = DrawingDevice().Device();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0);
    device->BeginScene();
}

void EndFrame()
{
    DrawingDevice().Device()->EndScene();
}

std::string CFontFile::Bytes() const
{
    const std::string image = WhiteTga(textureSize);
    std::string bytes = "fnt0";
    bytes.push_back(version);
    bytes.append(3, '\0');
    AppendInt32(bytes, lineHeight);
    AppendInt32(bytes, textureSize);
    AppendInt32(bytes, textureSize);
    // Counts the 18-byte TGA header too: a side of 64 gives 18 + 64 * 64 * 4 = 16402.
    AppendInt32(bytes, static_cast<int32_t>(image.size()));
    AppendInt32(bytes, static_cast<int32_t>(glyphs.size()));
    AppendInt32(bytes, static_cast<int32_t>(pairs.size()));
    // Eight 4-byte fields make 32 bytes a glyph.
    for (const CGlyphRecord& glyph : glyphs)
        for (int32_t field : {static_cast<int32_t>(glyph.code), glyph.xOffset, glyph.yOffset, glyph.x,
                              glyph.y, glyph.width, glyph.height, glyph.advance})
            AppendInt32(bytes, field);
    for (const CPairRecord& pair : pairs)
    {
        AppendUInt16(bytes, pair.first);
        AppendUInt16(bytes, pair.second);
        AppendInt32(bytes, pair.amount);
    }
    return bytes + image;
}

CFontFile SolidFont()
{
    CFontFile font;
    font.glyphs = {{'A', 0, 0, 0, 0, 20, 16, 20}, {'V', 0, 0, 24, 0, 18, 16, 18}};
    font.pairs = {{'A', 'V', -2}};
    return font;
}

void PatchInt32(std::string& bytes, size_t offset, int32_t value)
{
    std::string field;
    AppendInt32(field, value);
    // Writes over four bytes in place, so the later offsets stay valid.
    bytes.replace(offset, 4, field);
}

std::string ResourceBytes(const char* name)
{
    HRSRC resource = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    // A failed step leaves the pointer null and gives an empty string.
    return bytes ? std::string(bytes, SizeofResource(nullptr, resource)) : std::string();
}

CInk FindInk(const CPixels& pixels, uint32_t background)
{
    CInk ink;
    // The bounds start inverted, so the first ink pixel sets all four; without ink, right stays -1
    // and Empty() is true.
    ink.left = static_cast<int>(pixels.width);
    ink.top = static_cast<int>(pixels.height);
    for (UINT y = 0; y < pixels.height; ++y)
        for (UINT x = 0; x < pixels.width; ++x)
        {
            // The background's alpha is masked off because only red, green and blue are compared.
            if (pixels.RgbAt(x, y) == (background & 0x00FFFFFF))
                continue;
            ++ink.pixels;
            ink.left = std::min(ink.left, static_cast<int>(x));
            ink.top = std::min(ink.top, static_cast<int>(y));
            ink.right = std::max(ink.right, static_cast<int>(x));
            ink.bottom = std::max(ink.bottom, static_cast<int>(y));
        }
    return ink;
}

void SavePicture(const char* fileName)
{
    SaveBackBufferPicture(DrawingDevice().Device(), fileName);
}
