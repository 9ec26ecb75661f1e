// The scene application's set-up of its features over the product's pack, with the built-in
// effect catalogue and control file as the test program carries them: the ferns taken over by
// the waving leaves on their effect and tuning, the ground on the multimaterial, the material
// groups (their values kept over an effect reload) and their tuning registered again by a
// "Materials." change, the sun rays on their effect, and five minutes of falling leaves.
#include "../Scene/SceneTestSupport.h"
#include "TestDevice.h"

#include "Duskmere.h"
#include "FeatureVariables.h"
#include "SetUpDuskmere.h"

#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"
#include "Utils/Storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

std::string EffectNameOf(Material& material)
{
    material.GetEffect();
    return material.GetMaterialEffect().GetEffect().GetName();
}

bool InQueue(const RenderQueue& queue, GeomObject* object)
{
    for (int32_t i = 0; i < object->GetPartCount(); ++i)
        if (std::find(queue.begin(), queue.end(), object->GetPart(i)) != queue.end())
            return true;
    return false;
}

// One application on one device for every suite of the program, released at its end (by
// CSceneSetUpRelease): under Wine, a second device made after the first had drawn the forest's
// techniques crashed in Direct3D at its first fern.
class CSceneSetUpTest : public testing::Test
{
    friend class CSceneSetUpRelease;

protected:
    static void SetUpTestSuite()
    {
        if (s_App)
            return;
        s_Device = new CTestDevice(320, 200);
        ASSERT_TRUE(s_Device->IsValid());
        CStateManager::Instance()->SetDevice(s_Device->Device());
        s_Content = new Storage::CDiskStorage(DUSKMERE_CONTENT_DIR);
        Storage::CMainStorage::GetInstance()->AddStorage(s_Content, false);
        s_LogMark = g_MainLog.GetText().size();
        s_App = new CSetUpDuskmere();
        s_App->m_pd3dDevice = s_Device->Device();
        s_App->m_MonitorAspectRatio = 320.0f / 200.0f; // the framework sets it from the monitor
        s_App->m_TuningControl.LoadControlFile();
        // The device's states as the framework sets them up (alpha-tested pixels pass above the
        // reference, lighting, depth test, filtering).
        s_App->ApplyTextureFiltering();
        s_App->m_TuningControl.SetChangeHandler(s_App);
        s_App->InitScene();
        s_Log = g_MainLog.GetText().substr(s_LogMark);
    }
    static void Release()
    {
        if (!s_App)
            return;
        // As the framework's release: the scene's features (the leaves with the objects they took
        // over) before the scene.
        s_App->ReleaseScene();
        delete s_App->m_pMainScene;
        s_App->m_pMainScene = nullptr;
        s_App->m_pd3dDevice = nullptr;
        delete s_App;
        Storage::CMainStorage::GetInstance()->RemoveStorage(s_Content);
        delete s_Content;
        CStateManager::Instance()->ReleaseDeviceObjects();
        delete s_Device;
        s_App = nullptr;
    }

    Scene& MainScene() { return *s_App->m_pMainScene; }
    // One whole frame of the scene application at the clock's time.
    static void RunFrame(double seconds)
    {
        GetGlobalTimer()->SetTime(float(seconds));
        EXPECT_TRUE(SUCCEEDED(s_Device->Device()->BeginScene()));
        s_App->FrameMove();
        s_Device->Device()->EndScene();
    }

    static CTestDevice* s_Device;
    static Storage::CDiskStorage* s_Content;
    static CSetUpDuskmere* s_App;
    static size_t s_LogMark;
    static std::string s_Log;
};

CTestDevice* CSceneSetUpTest::s_Device = nullptr;
Storage::CDiskStorage* CSceneSetUpTest::s_Content = nullptr;
CSetUpDuskmere* CSceneSetUpTest::s_App = nullptr;
size_t CSceneSetUpTest::s_LogMark = 0;
std::string CSceneSetUpTest::s_Log;

class CSceneSetUpRelease : public testing::Environment
{
public:
    void TearDown() override { CSceneSetUpTest::Release(); }
};
testing::Environment* const g_SceneSetUpRelease = testing::AddGlobalTestEnvironment(new CSceneSetUpRelease);

