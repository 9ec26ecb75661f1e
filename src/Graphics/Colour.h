// Colours handed to drawing routines as four floats from 0 to 1, and their packed D3DCOLOR form.
// Stateless helpers; any thread.
#pragma once

#include <d3d9.h>
#include <d3dx9math.h>

// Channel by channel: 255 at 1 or more, 0 at 0 or less, else channel x 255 + 0.5 truncated;
// alpha in the top byte, then red, green, blue.
D3DCOLOR ToD3DColor(const D3DXCOLOR& colour);
