/*
 * Stores one named shader value whose kind is fixed by the first dword, vector, matrix or texture
 * setter that succeeds; later such setters of another kind leave it unchanged. The two array calls
 * set the kind without that check.
 */
#include "Effects/EffectVariable.h"

#include "Utils/Log.h"

EffectVariable::EffectVariable(const std::string& name, const std::string& effectName)
    : m_Name(name), m_EffectName(effectName)
{
}

void EffectVariable::Assign(const EffectVariable& other)
{
    *this = other;
}

bool EffectVariable::TakeKind(EffectVariableKind kind)
{
    if (m_Kind != TVUndefined && m_Kind != kind)
        return false;
    m_Kind = kind;
    return true;
}

void EffectVariable::SetDword(uint32_t value)
{
    if (TakeKind(TVDWORD))
        m_Dword = value;
}

void EffectVariable::SetVector(float x, float y, float z, float w)
{
    if (TakeKind(TVVector))
        m_Vector = D3DXVECTOR4(x, y, z, w);
}

void EffectVariable::SetMatrix(const D3DMATRIX& matrix)
{
    if (TakeKind(TVMatrix))
        m_Matrix = matrix;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* texture)
{
    if (TakeKind(TVTexture))
        m_Texture = texture;
}

// Keeps the caller's pointer, not a copy, so the array must outlive its use here. A count above
// the capacity is logged and clamped: 70 with capacity 64 stores and returns 64.
uint64_t EffectVariable::SetVectorArray(const D3DXVECTOR4* array, uint64_t count)
{
    if (count > m_Capacity)
        CLog::Print(&g_MainLog, "Error: constant float4 vector array too big (%llu > %llu) [%s: %s]\n",
                    static_cast<unsigned long long>(count), static_cast<unsigned long long>(m_Capacity),
                    m_EffectName.c_str(), m_Name.c_str());
    m_VectorArray = array;
    m_Kind = TVVectorArray;
    m_VectorCount = count < m_Capacity ? count : m_Capacity;
    return m_VectorCount;
}

void EffectVariable::DeclareMatrixArray()
{
    m_MatrixArray = nullptr;
    m_MatrixCount = 0;
    m_Kind = TVMatrixArray;
}