TEST_F(CSceneSetUpTest, EveryFernIsOneGroupOfWavingLeavesOnTheLeavesEffect)
{
    ASSERT_TRUE(s_App->m_Leaves);
    const auto& leaves = s_App->m_Leaves->Objects();
    ASSERT_FALSE(leaves.empty());
    char done[64];
    snprintf(done, sizeof done, "\tDone. %lu objects added.\n", static_cast<unsigned long>(leaves.size()));
    EXPECT_NE(std::string::npos, s_Log.find("\tAdding group Fern\n")) << s_Log;
    EXPECT_NE(std::string::npos, s_Log.find(done));
    EXPECT_EQ(std::string::npos, s_Log.find("\tAdding group", s_Log.find("\tAdding group Fern") + 1)) << "one group";
    EXPECT_TRUE(MainScene().GeomObjectsMatching(CPattern("Fern.*")).empty()) << "every fern taken over";
    for (const auto& fern : leaves)
    {
        EXPECT_EQ(0u, fern->Name().rfind("Fern_", 0)) << fern->Name();
        EXPECT_FALSE(InQueue(MainScene().m_RenderQueue, fern->Object())) << fern->Name();
        for (Mesh* mesh : fern->Object()->GetMeshes())
        {
            EXPECT_EQ("VertexColorLeaves.*", mesh->m_Material->GetMaterialEffect().GetEffectPattern());
            EXPECT_EQ("VertexColorLeavesDL_MatDiffMix", EffectNameOf(*mesh->m_Material)) << fern->Name();
        }
    }
    printf("Ferns as waving leaves: %zu\n", leaves.size());
}

TEST_F(CSceneSetUpTest, TheFernsWindReachesEveryFernAtOnce)
{
    const auto& leaves = s_App->m_Leaves->Objects();
    ASSERT_FALSE(leaves.empty());
    for (const auto& fern : leaves)
    {
        EXPECT_FLOAT_EQ(0.2f, fern->m_WindMaxScale) << "as shipped";
        EXPECT_FLOAT_EQ(0.2f, fern->m_WindMinScale);
    }
    // As the tuning panel changes a value: stored, then its bindings told.
    TuningControl& tuning = s_App->m_TuningControl;
    *tuning.GetValuePointer("Leaves.Fern.Wind.MaxScale", 0) = 0.7f;
    tuning.Notify("Leaves.Fern.Wind.MaxScale");
    for (const auto& fern : leaves)
        EXPECT_FLOAT_EQ(0.7f, fern->m_WindMaxScale) << fern->Name();
    *tuning.GetValuePointer("Leaves.Fern.Wind.MaxScale", 0) = 0.2f;
    tuning.Notify("Leaves.Fern.Wind.MaxScale");
}

// The ferns drawn alone from a camera beside one of them, at two clocks of the global clock.
class CWavingFernsTest : public CSceneSetUpTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(s_App->m_Leaves->Objects().empty());
        // The middle of the first fern cluster's first mesh, in the world.
        GeomObject& fern = *s_App->m_Leaves->Objects()[0]->Object();
        const Mesh& mesh = *fern.GetMeshes()[0];
        D3DXVECTOR3 at = (mesh.m_BoxMin + mesh.m_BoxMax) * 0.5f;
        D3DXVec3TransformCoord(&at, &at, &fern.m_World);
        m_Camera = std::make_unique<Camera>("FernView", 0.9f, 1.6f, 0.05f, 100.0f);
        m_Camera->m_World = LookAt(at + D3DXVECTOR3(2.5f, 0.6f, 1.2f), at); // a camera of no scene
        m_Saved = MainScene().m_CurrentCamera;
        MainScene().m_CurrentCamera = m_Camera.get();
    }
    void TearDown() override
    {
        MainScene().m_CurrentCamera = m_Saved;
        SetFernValue("Leaves.Fern.WaveDistortX.W", 0.01f);
        SetFernValue("Leaves.Fern.WaveDistortY.W", 0.01f);
    }
    static void SetFernValue(const std::string& path, float value)
    {
        *s_App->m_TuningControl.GetValuePointer(path, 0) = value;
        s_App->m_TuningControl.Notify(path);
    }
    // The leaves drawn as the frame draws them, or by a draw of the test's own.
    CPixels DrawAt(double seconds, const std::function<void()>& draw = [] { s_App->DrawLeaves(); })
    {
        GetGlobalTimer()->SetTime(float(seconds));
        IDirect3DDevice9* device = s_Device->Device();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
        EXPECT_TRUE(SUCCEEDED(device->BeginScene()));
        m_Camera->Apply(device);
        draw();
        device->EndScene();
        return s_Device->ReadBackBuffer();
    }
    static size_t Changed(const CPixels& a, const CPixels& b)
    {
        size_t changed = 0;
        for (size_t i = 0; i < a.argb.size() && i < b.argb.size(); ++i)
            changed += (a.argb[i] & 0xFFFFFF) != (b.argb[i] & 0xFFFFFF);
        return changed;
    }
    static size_t Drawn(const CPixels& pixels)
    {
        return size_t(std::count_if(pixels.argb.begin(), pixels.argb.end(),
                                    [](uint32_t argb) { return (argb & 0xFFFFFF) != 0x202020; }));
    }

    std::unique_ptr<Camera> m_Camera;
    Camera* m_Saved = nullptr;
};

