/*
 * Changes the camera on screen when the current shot's time is up and starts the new camera's key
 * frames. Update compares the clock with m_SwitchTime, goes through SelectNextCamera and
 * SelectNextGroup to a record, freezes the old camera, resets the clock and starts the new
 * animation. The clock and m_SwitchTime also drive the fade, so both change together. Cameras have
 * to be added before lock lists, start groups and tuning, because those accept only groups that
 * already hold a camera.
 */
#include "CameraControl.h"

#include "RandomRange.h"
#include "Scene/Camera.h"
#include "Utils/TuningControl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr float kPi = 3.14159265f;

// The animation speed of a record at the given factor, kept backwards for a camera that plays
// backwards now.
float DirectedSpeed(const CameraInfo& info, float factor)
{
    const float speed = info.speed * factor;
    return info.camera->m_Clock.GetSpeed() > 0 ? speed : -speed;
}
} // namespace

CameraControl::CameraControl(CTimer* parentClock)
    : m_GroupSelectors{std::make_shared<GroupSelector>(), std::make_shared<GroupSelector>()},
      m_Clock(parentClock ? parentClock : GetGlobalTimer())
{
}

std::shared_ptr<CameraInfo> CameraControl::AddCamera(const CameraInfo& info)
{
    if (info.group < 1)
        return nullptr;
    GroupSelector& groups = *m_GroupSelectors[info.kind == CameraInfo::kFirstSelector ? 0 : 1];
    // The index in items is the group number minus 1, so gaps are filled with empty selectors: if
    // group 3 comes first, groups 1 and 2 are created empty. ExcludeEmptyGroups keeps them out of
    // the draw.
    while (int(groups.items.size()) < info.group)
        groups.Add(std::make_shared<CameraSelector>());
    // The group and m_Cameras hold the same copy, so a change to its period, uses or direction is
    // seen through both. Later changes to the caller's record have no effect.
    auto record = std::make_shared<CameraInfo>(info);
    groups.items[info.group - 1]->Add(record);
    m_Cameras.push_back(record);
    return record;
}

void CameraControl::AddLockList(const std::vector<int>& groups)
{
    // A long line of absent or repeated numbers locks nothing more than the groups it names once.
    std::set<int> present;
    for (int group : groups)
        if (IsSelectableGroup(group))
            present.insert(group - 1);
    // The lock works in both directions: the list 2, 5, 5, 9 gives the indices 1, 4 and 8, and
    // each of them is locked against the other two. Several lists add up, since the sets are only
    // ever inserted into here.
    for (int a : present)
        for (int b : present)
            if (a != b)
                m_Locks[a].insert(b);
}

bool CameraControl::IsSelectableGroup(int group) const
{
    // Only the main selector counts, so a group number used solely by kFirstSelector cameras is
    // not selectable.
    const GroupSelector& groups = *m_GroupSelectors[1];
    return group > 0 && group <= int(groups.items.size()) && !groups.items[group - 1]->items.empty();
}

void CameraControl::AddStartGroup(int group)
{
    if (!IsSelectableGroup(group))
        return;
    m_StartGroups.Add(group - 1);
}

std::shared_ptr<GroupSelector> CameraControl::GetGroupSelector()
{
    const size_t n = m_GroupSelectors.size();
    for (size_t i = 0; i < n; ++i)
    {
        // The rotation decides which selector is asked first. It starts at 1, so the main selector
        // leads the first change, the first selector the second, and so on in turn; the other one
        // steps in when the leading one has nothing to offer.
        const std::shared_ptr<GroupSelector>& groups = m_GroupSelectors[(i + size_t(m_Rotation)) % n];
        if (!groups->items.empty() && !groups->GetCandidates().empty())
            return groups;
    }
    return nullptr;
}

void CameraControl::ExcludeEmptyGroups(GroupSelector& groups)
{
    // Clearing also drops the locks added for the previous change, so this has to run before
    // ExcludeLockedGroups.
    groups.excluded.clear();
    for (int i = 0; i < int(groups.items.size()); ++i)
        if (groups.items[i]->items.empty())
            groups.excluded.push_back(i);
}

void CameraControl::ExcludeLockedGroups(GroupSelector& groups)
{
    const auto locked = m_Locks.find(m_PreviousGroup);
    if (m_PreviousGroup >= 0 && locked != m_Locks.end())
        groups.excluded.insert(groups.excluded.end(), locked->second.begin(), locked->second.end());
}

// Everything locked and no earlier choice to repeat: any group that has cameras.
int CameraControl::ChooseFallbackGroup(GroupSelector& groups)
{
    std::vector<int> filled;
    for (int i = 0; i < int(groups.items.size()); ++i)
        if (!groups.items[i]->items.empty())
            filled.push_back(i);
    if (filled.empty())
        return -1;
    return filled[rand() % int(filled.size())];
}

