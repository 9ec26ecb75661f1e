// Screen-space routines that lay a texture over a rectangle of the current render target: the
// loading screen, the splash fade and the other 2D layers (DrawTexturedRect, which restores the
// states it changes), and the full-target copy of the wallpaper mode (DrwaRect, whose state
// changes stay in force). Rendering thread only; both go through CStateManager for every state.
#pragma once

#include <d3d9.h>

#include <cstdint>

namespace DXUtil
{
// The texture's alpha is scaled by alpha / 255. With the blend pair (DESTCOLOR, SRCCOLOR) the
// source colour fades toward grey as alpha falls, so that alpha 0 leaves the target unchanged.
void DrawTexturedRect(IDirect3DDevice9* device, float left, float top, float right, float bottom,
                      IDirect3DTexture9* texture, uint32_t alpha, D3DBLEND sourceBlend,
                      D3DBLEND destinationBlend, bool blendEnable, D3DCOLOR colour);
// The texture over (0, 0) to (width, height), alpha blended; nothing without a device.
void DrwaRect(IDirect3DDevice9* device, int32_t width, int32_t height, IDirect3DTexture9* texture);
} // namespace DXUtil
