/*
 * Turns the name of a Direct3D state into its number, and then the text of a value into the 32-bit
 * number for that state. Three State lists, for texture stages, samplers and render states, drive
 * both steps: the name tables are derived from them, and the value parsers search them by number
 * for the ValueRule that ApplyRule carries out. A caller first gets the number from a name parser
 * and passes it to the value parser of the same group, because groups reuse numbers. Failures
 * travel back through the expected string, since 0 is also a valid result.
 */
#include "Effects/EffectStateNames.h"

#include <d3d9.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// One row of a value table. MakeTable copies the name into a std::string key, so the pointer
// matters only while the table is built.
struct Name
{
    const char* name;
    uint32_t value;
};

// emplace keeps the first of two rows with equal names, so a repeated name would be dropped
// silently.
NameTable MakeTable(std::initializer_list<Name> names)
{
    NameTable table;
    for (const Name& entry : names)
        table.emplace(entry.name, entry.value);
    return table;
}

// ---- Value tables ----

#define DUSKMERE_VALUE_TABLE(function, ...)                                                                  \
    const NameTable& function()                                                                              \
    {                                                                                                        \
        static const NameTable table = MakeTable({__VA_ARGS__});                                             \
        return table;                                                                                        \
    }

// Each use of the macro defines a function whose table is built on its first call and then shared.
// The rows pass through __VA_ARGS__ because the preprocessor splits them at the commas inside the
// braces. Names are matched whole, so a combination of flags needs a row of its own:
// "COUNT2|PROJECTED" gives 2 | 256 = 258, while "PROJECTED|COUNT2" is not found. Keys must be in
// upper case, as LookupNameTable upper-cases the text before it searches, and they leave out the
// underscores of the Direct3D constants, as in MODULATEALPHAADDCOLOR.
DUSKMERE_VALUE_TABLE(
    TextureOperations, {"DISABLE", D3DTOP_DISABLE}, {"SELECTARG1", D3DTOP_SELECTARG1},
    {"SELECTARG2", D3DTOP_SELECTARG2}, {"MODULATE", D3DTOP_MODULATE}, {"MODULATE2X", D3DTOP_MODULATE2X},
    {"MODULATE4X", D3DTOP_MODULATE4X}, {"ADD", D3DTOP_ADD}, {"ADDSIGNED", D3DTOP_ADDSIGNED},
    {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X}, {"SUBTRACT", D3DTOP_SUBTRACT}, {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
    {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA}, {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
    {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA}, {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM},
    {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA}, {"PREMODULATE", D3DTOP_PREMODULATE},
    {"MODULATEALPHAADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
    {"MODULATECOLORADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA},
    {"MODULATEINVALPHAADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
    {"MODULATEINVCOLORADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA}, {"BUMPENVMAP", D3DTOP_BUMPENVMAP},
    {"BUMPENVMAPLUMINANCE", D3DTOP_BUMPENVMAPLUMINANCE}, {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3},
    {"MULTIPLYADD", D3DTOP_MULTIPLYADD}, {"LERP", D3DTOP_LERP})

DUSKMERE_VALUE_TABLE(TextureArguments, {"DIFFUSE", D3DTA_DIFFUSE}, {"CURRENT", D3DTA_CURRENT},
                     {"TEXTURE", D3DTA_TEXTURE}, {"TFACTOR", D3DTA_TFACTOR}, {"SPECULAR", D3DTA_SPECULAR},
                     {"TEMP", D3DTA_TEMP}, {"SELECTMASK", D3DTA_SELECTMASK})

DUSKMERE_VALUE_TABLE(CoordinateGeneration, {"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL},
                     {"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION},
                     {"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR})

DUSKMERE_VALUE_TABLE(TransformFlags, {"DISABLE", D3DTTFF_DISABLE}, {"COUNT1", D3DTTFF_COUNT1},
                     {"COUNT2", D3DTTFF_COUNT2}, {"COUNT3", D3DTTFF_COUNT3}, {"COUNT4", D3DTTFF_COUNT4},
                     {"PROJECTED", D3DTTFF_PROJECTED},
                     {"COUNT1|PROJECTED", D3DTTFF_COUNT1 | D3DTTFF_PROJECTED},
                     {"COUNT2|PROJECTED", D3DTTFF_COUNT2 | D3DTTFF_PROJECTED},
                     {"COUNT3|PROJECTED", D3DTTFF_COUNT3 | D3DTTFF_PROJECTED},
                     {"COUNT4|PROJECTED", D3DTTFF_COUNT4 | D3DTTFF_PROJECTED})

DUSKMERE_VALUE_TABLE(TextureAddresses, {"WRAP", D3DTADDRESS_WRAP}, {"MIRROR", D3DTADDRESS_MIRROR},
                     {"CLAMP", D3DTADDRESS_CLAMP}, {"BORDER", D3DTADDRESS_BORDER},
                     {"MIRRORONCE", D3DTADDRESS_MIRRORONCE})

DUSKMERE_VALUE_TABLE(TextureFilters, {"NONE", D3DTEXF_NONE}, {"POINT", D3DTEXF_POINT},
                     {"LINEAR", D3DTEXF_LINEAR}, {"ANISOTROPIC", D3DTEXF_ANISOTROPIC})

DUSKMERE_VALUE_TABLE(ZBufferTypes, {"FALSE", D3DZB_FALSE}, {"TRUE", D3DZB_TRUE}, {"USEW", D3DZB_USEW})
DUSKMERE_VALUE_TABLE(FillModes, {"POINT", D3DFILL_POINT}, {"WIREFRAME", D3DFILL_WIREFRAME},
                     {"SOLID", D3DFILL_SOLID})
DUSKMERE_VALUE_TABLE(ShadeModes, {"FLAT", D3DSHADE_FLAT}, {"GOURAUD", D3DSHADE_GOURAUD},
                     {"PHONG", D3DSHADE_PHONG})
DUSKMERE_VALUE_TABLE(Blends, {"ZERO", D3DBLEND_ZERO}, {"ONE", D3DBLEND_ONE}, {"SRCCOLOR", D3DBLEND_SRCCOLOR},
                     {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR}, {"SRCALPHA", D3DBLEND_SRCALPHA},
                     {"INVSRCALPHA", D3DBLEND_INVSRCALPHA}, {"DESTALPHA", D3DBLEND_DESTALPHA},
                     {"INVDESTALPHA", D3DBLEND_INVDESTALPHA}, {"DESTCOLOR", D3DBLEND_DESTCOLOR},
                     {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR}, {"SRCALPHASAT", D3DBLEND_SRCALPHASAT},
                     {"BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA}, {"BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA})
DUSKMERE_VALUE_TABLE(CullModes, {"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW})
DUSKMERE_VALUE_TABLE(Comparisons, {"NEVER", D3DCMP_NEVER}, {"LESS", D3DCMP_LESS}, {"EQUAL", D3DCMP_EQUAL},
                     {"LESSEQUAL", D3DCMP_LESSEQUAL}, {"GREATER", D3DCMP_GREATER},
                     {"NOTEQUAL", D3DCMP_NOTEQUAL}, {"GREATEREQUAL", D3DCMP_GREATEREQUAL},
                     {"ALWAYS", D3DCMP_ALWAYS})
DUSKMERE_VALUE_TABLE(FogModes, {"NONE", D3DFOG_NONE}, {"EXP", D3DFOG_EXP}, {"EXP2", D3DFOG_EXP2},
                     {"LINEAR", D3DFOG_LINEAR})
DUSKMERE_VALUE_TABLE(StencilOperations, {"KEEP", D3DSTENCILOP_KEEP}, {"ZERO", D3DSTENCILOP_ZERO},
                     {"REPLACE", D3DSTENCILOP_REPLACE}, {"INCRSAT", D3DSTENCILOP_INCRSAT},
                     {"DECRSAT", D3DSTENCILOP_DECRSAT}, {"INVERT", D3DSTENCILOP_INVERT},
                     {"INCR", D3DSTENCILOP_INCR}, {"DECR", D3DSTENCILOP_DECR})
DUSKMERE_VALUE_TABLE(MaterialSources, {"MATERIAL", D3DMCS_MATERIAL}, {"COLOR1", D3DMCS_COLOR1},
                     {"COLOR2", D3DMCS_COLOR2})
DUSKMERE_VALUE_TABLE(VertexBlends, {"DISABLE", D3DVBF_DISABLE}, {"1WEIGHTS", D3DVBF_1WEIGHTS},
                     {"2WEIGHTS", D3DVBF_2WEIGHTS}, {"3WEIGHTS", D3DVBF_3WEIGHTS},
                     {"TWEENING", D3DVBF_TWEENING}, {"0WEIGHTS", D3DVBF_0WEIGHTS})
DUSKMERE_VALUE_TABLE(PatchEdgeStyles, {"DISCRETE", D3DPATCHEDGE_DISCRETE},
                     {"CONTINUOUS", D3DPATCHEDGE_CONTINUOUS})
DUSKMERE_VALUE_TABLE(DebugMonitorTokens, {"ENABLE", D3DDMT_ENABLE}, {"DISABLE", D3DDMT_DISABLE})
DUSKMERE_VALUE_TABLE(BlendOperations, {"ADD", D3DBLENDOP_ADD}, {"SUBTRACT", D3DBLENDOP_SUBTRACT},
                     {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT}, {"MIN", D3DBLENDOP_MIN},
                     {"MAX", D3DBLENDOP_MAX})
DUSKMERE_VALUE_TABLE(Transforms, {"VIEW", D3DTS_VIEW}, {"PROJECTION", D3DTS_PROJECTION},
                     {"TEXTURE0", D3DTS_TEXTURE0}, {"TEXTURE1", D3DTS_TEXTURE1}, {"TEXTURE2", D3DTS_TEXTURE2},
                     {"TEXTURE3", D3DTS_TEXTURE3}, {"TEXTURE4", D3DTS_TEXTURE4}, {"TEXTURE5", D3DTS_TEXTURE5},
                     {"TEXTURE6", D3DTS_TEXTURE6}, {"TEXTURE7", D3DTS_TEXTURE7})
#undef DUSKMERE_VALUE_TABLE

// ---- Value rules ----

enum class Rule
{
    Table,      // a name of the rule's value table
    Boolean,    // TRUE or FALSE
    Number,     // "%i", else "0x%x"
    Float,      // "%f", as its bit pattern
    CoordIndex, // a number, else a coordinate generation name
};

// Says how the text of a state's value is read. It holds the table's function, not the table, so
// filling the State lists builds no value table and does not depend on one existing yet.
struct ValueRule
{
    Rule rule;
    const NameTable& (*table)(); // for Rule::Table
};

// The rules without a table carry a null function, which is fine because ApplyRule calls it for
// Rule::Table alone.
constexpr ValueRule kBoolean{Rule::Boolean, nullptr};
constexpr ValueRule kNumber{Rule::Number, nullptr};
constexpr ValueRule kFloat{Rule::Float, nullptr};
constexpr ValueRule kCoordIndex{Rule::CoordIndex, nullptr};
// Wraps a table function as a rule, so that a row can say Table(Blends).
constexpr ValueRule Table(const NameTable& (*table)())
{
    return {Rule::Table, table};
}

// One row ties a state's name, its Direct3D number and its value rule together, so that a new
// state needs a single new row to be known to both the name and the value parser.
struct State
{
    const char* name;
    // Must be unique within its list: ParseValue takes the first row with the number.
    uint32_t value;
    ValueRule rule;
};

// The colour and alpha operations share one table, and so do all the arguments. The bump-mapping
// matrix, scale and offset are floats that Direct3D takes as raw 32 bits, hence kFloat.
const std::vector<State> kTextureStageStates = {
    {"COLOROP", D3DTSS_COLOROP, Table(TextureOperations)},
    {"COLORARG1", D3DTSS_COLORARG1, Table(TextureArguments)},
    {"COLORARG2", D3DTSS_COLORARG2, Table(TextureArguments)},
    {"ALPHAOP", D3DTSS_ALPHAOP, Table(TextureOperations)},
    {"ALPHAARG1", D3DTSS_ALPHAARG1, Table(TextureArguments)},
    {"ALPHAARG2", D3DTSS_ALPHAARG2, Table(TextureArguments)},
    {"BUMPENVMAT00", D3DTSS_BUMPENVMAT00, kFloat},
    {"BUMPENVMAT01", D3DTSS_BUMPENVMAT01, kFloat},
    {"BUMPENVMAT10", D3DTSS_BUMPENVMAT10, kFloat},
    {"BUMPENVMAT11", D3DTSS_BUMPENVMAT11, kFloat},
    {"TEXCOORDINDEX", D3DTSS_TEXCOORDINDEX, kCoordIndex},
    {"BUMPENVLSCALE", D3DTSS_BUMPENVLSCALE, kFloat},
    {"BUMPENVLOFFSET", D3DTSS_BUMPENVLOFFSET, kFloat},
    {"TEXTURETRANSFORMFLAGS", D3DTSS_TEXTURETRANSFORMFLAGS, Table(TransformFlags)},
    {"COLORARG0", D3DTSS_COLORARG0, Table(TextureArguments)},
    {"ALPHAARG0", D3DTSS_ALPHAARG0, Table(TextureArguments)},
    {"RESULTARG", D3DTSS_RESULTARG, Table(TextureArguments)},
};

// A separate list, because its numbers overlap those of the texture stages: D3DSAMP_ADDRESSU and
// D3DTSS_COLOROP are both 1. Searched in the wrong list, a number would pick another state's rule.
const std::vector<State> kSamplerStates = {
    {"ADDRESSU", D3DSAMP_ADDRESSU, Table(TextureAddresses)},
    {"ADDRESSV", D3DSAMP_ADDRESSV, Table(TextureAddresses)},
    {"ADDRESSW", D3DSAMP_ADDRESSW, Table(TextureAddresses)},
    {"BORDERCOLOR", D3DSAMP_BORDERCOLOR, kNumber},
    {"MAGFILTER", D3DSAMP_MAGFILTER, Table(TextureFilters)},
    {"MINFILTER", D3DSAMP_MINFILTER, Table(TextureFilters)},
    {"MIPFILTER", D3DSAMP_MIPFILTER, Table(TextureFilters)},
    {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS, kFloat},
    {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL, kNumber},
    {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY, kNumber},
};

// A render state without a row here is refused by name, as SCISSORTESTENABLE is. Names drop the
// constants' underscores, so D3DRS_POINTSIZE_MIN is written POINTSIZEMIN. Colours, masks and
// reference values are plain numbers: COLORWRITEENABLE 7 means red 1, green 2 and blue 4 together.
// ZENABLE uses a table and not kBoolean because it accepts USEW besides TRUE and FALSE.
const std::vector<State> kRenderStates = {
    {"ZENABLE", D3DRS_ZENABLE, Table(ZBufferTypes)},
    {"FILLMODE", D3DRS_FILLMODE, Table(FillModes)},
    {"SHADEMODE", D3DRS_SHADEMODE, Table(ShadeModes)},
    {"ZWRITEENABLE", D3DRS_ZWRITEENABLE, kBoolean},
    {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, kBoolean},
    {"LASTPIXEL", D3DRS_LASTPIXEL, kBoolean},
    {"SRCBLEND", D3DRS_SRCBLEND, Table(Blends)},
    {"DESTBLEND", D3DRS_DESTBLEND, Table(Blends)},
    {"CULLMODE", D3DRS_CULLMODE, Table(CullModes)},
    {"ZFUNC", D3DRS_ZFUNC, Table(Comparisons)},
    {"ALPHAREF", D3DRS_ALPHAREF, kNumber},
    {"ALPHAFUNC", D3DRS_ALPHAFUNC, Table(Comparisons)},
    {"DITHERENABLE", D3DRS_DITHERENABLE, kBoolean},
    {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, kBoolean},
    {"FOGENABLE", D3DRS_FOGENABLE, kBoolean},
    {"SPECULARENABLE", D3DRS_SPECULARENABLE, kBoolean},
    {"FOGCOLOR", D3DRS_FOGCOLOR, kNumber},
    {"FOGTABLEMODE", D3DRS_FOGTABLEMODE, Table(FogModes)},
    {"FOGSTART", D3DRS_FOGSTART, kFloat},
    {"FOGEND", D3DRS_FOGEND, kFloat},
    {"FOGDENSITY", D3DRS_FOGDENSITY, kFloat},
    {"RANGEFOGENABLE", D3DRS_RANGEFOGENABLE, kBoolean},
    {"STENCILENABLE", D3DRS_STENCILENABLE, kBoolean},
    {"STENCILFAIL", D3DRS_STENCILFAIL, Table(StencilOperations)},
    {"STENCILZFAIL", D3DRS_STENCILZFAIL, Table(StencilOperations)},
    {"STENCILPASS", D3DRS_STENCILPASS, Table(StencilOperations)},
    {"STENCILFUNC", D3DRS_STENCILFUNC, Table(Comparisons)},
    {"STENCILREF", D3DRS_STENCILREF, kNumber},
    {"STENCILMASK", D3DRS_STENCILMASK, kNumber},
    {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK, kNumber},
    {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR, kNumber},
    {"WRAP0", D3DRS_WRAP0, kNumber},
    {"WRAP1", D3DRS_WRAP1, kNumber},
    {"WRAP2", D3DRS_WRAP2, kNumber},
    {"WRAP3", D3DRS_WRAP3, kNumber},
    {"WRAP4", D3DRS_WRAP4, kNumber},
    {"WRAP5", D3DRS_WRAP5, kNumber},
    {"WRAP6", D3DRS_WRAP6, kNumber},
    {"WRAP7", D3DRS_WRAP7, kNumber},
    {"CLIPPING", D3DRS_CLIPPING, kBoolean},
    {"LIGHTING", D3DRS_LIGHTING, kBoolean},
    {"AMBIENT", D3DRS_AMBIENT, kNumber},
    {"FOGVERTEXMODE", D3DRS_FOGVERTEXMODE, Table(FogModes)},
    {"COLORVERTEX", D3DRS_COLORVERTEX, kBoolean},
    {"LOCALVIEWER", D3DRS_LOCALVIEWER, kBoolean},
    {"NORMALIZENORMALS", D3DRS_NORMALIZENORMALS, kBoolean},
    {"DIFFUSEMATERIALSOURCE", D3DRS_DIFFUSEMATERIALSOURCE, Table(MaterialSources)},
    {"SPECULARMATERIALSOURCE", D3DRS_SPECULARMATERIALSOURCE, Table(MaterialSources)},
    {"AMBIENTMATERIALSOURCE", D3DRS_AMBIENTMATERIALSOURCE, Table(MaterialSources)},
    {"EMISSIVEMATERIALSOURCE", D3DRS_EMISSIVEMATERIALSOURCE, Table(MaterialSources)},
    {"VERTEXBLEND", D3DRS_VERTEXBLEND, Table(VertexBlends)},
    {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE, kNumber},
    {"POINTSIZE", D3DRS_POINTSIZE, kFloat},
    {"POINTSIZEMIN", D3DRS_POINTSIZE_MIN, kFloat},
    {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE, kBoolean},
    {"POINTSCALEENABLE", D3DRS_POINTSCALEENABLE, kBoolean},
    {"POINTSCALEA", D3DRS_POINTSCALE_A, kFloat},
    {"POINTSCALEB", D3DRS_POINTSCALE_B, kFloat},
    {"POINTSCALEC", D3DRS_POINTSCALE_C, kFloat},
    {"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS, kBoolean},
    {"MULTISAMPLEMASK", D3DRS_MULTISAMPLEMASK, kNumber},
    {"PATCHEDGESTYLE", D3DRS_PATCHEDGESTYLE, Table(PatchEdgeStyles)},
    {"DEBUGMONITORTOKEN", D3DRS_DEBUGMONITORTOKEN, Table(DebugMonitorTokens)},
    {"POINTSIZEMAX", D3DRS_POINTSIZE_MAX, kFloat},
    {"INDEXEDVERTEXBLENDENABLE", D3DRS_INDEXEDVERTEXBLENDENABLE, kBoolean},
    {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE, kNumber},
    {"TWEENFACTOR", D3DRS_TWEENFACTOR, kFloat},
    {"BLENDOP", D3DRS_BLENDOP, Table(BlendOperations)},
    {"DEPTHBIAS", D3DRS_DEPTHBIAS, kFloat},
};

// Deriving the names from the list keeps them in step with the value rules. The map also sorts
// them, which gives error messages their order.
NameTable NamesOf(const std::vector<State>& states)
{
    NameTable table;
    for (const State& state : states)
        table.emplace(state.name, state.value);
    return table;
}

// The static table is filled on the first call, and the reference stays valid afterwards. The same
// holds for the sampler and render state tables below.
const NameTable& TextureStageStateNames()
{
    static const NameTable table = NamesOf(kTextureStageStates);
    return table;
}

const NameTable& SamplerStateNames()
{
    static const NameTable table = NamesOf(kSamplerStates);
    return table;
}

const NameTable& RenderStateNames()
{
    static const NameTable table = NamesOf(kRenderStates);
    return table;
}

// Leaves value alone when it returns false. Text after the leading number is ignored, and leading
// white space is skipped.
bool ReadNumber(const std::string& text, uint32_t& value)
{
    long long number = 0;
    unsigned hex = 0;
    // Reading 64 bits lets a colour such as 0xFF000000 through, which is too large for a signed
    // 32-bit integer. The %i conversion picks the base from the prefix: "16" and "0x10" both give
    // 16, and "010" is octal and gives 8.
    if (sscanf(text.c_str(), "%lli", &number) == 1)
    {
        // Keeps the low 32 bits, so "-1" becomes 0xFFFFFFFF, a mask with every bit set.
        value = uint32_t(number);
        return true;
    }
    if (sscanf(text.c_str(), "0x%x", &hex) == 1)
    {
        value = hex;
        return true;
    }
    return false;
}

bool EqualsIgnoringCase(const std::string& text, const char* word)
{
    return _stricmp(text.c_str(), word) == 0;
}

// Reads the text by one rule. On success expected is left untouched; on failure it describes what
// is accepted and the result is 0. The caller has to look at expected, because FALSE, the number 0
// and the float 0 give 0 as well.
uint32_t ApplyRule(const ValueRule& rule, const std::string& text, std::string& expected)
{
    uint32_t value = 0;
    switch (rule.rule)
    {
    case Rule::Table:
        // The lookup reports failure itself, by listing the table's names in expected.
        return LookupNameTable(rule.table(), text, expected);
    case Rule::Boolean:
        // A valid FALSE returns with expected still empty, which sets it apart from the failure
        // below.
        if (EqualsIgnoringCase(text, "FALSE"))
            return 0;
        if (EqualsIgnoringCase(text, "TRUE"))
            return 1;
        expected = "TRUE or FALSE";
        return 0;
    case Rule::Number:
        if (ReadNumber(text, value))
            return value;
        expected = "dec or hex number";
        return 0;
    case Rule::Float:
    {
        float number = 0;
        // A sscanf count other than 1 covers both empty text and text that starts with no number.
        if (sscanf(text.c_str(), "%f", &number) != 1)
        {
            expected = "float number";
            return 0;
        }
        // Direct3D takes float states through a 32-bit integer parameter, so the bits are copied
        // and the number is not converted: "1.0" gives 0x3F800000, where a cast would give 1.
        memcpy(&value, &number, sizeof(value));
        return value;
    }
    case Rule::CoordIndex:
    {
        // Numbers come first, since the usual value is a plain coordinate set index such as 0 or
        // 1. A generation mode combined with an index can be given as a number too: 65537 is
        // 0x10000 for CAMERASPACENORMAL plus index 1.
        if (ReadNumber(text, value))
            return value;
        // The names go into a local string so that the words about numbers can stand in front of
        // them. If it stays empty, the lookup succeeded and expected must stay as it was.
        std::string names;
        value = LookupNameTable(CoordinateGeneration(), text, names);
        if (!names.empty())
            expected = "Dec or Hex number or " + names;
        return value;
    }
    }
    // Each case above returns, so this is reached only by a value outside the enumeration.
    return 0;
}

// Searches the list by number for the state's rule. The state should come from the name parser of
// the same list: a number without a row gives 0 and leaves expected unchanged, so it looks just
// like a value that was read as 0.
uint32_t ParseValue(const std::vector<State>& states, uint32_t state, const std::string& text,
                    std::string& expected)
{
    for (const State& entry : states)
        if (entry.value == state)
            return ApplyRule(entry.rule, text, expected);
    return 0;
}

// The table's names in ascending byte order, joined by ", ".
std::string JoinNames(const NameTable& table)
{
    std::string names;
    // The separator goes before each name but the first, so none trails. The cull modes come out
    // as "CCW, CW, NONE".
    for (const auto& entry : table)
        names += (names.empty() ? "" : ", ") + entry.first;
    return names;
}

} // namespace

// Test expected, not the result, for failure: several tables hold 0 as a real value, such as
// DIFFUSE among the texture arguments and NONE among the filters.
uint32_t LookupNameTable(const NameTable& table, const std::string& name, std::string& expected)
{
    std::string key = name;
    // Changing just a to z keeps the result independent of the locale; digits, "|" and other bytes
    // must match exactly.
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    const auto found = table.find(key);
    if (found != table.end())
        return found->second;
    // Appends, so a string that was not empty on entry keeps its text in front of the names and no
    // longer shows whether this lookup failed.
    expected += JoinNames(table);
    return 0;
}

// The number it returns belongs with ParseTextureStageStateValue.
uint32_t ParseTextureStageStateName(const std::string& text, std::string& expected)
{
    return LookupNameTable(TextureStageStateNames(), text, expected);
}

// Addressing and filter states are found here and not among the texture stage states, following
// Direct3D 9's split between the two.
uint32_t ParseSamplerStateName(const std::string& text, std::string& expected)
{
    return LookupNameTable(SamplerStateNames(), text, expected);
}

uint32_t ParseRenderStateName(const std::string& text, std::string& expected)
{
    return LookupNameTable(RenderStateNames(), text, expected);
}

// Transforms have names but no value rules, so their table stands alone and no State list backs
// it. "texture3" gives 19, as TEXTURE0 is 16; world matrices have no name here.
uint32_t ParseTransformName(const std::string& text, std::string& expected)
{
    return LookupNameTable(Transforms(), text, expected);
}

// For COLOROP, "modulate" gives D3DTOP_MODULATE, which is 4.
uint32_t ParseTextureStageStateValue(uint32_t state, const std::string& text, std::string& expected)
{
    return ParseValue(kTextureStageStates, state, text, expected);
}

// For MAGFILTER, number 5, "Linear" is looked up among the filters and gives 2.
uint32_t ParseSamplerStateValue(uint32_t state, const std::string& text, std::string& expected)
{
    return ParseValue(kSamplerStates, state, text, expected);
}

// For ALPHAFUNC, "GreaterEqual" gives 7; for ALPHAREF, whose rule is a number, the same text gives
// 0 and fills expected.
uint32_t ParseRenderStateValue(uint32_t state, const std::string& text, std::string& expected)
{
    return ParseValue(kRenderStates, state, text, expected);
}
