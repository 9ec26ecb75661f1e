// Passes and techniques on the real device: what Apply sets and in which order, the stage that
// ends the cascade, shader alternatives, constant uploads per type, technique copies, and the
// variables that per-frame writers keep.
#include "Effects/Technique.h"
#include "Effects/TechniqueVariables.h"
#include "Graphics/GraphicsTest.h"
#include "ShaderFixtures.h"
#include "Utils/MainLogCount.h"
#include "Utils/TuningControl.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{

// Runs passes and techniques against a recording device with a real one behind it. Counts come
// from the record (m_Device), resulting state comes from the real device (Real()). Tests follow
// one order: put a state at a value Apply must change, call Forget so that earlier calls are not
// counted, Apply, then compare. DrawPoint stands between Apply and each read of a render, stage or
// transform state, so those assertions speak of what a draw sees; pixel shaders and constants are
// read straight after Apply.
class PassTest : public CGraphicsTest
{
protected:
    IDirect3DDevice9* Real() const { return m_TestDevice.Device(); }

    DWORD RealStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
    {
        // The call's result is not looked at, so the start value matters: if the query fails, this
        // number stays and matches none of the expected states, where a zero would pass for FALSE.
        DWORD value = 0xDEADBEEF;
        Real()->GetTextureStageState(stage, type, &value);
        return value;
    }

    ComPtr<IDirect3DPixelShader9> CurrentPixelShader() const
    {
        // GetPixelShader hands out a counted reference, which the ComPtr takes over and releases.
        // With no shader set the pointer stays null, which the tests read as false.
        ComPtr<IDirect3DPixelShader9> shader;
        Real()->GetPixelShader(&shader);
        return shader;
    }

    ComPtr<IDirect3DVertexShader9> CurrentVertexShader() const
    {
        ComPtr<IDirect3DVertexShader9> shader;
        Real()->GetVertexShader(&shader);
        return shader;
    }

    D3DXVECTOR4 VertexConstant(UINT reg) const
    {
        // Starts at the same -1 with which the constants test fills the registers, so a register
        // that no upload reached compares equal to (-1, -1, -1, -1).
        D3DXVECTOR4 value(-1, -1, -1, -1);
        Real()->GetVertexShaderConstantF(reg, value, 1);
        return value;
    }

    // A vertex alternative, so that the pass uploads its vertex constants.
    void AddVertexShader(Pass& pass)
    {
        // Kept in members because AddVertexShader takes raw pointers and the tests later compare
        // the device's shader and declaration with these same objects.
        m_VertexShader = PassThroughVertexShader(Real());
        m_Declaration = PositionDeclaration(Real());
        // A failed ASSERT returns from this helper alone: the calling test goes on with a pass
        // that has no vertex alternative.
        ASSERT_TRUE(m_VertexShader && m_Declaration);
        pass.AddVertexShader(m_VertexShader.Get(), m_Declaration.Get(), nullptr, 0);
    }

    ComPtr<IDirect3DVertexShader9> m_VertexShader;
    ComPtr<IDirect3DVertexDeclaration9> m_Declaration;
};

// The variable is shared: the binding and the test hold the same object, so a value set after the
// binding was added still reaches the next Apply. Until its first write it has no kind.
EffectVariablePtr Variable(const std::string& name)
{
    return std::make_shared<EffectVariable>(name, "Test");
}

} // namespace