TEST_F(CWavingFernsTest, FrondsMoveBetweenTwoClocksOnlyWhenTheWavesDistortThem)
{
    // Waves strong enough to see; the tips move, the stems stay.
    SetFernValue("Leaves.Fern.WaveDistortX.W", 0.5f);
    SetFernValue("Leaves.Fern.WaveDistortY.W", 0.5f);
    const CPixels first = DrawAt(10.0);
    ASSERT_GT(Drawn(first), first.argb.size() / 20) << "the ferns fill part of the view";
    const size_t green = size_t(std::count_if(first.argb.begin(), first.argb.end(), [](uint32_t argb) {
        const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
        return g > r + 8 && g > b + 8;
    }));
    EXPECT_GT(green, Drawn(first) * 9 / 10) << "the fronds show their green texture";
    const CPixels later = DrawAt(10.6);
    EXPECT_GT(Changed(first, later), Drawn(first) / 50) << "the fronds wave";
    SaveBackBufferPicture(s_Device->Device(), "waving-ferns.png");

    SetFernValue("Leaves.Fern.WaveDistortX.W", 0.0f);
    SetFernValue("Leaves.Fern.WaveDistortY.W", 0.0f);
    EXPECT_EQ(0u, Changed(DrawAt(10.0), DrawAt(10.6))) << "no distortion, no movement";
}

// The leaves keep their meshes' wave variables from frame to frame: a material made again gets
// techniques of its own, and the waves must reach those.
TEST_F(CWavingFernsTest, FrondsStillWaveOnceTheirMaterialsAreMadeAgain)
{
    SetFernValue("Leaves.Fern.WaveDistortX.W", 0.5f);
    SetFernValue("Leaves.Fern.WaveDistortY.W", 0.5f);
    DrawAt(10.0);
    for (Mesh* mesh : s_App->m_Leaves->Objects()[0]->Object()->GetMeshes())
        mesh->m_Material->m_Changed = true;
    const CPixels first = DrawAt(10.0);
    EXPECT_GT(Changed(first, DrawAt(10.6)), Drawn(first) / 50) << "the fronds wave";
}

// Deep fog handed to the leaves as the frame hands its own over, with the frame's fog modes:
// every drawn frond takes the fog's colour, so each pixel lies on the line from the background to
// it (the same share in every channel).
TEST_F(CWavingFernsTest, DeepFogGivesTheFrondsTheFogsColour)
{
    CStateManager* states = CStateManager::Instance();
    states->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
    states->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);
    LeavesManager& leaves = *s_App->m_Leaves;
    const CPixels fogged = DrawAt(10.0, [&leaves] {
        leaves.SetFog(D3DCOLOR_XRGB(224, 96, 160), D3DFOG_EXP, 5.0f, 0, 0); // about 2.8 m away: exp(-14)
        leaves.Draw();
    });
    SaveBackBufferPicture(s_Device->Device(), "fogged-ferns.png");
    states->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    states->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);

    ASSERT_GT(Drawn(fogged), fogged.argb.size() / 100) << "the ferns fill part of the view";
    size_t offLine = 0;
    for (uint32_t argb : fogged.argb)
    {
        if ((argb & 0xFFFFFF) == 0x202020)
            continue;
        // The share of the fog in each channel, against the background's 32.
        const float r = (float((argb >> 16) & 0xFF) - 32) / (224 - 32);
        const float g = (float((argb >> 8) & 0xFF) - 32) / (96 - 32);
        const float b = (float(argb & 0xFF) - 32) / (160 - 32);
        offLine += std::max({std::abs(r - g), std::abs(r - b), std::abs(g - b)}) > 0.08f;
    }
    EXPECT_EQ(0u, offLine) << "of " << Drawn(fogged) << " drawn pixels, these keep a colour of their own";
    const CPixels clear = DrawAt(10.0, [&leaves] {
        leaves.SetFog(0, D3DFOG_NONE, 0, 0, 0);
        leaves.Draw();
    });
    EXPECT_GT(Drawn(clear), 0u);
    EXPECT_NE(fogged.argb, clear.argb) << "without fog the fronds keep their colours";
}

TEST_F(CSceneSetUpTest, TheGroundBlendsItsTwoDiffuseMapsOnTheMultimaterialWithTheDefaultRamp)
{
    auto* ground = static_cast<GeomObject*>(MainScene().FindObject("Ground", kGeometryKind));
    ASSERT_NE(nullptr, ground);
    Material& material = *ground->GetMeshes()[0]->m_Material;
    EXPECT_EQ("MultiMaterial.*", material.GetMaterialEffect().GetEffectPattern());
    EXPECT_EQ("DM.MultiMaterial_DD2L", EffectNameOf(material));
    Technique* technique = material.GetEffect();
    ASSERT_NE(nullptr, technique);
    const D3DXVECTOR4 ramp = technique->GetVariable("ColorRamp")->GetVector();
    EXPECT_EQ(D3DXVECTOR4(0, 1, 1, 1), ramp) << "no ColorRamp.txt: 0 and 1";
    EXPECT_EQ(0.0f, *s_App->m_ColorRampTuning.GetValuePointer("MultiMaterials." + material.m_Name + ".ColorRamp.Min", 5));
    EXPECT_EQ(std::string::npos, s_Log.find("ColorRamp.txt")) << "an optional file, absent without an error";
}

