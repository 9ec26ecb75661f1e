// Material groups and colour ramps. Materials of one kind ("Berry...", "Mushroom...", "Rock...")
// share one tuning set per group word instead of one per material and may pick any effect that
// fits their maps; multimaterials (a second diffuse map blended by the vertex red) take their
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
// The scene's materials by group word, in name order, each open to any effect that fits.
MaterialGroups BuildMaterialGroups(const Scene& scene);
// Binds "Materials." + word + "." + each tuning parameter of every grouped material's technique.
// A material bound before is skipped, so registering again binds nothing twice.
void RegisterMaterialGroupTuning(const MaterialGroups& groups, TuningControl& tuning, std::set<Material*>& bound);

// Control-file lines into the ramp control until the first it refuses (logged); false then.
bool ReadColorRampLines(TuningControl& ramp, const std::vector<std::string>& lines);
// Every material with a "Diffuse2" map (or already on "MultiMaterial.*") of the scene's geometry
// switched to the multimaterial effect; "MultiMaterials." + name + ".ColorRamp.Min"/".Max" of the
// ramp control bound to its "ColorRamp" where the technique declares it.
void InitMultiMaterials(Scene& scene, TuningControl& ramp);
// (minimum, maximum, 1, 1) into the technique's "ColorRamp", when it declares one.
void SetMaterialColorRamp(Material& material, float minimum, float maximum);
