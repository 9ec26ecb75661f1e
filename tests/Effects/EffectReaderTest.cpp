// The effect XML reader over a table of texts: the bindings each text yields or the messages
// it gives, on the real device (shaders compiled and assembled by D3DX under Wine).
#include "Effects/Effect.h"
#include "Effects/EffectStateNames.h"
#include "Effects/EffectXmlReader.h"
#include "Graphics/GraphicsTest.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace
{

// One stream with one Float3 Position register for v0. Declaration shows it as "s0+0:2/00": stream
// 0, offset 0, D3DDECLTYPE_FLOAT3 (2), usage Position (0), index 0. The reader marks its use as
// "streams=1". Tests that expect those texts depend on this exact layout.
const char kVertexDeclaration[] =
    R"(<Declaration><Stream><Register Type="Float3" Number="0" Semantics="Position"/></Stream></Declaration>)";
// Code elements without Type="HLSL" go to the assembler, so the profile stands in the text itself
// and statements are parted by line breaks. The dcl_position v0 here matches register 0 of
// kVertexDeclaration.
const char kAsmVertexCode[] = "<Code>vs_2_0\ndcl_position v0\nmov oPos, v0\n</Code>";
const char kAsmPixelCode[] = "<Code>ps_2_0\nmov oC0, c0\n</Code>";

// Wraps the body in effect "Test", technique "A" and a single pass. The effect's name matters:
// messages such as "Effect Test: vertex shader without a Declaration before its Code" quote it.
std::string InPass(const std::string& body)
{
    return "<Effect><Name>Test</Name><Technique><Name>A</Name><Pass>" + body + "</Pass></Technique></Effect>";
}

// The attributes are pasted straight after the tag name, so a non-empty string must begin with a
// space, as in " Name=\"Later\"". The declaration is put before the code because the reader drops
// a technique whose vertex shader has its Code first.
std::string AsmVertexShader(const std::string& attributes = "")
{
    return "<VertexShader" + attributes + ">" + kVertexDeclaration + kAsmVertexCode + "</VertexShader>";
}

// A variable as a binding shows it: "$name" for the technique's variable, else its dword.
std::string Shown(const Technique& technique, const EffectVariablePtr& variable)
{
    // Finding the name is not enough: the entry must hold this very variable object. A variable
    // with the same name that the technique does not own falls through to its dword, so a binding
    // to the wrong object shows up as a number instead of "$name".
    const auto entry = technique.GetVariables().find(variable->GetName());
    if (entry != technique.GetVariables().end() && entry->second.variable == variable)
        return "$" + variable->GetName();
    return std::to_string(variable->GetDword());
}

// A state binding as shown: its variable, else its literal.
template <class StateBinding>
std::string ShownState(const Technique& technique, const StateBinding& binding)
{
    // A null variable marks a literal binding, so CullMode with value none shows as "rs22=1" while
    // a reference shows as "rs14=$Depth".
    return binding.variable ? Shown(technique, binding.variable) : std::to_string(binding.literal);
}

// Gives "[Mode=2]" for a shader alternative chosen by a Match, and nothing for one without a
// selector, which lets plain shaders show as a bare "ps" or "vs{...}".
std::string Selector(const EffectVariablePtr& selector, uint32_t value)
{
    return selector ? "[" + selector->GetName() + "=" + std::to_string(value) + "]" : "";
}

// Shows constants as kind, first register, type number and count, so "vc20:3x6=$Bones" is type 3
// with count 6 from c20. The unit of the count depends on the type: a single Matrix shows 1
// although it takes four registers, while two 4x3 matrices show 6, their register count.
std::string Constants(const char* kind, const Technique& technique,
                      const std::vector<Pass::ShaderConstantBinding>& constants)
{
    // The list keeps the pass's own order and nothing is sorted or merged, so a constant bound
    // twice would appear twice.
    std::ostringstream text;
    for (const auto& constant : constants)
    {
        text << " " << kind << constant.registerIndex << ":" << int(constant.type) << "x" << constant.count
             << "=";
        // A count of 0 marks a literal vector. Its four numbers live in a variable too, but are
        // printed directly, as in "vc11:0x0=(1,2,3,4)", since Shown would give a single dword of
        // it.
        const D3DXVECTOR4& v = constant.variable->GetVector();
        if (constant.count)
            text << Shown(technique, constant.variable);
        else
            text << "(" << v.x << "," << v.y << "," << v.z << "," << v.w << ")";
    }
    return text.str();
}

// Writes elements as stream+offset:type/usage and index, so "s0+12:1/50" is stream 0, byte 12,
// FLOAT2 (1), TEXCOORD (5), index 0. The pointer must not be null. Type and Usage are bytes and
// are cast to int, as a stream would otherwise print them as characters.
std::string Declaration(IDirect3DVertexDeclaration9* declaration)
{
    // MAXD3DDECLLENGTH leaves out the end marker, hence the extra place. The count that
    // GetDeclaration returns includes that marker, so the loop stops one short; writing it as i +
    // 1 < count also keeps a count of 0 from wrapping round.
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    UINT count = 0;
    declaration->GetDeclaration(elements, &count);
    std::ostringstream text;
    for (UINT i = 0; i + 1 < count; ++i)
        text << (i ? " " : "") << "s" << elements[i].Stream << "+" << elements[i].Offset << ":"
             << int(elements[i].Type) << "/" << int(elements[i].Usage) << int(elements[i].UsageIndex);
    return text.str();
}

// Every binding of the pass in one line, lists in Apply's order of kinds.
std::string Describe(const Technique& technique, const Pass& pass)
{
    // Bindings are grouped by kind, not by their place in the text: a RenderState that follows a
    // Stage still comes first, as in "rs137=0 tss0.1=4". Within a kind the pass's order and its
    // repeats stay visible, so "rs24=1 rs24=128" proves that both were kept.
    std::ostringstream text;
    for (const auto& b : pass.GetRenderStates())
        text << " rs" << b.state << "=" << ShownState(technique, b);
    for (const auto& b : pass.GetTextureStageStates())
        text << " tss" << b.stage << "." << b.state << "=" << ShownState(technique, b);
    for (const auto& b : pass.GetSamplerStates())
        text << " ss" << b.sampler << "." << b.state << "=" << ShownState(technique, b);
    for (const auto& b : pass.GetTextures())
        text << " tex" << b.stage << "=" << Shown(technique, b.variable);
    for (const auto& b : pass.GetTransforms())
        text << " tr" << b.transform << "=" << Shown(technique, b.variable);
    text << Constants("vc", technique, pass.GetVertexShaderConstants());
    text << Constants("pc", technique, pass.GetPixelShaderConstants());
    for (const auto& a : pass.GetVertexShaders())
        text << " vs" << Selector(a.selector, a.selectorValue) << "{" << Declaration(a.declaration.Get())
             << "}";
    for (const auto& a : pass.GetPixelShaders())
        text << " ps" << Selector(a.selector, a.selectorValue);
    // The stream usage is a bit mask and is left out when zero, so passes without a vertex shader
    // need no mention of it. The cast to int makes it print as a number whatever its width.
    if (pass.GetStreamUsage())
        text << " streams=" << int(pass.GetStreamUsage());
    // The parts begin with a space, which is cut from the front here. A pass without bindings
    // gives an empty line, and substr(1) on that would throw std::out_of_range, hence the test.
    const std::string line = text.str();
    return line.empty() ? line : line.substr(1);
}

// Shares one effect and one reader between the helpers: Read fills both, then FirstPass and the
// tests look at them. As members of the derived class they are destroyed before the base's
// members, so the shaders they hold go before what the base keeps.
class EffectReaderTest : public CGraphicsTest
{
protected:
    // Starts from an empty effect and a new reader, because the reader adds to the effect it is
    // given and its messages and shader names would otherwise carry over between cases. The result
    // says whether an Effect was read from well-formed text; a dropped technique still gives true
    // and is seen in the messages. References into m_Effect or m_Reader do not outlive the next
    // call.
    bool Read(const std::string& text)
    {
        m_Effect = Effect();
        m_Reader = EffectXmlReader();
        return m_Reader.ParseText(text.data(), text.size(), m_Effect);
    }

    // The first pass of the first technique, or "dropped" without a technique.
    std::string FirstPass() const
    {
        // Keeps three outcomes apart that would otherwise look alike: "dropped" when no technique
        // survived, "no pass" when the technique has none left, and an empty string for a pass
        // that was read but binds nothing.
        if (m_Effect.GetTechniques().empty())
            return "dropped";
        const Technique& technique = m_Effect.GetTechniques()[0];
        return technique.GetPassCount() ? Describe(technique, technique.GetPass(0)) : "no pass";
    }

    // The real device's reference count: every shader and declaration holds one.
    ULONG RealReferences() const
    {
        // Release returns the count after the decrement, so the pair reports the present count and
        // leaves it unchanged. The absolute number means little; compare a value from before a
        // read with one from after the cleanup.
        m_TestDevice.Device()->AddRef();
        return m_TestDevice.Device()->Release();
    }

    Effect m_Effect;
    EffectXmlReader m_Reader;
};

// One row of the table: passBody is put through InPass, bindings is what FirstPass must return,
// and the number of messages must match exactly, so an empty list demands silence.
struct ReaderCase
{
    const char* title;
    std::string passBody;
    // In "running registers" the Matrix at c0 takes four registers, which puts A at c4. B asks for
    // c10, and the count runs on from there, so the literal lands on c11. Pixel constants have a
    // counter of their own and start at c0. In "arrays" two 4x3 matrices from c20 take 2 * 3 = 6
    // registers, so Lights starts at c26.
    std::string bindings;
    std::vector<std::string> messages; // each a prefix of the message in that place
};

} // namespace

