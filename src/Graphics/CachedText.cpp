/*
 * Collects strings with their position, colour and scale, and draws them together with a single
 * indexed draw call. The calls run in a cycle: Clear, then AddText or AddTextAligned for the
 * strings, then Draw, which fills the vertex buffer the first time after Clear and reuses it on
 * later calls. Measuring needs only the font; the device and buffers are fetched when Draw first
 * needs them. The font pointer is read again at build and draw time, so the font must still exist
 * then.
 */
#include "Graphics/CachedText.h"

#include "Graphics/Colour.h"
#include "Graphics/Font.h"
#include "Graphics/StateManager.h"
#include "Graphics/StateTable.h"

#include <cmath>

namespace
{
// Headroom added when buffers are created: 40 characters get room for 1040 quads, so the text can
// grow that far before Draw has to create buffers again.
const int32_t kSpareCharacters = 1000;
const int32_t kMaxQuads = 65536 / 4; // the quads 16-bit indices reach

// Walks the characters of a text that have a glyph, kerning each against the last one that had
// one: visit(glyph, pen) gets the glyph's kerned pen position. Returns the pen after the text.
// Layout and measurement share it, so a string lands exactly where it was measured.
template <class Visit> float LayOut(const Font* font, const std::string& text, Visit visit)
{
    float pen = 0.0f;
    const CGlyph* previous = nullptr;
    for (const char c : text)
    {
        const unsigned char code = static_cast<unsigned char>(c);
        const CGlyph* glyph = font ? font->FindGlyph(code) : nullptr;
        // A character without a glyph adds no width and leaves previous alone, so its neighbours
        // are kerned as if they were adjacent. Without a font every character ends here and the
        // result is 0.
        if (!glyph)
            continue;
        const float kerning = previous ? static_cast<float>(previous->KerningBefore(code)) : 0.0f;
        visit(*glyph, pen + kerning);
        // With an advance of 10 for A, 8 for B and a kerning of -1 between them, A is visited at
        // 0, B at 9, and the pen ends at 17.
        pen += kerning + glyph->advance;
        previous = glyph;
    }
    return pen;
}

const CRenderStateRow kTextRenderStates[] = {
    {D3DRS_LIGHTING, FALSE},
    {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_ALPHATESTENABLE, TRUE}, // with whatever reference and function are current
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_COLORVERTEX, TRUE},
};

const CStageStateRow kTextStageStates[] = {
    {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
    {0, D3DTSS_COLORARG2, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}, {0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE},
    {0, D3DTSS_TEXCOORDINDEX, 0},         {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},  {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    {2, D3DTSS_COLOROP, D3DTOP_DISABLE},  {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};
} // namespace

CachedText::~CachedText() = default;

int32_t CachedText::AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& colour,
                            float scale)
{
    // Both coordinates snap to a whole number plus a half: x = 10.7 is stored as 10.5.
    m_Strings.push_back({text, std::floor(position.x) + 0.5f, std::floor(position.y) + 0.5f, colour, scale});
    // Counts bytes, with or without a glyph, which makes it an upper bound on the quads the text
    // can need.
    m_CharacterCount += static_cast<int32_t>(text.size());
    return static_cast<int32_t>(MeasureText(text, scale));
}

float CachedText::GetLineHeight() const
{
    return m_Font ? static_cast<float>(m_Font->GetLineHeight()) : 0.0f;
}

void CachedText::DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const D3DXCOLOR& colour) const
{
    Font::DrawRect(x1, y1, x2, y2, colour);
}

void CachedText::AddTextAligned(const std::string& text, const D3DXVECTOR2& position,
                                const D3DXVECTOR2& alignment, const D3DXCOLOR& colour, float scale)
{
    // Alignment is the fraction of the text's size that lies before the position. A text 100 wide
    // and 20 high with alignment (0.5, 1) at (200, 50) starts at (150, 30), which AddText then
    // snaps.
    const D3DXVECTOR2 topLeft(position.x - MeasureText(text, scale) * alignment.x,
                              position.y - GetLineHeight() * scale * alignment.y);
    AddText(text, topLeft, colour, scale);
}

float CachedText::MeasureText(const std::string& text, float scale) const
{
    return LayOut(m_Font, text, [](const CGlyph&, float) {}) * scale;
}

void CachedText::Clear()
{
    m_Strings.clear();
    m_CharacterCount = 0;
    m_Built = false;
}

