/*
 * Loads a bitmap font and answers glyph lookups by single-byte character code. The three public
 * loaders only fetch bytes; Load checks the header, then walks the glyph records, the kerning
 * pairs and the image, which follow one another without gaps. Results are gathered in locals and
 * replace the current font only once the texture exists, so a failed load leaves the earlier font
 * usable. DrawRect is separate from the font data and draws a plain coloured rectangle.
 */
#include "Graphics/Font.h"

#include "Graphics/Colour.h"
#include "Graphics/PooledQuad.h"
#include "Graphics/StateManager.h"
#include "Graphics/StateTable.h"
#include "Utils/ErrorText.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"
#include "Utils/ResourceBytes.h"

#include <d3dx9tex.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
const size_t kHeaderSize = 32;
const size_t kGlyphRecordSize = 32;
const size_t kKerningPairSize = 8;

// Assembles the value byte by byte, lowest first, so the record needs no alignment and the host's
// byte order does not matter.
int32_t ReadInt32(const uint8_t* bytes)
{
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 |
                                static_cast<uint32_t>(bytes[3]) << 24);
}

uint16_t ReadUInt16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

struct CHeader
{
    bool wideCodes; // version 1: glyph codes are UTF-16 code units
    int32_t lineHeight;
    int32_t textureWidth;
    int32_t textureHeight;
    int32_t imageSize;
    int32_t glyphCount;
    int32_t pairCount;
};

CHeader ReadHeader(const uint8_t* bytes)
{
    return {bytes[4] == '1',       ReadInt32(bytes + 8),  ReadInt32(bytes + 12), ReadInt32(bytes + 16),
            ReadInt32(bytes + 20), ReadInt32(bytes + 24), ReadInt32(bytes + 28)};
}

// Why the header does not describe a file of `size` bytes, or null when it does.
const char* FindHeaderFault(const CHeader& header, size_t size)
{
    if (header.textureWidth <= 0 || header.textureHeight <= 0)
        return "the texture size is not positive";
    if (header.glyphCount < 0 || header.pairCount < 0 || header.imageSize <= 0)
        return "a count is negative or the image is empty";
    // The sum is done in 64 bits because 32 could wrap: 134217728 glyphs x 32 bytes is exactly
    // 2^32, which would count as 0. For 100 glyphs, 10 pairs and a 5000-byte image it is 32 + 3200
    // + 80 + 5000 = 8312. Load relies on this check to keep its record pointer inside the buffer;
    // extra bytes at the end are accepted.
    const uint64_t needed = kHeaderSize + uint64_t(header.glyphCount) * kGlyphRecordSize +
                            uint64_t(header.pairCount) * kKerningPairSize + uint64_t(header.imageSize);
    if (needed > size)
        return "the file is shorter than its header's counts and image size";
    return nullptr;
}

// The ANSI code of a UTF-16 code unit; false when the code page has no byte of its own for it, so
// that such characters neither land on the default character nor replace a look-alike letter.
bool ToAnsiCode(uint16_t unit, unsigned char* code)
{
    const wchar_t wide = static_cast<wchar_t>(unit);
    char ansi = 0;
    BOOL usedDefault = FALSE;
    // The output buffer holds one byte, so a character that needs two in a multibyte code page
    // makes the call return 0 and is refused too.
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &wide, 1, &ansi, 1, nullptr, &usedDefault) != 1 ||
        usedDefault)
        return false;
    *code = static_cast<unsigned char>(ansi);
    return true;
}

