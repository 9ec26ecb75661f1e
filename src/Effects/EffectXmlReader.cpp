// The document level of the effect reader: Effect, Name, Condition, Technique, Pass, Stage
// and the state elements. The shader elements are read in EffectXmlShaders.cpp.
#include "Effects/EffectXmlReader.h"

#include "Effects/Effect.h"
#include "Effects/EffectStateNames.h"
#include "Effects/ErrorShaderLoading.h"
#include "Utils/Log.h"
#include "Utils/XmlNesting.h"
#include "XmlElements.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

constexpr int32_t kStageCount = 8;
const char kVariablePrefix[] = "Variable:";
// The array size counts the terminating zero, so 1 is taken off: 10 - 1 = 9 characters to compare
// and skip.
constexpr size_t kVariablePrefixLength = sizeof(kVariablePrefix) - 1;

// The line of the text that a parse error names, for the message.
std::string LineOfText(const std::string& text, int row)
{
    // Rows count from 1: row 1 leaves start at 0, and row 3 steps past two line feeds. A text with
    // fewer rows drives start to npos, which gives an empty line.
    size_t start = 0;
    for (int line = 1; line < row && start != std::string::npos; ++line)
    {
        start = text.find('\n', start);
        if (start != std::string::npos)
            ++start;
    }
    if (start == std::string::npos || start > text.size())
        return std::string();
    std::string line = text.substr(start, text.find('\n', start) - start);
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

// The name may come back empty, as for a bare "Variable:"; "variable:Glow" gives "Glow". When the
// value is no reference, name keeps what it held.
bool ParseVariableReference(const std::string& value, std::string& name)
{
    if (value.size() < kVariablePrefixLength ||
        _strnicmp(value.c_str(), kVariablePrefix, kVariablePrefixLength) != 0)
        return false;
    name = value.substr(kVariablePrefixLength);
    return true;
}

std::string GetElementText(const TiXmlElement* element)
{
    const TiXmlNode* first = element->FirstChild();
    return first && first->ToText() ? first->Value() : "";
}

void EffectXmlReader::AddMessage(const char* format, ...)
{
    char buffer[kMaxMessageLength + 1];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, sizeof(buffer), format, arguments); // cut, never emptied
    va_end(arguments);
    m_Messages.push_back(buffer);
}

void EffectXmlReader::LogMessages(const char* heading, const std::string& name) const
{
    if (m_Messages.empty())
        return;
    CLog::Print(&g_MainLog, heading, name.c_str());
    // Each message goes in as an argument and not as the format, because it can quote XML or
    // shader text with percent signs in it.
    for (const std::string& message : m_Messages)
        CLog::Print(&g_MainLog, "%s\n", message.c_str());
}

bool EffectXmlReader::ParseText(const char* text, size_t length, Effect& effect)
{
    m_Effect = &effect;
    m_Messages.clear();
    // Copied because text may lack a terminating zero; the copy also serves LineOfText when the
    // parser reports an error.
    const std::string source(text, length);
    TiXmlDocument document;
    int deepRow = 0;
    if (!ParseBoundedXml(document, source, deepRow))
    {
        AddMessage("Error: XML at row %d nests elements deeper than %u levels\n", deepRow, unsigned(kMaxXmlDepth));
        return false;
    }
    // An empty text is no document at all rather than a broken one.
    if (document.Error() && document.ErrorId() != TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY)
    {
        // A half-parsed tree would yield techniques that lack their end: nothing is read.
        AddMessage("Error: XML at row %d, column %d: %s\n%s\n", document.ErrorRow(), document.ErrorCol(),
                   document.ErrorDesc(), LineOfText(source, document.ErrorRow()).c_str());
        return false;
    }
    // An empty text arrives here with no elements, so the result is false and no message is added.
    return ReadDocument(document);
}

bool EffectXmlReader::ReadDocument(const TiXmlDocument& document)
{
    bool read = false;
    // Several top-level Effect elements all fill the same Effect. ReadEffect stands left of the ||
    // so that an earlier success cannot short-circuit the call.
    for (const TiXmlElement* child = document.FirstChildElement(); child; child = child->NextSiblingElement())
        if (IsNamed(child, "Effect"))
            read = ReadEffect(child) || read;
    return read;
}

