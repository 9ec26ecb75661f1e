/*
 * Collects the Direct3D 9 states, textures, transforms, shader constants and shader alternatives
 * of one rendering pass and sets them on the device on request. The Add methods append bindings to
 * lists. A binding carries a literal or a shared variable, and Apply reads the variable's value at
 * the moment it runs, so a new value needs no rebuilding of the pass. After a pass has been
 * copied, RebindVariables points its bindings at the variables of another table by name.
 */
#include "Effects/Pass.h"

#include "Graphics/StateManager.h"
#include "Utils/Prefetch.h"

#include <algorithm>

namespace
{

// Stages count from 0, so the loop over all stages in Apply runs eight times, and a pass that uses
// stage 7 has no stage left to close.
constexpr int32_t kLastStage = 7;

// Gives the binding a variable in any case, because Apply dereferences those of textures and
// transforms without a test.
EffectVariablePtr OrLocal(EffectVariablePtr variable, const char* name)
{
    return variable ? variable : std::make_shared<EffectVariable>(name, std::string());
}

// The constant bindings hold shared pointers, while the caller passes a plain reference the pass
// doesn't own, so a new object is made for the pass.
EffectVariablePtr LocalCopy(const EffectVariable& literal)
{
    auto local = std::make_shared<EffectVariable>();
    local->Assign(literal);
    return local;
}

// The value a state binding sets: its variable's dword, or its literal.
template <class StateBinding>
DWORD ValueOf(const StateBinding& binding)
{
    // The variable wins when there is one; the literal stored beside it is then ignored.
    return binding.variable ? binding.variable->GetDword() : binding.literal;
}

// The first alternative without a selector or whose selector holds its value.
template <class Alternative>
const Alternative* SelectAlternative(const std::vector<Alternative>& alternatives)
{
    // The order of adding decides. An alternative without a selector matches at once and hides
    // those after it, so a default has to be added last. With selector values 0 and 1 and a
    // variable that holds 1, the first is passed over and the second returned.
    for (const Alternative& alternative : alternatives)
        if (!alternative.selector || alternative.selector->GetDword() == alternative.selectorValue)
            return &alternative;
    return nullptr;
}

// Uploads each constant with set(register, float data, float4 count), skipping empty arrays.
template <class Setter>
void UploadConstants(const std::vector<Pass::ShaderConstantBinding>& constants, Setter set)
{
    for (const Pass::ShaderConstantBinding& constant : constants)
    {
        const EffectVariable& variable = *constant.variable;
        // Array lengths are taken from the variable at upload time, so they follow its current
        // contents.
        switch (constant.type)
        {
        case ShaderConstantType::Float4:
            set(constant.registerIndex, &variable.GetVector().x, 1);
            break;
        // Sixteen floats in sequence from _11 fill four registers.
        case ShaderConstantType::Matrix:
            set(constant.registerIndex, &variable.GetMatrix()._11, 4);
            break;
        // Counted in registers, not matrices: 20 matrices fill 80 registers.
        case ShaderConstantType::MatrixArray:
            if (variable.GetMatrixCount() && variable.GetMatrixArray())
                set(constant.registerIndex, &variable.GetMatrixArray()->_11,
                    UINT(variable.GetMatrixCount() * 4));
            break;
        // 4x3 matrices are read from the vector array too, so the count is in vectors already and
        // needs no factor.
        case ShaderConstantType::MatrixArray4x3:
        case ShaderConstantType::Float4Array:
            if (variable.GetVectorCount() && variable.GetVectorArray())
                set(constant.registerIndex, &variable.GetVectorArray()->x, UINT(variable.GetVectorCount()));
            break;
        }
    }
}

// The table's variable of the binding's name, when the table has one.
void Rebind(EffectVariablePtr& variable, const EffectVariableTable& table)
{
    // State bindings with a literal and alternatives without a selector have no variable.
    if (!variable)
        return;
    // A name the table lacks leaves the old pointer in place, still shared with its other holders.
    const auto entry = table.find(variable->GetName());
    if (entry != table.end())
        variable = entry->second.variable;
}

} // namespace

