// The tuning panel's look as the screensaver reads it from the tree's "Tuning." leaves: each
// leaf found once, when the panel is first drawn, and the draw style they give on every frame.
#pragma once

#include "Utils/TuningDrawStyle.h"

#include <array>
#include <cstdint>
#include <string>

class CTuningPanelLook
{
public:
    explicit CTuningPanelLook(TuningControl& tuning);
    // This frame's style; the panel's font scale times the owner's text scale.
    TuningControl::CDrawStyle Style(float textScale) const;

private:
    using Colour = std::array<CTunable<float>, 3>; // red, green, blue; alpha is 1

    static Colour FindColour(TuningControl& tuning, const std::string& name);
    static D3DXCOLOR ColourOf(const Colour& colour);

    // In the order of the style's fields.
    Colour m_ActiveAdd, m_Branches, m_Leaves, m_Values, m_Details, m_BackgroundColor, m_Filter, m_Path;
    CTunable<bool> m_EnableBackground;
    CTunable<float> m_BackgroundDisplX, m_BackgroundDisplY;
    CTunable<int32_t> m_TabShift;
    CTunable<float> m_FontScale;
    CTunable<float> m_PosX, m_PosY;
    CTunable<int32_t> m_ShowedParametersDispl;
};
