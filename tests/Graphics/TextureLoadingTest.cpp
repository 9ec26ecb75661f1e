// Texture creation on a real device: top DXT levels dropped in memory (also for headers that
// claim more than the file holds), the half-size retry of large textures, the format choices,
// alpha from luminance and the colour copy by the pixel layouts, with what it refuses.
#include "GraphicsTest.h"
#include "TextureTestSupport.h"

#include "Graphics/TextureLoading.h"

#include <array>

namespace
{
using CTextureLoadingTest = CGraphicsTest;

// The result only points into the vector, so the vector must outlive it and must not be resized
// while it is in use.
ImageMemory Image(const std::vector<uint8_t>& bytes)
{
    return ImageMemory{bytes.data(), uint32_t(bytes.size())};
}

// Fields not set here keep the defaults of TextureRequest. The size is the one wanted after
// mipSkip: a 2048 file with one level to drop is requested as 1024.
TextureRequest Request(uint32_t width, uint32_t height, int32_t mipSkip = 0, const char* name = "test.dds")
{
    TextureRequest request;
    request.width = width;
    request.height = height;
    request.name = name;
    request.count = 1;
    request.mipSkip = mipSkip;
    return request;
}

// Offsets count from the start of the file, with the four bytes of "DDS " included: height is at
// 12, width at 16 and the level count at 28. There is no bounds check, so callers must know that
// offset + 4 bytes exist.
uint32_t HeaderField(const std::vector<uint8_t>& file, uint32_t offset)
{
    // Copying the bytes avoids a misaligned read through a cast pointer.
    uint32_t value;
    memcpy(&value, file.data() + offset, 4);
    return value;
}

D3DSURFACE_DESC LevelDesc(IDirect3DTexture9* texture, UINT level = 0)
{
    // Zeroed first, so a failed GetLevelDesc yields width 0 and D3DFMT_UNKNOWN rather than
    // leftovers from the stack.
    D3DSURFACE_DESC desc = {};
    texture->GetLevelDesc(level, &desc);
    return desc;
}

// A scratch texture of one row of pixels, any format (scratch textures need no device support).
IDirect3DTexture9* MakeScratchRow(IDirect3DDevice9* device, D3DFORMAT format, const std::vector<uint32_t>& pixels,
                                  UINT levels = 1)
{
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(UINT(pixels.size()), 1, levels, 0, format, D3DPOOL_SCRATCH, &texture, nullptr)))
        return nullptr;
    // The pixel size comes from the mask table, so a format listed there with 0 bits would leave
    // the row unfilled.
    const UINT bytes = GetFormatChannelMasks(format).bitsPerPixel / 8;
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    // Only the low bytes of each value are stored: 0x5000 in a 16-bit format becomes the bytes 00
    // 50. Just level 0 is filled, and the caller has to release the texture.
    for (size_t x = 0; x < pixels.size(); ++x)
        memcpy(static_cast<uint8_t*>(locked.pBits) + x * bytes, &pixels[x], bytes);
    texture->UnlockRect(0);
    return texture;
}

// Reads from the first row of level 0. The texture must be lockable, and bytes may be at most 4,
// the size of the result.
uint32_t PixelOf(IDirect3DTexture9* texture, UINT x, UINT bytes)
{
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
    // Narrow formats fill only the low bytes, so the rest must start at zero for comparisons with
    // literals such as 0x5F70.
    uint32_t value = 0;
    memcpy(&value, static_cast<uint8_t*>(locked.pBits) + x * bytes, bytes);
    texture->UnlockRect(0);
    return value;
}
} // namespace

TEST(DropTopDxtLevels, RewritesTheHeaderAndKeepsTheRemainingLevels)
{
    const std::vector<uint8_t> file = MakeDxtDds(2048, 2048, 12, "DXT1");
    const std::vector<uint8_t> reduced = DropTopDxtLevels(Image(file), 1);
    ASSERT_FALSE(reduced.empty());
    // DXT1 takes 8 bytes for a block of 4 x 4 pixels, so the dropped level is 512 * 512 * 8 =
    // 2097152 bytes.
    EXPECT_EQ(file.size() - 2097152, reduced.size());
    EXPECT_EQ(1024u, HeaderField(reduced, 12));
    EXPECT_EQ(1024u, HeaderField(reduced, 16));
    EXPECT_EQ(11u, HeaderField(reduced, 28));
    // Bytes 32 to 127 complete the 128-byte header. The fields between width and level count, at
    // 20 and 24, are not compared.
    EXPECT_EQ(0, memcmp(file.data() + 32, reduced.data() + 32, 96)) << "the other header fields stay";
}

