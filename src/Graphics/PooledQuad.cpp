/*
 * Takes a four-vertex range and a six-index range from the shared buffer managers and draws them
 * as two triangles. The indices are written once at construction, the vertices by the caller
 * through LockVertices; Draw then uploads both, binds them and draws through the state manager,
 * which sends the waiting states first.
 */
#include "Graphics/PooledQuad.h"

#include "Graphics/StateManager.h"

#include <d3dx9mesh.h>

#include <algorithm>

CPooledQuad::CPooledQuad(const char* name, DWORD fvf, bool ownBuffer) : m_Fvf(fvf)
{
    GetVertexManager().CreateVertexBuffer(m_Vertices, 4 * D3DXGetFVFVertexSize(fvf), fvf,
                                          D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, ownBuffer,
                                          name);
    GetIndexManager().CreateIndexBuffer(m_Indices, 6 * sizeof(uint16_t), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                        ownBuffer, name);
    if (m_Indices)
    {
        const uint16_t pattern[6] = {0, 1, 2, 1, 3, 2};
        std::copy(pattern, pattern + 6, static_cast<uint16_t*>(m_Indices->Lock(true)));
    }
}

void* CPooledQuad::LockVertices()
{
    return m_Vertices ? m_Vertices->Lock(true) : nullptr;
}

void CPooledQuad::Draw(IDirect3DDevice9* device)
{
    if (!device || !m_Vertices || !m_Indices)
        return;
    m_Vertices->UpdateVertex();
    m_Indices->UpdateIndex();
    if (!m_Vertices->GetBuffer() || !m_Indices->GetBuffer())
        return;
    device->SetStreamSource(0, m_Vertices->GetBuffer(), m_Vertices->GetOffset(),
                            m_Vertices->GetElementSize());
    device->SetIndices(m_Indices->GetBuffer());
    device->SetFVF(m_Fvf);
    device->SetVertexShader(nullptr);
    // The vertex offset already went into the stream source, so the base vertex is 0; the index
    // offset is in bytes and becomes a first index, 24 / 2 = 12.
    CStateManager::Instance()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4,
                                                    m_Indices->GetOffset() / sizeof(uint16_t), 2);
}