TEST_F(PassTest, RenderStatesOnlyDisableStageZeroAndSetNoPixelShader)
{
    Pass pass;
    pass.AddRenderState(D3DRS_ZWRITEENABLE, FALSE, nullptr);
    // Gives stage 0 a working operation first, so that the D3DTOP_DISABLE read below can only come
    // from Apply.
    m_Manager->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_Device->Forget();

    pass.Apply();
    DrawPoint(m_Device.get());
    EXPECT_EQ(RealRenderState(D3DRS_ZWRITEENABLE), DWORD(FALSE));
    EXPECT_EQ(RealStageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(RealStageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_DISABLE));
    // Stage 0's texture and the pixel shader are each set exactly once even though the pass names
    // neither; the pixel shader is set to null. The vertex side gets no call at all, which lets a
    // mesh keep the format it set before Apply.
    EXPECT_EQ(m_Device->Count("SetTexture", 0), 1u);
    EXPECT_EQ(m_Device->Count("SetPixelShader"), 1u);
    EXPECT_FALSE(CurrentPixelShader());
    EXPECT_EQ(m_Device->Count("SetVertexShader"), 0u);
    EXPECT_EQ(m_Device->Count("SetVertexDeclaration"), 0u);
}

TEST_F(PassTest, TheStageAfterTheHighestUsedOneIsDisabled)
{
    struct Case
    {
        std::vector<int> textureStages;
        std::vector<int> samplers;
        // As -1 equals no stage from 0 to 7, such a case expects D3DTOP_MODULATE on all eight.
        int disabled; // -1: none
    };
    // The disabled stage is one past the highest index found among textures and samplers together.
    // Texture 1 with sampler 0 gives 2; sampler 3 alone gives 4; an empty pass gives 0; texture 7
    // would give 8, which is past the last stage, so nothing is disabled.
    const Case cases[] = {
        {{0, 1}, {}, 2}, {{}, {3}, 4}, {{1}, {0}, 2}, {{7}, {}, -1}, {{}, {}, 0},
    };
    for (const Case& test : cases)
    {
        Pass pass;
        // A texture binding without a variable still counts its stage as used.
        for (int stage : test.textureStages)
            pass.AddTexture(stage, nullptr);
        for (int sampler : test.samplers)
            pass.AddSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, nullptr);
        // Done anew for each case, since the case before may have left one stage disabled.
        for (DWORD stage = 0; stage < 8; ++stage)
            m_Manager->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);

        pass.Apply();
        DrawPoint(m_Device.get());
        for (int stage = 0; stage < 8; ++stage)
            EXPECT_EQ(RealStageState(stage, D3DTSS_COLOROP),
                      DWORD(stage == test.disabled ? D3DTOP_DISABLE : D3DTOP_MODULATE))
                << "stage " << stage << ", disabled " << test.disabled;
    }
}