// The rows share one pattern: wrong input is reported or skipped and the rest of the pass is still
// read, whereas a shader that cannot be built takes its technique with it. The limits follow from
// the register files: 256 / 3 gives at most 85 matrices of three registers for a vertex shader,
// 224 / 4 gives 56 full matrices for a pixel shader. A Matrix at c253 fails because it would reach
// c256. Rejected constants do not advance the running register, so F lands on c0.
TEST_F(EffectReaderTest, PassTextsGiveTheirBindingsOrMessages)
{
    // Placed after the pixel shader in the "match" row, though the expected line has vs before ps:
    // that row also shows the grouping by kind.
    const std::string vs = AsmVertexShader();
    // The expected numbers are Direct3D's enum values: rs22=1 is D3DRS_CULLMODE with D3DCULL_NONE,
    // tss0.1=4 is D3DTSS_COLOROP with D3DTOP_MODULATE on stage 0, ss0.6=2 is D3DSAMP_MINFILTER
    // with D3DTEXF_LINEAR, and tr23 is D3DTS_TEXTURE7. Stage numbers come from the order of the
    // Stage elements, and an empty one still counts, which is how seven of them lead to tex7.
    const ReaderCase cases[] = {
        // States, names in any case, literals and references.
        {"element names ignore case",
         R"(<renderstate State="CULLMODE" Value="none"/><RENDERSTATE State="ZEnable" Value="UseW"/>)",
         "rs22=1 rs7=2",
         {}},
        {"attribute names do not",
         R"(<RenderState state="CullMode" Value="CCW"/>)",
         "",
         {"Error: Find: ; expected: ALPHABLENDENABLE, ALPHAFUNC, "}},
        {"value outside its table",
         R"(<RenderState State="CullMode" Value="Back"/>)",
         "",
         {"Error: Find: Back; expected: CCW, CW, NONE."}},
        {"missing value",
         R"(<RenderState State="ZWriteEnable"/>)",
         "",
         {"Error: Find: ; expected: TRUE or FALSE."}},
        {"references in any case",
         R"(<RenderState State="ZWriteEnable" Value="variable:Depth"/><RenderState State="ZFunc" Value="Variable:"/>)",
         "rs14=$Depth rs23=$",
         {}},
        {"same state twice",
         R"(<RenderState State="AlphaRef" Value="1"/><RenderState State="AlphaRef" Value="0x80"/>)",
         "rs24=1 rs24=128",
         {}},
        {"unknown stage state",
         R"(<Stage><TextureStageState State="COLOUROP" Value="Modulate"/></Stage>)",
         "",
         {"Error: Find: COLOUROP; expected: ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, "
          "BUMPENVLSCALE, "
          "BUMPENVMAT00, BUMPENVMAT01, BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, "
          "RESULTARG, TEXCOORDINDEX, TEXTURETRANSFORMFLAGS."}},
        {"stages numbered in order",
         R"(<Stage><TextureStageState State="ColorOp" Value="Modulate"/><Texture Value="Variable:Diffuse"/></Stage>
            <RenderState State="Lighting" Value="false"/>
            <Stage><SamplerState State="AddressU" Value="Variable:DiffuseAddressU"/><Texture Value="Variable:Light"/></Stage>)",
         "rs137=0 tss0.1=4 ss1.1=$DiffuseAddressU tex0=$Diffuse tex1=$Light",
         {}},
        {"elements out of place are skipped",
         R"(<TextureStageState State="ColorOp" Value="Modulate"/><Stage><RenderState State="Lighting" Value="true"/></Stage>)",
         "",
         {}},
        {"disabled ends the stage",
         R"(<Stage><SamplerState State="MinFilter" Value="Linear"/><Disabled/><SamplerState State="MagFilter" Value="Linear"/></Stage>)",
         "ss0.6=2",
         {}},
        {"texture must be a variable",
         R"(<Stage><Texture Value="0"/></Stage>)",
         "",
         {"Warning: Texture value is not a variable(\"0\")."}},
        {"transforms",
         R"(<Transform State="texture7" Value="Variable:M"/><Transform State="World" Value="Variable:M"/><Transform State="Texture1" Value="1"/>)",
         "tr23=$M",
         {"Error: Find World; Expected: PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, "
          "TEXTURE5, "
          "TEXTURE6, TEXTURE7, VIEW\n",
          "Transformation value must be variable\n"}},
        {"a ninth stage is reported and skipped",
         "<Stage/><Stage/><Stage/><Stage/><Stage/><Stage/><Stage/>"
         R"(<Stage><Texture Value="Variable:T7"/></Stage><Stage><Texture Value="Variable:T8"/></Stage>)",
         "tex7=$T7",
         {"Error: Stage 9; expected at most 8 Stage elements in a pass."}},
        // Constants: running registers, types, literals.
        {"running registers",
         R"x(<VertexShaderConstant Type="Matrix" Value="Variable:M"/><VertexShaderConstant Type="Float4" Value="Variable:A"/>
            <VertexShaderConstant Type="Float4" Register="10" Value="Variable:B"/><VertexShaderConstant Type="float4" Value="(1,2,3,4)"/>
            <PixelShaderConstant Type="Float4" Value="( 0.5, 1, 0, 1 )"/>)x",
         "vc0:1x1=$M vc4:0x1=$A vc10:0x1=$B vc11:0x0=(1,2,3,4) pc0:0x0=(0.5,1,0,1)",
         {}},
        {"bad type leaves the running register",
         R"(<VertexShaderConstant Type="Vector" Value="Variable:A"/><VertexShaderConstant Type="matrix" Value="Variable:M"/>)",
         "vc0:1x1=$M",
         {"Error in VertexShaderConstant->Type: Find Vector; Expected \"Matrix\", \"Float4\", "
          "\"MatrixArray\", "
          "\"MatrixArray4x3\" or \"Float4Array\"\n"}},
        {"missing type",
         R"(<PixelShaderConstant Value="Variable:A"/>)",
         "",
         {"Error in PixelShaderConstant->Type: Find ; Expected \"Matrix\""}},
        {"three numbers",
         R"x(<VertexShaderConstant Type="Float4" Value="(1, 2, 3)"/>)x",
         "",
         {"Error in VertexShaderConstant->Value: Find (1, 2, 3); Expected variable or vector\n"}},
        {"arrays",
         R"(<VertexShaderConstant Type="MatrixArray4x3" Register="20" ArraySize="2" Value="Variable:Bones"/>
                      <VertexShaderConstant Type="Float4Array" Value="Variable:Lights" ArraySize="4"/>)",
         "vc20:3x6=$Bones vc26:4x4=$Lights",
         {}},
        {"bad registers and sizes are reported and skipped",
         R"(<VertexShaderConstant Type="Float4" Register="x" Value="Variable:A"/>
            <VertexShaderConstant Type="Float4" Register="256" Value="Variable:B"/>
            <VertexShaderConstant Type="Matrix" Register="253" Value="Variable:C"/>
            <PixelShaderConstant Type="Float4" Register="224" Value="Variable:D"/>
            <VertexShaderConstant Type="Float4Array" ArraySize="0" Value="Variable:E"/>
            <VertexShaderConstant Type="Float4Array" ArraySize="257" Value="Variable:G"/>
            <VertexShaderConstant Type="Float4Array" ArraySize="4294967297" Value="Variable:H"/>
            <VertexShaderConstant Type="MatrixArray4x3" ArraySize="715827883" Value="Variable:I"/>
            <PixelShaderConstant Type="MatrixArray" ArraySize="1073741824" Value="Variable:J"/>
            <VertexShaderConstant Type="Float4" Register="4294967296" Value="Variable:K"/>
            <VertexShaderConstant Type="Float4" Register="-2" Value="Variable:L"/>
            <VertexShaderConstant Type="Float4" Value="Variable:F"/>)",
         "vc0:0x1=$F",
         {"Error in VertexShaderConstant->Register: Find x; Expected Integer\n",
          "Error in VertexShaderConstant->Register: Find 256; Expected registers within 0 to 255\n",
          "Error in VertexShaderConstant->Register: Find 253; Expected registers within 0 to 255\n",
          "Error in PixelShaderConstant->Register: Find 224; Expected registers within 0 to 223\n",
          "Error in VertexShaderConstant->ArraySize: Find 0; Expected an integer of 1 or more\n",
          // Sizes that would wrap round a 32-bit register count into the file.
          "Error in VertexShaderConstant->ArraySize: Find 257; Expected at most 256 elements\n",
          "Error in VertexShaderConstant->ArraySize: Find 4294967297; Expected at most 256 elements\n",
          "Error in VertexShaderConstant->ArraySize: Find 715827883; Expected at most 85 elements\n",
          "Error in PixelShaderConstant->ArraySize: Find 1073741824; Expected at most 56 elements\n",
          "Error in VertexShaderConstant->Register: Find 4294967296; Expected registers within 0 to 255\n",
          "Error in VertexShaderConstant->Register: Find -2; Expected registers within 0 to 255\n"}},
        // Declarations.
        {"declaration offsets and usage indices",
         std::string("<VertexShader><Declaration>") +
             R"(<Stream><Register Type="Float3" Number="7" Semantics="Position"/><Register Type="float2" Number="1" Semantics="TexCoord"/></Stream>
                <Stream><Register Type="Float4" Number="2" Semantics="Tangent"/><Register Type="Float4" Number="3" Semantics="TEXCOORD"/></Stream>)" +
             "</Declaration>" + kAsmVertexCode + "</VertexShader>",
         "vs{s0+0:2/00 s0+12:1/50 s1+0:3/60 s1+16:3/51} streams=13",
         {}},
        {"bad declaration registers",
         std::string("<VertexShader><Declaration><Stream>") +
             R"(<Register Type="Float3" Number="0" Semantics="Position"/><Register Type="Float3" Number="0" Semantics="Fog"/>
                <Register Type="Float5" Number="0" Semantics="Normal"/><Register Type="Float3" Semantics="Normal"/>
                <Register Type="Float3" Number="0"/>)" +
             "</Stream></Declaration>" + kAsmVertexCode + "</VertexShader>",
         "vs{s0+0:2/00} streams=3",
         {"Error in Declaration->Stream->Register->Semantic: Find Fog; Expected one of: BINORMAL, "
          "BLENDINDICES, "
          "BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD\n",
          "Error in Declaration->Stream->Register->Type: Find Float5; Expected one of: COLOR, FLOAT1, "
          "FLOAT2, FLOAT3, "
          "FLOAT4, SHORT2, SHORT4, UBYTE4\n",
          "Error in Declaration->Stream->Register->Number: Find ; Expected Integer\n",
          "Error in Declaration->Stream->Register->Semantics: empty value\n"}},
        // Shaders.
        {"assembled shaders with a match",
         R"(<PixelShaderConstant Type="Float4" Value="Variable:Colour"/><PixelShader><Match Value="Variable:Mode" Equal="2" Default="2"/>)" +
             std::string(kAsmPixelCode) + "</PixelShader>" + vs,
         "pc0:0x1=$Colour vs{s0+0:2/00} ps[Mode=2] streams=1",
         {}},
        {"bad matches",
         R"(<PixelShader><Match Value="Mode" Equal="2"/><Match Value="Variable:Mode" Equal="two"/>)" +
             std::string(kAsmPixelCode) + "</PixelShader>",
         "ps[Mode=0]",
         {"Expected variable in 'Value' attribute\n", "Expected integer in 'Equal' attribute\n"}},
        {"a link to a shader not read yet",
         R"(<VertexShader Link="Later"/>)" + AsmVertexShader(" Name=\"Later\""),
         "vs{s0+0:2/00} streams=1",
         {"Can't find link to vertex shader Later\n"}},
        {"code and link give two alternatives",
         AsmVertexShader(" Name=\"Plain\"") + "<VertexShader Link=\"Plain\">" + kVertexDeclaration +
             kAsmVertexCode + "</VertexShader>",
         "vs{s0+0:2/00} vs{s0+0:2/00} vs{s0+0:2/00} streams=1",
         {}},
        {"assembler error drops the technique",
         "<PixelShader><Code>ps_2_0\nmov oC0, c0\nbogus r0, r1\n</Code></PixelShader>",
         "dropped",
         {"Error in pixel shader: \n"}},
        {"a vertex shader without a declaration in the text",
         std::string("<VertexShader>") + kAsmVertexCode + "</VertexShader>",
         "dropped",
         {"Effect Test: vertex shader without a Declaration before its Code\n"}},
        {"code that is not text is ignored", "<PixelShader><Code><X/></Code></PixelShader>", "", {}},
        {"disabled first pass", R"(<Disabled/><RenderState State="Lighting" Value="true"/>)", "no pass", {}},
    };
    // Rows run on one device, and Read replaces what the row before left behind, so their order
    // does not matter.
    for (const ReaderCase& test : cases)
    {
        SCOPED_TRACE(test.title);
        // True is expected even for the rows that end as "dropped": losing a technique is no
        // failure of the read.
        EXPECT_TRUE(Read(InPass(test.passBody)));
        EXPECT_EQ(FirstPass(), test.bindings);
        const std::vector<std::string>& messages = m_Reader.GetMessages();
        // Must be an ASSERT, since the loop below indexes the expected list with the actual list's
        // positions and would run past its end. It leaves the whole test, so rows after a mismatch
        // are not run. The conditional keeps the failure text from reading messages[0] of an empty
        // list.
        ASSERT_EQ(messages.size(), test.messages.size()) << (messages.empty() ? "" : messages[0]);
        // Comparing prefixes lets a row give only the start of a long list of allowed names or of
        // the assembler's own wording.
        for (size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(messages[i].substr(0, test.messages[i].size()), test.messages[i]) << messages[i];
    }
}