ScenePack::TextureImage SolidImage(IDirect3DDevice9* device, const std::string& name, D3DCOLOR colour)
{
    ScenePack::TextureImage image;
    image.set_name(name);
    image.set_data(SolidColourPng(device, colour));
    return image;
}

// A ground patch of the multimaterial drawn face on: the first diffuse map where the vertex red is
// 0 (left), the second where it is 255 (right), both times the light map doubled.
TEST_F(CSceneSetUpTest, TheMultimaterialShowsSoilAtVertexRed0AndMossAt255)
{
    IDirect3DDevice9* device = s_Device->Device();
    const ScenePack::TextureImage images[] = {SolidImage(device, "PatchSoil.png", 0xFF803818),
                                              SolidImage(device, "PatchMoss.png", 0xFF207830),
                                              SolidImage(device, "PatchLight.png", 0xFF808080)};
    ImageTable table;
    for (const ScenePack::TextureImage& image : images)
        table[image.name()] = &image;
    ScenePack::Material record;
    record.set_name("Patch_01");
    record.set_twosided(true);
    for (auto [type, image, channel] : {std::tuple<const char*, const char*, int>{"Diffuse", "PatchSoil.png", 0},
                                        {"Light", "PatchLight.png", 1}, {"Diffuse2", "PatchMoss.png", 2}})
    {
        ScenePack::TextureMap* map = record.add_texturemap();
        map->set_typename_(type);
        map->set_texcoordchannel(channel);
        map->add_texture(image);
    }
    for (ScenePack::Color* colour : {record.mutable_diffuse(), record.mutable_ambient()})
    {
        colour->set_r(1);
        colour->set_g(1);
        colour->set_b(1);
        colour->set_a(1);
    }
    MainScene().AddMaterial(Material::ConstructFromPack(record, table, MainScene()));

    struct CVertex
    {
        float x, y, z, nx, ny, nz;
        D3DCOLOR colour;
        float uv[6];
    };
    const D3DCOLOR soil = 0xFF00FFFF, moss = 0xFFFFFFFF; // the red channel is the moss share
    const CVertex quad[4] = {{-1, -1, 0, 0, 0, 1, soil, {0, 0, 0, 0, 0, 0}},
                             {1, -1, 0, 0, 0, 1, moss, {1, 0, 1, 0, 1, 0}},
                             {1, 1, 0, 0, 0, 1, moss, {1, 1, 1, 1, 1, 1}},
                             {-1, 1, 0, 0, 0, 1, soil, {0, 1, 0, 1, 0, 1}}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ScenePack::GeomObject objectRecord;
    *objectRecord.mutable_object() = ObjectRecord("Patch", TranslationMatrix(0, 0, -50));
    ScenePack::Mesh* mesh = objectRecord.add_meshframe()->add_mesh();
    mesh->set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX3);
    mesh->set_numvertices(4);
    mesh->set_vertices(std::string(reinterpret_cast<const char*>(quad), sizeof quad));
    mesh->set_numindices(6);
    mesh->set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof indices));
    mesh->set_materialname("Patch_01");
    GeomObject patch(objectRecord, MainScene());
    patch.m_World = patch.m_Local;
    Material& material = *patch.GetMeshes()[0]->m_Material;
    SetEffectPatternNow(material, "MultiMaterial.*");
    ASSERT_EQ("DM.MultiMaterial_DD2L", EffectNameOf(material));

    Camera camera("PatchView", 0.9f, 1.6f, 0.1f, 100.0f);
    // A camera of no scene, 2.5 above the patch looking down at it (rows right, up, backward, eye).
    camera.m_World = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -47.5f, 1);
    CStateManager* states = CStateManager::Instance();
    states->PushStates();
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_TRUE(SUCCEEDED(device->BeginScene()));
    camera.Apply(device);
    states->SetTransform(D3DTS_WORLD, patch.m_World);
    patch.GetMeshes()[0]->UpdateFrustumVisibility();
    patch.RenderMesh(device, 0);
    device->EndScene();
    states->PopStates();
    const CPixels pixels = s_Device->ReadBackBuffer();
    SaveBackBufferPicture(device, "multimaterial-patch.png");
    const auto red = [](uint32_t rgb) { return int(rgb >> 16 & 0xFF); };
    const auto green = [](uint32_t rgb) { return int(rgb >> 8 & 0xFF); };
    const uint32_t left = pixels.RgbAt(pixels.width / 2 - 60, pixels.height / 2);
    const uint32_t right = pixels.RgbAt(pixels.width / 2 + 60, pixels.height / 2);
    EXPECT_GT(red(left), green(left) + 40) << std::hex << left << ": soil";
    EXPECT_GT(green(right), red(right) + 40) << std::hex << right << ": moss";
}

