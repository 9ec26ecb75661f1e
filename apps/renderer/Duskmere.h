// The scene application of the renderer: the product's names and version, its settings
// defaults, the forest's set-up (the scene pack with the loading screen, the skybox pack, the
// clear colour, the tuning bindings) and its frame (the start-up fade, the global render states,
// the skybox behind everything, the scene's own queue, the camera selector's shots with their
// fades, the firefly swarms). Reactions to the tuning panel re-apply what a changed branch drives.
// One object per process, on the entry point's stack; main thread.
#pragma once

#include "CameraControl.h"
#include "D3DApplication/ScreensaverApp.h"
#include "Fireflies.h"
#include "Glare.h"
#include "LeafFall.h"
#include "LeavesManager.h"
#include "MaterialGroups.h"
#include "SceneCameras.h"
#include "Skybox.h"
#include "Sound/MusicPlayer.h"
#include "SunRays.h"
#include "Utils/DiskStorage.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

class CDuskmere : public CScreensaverApp
{
public:
    explicit CDuskmere(std::string commandLine);
    ~CDuskmere() override;

    // The clear colour of the three "BackgroundColor" values: each channel the value times 255,
    // truncated and held within 0..255.
    static D3DCOLOR ClearColourOf(float r, float g, float b)
    {
        auto channel = [](float value) {
            return static_cast<DWORD>(std::clamp(std::trunc(value * 255.0f), 0.0f, 255.0f));
        };
        return 0xFF000000 | channel(r) << 16 | channel(g) << 8 | channel(b);
    }
    // A colour of four floats: 255 at 1 or more, 0 at 0 or less, else rounded.
    static D3DCOLOR ColourOf(float r, float g, float b, float a)
    {
        auto channel = [](float value) -> DWORD {
            if (value >= 1.0f)
                return 255;
            return value <= 0.0f ? 0 : static_cast<DWORD>(value * 255.0f + 0.5f);
        };
        return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
    }
    // How far the start-up phase of three seconds is (0..1); the sounds rise along it.
    static float StartupProgressAt(double seconds) { return static_cast<float>(seconds) * (1.0f / 3.0f); }
    // The scene visibility of the start-up fade: a quarter sine over the first three seconds.
    static float StartupVisibilityAt(double seconds) { return sinf(StartupProgressAt(seconds) * 1.5707964f); }
    int UpdateFrame() override;
    int InitScene() override;
    void ReleaseScene() override;
    int FrameMove() override;
    int ReadSettings() override;
    void DeclareSettings() override;
    void OnChange(const std::string& path, float* value) override;

    void LoadSkybox();
    void BindCameraPlanes();
    void DrawSkybox();
    // The scene's cameras registered with the selector by "CameraGroups.txt".
    void LoadCameraGroups();
    // The selector's step, the fades between shots, the current camera applied.
    void UpdateCamera();
    // One swarm per firefly dummy of the scene, with the shared sprite.
    void InitFireflies();
    // Every swarm with the current camera, in creation order.
    void DrawFireflies();

    // The scene's features: set-up steps, then their parts of the frame.
    void LoadLeaves();
    void InitSunRays();
    void InitMultiMaterials();
    void InitLeafFalls();
    void InitGrass();
    void InitMaterialGroups();
    void RegisterMaterialGroupTuning();
    void UpdateLeafFallsAndSunRays();
    void DrawGrass();
    void DrawLeaves();
    void DrawSunRays();
    void DrawGlare();
    // The scene's sounds: the ambient loop and the music's tracks, set up once; the loop kept
    // playing every frame; the tuning of its volume range and the listener's roll-off.
    int InitSounds() override;
    void ApplySoundTuning();
    void UpdateSounds() override;
    // The loading steps the ambient loop's decoding reports (none with the sounds switched off).
    uint32_t SoundLoadingSteps() const;
    // The music player's kind of a playlist path: an Ogg stream for a lower-case "ogg" ending,
    // DirectShow for every other path.
    static MusicTrackKind PlaylistTrackKind(const std::string& path);
    SoundObject* m_AmbientSound = nullptr; // listed and owned by the framework's sounds
    // The switches of the sounds' camera fade, read every frame; found by the sounds' set-up.
    CTunable<float> m_ControlledCameraOn;
    CTunable<bool> m_SelectorOn;

    // Render values read on the first frame and kept for the run.
    struct CRenderValues
    {
        float mipMapLodBias = 0;
        D3DCOLOR ambient = 0;
        D3DCOLOR fogColour = 0;
        int32_t fogMode = 0;
        float fogDensity = 0;
        float fogStart = 0;
        float fogEnd = 0;
    };

    CameraControl m_CameraControl;
    // The scene's cameras as the selector sees them, with their field-of-view table.
    std::unique_ptr<SceneCameras> m_SceneCameras;
    std::unique_ptr<CSkybox> m_Skybox;

    // The scene's features.
    std::unique_ptr<LeavesManager> m_Leaves;
    TuningControl m_ColorRampTuning; // "ColorRamp.txt" only: neither shown nor saved
    LeafFallTable m_LeafFalls;
    SunRaySet m_SunRays;
    RenderQueue m_SunRayRenderQueue;
    Glare m_Glare;
    RenderQueue m_GrassRenderQueue;
    MaterialGroups m_MaterialGroups;
    std::set<Material*> m_MaterialGroupsTuned; // bound once, however often registered
    // The program's folder, asked after the resources ("Skybox.sss" lies beside the program).
    std::unique_ptr<Storage::CDiskStorage> m_ProgramFolder;
    std::vector<std::unique_ptr<CFireflies>> m_Fireflies;
    IDirect3DTexture9* m_FireflyTexture = nullptr; // shared by the swarms, released with them

private:
    CRenderValues ReadRenderValues();
    void ApplyFog(const CRenderValues& values);
    void ApplyDebugLabels();
    // The start-up phase's volumes: the sounds rise linearly, the music with the picture and
    // starts on the first frame. Later the sounds follow the camera fade, when the selector fades.
    void ApplyStartupVolumes(float progress);
    int32_t RunningSoundsPercent();
    // The camera selector's fade (1: fully visible); the scene's only reading of it.
    virtual float CameraFadeFactor();

    bool m_RenderValuesRead = false;
    CRenderValues m_RenderValues;
    bool m_MusicStartPending = true;
};
