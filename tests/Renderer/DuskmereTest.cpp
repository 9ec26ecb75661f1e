// The scene application in this process, on the real device behind the recording one, with the
// renderer's control file and groups file: the scene's cameras joining the selector, a
// "CameraSelector" change re-applying them, the frame's camera step, and the firefly step drawing
// every swarm with the current camera and none without, the sprite released with the scene; the
// grass drawn after the scene's queue; the "Debug" change, the frame's fog states and the
// alpha-blend list of the set-up; the hardware's default graphics quality.
#include "../Graphics/GraphicsTest.h"
#include "../Scene/GeometryTestSupport.h"
#include "../Scene/ScenePackFiles.h"
#include "D3DApplication/VideoMemory.h"
#include "Duskmere.h"
#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "FeaturesTestSupport.h"
#include "RendererTestSupport.h"
#include "SetUpDuskmere.h"
#include "Graphics/StateManager.h"
#include "Scene/GeomObject.h"
#include "TempFolder.h"
#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
class SceneApplication : public CGraphicsTest
{
protected:
    void SetUp() override
    {
        CGraphicsTest::SetUp();
        EffectManager::Release();
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Effects, true);
        Storage::CMainStorage::GetInstance()->AddStorage(&m_Content, true);
        ASSERT_TRUE(m_App.m_TuningControl.LoadControlFile());
        m_App.m_pd3dDevice = m_Device.get();
        m_App.m_pMainScene = new Scene(m_Device.get());
    }
    void TearDown() override
    {
        m_App.ReleaseScene();
        delete m_App.m_pMainScene;
        m_App.m_pMainScene = nullptr;
        m_App.m_pd3dDevice = nullptr;
        EffectManager::Release();
        Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Content);
        Storage::CMainStorage::GetInstance()->RemoveStorage(&m_Effects);
        CGraphicsTest::TearDown();
    }

    Camera* AddCamera(const ScenePack::Camera& record)
    {
        Camera* camera = new Camera(record);
        m_App.m_pMainScene->AddObject(camera);
        return camera;
    }

    void AddDummy(const std::string& name, float x, float y, float z)
    {
        GeomObject* dummy = new GeomObject(name);
        D3DXMatrixTranslation(&dummy->m_World, x, y, z);
        m_App.m_pMainScene->AddObject(dummy);
    }

    size_t DrawCallsOfFireflyStep()
    {
        m_Device->Forget();
        EXPECT_TRUE(SUCCEEDED(m_Device->BeginScene()));
        m_App.DrawFireflies();
        m_Device->EndScene();
        return m_Device->Count("DrawIndexedPrimitive");
    }

    Storage::CDiskStorage m_Effects{DUSKMERE_EFFECTS_DIR};
    Storage::CDiskStorage m_Content{DUSKMERE_CONTENT_DIR};
    CDuskmere m_App{""};
};

TEST_F(SceneApplication, CamerasJoinTheSelectorAndACameraSelectorChangeReappliesThem)
{
    Camera* cameras[] = {AddCamera(PathCameraRecord("Camera_01_01", 0, 2)),
                         AddCamera(PathCameraRecord("Camera_02_01", 0, 3))};
    m_App.LoadCameraGroups();
    CameraControl& control = m_App.m_CameraControl;
    ASSERT_EQ(2u, control.GetCameras().size());
    // The initial group, then the groups file's start groups this scene has: 1 twice.
    EXPECT_EQ((std::vector<int>{0, 0}), control.StartGroups().items);
    for (Camera* camera : cameras)
    {
        EXPECT_FLOAT_EQ(100, camera->farPlane);
        EXPECT_FLOAT_EQ(m_App.m_MonitorAspectRatio, camera->aspect);
    }

    // A change under "CameraSelector" refills the start list and re-applies the planes.
    m_App.m_TuningControl.GetLeaf("ControlledCamera.FarPlane")->Value(0).current = 60;
    m_App.OnChange("CameraSelector.BlackTime", nullptr);
    EXPECT_EQ((std::vector<int>{0}), control.StartGroups().items);
    for (Camera* camera : cameras)
        EXPECT_FLOAT_EQ(60, camera->farPlane);

    CLogWatch log;
    m_App.UpdateCamera();
    EXPECT_EQ(cameras[0], m_App.m_pMainScene->m_CurrentCamera);
    EXPECT_EQ(cameras[0], g_CurrentCamera) << "applied";
    EXPECT_NE(std::string::npos, log.Text().find("Camera Camera_01_01 (group 1) at ")) << log.Text();
}

