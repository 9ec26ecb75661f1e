/*
 * Registers the scene's cameras with the selector, ties their timing, field of view and clipping
 * planes to tuning values, and puts the chosen camera on the device every frame. LoadCameraGroups
 * runs first and fills m_Registered and m_Fovs; UpdateCamera then reads the table on each frame.
 * The selector and the tuning callbacks share one CameraInfo record per camera, so a changed value
 * is written into the record and Retime passes it on when that camera is on screen.
 */
#include "SceneCameras.h"

#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"
#include "Utils/TuningControl.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
const std::string kCycleTimes = "CameraSelector.CycleTimes.";
const std::string kSpeeds = "CameraSelector.Speeds.";
const std::string kFovs = "CameraSelector.FOVs.";
constexpr float kStillCameraSeconds = 30.0f;

// Guards the divisions by speed: zero, negative values, infinities and NaN all fail.
bool IsPositiveFinite(float v)
{
    return std::isfinite(v) && v > 0;
}

// The group of a camera name, or -1 when the name does not match or its group is beyond the
// selector's (logged).
int GroupOfName(const std::string& name)
{
    // "Camera_12_3" gives group 12. The pattern admits digits only, so a parsed group is never
    // negative and -1 is free to mean failure.
    static const CPattern pattern("Camera_(\\d+)_(\\d+)");
    std::vector<std::string> match;
    if (!pattern.FullMatch(name, &match))
    {
        CLog::Print(&g_MainLog, "FAILED to match camera name: %s\n", name.c_str());
        return -1;
    }
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // otherwise reject a valid group.
    errno = 0;
    const long long group = strtoll(match[1].c_str(), nullptr, 10);
    if (errno != ERANGE && group <= CameraControl::kMaxGroup)
        return int(group);
    CLog::Print(&g_MainLog, "Camera %s: group %s is above %d; the camera is not selectable\n", name.c_str(),
                match[1].c_str(), CameraControl::kMaxGroup);
    return -1;
}

bool ReadFovMetadata(const nlohmann::json& metadata, std::pair<float, float>& fovs)
{
    if (!metadata.is_object())
        return false;
    // Both ends must be present and numeric; with only one of them the result is false and fovs
    // stays untouched.
    const auto start = metadata.find("camera_fov_start"), end = metadata.find("camera_fov_end");
    if (start == metadata.end() || end == metadata.end() || !start->is_number() || !end->is_number())
        return false;
    fovs = {start->get<float>(), end->get<float>()};
    return true;
}
} // namespace

// Adds up straight lines between keys, so a curved path counts as its chords: keys at (0,0,0),
// (3,4,0) and (3,4,5) give 5 + 5 = 10 without a parent. The parent's world matrix is applied as it
// stands at the call, so a parent scaled by 2 doubles the result. Fewer than two keys give 0.
float CameraPathLength(const Camera& camera)
{
    D3DXMATRIX parent;
    D3DXMatrixIdentity(&parent);
    if (camera.m_Parent)
        parent = camera.m_Parent->m_World;
    float length = 0;
    D3DXVECTOR3 previous;
    for (size_t i = 0; i < camera.GetKeyCount(); ++i)
    {
        const D3DXMATRIX world = camera.GetMatrixFrame(i)->matrix * parent;
        const D3DXVECTOR3 position(world._41, world._42, world._43);
        const D3DXVECTOR3 step = position - previous;
        if (i > 0)
            length += D3DXVec3Length(&step);
        previous = position;
    }
    return length;
}

SceneCameras::SceneCameras(Scene& scene, TuningControl& tuning, CameraControl& control)
    : m_Scene(scene), m_Tuning(tuning), m_Control(control),
      m_BlackTime(tuning.GetTunable("CameraSelector.BlackTime")),
      m_NearPlane(tuning.GetTunable("ControlledCamera.NearPlane")),
      m_FarPlane(tuning.GetTunable("ControlledCamera.FarPlane"))
{
}

float SceneCameras::SpeedFactorOfSetting(int cameraSpeed)
{
    switch (cameraSpeed)
    {
    case 0:
        return 0.5f;
    case 1:
        return 0.75f;
    case 3:
        return 1.5f;
    case 4:
        return 2.0f;
    // Setting 2 lands here together with every value outside 0 to 4.
    default:
        return 1.0f;
    }
}