TEST_F(PassTest, BindingsReadTheVariablesCurrentValuesInListOrder)
{
    EffectVariablePtr cull = Variable("Cull");
    EffectVariablePtr vectorFirst = Variable("VectorFirst");
    // The first typed write settles a variable's kind. The dword written next is dropped, and the
    // render state bound to this vector gets 0, not D3DCULL_CW.
    vectorFirst->SetVector(1, 2, 3, 4);
    vectorFirst->SetDword(D3DCULL_CW); // ignored: the variable is a vector
    // Never written, and bound both as a texture and as a transform: Apply then sets a null
    // texture and the identity matrix instead of skipping the binding.
    EffectVariablePtr untouched = Variable("Untouched");

    Pass pass;
    pass.AddRenderState(D3DRS_CULLMODE, 0, cull);
    pass.AddRenderState(D3DRS_ALPHAREF, 0x11, nullptr);
    pass.AddRenderState(D3DRS_ALPHAREF, 0x22, nullptr); // the later binding wins
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, vectorFirst);
    pass.AddTexture(0, untouched);
    pass.AddTransform(D3DTS_TEXTURE0, untouched);

    // Written after the binding was added: Apply reads the variable when it runs, not when the
    // pass is built.
    cull->SetDword(D3DCULL_CCW);
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 3, 3, 3);
    // A scale of 3 is in place beforehand, so reading the identity back proves that the transform
    // was written and not just left alone.
    m_Manager->SetTransform(D3DTS_TEXTURE0, scale);
    pass.Apply();
    DrawPoint(m_Device.get());
    EXPECT_EQ(RealRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(RealRenderState(D3DRS_ALPHAREF), 0x22u);
    EXPECT_EQ(RealRenderState(D3DRS_TEXTUREFACTOR), 0u);
    D3DMATRIX transform;
    Real()->GetTransform(D3DTS_TEXTURE0, &transform);
    EXPECT_EQ(D3DXMATRIX(transform), D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    ComPtr<IDirect3DBaseTexture9> texture;
    Real()->GetTexture(0, &texture);
    EXPECT_FALSE(texture);

    // The same pass, applied again without being rebuilt, must pick up the new value.
    cull->SetDword(D3DCULL_NONE);
    pass.Apply();
    DrawPoint(m_Device.get());
    EXPECT_EQ(RealRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
}

TEST_F(PassTest, FirstMatchingPixelAlternativeIsDrawnWithTheConstants)
{
    ComPtr<IDirect3DPixelShader9> selected = ConstantPixelShader(Real(), 0);
    ComPtr<IDirect3DPixelShader9> fallback = ConstantPixelShader(Real(), 1);
    ASSERT_TRUE(selected && fallback);
    EffectVariablePtr selector = Variable("V");
    EffectVariablePtr colour = Variable("Colour");

    Pass pass;
    pass.AddPixelShaderConstant(2, ShaderConstantType::Float4, colour, 1);
    // Alternatives are tried in the order they were added. This one matches when the selector
    // equals 3; the next has no selector and so matches whatever is left. Added the other way
    // round, the fallback would hide this one.
    pass.AddPixelShader(selected.Get(), selector, 3);
    pass.AddPixelShader(fallback.Get(), nullptr, 0);

    struct Case
    {
        uint32_t value;
        IDirect3DPixelShader9* expected;
    };
    // Selector 3 draws with the first shader, 5 falls through to the second. The colour's second
    // component follows the selector, so the upload of one round cannot pass for that of the
    // other.
    for (const Case& test : {Case{3, selected.Get()}, Case{5, fallback.Get()}})
    {
        selector->SetDword(test.value);
        colour->SetVector(0.25f, float(test.value), 0, 1);
        // Clears the record in each round, so that the count of one upload to register 2 holds per
        // Apply.
        m_Device->Forget();
        pass.Apply();
        EXPECT_EQ(CurrentPixelShader().Get(), test.expected) << "selector " << test.value;
        D3DXVECTOR4 uploaded;
        Real()->GetPixelShaderConstantF(2, uploaded, 1);
        EXPECT_EQ(uploaded, D3DXVECTOR4(0.25f, float(test.value), 0, 1));
        EXPECT_EQ(m_Device->Count("SetPixelShaderConstantF", 2), 1u);
    }

    // No alternative matches: no pixel shader, no constants.
    Pass conditioned;
    conditioned.AddPixelShaderConstant(2, ShaderConstantType::Float4, colour, 1);
    // The selector still holds 5 from the loop's last round, so 99 does not match, and this pass
    // has no fallback.
    conditioned.AddPixelShader(selected.Get(), selector, 99);
    m_Device->Forget();
    conditioned.Apply();
    EXPECT_FALSE(CurrentPixelShader());
    EXPECT_EQ(m_Device->Count("SetPixelShaderConstantF"), 0u);
}

TEST_F(PassTest, VertexAlternativeSetsShaderDeclarationAndResetsCoordinateStates)
{
    Pass pass;
    // Values that the vertex alternative must override: the reset has to come after the pass's own
    // stage states, or stage 1 would still read 5 below.
    pass.AddTextureStageState(1, D3DTSS_TEXCOORDINDEX, 5, nullptr);
    pass.AddTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2, nullptr);
    AddVertexShader(pass);
    pass.Apply();
    DrawPoint(m_Device.get());
    EXPECT_EQ(CurrentVertexShader().Get(), m_VertexShader.Get());
    ComPtr<IDirect3DVertexDeclaration9> declaration;
    Real()->GetVertexDeclaration(&declaration);
    EXPECT_EQ(declaration.Get(), m_Declaration.Get());
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        // All eight stages are reset, including those the pass never names: each takes its own
        // index as coordinate set and has its texture transform off.
        EXPECT_EQ(RealStageState(stage, D3DTSS_TEXCOORDINDEX), stage);
        EXPECT_EQ(RealStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS), DWORD(D3DTTFF_DISABLE));
    }

    // Without a matching vertex alternative the vertex set-up stays as it was.
    Pass noVertex;
    noVertex.AddTextureStageState(1, D3DTSS_TEXCOORDINDEX, 5, nullptr);
    m_Device->Forget();
    noVertex.Apply();
    DrawPoint(m_Device.get());
    EXPECT_EQ(RealStageState(1, D3DTSS_TEXCOORDINDEX), 5u);
    // The shader of the pass applied before is still set. A pass without a vertex alternative does
    // not clear it, so whoever draws next with the fixed pipeline must set the vertex shader to
    // null first.
    EXPECT_EQ(CurrentVertexShader().Get(), m_VertexShader.Get());
    EXPECT_EQ(m_Device->Count("SetVertexShaderConstantF"), 0u);
}

