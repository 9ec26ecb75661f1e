// A bitmap font read from a "fnt0" file: one managed texture with the glyph images and a table of
// 256 glyph entries (rectangles, offsets, advances, kerning) indexed by the ANSI character code.
// The owner loads it once and releases it with itself; a failed load leaves the font as it was
// (empty, with no glyph defined, when it was never loaded). Font files are outside input: every
// count and size of the header is checked against the file before anything is read.
// Main (device) thread only.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One character of the font; the sizes are in texture pixels, the coordinates in 0 to 1.
struct CGlyph
{
    std::map<int8_t, int32_t> kerning;         // following character -> amount added after this one
    bool defined = false;                      // the file had a glyph for this code
    std::array<D3DXVECTOR2, 4> texCoords = {}; // top-left, top-right, bottom-right, bottom-left
    float width = 0.0f, height = 0.0f;
    float uWidth = 0.0f, vHeight = 0.0f; // width and height as texture coordinates
    float xOffset = 0.0f;                // from the pen position
    float yOffset = 0.0f;                // from the line top
    float advance = 0.0f;                // to the next pen position

    // The amount added after this glyph when `next` follows it, 0 when the pair is not kerned.
    int32_t KerningBefore(unsigned char next) const;
};

struct CKerningPair
{
    uint16_t first = 0; // UTF-16 code units as stored in the file
    uint16_t second = 0;
    int32_t amount = 0;
};

class Font
{
public:
    Font() = default;
    ~Font() { Release(); }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Parse a "fnt0" image; false (logged) for a damaged file or an image the device cannot take,
    // and the font is left as it was. A successful load replaces what the font held before.
    bool LoadFromMemory(const void* bytes, size_t size);
    bool LoadFromFile(const char* path);
    // An RCDATA resource of the program's own module, found without regard to case.
    bool LoadFromResource(const char* name);
    void Release();

    // One filled, alpha-blended rectangle in screen pixels; it uses no font data.
    static void DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const D3DXCOLOR& colour);

    // The glyph of a character code, or null when the font defines none for it.
    const CGlyph* FindGlyph(unsigned char code) const;
    int32_t GetLineHeight() const { return m_LineHeight; }
    IDirect3DTexture9* GetTexture() const { return m_Texture; }
    const std::vector<CKerningPair>& GetKerningPairs() const { return m_KerningPairs; }

    static constexpr size_t kGlyphTableSize = 256;

private:
    bool Load(const uint8_t* bytes, size_t size, const char* source);

    IDirect3DTexture9* m_Texture = nullptr; // owned
    std::vector<CGlyph> m_Glyphs;           // kGlyphTableSize entries once loaded, empty otherwise
    std::vector<CKerningPair> m_KerningPairs;
    int32_t m_LineHeight = 0;
};
