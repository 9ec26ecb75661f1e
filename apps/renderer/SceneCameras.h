// The scene's cameras as the camera selector sees them: registers every camera named
// "Camera_<group>_<index>" (group at most CameraControl::kMaxGroup; a larger one is logged and
// not selectable) with a period and an animation speed from its path and its tuning
// values, keeps the field-of-view table read every frame, binds the clipping planes of all
// registered cameras, and runs the per-frame camera step. The scene, tuning and selector
// belong to the application and outlive this object. Main thread only.
#pragma once

#include "CameraControl.h"
#include "CameraGroups.h"

#include "Utils/TuningControl.h"

#include <d3d9.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class Camera;
class Scene;

class SceneCameras
{
public:
    using FovTable = std::map<Camera*, std::pair<float, float>>; // start, end; radians

    SceneCameras(Scene& scene, TuningControl& tuning, CameraControl& control);
    SceneCameras(const SceneCameras&) = delete;
    SceneCameras& operator=(const SceneCameras&) = delete;

    // Registers the scene's cameras by the groups, binds the planes and the selector's tuning,
    // then adds the start groups and locks and applies the "CameraSpeed" setting.
    void LoadCameraGroups(const CameraGroups& groups, float aspectRatio, int cameraSpeed);
    // "ControlledCamera.NearPlane" and ".FarPlane" on every registered camera, then the
    // selector's tuning; a later call re-applies both without binding again.
    void BindCameraPlanes();
    // The frame's camera: selector step, fade into visibility after the first 3 s of the run,
    // field of view along the animation, then the camera applied to the device.
    void UpdateCamera(IDirect3DDevice9* device, double runSeconds, float& visibility);

    // 0 gives 0.5, 1 gives 0.75, 3 gives 1.5, 4 gives 2; anything else 1.
    static float SpeedFactorOfSetting(int cameraSpeed);

    const FovTable& GetFovTable() const { return m_Fovs; }
    const std::vector<Camera*>& GetRegistered() const { return m_Registered; }

private:
    void RegisterCamera(Camera* camera, const CameraGroups& groups);
    void BindCycleTime(Camera* camera, const std::shared_ptr<CameraInfo>& info, float defaultSeconds);
    void BindSpeed(Camera* camera, const std::shared_ptr<CameraInfo>& info, float pathLength, float duration);
    void BindFov(Camera* camera);
    void ApplyPlanes(float nearPlane, float farPlane);
    // The selector's shot follows the record when its camera is on screen.
    void Retime(const Camera* camera);
    // One line a change: camera, group, run time, shot length, direction.
    void LogShot(double runSeconds) const;

    Scene& m_Scene;
    TuningControl& m_Tuning;
    CameraControl& m_Control;
    FovTable m_Fovs;
    std::vector<Camera*> m_Registered; // registration order
    CTunable<float> m_BlackTime;       // read every frame
    CTunable<float> m_NearPlane, m_FarPlane;
    bool m_PlanesBound = false;
};

// Length of the camera's path: the distances between consecutive key positions in the parent's
// space.
float CameraPathLength(const Camera& camera);
