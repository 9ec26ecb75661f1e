// The groups file of the waving leaves: "[Name]" lines open a group, every other non-empty line is
// a regular expression whose fully matching geometry objects (in name order) join the current
// group. Groups without objects are dropped; lines before the first group line fill a group with
// an empty name. The loader takes the groups' objects over afterwards.
#pragma once

#include <string>
#include <vector>

class GeomObject;
class Leaves;
class LeavesManager;
class Scene;
class TuningControl;

struct LeavesGroup
{
    std::string name;
    std::vector<GeomObject*> objects; // an object matching several lines is listed several times
};

// An expression that is not valid ECMAScript is logged and skipped.
std::vector<LeavesGroup> ReadLeavesGroups(const std::vector<std::string>& lines, const Scene& scene);

// Binds "Leaves." + group + the wave, lighting, frequency and wind suffixes to the object.
void BindLeavesTuning(Leaves& leaves, TuningControl& tuning, const std::string& group);
// Every group's objects taken over by the manager, their tuning bound, alpha blending off.
void LoadLeavesGroups(const std::vector<std::string>& lines, Scene& scene, TuningControl& tuning,
                      LeavesManager& manager);