void Pass::AddTextureStageState(int32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t literal,
                                EffectVariablePtr variable)
{
    // Bindings of the same stage and state aren't merged: Apply sets them in the order added, and
    // the last one stays.
    m_TextureStageStates.push_back({stage, state, literal, variable});
}

void Pass::AddSamplerState(int32_t sampler, D3DSAMPLERSTATETYPE state, uint32_t literal,
                           EffectVariablePtr variable)
{
    m_SamplerStates.push_back({sampler, state, literal, variable});
}

void Pass::AddRenderState(D3DRENDERSTATETYPE state, uint32_t literal, EffectVariablePtr variable)
{
    m_RenderStates.push_back({state, literal, variable});
}

void Pass::AddTexture(int32_t stage, EffectVariablePtr variable)
{
    m_Textures.push_back({stage, OrLocal(variable, "LocalTexture")});
}

void Pass::AddTransform(D3DTRANSFORMSTATETYPE transform, EffectVariablePtr variable)
{
    m_Transforms.push_back({transform, OrLocal(variable, "LocalTransformationVariable")});
}

void Pass::AddPixelShaderConstant(int32_t registerIndex, ShaderConstantType type, EffectVariablePtr variable,
                                  int32_t count)
{
    // The pointer is stored as given, unlike in AddTexture, and UploadConstants dereferences it,
    // so it must not be null.
    m_PixelShaderConstants.push_back({registerIndex, type, variable, count});
}

void Pass::AddVertexShaderConstant(int32_t registerIndex, ShaderConstantType type, EffectVariablePtr variable,
                                   int32_t count)
{
    m_VertexShaderConstants.push_back({registerIndex, type, variable, count});
}

void Pass::AddLiteralPixelShaderConstant(int32_t registerIndex, ShaderConstantType type,
                                         const EffectVariable& literal)
{
    m_PixelShaderConstants.push_back({registerIndex, type, LocalCopy(literal), 0});
}

void Pass::AddLiteralVertexShaderConstant(int32_t registerIndex, ShaderConstantType type,
                                          const EffectVariable& literal)
{
    m_VertexShaderConstants.push_back({registerIndex, type, LocalCopy(literal), 0});
}

void Pass::AddPixelShader(IDirect3DPixelShader9* shader, EffectVariablePtr selector, uint32_t selectorValue)
{
    m_PixelShaders.push_back({selectorValue, selector, shader});
}

void Pass::AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                           EffectVariablePtr selector, uint32_t selectorValue)
{
    m_VertexShaders.push_back({selectorValue, selector, shader, declaration});
}

// Turns semantic names into bits. "Position" and "TexCoord" set bits 0 and 2, which makes 5 if the
// mask was 0. Bits are added to those already there, so a second call widens the mask and doesn't
// replace it.
void Pass::SetStreamUsage(const std::vector<std::string>& semantics)
{
    // The place of a name is its bit number, so inserting or reordering names changes the mask.
    static const char* const kStreamNames[] = {"Position", "Normal", "TexCoord", "Tangent", "Binormal"};
    for (const std::string& text : semantics)
    {
        const auto found = std::find(std::begin(kStreamNames), std::end(kStreamNames), text);
        // The comparison is exact, case included; an unknown name counts as StreamPosition.
        const int stream =
            found == std::end(kStreamNames) ? StreamPosition : int(found - std::begin(kStreamNames));
        m_StreamUsage |= uint8_t(1u << stream);
    }
}

