// Key-frame animation of objects: the pack's keys resampled onto a uniform slot grid, so that
// each frame finds its key pair with one table lookup, and the player that blends between them.
#include "Scene/Object.h"

#include "Utils/Log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{
// Packs made at 30 keys a second alternate 33 and 34 ms steps: they count in thirds of 100 ms.
constexpr float kThirtiethSecondMs = 33.333332f;

D3DXMATRIX ReadKeyMatrix(const ScenePack::MatrixFrame& frame, const D3DXMATRIX& previous,
                         const std::string& objectName, int index)
{
    const auto& values = frame.matrix().values();
    if (values.size() != 16)
    {
        CLog::Print(&g_MainLog, "Object %s: key %d has %d matrix values instead of 16; the key before it stands in\n",
                    objectName.c_str(), index, values.size());
        return previous;
    }
    return D3DXMATRIX(values.data());
}
} // namespace

void Object::ReadKeys(const ScenePack::ObjectProperties& properties)
{
    const auto& frames = properties.matrixframe();
    const int count = std::max(frames.size(), 1);
    D3DXMATRIX previous;
    D3DXMatrixIdentity(&previous);
    m_KeyMatrices->assign(count, previous);
    m_KeyTimes->assign(count, 0.0f);
    for (int i = 0; i < frames.size(); ++i)
        previous = (*m_KeyMatrices)[i] = ReadKeyMatrix(frames[i], previous, m_Name, i);
    m_Local = (*m_KeyMatrices)[0];
    m_Slots.assign(1, 0);
    if (count < 2)
        return;

    // Slots per interval on the counting step; every interval needs one at least.
    int32_t minStep = INT32_MAX;
    for (int i = 1; i < count; ++i)
        minStep = std::min(minStep, frames[i].time() - frames[i - 1].time());
    const float countingStep = std::abs(int64_t(minStep) - 33) <= 1 ? kThirtiethSecondMs : float(minStep);
    std::vector<int32_t> slotCounts(count - 1, 0);
    int32_t slotCount = 1;
    bool grows = minStep > 0;
    for (int i = 1; grows && i < count; ++i)
    {
        slotCounts[i - 1] = int32_t(roundf(float(frames[i].time() - frames[i - 1].time()) * (1.0f / countingStep)));
        grows = slotCounts[i - 1] >= 1;
        slotCount += slotCounts[i - 1];
    }
    m_SlotStep = minStep == 33 ? kThirtiethSecondMs : slotCount <= 1 ? 0.0f : float(m_AnimTimeEnd) / float(slotCount - 1);
    if (!grows || !(m_SlotStep > 0))
    {
        CLog::Print(&g_MainLog, "Object %s: key times do not grow (smallest step %d ms, slot step %g ms); it stays still\n",
                    m_Name.c_str(), minStep, m_SlotStep);
        m_KeyMatrices->resize(1);
        m_KeyTimes->resize(1);
        m_SlotStep = 0;
        return;
    }

    // Each key starts its slot; its time is the slot's start rounded to whole milliseconds.
    m_Slots.assign(slotCount, 0);
    float slotTime = m_SlotStep;
    size_t slot = 1;
    for (int key = 0; key + 1 < count; ++key)
    {
        for (int32_t i = 1; i < slotCounts[key]; ++i, slotTime += m_SlotStep)
            m_Slots[slot++] = key;
        m_Slots[slot++] = key + 1;
        (*m_KeyTimes)[key + 1] = float(int32_t(roundf(slotTime))) * 0.001f;
        slotTime += m_SlotStep;
        if ((*m_KeyTimes)[key + 1] == (*m_KeyTimes)[key])
            CLog::Print(&g_MainLog, "Object %s: keys %d and %d fall on one millisecond; the later one holds there\n",
                        m_Name.c_str(), key, key + 1);
    }
}

