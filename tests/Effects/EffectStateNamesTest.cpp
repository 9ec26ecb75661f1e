// State names and literal values of effect texts: one table of texts, numbers and the
// expected-texts of rejected ones.
#include "Effects/EffectStateNames.h"

#include <d3d9.h>
#include <gtest/gtest.h>

namespace
{
// Picks which parser a row goes through. The Name kinds turn a text into a state number, while the
// Value kinds turn a text into a value of the state given in the same row, since the same text can
// be valid for one state and rejected for another.
enum class Kind
{
    StageStateName,
    SamplerStateName,
    RenderStateName,
    TransformName,
    StageStateValue,
    SamplerStateValue,
    RenderStateValue,
};

struct Case
{
    Kind kind;
    uint32_t state; // for the value kinds
    const char* text;
    // Rejected texts give 0 here. States that hold a float carry its IEEE single-precision bits,
    // so "0.3" is listed as 0x3E99999A.
    uint32_t value;
    // Has three forms: an empty string demands that no text is written, a non-empty one must match
    // exactly, and nullptr demands only that some text is written.
    const char* expected; // empty when accepted
};

// Hands the row to the parser of its kind and returns that parser's number. The parser reports a
// rejection by filling the expected string, which the caller must pass in empty.
uint32_t Parse(const Case& test, std::string& expected)
{
    switch (test.kind)
    {
    case Kind::StageStateName:
        return ParseTextureStageStateName(test.text, expected);
    case Kind::SamplerStateName:
        return ParseSamplerStateName(test.text, expected);
    case Kind::RenderStateName:
        return ParseRenderStateName(test.text, expected);
    case Kind::TransformName:
        return ParseTransformName(test.text, expected);
    case Kind::StageStateValue:
        return ParseTextureStageStateValue(test.state, test.text, expected);
    case Kind::SamplerStateValue:
        return ParseSamplerStateValue(test.state, test.text, expected);
    case Kind::RenderStateValue:
        return ParseRenderStateValue(test.state, test.text, expected);
    }
    // The switch covers every enumerator, so this is reached only by a Kind outside the
    // enumeration and keeps a return on every path.
    return 0;
}

// Compared as a whole string, so the alphabetical order, the separators and the lack of spaces
// around the bar all matter. Any change to the accepted flags has to be repeated here.
const char kFlags[] = "COUNT1, COUNT1|PROJECTED, COUNT2, COUNT2|PROJECTED, COUNT3, COUNT3|PROJECTED, COUNT4, "
                      "COUNT4|PROJECTED, DISABLE, PROJECTED";
// The adjacent literals join into one string, so each piece but the last must end in a comma and a
// space.
const char kStageStates[] =
    "ALPHAARG0, ALPHAARG1, ALPHAARG2, ALPHAOP, BUMPENVLOFFSET, BUMPENVLSCALE, BUMPENVMAT00, "
    "BUMPENVMAT01, BUMPENVMAT10, BUMPENVMAT11, COLORARG0, COLORARG1, COLORARG2, COLOROP, "
    "RESULTARG, TEXCOORDINDEX, TEXTURETRANSFORMFLAGS";
} // namespace

