// The scene application in this process, on the real device behind the recording one, with the
// renderer's control file and groups file: the scene's cameras joining the selector, a
// "CameraSelector" change re-applying them, the frame's camera step, and the firefly step drawing
// every swarm with the current camera and none without, the sprite released with the scene; the
// grass drawn after the scene's queue; the hardware's default graphics quality.
#include "../Graphics/GraphicsTest.h"
#include "../Scene/ScenePackFiles.h"
#include "D3DApplication/VideoMemory.h"
#include "Duskmere.h"
#include "Effects/Material.h"
#include "Engine/EffectManager.h"
#include "FeaturesTestSupport.h"
#include "RendererTestSupport.h"
#include "Scene/GeomObject.h"
#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"

#include <gtest/gtest.h>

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