TEST_F(PassTest, ConstantsUploadThePartOfTheVariableTheirTypeNames)
{
    D3DXVECTOR4 values[3] = {D3DXVECTOR4(1, 2, 3, 4), D3DXVECTOR4(5, 6, 7, 8), D3DXVECTOR4(9, 10, 11, 12)};
    D3DXMATRIX matrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);

    EffectVariablePtr vector = Variable("Vector");
    vector->SetVector(0.5f, 1.5f, 2.5f, 3.5f);
    EffectVariablePtr transform = Variable("Matrix");
    transform->SetMatrix(matrix);
    EffectVariablePtr bones = Variable("Bones");
    // Declared as a matrix array but given no matrices, so its binding at register 5 has nothing
    // to upload, although it asks for 2.
    bones->DeclareMatrixArray();
    EffectVariablePtr rows = Variable("Rows");
    // Room for six vectors, of which three are filled. The binding also allows 6, yet only
    // registers 20 to 22 are written: the filled count limits the upload, and register 23 keeps
    // its -1.
    rows->SetCapacity(6);
    rows->SetVectorArray(values, 3);
    EffectVariablePtr lights = Variable("Lights");
    lights->SetCapacity(3);
    lights->SetVectorArray(values, 3);
    EffectVariable literal;
    literal.SetVector(7, 7, 7, 7);

    Pass pass;
    pass.AddVertexShaderConstant(0, ShaderConstantType::Float4, vector, 1);
    pass.AddVertexShaderConstant(1, ShaderConstantType::Matrix, transform, 1);
    pass.AddVertexShaderConstant(5, ShaderConstantType::MatrixArray, bones, 2);
    pass.AddVertexShaderConstant(20, ShaderConstantType::MatrixArray4x3, rows, 6);
    pass.AddVertexShaderConstant(30, ShaderConstantType::Float4Array, lights, 3);
    pass.AddLiteralVertexShaderConstant(40, ShaderConstantType::Float4, literal);
    AddVertexShader(pass);
    // Goes to the real device directly, so these writes stay out of the record. Registers 0 to 43
    // cover all bindings, the highest being 40, and the gaps between them where an upload that is
    // too long would show.
    for (UINT reg = 0; reg < 44; ++reg)
        Real()->SetVertexShaderConstantF(reg, D3DXVECTOR4(-1, -1, -1, -1), 1);

    pass.Apply();
    EXPECT_EQ(VertexConstant(0), D3DXVECTOR4(0.5f, 1.5f, 2.5f, 3.5f));
    // Rows go up as they lie in memory, without transposing: register 1 gets 1, 2, 3, 4 and
    // register 2 gets 5, 6, 7, 8.
    for (UINT row = 0; row < 4; ++row)
        EXPECT_EQ(VertexConstant(1 + row), D3DXVECTOR4(matrix.m[row]));
    EXPECT_EQ(VertexConstant(5), D3DXVECTOR4(-1, -1, -1, -1)); // no matrices: nothing uploaded
    EXPECT_EQ(m_Device->Count("SetVertexShaderConstantF", 5), 0u);
    for (UINT i = 0; i < 3; ++i)
    {
        EXPECT_EQ(VertexConstant(20 + i), values[i]);
        EXPECT_EQ(VertexConstant(30 + i), values[i]);
    }
    EXPECT_EQ(VertexConstant(23), D3DXVECTOR4(-1, -1, -1, -1));
    EXPECT_EQ(VertexConstant(33), D3DXVECTOR4(-1, -1, -1, -1));
    EXPECT_EQ(VertexConstant(40), D3DXVECTOR4(7, 7, 7, 7));
}