// A "ColorRamp.txt" line read before the walk decides that material's ramp start.
TEST_F(CSceneSetUpTest, AColorRampLineSetsTheRampStartOfItsMaterial)
{
    TuningControl ramp;
    ASSERT_TRUE(ReadColorRampLines(ramp, {"MultiMaterials.Ground_01.ColorRamp.Min 0.2500000000"}));
    InitMultiMaterials(MainScene(), ramp);
    auto* ground = static_cast<GeomObject*>(MainScene().FindObject("Ground", kGeometryKind));
    ASSERT_NE(nullptr, ground);
    Technique* technique = ground->GetMeshes()[0]->m_Material->GetEffect();
    ASSERT_NE(nullptr, technique);
    EXPECT_EQ(D3DXVECTOR4(0.25f, 1, 1, 1), technique->GetVariable("ColorRamp")->GetVector());
    // Back to the set-up's ramp.
    SetMaterialColorRamp(*ground->GetMeshes()[0]->m_Material, 0, 1);
}

TEST_F(CSceneSetUpTest, BerriesMushroomsAndRocksFormTheirGroupsOpenToAnyFittingEffect)
{
    const MaterialGroups& groups = s_App->m_MaterialGroups;
    for (const char* word : {"Berry", "Mushroom", "Rock"})
    {
        ASSERT_TRUE(groups.count(word)) << word;
        for (Material* material : groups.at(word))
        {
            EXPECT_EQ(0u, material->m_Name.rfind(word, 0)) << material->m_Name;
            EXPECT_EQ(".*", material->GetMaterialEffect().GetEffectPattern()) << material->m_Name;
        }
        printf("Materials of group %s: %zu\n", word, groups.at(word).size());
    }
}

// A technique variable's vector, with the material's effect chosen again when it is marked changed.
D3DXVECTOR4 VectorOf(Material& material, const char* variable)
{
    return material.GetEffect()->GetVariable(variable)->GetVector();
}

TEST_F(CSceneSetUpTest, EachGroupsEffectTakesTheGroupsTuningFromTheControlFile)
{
    // The effect the pack's maps pick (berries, mushrooms and rocks are light-mapped and
    // bump-mapped alike) and the control file's values of the group in its tuned variables.
    struct
    {
        const char* word;
        const char* effect;
        const char* variable;
        D3DXVECTOR4 expected;
    } const cases[] = {
        {"Berry", "BasicDiffuseBumpLightmapOmni", "Surface", {1, 6, 1, 0}},
        {"Berry", "BasicDiffuseBumpLightmapOmni", "LightmapShaping", {0.3000000119f, 0.5f, 0, 0}},
        {"Mushroom", "BasicDiffuseBumpLightmapOmni", "Surface", {1, 3, 0.7999999523f, 0}},
        {"Mushroom", "BasicDiffuseBumpLightmapOmni", "LightmapShaping", {0.3000000119f, 0.3000000119f, 0, 0}},
        {"Rock", "BasicDiffuseBumpLightmapOmni", "Surface", {1, 3, 0.8000000119f, 0}},
        {"Rock", "BasicDiffuseBumpLightmapOmni", "LightmapShaping", {0.2999999523f, 0.2999999523f, 0, 0}},
    };
    for (const auto& c : cases)
        for (Material* material : s_App->m_MaterialGroups.at(c.word))
        {
            EXPECT_EQ(c.effect, EffectNameOf(*material)) << material->m_Name;
            EXPECT_EQ(c.expected, VectorOf(*material, c.variable)) << material->m_Name << " " << c.variable;
        }
}

TEST_F(CSceneSetUpTest, UngroupedMaterialsOnTheGroupsEffectsStayUntuned)
{
    // No tuning value reaches them: their tuned variables stay 0, which the effects read as untuned.
    const auto grouped = [](Material* material)
    {
        for (const auto& [word, members] : s_App->m_MaterialGroups)
            if (members.count(material))
                return true;
        return false;
    };
    // The effects that declare group parameters, and their tuned variables.
    const std::map<std::string, std::vector<const char*>> tuned = {
        {"DM.MatDiffMix_DiffuseLight", {"Sheen", "LightmapShaping"}},
        {"BasicDiffuseBumpLightmapOmni", {"Surface", "LightmapShaping"}}};
    size_t checked = 0;
    for (const auto& [name, material] : MainScene().GetMaterials())
    {
        if (grouped(material) || !material->GetEffect())
            continue;
        const auto variables = tuned.find(EffectNameOf(*material));
        if (variables == tuned.end())
            continue;
        for (const char* variable : variables->second)
            EXPECT_EQ(D3DXVECTOR4(0, 0, 0, 0), VectorOf(*material, variable)) << name << " " << variable;
        ++checked;
    }
    EXPECT_GT(checked, 0u) << "the pack's light-mapped plants are on one of them";
}

