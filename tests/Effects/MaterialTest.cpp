// Materials on the real device over the built-in catalogue, with effect files of the test put in
// front: map slots and the alpha merge, the diffuse-mix metadata, copies, per-light passes with
// their depth writes and bias, culling and alpha reference, re-expansion after a coordinate-set
// change, automatic variables, the normalization cube, the fallback pass and broken input; meshes
// drawn with them: tangent frames, lights out of reach switched off, a light map moved to the
// mesh's only coordinate set.
#include "MaterialTestSupport.h"

#include "Scene/GeomObject.h"
#include "Scene/GeometryTestSupport.h"
#include "Scene/Light.h"
#include "Scene/Mesh.h"
#include "Scene/RenderQueue.h"
#include "TempFolder.h"
#include "Utils/DiskStorage.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
// Gives a test a temporary disk folder registered as storage beside the built-in catalogue, plus
// four one-colour images to name in map records. A test writes effect files into m_Disk, builds a
// material with Make or AddMaterial and calls GetEffect, which prepares it: the effect is looked
// up by pattern and present maps, its meta text is expanded and its variables are bound. Apply
// then sets up one pass on the device. Tests set a state, prepare, apply, and read the result from
// the technique, the device manager, the log or a pixel, in that order.
class CMaterialFileTest : public CMaterialTest
{
protected:
    void SetUp() override
    {
        CMaterialTest::SetUp();
        // The storage list is handed the address of a member of this fixture, so TearDown has to
        // take the same address out again before the fixture is destroyed.
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Folder, true);
        // Colours are written as alpha, red, green, blue. Grey is 0x40 of 0xFF, about 0.25, which
        // the light map threshold test relies on. The flat map decodes to a normal of about (0, 0,
        // 1): 0x80 is near zero and 0xFF is one once the range 0 to 1 is stretched to -1 to 1.
        AddImage("red.png", 0xFFFF0000);
        AddImage("grey.png", 0xFF404040);
        AddImage("white.png", 0xFFFFFFFF);
        AddImage("flat.png", 0xFF8080FF);
    }

    // Undoes SetUp in reverse, with the base class last because it was set up first. Releasing the
    // effect manager also means that the next test reads its effect files afresh instead of
    // meeting those of this folder.
    void TearDown() override
    {
        EffectManager::Release(); // before the folder's storage goes
        Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Folder);
        CMaterialTest::TearDown();
    }

    // A quad mesh of the material at z = 0.5 facing the viewer, with tangent-frame-ready coordinates
    // (set 0 for every map).
    static ScenePack::Mesh QuadRecord(const std::string& material)
    {
        // The layout has to match the vertex format set below: position, normal and one pair of
        // coordinates, eight floats or 32 bytes without padding. The corners run clockwise as the
        // viewer sees them, from the bottom left, so the quad also survives the culling of a
        // one-sided material. The v coordinate is 1 at the bottom and 0 at the top.
        struct CVertex
        {
            float x, y, z, nx, ny, nz, u, v;
        } const quad[4] = {{-0.8f, -0.8f, 0.5f, 0, 0, -1, 0, 1},
                           {-0.8f, 0.8f, 0.5f, 0, 0, -1, 0, 0},
                           {0.8f, 0.8f, 0.5f, 0, 0, -1, 1, 0},
                           {0.8f, -0.8f, 0.5f, 0, 0, -1, 1, 1}};
        // MeshRecord is used for the indices and the material name; its empty vertex list is
        // replaced by the four raw vertices below. Format, count and bytes have to be changed
        // together, as the bytes carry no description of themselves.
        ScenePack::Mesh record = MeshRecord({}, {0, 1, 2, 0, 2, 3}, material);
        record.set_vertexformat(int32_t(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
        record.set_numvertices(4);
        // The size is passed explicitly, 4 x 32 = 128 bytes, because the floats contain zero bytes
        // at which a plain C string would end.
        record.set_vertices(std::string(reinterpret_cast<const char*>(quad), sizeof quad));
        return record;
    }
    // The scene is handed a raw pointer, and no test deletes a material added this way. Tests that
    // want to own their material use Make and a unique_ptr instead.
    void AddMaterial(const std::string& material, const std::vector<CMapRecord>& maps)
    {
        m_Scene->AddMaterial(Material::ConstructFromPack(Record(material, maps), Images(), *m_Scene));
    }
    // An object of one such quad, with its material made from the maps.
    std::unique_ptr<GeomObject> BumpQuad(const std::string& material, const std::vector<CMapRecord>& maps)
    {
        // The material goes into the scene first: the object's mesh refers to it by name, and the
        // constructor gets the scene to find it in. The name also makes the object's name, so a
        // test that builds several quads gives each its own.
        AddMaterial(material, maps);
        return std::make_unique<GeomObject>(ObjectWith(material + "_Object", {QuadRecord(material)}),
                                            *m_Scene);
    }

    // The mesh drawn over the clear colour with the fixture's lights (or none), its centre read back.
    uint32_t DrawCentre(Mesh& mesh, int lights = 1)
    {
        // With a count of 0 only light that needs no light slot is left, which lets a test compare
        // the same mesh with and without its light passes. The target is cleared to a known colour
        // before each draw, so a mesh that draws nothing shows up as that colour and earlier draws
        // leave no trace.
        EnableLights(lights);
        m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1, 0);
        m_Device->BeginScene();
        mesh.Draw(m_Device.get());
        m_Device->EndScene();
        return m_TestDevice.ReadBackBuffer().RgbAt(128, 128);
    }

    // The names come in slot order, whatever the order of the maps in the record, so tests can
    // compare the whole list.
    static std::vector<std::string> Present(Material& material)
    {
        return material.GetMaterialEffect().PresentConditionNames();
    }

    // Declared before m_Folder, whose initializer asks for its path. Members are destroyed in
    // reverse order, so the storage goes before the folder it reads.
    CTempFolder m_Disk;
    Storage::CDiskStorage m_Folder{m_Disk.Path()};
};

// Turns a vector into an array, which can be compared with == as a whole and which the test
// framework can print on a mismatch.
std::array<float, 4> Components(const D3DXVECTOR4& vector)
{
    return {vector.x, vector.y, vector.z, vector.w};
}

// A technique named exactly OmniPass makes the material light in passes of its own. It has two
// passes so that a test can tell passes per light from lights, and one of them reads LightPosition
// so that the light bound to a pass can be seen. The name starts with Basic, but tests select it
// by its full name to keep it apart from the catalogue's effects for the same maps.
const char* const kOmniEffect = R"(<Effect>
<Name>BasicOmniTest</Name>
<Condition><Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>
<Technique><Name>OmniPass</Name>
<Pass><RenderState State="Lighting" Value="False"/>
<VertexShaderConstant Type="Float4" Value="Variable:LightPosition"/></Pass>
<Pass><RenderState State="Lighting" Value="False"/></Pass>
</Technique>
</Effect>
)";

// The technique name differs from OmniPass in one letter's case, which must not turn on the
// per-light passes. WorldMatrix is declared before ViewMatrix so that the test can see that the
// bindings do not simply follow the file.
const char* const kAutoEffect = R"(<Effect>
<Name>BasicAutoTest</Name>
<Condition><Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>
<Technique><Name>Omnipass</Name>
<Pass>
<VertexShaderConstant Type="Matrix" Value="Variable:WorldMatrix"/>
<VertexShaderConstant Type="Matrix" Value="Variable:ViewMatrix"/>
</Pass>
</Technique>
</Effect>
)";

// Reads values that need arithmetic on device state or on the material: a matrix product, the fog
// range, the texture factor and the light values. LightPosition is asked for as an array of four,
// LightRangeValues in its single form, so both ways of filling a light variable run without a
// bound light.
const char* const kFogEffect = R"(<Effect>
<Name>BasicFogTest</Name>
<Condition><Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>
<Technique><Name>First</Name>
<Pass>
<VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>
<VertexShaderConstant Type="Float4" Value="Variable:FogLinearParameters"/>
<VertexShaderConstant Type="Float4" Value="Variable:TextureFactor"/>
<VertexShaderConstant Type="Float4" Value="Variable:LightRangeValues"/>
<VertexShaderConstant Type="Float4Array" ArraySize="4" Value="Variable:LightPosition"/>
</Pass>
</Technique>
</Effect>
)";
} // namespace

