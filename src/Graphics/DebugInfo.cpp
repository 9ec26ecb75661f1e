/*
 * Collects debug lines, triangles and labels in world or screen space and turns world points into
 * screen positions. Shapes are broken down into coloured vertices in two batches, one for lines
 * and one for triangles, where they stay until Clear. Labels go either into a queued text that
 * Clear also empties, or into a second text that is drawn at once. Both texts share one font.
 */
#include "Graphics/DebugInfo.h"

#include "Graphics/Colour.h"
#include "Graphics/StateManager.h"
#include "Utils/Log.h"

CDebugVertex MakeDebugVertex(const D3DXVECTOR3& point, const D3DXCOLOR& colour)
{
    return {point, ToD3DColor(colour)};
}

D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& point)
{
    CStateManager* states = CStateManager::Instance();
    D3DXMATRIX viewProjection;
    // View comes first because D3DX multiplies row vectors from the left: point x view x
    // projection.
    D3DXMatrixMultiply(&viewProjection, static_cast<const D3DXMATRIX*>(&states->GetTransformSlot(D3DTS_VIEW)),
                       static_cast<const D3DXMATRIX*>(&states->GetTransformSlot(D3DTS_PROJECTION)));
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &point, &viewProjection);
    D3DVIEWPORT9 viewport = {};
    if (IDirect3DDevice9* device = states->GetDevice())
        device->GetViewport(&viewport);
    const float inverseW = 1.0f / clip.w;
    // Maps -1..1 to the viewport size and flips y, as screen y grows downwards. In an 800 x 600
    // viewport, clip x = 1, y = 1, w = 2 gives (600, 150). The returned z is the clip depth, not
    // divided by w.
    return D3DXVECTOR3((clip.x * inverseW + 1.0f) * 0.5f * viewport.Width,
                       (0.5f - clip.y * inverseW * 0.5f) * viewport.Height, clip.z);
}

void CDebugInfo::CPrimitiveBatch::Add(const CDebugVertex& vertex)
{
    vertices.push_back(vertex);
    // Taken after the push, so it is the new vertex's own index; the batch's indices run 0, 1, 2
    // and so on.
    indices.push_back(static_cast<uint32_t>(vertices.size() - 1));
}

void CDebugInfo::CPrimitiveBatch::Clear()
{
    vertices.clear();
    indices.clear();
}

CDebugInfo* CDebugInfo::Instance()
{
    // Created on first use and never deleted, so no destructor runs at program exit.
    static CDebugInfo* const instance = new CDebugInfo();
    return instance;
}

CDebugInfo::CDebugInfo()
    : m_QueuedText(&m_Font), m_ImmediateText(&m_Font), m_StateManager(CStateManager::Instance())
{
    // Only the working folder: the program's own fonts are too large for labels.
    if (!m_Font.LoadFromFile("SmallFont.fnt") && !m_Font.LoadFromFile("NewFont.fnt"))
        CLog::Print(&g_MainLog, "CDebugInfo: FAILED to find any fonts\n");
    m_QueuedText.SetLinearFilter(false);
    m_ImmediateText.SetLinearFilter(false);
}

void CDebugInfo::AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour)
{
    m_Lines.Add(MakeDebugVertex(from, colour));
    m_Lines.Add(MakeDebugVertex(to, colour));
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                             const D3DXCOLOR& colour)
{
    m_Triangles.Add(MakeDebugVertex(a, colour));
    m_Triangles.Add(MakeDebugVertex(b, colour));
    m_Triangles.Add(MakeDebugVertex(c, colour));
}

void CDebugInfo::AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour)
{
    D3DXVECTOR3 d = to - from;
    if (d == D3DXVECTOR3(0.0f, 0.0f, 0.0f))
        return; // no direction to point in
    D3DXVec3Normalize(&d, &d);
    D3DXVECTOR3 u = d.z >= 0.99f ? D3DXVECTOR3(-d.z, 0.0f, d.x) : D3DXVECTOR3(d.y, -d.x, 0.0f);
    D3DXVec3Normalize(&u, &u);
    D3DXVECTOR3 w(d.y * u.z - d.z * u.y, d.z * u.x - d.x * u.z, d.x * u.y - d.y * u.x);
    D3DXVec3Normalize(&w, &w);

    // The direction has length 1 here, so the head reaches one unit past the target: an arrow from
    // (0, 0, 0) to (5, 0, 0) has its tip at (6, 0, 0). Two triangles with a base 1 wide cross at
    // right angles.
    const D3DXVECTOR3 tip = to + d;
    AddTriangle(to - u / 2, to + u / 2, tip, colour);
    AddTriangle(to - w / 2, to + w / 2, tip, colour);
    const float shaft = 0.099999994f; // one single-precision step below 0.1f
    // The shaft is two crossed strips about 0.2 wide, each made of two triangles.
    for (const D3DXVECTOR3& side : {u * shaft, w * shaft})
    {
        AddTriangle(from - side, from + side, to + side, colour);
        AddTriangle(to + side, to - side, from - side, colour);
    }
}

void CDebugInfo::AddText(uint32_t x, uint32_t y, const std::string& text, const D3DXCOLOR& colour,
                         bool immediate)
{
    const D3DXVECTOR2 position(static_cast<float>(x), static_cast<float>(y));
    if (!immediate)
    {
        m_QueuedText.AddText(text, position, colour, 1.0f);
        return;
    }
    // Clearing first keeps the previous immediate label from being drawn again and makes Draw
    // rebuild its vertices.
    m_ImmediateText.Clear();
    m_ImmediateText.AddText(text, position, colour, 1.0f);
    m_ImmediateText.Draw();
}

void CDebugInfo::Clear()
{
    m_Lines.Clear();
    m_Triangles.Clear();
    m_QueuedText.Clear();
    // Console output starts again from its first line; position and line height are kept.
    m_ConsoleNextY = m_ConsoleY;
}

void CDebugInfo::SetConsole(int32_t x, int32_t y, int32_t lineHeight)
{
    m_ConsoleX = x;
    m_ConsoleY = y;
    m_ConsoleLineHeight = lineHeight;
    m_ConsoleNextY = y;
}
