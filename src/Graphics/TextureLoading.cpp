/*
 * Checks image files held in memory, turns them into managed Direct3D 9 textures and edits the
 * texels of existing ones. Loading can first cut top levels out of a DXT file; D3DX then builds
 * the texture, a large one that fails is retried at half size, and a success is added to the state
 * manager's video memory count. FindImageFault is a separate step, to be called before loading.
 * The alpha and colour passes lock texture levels and find channel positions by format in two
 * constant tables. The format queries share one Direct3D interface and display mode, cached in
 * function statics.
 */
#include "Graphics/TextureLoading.h"

#include "Graphics/StateManager.h"
#include "Utils/ErrorText.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"

#include <d3dx9tex.h>

#include <algorithm>
#include <cstring>

namespace
{
const char* const kSourceName = "src\\Graphics\\TexMap";

// The lines that the texture messages name.
enum : unsigned
{
    // These numbers go to LogErrorLine with kSourceName. They are fixed and do not follow the
    // position of the calls in this file.
    kLineUnhandledFormat = 482,
    kLineLockFailed = 540,
};

// ---------------------------------------------------------------------------------------------
// DDS headers

constexpr uint32_t kDdsHeaderBytes = 128;
// Offsets count from the start of the file, including the four signature bytes: the height lies 8
// bytes into the header structure, so 12 here.
constexpr uint32_t kDdsHeightOffset = 12;
constexpr uint32_t kDdsWidthOffset = 16;
constexpr uint32_t kDdsMipCountOffset = 28;
constexpr uint32_t kDdsFourCcOffset = 84;
constexpr uint32_t kLargeTextureSide = 2048; // from this side on a failed load is retried at half

// Copying with memcpy avoids an unaligned read. The caller must already know that the header is
// complete, as nothing is checked here.
uint32_t ReadHeaderField(const uint8_t* header, uint32_t offset)
{
    uint32_t value;
    memcpy(&value, header + offset, sizeof(value));
    return value;
}

void WriteHeaderField(uint8_t* header, uint32_t offset, uint32_t value)
{
    memcpy(header + offset, &value, sizeof(value));
}

// The size test has to come first, since the comparisons read up to byte 86. Any fourth character
// after DXT passes; FindDdsFault is the stricter test.
bool IsDxtDds(const uint8_t* bytes, uint32_t size)
{
    return size >= kDdsHeaderBytes && memcmp(bytes, "DDS ", 4) == 0 &&
           memcmp(bytes + kDdsFourCcOffset, "DXT", 3) == 0;
}

// ---------------------------------------------------------------------------------------------
// Header checks: D3DX's readers trust what a header claims.

constexpr uint32_t kDdsFlagsOffset = 8;
constexpr uint32_t kDdsDepthOffset = 24;
constexpr uint32_t kDdsPixelFlagsOffset = 80;
constexpr uint32_t kDdsBitCountOffset = 88;
constexpr uint32_t kDdsCaps2Offset = 112;
constexpr uint32_t kDdsDepthFlag = 0x800000;
constexpr uint32_t kDdsFourCcFlag = 0x4;
constexpr uint32_t kDdsCubeFlag = 0x200;
constexpr uint32_t kDdsCubeFaceFlags = 0xFC00;
constexpr uint32_t kDdsVolumeFlag = 0x200000;

// Clamps to the largest value instead of wrapping, so that a huge product cannot pass for a small
// one. With a = 2^40 and b = 2^30, UINT64_MAX / a is 2^24 - 1, less than b, and the result is
// UINT64_MAX. Testing a for zero protects the division.
uint64_t SaturatingProduct(uint64_t a, uint64_t b)
{
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

// Number of levels from side down to 1: 256 gives 9, and 5 gives 3 (5, 2, 1). Both 0 and 1 give 1.
uint32_t ChainLength(uint32_t side)
{
    uint32_t levels = 1;
    while (side >>= 1)
        ++levels;
    return levels;
}

// Bytes of one DDS level: whole 4x4 blocks (at least one) of blockBytes for the DXT formats,
// whole pixels for the others.
uint64_t DdsLevelBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t blockBytes, uint32_t pixelBits)
{
    // A 256 x 256 DXT1 level is 64 * 64 blocks of 8 bytes, 32768 in all; a 1 x 1 level still takes
    // one block. Widening before adding 3 keeps sides near the 32-bit limit from wrapping.
    if (blockBytes)
        return SaturatingProduct(SaturatingProduct(std::max<uint64_t>(1, (uint64_t(width) + 3) / 4),
                                                   std::max<uint64_t>(1, (uint64_t(height) + 3) / 4)),
                                 uint64_t(depth) * blockBytes);
    // Rows are rounded up to whole bytes and have no further padding: 3 pixels of 24 bits take 9
    // bytes.
    const uint64_t row = (uint64_t(width) * pixelBits + 7) / 8;
    return SaturatingProduct(SaturatingProduct(row, height), depth);
}

// Returns a phrase for the first fault found, or an empty string when the header agrees with the
// file size.
std::string FindDdsFault(const uint8_t* bytes, uint32_t size)
{
    // The field reads below reach into the whole header, so this test must stay ahead of them.
    if (size < kDdsHeaderBytes)
        return "a DDS file shorter than its header";
    const uint32_t height = ReadHeaderField(bytes, kDdsHeightOffset);
    const uint32_t width = ReadHeaderField(bytes, kDdsWidthOffset);
    const uint32_t caps2 = ReadHeaderField(bytes, kDdsCaps2Offset);
    // Both flags are needed for a volume; otherwise the depth field is ignored and depth counts as
    // 1.
    const bool volume = (caps2 & kDdsVolumeFlag) && (ReadHeaderField(bytes, kDdsFlagsOffset) & kDdsDepthFlag);
    const uint32_t depth = volume ? ReadHeaderField(bytes, kDdsDepthOffset) : 1;
    // Each cube face has its own bit, so counting the bits counts the faces: 0xFC00 gives 6. A
    // cube flag with no face bits gives 0, which is refused below.
    const uint32_t faces = caps2 & kDdsCubeFlag ? uint32_t(__builtin_popcount(caps2 & kDdsCubeFaceFlags)) : 1;
    if (width == 0 || height == 0 || depth == 0)
        return "a DDS header of " + std::to_string(width) + " x " + std::to_string(height) + " x " +
               std::to_string(depth) + " texels";
    if (faces == 0)
        return "a DDS cube without faces";
    uint32_t blockBytes = 0, pixelBits = 0;
    if (ReadHeaderField(bytes, kDdsPixelFlagsOffset) & kDdsFourCcFlag)
    {
        // A 4x4 block takes 8 bytes in DXT1 and 16 in DXT2 to DXT5. Exactly one of blockBytes and
        // pixelBits ends up nonzero, which is how DdsLevelBytes tells the two cases apart.
        if (memcmp(bytes + kDdsFourCcOffset, "DXT1", 4) == 0)
            blockBytes = 8;
        else if (memcmp(bytes + kDdsFourCcOffset, "DXT", 3) == 0 && bytes[kDdsFourCcOffset + 3] >= '2' &&
                 bytes[kDdsFourCcOffset + 3] <= '5')
            blockBytes = 16;
        else
            return "a DDS format other than DXT1 to DXT5 or whole pixels";
    }
    else
    {
        pixelBits = ReadHeaderField(bytes, kDdsBitCountOffset);
        if (pixelBits != 8 && pixelBits != 16 && pixelBits != 24 && pixelBits != 32)
            return "a DDS pixel of " + std::to_string(pixelBits) + " bits";
    }
    // A mip count of 0 stands for a single level.
    const uint32_t levels = std::max<uint32_t>(1, ReadHeaderField(bytes, kDdsMipCountOffset));
    // The longest side sets the limit: 512 x 64 may have 10 levels. As a 32-bit side gives at most
    // 32 levels, this also keeps the shifts in the loop below 32, where they are defined.
    const uint32_t chain = ChainLength(std::max({width, height, depth}));
    if (levels > chain)
        return "a DDS header of " + std::to_string(levels) + " mip levels where its size has " +
               std::to_string(chain);
    // Sides halve per level but stay at least 1. A DXT1 file of 8 x 8 with 4 levels needs 32 + 8 +
    // 8 + 8 = 56 bytes.
    uint64_t needed = 0;
    for (uint32_t level = 0; level < levels; ++level)
        needed += DdsLevelBytes(std::max(1u, width >> level), std::max(1u, height >> level),
                                std::max(1u, depth >> level), blockBytes, pixelBits);
    // Every face carries its own full chain of levels.
    needed = SaturatingProduct(needed, faces);
    // The first test ensured size is at least the header, so the subtraction cannot wrap. Surplus
    // bytes at the end are accepted.
    if (needed > size - kDdsHeaderBytes)
        return "a DDS header of " + std::to_string(width) + " x " + std::to_string(height) + " with " +
               std::to_string(levels) + " levels over " + std::to_string(size) + " bytes";
    return std::string();
}

constexpr uint32_t kTgaHeaderBytes = 18;

// A TGA file has no signature: a header whose colour-map and image type fields are TGA's.
bool LooksLikeTga(const uint8_t* bytes, uint32_t size)
{
    // Types 1 to 3 are stored plainly and 9 to 11 are their run-length forms, a split that
    // FindTgaFault relies on.
    static const uint8_t kImageTypes[] = {1, 2, 3, 9, 10, 11};
    return size >= kTgaHeaderBytes && bytes[1] <= 1 &&
           std::find(std::begin(kImageTypes), std::end(kImageTypes), bytes[2]) != std::end(kImageTypes);
}

// Whether run-length packets from at hold pixels pixels of pixelBytes each within size.
bool HoldsRunLengthPixels(const uint8_t* bytes, uint32_t size, uint64_t at, uint64_t pixels, uint32_t pixelBytes)
{
    // The low seven bits of a packet byte hold the pixel count less one; the high bit says that
    // one stored pixel is repeated. With 3-byte pixels, 0x83 covers 4 pixels with 3 bytes, while
    // 0x03 covers 4 pixels with 12.
    while (pixels > 0)
    {
        if (at >= size)
            return false;
        const uint8_t packet = bytes[at++];
        // Limiting the count to what is left keeps the unsigned pixels from wrapping when a packet
        // runs past the end of the image.
        const uint64_t count = std::min<uint64_t>((packet & 0x7F) + 1, pixels);
        at += packet & 0x80 ? pixelBytes : count * pixelBytes;
        pixels -= count;
    }
    // The loop checks only that the packet byte lies in the file, so the data of the last packet
    // is checked here.
    return at <= size;
}

// Reads the 18 header bytes without a size test; the caller must have had true from LooksLikeTga
// first.
std::string FindTgaFault(const uint8_t* bytes, uint32_t size)
{
    const uint32_t width = bytes[12] | bytes[13] << 8, height = bytes[14] | bytes[15] << 8;
    // Bits round up to whole bytes, so a 15-bit pixel takes 2.
    const uint32_t pixelBytes = (bytes[16] + 7) / 8;
    const uint32_t mapEntries = bytes[5] | bytes[6] << 8, mapEntryBytes = (bytes[7] + 7) / 8;
    if (width == 0 || height == 0 || pixelBytes == 0)
        return "a TGA header of " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
               std::to_string(bytes[16]) + " bits";
    // Pixels follow the header, an identification field of bytes[0] bytes and the colour map, if
    // bytes[1] says there is one. No identification and 256 map entries of 24 bits give 18 + 768 =
    // 786.
    const uint64_t pixelsStart = kTgaHeaderBytes + bytes[0] + uint64_t(bytes[1]) * mapEntries * mapEntryBytes;
    const uint64_t pixels = uint64_t(width) * height;
    // Run-length data has no size that follows from the dimensions, so its packets are walked;
    // plain data is compared directly, in 64 bits.
    const bool fits = bytes[2] >= 9 ? HoldsRunLengthPixels(bytes, size, pixelsStart, pixels, pixelBytes)
                                    : pixelsStart + pixels * pixelBytes <= size;
    if (!fits)
        return "a TGA header of " + std::to_string(width) + " x " + std::to_string(height) + " over " +
               std::to_string(size) + " bytes";
    return std::string();
}

// ---------------------------------------------------------------------------------------------
// Texture creation

void CountLoadedTexture(IDirect3DTexture9* texture)
{
    CStateManager::Instance()->m_VideoMemory.Add(&CStateManager::CVideoMemory::loadedTextures,
                                                 GetTextureMemorySize(texture));
}

// Returns null on failure, with the code in result for the caller's log. The managed pool keeps a
// system memory copy, so the texture can be locked later and outlives a device reset.
IDirect3DTexture9* CreateTextureFromFile(const void* data, uint32_t size, uint32_t width, uint32_t height,
                                         uint32_t mipLevels, D3DFORMAT format, HRESULT& result)
{
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info;
    result = D3DXCreateTextureFromFileInMemoryEx(CStateManager::Instance()->GetDevice(), data, size, width,
                                                 height, mipLevels, 0, format, D3DPOOL_MANAGED,
                                                 D3DX_FILTER_TRIANGLE, D3DX_DEFAULT, 0, &info, nullptr,
                                                 &texture);
    if (FAILED(result))
        return nullptr;
    CountLoadedTexture(texture);
    return texture;
}

// ---------------------------------------------------------------------------------------------
// Format tables

struct CFormatMasks
{
    D3DFORMAT format;
    ChannelMasks masks;
};

// A row holds the bits per pixel, then mask and shift for alpha, red, green and blue. A zero mask
// means that the format lacks the channel.
const CFormatMasks kChannelMasks[] = {
    {D3DFMT_A8R8G8B8, {32, 0xFF000000, 24, 0xFF0000, 16, 0xFF00, 8, 0xFF, 0}},
    {D3DFMT_X8R8G8B8, {32, 0xFF000000, 24, 0xFF0000, 16, 0xFF00, 8, 0xFF, 0}},
    {D3DFMT_R5G6B5, {16, 0, 0, 0xF800, 11, 0x7E0, 5, 0x1F, 0}},
    {D3DFMT_X1R5G5B5, {16, 0, 0, 0x7C00, 10, 0x3E0, 5, 0x1F, 0}},
    {D3DFMT_A4R4G4B4, {16, 0xF000, 12, 0xF00, 8, 0xF0, 4, 0xF, 0}},
    {D3DFMT_A8, {8, 0xFF, 0, 0, 0, 0, 0, 0, 0}},
    {D3DFMT_A8R3G3B2, {16, 0xFF00, 8, 0xE0, 5, 0x1C, 2, 0x3, 0}},
};

struct CChannel
{
    uint8_t shift;
    uint8_t bits; // 0: the format has no such channel
};

// The byte count is both the step between pixels and the amount copied for one. V8U8 and L6V5U5
// hold no colours: U and V take the places of red and green, and the luminance of L6V5U5 that of
// blue.
struct CPixelLayout
{
    D3DFORMAT format;
    uint8_t bytes;
    CChannel red, green, blue, alpha;
};

// Where the colour copy finds each channel in a little-endian pixel.
const CPixelLayout kPixelLayouts[] = {
    {D3DFMT_R8G8B8, 3, {16, 8}, {8, 8}, {0, 8}, {0, 0}},
    {D3DFMT_A8R8G8B8, 4, {16, 8}, {8, 8}, {0, 8}, {24, 8}},
    {D3DFMT_X8R8G8B8, 4, {16, 8}, {8, 8}, {0, 8}, {0, 0}},
    {D3DFMT_R5G6B5, 2, {11, 5}, {5, 6}, {0, 5}, {0, 0}},
    {D3DFMT_X1R5G5B5, 2, {10, 5}, {5, 5}, {0, 5}, {0, 0}},
    {D3DFMT_A1R5G5B5, 2, {10, 5}, {5, 5}, {0, 5}, {15, 1}},
    {D3DFMT_A4R4G4B4, 2, {8, 4}, {4, 4}, {0, 4}, {12, 4}},
    {D3DFMT_X4R4G4B4, 2, {8, 4}, {4, 4}, {0, 4}, {0, 0}},
    {D3DFMT_A8R3G3B2, 2, {5, 3}, {2, 3}, {0, 2}, {8, 8}},
    {D3DFMT_V8U8, 2, {0, 8}, {8, 8}, {0, 0}, {0, 0}},
    {D3DFMT_L6V5U5, 2, {0, 5}, {5, 5}, {10, 6}, {0, 0}},
};

// Null means that the format cannot be handled pixel by pixel, as with the DXT formats.
const CPixelLayout* FindPixelLayout(D3DFORMAT format)
{
    for (const CPixelLayout& layout : kPixelLayouts)
        if (layout.format == format)
            return &layout;
    return nullptr;
}

// Highest value that the channel holds: 5 bits give 31. A missing channel gives 0, so callers test
// bits before dividing by this.
uint32_t ChannelMaximum(const CChannel& channel)
{
    return (1u << channel.bits) - 1;
}

// Scales to the range 0 to 1, which lets formats of different depth exchange colours: 31 in a
// 5-bit channel and 255 in an 8-bit one both read as 1.
float ReadChannel(uint32_t pixel, const CChannel& channel)
{
    if (channel.bits == 0)
        return 0.0f;
    return float((pixel >> channel.shift) & ChannelMaximum(channel)) / float(ChannelMaximum(channel));
}

// Replaces the channel's own bits and keeps the others. The value is clamped so it cannot spill
// into a neighbour, and the fraction is cut off: 0.5 in 5 bits is 15.5, stored as 15.
uint32_t WriteChannel(uint32_t pixel, const CChannel& channel, float value)
{
    if (channel.bits == 0)
        return pixel;
    const uint32_t mask = ChannelMaximum(channel) << channel.shift;
    const uint32_t scaled = uint32_t(std::clamp(value, 0.0f, 1.0f) * float(ChannelMaximum(channel)));
    return (pixel & ~mask) | ((scaled << channel.shift) & mask);
}

bool IsDxtFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// ---------------------------------------------------------------------------------------------
// Luminance alpha

template <typename Pixel>
void MakeRowAlpha(uint8_t* row, UINT width, const ChannelMasks& m, bool threshold)
{
    Pixel* pixels = reinterpret_cast<Pixel*>(row);
    for (UINT x = 0; x < width; ++x)
    {
        const uint32_t p = pixels[x];
        // Averages the raw channel values without scaling them to a common depth. The 32-bit
        // colour 0xFF8040 gives (255 + 128 + 64) / 3 = 149.
        uint32_t v = (((p & m.redMask) >> m.redShift) + ((p & m.greenMask) >> m.greenShift) +
                      ((p & m.blueMask) >> m.blueShift)) /
                     3;
        // Turns the average into full or no alpha: in A8R8G8B8 an average of 4 gives 0 and 5 gives
        // 255.
        if (threshold)
            v = v >= 5 ? (m.alphaMask >> m.alphaShift) : 0;
        // Colour bits stay as they were. With a zero alpha mask the pixel is written back
        // unchanged.
        pixels[x] = Pixel((p & ~m.alphaMask) | ((v << m.alphaShift) & m.alphaMask));
    }
}

void MakeLevelAlpha(const D3DLOCKED_RECT& locked, const D3DSURFACE_DESC& desc, const ChannelMasks& masks,
                    bool threshold)
{
    for (UINT y = 0; y < desc.Height; ++y)
    {
        // Pitch may exceed the width in bytes, so rows are located by it.
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
        // The pixel type must match the format's size for the row to be stepped correctly. An A8
        // level, which has no colour to average, is left alone.
        if (masks.bitsPerPixel == 32)
            MakeRowAlpha<uint32_t>(row, desc.Width, masks, threshold);
        else if (masks.bitsPerPixel == 16)
            MakeRowAlpha<uint16_t>(row, desc.Width, masks, threshold);
    }
}

// ---------------------------------------------------------------------------------------------
// Colour copy

// Copies one level; false when it could not be locked or the two sizes differ.
bool CopyLevelColours(IDirect3DSurface9* destination, IDirect3DSurface9* source)
{
    D3DSURFACE_DESC destinationDesc, sourceDesc;
    destination->GetDesc(&destinationDesc);
    source->GetDesc(&sourceDesc);
    D3DLOCKED_RECT destinationRect, sourceRect;
    if (FAILED(destination->LockRect(&destinationRect, nullptr, 0)))
    {
        CLog::Print(&g_MainLog, "FAILED to lock destination texture!\n");
        return false;
    }
    if (FAILED(source->LockRect(&sourceRect, nullptr, 0)))
    {
        CLog::Print(&g_MainLog, "FAILED to lock source texture!\n");
        // The destination was locked first and must not stay locked when the source fails.
        destination->UnlockRect();
        return false;
    }
    // Sizes may differ: the shared top left area is still copied, and the return value then
    // reports the mismatch.
    const UINT width = std::min(destinationDesc.Width, sourceDesc.Width);
    const UINT height = std::min(destinationDesc.Height, sourceDesc.Height);
    for (UINT y = 0; y < height; ++y)
    {
        // Each surface has its own pitch and format; the colour passes between them as floats from
        // 0 to 1.
        uint8_t* to = static_cast<uint8_t*>(destinationRect.pBits) + size_t(y) * destinationRect.Pitch;
        const uint8_t* from = static_cast<const uint8_t*>(sourceRect.pBits) + size_t(y) * sourceRect.Pitch;
        for (UINT x = 0; x < width; ++x)
            WritePixelColour(to, destinationDesc.Format, x, ReadPixelColour(from, sourceDesc.Format, x));
    }
    source->UnlockRect();
    destination->UnlockRect();
    return destinationDesc.Width == sourceDesc.Width && destinationDesc.Height == sourceDesc.Height;
}

D3DFORMAT LevelZeroFormat(IDirect3DTexture9* texture)
{
    // Zeroed so that a failed query leaves D3DFMT_UNKNOWN, which has no pixel layout.
    D3DSURFACE_DESC desc = {};
    texture->GetLevelDesc(0, &desc);
    return desc.Format;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Loading

std::string FindImageFault(const ImageMemory& image)
{
    const auto* bytes = static_cast<const uint8_t*>(image.data);
    if (!bytes || image.size == 0)
        return "an empty file";
    if (image.size >= 4 && memcmp(bytes, "DDS ", 4) == 0)
        return FindDdsFault(bytes, image.size);
    if (LooksLikeTga(bytes, image.size))
        return FindTgaFault(bytes, image.size);
    // Other kinds of file are not examined, so an empty result here does not vouch for them; D3DX
    // decides when it reads the data.
    return std::string();
}

// Returns a shortened copy of the file, or an empty vector when the original is to be used as it
// is. A 1024 x 1024 DXT1 file of 11 levels with a mipSkip of 2 loses 524288 + 131072 bytes and
// becomes 256 x 256 with 9 levels.
std::vector<uint8_t> DropTopDxtLevels(const ImageMemory& image, int32_t mipSkip)
{
    const auto* bytes = static_cast<const uint8_t*>(image.data);
    if (mipSkip <= 0 || !bytes || !IsDxtDds(bytes, image.size))
        return {};
    const bool dxt1 = memcmp(bytes + kDdsFourCcOffset, "DXT1", 4) == 0;
    uint32_t height = ReadHeaderField(bytes, kDdsHeightOffset);
    uint32_t width = ReadHeaderField(bytes, kDdsWidthOffset);
    uint32_t mipCount = ReadHeaderField(bytes, kDdsMipCountOffset);
    uint64_t skipped = 0;
    // Stops early once one level is left, so mipSkip may exceed what the file offers.
    for (int32_t level = 0; level < mipSkip && mipCount > 1; ++level)
    {
        const uint64_t levelBytes = DdsLevelBytes(width, height, 1, dxt1 ? 8 : 16, 0);
        // A level is dropped only when the file holds it and something is left after it.
        if (kDdsHeaderBytes + skipped + levelBytes >= image.size)
            break;
        skipped += levelBytes;
        width = std::max<uint32_t>(1, width >> 1);
        height = std::max<uint32_t>(1, height >> 1);
        --mipCount;
    }
    if (skipped == 0)
        return {};
    // The check in the loop kept header plus skipped below image.size, so the result has room for
    // the header and at least one byte of data.
    std::vector<uint8_t> result(image.size - skipped);
    memcpy(result.data(), bytes, kDdsHeaderBytes);
    // The header must describe the new top level, since the data copied below starts there.
    WriteHeaderField(result.data(), kDdsHeightOffset, height);
    WriteHeaderField(result.data(), kDdsWidthOffset, width);
    WriteHeaderField(result.data(), kDdsMipCountOffset, mipCount);
    memcpy(result.data() + kDdsHeaderBytes, bytes + kDdsHeaderBytes + skipped,
           result.size() - kDdsHeaderBytes);
    return result;
}

// Returns null when creation fails; otherwise the caller owns the reference to the new texture.
IDirect3DTexture9* LoadTextureFromMemory(const ImageMemory& image, const TextureRequest& request,
                                         uint32_t mipLevels, D3DFORMAT format)
{
    // Must outlive both creation attempts, because data may point into it.
    const std::vector<uint8_t> reduced = DropTopDxtLevels(image, request.mipSkip);
    const void* data = reduced.empty() ? image.data : reduced.data();
    const uint32_t size = reduced.empty() ? image.size : uint32_t(reduced.size());

    HRESULT result;
    IDirect3DTexture9* texture =
        CreateTextureFromFile(data, size, request.width, request.height, mipLevels, format, result);
    if (texture)
        return texture;
    CLog::Print(&g_MainLog, "Error loading texture %s: %s\n", request.name.c_str(), GetErrorText(result));
    // One long side is enough for a second attempt: a request of 2048 x 512 is retried at 1024 x
    // 256. The requested size counts here, not the one in the file.
    if (request.width < kLargeTextureSide && request.height < kLargeTextureSide)
        return nullptr;
    texture = CreateTextureFromFile(data, size, request.width >> 1, request.height >> 1, mipLevels, format,
                                    result);
    CLog::Print(&g_MainLog, "Trying to load half sized texture: %s\n", texture ? "SUCCEEDED" : "FAILED");
    if (!texture)
        LogFailedCall("Error: %s\n", result);
    return texture;
}

// ---------------------------------------------------------------------------------------------
// Formats

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh)
{
    static IDirect3D9* s_Direct3D = nullptr; // one reference, kept until exit
    static D3DDISPLAYMODE s_DisplayMode = {};
    if (!s_Direct3D || refresh)
    {
        IDirect3D9* direct3D = nullptr;
        if (!device || FAILED(device->GetDirect3D(&direct3D)))
            return false;
        // The old reference is given up only after the new one has been obtained, so a failed
        // refresh leaves the cache usable.
        SafeRelease(s_Direct3D);
        s_Direct3D = direct3D;
        s_Direct3D->GetAdapterDisplayMode(0, &s_DisplayMode);
    }
    return SUCCEEDED(s_Direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, s_DisplayMode.Format, 0, D3DRTYPE_TEXTURE,
                                                   format));
}