std::shared_ptr<CameraSelector> CameraControl::SelectNextGroup()
{
    // Groups without cameras are never candidates, so a selector of empty groups offers none.
    for (const std::shared_ptr<GroupSelector>& groups : m_GroupSelectors)
        ExcludeEmptyGroups(*groups);
    const std::shared_ptr<GroupSelector> groups = GetGroupSelector();
    if (!groups)
        return nullptr;
    ExcludeLockedGroups(*groups);
    // Start groups win over the normal draw for a single change, because SelectStartGroup empties
    // the list once it has picked one.
    if (!m_StartGroups.items.empty())
        return SelectStartGroup();
    int g = groups->Choose();
    // With every filled group locked, the draw can still name a group without cameras. The
    // fallback then ignores the locks, and current is corrected so that the selector remembers the
    // group really used.
    if (groups->items[g]->items.empty())
    {
        g = ChooseFallbackGroup(*groups);
        if (g < 0)
            return nullptr;
        groups->current = g;
    }
    m_PreviousGroup = g;
    return groups->items[g];
}

// The start groups were checked against the main selector, whichever selector the rotation
// offers now: the first group is counted in and taken from it.
std::shared_ptr<CameraSelector> CameraControl::SelectStartGroup()
{
    m_StartGroups.Choose();
    const int g = m_StartGroups.items[m_StartGroups.current];
    m_StartGroups.Clear();
    GroupSelector& main = *m_GroupSelectors[1];
    // The group is taken without the main selector's own Choose, so its use is counted by hand;
    // otherwise the least-used draw would treat it as not yet shown.
    ++main.useCounts[g];
    m_PreviousGroup = g;
    return main.items[g];
}

std::shared_ptr<CameraInfo> CameraControl::SelectNextCamera()
{
    const std::shared_ptr<CameraSelector> group = SelectNextGroup();
    if (!group || group->items.empty())
        return nullptr;
    // The turn passes to the other selector only after a group with cameras was found, so a failed
    // attempt leaves the order as it was.
    ++m_Rotation;
    const std::shared_ptr<CameraInfo>& chosen = group->items[group->Choose()];
    ++chosen->uses;
    return chosen;
}

void CameraControl::FreezeCurrentCamera()
{
    if (m_Current && m_Current->camera->IsAnimationStarted(true))
        m_Current->camera->SetAnimationSpeed(0.0001f);
}

Camera* CameraControl::Update()
{
    if (m_Cameras.empty())
        return nullptr;
    // m_SwitchTime starts at 0, so the first call with cameras goes straight on to a selection.
    if (float(m_Clock.GetTime()) < m_SwitchTime)
        return m_Current ? m_Current->camera : nullptr;
    // When nothing can be chosen, the clock and the current camera stay untouched and the next
    // call tries again.
    const std::shared_ptr<CameraInfo> next = SelectNextCamera();
    if (!next)
        return m_Current ? m_Current->camera : nullptr;
    // Must come before m_Current is replaced, since it acts on the outgoing camera.
    FreezeCurrentCamera();
    ++m_SwitchCount;
    m_Clock.SetTime(0);
    m_Current = next;
    // A period of 10 seconds at factor 2 lasts 5. The absolute value keeps the time positive for a
    // negative factor, which only turns the animation around.
    m_SwitchTime = m_Current->period / std::fabs(m_SpeedFactor);
    StartCurrentAnimation();
    return m_Current->camera;
}

Camera* CameraControl::UpdateRunThrough()
{
    if (m_Cameras.empty())
        return nullptr;
    if (m_Current && float(m_Clock.GetTime()) < m_SwitchTime)
        return m_Current->camera;
    FreezeCurrentCamera();
    ++m_SwitchCount;
    m_Clock.SetTime(0);
    // Bypasses the selectors, so use counts, locks and rotation do not change. The index wraps
    // around: three cameras play as 0, 1, 2, 0.
    m_Current = m_Cameras[m_RunThroughIndex++ % m_Cameras.size()];
    m_SwitchTime = m_Current->period / std::fabs(m_SpeedFactor);
    StartCurrentAnimation();
    return m_Current->camera;
}

// m_RunLength counts plays in one direction, positive for forward and negative for backward. A
// change of direction restarts it at 1 or -1, so its sign tells the direction of the last play.
void CameraControl::StartCurrentAnimation()
{
    CameraInfo& info = *m_Current;
    Camera* camera = info.camera;
    const int32_t start = camera->m_AnimTimeStart, end = camera->m_AnimTimeEnd;
    const float s = m_SpeedFactor * info.speed;
    const int r = m_RunLength;
    const int forwardRun = r <= 0 ? 1 : r + 1;
    if (info.kind == CameraInfo::kReversive)
    {
        // f is the direction this record wants, and forced overrules it when the current run is
        // too short to end or too long to go on. With at most 3 forward plays, r = 3 and f true
        // play backward and set the run to -1. With at most 2 backward plays, r = -2 and f false
        // play forward and set it to 1. A forced play leaves info.forward alone, so the camera
        // keeps its wish for its next turn.
        const bool f = info.forward;
        const bool forced = f ? (r < 0 ? -r < m_MinConsecutiveBackwards : r >= m_MaxConsecutiveForwards)
                              : (r < 0 ? -r >= m_MaxConsecutiveBackwards : r < m_MinConsecutiveForwards);
        const bool playForward = forced ? !f : f;
        if (!forced)
            info.forward = !f;
        if (playForward)
        {
            m_RunLength = forwardRun;
            camera->StartAnimation(start, end, float(start), s, 1, true, false);
        }
        else
        {
            // Just below the range: the player wraps it to the end of the path.
            m_RunLength = r <= 0 ? r - 1 : -1;
            camera->StartAnimation(start, end, float(start) - 0.1f, -s, 1, true, false);
        }
        return;
    }
    // Cameras of the other kinds count as forward plays too, so they lengthen a forward run or end
    // a backward one for the next reversive camera.
    m_RunLength = forwardRun;
    if (info.kind == CameraInfo::kCycled)
    {
        if (camera->IsAnimationStarted(true))
            camera->SetAnimationSpeed(s); // frozen when it left the screen: resume there
        else
            camera->StartAnimation(start, end, RandomRange(float(start), float(end)), s, -1, true, false);
        return;
    }
    camera->StartAnimation(start, end, 0.0f, s, -1, true, false);
}