// A map record holds the map id, its image files, the coordinate set and flag bits; the value 2 in
// the last place asks the diffuse map to absorb an alpha map. The merge works on an Alpha record
// that comes after such a Diffuse record. With the two swapped, or the bit missing, both maps keep
// their slots.
TEST_F(CMaterialFileTest, SlotsFollowTheRecordsAndTheAlphaMerge)
{
    struct
    {
        const char* what;
        std::vector<CMapRecord> maps;
        std::vector<std::string> present;
        // Text expected in the log after the material was made. An empty text is found at once, so
        // those rows say nothing about the log.
        const char* logged;
    } const cases[] = {
        {"alpha merged into the diffuse map", {{"Diffuse", {"red.png"}, 0, 2}, {"Alpha", {"white.png"}}}, {"Diffuse"}, ""},
        {"alpha first stays apart", {{"Alpha", {"white.png"}}, {"Diffuse", {"red.png"}, 0, 2}}, {"Diffuse", "Alpha"}, ""},
        {"diffuse without the merge bit", {{"Diffuse", {"red.png"}}, {"Alpha", {"white.png"}}}, {"Diffuse", "Alpha"}, ""},
        {"a merge without texture keeps the diffuse map",
         {{"Diffuse", {"red.png"}, 0, 2}, {"Alpha", {"missing.png"}}},
         {"Diffuse"},
         ""},
        {"environment alpha", {{"EnvAlpha", {"white.png"}}}, {"EnvironmentAlpha"}, ""},
        {"slot order, not record order", {{"Light", {"grey.png"}}, {"Diffuse", {"red.png"}}}, {"Diffuse", "Light"}, ""},
        {"names differing in case", {{"diffuse", {"red.png"}}}, {}, "ERROR: material Rock, unknown map id diffuse"},
        {"projection maps", {{"Projection", {"red.png"}}}, {}, "ERROR: material Rock, unknown map id Projection"},
        {"specular maps", {{"Specular", {"red.png"}}}, {}, "ERROR: material Rock, unknown map id Specular"},
        // No slot holds a depth map: no material chooses WaterDepth.
        {"depth maps", {{"Depth", {"grey.png"}}}, {}, "ERROR: material Rock, unknown map id Depth"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The log is shared by all tests and keeps growing, so each row remembers where it ended
        // and searches from there. Otherwise a message of an earlier row would satisfy this one.
        const size_t mark = g_MainLog.GetText().size();
        std::unique_ptr<Material> material = Make(Record("Rock", c.maps));
        EXPECT_EQ(Present(*material), c.present);
        EXPECT_NE(g_MainLog.GetText().find(c.logged, mark), std::string::npos);
    }
    // The names alone can't tell a merged map from a plain one, as both read Diffuse. The slots
    // can: the merged map sits in kDiffuseAlphaSlot and leaves kDiffuseSlot empty, while the
    // effect lookup still picks the effect for a diffuse map.
    const std::unique_ptr<Material> merged = Make(Record("Rock", cases[0].maps));
    EXPECT_TRUE(merged->GetMaterialEffect().IsPresent(MaterialEffect::kDiffuseAlphaSlot));
    EXPECT_FALSE(merged->GetMaterialEffect().IsPresent(MaterialEffect::kDiffuseSlot));
    EXPECT_EQ(merged->GetEffect()->GetEffectName(), "BasicDiffuse") << "a combined map is a diffuse map to effects";

    // The default material is built without a record or images. It draws both sides, takes diffuse
    // and ambient light in full and has no specular part.
    const std::unique_ptr<Material> standard(Material::ConstructDefault());
    EXPECT_TRUE(standard->m_TwoSided);
    EXPECT_EQ(standard->m_Colours.Diffuse.r, 1.0f);
    EXPECT_EQ(standard->m_Colours.Ambient.b, 1.0f);
    EXPECT_EQ(standard->m_Colours.Specular.g, 0.0f);
}

TEST_F(CMaterialFileTest, DiffuseMixMetadataSetsTheMixFromTheFirstPreparation)
{
    // Brackets nested 100000 deep, which a parser that calls itself for each level could not
    // survive on an ordinary stack. The expected answer is an error at 64 levels, with the
    // material still usable. The table below keeps a pointer into this string, so the string has
    // to outlive it.
    const std::string deep = "{\"diffuseMixMode\": \"ADD\", \"x\": " + std::string(100000, '[') +
                             std::string(100000, ']') + "}";
    // The rows cover how the two settings are read. The index is cut to an integer, 1.9 to 1, and
    // true counts as 1. A mode name must match in case: the lower-case multiply is reported and
    // falls back to type 1, as does its missing index to 0. An index without a mode is ignored. A
    // mode that is no text still selects the mix effect but sets no type. Text that can't be
    // parsed leaves a plain material.
    struct
    {
        const char* metadata;
        int32_t type, index; // -1: no such setting
        const char* effect;
        const char* logged;
        const char* blend; // in the expanded text
    } const cases[] = {
        {R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": 1.9})", 5, 1, "MatDiffMix_DiffuseLight", "", "BlendScreen"},
        {R"({"diffuseMixMode": "OVERLAY", "diffuseMixIndex": true})", 2, 1, "MatDiffMix_DiffuseLight", "", "BlendOverlay"},
        {R"({"diffuseMixMode": "multiply"})", 1, 0, "MatDiffMix_DiffuseLight",
         "Error: Unknown color mix mode: multiply in material Moss.", "BlendMultiply"},
        {R"({"diffuseMixIndex": 1})", -1, -1, "BasicDiffuseLight", "", ""},
        {R"({"diffuseMixMode": 3})", -1, -1, "MatDiffMix_DiffuseLight", "diffuseMixMode of material Moss is not a text", ""},
        {R"({"diffuseMixMode": "ADD", "diffuseMixIndex": "two"})", 3, 0, "MatDiffMix_DiffuseLight",
         "diffuseMixIndex of material Moss is not a number", "BlendAdd"},
        {R"({"diffuseMixMode": )", -1, -1, "BasicDiffuseLight", "Error: metadata of material Moss ignored:", ""},
        {deep.c_str(), -1, -1, "BasicDiffuseLight",
         "Error: metadata of material Moss ignored: arrays and objects nested deeper than 64 levels\n", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.metadata);
        const size_t mark = g_MainLog.GetText().size();
        std::unique_ptr<Material> material =
            Make(Record("Moss", {{"Diffuse", {"red.png"}}, {"Light", {"grey.png"}, 1}}, c.metadata));
        // Preparation happens here, so this is the first point at which the settings must have
        // reached both the choice of effect and the expanded text.
        Technique* technique = material->GetEffect();
        ASSERT_NE(technique, nullptr);
        EXPECT_EQ(technique->GetEffectName(), c.effect);
        EXPECT_NE(g_MainLog.GetText().find(c.logged, mark), std::string::npos) << g_MainLog.GetText().substr(mark);
        const auto& variables = material->GetIntVariables();
        const auto type = variables.find("MatDiffMixType");
        const auto index = variables.find("MatDiffMixIndex");
        // Without a type the variable may be missing, or may exist with 0 because the meta text
        // read it. Both mean that no mix was chosen, so either is accepted, and there is no blend
        // function to look for.
        if (c.type < 0)
        {
            EXPECT_TRUE(type == variables.end() || type->second.value == 0);
            continue;
        }
        ASSERT_NE(type, variables.end());
        ASSERT_NE(index, variables.end());
        EXPECT_EQ(type->second.value, c.type);
        EXPECT_EQ(index->second.value, c.index);
        // The blend function's name in the expanded text proves that the meta text saw the right
        // type on its first run; a variable set later would have the right value but the wrong
        // shader.
        EXPECT_NE(material->GetMaterialEffect().GetEffect().GetMetaText().GetOutput().find(c.blend),
                  std::string::npos);
    }
}

// A material with a diffuse mix looks its effect up again under the mix pattern: the miss of its
// first lookup is no failure then; a miss of the last lookup of a preparation is.
TEST_F(CMaterialFileTest, OnlyTheLastLookupOfAPreparationReportsAMiss)
{
    // In the first row the plain lookup misses, the mix lookup hits, and the log must stay silent.
    // In the second the plain lookup has already found an effect, so the mix miss costs nothing
    // but the mix: the effect is kept and the miss is still reported. In the third both miss, and
    // the report names the mix pattern because that lookup came last.
    const char* const mix = R"({"diffuseMixMode": "MULTIPLY"})";
    struct
    {
        const char* what;
        std::vector<CMapRecord> maps;
        const char* metadata;
        const char* effect; // nullptr: none found
        const char* logged; // the one miss reported, or ""
    } const cases[] = {
        {"a mix found after a plain miss", {{"Diffuse", {"red.png"}}, {"Light", {"grey.png"}, 1}, {"Diffuse2", {"grey.png"}, 2}},
         mix, "MatDiffMix_TwoDiffuseLightNormalZMask", ""},
        {"a plain effect kept after a mix miss", {{"Diffuse", {"red.png"}}, {"Light", {"grey.png"}, 1}, {"Bump", {"flat.png"}}},
         mix, "BasicDiffuseBumpLightmapOmni",
         "Moss: FAILED to find suitable effect \"MatDiffMix.*\" with maps: Diffuse Bump Light"},
        {"both missed", {{"Diffuse", {"red.png"}}, {"Diffuse3", {"grey.png"}}}, mix, nullptr,
         "Moss: FAILED to find suitable effect \"MatDiffMix.*\" with maps: Diffuse Diffuse3"},
        {"no mix", {{"Diffuse", {"red.png"}}, {"Diffuse3", {"grey.png"}}}, "", nullptr,
         "Moss: FAILED to find suitable effect \"Basic.*\" with maps: Diffuse Diffuse3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t mark = g_MainLog.GetText().size();
        std::unique_ptr<Material> material = Make(Record("Moss", c.maps, c.metadata));
        Technique* technique = material->GetEffect();
        EXPECT_EQ(technique ? technique->GetEffectName() : std::string(), c.effect ? c.effect : "");
        const std::string log = g_MainLog.GetText().substr(mark);
        // The position of the first report is kept so that the last check can search on from one
        // character past it and prove that there is no second one.
        const size_t miss = log.find("FAILED to find suitable effect");
        if (*c.logged == '\0')
        {
            EXPECT_EQ(miss, std::string::npos) << log;
            continue;
        }
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find("FAILED to find suitable effect", miss + 1), std::string::npos) << "reported once\n" << log;
    }
}

// Follows an integer setting from the material through its meta text into the technique. Changing
// one that the expansion read makes the expanded text stale, so the material is marked for
// preparation; one that nothing read, or one set to its present value, must not cost an expansion.
TEST_F(CMaterialFileTest, IntegerSettingsMarkChangesOnlyWhenTheMetaTextReadsThem)
{
    std::unique_ptr<Material> material =
        Make(Record("Moss", {{"Diffuse", {"red.png"}}, {"Light", {"grey.png"}, 1}}, R"({"diffuseMixMode": "ADD"})"));
    ASSERT_NE(material->GetEffect(), nullptr);
    material->SetIntVariable("Unread", 4);
    EXPECT_FALSE(material->m_Changed);
    material->SetIntVariable("MatDiffMixType", 3);
    EXPECT_FALSE(material->m_Changed) << "the value it has";
    material->SetIntVariable("MatDiffMixType", 5);
    EXPECT_TRUE(material->m_Changed);

    // A copy binds its own variables: what it writes stays out of the source's technique.
    Technique* source = material->GetEffect();
    // The 5 set above marked the material as changed, so the GetEffect before this line prepared
    // it again, and that put the metadata's ADD, type 3, back in place. A value meant to last
    // through a preparation has to come from the metadata.
    ASSERT_EQ(material->Apply(m_Device.get(), 0), S_OK);
    ASSERT_EQ(source->GetVariable("MatDiffMixType")->GetDword(), 3u) << "the metadata holds at preparation";
    // The copy takes over the settings but not the links to the source's technique: its variables
    // are unbound and its meta variables empty until its own GetEffect. Were the links copied, the
    // index of 1 written below would appear in the source, which must still hold 0.
    std::unique_ptr<Material> copy(Material::ConstructCopy(*material, "Moss_copy"));
    EXPECT_EQ(copy->m_Name, "Moss_copy");
    for (const auto& [name, variable] : copy->GetIntVariables())
        EXPECT_FALSE(variable.variable) << name;
    EXPECT_TRUE(copy->GetMetaVariables().empty());
    ASSERT_NE(copy->GetEffect(), nullptr);
    EXPECT_NE(copy->GetEffect(), source);
    copy->SetIntVariable("MatDiffMixIndex", 1);
    ASSERT_EQ(copy->Apply(m_Device.get(), 0), S_OK);
    EXPECT_EQ(source->GetVariable("MatDiffMixIndex")->GetDword(), 0u);
    EXPECT_EQ(copy->GetEffect()->GetVariable("MatDiffMixIndex")->GetDword(), 1u);
}

TEST_F(CMaterialFileTest, OmniPassDrawsTheAmbientThenEachLightWithoutDepthWrites)
{
    ASSERT_TRUE(m_Disk.Write("OMNI.XML", kOmniEffect));
    const float positions[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    EnableLights(3);
    // The positions are written into the slots after EnableLights has filled them, so that each
    // light can be recognised from the value a pass carries.
    for (int slot = 0; slot < 3; ++slot)
        m_Manager->m_LightSlots[slot].light.Position = {positions[slot][0], positions[slot][1], positions[slot][2]};
    std::unique_ptr<Material> material = Make(Record("Stone", {{"Diffuse", {"red.png"}}, {"Bump", {"flat.png"}}}));
    // Selects the effect by its exact name, as the catalogue has effects of its own for a diffuse
    // and a bump map. It has to come before GetEffect, which does the lookup.
    material->GetMaterialEffect().SetEffectPattern("BasicOmniTest");
    Technique* technique = material->GetEffect();
    ASSERT_NE(technique, nullptr);
    ASSERT_TRUE(material->IsPerLight());
    ASSERT_EQ(material->GetPassCount(), 7) << "2 passes for each of 3 lights after 1 ambient pass";

    // Pass 0 is the ambient pass; it writes depth and has no bias. A later pass p belongs to light
    // (p - 1) / 2 in whole numbers, so passes 3 and 4 both carry light 1. These draw over depth
    // already written, hence no depth writes and a small bias that keeps the same surface from
    // failing the depth test against itself.
    struct
    {
        DWORD zWrite;
        float bias;
        int light; // whose position the pass carries; -1 the ambient pass
    } const expected[7] = {{TRUE, 0, -1}, {FALSE, 0.001f, 0}, {FALSE, 0.001f, 0}, {FALSE, 0.001f, 1},
                           {FALSE, 0.001f, 1}, {FALSE, 0.001f, 2}, {FALSE, 0.001f, 2}};
    for (int32_t pass = 0; pass < 7; ++pass)
    {
        SCOPED_TRACE(pass);
        // Clears the recorded device calls, so that the count of pixel shader changes below
        // belongs to this pass alone.
        m_Device->Forget();
        ASSERT_EQ(material->Apply(m_Device.get(), pass), S_OK);
        EXPECT_EQ(m_Manager->GetRenderState(D3DRS_ZWRITEENABLE), expected[pass].zWrite);
        EXPECT_EQ(m_Manager->GetRenderState(D3DRS_DEPTHBIAS), Bits(expected[pass].bias));
        if (expected[pass].light >= 0)
        {
            const D3DXVECTOR4 position = technique->GetVariable("LightPosition")->GetVector();
            EXPECT_EQ(position.x, positions[expected[pass].light][0]);
            EXPECT_EQ(position.z, positions[expected[pass].light][2]);
        }
        else
            EXPECT_EQ(m_Device->Count("SetPixelShader"), 1u) << "the ambient technique's pass";
    }
    // Valid passes run from 0 to the pass count less one. The first number past the end and a
    // negative one must both be refused rather than wrap round to some light.
    EXPECT_EQ(material->Apply(m_Device.get(), 7), E_FAIL);
    EXPECT_EQ(material->Apply(m_Device.get(), -1), E_FAIL);

    // The pass count follows the lights enabled now, not those present at preparation: 1 + 2 x 0 =
    // 1. A caller has to ask for it again after the lights change.
    EnableLights(0);
    EXPECT_EQ(material->GetPassCount(), 1) << "the ambient passes alone";
    SetMultipassDepthBias(0.001f);
}

// A two-sided material switches culling off and a one-sided one culls counter-clockwise faces.
// Both states are read from the device manager after Apply, so values left by the material before
// can't pass for this one's.
TEST_F(CMaterialFileTest, CullModeAndAlphaReferenceComeFromTheMaterial)
{
    for (const bool twoSided : {true, false})
    {
        ScenePack::Material record = Record("Leaf", {{"Diffuse", {"red.png"}}});
        record.set_twosided(twoSided);
        record.set_alpharef(77);
        std::unique_ptr<Material> material = Make(record);
        ASSERT_EQ(material->Apply(m_Device.get(), 0), S_OK);
        EXPECT_EQ(m_Manager->GetRenderState(D3DRS_CULLMODE), DWORD(twoSided ? D3DCULL_NONE : D3DCULL_CCW));
        EXPECT_EQ(m_Manager->GetRenderState(D3DRS_ALPHAREF), 77u);
    }
}

TEST_F(CMaterialFileTest, ANewCoordinateSetExpandsTheMetaTextAgain)
{
    // The light map starts on coordinate set 1. The shader receives two sets packed into one
    // four-component input, set 0 in xy and set 1 in zw, so the set is compiled into the text and
    // can't be changed by a constant.
    std::unique_ptr<Material> material =
        Make(Record("Moss", {{"Diffuse", {"red.png"}}, {"Light", {"grey.png"}, 1}}, R"({"diffuseMixMode": "ADD"})"));
    ASSERT_NE(material->GetEffect(), nullptr);
    // A function rather than a stored string, because the text has to be fetched again after each
    // expansion.
    const auto output = [&] { return material->GetMaterialEffect().GetEffect().GetMetaText().GetOutput(); };
    EXPECT_NE(output().find("tex2D(Light, input.uv.zw)"), std::string::npos);
    EXPECT_EQ(*material->GetMetaVariables().at("LightTexCoordIndex"), 1);

    // The change takes two steps. Apply sees the new set but finishes with the techniques it has,
    // since replacing them in the middle of a draw would pull them from under the caller, and it
    // marks the material. The next GetEffect expands the text again and clears the mark.
    material->GetLightMap().SetTexCoordIndex(0);
    ASSERT_EQ(material->Apply(m_Device.get(), 0), S_OK);
    EXPECT_TRUE(material->m_Changed) << "the draw in progress keeps its techniques";
    ASSERT_NE(material->GetEffect(), nullptr);
    EXPECT_NE(output().find("tex2D(Light, input.uv.xy)"), std::string::npos);
    EXPECT_FALSE(material->m_Changed);
    // The settings reach the techniques of the new expansion, not those it replaced.
    ASSERT_EQ(material->Apply(m_Device.get(), 0), S_OK);
    EXPECT_EQ(material->GetEffect()->GetVariable("MatDiffMixType")->GetDword(), 3u);
}

TEST_F(CMaterialFileTest, AutomaticVariablesAreBoundByNameAndFilled)
{
    ASSERT_TRUE(m_Disk.Write("AUTO.XML", kAutoEffect));
    ASSERT_TRUE(m_Disk.Write("FOG.XML", kFogEffect));
    std::unique_ptr<Material> material = Make(Record("Auto", {{"Diffuse", {"red.png"}}, {"Bump", {"flat.png"}}}));
    material->GetMaterialEffect().SetEffectPattern("BasicAutoTest");
    ASSERT_NE(material->GetEffect(), nullptr);
    EXPECT_FALSE(material->IsPerLight()) << "OmniPass in another case is not the multipass";
    // The bindings list the automatic variables that the effect's constants name. ViewMatrix comes
    // first although the file declares it second, so code that uses the list must not expect the
    // file's order.
    const std::vector<AutoVariableBinding>& bindings = material->GetMaterialEffect().GetAutoVariables();
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].id, ViewMatrix);
    EXPECT_EQ(bindings[1].id, WorldMatrix);

    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1, 1, 1, 100);
    m_Manager->SetTransform(D3DTS_PROJECTION, projection);
    // Fog distances are stored in the device state as the bits of a float. With 10 and 110 the
    // linear parameters must be 1 / (110 - 10) = 0.01 and the end distance, 110.
    m_Manager->SetRenderState(D3DRS_FOGSTART, Bits(10));
    m_Manager->SetRenderState(D3DRS_FOGEND, Bits(110));
    EnableLights(2);
    LightList lights(m_Manager);
    // The light variables are filled from the list set here. It lives on this function's stack, so
    // the manager's pointer is cleared at the end of the test.
    m_Manager->m_CurrentLightList = &lights;
    std::unique_ptr<Material> fog = Make(Record("Fog", {{"Diffuse", {"red.png"}}, {"Bump", {"flat.png"}}}));
    // An alpha of 128 is 0x80 and lands in the top byte of the texture factor, giving 0x80000000
    // with the colour left at zero.
    fog->GetDiffuseMap().SetFactorAlpha(128);
    fog->GetMaterialEffect().SetEffectPattern("BasicFogTest");
    Technique* technique = fog->GetEffect();
    ASSERT_NE(technique, nullptr);
    ASSERT_EQ(fog->Apply(m_Device.get(), 0), S_OK);
    // The shader constant holds the product transposed, so that each register is one column of it.
    // World and view change nothing here, which leaves the projection alone to compare with.
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &projection);
    EXPECT_EQ(D3DXMATRIX(technique->GetVariable("WorldViewProjectionMatrix")->GetMatrix()), transposed);
    const D3DXVECTOR4 linear = technique->GetVariable("FogLinearParameters")->GetVector();
    EXPECT_FLOAT_EQ(linear.x, 0.01f);
    EXPECT_FLOAT_EQ(linear.y, 110);
    EXPECT_EQ(technique->GetVariable("TextureFactor")->GetDword(), 0x80000000u);
    // The light list binds no light: every array element is far away; the single form's
    // 0.04 / Att1 of a zero Att1 stays finite.
    ASSERT_EQ(technique->GetVariable("LightPosition")->GetVectorCount(), 4u);
    EXPECT_EQ(technique->GetVariable("LightPosition")->GetVectorArray()[3].x, FLT_MAX);
    EXPECT_TRUE(std::isfinite(technique->GetVariable("LightRangeValues")->GetVector().w));

    // Equal start and end would make the factor 1 / 0. The filled value must stay finite, because
    // an infinity in a shader constant spreads into the colour of whatever is drawn with it.
    m_Manager->SetRenderState(D3DRS_FOGSTART, Bits(50));
    m_Manager->SetRenderState(D3DRS_FOGEND, Bits(50));
    ASSERT_EQ(fog->Apply(m_Device.get(), 0), S_OK);
    EXPECT_TRUE(std::isfinite(technique->GetVariable("FogLinearParameters")->GetVector().x)) << "a zero fog span";
    m_Manager->m_CurrentLightList = nullptr;
}

