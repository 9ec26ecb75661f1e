// The scene features' writes into their materials: the effect-name pattern a feature picks, and
// per-frame vector variables. A variable the effect lacks is logged once per material and name,
// not every frame.
#pragma once

#include <string>

class Material;
class Technique;

// The pattern, and the material marked for a new effect selection at its next use.
void SetEffectPattern(Material& material, const std::string& pattern);
// The pattern, and the effect chosen again at once; the selected technique, null without one.
Technique* SetEffectPatternNow(Material& material, const std::string& pattern);

void SetFeatureVector(Technique& technique, const std::string& materialName, const std::string& name, float x,
                      float y, float z, float w);
