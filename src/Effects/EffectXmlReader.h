// The reader of one effect XML text: it fills an Effect with its name, its condition and one
// compiled Technique per accepted Technique element, building states, shaders, declarations
// and constants on CStateManager's device. Every problem becomes one message of the list and
// skips only its element; a device refusal or a failed shader build drops the technique. Text
// that is not well-formed XML, or nests elements deeper than kMaxXmlDepth, is refused whole.
// One fresh reader per text; main thread only.
#pragma once

#include "Effects/Pass.h"
#include "Effects/Technique.h"
#include "Utils/Log.h"

#include <d3d9.h>
#include <d3dx9shader.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class Effect;
class TiXmlDocument;
class TiXmlElement;

// True, with the name after the prefix, when the value is "Variable:" (any case) and a name.
bool ParseVariableReference(const std::string& value, std::string& name);
// The element's first child when that is text (or CDATA), else an empty text.
std::string GetElementText(const TiXmlElement* element);
// The error lines of a shader compiler, each with a position followed by the source line it
// names and a caret under the column; lines without a position are kept as they are.
std::string MapShaderCompileErrors(const std::string& source, const std::string& errors);
// The constant type of a Type text (any case); Float4 with expected set when unknown.
ShaderConstantType ParseShaderConstantType(const std::string& text, std::string& expected);
uint32_t ParseDeclarationType(const std::string& text, std::string& expected);
uint32_t ParseDeclarationUsage(const std::string& text, std::string& expected);

class EffectXmlReader
{
public:
    template <class T> using ComPtr = Microsoft::WRL::ComPtr<T>;

    struct ShaderConstantDeclaration
    {
        int32_t registerIndex;
        std::string type; // as written
        std::string variableName;
        int32_t count; // ArraySize, three times that for "MatrixArray4x3"
    };
    struct TextureDeclaration
    {
        int32_t stage;
        std::string variableName;
    };
    struct ShaderMatch
    {
        std::string variableName; // empty: no condition
        uint32_t equal = 0;
        int32_t defaultValue = -1; // -1: none
    };
    struct NamedVertexShader
    {
        ComPtr<IDirect3DVertexShader9> shader;
        std::vector<std::string> semantics;
        ComPtr<IDirect3DVertexDeclaration9> declaration;
    };

    // Reads a text (not necessarily zero-terminated) into the effect. False when it holds no
    // top-level Effect element, is not well-formed or nests too deep (then nothing is read).
    bool ParseText(const char* text, size_t length, Effect& effect);
    // Appends a formatted message (cut at kMaxMessageLength characters).
    void AddMessage(const char* format, ...) DUSKMERE_PRINTF_FORMAT(2, 3);
    const std::vector<std::string>& GetMessages() const { return m_Messages; }
    // When there are messages: the heading (a format for the name), then each message.
    void LogMessages(const char* heading, const std::string& name) const;
    // The Texture children of a Condition element, appended to the effect's condition.
    void ReadCondition(const TiXmlElement* element, Effect& effect);

    std::string BuildVertexShaderHlsl(const std::string& code) const;
    std::string BuildPixelShaderHlsl(const std::string& code) const;

    static constexpr size_t kMaxMessageLength = 4090;

private:
    bool ReadDocument(const TiXmlDocument& document);
    bool ReadEffect(const TiXmlElement* element);
    void ReadCondition(const TiXmlElement* element);
    void ReadTechnique(const TiXmlElement* element);
    void ReadPass(const TiXmlElement* element);
    void ReadStage(const TiXmlElement* element, int32_t stage);
    using NameParser = uint32_t (*)(const std::string& text, std::string& expected);
    using ValueParser = uint32_t (*)(uint32_t state, const std::string& text, std::string& expected);
    using StateAdder = std::function<void(uint32_t state, uint32_t literal, EffectVariablePtr variable)>;
    // State and Value of a state element: add receives an accepted binding.
    void ReadState(const TiXmlElement* element, NameParser parseName, ValueParser parseValue,
                   const StateAdder& add);
    void ReadTextureStageState(const TiXmlElement* element, int32_t stage);
    void ReadSamplerState(const TiXmlElement* element, int32_t stage);
    void ReadTexture(const TiXmlElement* element, int32_t stage);
    void ReadRenderState(const TiXmlElement* element);
    void ReadTransform(const TiXmlElement* element);
    // A "Variable:" reference registered with the technique for the current pass, or none.
    EffectVariablePtr ReferencedVariable(const std::string& value, const TuningParamNames& params = {});

