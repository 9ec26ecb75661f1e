// How the tuning panel is drawn, apart from the tuning tree so that the tree's users need not take
// in the D3DX maths types. The owner fills it before every draw; the defaults are the built-in
// control file's values. Colours are red, green, blue, alpha from 0 to 1.
#pragma once

#include "Utils/TuningControl.h"

#include <d3dx9math.h>

struct TuningControl::CDrawStyle
{
    D3DXCOLOR ActiveAdd = D3DXCOLOR(0.79f, 0.65f, 0.65f, 1); // added to the highlighted line's colours
    D3DXCOLOR Branches = D3DXCOLOR(0.64f, 0.40f, 0, 1);
    D3DXCOLOR Leaves = D3DXCOLOR(0.16f, 0.60f, 0.05f, 1);
    D3DXCOLOR Values = D3DXCOLOR(0.40f, 0.22f, 0.50f, 1);
    D3DXCOLOR Details = D3DXCOLOR(0.18f, 0.22f, 0.51f, 1);
    D3DXCOLOR BackgroundColor = D3DXCOLOR(0, 0, 0, 1);
    D3DXCOLOR Filter = D3DXCOLOR(0.80f, 0.70f, 0.50f, 1);
    D3DXCOLOR Path = D3DXCOLOR(0.70f, 0.20f, 0, 1);
    bool EnableBackground = true;                    // rectangles behind the lines
    D3DXVECTOR2 BackgroundDispl = D3DXVECTOR2(3, 5); // the rectangles' margin, pixels
    int TabShift = 15;                               // indent per depth, pixels
    float FontScale = 1;                             // text scale
    D3DXVECTOR2 Pos = D3DXVECTOR2(10, 240);          // where the selected line is drawn
    int ShowedParametersDispl = 7;                   // lines shown above and below it
};
