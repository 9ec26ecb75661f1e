// Where a screen overlay puts its text and rectangles, in pixels. The graphics layer's text cache
// is one, so that the tuning panel, which sits below that layer, can draw itself on it.
#pragma once

#include <d3dx9math.h>

#include <cstdint>
#include <string>

class ITextCanvas
{
public:
    // Queues a text with its top-left at `position`; returns its width in pixels, truncated.
    virtual int32_t AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& colour,
                            float scale) = 0;
    // The height of a line of text at scale 1 in pixels; 0 without a font.
    virtual float GetLineHeight() const = 0;
    // Draws a filled rectangle at once, so that text queued on the canvas comes on top of it.
    virtual void DrawRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const D3DXCOLOR& colour) const = 0;

protected:
    ~ITextCanvas() = default;
};
