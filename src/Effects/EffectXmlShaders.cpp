// The shader elements of a pass: shader constants, vertex declarations, HLSL and assembler
// shaders with their Match conditions and Links, and the mapping of compiler errors.
#include "Effects/Effect.h"
#include "Effects/EffectStateNames.h"
#include "Effects/EffectXmlReader.h"
#include "Effects/ErrorShaderLoading.h"
#include "Graphics/StateManager.h"
#include "Utils/ErrorText.h"
#include "Utils/Pattern.h"
#include "XmlElements.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <d3dx9shader.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace
{

// Float constant registers of the largest shader models: vs_3_0 and ps_3_0.
constexpr int32_t kVertexConstantRegisters = 256;
constexpr int32_t kPixelConstantRegisters = 224;

// Pairs the Direct3D type of a name with the bytes it fills in a vertex, by which
// ReadDeclarationRegister moves the offset on.
struct DeclarationType
{
    uint32_t type;
    uint16_t bytes;
};

// The one table behind both the name lookup and the byte sizes, so a type added here is complete.
// Each type value occurs once, which DeclarationTypeBytes needs to search backwards from value to
// size.
const std::map<std::string, DeclarationType>& DeclarationTypes()
{
    static const std::map<std::string, DeclarationType> types = {
        {"FLOAT1", {D3DDECLTYPE_FLOAT1, 4}},  {"FLOAT2", {D3DDECLTYPE_FLOAT2, 8}},
        {"FLOAT3", {D3DDECLTYPE_FLOAT3, 12}}, {"FLOAT4", {D3DDECLTYPE_FLOAT4, 16}},
        {"COLOR", {D3DDECLTYPE_D3DCOLOR, 4}}, {"UBYTE4", {D3DDECLTYPE_UBYTE4, 4}},
        {"SHORT2", {D3DDECLTYPE_SHORT2, 4}},  {"SHORT4", {D3DDECLTYPE_SHORT4, 8}},
    };
    return types;
}

const NameTable& DeclarationTypeNames()
{
    static const NameTable names = []
    {
        NameTable table;
        for (const auto& [name, type] : DeclarationTypes())
            table.emplace(name, type.type);
        return table;
    }();
    return names;
}

uint16_t DeclarationTypeBytes(uint32_t type)
{
    for (const auto& [name, declarationType] : DeclarationTypes())
        if (declarationType.type == type)
            return declarationType.bytes;
    return 0;
}

const NameTable& DeclarationUsages()
{
    static const NameTable usages = {
        {"POSITION", D3DDECLUSAGE_POSITION},         {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES}, {"NORMAL", D3DDECLUSAGE_NORMAL},
        {"TEXCOORD", D3DDECLUSAGE_TEXCOORD},         {"TANGENT", D3DDECLUSAGE_TANGENT},
        {"BINORMAL", D3DDECLUSAGE_BINORMAL},         {"COLOR", D3DDECLUSAGE_COLOR},
    };
    return usages;
}

const NameTable& ShaderConstantTypes()
{
    static const NameTable types = {
        {"FLOAT4", uint32_t(ShaderConstantType::Float4)},
        {"MATRIX", uint32_t(ShaderConstantType::Matrix)},
        {"MATRIXARRAY", uint32_t(ShaderConstantType::MatrixArray)},
        {"MATRIXARRAY4X3", uint32_t(ShaderConstantType::MatrixArray4x3)},
        {"FLOAT4ARRAY", uint32_t(ShaderConstantType::Float4Array)},
    };
    return types;
}

// Registers that one element of the count takes.
int32_t RegistersPerElement(ShaderConstantType type)
{
    // MatrixArray4x3 falls under 1 because its count is already in registers: 20 elements are
    // stored as 60. A MatrixArray of 20 keeps count 20 and takes 80.
    return type == ShaderConstantType::Matrix || type == ShaderConstantType::MatrixArray ? 4 : 1;
}

// Float constant registers of a shader profile ("vs_2_0", "ps.1.4", ...); 0 when unknown.
int32_t ProfileConstantRegisters(std::string profile)
{
    // Brings "PS.1.4" and "ps_1_4" to one form. The cast is needed because tolower is undefined
    // for negative char values.
    for (char& c : profile)
        c = c == '.' ? '_' : char(tolower(static_cast<unsigned char>(c)));
    if (profile.compare(0, 3, "vs_") == 0)
        return 256;
    if (profile.compare(0, 4, "ps_1") == 0)
        return 8;
    if (profile.compare(0, 4, "ps_2") == 0)
        return 32;
    if (profile.compare(0, 4, "ps_3") == 0)
        return 224;
    return 0;
}

// Temporary registers of vs_3_0, ps_3_0 and the extended 2_x profiles: no profile has more.
constexpr int32_t kTemporaryRegisters = 32;

// The highest temporary register (rN) that shader model 2 or 3 code uses, -1 when it uses none
// or is shader model 1, whose instruction tokens carry no length.
int32_t HighestTemporaryRegister(const DWORD* tokens, size_t count)
{
    int32_t highest = -1;
    if (count == 0 || D3DSHADER_VERSION_MAJOR(tokens[0]) < 2)
        return highest;
    // Token 0 is the version, so instructions start at 1. The count bounds the walk as well, in
    // case no end token comes.
    for (size_t i = 1; i < count && tokens[i] != D3DSIO_END;)
    {
        const DWORD instruction = tokens[i];
        const DWORD opcode = instruction & D3DSI_OPCODE_MASK;
        if (opcode == D3DSIO_COMMENT)
        {
            // A comment gives its own length in tokens: with 5 tokens of data the walk moves on by
            // 6. Read as operands, that data could look like registers.
            i += 1 + ((instruction & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT);
            continue;
        }
        // The length field counts the tokens after the instruction: length 2 at i = 10 covers
        // tokens 11 and 12, and end is 13. The minimum keeps end within the buffer.
        const size_t end = std::min(count, i + 1 + ((instruction & D3DSI_INSTLENGTH_MASK) >> D3DSI_INSTLENGTH_SHIFT));
        // A declaration's first token names a usage, a definition's values are literals.
        const bool literals = opcode == D3DSIO_DEF || opcode == D3DSIO_DEFI || opcode == D3DSIO_DEFB;
        for (size_t k = opcode == D3DSIO_DCL ? i + 2 : i + 1; k < end && !literals; ++k)
        {
            // The register type is split over two separate bit groups of the token, so both have
            // to be joined before the comparison.
            const DWORD type = ((tokens[k] & D3DSP_REGTYPE_MASK) >> D3DSP_REGTYPE_SHIFT) |
                               ((tokens[k] & D3DSP_REGTYPE_MASK2) >> D3DSP_REGTYPE_SHIFT2);
            if (type == D3DSPR_TEMP)
                highest = std::max(highest, int32_t(tokens[k] & D3DSP_REGNUM_MASK));
        }
        i = end;
    }
    return highest;
}

// The version token that starts assembler code ("ps_2_0"), after blanks and comment lines.
std::string AssemblerProfile(const std::string& code)
{
    size_t start = 0;
    for (;;)
    {
        start = code.find_first_not_of(" \t\r\n", start);
        if (start == std::string::npos)
            return std::string();
        if (code.compare(start, 2, "//") != 0 && code[start] != ';')
            break;
        // A comment line is skipped up to its line feed. On the last line find gives npos, the
        // next search starts there and fails, and the result is an empty profile.
        start = code.find('\n', start);
    }
    // With a comment line followed by "ps_2_0" and a line feed, this returns "ps_2_0"; a token
    // that ends the text is taken to its end.
    return code.substr(start, code.find_first_of(" \t\r\n", start) - start);
}

// The HLSL declaration line of a constant: a single value, or an array of more than one.
std::string ConstantLine(const EffectXmlReader::ShaderConstantDeclaration& constant)
{
    std::string expected;
    const ShaderConstantType type = ParseShaderConstantType(constant.type, expected);
    const char* hlslType = "float4";
    int32_t length = 1;
    switch (type)
    {
    case ShaderConstantType::Float4:
        break;
    case ShaderConstantType::Matrix:
        hlslType = "float4x4";
        break;
    case ShaderConstantType::MatrixArray:
        hlslType = "float4x4";
        length = constant.count;
        break;
    case ShaderConstantType::MatrixArray4x3:
        hlslType = "float4x3";
        // The count is in registers, three to a matrix, while HLSL wants matrices: 60 gives
        // "float4x3 name[20]".
        length = constant.count / 3;
        break;
    case ShaderConstantType::Float4Array:
        length = constant.count;
        break;
    }
    char line[512];
    if (length > 1)
        snprintf(line, sizeof(line), "%s %s[%u] : register(c%u);\n", hlslType, constant.variableName.c_str(),
                 unsigned(length), unsigned(constant.registerIndex));
    else
        snprintf(line, sizeof(line), "%s %s : register(c%u);\n", hlslType, constant.variableName.c_str(),
                 unsigned(constant.registerIndex));
    return line;
}

std::string ConstantLines(const std::vector<EffectXmlReader::ShaderConstantDeclaration>& constants)
{
    std::string lines;
    for (const auto& constant : constants)
        lines += ConstantLine(constant);
    return lines;
}

// A D3DX buffer's bytes as text: the buffer is read by its size (Wine's error text has no
// terminating zero) and a terminating zero, where there is one, is dropped.
std::string BufferText(ID3DXBuffer* buffer)
{
    if (!buffer)
        return std::string();
    std::string text(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// The first child of a Code element when it is text or CDATA.
bool CodeText(const TiXmlElement* element, std::string& code)
{
    const TiXmlNode* first = element->FirstChild();
    // An empty Code element, or one that starts with another element or an XML comment, gives
    // false, and the callers then add no shader.
    if (!first || !first->ToText())
        return false;
    code = first->Value();
    return true;
}

// A number as strtoll reads it in that base (0: as scanf's "%i"), clamped rather than wrapped;
// false when the text holds none.
bool ReadWideInteger(const std::string& text, int base, int64_t& value)
{
    char* end = nullptr;
    value = strtoll(text.c_str(), &end, base);
    // strtoll leaves end at the start when it found no digits. Text after the number is accepted:
    // "12abc" is 12. "0x10" is 16 in base 0 and 0 in base 10.
    return end != text.c_str();
}

// "a, b" -> {"a", "b", "", ""}: the Params list of x, y, z and w names.
TuningParamNames SplitParams(const std::string& list)
{
    TuningParamNames params;
    size_t component = 0, start = 0;
    while (component < params.size() && start <= list.size())
    {
        // With no comma left, end is the length and start becomes one more, which ends the loop.
        // "a, b" runs with end 1, then end 4, then start 5 stops it. Names past the fourth are
        // ignored.
        const size_t end = std::min(list.find(',', start), list.size());
        std::string name = list.substr(start, end - start);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        params[component++] = name;
        start = end + 1;
    }
    return params;
}

} // namespace

ShaderConstantType ParseShaderConstantType(const std::string& text, std::string& expected)
{
    std::string names;
    const uint32_t type = LookupNameTable(ShaderConstantTypes(), text, names);
    if (!names.empty())
        expected = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";
    return ShaderConstantType(type);
}

uint32_t ParseDeclarationType(const std::string& text, std::string& expected)
{
    return LookupNameTable(DeclarationTypeNames(), text, expected);
}

uint32_t ParseDeclarationUsage(const std::string& text, std::string& expected)
{
    return LookupNameTable(DeclarationUsages(), text, expected);
}

// source must be the very text the compiler read, generated header included, since the positions
// count from its first line.
std::string MapShaderCompileErrors(const std::string& source, const std::string& errors)
{
    std::vector<std::string> errorLines, sourceLines;
    // Runs of line ends are merged here, so CR LF gives no blank entries. The source below is
    // split at each line feed without merging, because its blank lines count towards line numbers.
    boost::split(errorLines, errors, boost::is_any_of("\r\n"), boost::token_compress_on);
    boost::split(sourceLines, source, boost::is_any_of("\n"));
    // D3DX writes "file(line,column): ..."; Wine's compiler "<anonymous>:line:column: ...".
    static const CPattern kD3DXPosition("\\((\\d+),(\\d+)\\):");
    static const CPattern kWinePosition("^<anonymous>:(\\d+):(\\d+):");
    std::string mapped;
    for (const std::string& line : errorLines)
    {
        if (line.empty())
            continue;
        mapped += line + "\n";
        std::vector<std::string> position;
        if (!kD3DXPosition.Search(line, &position) && !kWinePosition.Search(line, &position))
            continue;
        const unsigned long number = strtoul(position[1].c_str(), nullptr, 10);
        const unsigned long column = strtoul(position[2].c_str(), nullptr, 10);
        if (number < 1 || number > sourceLines.size())
            continue;
        std::string sourceLine = sourceLines[number - 1];
        while (!sourceLine.empty() && sourceLine.back() == '\r')
            sourceLine.pop_back();
        // The cap keeps an absurd column number from building an enormous run of blanks.
        mapped += sourceLine + "\n" + std::string(std::min(column, 4096ul), ' ') + "^\n";
    }
    return mapped;
}

std::string EffectXmlReader::BuildVertexShaderHlsl(const std::string& code) const
{
    return BuildVertexShaderHlsl(code, m_VertexConstants);
}

std::string EffectXmlReader::BuildPixelShaderHlsl(const std::string& code) const
{
    return BuildPixelShaderHlsl(code, m_PixelConstants);
}

std::string EffectXmlReader::BuildVertexShaderHlsl(const std::string& code,
                                                   const ConstantDeclarations& constants) const
{
    // The declarations go first because HLSL needs a name declared before its use. They push the
    // code down by one line per constant.
    return ConstantLines(constants) + code;
}

// Samplers come first, then constants, then the code: a texture "Glow" in stage 2 and a Float4
// "Tint" at c5 give "sampler Glow : register(s2);" and "float4 Tint : register(c5);". Only
// textures read before the shader are known here.
std::string EffectXmlReader::BuildPixelShaderHlsl(const std::string& code,
                                                  const ConstantDeclarations& constants) const
{
    std::string text;
    char line[512];
    for (const TextureDeclaration& texture : m_TextureDeclarations)
    {
        snprintf(line, sizeof(line), "sampler %s : register(s%u);\n", texture.variableName.c_str(),
                 unsigned(texture.stage));
        text += line;
    }
    return text + "\n" + ConstantLines(constants) + "\n" + code;
}

// ---- Constants ----

void EffectXmlReader::ReadVertexShaderConstant(const TiXmlElement* element)
{
    ReadShaderConstant(element, true);
}

void EffectXmlReader::ReadPixelShaderConstant(const TiXmlElement* element)
{
    ReadShaderConstant(element, false);
}

// Checks type, size and register before it touches the pass or the running register, so a constant
// refused there shifts none that follow. A Value refused later has already claimed its registers.
void EffectXmlReader::ReadShaderConstant(const TiXmlElement* element, bool vertex)
{
    const char* kind = vertex ? "VertexShaderConstant" : "PixelShaderConstant";
    const std::string typeText = Attribute(element, "Type");
    const std::string registerText = Attribute(element, "Register");
    const std::string valueText = Attribute(element, "Value");
    std::string expected;
    const ShaderConstantType type = ParseShaderConstantType(typeText, expected);
    if (!expected.empty())
    {
        AddMessage("Error in %s->Type: Find %s; Expected %s\n", kind, typeText.c_str(), expected.c_str());
        return;
    }
    int32_t& nextRegister = vertex ? m_NextVertexRegister : m_NextPixelRegister;
    const int32_t registerCount = vertex ? kVertexConstantRegisters : kPixelConstantRegisters;
    // Both numbers are read wide and bounded before they are multiplied, so that no text wraps
    // round into a register of the file.
    int64_t firstRegister = nextRegister;
    // Base 0 accepts decimal, hexadecimal and octal: "16", "0x10" and "020" name the same
    // register. Without the attribute the running register stays; text without a number becomes -1
    // and is reported below.
    if (element->Attribute("Register") && !ReadWideInteger(registerText, 0, firstRegister))
        firstRegister = -1;
    const std::string arraySizeText = Attribute(element, "ArraySize");
    int64_t elements = 1;
    if (element->Attribute("ArraySize") && !ReadWideInteger(arraySizeText, 10, elements))
        elements = 0;
    const int32_t rowsPerElement = type == ShaderConstantType::MatrixArray4x3 ? 3 : 1;
    const int32_t registersPerElement = rowsPerElement * RegistersPerElement(type);
    if (elements < 1)
    {
        AddMessage("Error in %s->ArraySize: Find %s; Expected an integer of 1 or more\n", kind, arraySizeText.c_str());
        return;
    }
    // Dividing the limit avoids multiplying an unchecked size. For vertex shaders it allows 256 /
    // 4 = 64 matrices or 256 / 3 = 85 of the 4x3 kind; for pixel shaders 224 / 4 = 56 and 224 / 3
    // = 74.
    if (elements > registerCount / registersPerElement)
    {
        AddMessage("Error in %s->ArraySize: Find %s; Expected at most %d elements\n", kind, arraySizeText.c_str(),
                   registerCount / registersPerElement);
        return;
    }
    // count is what the pass and the variable work in, size what the constant occupies. ArraySize
    // 20 gives count 60 and size 60 for MatrixArray4x3, count 20 and size 80 for MatrixArray.
    const int32_t count = int32_t(elements) * rowsPerElement;
    const int32_t size = count * RegistersPerElement(type);
    if (firstRegister == -1)
    {
        AddMessage("Error in %s->Register: Find %s; Expected Integer\n", kind, registerText.c_str());
        return;
    }
    // size is at most registerCount by now, so the difference cannot go negative. A vertex Matrix
    // takes 4 registers and may start at 252 at the latest.
    if (firstRegister < 0 || firstRegister > registerCount - size)
    {
        AddMessage("Error in %s->Register: Find %s; Expected registers within 0 to %d\n", kind,
                   element->Attribute("Register") ? registerText.c_str()
                                                  : std::to_string(firstRegister).c_str(),
                   registerCount - 1);
        return;
    }
    const int32_t registerIndex = int32_t(firstRegister);
    // A constant without Register follows the last one: after a Matrix at c8 the next starts at
    // c12.
    nextRegister = registerIndex + size;

    std::string name;
    if (ParseVariableReference(valueText, name))
    {
        // The single attributes win over the Params list: Params "a, b" with ParamY "c" gives "a",
        // "c" and two empty names.
        TuningParamNames params = SplitParams(Attribute(element, "Params"));
        const char* const componentNames[] = {"ParamX", "ParamY", "ParamZ", "ParamW"};
        for (size_t i = 0; i < params.size(); ++i)
            if (const char* param = element->Attribute(componentNames[i]))
                params[i] = param;
        EffectVariablePtr variable = ReferencedVariable(valueText, params);
        // Set before any array arrives, since SetVectorArray cuts a count to the capacity. For
        // MatrixArray4x3 it is counted in vectors, 60 for 20 elements.
        variable->SetCapacity(uint64_t(count));
        // Fixes the kind as an empty array, so that the single-value setters of EffectVariable are
        // ignored on this variable.
        if (type == ShaderConstantType::MatrixArray)
            variable->DeclareMatrixArray();
        else if (type == ShaderConstantType::MatrixArray4x3 || type == ShaderConstantType::Float4Array)
            variable->SetVectorArray(nullptr, 0);
        if (vertex)
            m_Pass.AddVertexShaderConstant(registerIndex, type, variable, count);
        else
            m_Pass.AddPixelShaderConstant(registerIndex, type, variable, count);
        (vertex ? m_VertexConstants : m_PixelConstants).push_back({registerIndex, typeText, name, count});
        return;
    }
    float x, y, z, w;
    if (sscanf(valueText.c_str(), "(%f, %f, %f, %f)", &x, &y, &z, &w) != 4)
    {
        AddMessage("Error in %s->Value: Find %s; Expected variable or vector\n", kind, valueText.c_str());
        return;
    }
    // A literal has no name, so it is not listed for the HLSL header; the shader reaches it by its
    // register.
    EffectVariable literal;
    literal.SetVector(x, y, z, w);
    if (vertex)
        m_Pass.AddLiteralVertexShaderConstant(registerIndex, type, literal);
    else
        m_Pass.AddLiteralPixelShaderConstant(registerIndex, type, literal);
}

// ---- Declarations ----

void EffectXmlReader::ReadDeclaration(const TiXmlElement* element)
{
    // Clears the last declaration. Until another one is read, it serves each Code that follows,
    // also in later shader elements.
    m_StreamNumber = 0;
    m_VertexElements.clear();
    m_Semantics.clear();
    m_UsageCounts.clear();
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (IsNamed(child, "Stream"))
        {
            ReadStream(child);
            ++m_StreamNumber;
        }
    // CreateVertexDeclaration gets no length and stops at this element. It also keeps the list
    // from being empty, which ReadVertexShaderCode tests to see whether a Declaration was read.
    m_VertexElements.push_back(D3DDECL_END());
}

void EffectXmlReader::ReadStream(const TiXmlElement* element)
{
    // Each stream is a vertex buffer of its own, so offsets start at 0 again, while usage counts
    // run on through the whole declaration.
    m_StreamOffset = 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (IsNamed(child, "Register"))
            ReadDeclarationRegister(child);
}

void EffectXmlReader::ReadDeclarationRegister(const TiXmlElement* element)
{
    const char* semantics = element->Attribute("Semantics");
    if (!semantics)
    {
        AddMessage("Error in Declaration->Stream->Register->Semantics: empty value\n");
        return;
    }
    const std::string numberText = Attribute(element, "Number");
    int number = -1;
    if (sscanf(numberText.c_str(), "%i", &number) != 1 || number == -1)
    {
        AddMessage("Error in Declaration->Stream->Register->Number: Find %s; Expected Integer\n",
                   numberText.c_str());
        return;
    }
    const std::string typeText = Attribute(element, "Type");
    std::string typeExpected, usageExpected;
    const uint32_t type = ParseDeclarationType(typeText, typeExpected);
    const uint32_t usage = ParseDeclarationUsage(semantics, usageExpected);
    if (!typeExpected.empty())
        AddMessage("Error in Declaration->Stream->Register->Type: Find %s; Expected one of: %s\n",
                   typeText.c_str(), typeExpected.c_str());
    if (!usageExpected.empty())
        AddMessage("Error in Declaration->Stream->Register->Semantic: Find %s; Expected one of: %s\n",
                   semantics, usageExpected.c_str());
    else
    {
        // The index tells elements of the same usage apart: the first TEXCOORD gets 0, the second
        // 1, also across streams. A usage not seen yet starts from 0 in the map.
        const uint8_t usageIndex = m_UsageCounts[uint8_t(usage)]++;
        if (typeExpected.empty())
        {
            // The element takes the offset before it moves: FLOAT3 at 0, COLOR at 12 and FLOAT2 at
            // 16 leave 24 for the next. A refused type takes no bytes.
            m_VertexElements.push_back(
                {m_StreamNumber, m_StreamOffset, BYTE(type), D3DDECLMETHOD_DEFAULT, BYTE(usage), usageIndex});
            m_StreamOffset = uint16_t(m_StreamOffset + DeclarationTypeBytes(type));
        }
    }
    m_Semantics.push_back(semantics);
}

// ---- Shaders ----

void EffectXmlReader::ReadShaderMatch(const TiXmlElement* element)
{
    std::string name;
    if (!ParseVariableReference(Attribute(element, "Value"), name))
    {
        AddMessage("Expected variable in 'Value' attribute\n");
        return;
    }
    m_Match.variableName = name;
    unsigned equal = 0;
    if (sscanf(Attribute(element, "Equal").c_str(), "%u", &equal) != 1)
    {
        AddMessage("Expected integer in 'Equal' attribute\n");
        return;
    }
    m_Match.equal = equal;
    // An absent or unreadable Default stays -1, which tells MatchVariable to leave the variable's
    // value alone.
    int defaultValue = -1;
    if (sscanf(Attribute(element, "Default").c_str(), "%i", &defaultValue) != 1)
        defaultValue = -1;
    m_Match.defaultValue = defaultValue;
}

// Null without a Match, which the callers pass on as an alternative without a condition.
EffectVariablePtr EffectXmlReader::MatchVariable()
{
    if (m_Match.variableName.empty())
        return nullptr;
    m_Technique.RegisterVariable(m_Match.variableName, m_PassNumber);
    EffectVariablePtr variable = m_Technique.GetVariable(m_Match.variableName);
    if (m_Match.defaultValue >= 0)
        variable->SetDword(uint32_t(m_Match.defaultValue)); // an undefined or dword variable takes it
    return variable;
}

// Shared by Code and Link, so a linked shader is chosen by the Match of the element that links it
// and not by that of the element that built it.
void EffectXmlReader::AddVertexAlternative(IDirect3DVertexShader9* shader,
                                           IDirect3DVertexDeclaration9* declaration,
                                           const std::vector<std::string>& semantics)
{
    EffectVariablePtr selector = MatchVariable();
    m_Pass.AddVertexShader(shader, declaration, selector, selector ? m_Match.equal : 0);
    m_Pass.SetStreamUsage(semantics);
}

void EffectXmlReader::AddPixelAlternative(IDirect3DPixelShader9* shader)
{
    EffectVariablePtr selector = MatchVariable();
    m_Pass.AddPixelShader(shader, selector, selector ? m_Match.equal : 0);
}

void EffectXmlReader::ReadVertexShader(const TiXmlElement* element)
{
    ReadShaderElement(element, true);
}

void EffectXmlReader::ReadPixelShader(const TiXmlElement* element)
{
    ReadShaderElement(element, false);
}

// Children act in document order: a Match counts for a Code only when it stands before it, and so
// does a Declaration. The Link comes after all children, so it sees the Match wherever that
// stands. An element with both Code and Link adds an alternative for each.
void EffectXmlReader::ReadShaderElement(const TiXmlElement* element, bool vertex)
{
    m_Match = ShaderMatch();
    m_ShaderName = Attribute(element, "Name");
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (vertex && IsNamed(child, "Declaration"))
            ReadDeclaration(child);
        else if (IsNamed(child, "Code"))
            vertex ? ReadVertexShaderCode(child) : ReadPixelShaderCode(child);
        else if (IsNamed(child, "Match"))
            ReadShaderMatch(child);
    }
    const char* link = element->Attribute("Link");
    if (!link)
        return;
    if (vertex)
    {
        // A Link finds only names already built, in this pass or earlier ones of the text, and an
        // unknown name costs a message and not the technique.
        const auto named = m_NamedVertexShaders.find(link);
        if (named != m_NamedVertexShaders.end())
            AddVertexAlternative(named->second.shader.Get(), named->second.declaration.Get(),
                                 named->second.semantics);
        else
            AddMessage("Can't find link to vertex shader %s\n", link);
    }
    else
    {
        const auto named = m_NamedPixelShaders.find(link);
        if (named != m_NamedPixelShaders.end())
            AddPixelAlternative(named->second.Get());
        else
            AddMessage("Can't find link to pixel shader %s\n", link);
    }
}

// Returns compiled words or throws; it never returns null. ReadTechnique catches the exception, so
// a failure anywhere here drops the technique and the reader goes on with the next one.
EffectXmlReader::ComPtr<ID3DXBuffer>
EffectXmlReader::BuildShaderCode(const std::string& code, const TiXmlElement* element, bool vertex)
{
    std::string source = code;
    ComPtr<ID3DXBuffer> words, errors;
    HRESULT result;
    std::string profile;
    if (_stricmp(Attribute(element, "Type").c_str(), "hlsl") == 0)
    {
        const char* entry = element->Attribute("Entry") ? element->Attribute("Entry") : "main";
        profile = element->Attribute("Profile") ? element->Attribute("Profile") : vertex ? "vs_2_0" : "ps_2_0";
        const ConstantDeclarations constants = ConstantsWithinProfile(profile, vertex);
        // source is replaced, because the compiler's error positions count the header lines too
        // and are mapped back against this text.
        source = vertex ? BuildVertexShaderHlsl(code, constants) : BuildPixelShaderHlsl(code, constants);
        result = D3DXCompileShader(source.data(), UINT(source.size()), nullptr, nullptr, entry, profile.c_str(),
                                   0, &words, &errors, nullptr);
    }
    else
    {
        // Assembler code names its own version and registers, so the profile is read from the text
        // and no header is put before it.
        profile = AssemblerProfile(code);
        ConstantsWithinProfile(profile, vertex); // for its messages
        result = D3DXAssembleShader(source.data(), UINT(source.size()), nullptr, nullptr, 0, &words, &errors);
    }
    if (SUCCEEDED(result) && words)
    {
        // Some compilers emit code past the temporary registers, which a device may take and
        // then draw nothing with: such code counts as failed, so the next technique is chosen.
        const int32_t highest = HighestTemporaryRegister(static_cast<const DWORD*>(words->GetBufferPointer()),
                                                         words->GetBufferSize() / sizeof(DWORD));
        // r31 is the last one allowed; the -1 of code without temporaries or of shader model 1
        // passes as well.
        if (highest < kTemporaryRegisters)
            return words;
        const char* kind = vertex ? "vertex" : "pixel";
        AddMessage("Error in %s shader: the code uses temporary register r%d, beyond the %d of %s\n", kind,
                   highest, kTemporaryRegisters, profile.c_str());
        if (vertex)
            throw ErrorVertexShaderLoading("vertex shader temporaries");
        throw ErrorPixelShaderLoading("pixel shader temporaries");
    }
    const std::string mapped = MapShaderCompileErrors(source, BufferText(errors.Get()));
    // Kept, a technique without its shader would be selected and draw without it.
    if (vertex)
    {
        AddMessage("Error in vertex shader: %s\n", mapped.c_str());
        throw ErrorVertexShaderLoading("vertex shader build");
    }
    AddMessage("Error in pixel shader: \n%s\n", mapped.c_str());
    throw ErrorPixelShaderLoading("pixel shader build");
}

EffectXmlReader::ConstantDeclarations EffectXmlReader::ConstantsWithinProfile(const std::string& profile,
                                                                              bool vertex)
{
    const ConstantDeclarations& constants = vertex ? m_VertexConstants : m_PixelConstants;
    const int32_t registerCount = ProfileConstantRegisters(profile);
    // An unknown profile sets no limit: all constants stay and the compiler decides about the
    // profile.
    if (!registerCount)
        return constants;
    ConstantDeclarations within;
    for (const ShaderConstantDeclaration& constant : constants)
    {
        std::string expected;
        const int32_t size =
            constant.count * RegistersPerElement(ParseShaderConstantType(constant.type, expected));
        // A Matrix at c6 ends at 6 + 4 = 10, past the 8 registers of ps_1_4, and is left out;
        // under ps_2_0 with 32 it stays.
        if (constant.registerIndex + size <= registerCount)
            within.push_back(constant);
        else
            AddMessage("Error in %s shader: constant %s at c%d is outside the registers of %s (c0 to c%d)\n",
                       vertex ? "vertex" : "pixel", constant.variableName.c_str(), constant.registerIndex,
                       profile.c_str(), registerCount - 1);
    }
    return within;
}

// Compiles, creates the declaration and the shader, and only then adds the alternative and stores
// the name. A failure on the way throws, so a half-made shader reaches neither the pass nor a
// Link.
void EffectXmlReader::ReadVertexShaderCode(const TiXmlElement* element)
{
    std::string code;
    if (!CodeText(element, code))
        return;
    if (m_VertexElements.empty())
    {
        AddMessage("Effect %s: vertex shader without a Declaration before its Code\n",
                   m_Effect->GetName().c_str());
        throw ErrorVertexShaderLoading("no vertex declaration");
    }
    ComPtr<ID3DXBuffer> words = BuildShaderCode(code, element, true);
    IDirect3DDevice9* device = CStateManager::Instance()->GetDevice();
    ComPtr<IDirect3DVertexDeclaration9> declaration;
    HRESULT result = device->CreateVertexDeclaration(m_VertexElements.data(), &declaration);
    if (FAILED(result))
    {
        AddMessage("Effect %s: Failed to create vertex declaration: %s\n", m_Effect->GetName().c_str(),
                   GetErrorText(result));
        throw ErrorVertexShaderLoading("vertex declaration");
    }
    ComPtr<IDirect3DVertexShader9> shader;
    result = device->CreateVertexShader(static_cast<const DWORD*>(words->GetBufferPointer()), &shader);
    if (FAILED(result))
    {
        AddMessage("Effect %s: Failed to create vertex shader: %s\n", m_Effect->GetName().c_str(),
                   GetErrorText(result));
        throw ErrorVertexShaderLoading("vertex shader");
    }
    AddVertexAlternative(shader.Get(), declaration.Get(), m_Semantics);
    // The map holds its own references, so a Link can use the shader after this pass or technique
    // is gone. A later shader of the same name replaces it.
    if (!m_ShaderName.empty())
        m_NamedVertexShaders[m_ShaderName] = {shader, m_Semantics, declaration};
}

// Takes the same path as ReadVertexShaderCode, without a declaration: build, create, add, then
// name. An unnamed shader cannot be linked.
void EffectXmlReader::ReadPixelShaderCode(const TiXmlElement* element)
{
    std::string code;
    if (!CodeText(element, code))
        return;
    ComPtr<ID3DXBuffer> words = BuildShaderCode(code, element, false);
    ComPtr<IDirect3DPixelShader9> shader;
    const HRESULT result = CStateManager::Instance()->GetDevice()->CreatePixelShader(
        static_cast<const DWORD*>(words->GetBufferPointer()), &shader);
    if (FAILED(result))
    {
        AddMessage("Effect %s: Failed to create pixel shader: %s\n", m_Effect->GetName().c_str(),
                   GetErrorText(result));
        throw ErrorPixelShaderLoading("pixel shader");
    }
    AddPixelAlternative(shader.Get());
    if (!m_ShaderName.empty())
        m_NamedPixelShaders[m_ShaderName] = shader;
}