TEST(PassStreams, SemanticsSetTheirFlagsByExactName)
{
    struct Case
    {
        std::vector<std::string> semantics;
        uint8_t flags;
    };
    // Tangent adds 0x08, and Normal, TexCoord and Binormal together give 0x16. A name that is not
    // matched exactly counts as 0x01, the same flag as Position: "Color" alone gives 0x01, and
    // "tangent" beside "Position" adds nothing new. An empty list sets no flag.
    const Case cases[] = {
        {{"Position", "Tangent"}, 0x09},
        {{"Position", "tangent"}, 0x01},
        {{"Normal", "TexCoord", "Binormal"}, 0x16},
        {{"Color"}, 0x01},
        {{"Texcoord"}, 0x01},
        {{}, 0x00},
    };
    for (const Case& test : cases)
    {
        Pass pass;
        pass.SetStreamUsage(test.semantics);
        EXPECT_EQ(pass.GetStreamUsage(), test.flags);
        pass.SetStreamUsage({}); // flags are never cleared by a later call
        EXPECT_EQ(pass.GetStreamUsage(), test.flags);
    }
    Pass pass;
    pass.SetStreamUsage({"Tangent"});
    EXPECT_TRUE(pass.UsesStream(StreamTangent));
    // Clear does take the flags away, unlike a further SetStreamUsage.
    pass.Clear();
    EXPECT_EQ(pass.GetStreamUsage(), 0);
}

// The technique answers for its passes' streams on every draw: the answer follows each way its
// passes change.
TEST_F(PassTest, TechniqueStreamUsageFollowsItsPasses)
{
    Pass tangent, plain;
    tangent.SetStreamUsage({"Position", "Tangent"});
    plain.SetStreamUsage({"Position", "Normal"});

    Technique technique;
    technique.AddPass(plain);
    EXPECT_FALSE(technique.UsesStream(StreamTangent));
    EXPECT_TRUE(technique.UsesStream(StreamNormal));
    // The technique's answer is the union over its passes: one pass with tangents is enough.
    technique.AddPass(tangent);
    EXPECT_TRUE(technique.UsesStream(StreamTangent));

    Technique copy(technique);
    EXPECT_TRUE(copy.UsesStream(StreamTangent));

    Technique replaced;
    replaced.AddPass(plain);
    // Assign replaces the passes and does not merge them, so the tangent flag goes with the old
    // ones. The assignment operator below must do the same.
    technique.Assign(replaced);
    EXPECT_FALSE(technique.UsesStream(StreamTangent));
    copy = replaced;
    EXPECT_FALSE(copy.UsesStream(StreamTangent));

    // Gives the technique a tangent pass first, so that Clear has a flag to drop.
    replaced.AddPass(tangent);
    replaced.Clear();
    EXPECT_FALSE(replaced.UsesStream(StreamTangent));
    EXPECT_FALSE(replaced.UsesStream(StreamPosition));
}