// Array forms of the light variables, in one technique and in a technique with its ambient
// technique: each variable's values sit in storage of its own.
TEST_F(CMaterialFileTest, EveryArrayOfLightValuesHasItsOwnStorage)
{
    // Two array variables side by side in one pass, so that storage shared between variables would
    // show as one overwriting the other. The ambient effect gets the same pair, which adds the
    // case of two techniques filled for one material.
    const char* const arrays = R"(<VertexShaderConstant Type="Float4Array" ArraySize="4" Value="Variable:LightPosition"/>
<VertexShaderConstant Type="Float4Array" ArraySize="4" Value="Variable:LightRange"/>)";
    const auto effect = [&](const char* name, const char* technique, const char* maps)
    {
        return std::string("<Effect><Name>") + name + "</Name><Condition>" + maps + "</Condition><Technique><Name>" +
               technique + "</Name><Pass>" + arrays + "</Pass></Technique></Effect>";
    };
    const char* const diffuseBump = "<Texture>Diffuse</Texture><Texture>Bump</Texture>";
    ASSERT_TRUE(m_Disk.Write("ARRAYS.XML", effect("BasicLightArrays", "First", diffuseBump)));
    ASSERT_TRUE(m_Disk.Write("OMNIARRAYS.XML", effect("BasicOmniArrays", "OmniPass", diffuseBump)));
    ASSERT_TRUE(m_Disk.Write("AMBIENTARRAYS.XML", effect("BasicAmbientArrays", "Ambient", "<Texture>Diffuse</Texture>")));

    LightList lights(m_Manager);
    std::vector<std::unique_ptr<Light>> lamps;
    for (int i = 0; i < 2; ++i)
    {
        // Lamp i stands at (i + 1, 2, 3) with a range of 10 x (i + 1). The two lamps differ in
        // both values, so an element taken from the wrong lamp or the wrong variable fails.
        // Enabled flag, device and world matrix are set by hand, as no scene updates these lights.
        ScenePack::Light record;
        *record.mutable_object() = ObjectRecord("Lamp" + std::to_string(i));
        record.set_type(ScenePack::Light::POINT);
        record.set_range(10.0f * float(i + 1));
        record.set_attenconst(1);
        lamps.push_back(std::make_unique<Light>(record));
        lamps.back()->m_Enabled = true;
        lamps.back()->m_Device = m_Device.get();
        lamps.back()->m_World = TranslationMatrix(float(i + 1), 2, 3);
        lights.Add(lamps.back().get());
    }
    lights.Update();

    for (const char* pattern : {"BasicLightArrays", "BasicOmniArrays"})
    {
        SCOPED_TRACE(pattern);
        std::unique_ptr<Material> material = Make(Record("Lit", {{"Diffuse", {"red.png"}}, {"Bump", {"flat.png"}}}));
        material->GetMaterialEffect().SetEffectPattern(pattern);
        // Matters to the OmniPass effect, whose material draws an ambient technique first; the
        // other pattern runs without one and checks its single technique.
        material->GetMaterialEffect().SetAmbientEffectPattern("BasicAmbientArrays");
        Technique* technique = material->GetEffect();
        ASSERT_NE(technique, nullptr);
        ASSERT_EQ(material->Apply(m_Device.get(), 0), S_OK);
        std::vector<Technique*> techniques = {technique};
        if (material->IsPerLight())
            techniques.push_back(&material->GetMaterialEffect().GetAmbientTechnique());
        std::vector<const D3DXVECTOR4*> storages;
        for (Technique* each : techniques)
        {
            const EffectVariablePtr positions = each->GetVariable("LightPosition");
            const EffectVariablePtr ranges = each->GetVariable("LightRange");
            ASSERT_EQ(positions->GetVectorCount(), 4u);
            ASSERT_EQ(ranges->GetVectorCount(), 4u);
            // Element 1 is the second lamp: its position with w = 1, and its range of 20 repeated
            // in all four components. Element 2 has no lamp, so its position is as far away as a
            // float allows and its range is 0, which lets a shader loop over the full array
            // without an unlit element adding light.
            EXPECT_EQ(Components(positions->GetVectorArray()[1]), (std::array<float, 4>{2, 2, 3, 1}));
            EXPECT_EQ(positions->GetVectorArray()[2].x, FLT_MAX);
            EXPECT_EQ(Components(ranges->GetVectorArray()[1]), (std::array<float, 4>{20, 20, 20, 20}));
            EXPECT_EQ(ranges->GetVectorArray()[2].x, 0.0f);
            storages.push_back(positions->GetVectorArray());
            storages.push_back(ranges->GetVectorArray());
        }
        // Sorting brings equal addresses together, and unique then returns the end of the list
        // just when no two are equal. That compares two arrays for the first pattern and four for
        // the one with an ambient technique.
        std::sort(storages.begin(), storages.end());
        EXPECT_EQ(std::unique(storages.begin(), storages.end()), storages.end()) << "storage shared";

        // Prepared again over the same techniques with no light list to fill them: the arrays
        // hold nothing rather than the storage that went with the bindings before.
        m_Manager->m_CurrentLightList = nullptr;
        // The lookup misses, so the technique stays, but preparation still replaces the bindings
        // and with them the storage. The technique's variables would go on pointing into freed
        // memory, so with no list to fill them their count has to drop to 0.
        material->GetMaterialEffect().SetEffectPattern("NoSuchEffect");
        material->m_Changed = true;
        ASSERT_EQ(material->GetEffect(), technique);
        EXPECT_EQ(technique->GetVariable("LightPosition")->GetVectorCount(), 0u);
        EXPECT_EQ(technique->GetVariable("LightRange")->GetVectorCount(), 0u);
        // Puts the list back for the next pattern, whose arrays are to be filled again.
        m_Manager->m_CurrentLightList = &lights;
    }
}