// Uses EXPECT checks, so a failing row doesn't stop the later ones, and the row's text is printed
// to identify it.
TEST(EffectStateNames, TextsGiveTheirNumbersOrWhatWouldBeAccepted)
{
    using K = Kind;
    // Names match in any case, but a stray space makes them fail. Numbers follow C prefixes:
    // "0x10" is 16, "010" is octal 8, and "12abc" gives 12 because reading stops at the first
    // non-digit. "count3|projected" is 3 + 256 = 259, and 0x20001 is the camera-space-position
    // flag 0x20000 with coordinate set 1. A result of 0 alone doesn't mean rejection:
    // D3DDMT_ENABLE is itself 0, so only the expected text tells the two apart.
    const Case cases[] = {
        {K::StageStateName, 0, "colorop", D3DTSS_COLOROP, ""},
        {K::StageStateName, 0, "ColorOp", D3DTSS_COLOROP, ""},
        {K::StageStateName, 0, " COLOROP", 0, kStageStates},
        {K::StageStateValue, D3DTSS_COLOROP, "modulate2x", D3DTOP_MODULATE2X, ""},
        {K::StageStateValue, D3DTSS_COLOROP, "MODULATE_2X", 0, nullptr},
        {K::StageStateValue, D3DTSS_ALPHAOP, "ModulateAlphaAddColor", D3DTOP_MODULATEALPHA_ADDCOLOR, ""},
        {K::StageStateValue, D3DTSS_ALPHAOP, "MODULATEALPHA_ADDCOLOR", 0, nullptr},
        {K::StageStateValue, D3DTSS_COLORARG1, "TEXTURE|COMPLEMENT", 0,
         "CURRENT, DIFFUSE, SELECTMASK, SPECULAR, TEMP, TEXTURE, TFACTOR"},
        {K::StageStateValue, D3DTSS_TEXCOORDINDEX, "2", 2, ""},
        {K::StageStateValue, D3DTSS_TEXCOORDINDEX, "0x10", 16, ""},
        {K::StageStateValue, D3DTSS_TEXCOORDINDEX, "010", 8, ""},
        {K::StageStateValue, D3DTSS_TEXCOORDINDEX, "0x20001", 0x20001, ""},
        {K::StageStateValue, D3DTSS_TEXCOORDINDEX, "CameraSpacePosition", D3DTSS_TCI_CAMERASPACEPOSITION, ""},
        {K::StageStateValue, D3DTSS_TEXCOORDINDEX, "SphereMap", 0,
         "Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, CAMERASPACEREFLECTIONVECTOR"},
        {K::StageStateValue, D3DTSS_TEXTURETRANSFORMFLAGS, "count3|projected", 259, ""},
        {K::StageStateValue, D3DTSS_TEXTURETRANSFORMFLAGS, "COUNT3 | PROJECTED", 0, kFlags},
        {K::StageStateValue, D3DTSS_TEXTURETRANSFORMFLAGS, "3", 0, kFlags},
        {K::StageStateValue, D3DTSS_BUMPENVMAT00, "0.3", 0x3E99999A, ""},
        {K::StageStateValue, D3DTSS_BUMPENVMAT00, "half", 0, "float number"},
        {K::RenderStateValue, D3DRS_DEPTHBIAS, "-0.0001", 0xB8D1B717, ""},
        {K::RenderStateValue, D3DRS_ALPHABLENDENABLE, "TrUe", 1, ""},
        {K::RenderStateValue, D3DRS_ALPHABLENDENABLE, "1", 0, "TRUE or FALSE"},
        {K::RenderStateValue, D3DRS_ZENABLE, "usew", D3DZB_USEW, ""},
        {K::RenderStateValue, D3DRS_ZENABLE, "TRUE", D3DZB_TRUE, ""},
        {K::RenderStateValue, D3DRS_TEXTUREFACTOR, "0x80808080", 0x80808080, ""},
        {K::RenderStateValue, D3DRS_TEXTUREFACTOR, "0xFF808080", 0xFF808080, ""},
        {K::RenderStateValue, D3DRS_ALPHAREF, "12abc", 12, ""},
        {K::RenderStateValue, D3DRS_ALPHAREF, "abc", 0, "dec or hex number"},
        {K::RenderStateValue, D3DRS_CULLMODE, "CCW", D3DCULL_CCW, ""},
        {K::RenderStateValue, D3DRS_CULLMODE, "Back", 0, "CCW, CW, NONE"},
        {K::RenderStateValue, D3DRS_VERTEXBLEND, "0Weights", D3DVBF_0WEIGHTS, ""},
        {K::RenderStateValue, D3DRS_VERTEXBLEND, "Tweening", D3DVBF_TWEENING, ""},
        {K::RenderStateValue, D3DRS_VERTEXBLEND, "4Weights", 0,
         "0WEIGHTS, 1WEIGHTS, 2WEIGHTS, 3WEIGHTS, DISABLE, TWEENING"},
        {K::RenderStateValue, D3DRS_DEBUGMONITORTOKEN, "Enable", D3DDMT_ENABLE, ""},
        {K::RenderStateValue, D3DRS_DEBUGMONITORTOKEN, "Disable", D3DDMT_DISABLE, ""},
        {K::RenderStateValue, D3DRS_SCISSORTESTENABLE, "TRUE", 0, ""}, // not in the tables: 0, no text
        {K::RenderStateName, 0, "PointSizeMin", D3DRS_POINTSIZE_MIN, ""},
        {K::RenderStateName, 0, "ScissorTestEnable", 0, nullptr},
        {K::SamplerStateValue, D3DSAMP_MAGFILTER, "PyramidalQuad", 0, "ANISOTROPIC, LINEAR, NONE, POINT"},
        {K::SamplerStateValue, D3DSAMP_ADDRESSU, "MirrorOnce", D3DTADDRESS_MIRRORONCE, ""},
        {K::SamplerStateName, 0, "SRGBTexture", 0, nullptr},
        {K::TransformName, 0, "texture7", D3DTS_TEXTURE7, ""},
        {K::TransformName, 0, "World", 0,
         "PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, TEXTURE6, TEXTURE7, VIEW"},
    };
    for (const Case& test : cases)
    {
        // Created anew for each row, so the text of one rejected row can't show up in the next
        // accepted one.
        std::string expected;
        // Has to come before the checks below, because this call is what fills the expected
        // string.
        EXPECT_EQ(Parse(test, expected), test.value) << test.text;
        // Tests the pointer and not the length, so rows with an empty string take the exact
        // comparison and prove that nothing was written.
        if (test.expected)
            EXPECT_EQ(expected, test.expected) << test.text;
        else
            EXPECT_FALSE(expected.empty()) << test.text;
    }
}
