// The process-wide list of timed on-screen messages: each fades in and out over 0.25 s and is
// drawn over a black shadow into the frame's text cache. Times run on a local clock of the
// global clock, so messages stand still while it is paused. Main thread only.
#pragma once

#include "Utils/Timer.h"

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class CachedText;

struct OnScreenMessage
{
    std::string text;
    float startTime = 0; // clock time at which it appears
    float showTime = 0;  // how long it lasts from then
    D3DXVECTOR2 position;
    D3DXCOLOR colour;
    float size = 1;
    int32_t opacity = 0; // 0..255, from the last draw
};

class OnScreenMessages
{
public:
    static OnScreenMessages& GetInstance();

    void Add(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& colour, float size,
             float delay, float showTime);
    // Drops the expired messages and queues the visible ones.
    void Draw(CachedText& text);
    float Now() { return static_cast<float>(m_Clock.GetTime()); }

    float m_FadeIn = 0.25f;
    float m_FadeOut = 0.25f;
    D3DXVECTOR2 m_ShadowOffset{0.8f, 0.9f};
    std::vector<OnScreenMessage> m_Messages;

private:
    OnScreenMessages() : m_Clock(GetGlobalTimer()) {}
    CLocalTimer m_Clock;
};
