// Texture creation for the texture maps: a 2D texture from an image file held in memory (the top
// levels of a DXT image dropped before D3DX sees it, one half-size retry for large textures), the
// choice of a pixel format the device supports, alpha made from the colours, and the colour copy
// that combines a diffuse and an alpha image into one texture. Main thread, while a scene loads;
// the device is the state cache's, and every texture made here is counted in its video-memory
// counters. Textures returned belong to the caller.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The bytes of one whole image file (DDS, PNG, TGA, BMP ...); not owned.
struct ImageMemory
{
    const void* data = nullptr;
    uint32_t size = 0;
};

// What a map asks of one texture name of its record.
struct TextureRequest
{
    uint32_t width = 0;  // the size asked, after the application's size modifier
    uint32_t height = 0;
    std::string name;    // the name as the record writes it
    int32_t count = 0;   // names in the record
    int32_t index = 0;   // this name's position in the record
    int32_t mipSkip = 0; // top mip levels to drop
};

// How a format's channels sit in a pixel; bitsPerPixel 0 for a format that is not handled.
struct ChannelMasks
{
    uint32_t bitsPerPixel;
    uint32_t alphaMask, alphaShift;
    uint32_t redMask, redShift;
    uint32_t greenMask, greenShift;
    uint32_t blueMask, blueShift;
};

// A colour of the colour copy, each channel from 0 to 1.
struct PixelColour
{
    float red, green, blue, alpha;
};

// Why the image must not reach D3DX, whose readers trust its header: a DDS or TGA header whose
// size and levels need more bytes than the file holds, a DDS format whose size is not known here,
// more mip levels than the size has, or no texels at all. Empty for an image D3DX may read; other
// kinds of file (PNG, JPEG, BMP) are left to it.
std::string FindImageFault(const ImageMemory& image);

// Null when no texture could be made; D3DFMT_UNKNOWN keeps the file's format.
IDirect3DTexture9* LoadTextureFromMemory(const ImageMemory& image, const TextureRequest& request,
                                         uint32_t mipLevels, D3DFORMAT format);

// The image with its top mipSkip DXT levels removed and its header rewritten; empty when nothing
// is dropped (not a DXT DDS, no levels to spare, or levels the file does not hold).
std::vector<uint8_t> DropTopDxtLevels(const ImageMemory& image, int32_t mipSkip);

// Whether the device's adapter takes textures of the format on the current display format. The
// Direct3D object and the display mode are asked once and kept; refresh asks again.
bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh);
// The first of the formats that is supported (the first tested with a refresh when asked), or
// D3DFMT_UNKNOWN.
D3DFORMAT ChooseFirstSupportedFormat(IDirect3DDevice9* device, std::initializer_list<D3DFORMAT> formats,
                                     bool refreshFirst = false);
// Whether the device shows a 16-bit (R5G6B5) display mode on swap chain 0.
bool IsSixteenBitDisplay(IDirect3DDevice9* device);
D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* device);

ChannelMasks GetFormatChannelMasks(D3DFORMAT format);

// Every level's alpha becomes the average of its colour channels (with the threshold: full alpha
// from an average of 5, else none). Nothing happens for null.
void MakeAlphaFromLuminance(IDirect3DTexture9* texture, bool threshold);

// The source's colours into the destination, level by level, keeping the destination's alpha;
// true when both have the same level count and sizes and every level was copied.
bool CopyTextureColours(IDirect3DTexture9* destination, IDirect3DTexture9* source);

// Whether the colour copy knows where the format keeps its channels.
bool HasPixelLayout(D3DFORMAT format);
// One pixel of a locked row; formats without a layout read as black.
PixelColour ReadPixelColour(const uint8_t* row, D3DFORMAT format, uint32_t pixel);
// Red, green and blue of one pixel; every other bit is kept; formats without a layout are left.
void WritePixelColour(uint8_t* row, D3DFORMAT format, uint32_t pixel, const PixelColour& colour);
