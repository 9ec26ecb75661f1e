// One screen rectangle drawn as two indexed triangles from four vertices (top-left, top-right,
// bottom-left, bottom-right; indices 0, 1, 2, 1, 3, 2) kept in two pooled ranges of its own name.
// The routines that draw such rectangles hold one each for the whole process and rewrite the
// vertices for every draw. Main (device) thread only.
#pragma once

#include "Graphics/BufferManager.h"

class CPooledQuad
{
public:
    CPooledQuad(const char* name, DWORD fvf, bool ownBuffer);
    CPooledQuad(const CPooledQuad&) = delete;
    CPooledQuad& operator=(const CPooledQuad&) = delete;

    // The four vertices of the FVF to write before the next Draw; null when there is no range.
    void* LockVertices();
    // Uploads and binds both ranges with the FVF and no vertex shader, then draws; nothing when
    // the device has no buffer for them.
    void Draw(IDirect3DDevice9* device);

private:
    DWORD m_Fvf;
    CVertexBufferManager::CRangePtr m_Vertices;
    CIndexBufferManager::CRangePtr m_Indices;
};