void Object::UpdateAnimation()
{
    if (!m_Running)
        return;
    const float time = float(m_Clock.GetTime());
    if (std::fabs(time - m_LastClockReading) <= 1e-5f)
        return;
    m_LastClockReading = time;

    float phase = fmodf(time, m_Length);
    if (phase < 0)
        phase += m_Length;
    if (m_LoopCount != -1 && std::floor(time / m_Length) >= float(m_LoopCount))
    {
        m_Running = false;
        phase = m_ReturnToStart ? 0.0f : m_Length;
    }
    const std::vector<D3DXMATRIX>& keys = *m_KeyMatrices;
    const std::vector<float>& times = *m_KeyTimes;
    const float animationTime = phase + m_Start;
    if (animationTime >= float(uint32_t(m_AnimTimeEnd)) * 0.001f)
    {
        m_Local = keys.back();
        return;
    }
    // Past the table's end (an end time beyond the last slot) the last slot holds.
    const int32_t slot = std::clamp(int32_t(animationTime / m_SlotStep * 1000.0f), 0, int32_t(m_Slots.size()) - 1);
    const size_t key = size_t(m_Slots[slot]);
    if (key + 1 >= keys.size())
    {
        m_Local = keys.back();
        return;
    }
    const float gap = times[key + 1] - times[key];
    const float f = gap > 0 ? (animationTime - times[key]) / gap : 1.0f;
    m_Local = keys[key] * (1.0f - f) + keys[key + 1] * f; // element by element, not as rotations
}

void Object::StartAnimation(int32_t startMs, int32_t endMs, float clockStartMs, float speed, int32_t loopCount,
                            bool recursive, bool returnToStart)
{
    if (m_KeyMatrices->size() > 1 && startMs != endMs)
    {
        const uint32_t start = uint32_t(startMs), end = uint32_t(endMs);
        // A start past the end plays on over the last key and wraps to the end.
        const float length = start < end ? float(end - start) * 0.001f
                                         : m_KeyTimes->back() - float(start - end) * 0.001f;
        if (length > 0)
        {
            m_LoopCount = loopCount;
            m_Start = float(start) * 0.001f;
            m_Length = length;
            m_Clock.SetSpeed(speed);
            m_Running = true;
            m_Clock.SetTime(clockStartMs * 0.001f);
            m_ReturnToStart = returnToStart;
        }
        else
        {
            CLog::Print(&g_MainLog, "Object %s: animation from %u to %u ms has no length; not started\n",
                        m_Name.c_str(), start, end);
        }
    }
    if (recursive)
        for (Object* child : m_Children)
            if (child->m_StartWithParent)
                child->StartAnimation(startMs, endMs, clockStartMs, speed, loopCount, true, returnToStart);
    if (m_Frozen)
        Unfreeze();
}

void Object::SetAnimationSpeed(float speed)
{
    m_Clock.SetSpeed(speed);
    for (Object* child : m_Children)
        child->SetAnimationSpeed(speed);
}

bool Object::IsAnimationStarted(bool recursive) const
{
    if (m_Running)
        return true;
    return recursive && std::any_of(m_Children.begin(), m_Children.end(),
                                    [](const Object* child) { return child->IsAnimationStarted(true); });
}

float Object::GetAnimationProgress()
{
    if (!(m_Length > 0))
        return 0.0f;
    // A clock running backwards below 0 has wrapped to the end of the pass, as the player does.
    float phase = fmodf(float(m_Clock.GetTime()), m_Length);
    if (phase < 0)
        phase += m_Length;
    const float progress = m_Running ? phase / m_Length : -m_Start / m_Length;
    return std::max(std::min(progress, 1.0f), 0.0f);
}

const MatrixFrame* Object::GetMatrixFrame(size_t index) const
{
    static MatrixFrame frame;
    if (index < m_KeyMatrices->size())
    {
        frame.time = (*m_KeyTimes)[index];
        frame.matrix = (*m_KeyMatrices)[index];
    }
    else
    {
        frame.time = 0;
        D3DXMatrixIdentity(&frame.matrix);
    }
    return &frame;
}