TEST_F(PassTest, TechniqueCopiesOwnTheirNamedVariablesAndKeepTheLiterals)
{
    Technique source;
    source.SetEffectName("Effect");
    source.RegisterVariable("Factor", 0, {"Red", "", "", ""});
    // A second registration of a known name keeps the first parameter names, so "Other" and
    // "Green" are ignored, but adds pass 1 to the variable's usage.
    source.RegisterVariable("Factor", 1, {"Other", "Green", "", ""});
    Pass pass;
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, source.GetVariable("Factor"));
    pass.AddRenderState(D3DRS_ZENABLE, D3DZB_TRUE, nullptr);
    source.AddPass(pass);
    source.AddPass(pass);
    // Written after both passes were added: their bindings refer to the technique's own variable
    // object.
    source.GetVariable("Factor")->SetDword(0x10);

    EXPECT_EQ(source.GetVariables().at("Factor").params, (TuningParamNames{"Red", "", "", ""}));
    EXPECT_EQ(source.GetVariableUsage().at("Factor"), (std::set<int32_t>{0, 1}));
    EXPECT_EQ(source.GetVariable("Factor")->GetEffectName(), "Effect");

    Technique copy(source);
    copy.GetVariable("Factor")->SetDword(0x20); // fixed kind: same write rule in the copy
    EXPECT_EQ(source.GetVariable("Factor")->GetDword(), 0x10u);
    EXPECT_EQ(copy.GetVariable("Factor")->GetDword(), 0x20u);
    // Copying must point the bindings at the copy's variables. If they still pointed at the
    // source's, writing 0x20 to the copy would not change what the copy draws.
    EXPECT_EQ(copy.GetPass(1).GetRenderStates()[0].variable, copy.GetVariable("Factor"));
    EXPECT_FALSE(copy.GetPass(0).GetRenderStates()[1].variable);
    EXPECT_EQ(copy.GetPass(0).GetRenderStates()[1].literal, uint32_t(D3DZB_TRUE));

    Technique assigned;
    assigned.Assign(source);
    // Assigning a technique to itself must leave its variables intact; the kind checked below
    // would be lost if the table were emptied first.
    assigned.Assign(assigned);
    assigned.SetVectorVariable("Factor", 1, 1, 1, 1); // a dword: the vector write is dropped
    EXPECT_EQ(assigned.GetVariable("Factor")->GetKind(), TVDWORD);

    copy.ApplyPass(1);
    DrawPoint(m_Device.get());
    EXPECT_EQ(RealRenderState(D3DRS_TEXTUREFACTOR), 0x20u);
    source.ApplyPass(0);
    DrawPoint(m_Device.get());
    EXPECT_EQ(RealRenderState(D3DRS_TEXTUREFACTOR), 0x10u);
    m_Device->Forget();
    // The passes are 0 and 1, so -1 and 2 lie just outside on either side. Both calls are ignored
    // without touching the device.
    source.ApplyPass(-1);
    source.ApplyPass(2);
    DrawPoint(m_Device.get());
    EXPECT_EQ(m_Device->Count("SetRenderState"), 0u);
    EXPECT_EQ(m_Device->Count("SetPixelShader"), 0u);
}