void CachedText::CreateBuffers(int32_t capacity)
{
    m_StateManager = CStateManager::Instance();
    m_Device = m_StateManager->GetDevice();
    m_Capacity = capacity;
    m_VertexCount = 4 * capacity;
    m_IndexCount = 6 * capacity;
    if (capacity == 0)
        return;
    GetVertexManager().CreateVertexBuffer(m_VertexBuffer, m_VertexCount * sizeof(CVertex), kFvf,
                                          D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
                                          "CachedText");
    GetIndexManager().CreateIndexBuffer(m_IndexBuffer, m_IndexCount * sizeof(uint16_t), D3DFMT_INDEX16,
                                        D3DUSAGE_WRITEONLY, true, "CachedText");
    // The pattern does not depend on the text, so it is written once per buffer; a change of text
    // rewrites only vertices.
    uint16_t* indices = static_cast<uint16_t*>(m_IndexBuffer->Lock(true));
    for (int32_t quad = 0; quad < capacity; ++quad, indices += 6)
    {
        // Quad 1 gets 4, 5, 6, 6, 7, 4. From quad 16384 on the 16-bit value wraps round to 0, but
        // BuildVertices stops at kMaxQuads, so those indices are not drawn.
        const uint16_t first = static_cast<uint16_t>(4 * quad);
        const uint16_t pattern[6] = {
            first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 2), uint16_t(first + 3), first};
        std::copy(pattern, pattern + 6, indices);
    }
}

void CachedText::BuildVertices()
{
    CVertex* vertex = m_VertexBuffer ? static_cast<CVertex*>(m_VertexBuffer->Lock(true)) : nullptr;
    if (!vertex)
        return;
    int32_t quads = 0;
    for (const CString& string : m_Strings)
    {
        const D3DCOLOR colour = ToD3DColor(string.colour);
        LayOut(m_Font, string.text,
               [&](const CGlyph& glyph, float pen)
               {
                   if (quads == kMaxQuads)
                       return;
                   // Pen and offsets are in unscaled font units, so they are scaled before the
                   // string's position is added: pen 9, offset 1, scale 2 and x 10.5 give 30.5.
                   const float left = (pen + glyph.xOffset) * string.scale + string.x;
                   const float top = glyph.yOffset * string.scale + string.y;
                   const float right = left + glyph.width * string.scale;
                   const float bottom = top + glyph.height * string.scale;
                   // Clockwise from the top left, the order that CGlyph::texCoords and the index
                   // pattern also follow; all three have to change together.
                   const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
                   for (int corner = 0; corner < 4; ++corner, ++vertex)
                       *vertex = {corners[corner][0],        corners[corner][1],       0.0f, 1.0f, colour,
                                  glyph.texCoords[corner].x, glyph.texCoords[corner].y};
                   ++quads;
               });
    }
    m_QuadCount = quads;
}

void CachedText::SetDrawStates()
{
    SetStageStates(*m_StateManager, kTextStageStates);
    const DWORD filter = m_LinearFilter ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    m_StateManager->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    m_StateManager->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    m_StateManager->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    SetRenderStates(*m_StateManager, kTextRenderStates);
}

void CachedText::Draw()
{
    if (m_CharacterCount == 0)
        return;
    if (!m_Built)
    {
        // Buffers sized for the character count cannot overflow, as a character yields at most one
        // quad.
        if (!m_VertexBuffer || m_CharacterCount > m_Capacity)
            CreateBuffers(m_CharacterCount + kSpareCharacters);
        BuildVertices();
        m_Built = true;
    }
    if (!m_Device || !m_VertexBuffer || !m_IndexBuffer || m_QuadCount == 0)
        return;
    m_VertexBuffer->UpdateVertex();
    m_IndexBuffer->UpdateIndex();
    if (!m_VertexBuffer->GetBuffer() || !m_IndexBuffer->GetBuffer())
        return;

    // Pairs with PopStates below. The early returns all come before this point, so the state stack
    // stays balanced.
    m_StateManager->PushStates();
    SetDrawStates();
    m_Device->SetTexture(0, m_Font ? m_Font->GetTexture() : nullptr);
    m_Device->SetTexture(1, nullptr);
    m_Device->SetTexture(2, nullptr);
    m_Device->SetStreamSource(0, m_VertexBuffer->GetBuffer(), m_VertexBuffer->GetOffset(), sizeof(CVertex));
    m_Device->SetIndices(m_IndexBuffer->GetBuffer());
    m_Device->SetFVF(kFvf);
    m_Device->SetVertexShader(nullptr);
    m_Device->SetPixelShader(nullptr);
    // The start position is counted in indices, hence the division, while SetStreamSource above
    // takes its offset in bytes. Each quad uses four vertices and two triangles.
    m_StateManager->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_QuadCount * 4,
                                         m_IndexBuffer->GetOffset() / sizeof(uint16_t), m_QuadCount * 2);
    m_StateManager->PopStates();
}