bool EffectXmlReader::ReadEffect(const TiXmlElement* element)
{
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (IsNamed(child, "Name"))
            m_Effect->SetName(GetElementText(child));
        else if (IsNamed(child, "Condition"))
            ReadCondition(child);
        else if (IsNamed(child, "Technique"))
            ReadTechnique(child);
    }
    return true;
}

void EffectXmlReader::ReadCondition(const TiXmlElement* element, Effect& effect)
{
    m_Effect = &effect;
    ReadCondition(element);
}

void EffectXmlReader::ReadCondition(const TiXmlElement* element)
{
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const TiXmlNode* first = child->FirstChild();
        if (IsNamed(child, "Texture") && first && first->ToText())
            m_Effect->AddCondition(first->Value(), Attribute(child, "Type"));
    }
}

// Builds the technique in m_Technique and hands it to the effect only after its last child, so an
// early return for Disabled or a caught shader failure leaves the effect without it.
void EffectXmlReader::ReadTechnique(const TiXmlElement* element)
{
    m_Technique.Clear();
    // The name is taken as read so far, so the effect's Name element belongs before its Technique
    // elements.
    m_Technique.SetEffectName(m_Effect->GetName());
    m_PassNumber = 0;
    try
    {
        for (const TiXmlElement* child = element->FirstChildElement(); child;
             child = child->NextSiblingElement())
        {
            if (IsNamed(child, "Name"))
                m_Technique.SetName(GetElementText(child));
            else if (IsNamed(child, "Pass"))
                ReadPass(child);
            else if (IsNamed(child, "Disabled"))
                return;
        }
    }
    catch (const ErrorShaderLoading&)
    {
        return; // the message is in the list; the technique is dropped
    }
    m_Effect->AddTechnique(m_Technique);
}

// Children take effect in document order. The HLSL header of a shader lists the constants and
// textures read so far, so those elements must stand before the shader that names them. The named
// shaders are not reset here, which lets a Link reach a shader of an earlier pass or technique.
void EffectXmlReader::ReadPass(const TiXmlElement* element)
{
    m_Pass.Clear();
    m_VertexConstants.clear();
    m_PixelConstants.clear();
    m_TextureDeclarations.clear();
    m_NextVertexRegister = 0;
    m_NextPixelRegister = 0;
    int32_t stage = 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        // The position of the element is the stage number, and it advances even for a stage that
        // is refused or disabled, so later stages keep theirs.
        if (IsNamed(child, "Stage"))
            ReadStage(child, stage++);
        else if (IsNamed(child, "RenderState"))
            ReadRenderState(child);
        else if (IsNamed(child, "Transform"))
            ReadTransform(child);
        else if (IsNamed(child, "VertexShaderConstant"))
            ReadVertexShaderConstant(child);
        else if (IsNamed(child, "PixelShaderConstant"))
            ReadPixelShaderConstant(child);
        else if (IsNamed(child, "VertexShader"))
            ReadVertexShader(child);
        else if (IsNamed(child, "PixelShader"))
            ReadPixelShader(child);
        else if (IsNamed(child, "Disabled"))
            return;
    }
    // Reached only without a Disabled child: a disabled pass is dropped with its states, and the
    // next pass takes the same number.
    m_Technique.AddPass(m_Pass);
    ++m_PassNumber;
}

void EffectXmlReader::ReadStage(const TiXmlElement* element, int32_t stage)
{
    // Direct3D 9 and the state cache have eight stages and samplers.
    if (stage >= kStageCount)
    {
        AddMessage("Error: Stage %d; expected at most %d Stage elements in a pass.", stage + 1, kStageCount);
        return;
    }
    // Disabled ends the stage here but withdraws nothing: bindings read before it stay in m_Pass,
    // so it must come first to switch the whole stage off.
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (IsNamed(child, "TextureStageState"))
            ReadTextureStageState(child, stage);
        else if (IsNamed(child, "Texture"))
            ReadTexture(child, stage);
        else if (IsNamed(child, "SamplerState"))
            ReadSamplerState(child, stage);
        else if (IsNamed(child, "Disabled"))
            return;
    }
}