// Fills the table entry for the record's code. Codes reach 255, so the table must have at least
// 256 entries. A wide code without an ANSI byte is skipped, and text can then not show that
// character.
void ReadGlyph(const uint8_t* record, const CHeader& header, std::vector<CGlyph>& glyphs)
{
    unsigned char code = record[0];
    if (header.wideCodes && !ToAnsiCode(ReadUInt16(record), &code))
        return;
    CGlyph& glyph = glyphs[code];
    const float x = static_cast<float>(ReadInt32(record + 12));
    const float y = static_cast<float>(ReadInt32(record + 16));
    glyph.width = static_cast<float>(ReadInt32(record + 20));
    glyph.height = static_cast<float>(ReadInt32(record + 24));
    // Pixel sizes become fractions of the texture size in the header: x = 64 and width 16 in a
    // texture 256 wide give u from 0.25 to 0.3125.
    glyph.uWidth = glyph.width / header.textureWidth;
    glyph.vHeight = glyph.height / header.textureHeight;
    const float u = x / header.textureWidth;
    const float v = y / header.textureHeight;
    // A later record of the same code replaces the whole glyph, so its image matches its size.
    glyph.texCoords = {D3DXVECTOR2(u, v), D3DXVECTOR2(u + glyph.uWidth, v),
                       D3DXVECTOR2(u + glyph.uWidth, v + glyph.vHeight), D3DXVECTOR2(u, v + glyph.vHeight)};
    glyph.xOffset = static_cast<float>(ReadInt32(record + 4));
    glyph.yOffset = static_cast<float>(ReadInt32(record + 8));
    glyph.advance = static_cast<float>(ReadInt32(record + 28));
    glyph.defined = true;
}

CKerningPair ReadKerningPair(const uint8_t* record, std::vector<CGlyph>& glyphs)
{
    const CKerningPair pair = {ReadUInt16(record), ReadUInt16(record + 2), ReadInt32(record + 4)};
    unsigned char first = 0, second = 0;
    // The key is the signed form of the code, 0xE9 becoming -23, and CGlyph::KerningBefore has to
    // cast the same way or codes from 128 up would not be found. If a pair occurs twice, the later
    // amount wins.
    if (ToAnsiCode(pair.first, &first) && ToAnsiCode(pair.second, &second))
        glyphs[first].kerning[static_cast<int8_t>(second)] = pair.amount;
    // Returned even when a code has no ANSI byte, so the list in Load keeps pairs that the glyph
    // table leaves out.
    return pair;
}

struct CRectVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};
const DWORD kRectFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Colour and alpha come from the vertices alone; no texture is sampled.
const CStageStateRow kRectStageStates[] = {
    {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
    {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    {2, D3DTSS_COLOROP, D3DTOP_DISABLE},    {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

const CRenderStateRow kRectRenderStates[] = {
    {D3DRS_ALPHATESTENABLE, FALSE},      {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_CULLMODE, D3DCULL_NONE},      {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_ZWRITEENABLE, FALSE},         {D3DRS_FOGENABLE, FALSE},
    {D3DRS_COLORVERTEX, TRUE},
};

IDirect3DTexture9* CreateTexture(const uint8_t* image, const CHeader& header, const char* source)
{
    IDirect3DDevice9* device = CStateManager::Instance()->GetDevice();
    if (!device)
    {
        CLog::Print(&g_MainLog, "Font: no device for the texture of %s\n", source);
        return nullptr;
    }
    IDirect3DTexture9* texture = nullptr;
    // One mip level, and the managed pool, whose textures Direct3D restores after a device reset.
    // D3DX_DEFAULT may round the size up to a power of two; the image is stretched to fit, so
    // fractional texture coordinates still hold. The caller owns the returned reference.
    const HRESULT result = D3DXCreateTextureFromFileInMemoryEx(
        device, image, static_cast<UINT>(header.imageSize), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0, nullptr, nullptr,
        &texture);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "Font: the image of %s cannot be loaded: %s\n", source, GetErrorText(result));
        return nullptr;
    }
    return texture;
}
} // namespace

// The kerning sits with the first glyph of a pair and is looked up by the code that follows it; a
// pair that is not listed gives 0.
int32_t CGlyph::KerningBefore(unsigned char next) const
{
    const auto found = kerning.find(static_cast<int8_t>(next));
    return found == kerning.end() ? 0 : found->second;
}

bool Font::LoadFromMemory(const void* bytes, size_t size)
{
    return Load(static_cast<const uint8_t*>(bytes), size, "a font in memory");
}

bool Font::LoadFromFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    // A missing file returns false without a log line, so a caller can try several names; a file
    // that opens but is damaged is logged by Load.
    if (!file)
        return false;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return Load(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path);
}