// Each light variable in its single form (the first enabled light; the pass's light for the
// range, direction and shader parameters) and in its array form (the bound lights, then what
// fills the array), made of the lights, the device material and the ambient colour.
TEST_F(CMaterialFileTest, LightVariablesHoldTheLightValuesInTheSingleAndTheArrayForm)
{
    const char* const names[] = {"LightPosition",        "LightRangeValues",      "LightMaterialAmbient",
                                 "LightMaterialDiffuse", "LightMaterialSpecular", "LightRange",
                                 "LightDirection",       "ShaderLightParameters"};
    // Writes one constant for each name, so that the two effects differ in nothing but the form in
    // which they ask for the same eight variables.
    const auto effect = [&](const char* name, const char* constant)
    {
        std::string text = std::string("<Effect><Name>") + name +
                           "</Name><Condition><Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>"
                           "<Technique><Name>First</Name><Pass>";
        for (const char* variable : names)
            text += std::string("<VertexShaderConstant ") + constant + " Value=\"Variable:" + variable + "\"/>";
        return text + "</Pass></Technique></Effect>";
    };
    ASSERT_TRUE(m_Disk.Write("LIGHTSINGLE.XML", effect("BasicLightSingle", "Type=\"Float4\"")));
    ASSERT_TRUE(m_Disk.Write("LIGHTARRAY.XML", effect("BasicLightArray", "Type=\"Float4Array\" ArraySize=\"3\"")));

    // Values are chosen so that products with the material's colours differ from lamp to lamp and
    // from channel to channel; a swapped channel or lamp then gives a wrong number instead of the
    // same one.
    struct
    {
        D3DCOLORVALUE ambient, diffuse, specular;
        float attenuation[3];
        D3DVECTOR direction;
        float range, smooth;
    } const lamps[] = {
        {{0.5f, 0.5f, 0.5f, 1}, {1, 1, 0.5f, 1}, {0.5f, 1, 1, 1}, {1, 0.5f, 0.25f}, {0, 0, 1}, 10, 2},
        {{0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1}, {2, 0.25f, 0}, {0, 1, 0}, 20, 4},
    };
    LightList lights(m_Manager);
    std::vector<std::unique_ptr<Light>> bound;
    for (size_t i = 0; i < std::size(lamps); ++i)
    {
        ScenePack::Light record;
        *record.mutable_object() = ObjectRecord("Lamp" + std::to_string(i));
        record.set_type(ScenePack::Light::POINT);
        Light& light = *bound.emplace_back(std::make_unique<Light>(record));
        light.m_Light.Ambient = lamps[i].ambient;
        light.m_Light.Diffuse = lamps[i].diffuse;
        light.m_Light.Specular = lamps[i].specular;
        light.m_Light.Attenuation0 = lamps[i].attenuation[0];
        light.m_Light.Attenuation1 = lamps[i].attenuation[1];
        light.m_Light.Attenuation2 = lamps[i].attenuation[2];
        light.m_Light.Direction = lamps[i].direction;
        light.m_ShaderRange = lamps[i].range;
        light.m_ShaderAttenuationSmooth = lamps[i].smooth;
        light.m_Enabled = true;
        light.m_Device = m_Device.get();
        light.m_World = TranslationMatrix(float(i + 1), 2, 3);
        lights.Add(&light);
    }
    lights.Update();
    // A purely red ambient colour adds the material's ambient to the red channel alone, which
    // makes its share visible in the expected LightMaterialAmbient values.
    m_Manager->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_ARGB(0, 255, 0, 0));

    using Vector = std::array<float, 4>;
    const Vector none = {0, 0, 0, 0};
    // Worked from the first lamp: ambient red is 0.5 x 0.5 from the lamp plus 0.5 x 1 from the
    // device, 0.75. The last range value is 0.04 / 0.5 = 0.08. Specular red is 1 x 0.5, and the
    // single form scales it by 3.3 to 1.65. The shader parameters start with -1 / range and -1 /
    // smooth, -0.1 and -0.5. Arrays listed with two entries hold just the bound lights; those with
    // three have their last element filled.
    struct
    {
        const char* name;
        Vector single;
        std::vector<Vector> array;
    } const cases[] = {
        {"LightPosition", {1, 2, 3, 0}, {{1, 2, 3, 1}, {2, 2, 3, 1}, {FLT_MAX, FLT_MAX, FLT_MAX, 0}}},
        {"LightRangeValues", {1, 0.5f, 0.25f, 0.08f}, {{1, 0.5f, 0.25f, 0.08f}, {2, 0.25f, 0, 0.16f}}},
        {"LightMaterialAmbient", {0.75f, 0.25f, 0.25f, 0}, {{0.75f, 0.25f, 0.25f, 0}, {0.5f, 0, 0, 0}}},
        {"LightMaterialDiffuse", {0.5f, 0.25f, 0.5f, 1}, {{0.5f, 0.25f, 0.5f, 1}, {0.25f, 0.125f, 0.5f, 1}, none}},
        {"LightMaterialSpecular", {1.65f, 1.65f, 0.825f, 3.3f}, {{0.5f, 0.5f, 0.25f, 1}, {1, 0.5f, 0.25f, 1}}},
        {"LightRange", {10, 10, 10, 10}, {{10, 10, 10, 10}, {20, 20, 20, 20}, none}},
        {"LightDirection", {0, 0, 1, 0}, {{0, 0, 1, 0}, {0, 1, 0, 0}, none}},
        {"ShaderLightParameters", {-0.1f, -0.5f, 6, 1 / 6.0f}, {{-0.1f, -0.5f, 6, 1 / 6.0f}, {-0.05f, -0.25f, 6, 1 / 6.0f}}},
    };
    // Compares with a small tolerance, since results such as 0.04 / 0.5 or 0.5 x 3.3 have no exact
    // float form.
    const auto expectNear = [](const Vector& expected, const D3DXVECTOR4& actual)
    {
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(expected[i], Components(actual)[i], 1e-5f) << "component " << i;
    };
    std::unique_ptr<Material> single = Make(Record("Single", {{"Diffuse", {"red.png"}}, {"Bump", {"flat.png"}}}));
    std::unique_ptr<Material> array = Make(Record("Array", {{"Diffuse", {"red.png"}}, {"Bump", {"flat.png"}}}));
    single->GetMaterialEffect().SetEffectPattern("BasicLightSingle");
    array->GetMaterialEffect().SetEffectPattern("BasicLightArray");
    // Colours are set before Apply, which computes the light products from them. Both materials
    // are applied before anything is compared, so each must have kept its own values while the
    // other was filled.
    for (Material* material : {single.get(), array.get()})
    {
        material->m_Colours.Ambient = {0.5f, 0.5f, 0.5f, 1};
        material->m_Colours.Diffuse = {0.5f, 0.25f, 1, 1};
        material->m_Colours.Specular = {1, 0.5f, 0.25f, 1};
        ASSERT_NE(material->GetEffect(), nullptr) << material->m_Name;
        ASSERT_EQ(material->Apply(m_Device.get(), 0), S_OK) << material->m_Name;
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const EffectVariablePtr one = single->GetEffect()->GetVariable(c.name);
        ASSERT_EQ(one->GetKind(), TVVector);
        expectNear(c.single, one->GetVector());
        const EffectVariablePtr many = array->GetEffect()->GetVariable(c.name);
        ASSERT_EQ(many->GetVectorCount(), c.array.size());
        for (size_t i = 0; i < c.array.size(); ++i)
            expectNear(c.array[i], many->GetVectorArray()[i]);
    }
}

