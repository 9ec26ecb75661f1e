// The debug overlay: while the scene draws, objects and meshes report lines, triangles, arrows and
// labels to it in world space; only its immediate texts reach the screen, drawn at once with the
// overlay's own small font from the working folder. One process-wide instance, created on first
// use and never destroyed; the frame update empties it (Clear) before anything is reported.
// Rendering thread only.
#pragma once

#include "Graphics/CachedText.h"
#include "Graphics/Font.h"

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class CStateManager;

// A coloured point of the overlay's primitives, in world space.
struct CDebugVertex
{
    D3DXVECTOR3 position;
    D3DCOLOR colour;
};
static_assert(sizeof(CDebugVertex) == 16, "debug vertices are 16 bytes");

CDebugVertex MakeDebugVertex(const D3DXVECTOR3& point, const D3DXCOLOR& colour);

// A world point in viewport pixels through the state manager's view and projection; z is the
// clip-space z, not divided by w: callers treat z > 0 as in front of the camera.
D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& point);

class CDebugInfo
{
public:
    // Vertices with the index of each, so that the index list always reads 0, 1, 2, ...
    struct CPrimitiveBatch
    {
        std::vector<CDebugVertex> vertices;
        std::vector<uint32_t> indices;

        void Add(const CDebugVertex& vertex);
        void Clear(); // keeps the storage for the next frame
    };

    static CDebugInfo* Instance();

    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour);
    void AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                     const D3DXCOLOR& colour);
    // A cross of two triangles one unit beyond `to` and a shaft of two thin strips from `from`;
    // nothing when the points coincide.
    void AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour);
    // Immediate texts are drawn into the current render target before the call returns.
    void AddText(uint32_t x, uint32_t y, const std::string& text, const D3DXCOLOR& colour, bool immediate);
    void Clear();
    void SetConsole(int32_t x, int32_t y, int32_t lineHeight);

    const CPrimitiveBatch& GetLines() const { return m_Lines; }
    const CPrimitiveBatch& GetTriangles() const { return m_Triangles; }
    int32_t GetConsoleNextY() const { return m_ConsoleNextY; }

    // Reached directly by the objects that label themselves.
    Font m_Font;
    CachedText m_QueuedText;
    CachedText m_ImmediateText;

private:
    CDebugInfo();

    CStateManager* m_StateManager;
    CPrimitiveBatch m_Lines;
    CPrimitiveBatch m_Triangles;
    int32_t m_ConsoleX = 0, m_ConsoleY = 0, m_ConsoleLineHeight = 0, m_ConsoleNextY = 0;
};