// The list is in order of preference. D3DFMT_UNKNOWN comes back when the device supports none of
// it.
D3DFORMAT ChooseFirstSupportedFormat(IDirect3DDevice9* device, std::initializer_list<D3DFORMAT> formats,
                                     bool refreshFirst)
{
    bool refresh = refreshFirst;
    for (D3DFORMAT format : formats)
    {
        if (IsTextureFormatSupported(device, format, refresh))
            return format;
        // One refresh serves the whole list.
        refresh = false;
    }
    return D3DFMT_UNKNOWN;
}

// Only R5G6B5 counts; a missing device or a failed query gives false.
bool IsSixteenBitDisplay(IDirect3DDevice9* device)
{
    D3DDISPLAYMODE mode = {};
    return device && SUCCEEDED(device->GetDisplayMode(0, &mode)) && mode.Format == D3DFMT_R5G6B5;
}

// A 16-bit display tries the 4-bit channels first, other displays the 8-bit ones; A8R3G3B2 is
// second in both lists.
D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* device)
{
    if (IsSixteenBitDisplay(device))
        return ChooseFirstSupportedFormat(device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8});
    return ChooseFirstSupportedFormat(device, {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4});
}

// X8R8G8B8 leads both lists, so smaller formats are reached only when the device refuses it. The
// 16-bit branch also renews the cached display mode.
D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* device)
{
    if (IsSixteenBitDisplay(device))
        return ChooseFirstSupportedFormat(device, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2},
                                          true);
    return ChooseFirstSupportedFormat(
        device, {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2});
}