// At least one level has to remain, and an empty result means that the caller goes on with the
// original image. Dropped sizes are counted in blocks: a 4 x 2 and a 2 x 1 level in DXT1 take 8
// bytes each, which gives the 16 in the table.
TEST(DropTopDxtLevels, StopsAtTheLastLevelAndAtTheEndOfTheFile)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
        int32_t mipSkip;
        uint64_t droppedBytes; // 0: the image stays as it is
        // Expected header values after the drop; they are not looked at when droppedBytes is 0.
        uint32_t width, levels;
    } const cases[] = {
        {"three asked, two levels", MakeDxtDds(256, 256, 2, "DXT5"), 3, 256 * 256, 128, 1},
        {"DXT5 counts 16 bytes a block", MakeDxtDds(64, 64, 7, "DXT5"), 2, 64 * 64 + 32 * 32, 16, 5},
        {"small levels are whole blocks", MakeDxtDds(4, 2, 3, "DXT1"), 2, 16, 1, 1},
        {"header claims more than the file", MakeDxtDds(2048, 2048, 12, "DXT1", 1000), 1, 0, 0, 0},
        {"one level only", MakeDxtDds(256, 256, 1, "DXT1"), 1, 0, 0, 0},
        {"nothing asked", MakeDxtDds(256, 256, 9, "DXT1"), 0, 0, 0, 0},
        {"not DXT", [] { auto f = MakeDxtDds(256, 256, 9, "DXT1"); memcpy(f.data() + 84, "ATI2", 4); return f; }(),
         1, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint8_t> reduced = DropTopDxtLevels(Image(c.file), c.mipSkip);
        if (c.droppedBytes == 0)
        {
            EXPECT_TRUE(reduced.empty()) << c.what;
            continue;
        }
        // This has to be an ASSERT: after a wrong size, perhaps an empty result, the header reads
        // below could run past the buffer.
        ASSERT_EQ(c.file.size() - c.droppedBytes, reduced.size()) << c.what;
        EXPECT_EQ(c.width, HeaderField(reduced, 16)) << c.what;
        EXPECT_EQ(c.levels, HeaderField(reduced, 28)) << c.what;
    }
    // Four bytes hold the signature but no header, so the size must be checked before any field is
    // read.
    EXPECT_TRUE(DropTopDxtLevels(ImageMemory{"DDS ", 4}, 1).empty());
}