// A texel stores its own direction as a colour, x in red, y in green and z in blue, with 0x80 for
// 0 and 0xFF for 1. Near the middle of the +Z face the direction is (0, 0, 1), hence 8080FF; on
// the -Y face it is (0, -1, 0), hence 800080. A swapped face or a flipped sign changes the colour.
TEST_F(CMaterialFileTest, NormalizationCubeTexelsPointAlongTheirDirection)
{
    IDirect3DCubeTexture9* cube = GetNormalizationCubeMap(m_Device.get());
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(GetNormalizationCubeMap(m_Device.get()), cube) << "made once";
    struct
    {
        D3DCUBEMAP_FACES face;
        UINT row, column;
        uint32_t texel;
    } const cases[] = {
        {D3DCUBEMAP_FACE_POSITIVE_Z, 128, 128, 0x008080FF},
        {D3DCUBEMAP_FACE_POSITIVE_X, 128, 128, 0x00FF8080},
        {D3DCUBEMAP_FACE_NEGATIVE_Y, 128, 128, 0x00800080},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.face);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(c.face, 0, &surface), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // The pitch counts bytes and may be larger than the row's texels, so the row is stepped in
        // bytes before the pointer is read as four-byte texels for the column.
        const uint32_t texel =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + c.row * locked.Pitch)[c.column];
        // GetCubeMapSurface hands out a counted reference, which has to be given back after the
        // unlock for the shared cube not to keep it.
        surface->UnlockRect();
        surface->Release();
        EXPECT_EQ(texel, c.texel);
    }
}

