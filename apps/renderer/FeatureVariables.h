// The scene features' writes into their materials: the effect-name pattern a feature picks.
#pragma once

#include <string>

class Material;
class Technique;

// The pattern, and the material marked for a new effect selection at its next use.
void SetEffectPattern(Material& material, const std::string& pattern);
// The pattern, and the effect chosen again at once; the selected technique, null without one.
Technique* SetEffectPatternNow(Material& material, const std::string& pattern);