// Per-frame writers ask for the same missing name every frame: each technique (every material
// draws with its own copy) logs it once, and a new copy logs it afresh.
TEST(Technique, AMissingVariableIsLoggedOncePerTechnique)
{
    Technique effect;
    effect.SetEffectName("DM.MatDiffMix_SunRay");
    effect.RegisterVariable("opacity", 0);
    Technique leaf(effect), stem(effect);
    // Remembers where the log ends, so that only lines written from here on are counted.
    const size_t mark = g_MainLog.GetText().size();
    leaf.SetVectorVariable("opacity", 0.25f, 0, 0, 0);
    EXPECT_EQ(D3DXVECTOR4(0.25f, 0, 0, 0), leaf.GetVariable("opacity")->GetVector());
    EXPECT_EQ(TVVector, leaf.GetVariable("opacity")->GetKind()) << "an undefined variable becomes a vector";
    // Six misses in all, three by a vector write to one copy and three by a lookup in the other,
    // yet only two lines: both ways of asking share the technique's record of names already
    // reported.
    for (int frame = 0; frame < 3; ++frame)
    {
        leaf.SetVectorVariable("waveDirx", 1, 2, 3, 4);
        EXPECT_EQ(nullptr, stem.FindVariable("waveDirx"));
    }
    const std::string line = "Error: Can't find variable \"waveDirx\" in effect \"DM.MatDiffMix_SunRay\"\n";
    EXPECT_EQ(2u, CountInMainLog(line, mark)) << "once for each of the two techniques";
    leaf = effect;
    leaf.SetVectorVariable("waveDirx", 1, 2, 3, 4);
    EXPECT_EQ(3u, CountInMainLog(line, mark)) << "the new copy's first miss";
}

// Users that keep pointers to a technique's variables ask again when the stamp changes.
TEST(Technique, TheVariablesStampChangesExactlyWithTheTableOfVariables)
{
    Technique technique;
    technique.RegisterVariable("Tint", 0);
    uint64_t stamp = technique.GetVariablesStamp();
    // Takes the new stamp after each step, so that each one is compared with the step just before
    // it and not with the start.
    const auto changes = [&](const char* what, bool expected, const std::function<void()>& change)
    {
        change();
        EXPECT_EQ(expected, technique.GetVariablesStamp() != stamp) << what;
        stamp = technique.GetVariablesStamp();
    };
    changes("a value written", false, [&] { technique.SetVectorVariable("Tint", 1, 2, 3, 4); });
    changes("a name found", false, [&] { technique.FindVariable("Tint"); });
    changes("a known name registered again", false, [&] { technique.RegisterVariable("Tint", 1); });
    changes("a name registered", true, [&] { technique.RegisterVariable("Glow", 0); });
    // GetVariable creates a name that is not in the table, and so changes the stamp; FindVariable
    // does not.
    changes("a variable made on request", true, [&] { technique.GetVariable("Unused"); });
    changes("a copy assigned", true, [&] { technique = Technique(technique); });
    changes("the table cleared", true, [&] { technique.Clear(); });
    const Technique copy(technique), other;
    // All three techniques are empty here and still differ in stamp: it identifies one technique's
    // table and is not computed from the contents.
    EXPECT_NE(copy.GetVariablesStamp(), technique.GetVariablesStamp()) << "a copy has variables of its own";
    EXPECT_NE(other.GetVariablesStamp(), technique.GetVariablesStamp());
}

TEST(Technique, KeptVariablesAreLookedUpAgainForAnotherTechniqueOrTable)
{
    static const char* const kNames[] = {"Tint", "Missing"};
    Technique technique;
    technique.SetEffectName("Glow");
    technique.RegisterVariable("Tint", 0);
    CTechniqueVariables<2> kept;
    const size_t mark = g_MainLog.GetText().size();
    const CTechniqueVariables<2>::Variables first = kept.Of(technique, kNames);
    EXPECT_EQ(technique.FindVariable("Tint"), first[0]);
    EXPECT_EQ(nullptr, first[1]);
    const EffectVariablePtr old = technique.GetVariable("Tint"); // its place is not taken again
    // The technique's address stays the same while its variables are replaced, so kept pointers
    // cannot be checked by address alone. Holding the old variable keeps its memory occupied;
    // otherwise a new one could be allocated there and the inequality below could fail by chance.
    technique = Technique(technique); // at the same place, with variables of its own
    EXPECT_EQ(technique.FindVariable("Tint"), kept.Of(technique, kNames)[0]);
    EXPECT_NE(old.get(), kept.Of(technique, kNames)[0]);
    const Technique other(technique);
    // The expected pointer is read from the table itself. The cast is needed because Of does not
    // accept a const technique.
    EXPECT_EQ(other.GetVariables().at("Tint").variable.get(),
              kept.Of(const_cast<Technique&>(other), kNames)[0]);
    // Four calls to Of give three lines: one for the first table, one for the two calls after the
    // assignment, one for the other technique.
    EXPECT_EQ(3u, CountInMainLog("Error: Can't find variable \"Missing\" in effect \"Glow\"\n", mark))
        << "once for each technique";

    static const char* const kWaves[] = {"waveDirx", "Tint"};
    CTechniqueVariables<2> waves;
    // The first name decides for the whole set: with "waveDirx" absent, "Tint" comes back null too
    // although it is registered, and the absence is not logged.
    EXPECT_EQ(nullptr, waves.OfOptionalSet(technique, kWaves)[1]) << "a set without its first name";
    EXPECT_EQ(0u, CountInMainLog("Error: Can't find variable \"waveDirx\" in effect \"Glow\"\n", mark));
}

