/*
 * Builds a 3D scene from its packs and draws it frame by frame. InitScene first parses the packs
 * to count the loading steps, then loads them and sets up cameras, sky, leaves, sounds, materials
 * and fireflies in an order that later steps build on. UpdateFrame handles the startup fade,
 * sounds and music, while FrameMove moves the camera, sets the fog and draws the parts in
 * sequence. The tuning panel is shared by nearly all of this, and OnChange passes a changed value
 * on to the part that depends on it.
 */
#include "Duskmere.h"

#include "D3DApplication/GraphicsQuality.h"
#include "D3DApplication/SettingsTable.h"
#include "D3DApplication/SystemInfo.h"
#include "Effects/EffectManager.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Sound/MusicPlayer.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"
#include "Utils/Storage.h"

namespace
{

constexpr const char* kScenePack = "Duskmere.SSS";
constexpr const char* kSkyboxPack = "Skybox.sss";
constexpr const char* kCameraGroupsFile = "CameraGroups.txt";
constexpr double kStartupSeconds = 3.0;
// Bits 0 and 3 of a geometry object's debug drawing: its axes and its name label.
constexpr uint32_t kDebugLabelFlags = 9;

// Direct3D takes float render and sampler states as a DWORD holding the same bits. A plain
// conversion would turn 1.0f into 1, while the state needs 0x3F800000; memcpy copies the bits
// without breaking the aliasing rules.
DWORD FloatBits(float value)
{
    DWORD bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    // The last separator stays in the result: "C:\Show\a.scr" gives "C:\Show\". Without a
    // separator, npos + 1 wraps to 0 and the folder is empty.
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

} // namespace

CDuskmere::CDuskmere(std::string commandLine) : CScreensaverApp(std::move(commandLine))
{
    m_SceneName = "Duskmere";
    m_ProductName = m_SceneName + " 3D Screensaver";
    m_WallpaperName = m_SceneName + " 3D Animated Wallpaper";
    m_SceneKey = "duskmere";
    m_VersionText = "1.1";
}

CDuskmere::~CDuskmere()
{
    // The scene parts go first, while the members they use still exist. The main storage holds
    // only a plain pointer to the program folder, so it has to be removed there before the
    // unique_ptr destroys it.
    ReleaseScene();
    if (m_ProgramFolder)
        Storage::CMainStorage::GetInstance()->RemoveStorage(m_ProgramFolder.get());
}

// May run more than once in a start. While the capabilities are still zero only the base class's
// settings are declared, because the default quality depends on the pixel shader version.
void CDuskmere::DeclareSettings()
{
    CScreensaverApp::DeclareSettings();
    // Known once the adapters were enumerated: the second settings read of a start.
    if (m_Caps.Caps == 0 && m_Caps.PixelShaderVersion == 0)
        return;
    // The video memory WMI reported, or DirectDraw's where WMI gave none.
    DeclareDefaults(
        m_Settings, SettingsProgram::kRenderer,
        [this] { return ChooseGraphicsQuality(m_Caps.PixelShaderVersion, GetDirectDrawVideoMemory(*this)); });
}

int CDuskmere::ReadSettings()
{
    const int result = CScreensaverApp::ReadSettings();
    // Antialiasing is settled only when a graphics quality is present, since a missing level is
    // derived from it.
    if (HasIntSetting("GraphicsQuality"))
    {
        if (HasIntSetting("AntialisingLevel"))
            CLog::Print(&g_MainLog, "Antialiasing level :%i\n", SettingInt("AntialisingLevel"));
        else
        {
            const int32_t level = DefaultAntialiasingLevel(SettingInt("GraphicsQuality"));
            // Stored among the settings, so that the read below finds the derived level just like
            // one that was saved.
            m_Settings.At("AntialisingLevel") = SettingValue(level);
            CLog::Print(&g_MainLog, "Setting antialiasing level :%i\n", level);
        }
        m_AntialiasingMode = 2;
        m_AntialiasingLevel = SettingInt("AntialisingLevel");
    }
    // Comes last, after the antialiasing level was derived from the quality.
    FillUnreadDefaults(m_Settings, SettingsProgram::kRenderer);
    return result;
}


// rfind with position 0 can match only at the start, so each test asks for a prefix:
// "Debug.DrawLabels" leads to ApplyDebugLabels. The first match ends the search, and a path with
// another prefix is ignored.
void CDuskmere::OnChange(const std::string& path, float*)
{
    if (path.rfind("Debug", 0) == 0)
        ApplyDebugLabels();
    else if (path.rfind("CameraSelector", 0) == 0)
        BindCameraPlanes();
    else if (path.rfind("Sounds", 0) == 0)
        ApplySoundTuning();
    else if (path.rfind("Materials.", 0) == 0)
        RegisterMaterialGroupTuning();
}

void CDuskmere::ApplyDebugLabels()
{
    // A panel value can change before the scene has been made.
    if (!m_pMainScene)
        return;
    const bool labels = m_TuningControl.GetValuePointer("Debug.DrawLabels", 0)[0] > 0;
    // Only bits 0 and 3 are touched: flags of 2 become 11 with labels and go back to 2 without
    // them, so other debug drawing keeps its state.
    for (GeomObject* object : m_pMainScene->GeomObjectsMatching(CPattern(".*")))
        object->m_DebugFlags = labels ? object->m_DebugFlags | kDebugLabelFlags
                                      : object->m_DebugFlags & ~kDebugLabelFlags;
}

void CDuskmere::ReleaseScene()
{
    m_Leaves.reset(); // with the objects it took out of the scene, while the scene still stands
    m_Skybox.reset();
    // The swarms were created with the texture, so they are destroyed before it is released.
    m_Fireflies.clear();
    ReleaseFireflyTexture(m_FireflyTexture);
    m_FireflyTexture = nullptr;
}

// The order matters: step counts come before loading, the cameras, leaves and materials need the
// loaded scene, and PrepareDrawing comes last because it draws with the finished techniques.
int CDuskmere::InitScene()
{
    m_HighQualityTextures = SettingInt("GraphicsQuality") >= 2 ? 1 : 0;
    EffectManager* effects = EffectManager::Instance(Storage::CMainStorage::GetInstance());
    effects->SetMaterialSetName("DM");
    TangentCacheEnabled = false;
    // ReleaseScene keeps the program folder, so a further InitScene finds it set and does not add
    // it to the main storage twice.
    if (!m_ProgramFolder)
    {
        m_ProgramFolder = std::make_unique<Storage::CDiskStorage>(ProgramFolder());
        Storage::CMainStorage::GetInstance()->AddStorage(m_ProgramFolder.get(), false);
    }
    m_pMainScene = new Scene(m_pd3dDevice);
    m_Skybox = std::make_unique<CSkybox>(m_pd3dDevice);

    CLog::Print(&g_MainLog, "Loading scene...\n");
    // All step counts are added up before the first load begins, so the total already covers the
    // scene, its preparation, the skybox and the sounds when loading starts.
    m_LoadingTotal += static_cast<uint32_t>(m_pMainScene->ParseScenePack(kScenePack));
    // The drawing's preparation, last, counts as many steps as the pack has geometry objects.
    const ScenePack::Scene* pack = m_pMainScene->FindParsedPack(kScenePack);
    // The same number goes to PrepareDrawing at the end, so the steps it is given match those in
    // the total; a pack that was not found counts as 0.
    const int32_t preparationSteps = pack ? pack->geomobject_size() : 0;
    m_LoadingTotal += static_cast<uint32_t>(preparationSteps);
    m_LoadingTotal += static_cast<uint32_t>(m_Skybox->Parse(kSkyboxPack));
    m_LoadingTotal += SoundLoadingSteps();
    m_pMainScene->LoadSceneFile(kScenePack, this);
    m_pMainScene->GetRoot()->UpdateHierarchy();

    CLog::Print(&g_MainLog, "Init cameras\n");
    LoadCameraGroups();
    CLog::Print(&g_MainLog, "Init skybox\n");
    LoadSkybox();
    m_TuningControl.Bind3("BackgroundColor.R", "BackgroundColor.G", "BackgroundColor.B",
                          [this](float r, float g, float b) { m_ClearColour = ClearColourOf(r, g, b); });

    std::vector<std::string> lines;
    LoadExpressionLines("alphablend_disable.txt", lines);
    // Each line is a regular expression for object names, and the objects it matches lose their
    // alpha blending. A line that is not valid is logged and passed over, and the others still
    // apply.
    for (const std::string& line : lines)
    {
        const CPattern pattern(line);
        if (!pattern.IsValid())
        {
            CLog::Print(&g_MainLog, "alphablend_disable.txt: \"%s\" is no regular expression: skipped\n",
                        line.c_str());
            continue;
        }
        for (GeomObject* object : m_pMainScene->GeomObjectsMatching(pattern))
            object->m_AlphaBlend.Set(FALSE);
    }

    CLog::Print(&g_MainLog, "Init leaves\n");
    LoadLeaves();
    CLog::Print(&g_MainLog, "Init sounds\n");
    InitSounds();
    CLog::Print(&g_MainLog, "Init sun rays\n");
    InitSunRays();
    Glare::BindTuning(m_Glare, m_TuningControl, "Glare");
    CLog::Print(&g_MainLog, "Init multimaterials\n");
    InitMultiMaterials();
    // After every material of the load, so that an effect change reaches them before the scene.
    effects->RemoveObserver(m_pMainScene);
    effects->AddObserver(m_pMainScene);
    m_pMainScene->m_Tuning = &m_TuningControl;
    // A grouped material has its group's values alone ("Materials.<word>."), also after a reload.
    m_pMainScene->m_TunedElsewhere = [](const std::string& name) { return !MaterialGroupWord(name).empty(); };
    m_pMainScene->RegisterLightTuning("Scene.", m_TuningControl);
    m_pMainScene->RegisterMaterialTuning("Scene.", m_TuningControl);
    InitLeafFalls();
    InitGrass();
    CLog::Print(&g_MainLog, "Init fireflies\n");
    InitFireflies();
    CLog::Print(&g_MainLog, "InitEffects\n");
    InitMaterialGroups();
    RegisterMaterialGroupTuning();
    // With every material's technique chosen: drawn once with the frame's fog, so that the first
    // frame translates no shader.
    m_pMainScene->PrepareDrawing(this, preparationSteps, [this] { ApplyFog(ReadRenderValues()); });
    return 0;
}

void CDuskmere::LoadSkybox()
{
    m_Skybox->Load(kSkyboxPack, this, this);
}

void CDuskmere::LoadCameraGroups()
{
    m_SceneCameras = std::make_unique<SceneCameras>(*m_pMainScene, m_TuningControl, m_CameraControl);
    m_SceneCameras->LoadCameraGroups(LoadCameraGroupsFile(kCameraGroupsFile), m_MonitorAspectRatio,
                                     SettingInt("CameraSpeed"));
}

void CDuskmere::BindCameraPlanes()
{
    // A change of a camera value may arrive before LoadCameraGroups has made the object.
    if (m_SceneCameras)
        m_SceneCameras->BindCameraPlanes();
}

void CDuskmere::UpdateCamera()
{
    if (m_SceneCameras)
        m_SceneCameras->UpdateCamera(m_pd3dDevice, m_SceneTimer.GetTime(), m_SplashAlpha);
}

void CDuskmere::InitFireflies()
{
    // Loaded first, because every swarm is created with this one shared texture; ReleaseScene
    // takes them down in the opposite order.
    m_FireflyTexture = LoadFireflyTexture(m_pd3dDevice);
    m_Fireflies = CreateFireflies(*m_pMainScene, m_TuningControl, m_FireflyTexture);
}

void CDuskmere::DrawFireflies()
{
    // Each swarm's draw reads the current camera.
    if (Camera* camera = m_pMainScene->m_CurrentCamera)
        for (const std::unique_ptr<CFireflies>& swarm : m_Fireflies)
            swarm->Render(*camera, m_pd3dDevice);
}

int CDuskmere::UpdateFrame()
{
    const double seconds = m_SceneTimer.GetTime();
    // During the first three seconds the picture's visibility and the volumes follow the elapsed
    // time. From then on the running volume is applied on every call, so a changed setting is
    // heard without a restart.
    if (seconds < kStartupSeconds)
    {
        m_SplashAlpha = StartupVisibilityAt(seconds);
        ApplyStartupVolumes(StartupProgressAt(seconds));
    }
    else
        ApplySoundsVolume(RunningSoundsPercent(), false);
    UpdateSounds();
    if (m_MusicPlayer)
        m_MusicPlayer->Update();
    return 0;
}

CDuskmere::CRenderValues CDuskmere::ReadRenderValues()
{
    // Values missing from the panel are asked for with the default 0. For Fog.Mode that is
    // D3DFOG_NONE, so a scene without fog values has no fog.
    auto value = [this](const char* path) { return *m_TuningControl.GetValuePointer(path, 0); };
    CRenderValues values;
    values.mipMapLodBias = value("MipMapLODBias");
    values.ambient = ColourOf(value("Ambient.r"), value("Ambient.g"), value("Ambient.b"), 1.0f);
    values.fogColour = ColourOf(value("Fog.Color.r"), value("Fog.Color.g"), value("Fog.Color.b"), 1.0f);
    values.fogMode = static_cast<int32_t>(value("Fog.Mode"));
    values.fogDensity = value("Fog.Density");
    values.fogStart = value("Fog.LinearStart");
    values.fogEnd = value("Fog.LinearEnd");
    return values;
}

// Takes the values as a parameter because it serves two callers: FrameMove passes the kept copy,
// while the preparation in InitScene passes freshly read values, as no frame has filled that copy
// yet.
void CDuskmere::ApplyFog(const CRenderValues& values)
{
    CStateManager* states = CStateManager::Instance();
    states->SetRenderState(D3DRS_FOGENABLE, values.fogMode != D3DFOG_NONE);
    states->SetRenderState(D3DRS_FOGCOLOR, values.fogColour);
    states->SetRenderState(D3DRS_FOGTABLEMODE, static_cast<DWORD>(values.fogMode));
    // The effects' pixel shaders fog by themselves and read the mode from the vertex fog state;
    // the fixed-function pipeline keeps to the table mode, which takes precedence.
    states->SetRenderState(D3DRS_FOGVERTEXMODE, static_cast<DWORD>(values.fogMode));
    // Linear fog is defined by its start and end, the exponential modes by the density, so only
    // the states the mode uses are set.
    if (values.fogMode == D3DFOG_LINEAR)
    {
        states->SetRenderState(D3DRS_FOGSTART, FloatBits(values.fogStart));
        states->SetRenderState(D3DRS_FOGEND, FloatBits(values.fogEnd));
    }
    else
        states->SetRenderState(D3DRS_FOGDENSITY, FloatBits(values.fogDensity));
}

// Draws one frame. States and camera are set before anything is drawn, and the fog is switched
// between the parts, so moving a draw call also changes the fog it gets.
int CDuskmere::FrameMove()
{
    CDebugInfo::Instance()->Clear();
    // Read on the first frame and then kept while the flag is set, which saves looking up a dozen
    // values by name in every frame.
    if (!m_RenderValuesRead)
    {
        m_RenderValues = ReadRenderValues();
        m_RenderValuesRead = true;
    }
    CStateManager* states = CStateManager::Instance();
    for (DWORD sampler = 0; sampler < 2; ++sampler)
        states->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, FloatBits(m_RenderValues.mipMapLodBias));
    states->SetRenderState(D3DRS_AMBIENT, m_RenderValues.ambient);
    // Without a scene only the debug text and the general states above are touched.
    if (!m_pMainScene)
        return 0;
    UpdateCamera();
    // Done after UpdateCamera, which may have switched cameras, and before the first draw, so the
    // whole frame is seen through the same camera.
    if (Camera* camera = m_pMainScene->m_CurrentCamera)
        camera->Apply(m_pd3dDevice);
    m_pMainScene->GetRoot()->UpdateHierarchy();
    // Needed in every frame, because the previous one ended with the fog switched off.
    ApplyFog(m_RenderValues);
    UpdateLeafFallsAndSunRays();
    DrawSkybox();
    m_pMainScene->Update();
    DrawGrass();
    // Switched on for the leaves and fireflies whatever the mode, even where ApplyFog turned it
    // off for D3DFOG_NONE, and off again before the sun rays and the glare.
    states->SetRenderState(D3DRS_FOGENABLE, TRUE);
    DrawLeaves();
    DrawFireflies();
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    DrawSunRays();
    DrawGlare();
    return 0;
}

void CDuskmere::DrawSkybox()
{
    // The sky is drawn relative to the current camera, so nothing is drawn until there is one.
    if (m_Skybox && m_pMainScene && m_pMainScene->m_CurrentCamera)
        m_Skybox->Draw(*m_pMainScene->m_CurrentCamera, m_pd3dDevice);
}