// Covers what happens around the passes: an Effect counts only at the top level, several of them
// add up to one, Disabled removes its technique or pass, and unknown or empty entries are passed
// over. None of this gives a message, unlike bad values inside a pass.
TEST_F(EffectReaderTest, DocumentLevelRules)
{
    struct Case
    {
        const char* title;
        std::string text;
        // False when the text holds no Effect at its top level, as with empty text or an Effect
        // nested in another element.
        bool result;
        std::string name;
        std::vector<std::string> techniques; // name: pass count
        // Number of conditions kept. The last row has four entries but expects 2, because the
        // empty Texture and the Map element are left out.
        size_t conditions;
    };
    // With two effects the later Name wins and the techniques are joined in text order, giving
    // "A:1" and "B:0". In the Disabled row, "Off" is gone although its Disabled comes after a
    // Pass, and "On" counts 1 because the first of its two passes is disabled.
    const Case cases[] = {
        {"no effect element", "<Other><Effect><Name>Nested</Name></Effect></Other>", false, "", {}, 0},
        {"empty text", "", false, "", {}, 0},
        {"two effects fill one",
         "<Effect><Name>First</Name><Technique><Name>A</Name><Pass/></Technique></Effect>"
         "<effect><Technique><Name>B</Name></Technique><Name>Second</Name></effect>",
         true,
         "Second",
         {"A:1", "B:0"},
         0},
        {"disabled technique and pass",
         "<Effect><Technique><Name>Off</Name><Pass/><Disabled/></Technique>"
         "<Technique><Name>On</Name><Pass><Disabled/></Pass><Pass/><Description/></Technique></Effect>",
         true,
         "",
         {"On:1"},
         0},
        {"condition entries",
         R"(<Effect><Condition><Texture>Diffuse</Texture><Texture Type="Cube">Environment</Texture>
                                  <Texture/><Map>Light</Map></Condition></Effect>)",
         true,
         "",
         {},
         2},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.title);
        EXPECT_EQ(Read(test.text), test.result);
        EXPECT_EQ(m_Effect.GetName(), test.name);
        std::vector<std::string> techniques;
        for (const Technique& technique : m_Effect.GetTechniques())
            techniques.push_back(technique.GetName() + ":" + std::to_string(technique.GetPassCount()));
        EXPECT_EQ(techniques, test.techniques);
        EXPECT_EQ(m_Effect.GetConditions().size(), test.conditions);
        EXPECT_TRUE(m_Reader.GetMessages().empty());
    }
    // Reads the condition row again to look at its fields. The index is fixed, so a row inserted
    // before it in the table must move this number as well.
    Read(cases[4].text);
    EXPECT_EQ(m_Effect.GetConditions()[1].mapName, "Environment");
    EXPECT_EQ(m_Effect.GetConditions()[1].type, "Cube");
    EXPECT_EQ(m_Effect.GetConditions()[0].type, "");
}