TEST_F(CSceneSetUpTest, TheRocksBumpFactorReachesEveryRockOnceHoweverOftenRegistered)
{
    const std::set<Material*>& rocks = s_App->m_MaterialGroups.at("Rock");
    // The panel's change: stored, the change handler registers again (binding no material a
    // second time), then the bindings run.
    TuningControl& tuning = s_App->m_TuningControl;
    const std::set<Material*> bound = s_App->m_MaterialGroupsTuned;
    *tuning.GetValuePointer("Materials.Rock.BumpFactor", 0) = 2.5f;
    tuning.NotifyValue("Materials.Rock.BumpFactor", 2.5f);
    for (Material* rock : rocks)
    {
        ASSERT_EQ("BasicDiffuseBumpLightmapOmni", EffectNameOf(*rock)) << rock->m_Name;
        EXPECT_EQ(D3DXVECTOR4(2.5f, 3, 0.8000000119f, 0), VectorOf(*rock, "Surface")) << rock->m_Name;
    }
    EXPECT_TRUE(bound == s_App->m_MaterialGroupsTuned);
    for (Material* rock : rocks)
        EXPECT_TRUE(bound.count(rock)) << rock->m_Name;
    *tuning.GetValuePointer("Materials.Rock.BumpFactor", 0) = 1.0f;
    tuning.Notify("Materials.Rock.BumpFactor");
}

// A "Materials." change on the panel registers the groups' tuning again: a material that joined a
// group since is bound then, and not by the change of any other path.
TEST_F(CSceneSetUpTest, AMaterialsChangeBindsTheMaterialsThatJoinedAGroup)
{
    std::set<Material*>& rocks = s_App->m_MaterialGroups.at("Rock");
    const std::unique_ptr<Material> joined(Material::ConstructCopy(**rocks.begin(), "Rock_Joined"));
    ASSERT_EQ("BasicDiffuseBumpLightmapOmni", EffectNameOf(*joined));
    rocks.insert(joined.get());
    TuningControl& tuning = s_App->m_TuningControl;
    for (const char* path : {"Scene.Materials.Rock_Joined", "MaterialsRock.BumpFactor", "Material.Rock.BumpFactor",
                             "materials.Rock.BumpFactor", "Debug.DrawLabels"})
    {
        tuning.NotifyValue(path, *tuning.GetValuePointer(path, 0));
        EXPECT_EQ(0u, s_App->m_MaterialGroupsTuned.count(joined.get())) << path;
    }
    *tuning.GetValuePointer("Materials.Rock.BumpFactor", 0) = 2.5f;
    tuning.NotifyValue("Materials.Rock.BumpFactor", 2.5f);
    EXPECT_EQ(1u, s_App->m_MaterialGroupsTuned.count(joined.get()));
    EXPECT_EQ(D3DXVECTOR4(2.5f, 3, 0.8000000119f, 0), VectorOf(*joined, "Surface")) << "the group's values";

    *tuning.GetValuePointer("Materials.Rock.BumpFactor", 0) = 1.0f;
    tuning.Notify("Materials.Rock.BumpFactor");
    rocks.erase(joined.get());
    s_App->m_MaterialGroupsTuned.erase(joined.get());
}

// An effect reload makes the scene run every tuning callback and bind its materials' values
// again: a grouped material keeps its group's values, with no path of its own to write 0 over them.
TEST_F(CSceneSetUpTest, AnEffectReloadKeepsTheGroupsValues)
{
    EffectManager::Instance(Storage::CMainStorage::GetInstance())->NotifyObservers(nullptr);
    const struct
    {
        const char* word;
        D3DXVECTOR4 surface;
    } cases[] = {{"Berry", {1, 6, 1, 0}}, {"Mushroom", {1, 3, 0.7999999523f, 0}}, {"Rock", {1, 3, 0.8000000119f, 0}}};
    for (const auto& c : cases)
        for (Material* material : s_App->m_MaterialGroups.at(c.word))
        {
            EXPECT_EQ(c.surface, VectorOf(*material, "Surface")) << material->m_Name;
            EXPECT_FALSE(s_App->m_TuningControl.Exists("Scene.Materials." + material->m_Name + ".BumpFactor"))
                << material->m_Name;
        }
}