TEST_F(SceneApplication, TheFrameDrawsEverySwarmWithTheCurrentCameraAndNoneWithout)
{
    AddDummy("Dummy_Firefly01", 0, 0, 2);
    AddDummy("Dummy_Firefly02", 3, 0, 2);
    const uint32_t before = m_Manager->m_VideoMemory.loadedTextures;
    m_App.InitFireflies();
    ASSERT_EQ(2u, m_App.m_Fireflies.size());
    ASSERT_NE(nullptr, m_App.m_FireflyTexture);
    EXPECT_LT(before, m_Manager->m_VideoMemory.loadedTextures);

    EXPECT_EQ(0u, DrawCallsOfFireflyStep()) << "no current camera, no swarm";
    Camera view("Camera_01_01", 0.9f, 1.0f, 0.1f, 100.0f);
    view.m_World = LookAt(D3DXVECTOR3(1.5f, -12, 2), D3DXVECTOR3(1.5f, 0, 2));
    view.Apply(m_Device.get());
    m_App.m_pMainScene->m_CurrentCamera = &view;
    EXPECT_EQ(2u, DrawCallsOfFireflyStep()) << "one draw a swarm";

    m_App.ReleaseScene();
    EXPECT_TRUE(m_App.m_Fireflies.empty());
    EXPECT_EQ(nullptr, m_App.m_FireflyTexture);
    EXPECT_EQ(before, m_Manager->m_VideoMemory.loadedTextures) << "the sprite released with the swarms";
    m_App.m_pMainScene->m_CurrentCamera = nullptr;
}

// A tuft and a stone on the same spot, at equal depths: what is drawn later wins the pixel
// (depth test "less or equal"), so the tuft's colour shows the grass comes after the scene.
TEST_F(SceneApplication, TheFrameDrawsTheGrassAfterTheScenesQueue)
{
    Scene& scene = *m_App.m_pMainScene;
    for (const auto& [name, colour] : {std::pair{"Red", D3DCOLORVALUE{1, 0, 0, 1}}, {"Green", {0, 1, 0, 1}}})
    {
        auto* material = new Material(name);
        material->m_Colours.Diffuse = {0, 0, 0, 1};
        material->m_Colours.Emissive = colour;
        material->m_TwoSided = true;
        scene.AddMaterial(material);
    }
    AddTriangleObject(scene, "Stone_01", D3DXVECTOR3(0, 0, 0), "Red", true);
    AddTriangleObject(scene, "Grass_01", D3DXVECTOR3(0, 0, 0), "Green", true);
    m_App.InitGrass();
    Camera view("Camera_01_01", 0.9f, 1.0f, 0.1f, 100.0f);
    view.m_World = LookAt(D3DXVECTOR3(0, -3, 0.2f), D3DXVECTOR3(0, 0, 0.2f));
    scene.m_CurrentCamera = &view;

    m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 255), 1, 0);
    ASSERT_TRUE(SUCCEEDED(m_Device->BeginScene()));
    m_App.FrameMove();
    m_Device->EndScene();
    scene.m_CurrentCamera = nullptr;
    SaveBackBufferPicture(m_TestDevice.Device(), "grass-after-scene.png");
    const CPixels pixels = m_TestDevice.ReadBackBuffer();
    ASSERT_FALSE(pixels.argb.empty());
    size_t green = 0, red = 0;
    for (uint32_t argb : pixels.argb)
    {
        const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
        green += g > 2 * std::max(r, b);
        red += r > 2 * std::max(g, b);
    }
    EXPECT_GT(green, pixels.argb.size() / 50) << "the tuft covers the stone";
    EXPECT_EQ(0u, red) << "no pixel of the stone drawn over it";
}
// A "Debug" change on the panel applies "Debug.DrawLabels" to every geometry object of the scene:
// its axes and name bits set when above 0, cleared otherwise; the object's other bits stay.
TEST_F(SceneApplication, ADebugChangeAppliesTheLabelSwitchToEveryGeometryObject)
{
    Scene& scene = *m_App.m_pMainScene;
    const uint32_t initial[] = {0, GeomObject::kDebugBox | GeomObject::kDebugWireframe,
                                GeomObject::kDebugAxes | GeomObject::kDebugNameAtEdge};
    std::vector<GeomObject*> objects;
    for (uint32_t flags : initial)
    {
        objects.push_back(AddTriangleObject(scene, "Stone_" + std::to_string(objects.size()), D3DXVECTOR3(0, 0, 0)));
        objects.back()->m_DebugFlags = flags;
    }
    TuningControl& tuning = m_App.m_TuningControl;
    tuning.SetChangeHandler(&m_App);
    const uint32_t labels = GeomObject::kDebugAxes | GeomObject::kDebugName;
    struct
    {
        const char* path;
        float drawLabels;
        bool applies;
    } const cases[] = {
        {"Scene.Debug.DrawLabels", 1, false}, // not a "Debug" path
        {"debug.DrawLabels", 1, false},       // nor in another case
        {"Debug.DrawLabels", 1, true},
        {"Debug.VectorsLength", 0, true}, // any "Debug" value applies the current switch
        {"DebugDrawLabels", 1, true},     // the six letters alone
        {"Glare.Debug", 0, false},
    };
    bool applied = false, on = false;
    for (const auto& c : cases)
    {
        *tuning.GetValuePointer("Debug.DrawLabels", 0) = c.drawLabels;
        tuning.NotifyValue(c.path, c.drawLabels);
        if (c.applies)
            applied = true, on = c.drawLabels > 0;
        for (size_t i = 0; i < objects.size(); ++i)
        {
            const uint32_t expected = !applied ? initial[i] : on ? initial[i] | labels : initial[i] & ~labels;
            EXPECT_EQ(expected, objects[i]->m_DebugFlags) << c.path << ", object " << i;
        }
    }
    EXPECT_EQ(0u, scene.GetRoot()->m_DebugFlags) << "the root is no object of the scene's registry";
}

