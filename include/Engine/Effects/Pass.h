// One compiled pass of a technique: ordered lists of bindings, each holding an effect variable
// whose current value Apply sets (or, for a state, its literal), and ordered lists of shader
// alternatives picked by selector variables. States go through CStateManager; textures,
// shaders, declarations and constants are set on the device directly. Apply looks nothing up
// and allocates nothing: it runs for every pass of every mesh drawn. Main thread only.
#pragma once

#include "Effects/EffectVariable.h"

#include <d3d9.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

enum class ShaderConstantType : int32_t
{
    Float4 = 0,         // the vector value, one register
    Matrix = 1,         // the matrix value, four registers
    MatrixArray = 2,    // the matrix array, four registers per matrix
    MatrixArray4x3 = 3, // the vector array, three float4 values per matrix
    Float4Array = 4,    // the vector array, one register per value
};

// The vertex streams a pass's vertex shaders read, as bits of Pass::GetStreamUsage.
enum StreamUsage : uint8_t
{
    StreamPosition = 0,
    StreamNormal = 1,
    StreamTexCoord = 2,
    StreamTangent = 3,
    StreamBinormal = 4,
};

class Pass
{
public:
    template <class T> using ComPtr = Microsoft::WRL::ComPtr<T>;

    struct TextureStageStateBinding
    {
        int32_t stage;
        D3DTEXTURESTAGESTATETYPE state;
        uint32_t literal;           // when there is no variable
        EffectVariablePtr variable; // or none
    };
    struct SamplerStateBinding
    {
        int32_t sampler;
        D3DSAMPLERSTATETYPE state;
        uint32_t literal;           // when there is no variable
        EffectVariablePtr variable; // or none
    };
    struct RenderStateBinding
    {
        D3DRENDERSTATETYPE state;
        uint32_t literal;           // when there is no variable
        EffectVariablePtr variable; // or none
    };
    struct TextureBinding
    {
        int32_t stage;
        EffectVariablePtr variable;
    };
    struct TransformBinding
    {
        D3DTRANSFORMSTATETYPE transform;
        EffectVariablePtr variable;
    };
    // Drawn when it has no selector or the selector's dword equals the value.
    struct PixelShaderAlternative
    {
        uint32_t selectorValue;
        EffectVariablePtr selector; // or none
        ComPtr<IDirect3DPixelShader9> shader;
    };
    struct VertexShaderAlternative
    {
        uint32_t selectorValue;
        EffectVariablePtr selector; // or none
        ComPtr<IDirect3DVertexShader9> shader;
        ComPtr<IDirect3DVertexDeclaration9> declaration;
    };
    struct ShaderConstantBinding
    {
        int32_t registerIndex;
        ShaderConstantType type;
        EffectVariablePtr variable;
        int32_t count; // as declared; uploads use the variable's own counts
    };

    Pass() = default;
    void Clear() { *this = Pass(); }

    // With no variable a state binding holds the literal itself, read without following a
    // pointer (most states of the effects are literals); with one the literal is ignored. A
    // texture or transform without one gets a local variable of its own (no texture, or the
    // identity matrix).
    void AddTextureStageState(int32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t literal,
                              EffectVariablePtr variable);
    void AddSamplerState(int32_t sampler, D3DSAMPLERSTATETYPE state, uint32_t literal,
                         EffectVariablePtr variable);
    void AddRenderState(D3DRENDERSTATETYPE state, uint32_t literal, EffectVariablePtr variable);
    void AddTexture(int32_t stage, EffectVariablePtr variable);
    void AddTransform(D3DTRANSFORMSTATETYPE transform, EffectVariablePtr variable);
    void AddPixelShaderConstant(int32_t registerIndex, ShaderConstantType type, EffectVariablePtr variable,
                                int32_t count);
    void AddVertexShaderConstant(int32_t registerIndex, ShaderConstantType type, EffectVariablePtr variable,
                                 int32_t count);
    // The constant gets a local variable assigned the whole literal; count 0.
    void AddLiteralPixelShaderConstant(int32_t registerIndex, ShaderConstantType type,
                                       const EffectVariable& literal);
    void AddLiteralVertexShaderConstant(int32_t registerIndex, ShaderConstantType type,
                                        const EffectVariable& literal);
    // The pass holds its own references to the shader and the declaration.
    void AddPixelShader(IDirect3DPixelShader9* shader, EffectVariablePtr selector, uint32_t selectorValue);
    void AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                         EffectVariablePtr selector, uint32_t selectorValue);
    // "Position", "Normal", "TexCoord", "Tangent", "Binormal" (exact case) set their flag; any
    // other text sets the position flag. Flags are only cleared by Clear.
    void SetStreamUsage(const std::vector<std::string>& semantics);

    // Sets the pass's states, textures, shaders and constants on CStateManager's device.
    void Apply() const;
    // Asks the memory for the lists Apply walks, without waiting for them.
    void PrefetchBindings() const;
    // Every binding whose variable's name is in the table holds the table's variable instead.
    void RebindVariables(const EffectVariableTable& table);

    uint8_t GetStreamUsage() const { return m_StreamUsage; }
    bool UsesStream(StreamUsage stream) const { return (m_StreamUsage >> stream) & 1; }

    const std::vector<TextureStageStateBinding>& GetTextureStageStates() const
    {
        return m_TextureStageStates;
    }
    const std::vector<SamplerStateBinding>& GetSamplerStates() const { return m_SamplerStates; }
    const std::vector<RenderStateBinding>& GetRenderStates() const { return m_RenderStates; }
    const std::vector<TextureBinding>& GetTextures() const { return m_Textures; }
    const std::vector<TransformBinding>& GetTransforms() const { return m_Transforms; }
    const std::vector<PixelShaderAlternative>& GetPixelShaders() const { return m_PixelShaders; }
    const std::vector<VertexShaderAlternative>& GetVertexShaders() const { return m_VertexShaders; }
    const std::vector<ShaderConstantBinding>& GetPixelShaderConstants() const
    {
        return m_PixelShaderConstants;
    }
    const std::vector<ShaderConstantBinding>& GetVertexShaderConstants() const
    {
        return m_VertexShaderConstants;
    }

private:
    std::vector<TextureStageStateBinding> m_TextureStageStates;
    std::vector<SamplerStateBinding> m_SamplerStates;
    std::vector<RenderStateBinding> m_RenderStates;
    std::vector<TextureBinding> m_Textures;
    std::vector<TransformBinding> m_Transforms;
    std::vector<PixelShaderAlternative> m_PixelShaders;
    std::vector<VertexShaderAlternative> m_VertexShaders;
    std::vector<ShaderConstantBinding> m_PixelShaderConstants;
    std::vector<ShaderConstantBinding> m_VertexShaderConstants;
    uint8_t m_StreamUsage = 0; // bit n: StreamUsage n
};