// RenderState is opened on row 3 and not closed, so the mismatch appears at the </Technique> on
// row 4, and that is the row reported. The text is refused as a whole: the name "Broken" stands
// before the error, yet the effect stays empty.
TEST_F(EffectReaderTest, IllFormedXmlIsRefusedWithItsPlace)
{
    const std::string text = "<Effect><Name>Broken</Name>\n<Technique><Name>A</Name><Pass>\n"
                             "  <RenderState State=\"Lighting\" Value=\"true\">\n</Technique></Effect>";
    EXPECT_FALSE(Read(text));
    EXPECT_TRUE(m_Effect.GetTechniques().empty());
    EXPECT_EQ(m_Effect.GetName(), "");
    ASSERT_EQ(m_Reader.GetMessages().size(), 1u);
    const std::string& message = m_Reader.GetMessages()[0];
    // rfind with position 0 tests for a prefix. The column is left open; the check below wants the
    // offending source line on a line of its own within the message.
    EXPECT_EQ(message.rfind("Error: XML at row 4, column ", 0), 0u) << message;
    EXPECT_NE(message.find("\n</Technique></Effect>\n"), std::string::npos) << message;
}

// The text has one line break, so the nested elements are on row 2. They are also left unclosed,
// and the exact comparison shows that the depth is what gets reported, as a single message, not
// the missing end tags. Nothing of the effect is kept, as with other refused XML.
TEST_F(EffectReaderTest, TextsNestedTooDeepAreRefusedWithTheirRow)
{
    std::string text = "<Effect><Name>Deep</Name>\n<Technique><Name>A</Name><Pass>";
    for (int i = 0; i < 20000; ++i)
        text += "<Stage>";
    EXPECT_FALSE(Read(text));
    EXPECT_TRUE(m_Effect.GetTechniques().empty());
    EXPECT_EQ(m_Effect.GetName(), "");
    EXPECT_EQ(m_Reader.GetMessages(),
              std::vector<std::string>{"Error: XML at row 2 nests elements deeper than 256 levels\n"});
}