TEST_F(CSceneSetUpTest, SunRaysDrawFromTheirOwnQueueOnTheSunRayEffect)
{
    const SunRaySet& rays = s_App->m_SunRays;
    ASSERT_FALSE(rays.rays.empty());
    for (const SunRay& ray : rays.rays)
    {
        EXPECT_FALSE(InQueue(MainScene().m_RenderQueue, ray.object)) << ray.object->GetName();
        EXPECT_TRUE(InQueue(s_App->m_SunRayRenderQueue, ray.object)) << ray.object->GetName();
        Material& material = *ray.object->GetMeshes()[0]->m_Material;
        EXPECT_EQ(material.m_Name.find("_" + ray.object->GetName()) + ray.object->GetName().size() + 1,
                  material.m_Name.size())
            << "a material of its own: " << material.m_Name;
        EXPECT_EQ("DM.MatDiffMix_SunRay", EffectNameOf(material)) << material.m_Name;
    }
    printf("Sun rays: %zu\n", rays.rays.size());
}

TEST_F(CSceneSetUpTest, GrassDrawsOnlyFromItsOwnQueue)
{
    const std::vector<GeomObject*> grass = MainScene().GeomObjectsMatching(CPattern("Grass_.*"));
    ASSERT_FALSE(grass.empty());
    size_t parts = 0;
    for (GeomObject* tuft : grass)
    {
        EXPECT_FALSE(InQueue(MainScene().m_RenderQueue, tuft)) << tuft->GetName();
        EXPECT_TRUE(InQueue(s_App->m_GrassRenderQueue, tuft)) << tuft->GetName();
        parts += size_t(tuft->GetPartCount());
    }
    EXPECT_EQ(parts, s_App->m_GrassRenderQueue.size());
    printf("Grass objects: %zu\n", grass.size());
}

// Five minutes of 0.04 s frames: leaves spawn inside an area's disc while fewer than the target
// are in the air, and a leaf that falls below the ground is hidden in that frame.
TEST_F(CSceneSetUpTest, LeavesFallFromTheOakCrownsForFiveMinutes)
{
    ASSERT_TRUE(s_App->m_LeafFalls.count("Oak"));
    LeafFall& oak = *s_App->m_LeafFalls.at("Oak");
    ASSERT_FALSE(oak.areas.empty());
    ASSERT_FALSE(oak.templates.empty());
    printf("Oak leaf fall: %zu areas, %zu templates, %zu leaves\n", oak.areas.size(), oak.templates.size(),
           oak.leaves.size());
    for (GeomObject* leaf : oak.templates)
        EXPECT_EQ("DM.MatDiffMix_Diffuse", EffectNameOf(*leaf->GetMeshes()[0]->m_Material)) << leaf->GetName();
    srand(21);
    size_t spawned = 0, landed = 0;
    for (int frame = 0; frame < 7500; ++frame)
    {
        std::vector<bool> before;
        size_t activeBefore = 0;
        for (const auto& leaf : oak.leaves)
        {
            before.push_back(leaf->active);
            activeBefore += leaf->active;
        }
        oak.Update(0.04f);
        for (size_t i = 0; i < oak.leaves.size(); ++i)
        {
            const Leaf& leaf = *oak.leaves[i];
            EXPECT_EQ(leaf.active, leaf.object->IsVisible()) << leaf.object->GetName();
            if (leaf.active)
            {
                ASSERT_GE(leaf.position.z, 0.0f) << "shown below the ground";
            }
        }
        // The pool was shuffled: compare counts and the new leaves' places.
        size_t activeAfter = 0;
        for (const auto& leaf : oak.leaves)
            activeAfter += leaf->active;
        if (activeAfter > activeBefore)
        {
            ++spawned;
            ASSERT_LE(activeBefore, oak.targetCount) << "spawned while the target was in the air";
        }
        landed += activeAfter < activeBefore;
    }
    for (const auto& leaf : oak.leaves)
    {
        float nearest = 1e30f;
        for (GeomObject* area : oak.areas)
        {
            const D3DXVECTOR3& at = *area->GetPosition();
            nearest = std::min(nearest, std::hypot(leaf->position.x - at.x, leaf->position.y - at.y));
        }
        // Drift moves a leaf some metres from where it spawned, never across the forest.
        EXPECT_LT(nearest, oak.AreaRadius + 30) << leaf->object->GetName();
    }
    EXPECT_GT(spawned, 20u);
    EXPECT_GT(landed, 10u);
    printf("In five minutes: %zu spawns, %zu landings\n", spawned, landed);
}

// Whole frames of the scene application run after the tests above (a suite of their own comes
// later): under Wine, leaves drawn alone right after a frame and a read-back of it sample the
// wrong textures.
class CForestFrameTest : public CSceneSetUpTest
{
};

