// A named, typed value that the passes of a technique read every time they are applied: a
// state value, a texture, a transform, a shader constant or a shader selector. The first typed
// write fixes the kind and writes of another kind are ignored; readers take the field that fits
// them, whatever the kind. Textures and arrays belong to whoever set them: the variable only
// points at them. Variables are shared (one per name within a technique). Main thread only.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

enum EffectVariableKind : int32_t
{
    TVUndefined = 0,
    TVDWORD = 1,
    TVVector = 2,
    TVMatrix = 3,
    TVTexture = 4,
    TVMatrixArray = 5,
    TVVectorArray = 6,
};

class EffectVariable
{
public:
    EffectVariable() = default;
    EffectVariable(const std::string& name, const std::string& effectName);

    // Copies every field; arrays and texture stay the caller's, now pointed at twice.
    void Assign(const EffectVariable& other);

    // Typed writes under the kind rule.
    void SetDword(uint32_t value);
    void SetVector(float x, float y, float z, float w);
    void SetMatrix(const D3DMATRIX& matrix);
    void SetTexture(IDirect3DBaseTexture9* texture);
    // Binds caller-owned float4 values and makes the kind TVVectorArray, whatever it was; counts
    // above the capacity are logged and clipped. Returns the count in use.
    uint64_t SetVectorArray(const D3DXVECTOR4* array, uint64_t count);
    // An empty matrix array of kind TVMatrixArray, whatever the kind was.
    void DeclareMatrixArray();
    // Most float4 values the vector array may carry (the declared constant's size).
    void SetCapacity(uint64_t capacity) { m_Capacity = capacity; }
    void SetEffectName(const std::string& effectName) { m_EffectName = effectName; }

    EffectVariableKind GetKind() const { return m_Kind; }
    const std::string& GetName() const { return m_Name; }
    const std::string& GetEffectName() const { return m_EffectName; }
    uint32_t GetDword() const { return m_Dword; }
    const D3DXVECTOR4& GetVector() const { return m_Vector; }
    const D3DXMATRIX& GetMatrix() const { return m_Matrix; }
    IDirect3DBaseTexture9* GetTexture() const { return m_Texture; }
    const D3DXMATRIX* GetMatrixArray() const { return m_MatrixArray; }
    uint64_t GetMatrixCount() const { return m_MatrixCount; }
    const D3DXVECTOR4* GetVectorArray() const { return m_VectorArray; }
    uint64_t GetVectorCount() const { return m_VectorCount; }
    uint64_t GetCapacity() const { return m_Capacity; }

private:
    // True, fixing the kind, when a write of this kind may store its value.
    bool TakeKind(EffectVariableKind kind);

    // First what every pass reads or writes: the kind, which each write checks, and the values.
    EffectVariableKind m_Kind = TVUndefined;
    uint32_t m_Dword = 0;
    IDirect3DBaseTexture9* m_Texture = nullptr; // not owned, no reference held
    D3DXVECTOR4 m_Vector = D3DXVECTOR4(0, 0, 0, 0);
    D3DXMATRIX m_Matrix = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    std::string m_Name;
    std::string m_EffectName; // of the effect whose technique holds the variable; for messages
    const D3DXMATRIX* m_MatrixArray = nullptr; // caller-owned
    uint64_t m_MatrixCount = 0;
    const D3DXVECTOR4* m_VectorArray = nullptr; // caller-owned
    uint64_t m_VectorCount = 0;                 // in use, never above the capacity
    uint64_t m_Capacity = 0;
};

using EffectVariablePtr = std::shared_ptr<EffectVariable>;

// The tuning parameter names of a variable's x, y, z and w components; empty when not given.
using TuningParamNames = std::array<std::string, 4>;

// A technique's named variable with its tuning parameter names.
struct EffectVariableEntry
{
    EffectVariablePtr variable;
    TuningParamNames params;
};

using EffectVariableTable = std::unordered_map<std::string, EffectVariableEntry>;