// An unknown state name is quoted in its message, so a name of 5000 characters pushes the text
// past kMaxMessageLength. The size must equal the limit exactly and the start must survive, which
// means the tail is what gets cut.
TEST_F(EffectReaderTest, MessagesAreCutNotEmptied)
{
    const std::string longName(5000, 'x');
    Read(InPass("<RenderState State=\"" + longName + "\" Value=\"1\"/>"));
    ASSERT_EQ(m_Reader.GetMessages().size(), 1u);
    EXPECT_EQ(m_Reader.GetMessages()[0].size(), EffectXmlReader::kMaxMessageLength);
    EXPECT_EQ(m_Reader.GetMessages()[0].rfind("Error: Find: xxx", 0), 0u);
}

// The headers are built from the constants and textures the reader holds after reading the pass,
// so Read has to come first. Constants are declared under their variables' names at the registers
// they were given, and textures become samplers numbered by stage.
TEST_F(EffectReaderTest, HlslHeadersDeclareTheConstantsAndSamplersOfThePass)
{
    Read(InPass(
        R"x(<Stage><Texture Value="Variable:Diffuse"/></Stage><Stage/><Stage><Texture Value="Variable:Light"/></Stage>
        <VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjection"/>
        <VertexShaderConstant Type="MatrixArray4x3" Register="20" ArraySize="2" Value="Variable:Bones"/>
        <VertexShaderConstant Type="Float4Array" ArraySize="1" Value="Variable:One"/>
        <VertexShaderConstant Type="MatrixArray" Value="Variable:Single"/>
        <VertexShaderConstant Type="Float4" Value="(1, 1, 1, 1)"/>
        <PixelShaderConstant Type="MatrixArray4x3" Register="4" ArraySize="2" Value="Variable:Rows"/>
        <PixelShaderConstant Type="Float4Array" ArraySize="3" Value="Variable:Fog"/>)x"));
    // WorldViewProjection takes c0 to c3. Bones at c20 takes 2 * 3 registers, so One is at c26 and
    // Single at c27. An array of one element is declared without brackets, whether ArraySize is 1
    // or absent. The literal (1, 1, 1, 1) has no name and is left out.
    EXPECT_EQ(m_Reader.BuildVertexShaderHlsl("code"), "float4x4 WorldViewProjection : register(c0);\n"
                                                      "float4x3 Bones[2] : register(c20);\n"
                                                      "float4 One : register(c26);\n"
                                                      "float4x4 Single : register(c27);\n"
                                                      "code");
    // The middle stage has no texture, so s1 is skipped and Light keeps s2. Rows from c4 takes six
    // registers, which puts Fog at c10. A blank line follows the samplers and another the
    // constants; they count when compile errors are mapped to lines.
    EXPECT_EQ(m_Reader.BuildPixelShaderHlsl("code"), "sampler Diffuse : register(s0);\n"
                                                     "sampler Light : register(s2);\n"
                                                     "\n"
                                                     "float4x3 Rows[2] : register(c4);\n"
                                                     "float4 Fog[3] : register(c10);\n"
                                                     "\n"
                                                     "code");
    // A 4x3 array is stored as vectors, three for each matrix, hence a capacity of 6 for two.
    // Single stays a matrix array although its header line looks like a plain matrix: the kind
    // follows the Type attribute, not the size.
    const Technique& technique = m_Effect.GetTechniques()[0];
    EXPECT_EQ(technique.GetVariables().at("Bones").variable->GetCapacity(), 6u);
    EXPECT_EQ(technique.GetVariables().at("Bones").variable->GetKind(), TVVectorArray);
    EXPECT_EQ(technique.GetVariables().at("Single").variable->GetKind(), TVMatrixArray);
}

// Params is split at commas with spaces trimmed and fills x, y and z; ParamW then adds the fourth
// name. The second constant names the same variable, and its ParamX must not replace "Red": the
// names given first stay.
TEST_F(EffectReaderTest, ConstantTuningParameterNames)
{
    Read(InPass(
        R"(<PixelShaderConstant Type="Float4" Value="Variable:Tint" Params="Red, Green,Blue" ParamW="Alpha"/>
                   <PixelShaderConstant Type="Float4" Value="Variable:Tint" ParamX="Ignored"/>)"));
    const Technique& technique = m_Effect.GetTechniques()[0];
    EXPECT_EQ(technique.GetVariables().at("Tint").params,
              (TuningParamNames{"Red", "Green", "Blue", "Alpha"}));
}

// Covers both ends of the HLSL path: a pass whose shaders rely on the generated header, then a
// compile error whose line number has to be understood with that header in front.
TEST_F(EffectReaderTest, HlslShadersCompileAndTheirErrorsPointAtTheLine)
{
    // WorldViewProjection is not declared in the code, so this compiles only if the constant
    // before it has already reached the header.
    const std::string vertex =
        std::string(R"(<VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjection"/>
        <VertexShader>)") +
        kVertexDeclaration + R"(<Code Type="HLSL" Profile="vs_2_0"><![CDATA[
float4 main(float4 position : POSITION) : POSITION
{
    return mul(position, WorldViewProjection);
}]]></Code></VertexShader>)";
    // Checks that Type ignores case and that Entry selects a function not called main.
    const std::string pixel = R"(<PixelShaderConstant Type="Float4" Value="Variable:Colour"/>
        <PixelShader><Code Type="hlsl" Entry="shade" Profile="ps_2_0"><![CDATA[
float4 shade() : COLOR
{
    return Colour;
}]]></Code></PixelShader>)";
    ASSERT_TRUE(Read(InPass(vertex + pixel)));
    // The streamed messages[0] is evaluated only when the expectation fails, and then the list has
    // an entry.
    EXPECT_TRUE(m_Reader.GetMessages().empty()) << m_Reader.GetMessages()[0];
    EXPECT_EQ(FirstPass(), "vc0:1x1=$WorldViewProjection pc0:0x1=$Colour vs{s0+0:2/00} ps streams=1");

    // An undeclared name: the message shows the error line, the source line and a caret.
    const std::string broken = R"(<PixelShader><Code Type="HLSL"><![CDATA[float4 main() : COLOR
{
    return Missing;
}]]></Code></PixelShader>)";
    // The second technique is there to show that a compile error removes the broken one alone and
    // that reading goes on after it.
    ASSERT_TRUE(Read("<Effect><Name>E</Name><Technique><Name>Broken</Name><Pass>" + broken +
                     "</Pass></Technique><Technique><Name>Kept</Name><Pass/></Technique></Effect>"));
    ASSERT_EQ(m_Effect.GetTechniques().size(), 1u);
    EXPECT_EQ(m_Effect.GetTechniques()[0].GetName(), "Kept");
    ASSERT_EQ(m_Reader.GetMessages().size(), 1u);
    const std::string& message = m_Reader.GetMessages()[0];
    // The header puts two lines before the code, so the error is on line 5: the message shows
    // the error line, that source line and a caret under the column.
    std::smatch parts;
    // Two compiler formats are accepted, "<anonymous>:5:12:" and "(5,12):", each with its own
    // group for the column. regex_match has to cover the whole message, including the empty line
    // at its end. The groups point into the message, so the reader must not be reset before they
    // are used.
    ASSERT_TRUE(std::regex_match(message, parts,
                                 std::regex("Error in pixel shader: \\n"
                                            "([^\\n]*(?:<anonymous>:5:(\\d+):|\\(5,(\\d+)\\):)[^\\n]*)\\n"
                                            "    return Missing;\\n( *)\\^\\n\\n")))
        << message;
    // Just one of the two column groups takes part in a match; the other is empty and std::stol
    // would throw on it.
    const std::string column = parts[2].matched ? parts[2].str() : parts[3].str();
    // The caret is preceded by as many spaces as the column number says, the same rule as in the
    // table of ShaderCompileErrors.
    EXPECT_EQ(parts[4].length(), std::stol(column)) << message;
}