TEST(Technique, VectorWritesByNameAndComponent)
{
    Technique technique;
    technique.SetEffectName("Glow");
    technique.RegisterVariable("Tint", 0);
    technique.GetVariable("Unused"); // in the table, referred to by no pass

    const size_t mark = g_MainLog.GetText().size();
    // A write to an unknown name is logged and dropped; it does not add the name to the table.
    technique.SetVectorVariable("Missing", 1, 2, 3, 4);
    EXPECT_NE(
        g_MainLog.GetText().substr(mark).find("Error: Can't find variable \"Missing\" in effect \"Glow\"\n"),
        std::string::npos);
    EXPECT_EQ(technique.GetVariables().count("Missing"), 0u);

    technique.SetVectorVariable("Tint", 1, 2, 3, 4);
    // Components count from 0, so 2 is z: (1, 2, 3, 4) becomes (1, 2, 9, 4), and the writes at 4
    // and -1 leave it so.
    technique.SetVariableComponent("Tint", 2, 9);
    technique.SetVariableComponent("Tint", 4, 5); // outside x to w: ignored
    technique.SetVariableComponent("Tint", -1, 5);
    technique.SetVariableComponent("Unused", 0, 5);
    EXPECT_EQ(technique.GetVariable("Tint")->GetVector(), D3DXVECTOR4(1, 2, 9, 4));
    EXPECT_EQ(technique.GetVariable("Unused")->GetKind(), TVUndefined);
    // Being in the table is not being used: only RegisterVariable ties a name to a pass.
    EXPECT_FALSE(technique.IsVariableUsed("Unused"));
}

TEST(Technique, RegisterTuningCreatesMissingValuesAndWritesTheCurrentOnes)
{
    TuningControl tuning;
    *tuning.GetValuePointer("Materials.Bark.Gloss", 0) = 0.75f;
    Technique technique;
    // The position of a parameter name is the component it feeds: "Gloss" goes to x, "Strength" to
    // w.
    technique.RegisterVariable("Shine", 0, {"Gloss", "", "", "Strength"});

    // The prefix is joined directly to each name, hence its closing dot: "Materials.Bark." and
    // "Gloss" find the 0.75 set above. "Strength" does not exist yet, so it is created and reads
    // as 0, which gives (0.75, 0, 0, 0).
    technique.RegisterTuning(tuning, "Materials.Bark.");
    EXPECT_TRUE(tuning.Exists("Materials.Bark.Strength"));
    EXPECT_EQ(technique.GetVariable("Shine")->GetVector(), D3DXVECTOR4(0.75f, 0, 0, 0));

    *tuning.GetValuePointer("Materials.Bark.Gloss", 0) = 0.5f;
    tuning.NotifyAll(); // no binding: the variable keeps what it got
    EXPECT_EQ(technique.GetVariable("Shine")->GetVector().x, 0.75f);
}
