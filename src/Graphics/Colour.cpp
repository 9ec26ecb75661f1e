/*
 * Packs float colours into D3DCOLOR, clamping each channel and rounding to nearest: 0.5 becomes
 * 127.5 + 0.5 = 128.
 */
#include "Graphics/Colour.h"

namespace
{
DWORD ToChannel(float value)
{
    if (value >= 1.0f)
        return 255;
    if (value <= 0.0f)
        return 0;
    return static_cast<DWORD>(value * 255.0f + 0.5f);
}
} // namespace

D3DCOLOR ToD3DColor(const D3DXCOLOR& colour)
{
    return (ToChannel(colour.a) << 24) | (ToChannel(colour.r) << 16) | (ToChannel(colour.g) << 8) |
           ToChannel(colour.b);
}