// Checks MapShaderCompileErrors on plain strings, with no device or compiler, so both position
// formats are covered whichever compiler is installed.
TEST(ShaderCompileErrors, LinesWithAPositionShowTheirSourceLine)
{
    const std::string source = "line one\nline two\r\n\nline four";
    struct Case
    {
        std::string errors;
        std::string mapped;
    };
    const Case cases[] = {
        {"memory(2,3): error X1: bad\r\n", "memory(2,3): error X1: bad\nline two\n   ^\n"},
        {"<anonymous>:4:1: E5005: wrong.", "<anonymous>:4:1: E5005: wrong.\nline four\n ^\n"},
        {"x(9,1): past the end\n\n\nLine 3: unknown opcode",
         "x(9,1): past the end\nLine 3: unknown opcode\n"},
        {"", ""},
        // Messages of any length, matched in time linear in their length.
        {std::string(100000, '('), std::string(100000, '(') + "\n"},
        {std::string(100000, '(') + "(2,1): e", std::string(100000, '(') + "(2,1): e\nline two\n ^\n"},
        {"x(" + std::string(100000, '1') + ",1): e", "x(" + std::string(100000, '1') + ",1): e\n"}, // no such line
        {"<anonymous>:1:2:" + std::string(100000, ':'), "<anonymous>:1:2:" + std::string(100000, ':') + "\nline one\n  ^\n"},
    };
    // The failure text is cut to 80 characters because some of the inputs are over 100000 long.
    for (const Case& test : cases)
        EXPECT_EQ(MapShaderCompileErrors(source, test.errors), test.mapped) << test.errors.substr(0, 80);
}