void SceneCameras::LoadCameraGroups(const CameraGroups& groups, float aspectRatio, int cameraSpeed)
{
    for (const auto& [name, object] : m_Scene.GetObjects())
    {
        if (object->GetType() != kCameraKind)
            continue;
        Camera* camera = static_cast<Camera*>(object);
        // Set before the name is looked at, so cameras the selector will not take still get the
        // right aspect ratio.
        camera->aspect = aspectRatio;
        camera->UpdateProjection();
        RegisterCamera(camera, groups);
    }
    // Has to follow the loop, because ApplyPlanes reaches only the cameras already in
    // m_Registered.
    BindCameraPlanes();
    for (int group : groups.startGroups)
        m_Control.AddStartGroup(group);
    for (const std::vector<int>& locks : groups.lockLists)
        m_Control.AddLockList(locks);
    m_Control.SetSpeedFactor(SpeedFactorOfSetting(cameraSpeed));
}

void SceneCameras::RegisterCamera(Camera* camera, const CameraGroups& groups)
{
    const std::string& name = camera->m_Name;
    const int group = GroupOfName(name);
    if (group < 0)
        return;
    CameraInfo info;
    info.camera = camera;
    info.group = group;
    info.kind = groups.KindOf(group);
    const float pathLength = camera->GetKeyCount() < 2 ? 0.0f : CameraPathLength(*camera);
    // Written as a negation so that a NaN length is also reported; the test below then sends it to
    // the still branch.
    if (camera->GetKeyCount() >= 2 && !(pathLength > 0))
        CLog::Print(&g_MainLog, "Camera %s: its path has no length; it plays as a still camera\n", name.c_str());
    if (pathLength > 0)
    {
        // Key times are in milliseconds. A path of 20 units at speed 2 lasts 20 / 2 = 10 s; if its
        // animation runs 5000 ms, the clock speed becomes 5 / 10 = 0.5, which stretches the
        // animation over the whole period.
        const float duration = float(uint32_t(camera->m_AnimTimeEnd) - uint32_t(camera->m_AnimTimeStart)) * 0.001f;
        float speed = *m_Tuning.DeclareValue(kSpeeds + name, 1.0f);
        if (!IsPositiveFinite(speed))
            speed = 1.0f; // the binding below logs the refused value
        info.period = pathLength / speed;
        info.speed = duration / info.period;
        // Both branches draw from rand() exactly once and before AddCamera, so a refused camera
        // does not shift the draws of the cameras after it.
        info.forward = rand() & 1;
        const std::shared_ptr<CameraInfo> record = m_Control.AddCamera(info);
        if (record)
        {
            m_Registered.push_back(camera);
            BindSpeed(camera, record, pathLength, duration);
            // Without its own line a cycled camera stays on screen for one pass of its path.
            if (info.kind == CameraInfo::kCycled)
                BindCycleTime(camera, record, record->period);
        }
    }
    else
    {
        info.period = *m_Tuning.DeclareValue(kCycleTimes + name, kStillCameraSeconds);
        info.speed = 1.0f;
        info.forward = rand() & 1;
        const std::shared_ptr<CameraInfo> record = m_Control.AddCamera(info);
        if (record)
        {
            m_Registered.push_back(camera);
            BindCycleTime(camera, record, kStillCameraSeconds);
        }
    }
    // Reached even when AddCamera returned null; only a camera whose name gave no group goes
    // without.
    BindFov(camera);
}

void SceneCameras::BindCycleTime(Camera* camera, const std::shared_ptr<CameraInfo>& info, float defaultSeconds)
{
    const std::string path = kCycleTimes + camera->m_Name;
    m_Tuning.DeclareValue(path, defaultSeconds);
    m_Tuning.Bind(path, [this, camera, info](float seconds) {
        // Only the period changes here, not the animation speed. A moving cycled camera also has a
        // speed binding that writes the period, so whichever value changed last decides it.
        info->period = seconds;
        Retime(camera);
    });
}