// Whole frames of the scene application from the pack's first camera: the rays started by the
// first frame shine ten seconds later.
TEST_F(CForestFrameTest, FramesOfTheForestStartTheSunRaysThatShineLater)
{
    ASSERT_NE(nullptr, MainScene().m_CurrentCamera);
    RunFrame(100.0);
    const SunRaySet& rays = s_App->m_SunRays;
    EXPECT_EQ(int32_t(rays.rays.size()), rays.activeCount) << "fewer rays than the shipped 45 to start with";
    RunFrame(110.0);
    size_t shining = 0;
    for (const SunRay& ray : rays.rays)
        shining += ray.active && ray.object->IsVisible() && ray.fade == 1.0f;
    EXPECT_EQ(rays.rays.size(), shining) << "every ray past its fade-in";
}

// A whole frame of the forest from the pack's first camera, every feature in it, over a black
// target: the lit scene fills the view (a sky writing near depths would leave it black).
TEST_F(CForestFrameTest, AWholeFrameOfTheForestShowsTheLitScene)
{
    ASSERT_NE(nullptr, MainScene().m_CurrentCamera);
    s_Device->Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    RunFrame(120.0);
    SaveBackBufferPicture(s_Device->Device(), "forest-frame.png");
    const CPixels pixels = s_Device->ReadBackBuffer();
    ASSERT_FALSE(pixels.argb.empty());
    size_t dark = 0;
    double brightness = 0;
    std::set<uint32_t> colours;
    for (uint32_t argb : pixels.argb)
    {
        const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
        dark += std::max({r, g, b}) < 16;
        brightness += (r + g + b) / 3.0;
        colours.insert(argb & 0xFFFFFF);
    }
    brightness /= double(pixels.argb.size());
    EXPECT_LT(dark, pixels.argb.size() / 10) << "pixels darker than 16 of 255";
    EXPECT_GT(brightness, 30.0);
    EXPECT_GT(colours.size(), 500u) << "trees, ground and sky, not one colour";
    printf("Whole frame: %.1f mean brightness, %zu dark pixels, %zu colours\n", brightness, dark, colours.size());
}

// Looking at the pack's sun, a little above the horizon, puts the glare fully on.
TEST_F(CSceneSetUpTest, LookingAtTheSunGivesTheFullGlare)
{
    Object* sun = MainScene().FindObject("Sun", kLightKind);
    ASSERT_NE(nullptr, sun);
    const D3DXVECTOR3 towardSun = *sun->GetPosition();
    Camera camera("SunView", 0.9f, 1.6f, 0.1f, 100.0f);
    camera.m_World = LookAt(D3DXVECTOR3(0, 0, 0), towardSun); // a camera of no scene
    s_App->m_Glare.Update(camera);
    EXPECT_FLOAT_EQ(1.0f, s_App->m_Glare.factor);
    camera.m_World = LookAt(D3DXVECTOR3(0, 0, 0), -towardSun);
    s_App->m_Glare.Update(camera);
    EXPECT_EQ(0.0f, s_App->m_Glare.factor) << "with the sun behind";
}

// Some of the pack's camera paths turn toward the sun, low over the horizon, where the glare
// shows: the glare's factor at each key of each path.
TEST_F(CSceneSetUpTest, SomeCameraPathsFaceTheSun)
{
    std::vector<std::string> facing;
    for (const auto& info : s_App->m_CameraControl.GetCameras())
    {
        const Camera& camera = *info->camera;
        Camera probe("SunProbe", camera.fov, camera.aspect, camera.nearPlane, camera.farPlane);
        float most = 0;
        for (const D3DXMATRIX& key : *camera.m_KeyMatrices)
        {
            probe.m_World = camera.m_Parent ? key * camera.m_Parent->m_World : key;
            s_App->m_Glare.Update(probe);
            most = std::max(most, s_App->m_Glare.factor);
        }
        if (most > 0.5f)
            facing.push_back(camera.m_Name + " " + std::to_string(most));
    }
    EXPECT_GE(facing.size(), 2u) << "cameras whose path reaches more than half the glare";
    for (const std::string& camera : facing)
        printf("Facing the sun: %s\n", camera.c_str());
}

TEST_F(CSceneSetUpTest, TheSetUpLogsNoErrorOfItsFeatures)
{
    for (const char* line : {"Init leaves", "Init sun rays", "Init multimaterials", "InitEffects"})
        EXPECT_NE(std::string::npos, s_Log.find(line)) << line;
    for (const char* unwanted : {"Error while adding leaves", "has no meshes", "Failed to find leaffall area",
                                 "Can't find variable"})
        EXPECT_EQ(std::string::npos, s_Log.find(unwanted)) << unwanted;
}

} // namespace
