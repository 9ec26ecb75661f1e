// Material groups and colour ramps. Materials of one kind ("Berry...", "Mushroom...", "Rock...")
// share one tuning set per group word instead of one per material; multimaterials take their
// ramp range from a tuning control of their own, filled from the optional "ColorRamp.txt".
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

class Material;
class Scene;
class TuningControl;

// Group word -> its materials; a word is present only when a material joined it.
using MaterialGroups = std::map<std::string, std::set<Material*>>;

// The first of "Berry", "Mushroom", "Rock" the name begins with (case-sensitive); empty for none.
std::string MaterialGroupWord(const std::string& materialName);
// The scene's materials by group word, in name order.
MaterialGroups BuildMaterialGroups(const Scene& scene);
// Control-file lines into the ramp control until the first it refuses (logged); false then.
bool ReadColorRampLines(TuningControl& ramp, const std::vector<std::string>& lines);
