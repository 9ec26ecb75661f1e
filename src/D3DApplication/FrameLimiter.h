// The frame limiter's clock arithmetic: a frame is due once a whole interval has passed since
// the last due frame; the remainder carries over (so the average rate holds without drift) and
// missed intervals are dropped (so a late frame brings no catch-up frames).
#pragma once

#include <cstdint>

class CFrameLimiter
{
public:
    // now: milliseconds of the limiter's time source; limit: frames per second, positive.
    bool IsDue(uint32_t nowMilliseconds, float limit);

private:
    bool m_Started = false;
    uint32_t m_Reference = 0; // source reading at the last due frame
    float m_Base = 0;         // seconds carried over from it
};