// The pattern is anchored at the start and open at the end, so it fixes the heading and the form
// of the first line but not the assembler's wording. Both the "Line n:" form and one with a
// position in brackets are accepted.
TEST_F(EffectReaderTest, AssemblerErrorsAreKeptWithoutAPosition)
{
    Read(InPass("<PixelShader><Code>ps_2_0\nmov oC0, c0\nbogus r0, r1\n</Code></PixelShader>"));
    ASSERT_EQ(m_Reader.GetMessages().size(), 1u);
    const std::string& message = m_Reader.GetMessages()[0];
    // Wine's assembler writes "Line n: ..." without a column: such lines are kept as they are.
    EXPECT_TRUE(std::regex_search(
        message, std::regex("^Error in pixel shader: \\n(Line \\d+: |[^\\n]*\\(\\d+,\\d+\\): )")))
        << message;
}

// Makes the device refuse one kind of creation at a time. The first technique needs a declaration
// and a vertex shader, the second just a pixel shader, so the name that remains shows which
// technique was hit and that the other was unharmed.
TEST_F(EffectReaderTest, DeviceRefusalDropsOnlyItsTechnique)
{
    const std::string text = "<Effect><Name>Refused</Name>"
                             "<Technique><Name>First</Name><Pass>" +
                             AsmVertexShader() +
                             "</Pass></Technique>"
                             "<Technique><Name>Second</Name><Pass><PixelShader>" +
                             kAsmPixelCode + "</PixelShader></Pass></Technique></Effect>";
    struct Case
    {
        // The name of the device method that is to fail, as FailCalls takes it.
        const char* failingCall;
        std::vector<std::string> techniques;
        const char* message;
    };
    const Case cases[] = {
        {"CreateVertexDeclaration",
         {"Second"},
         "Effect Refused: Failed to create vertex declaration: D3DERR_INVALIDCALL\n"},
        {"CreateVertexShader",
         {"Second"},
         "Effect Refused: Failed to create vertex shader: D3DERR_INVALIDCALL\n"},
        {"CreatePixelShader",
         {"First"},
         "Effect Refused: Failed to create pixel shader: D3DERR_INVALIDCALL\n"},
    };
    for (const Case& test : cases)
    {
        // The failure is set before the read and undone with S_OK right after it; left in place,
        // it would spoil the next row, which needs that call to work.
        m_Device->FailCalls(test.failingCall, D3DERR_INVALIDCALL);
        // Taken while no shader of this row exists. The effect and the reader are emptied at the
        // end of the loop, so nothing of the row before is counted in it either.
        const ULONG references = RealReferences();
        ASSERT_TRUE(Read(text));
        m_Device->FailCalls(test.failingCall, S_OK);
        std::vector<std::string> techniques;
        for (const Technique& technique : m_Effect.GetTechniques())
            techniques.push_back(technique.GetName());
        EXPECT_EQ(techniques, test.techniques) << test.failingCall;
        EXPECT_EQ(m_Reader.GetMessages(), std::vector<std::string>{test.message});
        // What was made before the refusal is released with the dropped technique.
        m_Effect = Effect();
        // The reader is replaced along with the effect before counting, so a reference held by
        // either is not mistaken for one that was leaked by the dropped technique.
        m_Reader = EffectXmlReader();
        EXPECT_EQ(RealReferences(), references) << test.failingCall;
    }
}

// Code past the 32 temporary registers is taken by the device under Wine and then draws
// nothing: the reader drops its technique with a message, as a failed compilation.
TEST_F(EffectReaderTest, CodePastTheTemporaryRegistersDropsItsTechnique)
{
    // Forty values, all alive until the last line; the assembler itself refuses such registers.
    const auto wide = [](const char* input, const char* output)
    {
        // Builds a main with forty values, a0 = frac(p * 0.5 + ...) in form "frac(p * 1.5)" up to
        // "frac(p * 40.5)", and a return line that adds up their products. The input and output
        // semantics are parameters so that the same body serves both shader kinds.
        std::string code = std::string("float4 main(float4 p : ") + input + ") : " + output + "\n{\n";
        std::string sum = "    return 0";
        for (int i = 0; i < 40; ++i)
        {
            // The sum multiplies each value by its neighbour, and % 40 joins the last to the
            // first: a0 * a1 up to a39 * a0. No value is used before the return line, so all forty
            // must be held until then, eight more than there are registers. Starting the sum with
            // 0 lets the terms share the " + " prefix.
            code += "    float4 a" + std::to_string(i) + " = frac(p * " + std::to_string(i + 1) + ".5);\n";
            sum += " + a" + std::to_string(i) + " * a" + std::to_string((i + 1) % 40);
        }
        return "<![CDATA[" + code + sum + ";\n}\n]]>";
    };
    // The messages are regular expressions, as the number of the first register past the limit is
    // the compiler's choice. Both profiles are version 3 because the limit of 32 is the one under
    // test.
    const struct
    {
        std::string shader;
        const char* message;
    } cases[] = {
        {std::string("<VertexShader>") + kVertexDeclaration + R"(<Code Type="HLSL" Profile="vs_3_0">)" +
             wide("POSITION", "POSITION") + "</Code></VertexShader>",
         "Error in vertex shader: the code uses temporary register r\\d+, beyond the 32 of vs_3_0\n"},
        {R"(<PixelShader><Code Type="HLSL" Profile="ps_3_0">)" + wide("TEXCOORD0", "COLOR") + "</Code></PixelShader>",
         "Error in pixel shader: the code uses temporary register r\\d+, beyond the 32 of ps_3_0\n"},
    };
    for (const auto& c : cases)
    {
        m_Effect = Effect();
        m_Reader = EffectXmlReader();
        ASSERT_TRUE(Read("<Effect><Name>E</Name><Technique><Name>Wide</Name><Pass>" + c.shader +
                         "</Pass></Technique><Technique><Name>Kept</Name><Pass/></Technique></Effect>"));
        ASSERT_EQ(m_Effect.GetTechniques().size(), 1u) << c.message;
        EXPECT_EQ(m_Effect.GetTechniques()[0].GetName(), "Kept");
        ASSERT_EQ(m_Reader.GetMessages().size(), 1u) << c.message;
        EXPECT_TRUE(std::regex_match(m_Reader.GetMessages()[0], std::regex(c.message))) << m_Reader.GetMessages()[0];
    }
}