    // Shaders, declarations and constants.
    void ReadVertexShaderConstant(const TiXmlElement* element);
    void ReadPixelShaderConstant(const TiXmlElement* element);
    void ReadShaderConstant(const TiXmlElement* element, bool vertex);
    void ReadVertexShader(const TiXmlElement* element);
    void ReadPixelShader(const TiXmlElement* element);
    // Declaration (vertex shaders only), Code and Match children, then the Link.
    void ReadShaderElement(const TiXmlElement* element, bool vertex);
    void ReadShaderMatch(const TiXmlElement* element);
    void ReadDeclaration(const TiXmlElement* element);
    void ReadStream(const TiXmlElement* element);
    void ReadDeclarationRegister(const TiXmlElement* element);
    void ReadVertexShaderCode(const TiXmlElement* element);
    void ReadPixelShaderCode(const TiXmlElement* element);
    // Compiles HLSL (behind its generated header) or assembles the code of the element; a
    // failure is added as a message and raised, which drops the technique.
    ComPtr<ID3DXBuffer> BuildShaderCode(const std::string& code, const TiXmlElement* element, bool vertex);
    using ConstantDeclarations = std::vector<ShaderConstantDeclaration>;
    // The pass's declared constants that the profile's registers hold; the others are reported
    // and left out of this shader's HLSL header (other alternatives of the pass keep them).
    ConstantDeclarations ConstantsWithinProfile(const std::string& profile, bool vertex);
    std::string BuildVertexShaderHlsl(const std::string& code, const ConstantDeclarations& constants) const;
    std::string BuildPixelShaderHlsl(const std::string& code, const ConstantDeclarations& constants) const;
    // The match's variable with its default applied, or none without a match.
    EffectVariablePtr MatchVariable();
    void AddVertexAlternative(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                              const std::vector<std::string>& semantics);
    void AddPixelAlternative(IDirect3DPixelShader9* shader);

    std::vector<std::string> m_Messages;
    Effect* m_Effect = nullptr; // being filled; not owned
    Technique m_Technique;      // under construction
    Pass m_Pass;                // under construction
    int32_t m_PassNumber = 0;   // of the pass being read within its technique

    // Declaration under construction.
    uint16_t m_StreamNumber = 0;
    std::vector<D3DVERTEXELEMENT9> m_VertexElements; // ends with D3DDECL_END once read
    std::vector<std::string> m_Semantics;            // as written, of the accepted registers
    std::map<uint8_t, uint8_t> m_UsageCounts;        // usage -> elements so far
    uint16_t m_StreamOffset = 0;
    // The shader element being read.
    std::string m_ShaderName;
    int32_t m_NextVertexRegister = 0;
    int32_t m_NextPixelRegister = 0;
    std::map<std::string, NamedVertexShader> m_NamedVertexShaders; // for the whole text
    std::map<std::string, ComPtr<IDirect3DPixelShader9>> m_NamedPixelShaders;
    ShaderMatch m_Match;
    // Declarations of the pass, from which HLSL headers are built.
    std::vector<ShaderConstantDeclaration> m_VertexConstants;
    std::vector<ShaderConstantDeclaration> m_PixelConstants;
    std::vector<TextureDeclaration> m_TextureDeclarations;
};
