// What a material writes into its technique's variables before every pass: the six variables
// of one texture map (texture, coordinate set, transform, flags, addressing) and the reserved
// automatic variables (transforms, camera, lights, fog, time), with the process-wide
// normalization cube map one of them provides. Variables belong to the technique; the bindings
// only point at them. Main thread only.
#pragma once

#include "Effects/EffectVariable.h"

#include <cstdint>
#include <string>
#include <vector>

class Map;
class Technique;

enum AutoVariableId : int32_t
{
    WorldViewProjectionMatrix = 0,
    ViewProjectionMatrix = 1,
    WorldViewMatrix = 2,
    WorldMatrix = 3,
    InverseWorldMatrix = 4,
    EyePosition = 5,
    TextureFactor = 6,
    InverseTransposeWorldMatrix = 7,
    NormalizationCubeMap = 8,
    LightPosition = 9,
    LightRangeValues = 10,
    LightMaterialAmbient = 11,
    LightMaterialDiffuse = 12,
    LightMaterialSpecular = 13,
    MaterialDiffuse = 14,
    EnvironmentType = 15,
    InverseTransposeWorldViewMatrix = 16,
    SpecularType = 17,
    InverseTransposeViewMatrix = 18,
    FogColor = 20,
    FogDensity = 21,
    FogLinearParameters = 22,
    Ambient = 23,
    AmbientColor = 24,
    LightRange = 25,
    LightDirection = 26,
    ShaderLightParameters = 27,
    Time = 28,
    ProjectionMatrix = 29,
    ViewMatrix = 30,
    DepthBias = 31,
    ClipPlane = 32,
    FogParams = 33,
};

// The reserved names with their numbers, in byte-wise name order.
struct AutoVariableName
{
    const char* name;
    AutoVariableId id;
};
extern const AutoVariableName kAutoVariableNames[33];

struct AutoVariableBinding
{
    EffectVariablePtr variable;
    AutoVariableId id;
    // What the variable's array form points at: a buffer of its own, moved (never copied) with
    // the list, so that no other variable's values replace it or reallocate it.
    std::vector<D3DXVECTOR4> buffer;
};

class MapBinding
{
public:
    enum Bit : uint8_t
    {
        kTexture,
        kTexCoordIndex,
        kTransformMatrix,
        kTransformFlags,
        kAddressU,
        kAddressV,
        kBitCount,
    };

    // Keeps each of the prefix's six variables the technique uses.
    void Init(Technique& technique, const std::string& prefix);
    // A live (animated or fixed-frame) map is written always; a static one when it changed or
    // when forced.
    void Apply(Map& map, bool forced);
    uint8_t GetFlags() const { return m_Flags; }

private:
    uint8_t m_Flags = 0;
    EffectVariable* m_Variables[kBitCount] = {};
};

// A float that divides, moved off zero so that no infinity reaches a shader constant.
float NonZero(float value);

// The process-wide cube whose texels are the normalised directions to them; created on the
// device at the first call and kept. Null once creating or filling it failed.
IDirect3DCubeTexture9* GetNormalizationCubeMap(IDirect3DDevice9* device);
// Set once creating or filling the cube failed: no material receives it again.
extern bool g_NormalizationCubeFailed;
// Writes the six faces; true at once without a cube.
bool FillNormalizationCubeMap();