ChannelMasks GetFormatChannelMasks(D3DFORMAT format)
{
    for (const CFormatMasks& entry : kChannelMasks)
        if (entry.format == format)
            return entry.masks;
    // Callers recognise an unlisted format by bitsPerPixel being 0.
    return ChannelMasks{};
}

// ---------------------------------------------------------------------------------------------
// Alpha and colour passes

void MakeAlphaFromLuminance(IDirect3DTexture9* texture, bool threshold)
{
    if (!texture)
        return;
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level)
    {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        const ChannelMasks masks = GetFormatChannelMasks(desc.Format);
        // Levels of a texture share one format, so there is no point in trying the next one.
        if (masks.bitsPerPixel == 0)
        {
            LogErrorLine(kSourceName, kLineUnhandledFormat);
            return;
        }
        D3DLOCKED_RECT locked;
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0)))
        {
            LogErrorLine(kSourceName, kLineLockFailed);
            // A level that cannot be locked is left as it was, and the remaining ones are still
            // processed.
            continue;
        }
        MakeLevelAlpha(locked, desc, masks, threshold);
        texture->UnlockRect(level);
    }
}

bool CopyTextureColours(IDirect3DTexture9* destination, IDirect3DTexture9* source)
{
    if (!destination || !source)
        return false;
    // DXT texels are packed in blocks and cannot be read one at a time.
    if (IsDxtFormat(LevelZeroFormat(source)))
    {
        CLog::Print(&g_MainLog, "FAILED to read info from DXT texture!\n");
        return false;
    }
    // Nothing could be written: a compressed or unknown destination, or an unknown source.
    if (!HasPixelLayout(LevelZeroFormat(destination)) || !HasPixelLayout(LevelZeroFormat(source)))
        return false;
    // Differing level counts make the result false, yet the levels that both textures have are
    // still copied.
    bool result = destination->GetLevelCount() == source->GetLevelCount();
    const DWORD levels = std::min(destination->GetLevelCount(), source->GetLevelCount());
    for (DWORD level = 0; level < levels; ++level)
    {
        IDirect3DSurface9* to = nullptr;
        IDirect3DSurface9* from = nullptr;
        bool copied = SUCCEEDED(destination->GetSurfaceLevel(level, &to)) &&
                      SUCCEEDED(source->GetSurfaceLevel(level, &from)) && CopyLevelColours(to, from);
        // GetSurfaceLevel adds a reference to the surface, so both are released in each pass,
        // after a failed copy too.
        SafeRelease(from);
        SafeRelease(to);
        result = result && copied;
    }
    return result;
}