// Shader names belong to the reader and not to a technique, so a later technique can link to them.
// A link that finds nothing gives a message and adds no alternative, but does not drop the
// technique.
TEST_F(EffectReaderTest, LinksReuseNamedShadersOfEarlierTechniques)
{
    const std::string text =
        "<Effect><Technique><Name>Makes</Name><Pass>" + AsmVertexShader(" Name=\"Shared\"") +
        "<PixelShader Name=\"Flat\">" + kAsmPixelCode +
        "</PixelShader></Pass></Technique>"
        "<Technique><Name>Uses</Name><Pass><VertexShader Link=\"Shared\"/>"
        "<PixelShader Link=\"Flat\"/><PixelShader Link=\"Missing\"/></Pass></Technique></Effect>";
    ASSERT_TRUE(Read(text));
    ASSERT_EQ(m_Effect.GetTechniques().size(), 2u);
    const Pass& maker = m_Effect.GetTechniques()[0].GetPass(0);
    const Pass& user = m_Effect.GetTechniques()[1].GetPass(0);
    ASSERT_EQ(user.GetVertexShaders().size(), 1u);
    // Compares the pointers: a link must share the very object of the first technique, not build
    // an equal one from the same code.
    EXPECT_EQ(user.GetVertexShaders()[0].shader, maker.GetVertexShaders()[0].shader);
    EXPECT_EQ(user.GetVertexShaders()[0].declaration, maker.GetVertexShaders()[0].declaration);
    EXPECT_EQ(user.GetPixelShaders()[0].shader, maker.GetPixelShaders()[0].shader);
    // The second technique has no Declaration of its own, so its stream usage can only have come
    // with the link.
    EXPECT_TRUE(user.UsesStream(StreamPosition));
    EXPECT_EQ(m_Reader.GetMessages(), std::vector<std::string>{"Can't find link to pixel shader Missing\n"});
}

// Eight alternatives hang on one variable with Equal from 3 to 10, and the Default on the first
// sets its starting value. Their code is the same, so they can be told apart only by the shader
// object the device holds after Apply.
TEST_F(EffectReaderTest, MatchDefaultSelectsTheFirstAlternativeUntilTheVariableChanges)
{
    std::string pixelShaders;
    for (int equal = 3; equal <= 10; ++equal)
        pixelShaders += "<PixelShader><Match Value=\"Variable:Mix\" Equal=\"" + std::to_string(equal) + "\"" +
                        (equal == 3 ? " Default=\"3\"" : "") + "/>" + kAsmPixelCode + "</PixelShader>";
    ASSERT_TRUE(Read(InPass(pixelShaders)));
    Technique& technique = m_Effect.GetTechniques()[0];
    EXPECT_EQ(technique.GetVariable("Mix")->GetDword(), 3u);
    // Eight matches name Mix, yet its usage holds a single entry.
    EXPECT_EQ(technique.GetVariableUsage().at("Mix"), std::set<int32_t>{0});
    const Pass& pass = technique.GetPass(0);
    ASSERT_EQ(pass.GetPixelShaders().size(), 8u);

    // Mix is 3 here, which selects index 0. After SetDword(7) the match is at index 7 - 3 = 4.
    // Setting the variable alone changes nothing on the device, so Apply has to run again.
    pass.Apply();
    Microsoft::WRL::ComPtr<IDirect3DPixelShader9> drawn;
    m_TestDevice.Device()->GetPixelShader(&drawn);
    EXPECT_EQ(drawn.Get(), pass.GetPixelShaders()[0].shader.Get());
    technique.GetVariable("Mix")->SetDword(7);
    pass.Apply();
    // GetPixelShader hands out a counted reference; ReleaseAndGetAddressOf gives back the earlier
    // one before the pointer is overwritten.
    m_TestDevice.Device()->GetPixelShader(drawn.ReleaseAndGetAddressOf());
    EXPECT_EQ(drawn.Get(), pass.GetPixelShaders()[4].shader.Get());
}

// Far takes four registers from c30 and so reaches c33, past the c31 where ps_2_0 ends but well
// within ps_3_0. The check belongs to the profile of a shader, not to the constant, and its
// message does not cost the technique.
TEST_F(EffectReaderTest, ConstantsBeyondTheProfilesRegistersAreReportedAndLeftOutOfTheHeader)
{
    const std::string constants = R"(<PixelShaderConstant Type="Float4" Value="Variable:Near"/>
        <PixelShaderConstant Type="Float4Array" Register="30" ArraySize="4" Value="Variable:Far"/>)";
    // Uses Near alone, so it still compiles when Far is missing from the header.
    const std::string nearOnly =
        R"(<PixelShader><Code Type="HLSL" Profile="ps_2_0">float4 main() : COLOR { return Near; }</Code></PixelShader>)";
    // Far[3] is register c33, the last of the array; this compiles only when the header declares
    // Far.
    const std::string both =
        R"(<PixelShader><Code Type="HLSL" Profile="ps_3_0">float4 main() : COLOR { return Near + Far[3]; }</Code></PixelShader>)";
    const char outside[] =
        "Error in pixel shader: constant Far at c30 is outside the registers of ps_2_0 (c0 to c31)\n";
    struct Case
    {
        std::string shaders;
        const char* message; // or null
        size_t alternatives;
    };
    // The assembler row has no Profile attribute, so the profile must be found in the code itself,
    // past a line break and spaces. In the last row the message is expected once, from the ps_2_0
    // alternative, and both alternatives must survive.
    const Case cases[] = {
        {nearOnly, outside, 1},
        {both, nullptr, 1},
        {"<PixelShader><Code>\n  ps_2_0\nmov oC0, c0\n</Code></PixelShader>", outside, 1},
        // Left out of one alternative's header only: a later ps_3_0 one of the pass still has it.
        {nearOnly + both, outside, 2},
    };
    for (const Case& test : cases)
    {
        ASSERT_TRUE(Read(InPass(constants + test.shaders)));
        EXPECT_EQ(m_Reader.GetMessages(),
                  test.message ? std::vector<std::string>{test.message} : std::vector<std::string>{})
            << test.shaders;
        ASSERT_EQ(m_Effect.GetTechniques().size(), 1u) << test.shaders;
        EXPECT_EQ(m_Effect.GetTechniques()[0].GetPass(0).GetPixelShaders().size(), test.alternatives);
    }
}