void Pass::Apply() const
{
    CStateManager* states = CStateManager::Instance();
    IDirect3DDevice9* device = states->GetDevice();

    for (const RenderStateBinding& binding : m_RenderStates)
        states->SetRenderState(binding.state, ValueOf(binding));
    // Stays at -1 when no stage, sampler or texture is bound; stage 0 is then the one to be
    // closed.
    int32_t highestStage = -1;
    for (const TextureStageStateBinding& binding : m_TextureStageStates)
    {
        states->SetTextureStageState(binding.stage, binding.state, ValueOf(binding));
        highestStage = std::max(highestStage, binding.stage);
    }
    for (const SamplerStateBinding& binding : m_SamplerStates)
    {
        states->SetSamplerState(binding.sampler, binding.state, ValueOf(binding));
        // A sampler number counts as a stage, so a sampler state alone moves the end of the
        // cascade up.
        highestStage = std::max(highestStage, binding.sampler);
    }
    for (const TextureBinding& binding : m_Textures)
    {
        device->SetTexture(binding.stage, binding.variable->GetTexture());
        highestStage = std::max(highestStage, binding.stage);
    }
    // The stage after the last one used ends the fixed-function cascade.
    if (highestStage < kLastStage)
    {
        // With bindings up to stage 1, stage 2 gets both operations disabled and its texture
        // removed.
        const DWORD next = DWORD(highestStage + 1);
        states->SetTextureStageState(next, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(next, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTexture(next, nullptr);
    }
    for (const TransformBinding& binding : m_Transforms)
        states->SetTransform(binding.transform, binding.variable->GetMatrix());

    // With no match the pixel shader is cleared below, which puts the stage operations set above
    // in charge.
    if (const PixelShaderAlternative* pixel = SelectAlternative(m_PixelShaders))
    {
        // Constant registers belong to the device and not to a shader, so they can be filled
        // before the shader is set.
        UploadConstants(m_PixelShaderConstants, [device](int32_t reg, const float* data, UINT count)
                        { device->SetPixelShaderConstantF(reg, data, count); });
        device->SetPixelShader(pixel->shader.Get());
    }
    else
        device->SetPixelShader(nullptr);

    const VertexShaderAlternative* vertex = SelectAlternative(m_VertexShaders);
    // Without a match the device keeps its current vertex shader and declaration. Whatever must
    // happen for each pass has to stand above this return.
    if (!vertex)
        return;
    UploadConstants(m_VertexShaderConstants, [device](int32_t reg, const float* data, UINT count)
                    { device->SetVertexShaderConstantF(reg, data, count); });
    // Shaders read the coordinate sets as declared: no fixed-function index or transform.
    for (DWORD stage = 0; stage <= kLastStage; ++stage)
    {
        // Runs after the pass's own texture stage bindings and overrides what they set for these
        // two states.
        states->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        states->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    device->SetVertexShader(vertex->shader.Get());
    device->SetVertexDeclaration(vertex->declaration.Get());
}

// Names the same nine lists that Apply walks. A new kind of binding has to be added here, in Apply
// and, if it holds a variable, in RebindVariables.
void Pass::PrefetchBindings() const
{
    PrefetchElements(m_RenderStates);
    PrefetchElements(m_TextureStageStates);
    PrefetchElements(m_SamplerStates);
    PrefetchElements(m_Textures);
    PrefetchElements(m_Transforms);
    PrefetchElements(m_PixelShaders);
    PrefetchElements(m_VertexShaders);
    PrefetchElements(m_PixelShaderConstants);
    PrefetchElements(m_VertexShaderConstants);
}

// Bindings hold shared pointers, so without this step a copied pass would go on reading the
// variables of its source.
void Pass::RebindVariables(const EffectVariableTable& table)
{
    for (TextureStageStateBinding& binding : m_TextureStageStates)
        Rebind(binding.variable, table);
    for (SamplerStateBinding& binding : m_SamplerStates)
        Rebind(binding.variable, table);
    for (RenderStateBinding& binding : m_RenderStates)
        Rebind(binding.variable, table);
    for (TextureBinding& binding : m_Textures)
        Rebind(binding.variable, table);
    for (TransformBinding& binding : m_Transforms)
        Rebind(binding.variable, table);
    for (ShaderConstantBinding& binding : m_PixelShaderConstants)
        Rebind(binding.variable, table);
    for (ShaderConstantBinding& binding : m_VertexShaderConstants)
        Rebind(binding.variable, table);
    // Selectors are replaced as well, or the copy would choose its shaders by the source's values.
    for (PixelShaderAlternative& alternative : m_PixelShaders)
        Rebind(alternative.selector, table);
    for (VertexShaderAlternative& alternative : m_VertexShaders)
        Rebind(alternative.selector, table);
}