namespace
{
// Notes the fog states in force while the scene's own queue is drawn.
class CFogProbe : public RenderQueueObjectPart
{
public:
    void Render() override
    {
        const CStateManager& states = *CStateManager::Instance();
        for (auto& [state, value] : seen)
            value = states.GetRenderState(state);
        ++renders;
    }
    void UpdateSortKey() override {}

    std::map<D3DRENDERSTATETYPE, DWORD> seen = {{D3DRS_FOGENABLE, 0}, {D3DRS_FOGTABLEMODE, 0},
                                                {D3DRS_FOGCOLOR, 0},  {D3DRS_FOGSTART, 0},
                                                {D3DRS_FOGEND, 0},    {D3DRS_FOGDENSITY, 0}};
    int renders = 0;
};
} // namespace

// The frame's fog states as the scene draws: on with its mode and colour, start and end for the
// linear mode, the density for the others, off for mode 0; read on the first frame only.
TEST_F(SceneApplication, TheFrameSetsTheFogOfItsModeFromTheValuesOfItsFirstFrame)
{
    const DWORD untouched = Bits(-1.0f);
    for (int32_t mode : {D3DFOG_NONE, D3DFOG_EXP, D3DFOG_EXP2, D3DFOG_LINEAR})
    {
        SCOPED_TRACE(mode);
        CDuskmere app("");
        ASSERT_TRUE(app.m_TuningControl.LoadControlFile());
        const std::pair<const char*, float> values[] = {
            {"Fog.Mode", float(mode)}, {"Fog.Density", 0.25f},  {"Fog.LinearStart", 5},   {"Fog.LinearEnd", 50},
            {"Fog.Color.r", 1},        {"Fog.Color.g", 0.5f},   {"Fog.Color.b", 0}};
        for (const auto& [path, value] : values)
            *app.m_TuningControl.GetValuePointer(path, 0) = value;
        app.m_pd3dDevice = m_Device.get();
        app.m_pMainScene = new Scene(m_Device.get());
        CFogProbe probe;
        app.m_pMainScene->m_RenderQueue.push_back(&probe);
        for (D3DRENDERSTATETYPE state : {D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY})
            m_Manager->SetRenderState(state, untouched);

        for (int frame = 0; frame < 2; ++frame)
        {
            ASSERT_TRUE(SUCCEEDED(m_Device->BeginScene()));
            app.FrameMove();
            m_Device->EndScene();
            // Later changes on the panel do not reach the frame.
            *app.m_TuningControl.GetValuePointer("Fog.Density", 0) = 0.75f;
            *app.m_TuningControl.GetValuePointer("Fog.Mode", 0) = float(D3DFOG_LINEAR - mode);
        }
        ASSERT_EQ(2, probe.renders);
        const bool linear = mode == D3DFOG_LINEAR;
        EXPECT_EQ(DWORD(mode != D3DFOG_NONE), probe.seen[D3DRS_FOGENABLE]);
        EXPECT_EQ(DWORD(mode), probe.seen[D3DRS_FOGTABLEMODE]);
        EXPECT_EQ(0xFFFF8000u, probe.seen[D3DRS_FOGCOLOR]);
        EXPECT_EQ(linear ? Bits(5) : untouched, probe.seen[D3DRS_FOGSTART]);
        EXPECT_EQ(linear ? Bits(50) : untouched, probe.seen[D3DRS_FOGEND]);
        EXPECT_EQ(linear ? untouched : Bits(0.25f), probe.seen[D3DRS_FOGDENSITY]);

        app.m_pMainScene->m_RenderQueue.clear();
        delete app.m_pMainScene;
        app.m_pMainScene = nullptr;
        app.m_pd3dDevice = nullptr;
    }
}

