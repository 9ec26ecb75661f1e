/*
 * Stores a material's effect pattern and marks the change.
 */
#include "FeatureVariables.h"

#include "Effects/Material.h"
#include "Effects/Technique.h"

void SetEffectPattern(Material& material, const std::string& pattern)
{
    material.GetMaterialEffect().SetEffectPattern(pattern);
    material.m_Changed = true;
}

Technique* SetEffectPatternNow(Material& material, const std::string& pattern)
{
    SetEffectPattern(material, pattern);
    // Asked only after the pattern is stored, so the choice uses it.
    return material.GetEffect();
}