float CameraControl::GetFadeFactor()
{
    const float T = m_BlackTime;
    // Without a black time there is no fade, and the divisions below never see a zero.
    if (T < FLT_EPSILON)
        return 1.0f;
    const float t = float(m_Clock.GetTime());
    const float e = m_SwitchTime;
    float x = 1.0f;
    if (t <= T)
        x = t / T;
    else if (t > e - T)
        x = 1.0f - (t - (e - T)) / T;
    // Past the switch time x would turn negative; clamping holds the picture black until the
    // change. The sine then softens both ends: with T = 1 and e = 10, t = 0.5 gives x = 0.5 and a
    // factor of 0.5, while t = 9.75 gives x = 0.25 and about 0.15.
    x = std::clamp(x, 0.0f, 1.0f);
    return (std::sin(x * kPi - kPi / 2) + 1.0f) * 0.5f;
}

void CameraControl::RetimeCurrent()
{
    if (!m_Current)
        return;
    m_SwitchTime = m_Current->period / std::fabs(m_SpeedFactor);
    m_Current->camera->SetAnimationSpeed(DirectedSpeed(*m_Current, m_SpeedFactor));
}

void CameraControl::SetSpeedFactor(float x)
{
    // The factor divides the period, so zero is replaced by the smallest step; a tiny negative
    // value becomes positive as well.
    if (std::fabs(x) < FLT_EPSILON)
        x = FLT_EPSILON;
    // Taken before RetimeCurrent overwrites m_SwitchTime. A shot 4 seconds into 10 has progress
    // 0.4; doubling the factor from 1 makes the switch time 5 and sets the clock to 2.
    const float progress = m_SwitchTime > 0 ? float(m_Clock.GetTime()) / m_SwitchTime : 1.0f;
    m_SpeedFactor = x;
    RetimeCurrent();
    m_Clock.SetTime(progress * m_SwitchTime);
}

void CameraControl::SetRunLimits(int minForwards, int maxForwards, int minBackwards, int maxBackwards)
{
    // Each minimum is raised to at least 0 and each maximum to at least its minimum, so limits of
    // 4 and 2 become 4 and 4 and a run can always satisfy both.
    m_MinConsecutiveForwards = std::max(0, minForwards);
    m_MaxConsecutiveForwards = std::max(maxForwards, m_MinConsecutiveForwards);
    m_MinConsecutiveBackwards = std::max(0, minBackwards);
    m_MaxConsecutiveBackwards = std::max(maxBackwards, m_MinConsecutiveBackwards);
}

void CameraControl::RegisterTuning(TuningControl& tuning)
{
    const int g = int(*tuning.GetValuePointer("CameraSelector.InitialCameraGroup", 0));
    // A selectable group from the panel replaces the start groups added so far; the default 0 is
    // no group and leaves them in place.
    if (IsSelectableGroup(g))
    {
        m_StartGroups.Clear();
        m_StartGroups.Add(g - 1);
    }
    if (m_TuningBound)
    {
        SetRunLimits(m_RunLimits[0].Get(), m_RunLimits[1].Get(), m_RunLimits[2].Get(), m_RunLimits[3].Get());
        return;
    }
    // Bound once: a second binding would add a callback on every change of the panel.
    m_TuningBound = true;
    static const char* const kLimits[] = {"CameraSelector.MinConsecutiveForwards", "CameraSelector.MaxConsecutiveForwards",
                                          "CameraSelector.MinConsecutiveBackwards", "CameraSelector.MaxConsecutiveBackwards"};
    // The two maxima are looked up with their defaults first, because Bind4 is given none.
    tuning.GetValuePointer(kLimits[1], 3.0f);
    tuning.GetValuePointer(kLimits[3], 2.0f);
    // The callback keeps this object's address, so the object has to live as long as the panel can
    // call it.
    tuning.Bind4(kLimits[0], kLimits[1], kLimits[2], kLimits[3],
                 [this](float a, float b, float c, float d) { SetRunLimits(int(a), int(b), int(c), int(d)); });
    for (size_t i = 0; i < m_RunLimits.size(); ++i)
        m_RunLimits[i] = tuning.GetTunable<int32_t>(kLimits[i]);
}
