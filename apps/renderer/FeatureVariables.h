// Per-frame writes of the scene features into their materials' effect variables. A variable
// the effect lacks is logged once per material and name, not every frame.
#pragma once

#include <string>

class Technique;

void SetFeatureVector(Technique& technique, const std::string& materialName, const std::string& name, float x,
                      float y, float z, float w);
