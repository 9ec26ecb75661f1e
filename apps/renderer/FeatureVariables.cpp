#include "FeatureVariables.h"

#include "Effects/Material.h"
#include "Engine/Technique.h"

#include <set>
#include <utility>

void SetEffectPattern(Material& material, const std::string& pattern)
{
    material.GetBinding().m_EffectPattern = pattern;
    material.m_Changed = true;
}

Technique* SetEffectPatternNow(Material& material, const std::string& pattern)
{
    SetEffectPattern(material, pattern);
    return material.GetEffect();
}

void SetFeatureVector(Technique& technique, const std::string& materialName, const std::string& name, float x,
                      float y, float z, float w)
{
    static std::set<std::pair<std::string, std::string>> s_Reported;
    if (!technique.GetVariables().count(name) && !s_Reported.insert({materialName, name}).second)
        return;
    technique.SetVectorVariable(name, x, y, z, w); // logs the missing one
}
