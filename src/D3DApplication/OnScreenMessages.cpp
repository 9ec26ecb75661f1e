/*
 * Add stores a message with an absolute start time; each Draw first removes what has run out, then
 * queues the visible rest with an opacity computed from its age.
 */
#include "D3DApplication/OnScreenMessages.h"

#include "Graphics/CachedText.h"

#include <algorithm>

OnScreenMessages& OnScreenMessages::GetInstance()
{
    static OnScreenMessages* instance = new OnScreenMessages(); // kept until exit
    return *instance;
}

void OnScreenMessages::Add(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& colour,
                           float size, float delay, float showTime)
{
    OnScreenMessage message;
    message.text = text;
    message.startTime = Now() + delay;
    message.showTime = showTime;
    message.position = position;
    message.colour = colour;
    message.size = size;
    m_Messages.push_back(message);
}

void OnScreenMessages::Draw(CachedText& text)
{
    const float now = Now();
    // A message still waiting has a negative age, so it is kept here and skipped below.
    m_Messages.erase(std::remove_if(m_Messages.begin(), m_Messages.end(),
                                    [now](const OnScreenMessage& m)
                                    { return now - m.startTime > m.showTime; }),
                     m_Messages.end());
    for (OnScreenMessage& message : m_Messages)
    {
        const float age = now - message.startTime;
        if (age <= 0 || age >= message.showTime)
            continue;
        float alpha = message.colour.a;
        // The fades multiply into the colour's own alpha: 0.1 s before the end, a 0.25 s fade-out
        // gives a factor of 0.4. A fade time of 0 never reaches its division.
        if (age < m_FadeIn)
            alpha *= age / m_FadeIn;
        if (age > message.showTime - m_FadeOut)
            alpha *= (message.showTime - age) / m_FadeOut;
        message.opacity = static_cast<int32_t>(alpha * 255.0f);
        text.AddText(message.text, message.position, D3DXCOLOR(0, 0, 0, alpha), message.size);
        D3DXCOLOR colour = message.colour;
        colour.a = alpha;
        // Added second so that it lies over its shadow.
        text.AddText(message.text, message.position - m_ShadowOffset, colour, message.size);
    }
}
