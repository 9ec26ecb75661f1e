/*
 * Collects the look of the tuning panel from tunables that are themselves registered under
 * "Tuning.". The constructor fetches the handles once by name, and Style reads them through Get on
 * each call to fill a fresh CDrawStyle. Colours are kept as three separate channel handles and
 * joined only when a style is built.
 */
#include "D3DApplication/TuningPanelLook.h"

CTuningPanelLook::CTuningPanelLook(TuningControl& tuning)
    : m_ActiveAdd(FindColour(tuning, "ActiveAdd")), m_Branches(FindColour(tuning, "Branches")),
      m_Leaves(FindColour(tuning, "Leaves")), m_Values(FindColour(tuning, "Values")),
      m_Details(FindColour(tuning, "Details")), m_BackgroundColor(FindColour(tuning, "BackgroundColor")),
      m_Filter(FindColour(tuning, "Filter")), m_Path(FindColour(tuning, "Path")),
      m_EnableBackground(tuning.GetTunable<bool>("Tuning.EnableBackground")),
      m_BackgroundDisplX(tuning.GetTunable("Tuning.BackgroundDispl.x")),
      m_BackgroundDisplY(tuning.GetTunable("Tuning.BackgroundDispl.y")),
      m_TabShift(tuning.GetTunable<int32_t>("Tuning.TabShift")),
      m_FontScale(tuning.GetTunable("Tuning.FontScale", 1.0f)), m_PosX(tuning.GetTunable("Tuning.Pos.x")),
      m_PosY(tuning.GetTunable("Tuning.Pos.y")),
      m_ShowedParametersDispl(tuning.GetTunable<int32_t>("Tuning.ShowedParametersDispl"))
{
}

// The name is the middle of the key: "Leaves" gives "Tuning.Colors.Leaves.r", ".g" and ".b".
// ColourOf relies on this order of channels.
CTuningPanelLook::Colour CTuningPanelLook::FindColour(TuningControl& tuning, const std::string& name)
{
    const std::string path = "Tuning.Colors." + name;
    return {tuning.GetTunable(path + ".r"), tuning.GetTunable(path + ".g"), tuning.GetTunable(path + ".b")};
}

D3DXCOLOR CTuningPanelLook::ColourOf(const Colour& colour)
{
    // Alpha has no tunable and is fixed at 1.
    return D3DXCOLOR(colour[0].Get(), colour[1].Get(), colour[2].Get(), 1.0f);
}

TuningControl::CDrawStyle CTuningPanelLook::Style(float textScale) const
{
    TuningControl::CDrawStyle style;
    style.ActiveAdd = ColourOf(m_ActiveAdd);
    style.Branches = ColourOf(m_Branches);
    style.Leaves = ColourOf(m_Leaves);
    style.Values = ColourOf(m_Values);
    style.Details = ColourOf(m_Details);
    style.BackgroundColor = ColourOf(m_BackgroundColor);
    style.Filter = ColourOf(m_Filter);
    style.Path = ColourOf(m_Path);
    style.EnableBackground = m_EnableBackground.Get();
    style.BackgroundDispl = D3DXVECTOR2(m_BackgroundDisplX.Get(), m_BackgroundDisplY.Get());
    style.TabShift = m_TabShift.Get();
    // The caller's scale multiplies the tuned one: 1.5 with a tuned 2 gives 3.
    style.FontScale = textScale * m_FontScale.Get();
    style.Pos = D3DXVECTOR2(m_PosX.Get(), m_PosY.Get());
    style.ShowedParametersDispl = m_ShowedParametersDispl.Get();
    return style;
}