// Null means that the value is no reference, and callers then treat it as a literal or report it.
EffectVariablePtr EffectXmlReader::ReferencedVariable(const std::string& value,
                                                      const TuningParamNames& params)
{
    std::string name;
    if (!ParseVariableReference(value, name))
        return nullptr;
    // Registration has to precede the lookup, since ReadShaderConstant uses the returned variable
    // without a further check.
    m_Technique.RegisterVariable(name, m_PassNumber, params);
    return m_Technique.GetVariable(name);
}

// Shared by the texture stage, sampler and render states. The parsers report failure by filling
// expected, so an empty expected means acceptance and the returned number is used only then.
void EffectXmlReader::ReadState(const TiXmlElement* element, NameParser parseName, ValueParser parseValue,
                                const StateAdder& add)
{
    const std::string stateText = Attribute(element, "State");
    const std::string valueText = Attribute(element, "Value");
    std::string expected;
    const uint32_t state = parseName(stateText, expected);
    if (!expected.empty())
    {
        AddMessage("Error: Find: %s; expected: %s.", stateText.c_str(), expected.c_str());
        return;
    }
    // Tested before the literal: a reference never reaches parseValue, and the 0 passed with it
    // merely fills the literal's place.
    if (EffectVariablePtr variable = ReferencedVariable(valueText))
    {
        add(state, 0, variable);
        return;
    }
    const uint32_t value = parseValue(state, valueText, expected);
    if (!expected.empty())
        AddMessage("Error: Find: %s; expected: %s.", valueText.c_str(), expected.c_str());
    else
        add(state, value, nullptr);
}

void EffectXmlReader::ReadTextureStageState(const TiXmlElement* element, int32_t stage)
{
    // The stage is captured because StateAdder has no parameter for it; the cast restores the
    // enumeration that the name parser returned as a plain number.
    ReadState(element, ParseTextureStageStateName, ParseTextureStageStateValue,
              [this, stage](uint32_t state, uint32_t value, EffectVariablePtr variable)
              { m_Pass.AddTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(state), value, variable); });
}

void EffectXmlReader::ReadSamplerState(const TiXmlElement* element, int32_t stage)
{
    ReadState(element, ParseSamplerStateName, ParseSamplerStateValue,
              [this, stage](uint32_t state, uint32_t value, EffectVariablePtr variable)
              { m_Pass.AddSamplerState(stage, D3DSAMPLERSTATETYPE(state), value, variable); });
}

void EffectXmlReader::ReadRenderState(const TiXmlElement* element)
{
    ReadState(element, ParseRenderStateName, ParseRenderStateValue,
              [this](uint32_t state, uint32_t value, EffectVariablePtr variable)
              { m_Pass.AddRenderState(D3DRENDERSTATETYPE(state), value, variable); });
}

void EffectXmlReader::ReadTexture(const TiXmlElement* element, int32_t stage)
{
    const std::string valueText = Attribute(element, "Value");
    EffectVariablePtr variable = ReferencedVariable(valueText);
    if (!variable)
    {
        AddMessage("Warning: Texture value is not a variable(\"%s\").", valueText.c_str());
        return;
    }
    m_Pass.AddTexture(stage, variable);
    // Remembered with its stage so that BuildPixelShaderHlsl can declare a sampler of that name:
    // "Glow" in stage 2 becomes register s2.
    m_TextureDeclarations.push_back({stage, variable->GetName()});
}

void EffectXmlReader::ReadTransform(const TiXmlElement* element)
{
    const std::string stateText = Attribute(element, "State");
    std::string expected;
    const uint32_t transform = ParseTransformName(stateText, expected);
    if (!expected.empty())
    {
        AddMessage("Error: Find %s; Expected: %s\n", stateText.c_str(), expected.c_str());
        return;
    }
    if (EffectVariablePtr variable = ReferencedVariable(Attribute(element, "Value")))
        m_Pass.AddTransform(D3DTRANSFORMSTATETYPE(transform), variable);
    else
        AddMessage("Transformation value must be variable\n");
}
