// Three time-varying noise values, each component on its own clock whose speed is its frequency,
// and the two object modifiers built on them: a tumble about the object's own axes and a sway
// along the world axes. The falling leaves give each leaf one record of each kind; the owner of a
// modifier keeps it alive while an object lists it. Main thread only.
#pragma once

#include "Scene/Object.h"
#include "Utils/Timer.h"

#include <d3dx9math.h>

#include <string>

class CNoiseCoord
{
public:
    // The clocks run on the parent (the global clock unless a test gives its own).
    explicit CNoiseCoord(CTimer* parent = nullptr);

    // strength x noise per component that is on; the phases are taken at the first call.
    D3DXVECTOR3 GetValue();
    // Clock speeds; a change never makes the value jump.
    void SetFrequency(float x, float y, float z);
    // A component goes on for good once its strength exceeds 1e-6 in magnitude.
    void SetStrength(float x, float y, float z);

    D3DXVECTOR3 m_Phase = D3DXVECTOR3(0, 0, 0); // start offsets, set by the owner before the first value

private:
    CLocalTimer m_Clocks[3];
    D3DXVECTOR3 m_Offset;
    bool m_PhasesTaken = false;
    D3DXVECTOR3 m_Strength = D3DXVECTOR3(0, 0, 0);
    bool m_On[3] = {false, false, false};
};

// The drift its owner adds to a direction; read through GetValue.
class CMyNoiseTranslation : public CNoiseCoord
{
public:
    using CNoiseCoord::CNoiseCoord;
};

// Moves the object along the world axes after its own placement.
class CNoiseTranslation : public ObjectModifier, public CNoiseCoord
{
public:
    using CNoiseCoord::CNoiseCoord;
    void Apply(Object* object) override;
    std::string GetName() const override { return "NoiseTranslation"; }
};

// Turns the object about its own origin and axes (y, then x, then z) before its world placement.
class CNoiseRotation : public ObjectModifier, public CNoiseCoord
{
public:
    using CNoiseCoord::CNoiseCoord;
    void Apply(Object* object) override;
    std::string GetName() const override { return "NoiseRotation"; }
};