bool Font::LoadFromResource(const char* name)
{
    const CResourceBytes bytes = ReadResourceBytes(nullptr, name, MAKEINTRESOURCEA(10)); // RT_RCDATA
    return bytes.data && Load(reinterpret_cast<const uint8_t*>(bytes.data), bytes.size, name);
}

bool Font::Load(const uint8_t* bytes, size_t size, const char* source)
{
    // The size test comes before any header byte is read, as ReadHeader itself checks nothing.
    if (!bytes || size < kHeaderSize || memcmp(bytes, "fnt0", 4) != 0)
    {
        CLog::Print(&g_MainLog, "Font: %s is not a fnt0 file\n", source);
        return false;
    }
    const CHeader header = ReadHeader(bytes);
    if (const char* fault = FindHeaderFault(header, size))
    {
        CLog::Print(&g_MainLog, "Font: %s is damaged: %s\n", source, fault);
        return false;
    }
    std::vector<CGlyph> glyphs(kGlyphTableSize);
    const uint8_t* record = bytes + kHeaderSize;
    // Glyphs are read before pairs because the records are stored in that order; record moves on
    // through both loops.
    for (int32_t i = 0; i < header.glyphCount; ++i, record += kGlyphRecordSize)
        ReadGlyph(record, header, glyphs);
    std::vector<CKerningPair> pairs;
    pairs.reserve(header.pairCount);
    for (int32_t i = 0; i < header.pairCount; ++i, record += kKerningPairSize)
        pairs.push_back(ReadKerningPair(record, glyphs));
    // After both loops record points at the first byte of the image.
    IDirect3DTexture9* texture = CreateTexture(record, header, source);
    if (!texture)
        return false;

    // Nothing can fail from here on, so the old texture and tables can be given up. The font takes
    // over the reference from CreateTexture.
    Release();
    m_Texture = texture;
    m_Glyphs = std::move(glyphs);
    m_KerningPairs = std::move(pairs);
    m_LineHeight = header.lineHeight;
    CStateManager::CVideoMemory& memory = CStateManager::Instance()->m_VideoMemory;
    memory.Add(&CStateManager::CVideoMemory::loadedTextures, GetTextureMemorySize(texture));
    return true;
}

void Font::Release()
{
    SafeRelease(m_Texture);
    // With an empty table FindGlyph returns null for every code, so text laid out with this font
    // has no width.
    m_Glyphs.clear();
    m_KerningPairs.clear();
}

void Font::DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const D3DXCOLOR& colour)
{
    // One quad serves every call and is constructed on the first.
    static CPooledQuad quad("Font::DrawRect", kRectFvf, false);
    CRectVertex* vertices = static_cast<CRectVertex*>(quad.LockVertices());
    CStateManager* states = CStateManager::Instance();
    IDirect3DDevice9* device = states->GetDevice();
    if (!vertices || !device)
        return;
    const D3DCOLOR packed = ToD3DColor(colour);
    const float left = float(x1), top = float(y1), right = float(x2), bottom = float(y2);
    vertices[0] = {left, top, 0.0f, 1.0f, packed};
    vertices[1] = {right, top, 0.0f, 1.0f, packed};
    vertices[2] = {left, bottom, 0.0f, 1.0f, packed};
    vertices[3] = {right, bottom, 0.0f, 1.0f, packed};

    // The return above comes before this push, so PushStates and PopStates stay paired.
    states->PushStates();
    for (DWORD stage = 0; stage < 3; ++stage)
        device->SetTexture(stage, nullptr);
    SetStageStates(*states, kRectStageStates);
    SetRenderStates(*states, kRectRenderStates);
    quad.Draw(device);
    states->PopStates();
}

const CGlyph* Font::FindGlyph(unsigned char code) const
{
    // An entry can exist without being defined: the table has its full size from the start, and a
    // kerning pair may touch a code that had no glyph record. The returned pointer is valid only
    // until the next successful load or Release.
    if (code >= m_Glyphs.size() || !m_Glyphs[code].defined)
        return nullptr;
    return &m_Glyphs[code];
}
