// A cache of strings in screen pixels on one bitmap font: the strings of a frame are queued,
// laid out once into a pooled vertex range of textured quads and drawn with one indexed draw
// call however many strings there are. Per frame the owner calls Clear, queues, then Draw (any
// number of times). Strings queued after a Draw appear only after the next Clear. The pooled
// ranges grow only, with 1000 characters to spare. Main (device) thread only; the font must
// outlive the cache.
#pragma once

#include "Graphics/BufferManager.h"
#include "Utils/TextCanvas.h"

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class Font;
class CStateManager;
struct CGlyph;

class CachedText final : public ITextCanvas
{
public:
    explicit CachedText(Font* font = nullptr) : m_Font(font) {}
    ~CachedText();
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;

    // Queues a text with its top-left at the pixel centre nearest below `position`; returns its
    // width in pixels, truncated.
    int32_t AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& colour,
                    float scale) override;
    // The font's line height.
    float GetLineHeight() const override;
    // A rectangle of the font's (Font::DrawRect).
    void DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const D3DXCOLOR& colour) const override;
    // Alignment (0, 0) puts the text's top-left at `position`, (0.5, 0.5) its centre, (1, 1) its
    // bottom-right.
    void AddTextAligned(const std::string& text, const D3DXVECTOR2& position, const D3DXVECTOR2& alignment,
                        const D3DXCOLOR& colour, float scale);
    // Width in pixels: the advances and kerning of the characters that have a glyph.
    float MeasureText(const std::string& text, float scale) const;
    void Draw();
    void Clear();

    void SetFont(Font* font) { m_Font = font; }
    Font* GetFont() const { return m_Font; }
    void SetLinearFilter(bool linear) { m_LinearFilter = linear; }
    int32_t GetQuadCount() const { return m_QuadCount; }
    int32_t GetCharacterCount() const { return m_CharacterCount; } // queued since the last Clear
    int32_t GetCapacity() const { return m_Capacity; }

    // The vertex of the text quads.
    struct CVertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
        float u, v;
    };
    static constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

private:
    struct CString
    {
        std::string text;
        float x, y;
        D3DXCOLOR colour;
        float scale;
    };

    void CreateBuffers(int32_t capacity);
    void BuildVertices();
    void SetDrawStates();

    std::vector<CString> m_Strings;
    CVertexBufferManager::CRangePtr m_VertexBuffer;
    CIndexBufferManager::CRangePtr m_IndexBuffer;
    IDirect3DDevice9* m_Device = nullptr;
    CStateManager* m_StateManager = nullptr;
    int32_t m_VertexCount = 0, m_IndexCount = 0, m_Capacity = 0; // capacity in characters
    Font* m_Font = nullptr;
    int32_t m_CharacterCount = 0; // bytes of all queued texts
    bool m_Built = false;         // the vertices match the queued strings
    int32_t m_QuadCount = 0;      // written by the last build
    bool m_LinearFilter = true;
};

static_assert(sizeof(CachedText::CVertex) == 28, "the text vertex is the 28-byte FVF vertex");