// Breaks an effect at each stage in turn: the XML, the shader compiler, the meta text, and the
// lookup itself. Whatever the stage, the log has to name the place and the quad has to appear in
// its diffuse colour through the fallback. In the first row the unclosed element stands in row 5,
// but the parser notices it at the mismatched end tag, so row 6 is expected.
TEST_F(CMaterialFileTest, BrokenEffectsAndUnfittingMapsDrawTheFallbackAndSayWhere)
{
    struct
    {
        const char* what;
        const char* file;
        const char* text;
        std::vector<CMapRecord> maps;
        const char* metadata;
        std::vector<const char*> logged;
    } const cases[] = {
        {"XML",
         "DIFFUSE.XML",
         "<Effect>\n<Name>BasicDiffuse</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
         "<Technique><Name>Simple</Name><Pass>\n<RenderState State=\"Lighting\" Value=\"True\">\n</Technique>\n</Effect>\n",
         {{"Diffuse", {"red.png"}}},
         "",
         {"Messages on load effect file DIFFUSE.XML", "Error: XML at row 6", "Can't find valid technique"}},
        {"HLSL",
         "DIFFUSE.XML",
         "<Effect>\n<Name>BasicDiffuse</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
         "<Technique><Name>Simple</Name><Pass><PixelShader><Code Type=\"HLSL\">\n"
         "float4 main() : COLOR\n{\n    return Missing;\n}\n</Code></PixelShader></Pass></Technique>\n</Effect>\n",
         {{"Diffuse", {"red.png"}}},
         "",
         {"Messages on load effect file DIFFUSE.XML", "Identifier \"Missing\" is not declared",
          "Can't find valid technique in selected effect BasicDiffuse"}},
        {"Lua",
         "MATDIFFMIX_DIFFUSELIGHT.XML",
         "<Effect>\n<Name>MatDiffMix_DiffuseLight</Name>\n"
         "<Condition><Texture>Diffuse</Texture><Texture>Light</Texture></Condition>\n"
         "<lua>print([[<Technique><Name>First</Name><Pass/></Technique>]]\n</lua>\n</Effect>\n",
         {{"Diffuse", {"red.png"}}, {"Light", {"grey.png"}, 1}},
         R"({"diffuseMixMode": "ADD"})",
         {"MATDIFFMIX_DIFFUSELIGHT.XML block 0:", "Can't find valid technique"}},
        {"maps that fit no effect",
         nullptr,
         nullptr,
         {{"Diffuse", {"red.png"}}, {"Diffuse3", {"grey.png"}}},
         "",
         {"Rock: FAILED to find suitable effect \"Basic.*\" with maps: Diffuse Diffuse3",
          "Rock: no valid technique for pattern \"Basic.*\" with maps: Diffuse Diffuse3"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Drops the effects already read, so that the file written next is found when the material
        // is made. Without it a row would draw with the catalogue as the row before had loaded it.
        EffectManager::Release();
        if (c.file)
        {
            ASSERT_TRUE(m_Disk.Write(c.file, c.text));
        }
        const size_t mark = g_MainLog.GetText().size();
        std::unique_ptr<Material> material = Make(Record("Rock", c.maps, c.metadata));
        const CPixels pixels = DrawQuad(*material);
        const std::string log = g_MainLog.GetText().substr(mark);
        for (const char* line : c.logged)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        // Red and green are checked separately: a high red shows that the map was drawn and lit, a
        // low green rules out white or a grey clear colour.
        const uint32_t centre = pixels.RgbAt(128, 128);
        EXPECT_GT(Red(centre), 200) << std::hex << centre << ": the lit red diffuse map, not the clear colour";
        EXPECT_LT(Green(centre), 40) << std::hex << centre;
        // The broken file would otherwise still stand in front of the catalogue in the following
        // rows, two of which use the same file name.
        if (c.file)
            DeleteFileA((m_Disk.Path() + "\\" + c.file).c_str());
        // The material stays without a technique and is drawn again, as it would be in each frame.
        // A second report here would mean one line in the log per frame.
        const size_t again = g_MainLog.GetText().size();
        DrawQuad(*material);
        EXPECT_EQ(g_MainLog.GetText().find("no valid technique", again), std::string::npos) << "logged once";
    }
}

// A file of the catalogue read again after an edit, and a material that drew it prepared again:
// an edit that leaves no usable technique does not take the working effect away.
TEST_F(CMaterialFileTest, AnEffectFileReadAgainAfterABrokenEditKeepsItsWorkingEffect)
{
    const std::string head = "<Effect><Name>BasicEdited</Name>"
                             "<Condition><Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>\n";
    const auto technique = [](const char* name, const std::string& pass)
    { return "<Technique><Name>" + std::string(name) + "</Name><Pass>" + pass + "</Pass></Technique>"; };
    // The usable version: a single technique named Working, so that the name of the selected
    // technique later tells which version of the file is in use.
    const std::string working = head + technique("Working", "<RenderState State=\"Lighting\" Value=\"False\"/>") + "</Effect>";
    // Three edits leave nothing usable, each for another reason. Cutting 20 characters removes all
    // but the first of the 21 that close the technique and the effect, so the text ends inside a
    // tag. The last edit works and renames the technique, which proves that keeping the old effect
    // does not also block good edits.
    struct
    {
        const char* what;
        std::string edit;
        const char* technique; // selected after the edit
        bool kept;
    } const cases[] = {
        {"cut", working.substr(0, working.size() - 20), "Working", true},
        {"a shader that does not assemble",
         head + technique("Broken", "<PixelShader><Code>ps_2_0\nbogus r0\n</Code></PixelShader>") + "</Effect>", "Working",
         true},
        {"emptied", "", "Working", true},
        {"a working edit", head + technique("Edited", "") + "</Effect>", "Edited", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EffectManager::Release();
        ASSERT_TRUE(m_Disk.Write("EDITED.XML", working));
        std::unique_ptr<Material> material = Make(Record("Stone", {{"Diffuse", {"red.png"}}, {"Bump", {"flat.png"}}}));
        material->GetMaterialEffect().SetEffectPattern("BasicEdited");
        // The working version has to be prepared before the file changes, since otherwise there
        // would be no earlier effect to keep.
        ASSERT_NE(material->GetEffect(), nullptr);

        ASSERT_TRUE(m_Disk.Write("EDITED.XML", c.edit));
        const size_t mark = g_MainLog.GetText().size();
        // Re-reading the header succeeds for the broken edits too, so its result does not tell
        // whether the file is usable. That is decided by the techniques, and the log is therefore
        // searched from before this step to after the preparation.
        for (EffectFile& file : Effects().GetEffectFiles())
        {
            if (file.GetFileName() == "EDITED.XML")
            {
                EXPECT_TRUE(file.ReadHeader());
            }
        }
        material->m_Changed = true; // as after any change of the material
        Technique* selected = material->GetEffect();
        ASSERT_NE(selected, nullptr) << "the fixed-function fallback";
        EXPECT_EQ(selected->GetName(), c.technique);
        const std::string kept = "Error: effect file EDITED.XML has no usable technique; the effect read before is kept\n";
        // Checked in both directions: the message must appear when the old effect is kept and must
        // be absent when the edit was taken.
        EXPECT_EQ(g_MainLog.GetText().find(kept, mark) != std::string::npos, c.kept) << g_MainLog.GetText().substr(mark);
    }
}

TEST_F(CMaterialFileTest, TuningReachesTheCurrentTechniqueWhileTheMaterialLives)
{
    ASSERT_TRUE(m_Disk.Write("TUNED.XML", R"(<Effect>
<Name>BasicTuned</Name>
<Condition><Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>
<Technique><Name>First</Name><Pass>
<VertexShaderConstant Type="Float4" Value="Variable:Shine" ParamX="Gloss"/>
</Pass></Technique>
</Effect>
)"));
    // Created before the material, so that it is destroyed after it even if an assertion leaves
    // the test early.
    TuningControl tuning;
    std::unique_ptr<Material> material = Make(Record("Tuned", {{"Diffuse", {"red.png"}}, {"Bump", {"flat.png"}}}));
    material->GetMaterialEffect().SetEffectPattern("BasicTuned");
    Technique* technique = material->GetEffect();
    ASSERT_NE(technique, nullptr);
    // The full name of a setting is this prefix followed by the name in the effect file, here
    // Gloss. ParamX ties it to the x component of Shine, which is where the value is looked for
    // below.
    technique->RegisterMaterialTuning(material.get(), tuning, "Materials.Tuned.");
    tuning.NotifyValue("Materials.Tuned.Gloss", 0.75f);
    EXPECT_EQ(material->GetEffect()->GetVariable("Shine")->GetVector().x, 0.75f);
    material.reset();
    tuning.NotifyValue("Materials.Tuned.Gloss", 0.5f); // reaches no material, and does not crash
}

// A scene mesh drawn with the per-light bump effect: the mesh computes its tangent frames for the
// pass that reads them and binds them as stream 1.
TEST_F(CMaterialFileTest, BumpLightingThroughAMeshAndItsTangentFrames)
{
    std::unique_ptr<GeomObject> object = BumpQuad("Bark", {{"Diffuse", {"red.png"}}, {"Bump", {"flat.png"}}});
    Mesh& mesh = *object->GetMeshes()[0];
    ASSERT_NE(mesh.m_Material->GetEffect(), nullptr);
    ASSERT_EQ(mesh.m_Material->GetEffect()->GetName(), "OmniPass");
    // The flagged pass is what makes the mesh compute tangent frames. Checking it before drawing
    // separates a wrong choice of effect from a failure in the frames themselves.
    ASSERT_TRUE(mesh.m_Material->EffectHasFlaggedPass());

    // The frames are looked for after the draw, as drawing is what calls for them.
    const uint32_t centre = DrawCentre(mesh);
    ASSERT_NE(mesh.m_TangentFrames.get(), nullptr);
    EXPECT_GT(Red(centre), 150) << std::hex << centre << ": the light faces the flat bump map";
    EXPECT_LT(Green(centre), 40) << std::hex << centre;
    EXPECT_LT(Blue(centre), 40) << std::hex << centre;
}

// Lights whose shader range cannot reach an object's box are off while the object draws, when its
// materials light in passes of their own, and on again afterwards; a light inside the box never is.
TEST_F(CMaterialFileTest, LightsOutOfReachAreOffWhileAPerLightObjectDraws)
{
    // The quad's box spans x and y from -0.8 to 0.8 at z = 0.5.
    struct
    {
        const char* name;
        float z, range;
    } const lamps[] = {{"Near", -1.5f, 5}, {"Far", -50, 10}, {"Inside", 0.5f, 0.01f}};
    std::vector<Light*> lights;
    // Distances are taken to the box, not to its centre. Near is 2 away with a range of 5 and
    // reaches it. Far is 50.5 away, out of reach at 10 but within it at 60. Inside has a range of
    // just 0.01, yet its distance is 0, so it has to stay on.
    for (const auto& lamp : lamps)
    {
        lights.push_back(new Light(PointLightRecord(lamp.name, TranslationMatrix(0, 0, lamp.z), lamp.range)));
        m_Scene->AddObject(lights.back());
    }
    // Puts the world positions of the new lights in place before the light list and the reach test
    // read them.
    m_Scene->GetRoot()->UpdateHierarchy();
    Light* distant = lights[1];

    std::unique_ptr<GeomObject> bumped = BumpQuad("Bark", {{"Diffuse", {"red.png"}}, {"Bump", {"flat.png"}}});
    std::unique_ptr<GeomObject> plain = BumpQuad("Plain", {{"Diffuse", {"red.png"}}});
    for (GeomObject* object : {bumped.get(), plain.get()})
    {
        // The frustum test is off so that the draw depends on the lights alone. The effect is
        // prepared here because whether a material lights per pass is known from its technique.
        object->GetMeshes()[0]->m_FrustumTest = false;
        ASSERT_NE(nullptr, object->GetMeshes()[0]->m_Material->GetEffect());
    }
    ASSERT_TRUE(bumped->GetMeshes()[0]->m_Material->IsPerLight());
    ASSERT_FALSE(plain->GetMeshes()[0]->m_Material->IsPerLight());

    struct
    {
        const char* what;
        GeomObject* object;
        bool lightRange;
        float farRange;
        bool farOff;
    } const cases[] = {
        {"per-light passes", bumped.get(), true, 10, true},
        {"light-range flag off", bumped.get(), false, 10, false},
        {"the far light's range tuned to reach", bumped.get(), true, 60, false},
        {"one pass for every light", plain.get(), true, 10, false},
    };
    unsigned drawsAllLit = 0, drawsFarOff = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.object->m_LightRange = c.lightRange;
        distant->m_ShaderRange = c.farRange;
        m_Scene->GetLightList().Update();
        ASSERT_EQ(3, m_Manager->m_EnabledLightCount);
        // Far must hold device slot 1, since the calls are counted by slot number below.
        ASSERT_EQ(1, distant->m_DeviceIndex);
        // Placed after the light list's update, whose own switching of lights must not be counted
        // as part of the draw.
        m_Device->Forget();
        m_Device->BeginScene();
        c.object->RenderMesh(m_Device.get(), 0);
        m_Device->EndScene();
        EXPECT_EQ(0u, m_Device->Count("LightEnable", 0));
        EXPECT_EQ(c.farOff ? 2u : 0u, m_Device->Count("LightEnable", 1)) << "off for the draw, then on";
        EXPECT_EQ(0u, m_Device->Count("LightEnable", 2)) << "a light inside the box";
        EXPECT_EQ(3, m_Manager->m_EnabledLightCount);
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_EQ(1u, m_Manager->m_LightSlots[slot].enabled) << slot;
        // Draw calls are kept for the bumped object alone, as the plain one has a different number
        // of passes and can't be compared. With Far off, its passes drop out of the pass count, so
        // fewer draws are expected.
        if (c.object == bumped.get())
            (c.farOff ? drawsFarOff : drawsAllLit) = m_Device->Count("DrawIndexedPrimitive");
    }
    EXPECT_LT(drawsFarOff, drawsAllLit) << "the passes of the light that is off are left out";
}

// A queue walk asks an object's meshes once whether they all light in passes of their own, and the
// next walk asks again: a material changed in between counts.
TEST_F(CMaterialFileTest, EachQueueWalkAsksTheObjectsMaterialsAgainWhetherTheyLightPerPass)
{
    Light* distant = new Light(PointLightRecord("Far", TranslationMatrix(0, 0, -50), 10));
    m_Scene->AddObject(distant);
    m_Scene->GetRoot()->UpdateHierarchy();
    std::unique_ptr<GeomObject> plain = BumpQuad("Plain", {{"Diffuse", {"red.png"}}});
    AddMaterial("Bark", {{"Diffuse", {"red.png"}}, {"Bump", {"flat.png"}}});
    auto pair =
        std::make_unique<GeomObject>(ObjectWith("Pair", {QuadRecord("Bark"), QuadRecord("Bark")}), *m_Scene);
    // Turns on the reach test for the object; as the test before shows, no light is switched while
    // it is off.
    pair->m_LightRange = true;
    for (Mesh* mesh : pair->GetMeshes())
    {
        mesh->m_FrustumTest = false;
        ASSERT_NE(nullptr, mesh->m_Material->GetEffect());
    }
    Mesh& second = *pair->GetMeshes()[1];
    Material* bark = second.m_Material;
    ASSERT_NE(nullptr, plain->GetMeshes()[0]->m_Material->GetEffect());
    m_Scene->GetLightList().Update();
    RenderQueue queue;
    // The parts are queued once and walked three times. An answer stored with the queued parts,
    // and not asked for anew on each walk, would go stale as soon as a mesh's material changes.
    AddRenderQueueParts(queue, pair.get());
    // Runs one walk and counts the calls for the far light's slot: one off and one on for a mesh,
    // so 2 x 2 = 4 when both meshes qualify.
    const auto farLightSwitches = [&]
    {
        m_Device->Forget();
        m_Device->BeginScene();
        UpdateAndSortRenderQueue(queue);
        m_Device->EndScene();
        return m_Device->Count("LightEnable", distant->m_DeviceIndex);
    };
    EXPECT_EQ(4u, farLightSwitches()) << "off and on again for each mesh";
    // One mesh that handles all lights in a single pass is enough to keep them on for the whole
    // object, so the count falls to 0 and not to 2. Putting the old material back must bring the 4
    // back, which shows that the 0 was not stored either.
    second.m_Material = plain->GetMeshes()[0]->m_Material;
    EXPECT_EQ(0u, farLightSwitches()) << "the second mesh lights every light in one pass";
    second.m_Material = bark;
    EXPECT_EQ(4u, farLightSwitches());
}

// A light map on the second coordinate set of a material moves to the first when a mesh with a
// single set draws with the material, and the effect reads it from there; with two sets it stays.
TEST_F(CMaterialFileTest, ALightMapMovesToTheOnlyCoordinateSetOfItsMesh)
{
    // A triangle is enough: what counts is how many coordinate sets the mesh declares, not what it
    // draws.
    const std::vector<CTestVertex> quad = {
        {{0, 0, 0}, {0, 0, -1}, 0, 0}, {{1, 0, 0}, {0, 0, -1}, 1, 0}, {{1, 1, 0}, {0, 0, -1}, 1, 1}};
    struct
    {
        const char* material;
        bool twoSets;
        uint32_t expected;
        const char* lookup;
    } const cases[] = {{"Moss_One", false, 0, "tex2D(Light, input.uv.xy)"},
                       {"Moss_Two", true, 1, "tex2D(Light, input.uv.zw)"}};
    std::vector<std::unique_ptr<GeomObject>> objects;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.material);
        Material* material = Material::ConstructFromPack(
            Record(c.material, {{"Diffuse", {"red.png"}}, {"Light", {"grey.png"}, 1}}, R"({"diffuseMixMode": "ADD"})"),
            Images(), *m_Scene);
        m_Scene->AddMaterial(material);
        // Checks the starting point for both rows, so that the set found below can be put down to
        // the mesh and not to how the material was made.
        ASSERT_EQ(1u, material->GetLightMap().GetTexCoordIndex());
        objects.push_back(std::make_unique<GeomObject>(
            ObjectWith(std::string(c.material) + "_Object", {FramedMesh(quad, {0, 1, 2}, c.twoSets, c.material)}),
            *m_Scene));
        // The move is complete once the object has been constructed, before anything is drawn. The
        // effect is therefore prepared for the right set the first time, and the meta variable and
        // the lookup in the text must agree with it.
        EXPECT_EQ(c.expected, material->GetLightMap().GetTexCoordIndex());
        ASSERT_NE(nullptr, material->GetEffect());
        EXPECT_EQ(int32_t(c.expected), *material->GetMetaVariables().at("LightTexCoordIndex"));
        EXPECT_NE(std::string::npos,
                  material->GetMaterialEffect().GetEffect().GetMetaText().GetOutput().find(c.lookup));
    }
}

// The light-mapped bump lighting under a material group's tuning: its light pass fades out where
// the light map is darker than LightmapThreshold (over LightmapRange), so the baked shadows hold;
// untuned (0, 0) and in the light map's bright parts it adds the light as before.
TEST_F(CMaterialFileTest, TheGroupTuningLetsTheLightMapsShadowsHoldInTheLightPasses)
{
    // Grey is about 0.25, below the threshold of 0.3, so the light pass must add nothing visible.
    // White is 1, which lies 0.7 above the threshold and so beyond the whole range of 0.5, and the
    // light comes through in full. The first row shows that grey as such does not suppress the
    // light.
    struct
    {
        const char* light;
        float threshold, range;
        bool lightPassShows;
    } const cases[] = {
        {"grey.png", 0, 0, true},       // untuned
        {"grey.png", 0.3f, 0.5f, false}, // 0.25 below the threshold
        {"white.png", 0.3f, 0.5f, true},
    };
    uint32_t ambientOnly = 0, untuned = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.light << " " << c.threshold << " " << c.range);
        // The row number makes material and object names unique, because all rows add to the same
        // scene.
        std::unique_ptr<GeomObject> object = BumpQuad("Rock_" + std::to_string(&c - cases),
                                                      {{"Diffuse", {"red.png"}}, {"Bump", {"flat.png"}}, {"Light", {c.light}}});
        Mesh& mesh = *object->GetMeshes()[0];
        Technique* technique = mesh.m_Material->GetEffect();
        ASSERT_NE(technique, nullptr);
        ASSERT_EQ("BasicDiffuseBumpLightmapOmni", mesh.m_Material->GetMaterialEffect().GetEffect().GetName());
        // The values belong to the technique, so they are set after GetEffect has chosen it; a
        // later preparation with another technique would not carry them over. Threshold goes into
        // x and range into y.
        technique->SetVectorVariable("LightmapShaping", c.threshold, c.range, 0, 0);
        const uint32_t centre = DrawCentre(mesh);
        // Without the light pass only the ambient pass's diffuse x twice the light map is left.
        const uint32_t ambient = DrawCentre(mesh, 0);
        if (c.threshold == 0)
            untuned = centre, ambientOnly = ambient;
        // A gap of 60 of 255 is too large for rounding and means that the pass added light. The
        // other branch allows a difference of 2, so a faint remainder of the light pass would
        // fail.
        if (c.lightPassShows)
            EXPECT_GT(Red(centre), Red(ambient) + 60) << std::hex << centre << " " << ambient;
        else
            EXPECT_NEAR(Red(centre), Red(ambient), 2) << std::hex << centre << " " << ambient;
    }
    EXPECT_GT(Red(untuned), Red(ambientOnly) + 60) << "untuned, the grey light map lets the light pass add";
}
