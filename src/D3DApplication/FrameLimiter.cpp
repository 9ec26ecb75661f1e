/*
 * Decides from millisecond readings whether the next frame may be drawn.
 */
#include "D3DApplication/FrameLimiter.h"

#include <cmath>

bool CFrameLimiter::IsDue(uint32_t nowMilliseconds, float limit)
{
    if (!m_Started)
    {
        m_Started = true;
        m_Reference = nowMilliseconds;
    }
    const float interval = 1.0f / limit;
    // The unsigned difference stays right when the millisecond counter wraps to zero.
    const float t = static_cast<float>(nowMilliseconds - m_Reference) * 0.001f + m_Base;
    if (t < interval)
        return false;
    m_Base = std::fmod(t, interval);
    m_Reference = nowMilliseconds;
    return true;
}
