// The camera selector: decides which registered camera shows the scene, for how long, in which
// direction its key frames run and how bright the picture is around a change. Cameras are filed
// in numbered groups; a change first draws a group (least used first, never one locked against
// the previous group), then a camera of that group the same way. Reversive cameras alternate
// direction within run-length limits. One instance per application; main thread only.
#pragma once

#include "RandomSelector.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

class Camera;

// One selectable camera, shared between its group and the list of all cameras.
struct CameraInfo
{
    enum Kind : int
    {
        kNormal = 0,
        kFirstSelector = 1, // filed in the first group selector
        kCycled = 2,
        kReversive = 3,
    };

    Camera* camera = nullptr; // not owned
    float speed = 1;          // animation speed; 1 for a camera without keys
    float period = 0;         // seconds on screen at speed factor 1
    int group = 0;            // 1-based, from the camera's name
    int uses = 0;
    int kind = kNormal;
    bool forward = true; // the direction of a reversive camera's next play
};

using CameraSelector = CRandomSelector<std::shared_ptr<CameraInfo>>;
using GroupSelector = CRandomSelector<std::shared_ptr<CameraSelector>>;

class CameraControl
{
public:
    // The highest group number a camera may carry: the groups are held one after another from
    // group 1 on, and every change walks them.
    static constexpr int kMaxGroup = 1000;

    // The clock measuring the time since the last change runs on the parent (the global clock
    // when none is given).
    explicit CameraControl(CTimer* parentClock = nullptr);
    virtual ~CameraControl() = default;

    virtual std::shared_ptr<GroupSelector> GetGroupSelector();
    virtual std::shared_ptr<CameraSelector> SelectNextGroup();
    virtual std::shared_ptr<CameraInfo> SelectNextCamera();
    // Start group, run-length limits; binds its values on the first call only, later calls
    // re-read them.
    virtual void RegisterTuning(TuningControl& tuning);
    // The camera to show this frame; null while none is registered.
    virtual Camera* Update();
    // The cameras in registration order, one period each.
    virtual Camera* UpdateRunThrough();
    // 0 black, 1 fully visible: a smooth fade in after a change and out before the next.
    virtual float GetFadeFactor();

    // Files a copy of the record and returns it; a group below 1 is dropped (null).
    std::shared_ptr<CameraInfo> AddCamera(const CameraInfo& info);
    // None of the listed groups (1-based) may directly follow another of them. Only groups that
    // hold cameras count, each once: add the lists after the cameras.
    void AddLockList(const std::vector<int>& groups);
    // Scales every period down and every animation speed up by x; the current shot keeps its
    // fraction of its period.
    void SetSpeedFactor(float x);
    // Nearly stops the outgoing camera's animation, so a cycled camera resumes where it was.
    void FreezeCurrentCamera();
    // A 1-based group of the main selector that holds at least one camera.
    bool IsSelectableGroup(int group) const;
    // Appends a 1-based start group; groups that cannot be chosen are skipped.
    void AddStartGroup(int group);
    // Re-times the current shot after its record's period or speed changed.
    void RetimeCurrent();

    const std::vector<std::shared_ptr<CameraInfo>>& GetCameras() const { return m_Cameras; }
    const std::shared_ptr<CameraInfo>& GetCurrent() const { return m_Current; }
    std::shared_ptr<GroupSelector> GetMainGroups() const { return m_GroupSelectors[1]; }
    const std::map<int, std::set<int>>& GetLocks() const { return m_Locks; }
    CRandomSelector<int>& StartGroups() { return m_StartGroups; }
    CLocalTimer& Clock() { return m_Clock; }
    float GetSwitchTime() const { return m_SwitchTime; }
    int GetSwitchCount() const { return m_SwitchCount; }
    float GetSpeedFactor() const { return m_SpeedFactor; }
    int GetRunLength() const { return m_RunLength; }
    void SetBlackTime(float seconds) { m_BlackTime = seconds; }
    void SetRunLimits(int minForwards, int maxForwards, int minBackwards, int maxBackwards);

private:
    void StartCurrentAnimation();
    void ExcludeEmptyGroups(GroupSelector& groups);
    // Adds the groups that may not follow the previous one.
    void ExcludeLockedGroups(GroupSelector& groups);
    int ChooseFallbackGroup(GroupSelector& groups);
    std::shared_ptr<CameraSelector> SelectStartGroup();

    std::vector<std::shared_ptr<GroupSelector>> m_GroupSelectors;
    std::vector<std::shared_ptr<CameraInfo>> m_Cameras; // registration order
    std::map<int, std::set<int>> m_Locks;               // 0-based group -> groups not to follow it
    std::shared_ptr<CameraInfo> m_Current;
    CLocalTimer m_Clock;
    float m_SwitchTime = 0;
    int m_SwitchCount = 0;
    float m_BlackTime = 1.0f;
    float m_SpeedFactor = 1.0f;
    int m_Rotation = 1;
    int m_PreviousGroup = -1;
    CRandomSelector<int> m_StartGroups;
    int m_RunLength = 0; // n: the last n plays ran forward; -n: the last n reversive plays backward
    int m_MinConsecutiveForwards = 0;
    int m_MaxConsecutiveForwards = 3;
    int m_MinConsecutiveBackwards = 0;
    int m_MaxConsecutiveBackwards = 2;
    size_t m_RunThroughIndex = 0;
    bool m_TuningBound = false;
    std::array<CTunable<int32_t>, 4> m_RunLimits; // as SetRunLimits takes them; found when bound
};