// Each faulty file breaks one rule, and the files with an empty fault show what must still pass.
// The huge DXT1 case needs wide arithmetic: in 32 bits 0xFFFFFFFF + 3 wraps to 2, which makes 0
// blocks, and 4096 bytes would seem enough. The run-length TGA of 2 x 2 passes with 5 bytes,
// because one packet of a count byte and a 4-byte pixel can cover all four pixels.
TEST_F(CTextureLoadingTest, HeadersThatClaimMoreThanTheFileHoldsAreFaults)
{
    std::vector<uint8_t> shortCube = MakeCubeDds(16, 3, std::array<uint32_t, 6>{}.data());
    // Six faces of 16, 8 and 4 pixels squared take 6 * 336 * 4 = 8064 bytes, 8192 with the header.
    // Taking away one pixel leaves the 8188 named in the expected text.
    shortCube.resize(shortCube.size() - 4);
    std::vector<uint8_t> unknownCode = MakeDxtDds(64, 64, 7, "DXT1");
    // Offset 84 holds the four-character code of the pixel format.
    memcpy(unknownCode.data() + 84, "ATI2", 4);
    std::vector<uint8_t> cutDds = MakeDxtDds(64, 64, 7, "DXT1");
    // A DDS file needs 128 bytes before its first pixel.
    cutDds.resize(100);
    std::vector<uint8_t> uncompressed = MakeCubeDds(8, 1, std::array<uint32_t, 6>{}.data());
    // Byte 113 is the second byte of the caps2 field, where the flags for the cube and its faces
    // are kept.
    uncompressed[113] = 0; // no longer a cube: one face of 8 x 8 in the bytes of six
    struct Case
    {
        const char* what;
        std::vector<uint8_t> file;
        const char* fault; // empty: D3DX may read the file
    } const cases[] = {
        {"DXT1 of 0xFFFFFFFF squared over 4 KB", MakeDxtDds(0xFFFFFFFF, 0xFFFFFFFF, 1, "DXT1", 4096),
         "a DDS header of 4294967295 x 4294967295 with 1 levels over 4224 bytes"},
        {"2^24 levels", MakeDxtDds(256, 256, 1 << 24, "DXT1", DxtChainBytes(256, 256, 9, true)),
         "a DDS header of 16777216 mip levels where its size has 9"},
        {"one level too many", MakeDxtDds(256, 64, 10, "DXT5", DxtChainBytes(256, 64, 10, false)),
         "a DDS header of 10 mip levels where its size has 9"},
        {"no texels", MakeDxtDds(0, 16, 1, "DXT1", 64), "a DDS header of 0 x 16 x 1 texels"},
        {"shorter than its header", cutDds, "a DDS file shorter than its header"},
        {"an unknown code", unknownCode, "a DDS format other than DXT1 to DXT5 or whole pixels"},
        {"a cube without its last bytes", shortCube, "a DDS header of 16 x 16 with 3 levels over 8188 bytes"},
        {"0 x 0 TGA", MakeTga(2, 0, 0, 32, 16), "a TGA header of 0 x 0 pixels of 32 bits"},
        {"TGA of more pixels", MakeTga(2, 4096, 4096, 32, 16), "a TGA header of 4096 x 4096 over 34 bytes"},
        {"run-length TGA cut short", MakeTga(10, 2, 2, 32, 1), "a TGA header of 2 x 2 over 19 bytes"},
        {"nothing", {}, "an empty file"},
        {"a whole DXT1 chain", MakeDxtDds(64, 64, 7, "DXT1"), ""},
        {"a DXT5 part of a chain", MakeDxtDds(256, 128, 3, "DXT5"), ""},
        {"a DXT5 without a level count", MakeDxtDds(16, 16, 0, "DXT5", DxtChainBytes(16, 16, 1, false)), ""},
        {"a cube of whole pixels", MakeCubeDds(16, 3, std::array<uint32_t, 6>{}.data()), ""},
        {"a plain texture of whole pixels with bytes to spare", uncompressed, ""},
        {"a run-length TGA", MakeTga(10, 2, 2, 32, 5), ""},
        {"a PNG", MakeImageFile(m_TestDevice.Device(), 8, 8, 0xFF102030, D3DXIFF_PNG), ""},
        {"a TGA", MakeTga(2, 2, 2, 32, 16), ""},
        {"a BMP", MakeImageFile(m_TestDevice.Device(), 8, 8, 0xFF102030, D3DXIFF_BMP), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fault, FindImageFault(Image(c.file))) << c.what;
}

TEST_F(CTextureLoadingTest, DxtImageLoadsWithoutItsTopLevelAndIsCounted)
{
    const std::vector<uint8_t> file = MakeDxtDds(2048, 2048, 12, "DXT1");
    // The counter may already include other textures, so the test compares the growth and not the
    // total.
    const uint32_t loadedBefore = m_Manager->m_VideoMemory.loadedTextures;
    // Level count 0 asks for the whole chain and D3DFMT_UNKNOWN keeps the format of the file. The
    // 12 levels of the file less the dropped one give 11, from 1024 down to 1.
    IDirect3DTexture9* texture = LoadTextureFromMemory(Image(file), Request(1024, 1024, 1), 0, D3DFMT_UNKNOWN);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(1024u, LevelDesc(texture).Width);
    EXPECT_EQ(D3DFMT_DXT1, LevelDesc(texture).Format);
    EXPECT_EQ(11u, texture->GetLevelCount());
    EXPECT_EQ(loadedBefore + GetTextureMemorySize(texture), m_Manager->m_VideoMemory.loadedTextures);
    texture->Release();
}

// A PNG has no stored levels to drop, so a mipSkip of 1 must not cut or halve anything: the 64 x
// 64 picture ends at the requested 32 x 32, not at 16.
TEST_F(CTextureLoadingTest, PngIsScaledWholeToTheRequestedSize)
{
    const std::vector<uint8_t> png = MakeImageFile(m_TestDevice.Device(), 64, 64, 0xFF336699, D3DXIFF_PNG);
    ASSERT_FALSE(png.empty());
    IDirect3DTexture9* texture =
        LoadTextureFromMemory(Image(png), Request(32, 32, 1, "a.png"), 1, D3DFMT_A8R8G8B8);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(32u, LevelDesc(texture).Width);
    EXPECT_EQ(1u, texture->GetLevelCount());
    // The source has a single colour, so filtering cannot change it and the choice of pixel does
    // not matter.
    EXPECT_EQ(0xFF336699u, PixelOf(texture, 5, 4));
    texture->Release();
}

TEST_F(CTextureLoadingTest, LargeTextureIsRetriedAtHalfSize)
{
    const std::vector<uint8_t> png = MakeImageFile(m_TestDevice.Device(), 16, 16, 0xFF808080, D3DXIFF_PNG);
    // The failure is tied to 4096, so the second attempt at 2048 goes through. The PNG itself is
    // only 16 x 16: the requested size decides about the retry.
    m_Device->FailCalls("CreateTexture", 4096, D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DTexture9* texture = LoadTextureFromMemory(Image(png), Request(4096, 4096, 0, "big.png"), 1,
                                                       D3DFMT_A8R8G8B8);
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(2048u, LevelDesc(texture).Width);
    const std::string log = NewLogText();
    EXPECT_NE(std::string::npos, log.find("Error loading texture big.png: D3DERR_OUTOFVIDEOMEMORY\n"));
    EXPECT_NE(std::string::npos, log.find("Trying to load half sized texture: SUCCEEDED\n"));
    texture->Release();
}

TEST_F(CTextureLoadingTest, FailuresBelow2048AreNotRetriedAndFailedRetriesSayWhy)
{
    const std::vector<uint8_t> png = MakeImageFile(m_TestDevice.Device(), 16, 16, 0xFF808080, D3DXIFF_PNG);
    // Without a size the failure applies to the retry as well, and it stays in force until it is
    // set back to S_OK at the end.
    m_Device->FailCalls("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(nullptr, LoadTextureFromMemory(Image(png), Request(1024, 1024, 0, "mid.png"), 1, D3DFMT_A8R8G8B8));
    EXPECT_EQ(std::string::npos, NewLogText().find("half sized"));
    // A single call proves that there was no silent second attempt, which the log alone would not
    // show.
    EXPECT_EQ(1u, m_Device->Count("CreateTexture"));

    // A width of 2048 is enough for a retry, even though the height is only 512.
    EXPECT_EQ(nullptr, LoadTextureFromMemory(Image(png), Request(2048, 512, 0, "wide.png"), 1, D3DFMT_A8R8G8B8));
    const std::string log = NewLogText();
    const size_t retry = log.find("Trying to load half sized texture: FAILED\n");
    ASSERT_NE(std::string::npos, retry);
    // The search starts at the retry line, because the reason has to follow it in the log.
    EXPECT_NE(std::string::npos, log.find("Error: D3DERR_OUTOFVIDEOMEMORY\n", retry));
    m_Device->FailCalls("CreateTexture", S_OK);
}

TEST_F(CTextureLoadingTest, FormatChoicesOnAThirtyTwoBitDisplay)
{
    EXPECT_FALSE(IsSixteenBitDisplay(m_Device.get()));
    EXPECT_EQ(D3DFMT_A8R8G8B8, ChooseAlphaTextureFormat(m_Device.get()));
    EXPECT_EQ(D3DFMT_X8R8G8B8, ChooseOpaqueTextureFormat(m_Device.get()));
    EXPECT_TRUE(IsTextureFormatSupported(m_Device.get(), D3DFMT_DXT5, false));
    // A made-up code that no driver offers as a texture format.
    const D3DFORMAT unknown = D3DFORMAT(MAKEFOURCC('N', 'O', 'N', 'E'));
    EXPECT_FALSE(IsTextureFormatSupported(m_Device.get(), unknown, false));
    // When no entry of the list is supported, the answer is D3DFMT_UNKNOWN, which callers have to
    // expect.
    EXPECT_EQ(D3DFMT_UNKNOWN, ChooseFirstSupportedFormat(m_Device.get(), {unknown}));
}

// With true as the last argument the support check is refreshed. A reference left behind by each
// refresh would add up, so the count after three more of them must equal the one before.
TEST_F(CTextureLoadingTest, RefreshesKeepOneReferenceToTheDirect3DObject)
{
    IDirect3D9* direct3D = m_TestDevice.Direct3D();
    // The first refresh comes before the measurement, so that a reference kept for good is already
    // in the count.
    IsTextureFormatSupported(m_Device.get(), D3DFMT_A8R8G8B8, true);
    // AddRef followed by Release leaves the count as it was; Release merely reports it.
    direct3D->AddRef();
    const ULONG before = direct3D->Release();
    for (int i = 0; i < 3; ++i)
        IsTextureFormatSupported(m_Device.get(), D3DFMT_A8R8G8B8, true);
    direct3D->AddRef();
    EXPECT_EQ(before, direct3D->Release());
}

TEST(GetFormatChannelMasks, FollowsTheFormatTable)
{
    const ChannelMasks a4 = GetFormatChannelMasks(D3DFMT_A4R4G4B4);
    EXPECT_EQ(16u, a4.bitsPerPixel);
    EXPECT_EQ(0xF000u, a4.alphaMask);
    EXPECT_EQ(12u, a4.alphaShift);
    EXPECT_EQ(0x7E0u, GetFormatChannelMasks(D3DFMT_R5G6B5).greenMask);
    EXPECT_EQ(0xFFu, GetFormatChannelMasks(D3DFMT_A8).alphaMask);
    // Zero bits mark a format without channel masks, here luminance and block compression. Code
    // that divides by 8 for a pixel size gets 0 for these.
    EXPECT_EQ(0u, GetFormatChannelMasks(D3DFMT_L8).bitsPerPixel);
    EXPECT_EQ(0u, GetFormatChannelMasks(D3DFMT_DXT1).bitsPerPixel);
}

// The expected values fit the plain mean of the raw channel values, rounded down, and the old
// alpha is replaced. 4, 5, 5 gives 14 / 3 = 4. In A8R3G3B2 the pixel 0xFF has channels 7, 7, 3, so
// 17 / 3 = 5, stored as 0x05 without scaling to the 8-bit alpha. In A4R4G4B4, 9, 6, 3 gives 6.
// With the threshold, a mean of 5 becomes full alpha while 4 stays at 0.
TEST_F(CTextureLoadingTest, AlphaFromLuminanceByFormat)
{
    struct Case
    {
        D3DFORMAT format;
        bool threshold;
        uint32_t pixel, expected;
    } const cases[] = {
        {D3DFMT_A8R8G8B8, true, 0xFFFFFFFF, 0xFFFFFFFF},  {D3DFMT_A8R8G8B8, true, 0x00040505, 0x00040505},
        {D3DFMT_A8R8G8B8, true, 0x12050505, 0xFF050505},  {D3DFMT_A8R8G8B8, false, 0x00FFFFFF, 0xFFFFFFFF},
        {D3DFMT_A8R8G8B8, false, 0xFF040505, 0x04040505}, {D3DFMT_A8R3G3B2, false, 0x00FF, 0x05FF},
        {D3DFMT_A8R3G3B2, true, 0x00FF, 0xFFFF},          {D3DFMT_A4R4G4B4, false, 0x0963, 0x6963},
        {D3DFMT_X8R8G8B8, false, 0x00FFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
    {
        IDirect3DTexture9* texture = MakeScratchRow(m_TestDevice.Device(), c.format, {c.pixel});
        ASSERT_NE(nullptr, texture) << c.format;
        MakeAlphaFromLuminance(texture, c.threshold);
        EXPECT_EQ(c.expected, PixelOf(texture, 0, GetFormatChannelMasks(c.format).bitsPerPixel / 8))
            << "format " << c.format << " pixel " << std::hex << c.pixel << " threshold " << c.threshold;
        texture->Release();
    }
}

TEST_F(CTextureLoadingTest, AlphaFromLuminanceStopsAtAnUnhandledFormat)
{
    // A8L8 has an alpha channel but no separate red, green and blue to take a mean from.
    IDirect3DTexture9* texture = MakeScratchRow(m_TestDevice.Device(), D3DFMT_A8L8, {0x0080});
    ASSERT_NE(nullptr, texture);
    MakeAlphaFromLuminance(texture, false);
    // The path and the number are part of the expected text, so a change to that message has to be
    // made here too.
    EXPECT_NE(std::string::npos, NewLogText().find("Error in src\\Graphics\\TexMap, line 482\n"));
    texture->Release();
    MakeAlphaFromLuminance(nullptr, true); // nothing to do
}

// Channels are cut to whole steps, not rounded: 0.5 * 255 = 127.5 becomes 0x7F, and 128 / 255 * 15
// = 7.5 becomes 7. Alpha is never written: 0xA000 keeps its A although the colour has alpha 1, and
// the unused byte 0xAB of X8R8G8B8 stays. V8U8 keeps red in the low and green in the high byte and
// has no place for blue; L6V5U5 keeps blue in its top six bits. L8 has no channel to write, so its
// pixel is unchanged.
TEST(PixelLayouts, ReadAndWriteEachChannelWhereTheFormatKeepsIt)
{
    struct Case
    {
        D3DFORMAT format;
        uint32_t bytes;
        uint32_t before;
        PixelColour written;
        uint32_t after;
    } const cases[] = {
        {D3DFMT_R8G8B8, 3, 0x000000, {1, 0.5f, 0, 1}, 0xFF7F00},
        {D3DFMT_X8R8G8B8, 4, 0xAB000000, {0, 0, 1, 1}, 0xAB0000FF},
        {D3DFMT_R5G6B5, 2, 0x0000, {1, 1, 0, 1}, 0xFFE0},
        {D3DFMT_A1R5G5B5, 2, 0x8000, {0, 0, 1, 1}, 0x801F},
        {D3DFMT_A4R4G4B4, 2, 0xA000, {1, 128 / 255.0f, 0, 1}, 0xAF70},
        {D3DFMT_A8R3G3B2, 2, 0x5500, {1, 0, 1, 1}, 0x55E3},
        {D3DFMT_V8U8, 2, 0x0000, {1, 0.5f, 1, 1}, 0x7FFF},
        {D3DFMT_L6V5U5, 2, 0x0000, {0, 0, 1, 1}, 0xFC00},
        {D3DFMT_L8, 1, 0x42, {1, 1, 1, 1}, 0x42},
    };
    for (const Case& c : cases)
    {
        // The pixel under test is the second of the row, between two of ones.
        const uint32_t bytes = c.bytes;
        // Room for three pixels of the widest format, 4 bytes each.
        uint8_t row[12];
        memset(row, 0xFF, sizeof(row));
        memcpy(row + bytes, &c.before, bytes);
        WritePixelColour(row, c.format, 1, c.written);
        uint32_t after = 0;
        memcpy(&after, row + bytes, bytes);
        EXPECT_EQ(c.after, after) << "format " << c.format;
        EXPECT_EQ(0xFF, row[0]) << "the pixel before is kept";
        EXPECT_EQ(0xFF, row[2 * bytes]) << "the pixel after is kept";
    }
    // The first byte is the low one, so 255 there is full red and the 0 after it is green. Blue,
    // which the format lacks, reads as 0.
    const uint8_t v8u8[2] = {255, 0};
    const PixelColour read = ReadPixelColour(v8u8, D3DFMT_V8U8, 0);
    EXPECT_EQ(1.0f, read.red);
    EXPECT_EQ(0.0f, read.green);
    EXPECT_EQ(0.0f, read.blue);
    const uint8_t a4[2] = {0x00, 0xF0};
    EXPECT_EQ(1.0f, ReadPixelColour(a4, D3DFMT_A4R4G4B4, 0).alpha);
}

// Each channel is rescaled from 8 to 4 bits: 0xFF becomes F, 0x80 becomes 7 and 0 stays 0. With
// the 5 already in the destination alpha this makes 0x5F70. The black second pixel clears the
// colour of 0xAFFF but leaves its A.
TEST_F(CTextureLoadingTest, ColourCopyScalesChannelsAndKeepsTheDestinationAlpha)
{
    IDirect3DTexture9* source = MakeScratchRow(m_TestDevice.Device(), D3DFMT_X8R8G8B8, {0x00FF8000, 0x00000000});
    IDirect3DTexture9* destination = MakeScratchRow(m_TestDevice.Device(), D3DFMT_A4R4G4B4, {0x5000, 0xAFFF});
    ASSERT_TRUE(source && destination);
    EXPECT_TRUE(CopyTextureColours(destination, source));
    EXPECT_EQ(0x5F70u, PixelOf(destination, 0, 2));
    EXPECT_EQ(0xA000u, PixelOf(destination, 1, 2));
    source->Release();
    destination->Release();
}

// A result of false does not mean that the destination is untouched: with differing sizes the
// shared part has been copied by then. The pixels are numbered differently in each texture, so a
// value shows where it came from.
TEST_F(CTextureLoadingTest, ColourCopyRefusesWhatItCannotCopy)
{
    IDirect3DDevice9* device = m_TestDevice.Device();
    IDirect3DTexture9* plain = MakeScratchRow(device, D3DFMT_A8R8G8B8, {1, 2, 3, 4});
    IDirect3DTexture9* narrow = MakeScratchRow(device, D3DFMT_A8R8G8B8, {5, 6});
    IDirect3DTexture9* twoLevels = MakeScratchRow(device, D3DFMT_A8R8G8B8, {7, 8, 9, 10}, 2);
    IDirect3DTexture9* dxt = nullptr;
    // A compressed texture needs sides that are multiples of 4, so this one cannot be a single row
    // like the others.
    ASSERT_TRUE(SUCCEEDED(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT5, D3DPOOL_SCRATCH, &dxt, nullptr)));

    EXPECT_FALSE(CopyTextureColours(plain, dxt));
    EXPECT_NE(std::string::npos, NewLogText().find("FAILED to read info from DXT texture!\n"));
    EXPECT_EQ(1u, PixelOf(plain, 0, 4)) << "nothing copied";
    EXPECT_FALSE(CopyTextureColours(dxt, plain)) << "a compressed destination takes no colour";
    EXPECT_FALSE(CopyTextureColours(plain, narrow)) << "sizes differ";
    // The narrow texture has two pixels, so pixel 1 of the wider one changes from 2 to 6.
    EXPECT_EQ(6u, PixelOf(plain, 1, 4)) << "the common part is still copied";
    EXPECT_FALSE(CopyTextureColours(twoLevels, plain)) << "level counts differ";
    for (IDirect3DTexture9* texture : {plain, narrow, twoLevels, dxt})
        texture->Release();
}

// The same pair is tried in both directions, so that each side is the one that fails to lock once.
// The log line must name the right side.
TEST_F(CTextureLoadingTest, ColourCopyLogsTheTextureItCannotLock)
{
    IDirect3DDevice9* device = m_TestDevice.Device();
    IDirect3DTexture9* readable = MakeScratchRow(device, D3DFMT_A8R8G8B8, {1, 2, 3, 4});
    IDirect3DTexture9* unreadable = nullptr; // the default pool cannot be locked
    ASSERT_TRUE(SUCCEEDED(device->CreateTexture(4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &unreadable, nullptr)));
    ASSERT_NE(nullptr, readable);
    struct
    {
        IDirect3DTexture9* destination;
        IDirect3DTexture9* source;
        const char* line;
    } const cases[] = {{unreadable, readable, "FAILED to lock destination texture!\n"},
                       {readable, unreadable, "FAILED to lock source texture!\n"}};
    for (const auto& c : cases)
    {
        // The log keeps its earlier text, so the search starts from its present end to find only
        // what this copy writes.
        const size_t mark = g_MainLog.GetText().size();
        EXPECT_FALSE(CopyTextureColours(c.destination, c.source)) << c.line;
        EXPECT_NE(std::string::npos, g_MainLog.GetText().find(c.line, mark));
    }
    EXPECT_EQ(1u, PixelOf(readable, 0, 4)) << "nothing copied";
    readable->Release();
    // Default pool textures must be gone before a Direct3D 9 device can be reset, so this one may
    // not outlive the test.
    unreadable->Release();
}
