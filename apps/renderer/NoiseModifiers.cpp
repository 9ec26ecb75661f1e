/*
 * Turns three clocks into three noise values and applies them to an object's world matrix as a
 * rotation or a shift. An owner sets phases, speeds and strengths first; each Apply then draws one
 * GetValue and changes m_World in place. The phases are copied at the first GetValue, so later
 * writes to m_Phase have no effect.
 */
#include "NoiseModifiers.h"

#include "ImprovedNoise.h"

#include <cfloat>
#include <cmath>

CNoiseCoord::CNoiseCoord(CTimer* parent)
    : m_Clocks{CLocalTimer(parent), CLocalTimer(parent), CLocalTimer(parent)}, m_Offset(0, 0, 0)
{
}

D3DXVECTOR3 CNoiseCoord::GetValue()
{
    if (!m_PhasesTaken)
    {
        m_Offset = m_Phase;
        m_PhasesTaken = true;
    }
    // Each component runs along its own lattice axis, so the three never move together.
    D3DXVECTOR3 value(0, 0, 0);
    if (m_On[0])
        value.x = m_Strength.x * ImprovedNoise(0, 0, float(m_Clocks[0].GetTime()) + m_Offset.x);
    if (m_On[1])
        value.y = m_Strength.y * ImprovedNoise(0, float(m_Clocks[1].GetTime()) + m_Offset.y, 0);
    if (m_On[2])
        value.z = m_Strength.z * ImprovedNoise(float(m_Clocks[2].GetTime()) + m_Offset.z, 0, 0);
    return value;
}

void CNoiseCoord::SetFrequency(float x, float y, float z)
{
    m_Clocks[0].SetSpeed(x);
    m_Clocks[1].SetSpeed(y);
    m_Clocks[2].SetSpeed(z);
}

void CNoiseCoord::SetStrength(float x, float y, float z)
{
    m_Strength = D3DXVECTOR3(x, y, z);
    const float values[3] = {x, y, z};
    // The old flag is kept in the test, so a strength set back to 0 leaves the component running
    // with a value of 0.
    for (int i = 0; i < 3; ++i)
        m_On[i] = m_On[i] || std::fabs(values[i]) > 1e-6f;
}

namespace
{
// The identity for an angle too small to turn anything.
D3DXMATRIX Rotation(D3DXMATRIX* (*build)(D3DXMATRIX*, float), float angle)
{
    D3DXMATRIX m;
    // A component that is off yields exactly 0 and ends here.
    if (std::fabs(angle) <= FLT_EPSILON)
        D3DXMatrixIdentity(&m);
    else
        build(&m, angle);
    return m;
}

void UnfreezeIfFrozen(Object* object)
{
    if (object->m_Frozen)
        object->Unfreeze();
}
} // namespace

void CNoiseRotation::Apply(Object* object)
{
    const D3DXVECTOR3 angles = GetValue();
    // With row vectors the leftmost matrix acts first, so the turns happen about the object's own
    // origin; placed after m_World they would swing it around the world origin.
    object->m_World = Rotation(D3DXMatrixRotationY, angles.y) * Rotation(D3DXMatrixRotationX, angles.x) *
                      Rotation(D3DXMatrixRotationZ, angles.z) * object->m_World;
    UnfreezeIfFrozen(object);
}

void CNoiseTranslation::Apply(Object* object)
{
    const D3DXVECTOR3 offset = GetValue();
    D3DXMATRIX move;
    D3DXMatrixTranslation(&move, offset.x, offset.y, offset.z);
    object->m_World = object->m_World * move;
    UnfreezeIfFrozen(object);
}