bool HasPixelLayout(D3DFORMAT format)
{
    return FindPixelLayout(format) != nullptr;
}

PixelColour ReadPixelColour(const uint8_t* row, D3DFORMAT format, uint32_t pixel)
{
    const CPixelLayout* layout = FindPixelLayout(format);
    if (!layout)
        return PixelColour{0, 0, 0, 0};
    uint32_t value = 0;
    // Copies just the bytes of one pixel into the low end of a zeroed value, so a 3-byte pixel at
    // the end of a row is not read beyond. In R5G6B5, 0xF800 then gives red 1 and green, blue and
    // alpha 0.
    memcpy(&value, row + size_t(pixel) * layout->bytes, layout->bytes);
    return PixelColour{ReadChannel(value, layout->red), ReadChannel(value, layout->green),
                       ReadChannel(value, layout->blue), ReadChannel(value, layout->alpha)};
}

// Leaves colour.alpha unused: the pixel keeps its own alpha.
void WritePixelColour(uint8_t* row, D3DFORMAT format, uint32_t pixel, const PixelColour& colour)
{
    const CPixelLayout* layout = FindPixelLayout(format);
    if (!layout)
        return;
    uint8_t* at = row + size_t(pixel) * layout->bytes;
    uint32_t value = 0;
    // The old pixel is read first so that bits outside the three channels survive. White written
    // over 0x8000 in A4R4G4B4 gives 0x8FFF.
    memcpy(&value, at, layout->bytes);
    value = WriteChannel(value, layout->red, colour.red);
    value = WriteChannel(value, layout->green, colour.green);
    value = WriteChannel(value, layout->blue, colour.blue);
    memcpy(at, &value, layout->bytes);
}