void SceneCameras::BindSpeed(Camera* camera, const std::shared_ptr<CameraInfo>& info, float pathLength, float duration)
{
    // The path needs no declaration here, as RegisterCamera declared it when it read the first
    // speed.
    m_Tuning.Bind(kSpeeds + camera->m_Name, [this, camera, info, pathLength, duration](float speed) {
        if (!IsPositiveFinite(speed))
        {
            // 0 would freeze the shot, a negative speed change camera every frame.
            CLog::Print(&g_MainLog, "Camera %s: speed %g refused; it must be positive\n", camera->m_Name.c_str(),
                        double(speed));
            return;
        }
        // Period and clock speed must change together: doubling the tuned speed halves the period
        // and doubles the clock speed, so one period still covers the whole animation.
        info->period = pathLength / speed;
        info->speed = duration / info->period;
        Retime(camera);
    });
}

void SceneCameras::BindFov(Camera* camera)
{
    std::pair<float, float> fovs;
    if (ReadFovMetadata(camera->m_Metadata, fovs))
    {
        // Metadata wins over tuning: such a camera gets no field-of-view paths at all.
        m_Fovs[camera] = fovs;
        return;
    }
    const std::string start = kFovs + camera->m_Name + ".Start", end = kFovs + camera->m_Name + ".End";
    m_Tuning.DeclareValue(start, camera->fov);
    m_Tuning.DeclareValue(end, camera->fov);
    m_Tuning.Bind2(start, end, [this, camera](float a, float b) { m_Fovs[camera] = {a, b}; });
}

void SceneCameras::Retime(const Camera* camera)
{
    const std::shared_ptr<CameraInfo>& current = m_Control.GetCurrent();
    // The selector may have no shot yet, for instance while cameras are still being registered.
    if (current && camera == m_Scene.m_CurrentCamera)
        m_Control.RetimeCurrent();
}

void SceneCameras::ApplyPlanes(float nearPlane, float farPlane)
{
    for (Camera* camera : m_Registered)
    {
        camera->nearPlane = nearPlane;
        camera->UpdateProjection();
        camera->farPlane = farPlane;
        camera->UpdateProjection();
    }
}

void SceneCameras::BindCameraPlanes()
{
    if (!m_PlanesBound)
    {
        m_PlanesBound = true;
        m_Tuning.Bind2(m_NearPlane.Path(), m_FarPlane.Path(),
                       [this](float nearPlane, float farPlane) { ApplyPlanes(nearPlane, farPlane); });
    }
    else
    {
        // Brings cameras registered since the first call to the current plane values; a second
        // Bind2 would run the callback twice per change.
        ApplyPlanes(m_NearPlane.Get(), m_FarPlane.Get());
    }
    m_Control.RegisterTuning(m_Tuning);
}

void SceneCameras::LogShot(double runSeconds) const
{
    // Needs a current shot, which is why it is called only after the switch count has changed.
    const CameraInfo& shot = *m_Control.GetCurrent();
    const bool backwards = shot.camera->m_Clock.GetSpeed() < 0;
    CLog::Print(&g_MainLog, "Camera %s (group %d) at %.2f s for %.2f s%s\n", shot.camera->m_Name.c_str(),
                shot.group, runSeconds, double(m_Control.GetSwitchTime()), backwards ? ", backwards" : "");
}

void SceneCameras::UpdateCamera(IDirect3DDevice9* device, double runSeconds, float& visibility)
{
    m_Control.SetBlackTime(m_BlackTime.Get());
    // Taken before Update and compared after it, so the log gets one line per switch rather than
    // one per frame.
    const int changes = m_Control.GetSwitchCount();
    if (Camera* chosen = m_Control.Update())
        m_Scene.m_CurrentCamera = chosen;
    if (m_Control.GetSwitchCount() != changes)
        LogShot(runSeconds);
    // Until then the caller's visibility is left as it was.
    if (runSeconds > 3.0)
        visibility = m_Control.GetFadeFactor();
    Camera* camera = m_Scene.m_CurrentCamera;
    if (!camera)
        return;
    const auto fovs = m_Fovs.find(camera);
    if (fovs != m_Fovs.end() && camera->IsAnimationStarted(true))
    {
        const float x = camera->GetAnimationProgress();
        // Linear in the progress: from 0.8 to 0.4 at a quarter of the way gives 0.75 * 0.8 + 0.25
        // * 0.4 = 0.7. The projection is rebuilt before Apply so that this frame already uses it.
        camera->fov = (1 - x) * fovs->second.first + x * fovs->second.second;
        camera->UpdateProjection();
    }
    camera->Apply(device);
}