// The set-up switches alpha blending off for the geometry objects whose whole name one line of
// "alphablend_disable.txt" matches; a line that matches part of a name, an empty line or one that
// is no expression changes nothing, and the lines after it still apply.
TEST_F(SceneApplication, TheAlphaBlendListSwitchesBlendingOffForWholeNameMatchesOnly)
{
    const char* const names[] = {"Ground", "GroundCover", "Rock_01", "Rock_02", "Tree_01", "Fern"};
    ScenePack::Scene pack;
    for (const char* name : names)
        *pack.add_geomobject() = ObjectWith(name, {MeshRecord({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2})});
    CTempFolder folder;
    ASSERT_TRUE(folder.Write("Duskmere.SSS", pack.SerializeAsString()));
    ASSERT_TRUE(folder.Write("alphablend_disable.txt", "Ground\nRoc\nTree_0\n\nTree[\nRock.*\nF.rn\n"));
    const CScopedDiskStorage files(folder.Path());

    CSetUpDuskmere app;
    app.m_pd3dDevice = m_Device.get();
    ASSERT_TRUE(app.m_TuningControl.LoadControlFile());
    app.InitScene();
    const std::set<std::string> unblended = {"Ground", "Rock_01", "Rock_02", "Fern"};
    for (const char* name : names)
    {
        auto* object = static_cast<GeomObject*>(app.m_pMainScene->FindObject(name, kGeometryKind));
        ASSERT_NE(nullptr, object) << name;
        const bool off = unblended.count(name) > 0;
        EXPECT_EQ(off, object->m_AlphaBlend.applied) << name;
        if (off)
        {
            EXPECT_EQ(DWORD(FALSE), object->m_AlphaBlend.value) << name;
        }
    }
    app.ReleaseScene();
    delete app.m_pMainScene;
    app.m_pMainScene = nullptr;
    app.m_pd3dDevice = nullptr;
}
} // namespace

// The default quality takes the video memory WMI reported, or DirectDraw's where WMI gave none
// (-1 not asked, 0 failed): a capable card is not taken for a weak one.
TEST_F(SceneApplication, TheQualityDefaultFallsBackToDirectDrawsVideoMemory)
{
    ASSERT_GT(QueryDirectDrawVideoMemory() >> 20, 256u) << "DirectDraw reports a capable card under Wine";
    m_App.m_Caps.Caps = D3DCAPS_READ_SCANLINE; // known capabilities: the scene's defaults apply
    const struct
    {
        DWORD pixelShader;
        int32_t wmiBytes;
        int32_t quality;
    } cases[] = {{D3DPS_VERSION(3, 0), 256 << 20, 0}, {D3DPS_VERSION(3, 0), 257 << 20, 4},
                 {D3DPS_VERSION(3, 0), 0, 4},         {D3DPS_VERSION(3, 0), -1, 4},
                 {D3DPS_VERSION(2, 0), 0, 0}};
    for (const auto& c : cases)
    {
        m_App.m_Caps.PixelShaderVersion = c.pixelShader;
        m_App.m_VideoMemory = c.wmiBytes;
        m_App.DeclareSettings();
        EXPECT_EQ(c.quality, m_App.SettingInt("GraphicsQuality")) << std::hex << c.pixelShader << " " << c.wmiBytes;
    }
}
