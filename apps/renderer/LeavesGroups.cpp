/*
 * Reads group definitions and hands the matching scene objects to the leaves manager.
 * ReadLeavesGroups turns the lines into named lists of objects, resolving each expression against
 * the scene as it goes. LoadLeavesGroups then walks the lists: it has the manager take over each
 * object, binds the group's tuning to the resulting record and switches the object's materials to
 * the waving effect. The bindings refer directly to the records, so these must outlive them.
 */
#include "LeavesGroups.h"

#include "FeatureVariables.h"
#include "LeavesManager.h"

#include "Effects/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/Pattern.h"
#include "Utils/TuningControl.h"

namespace
{
void CloseGroup(LeavesGroup& group, std::vector<LeavesGroup>& groups)
{
    if (!group.objects.empty())
        groups.push_back(std::move(group));
    // A moved-from group has no dependable content, so it is replaced by a fresh one before the
    // next lines fill it.
    group = LeavesGroup();
}

void BindVector(TuningControl& tuning, const std::string& path, D3DXVECTOR4& target)
{
    tuning.Bind4(path + ".X", path + ".Y", path + ".Z", path + ".W",
                 [&target](float x, float y, float z, float w) { target = D3DXVECTOR4(x, y, z, w); });
}

void AddMatches(const std::string& expression, const Scene& scene, LeavesGroup& group)
{
    const CPattern pattern(expression);
    if (!pattern.IsValid())
    {
        CLog::Print(&g_MainLog, "Error: invalid expression \"%s\" in the leaves groups skipped: %s\n",
                    expression.c_str(), pattern.GetError().c_str());
        return;
    }
    const std::vector<GeomObject*> matches = scene.GeomObjectsMatching(pattern);
    // Appending keeps the matches of the group's earlier lines, in line order.
    group.objects.insert(group.objects.end(), matches.begin(), matches.end());
}

// A material two leaves objects share switches once.
void SwitchToWavingEffect(const GeomObject& object)
{
    // The test reads the material's current pattern for every mesh, so one that already names the
    // waving effect is left alone. Meshes without a material are passed over.
    for (Mesh* mesh : object.GetMeshes())
        if (Material* material = mesh->m_Material;
            material &&
            material->GetMaterialEffect().GetEffectPattern().find("VertexColorLeaves") == std::string::npos)
            SetEffectPatternNow(*material, "VertexColorLeaves.*");
}
} // namespace

std::vector<LeavesGroup> ReadLeavesGroups(const std::vector<std::string>& lines, const Scene& scene)
{
    std::vector<LeavesGroup> groups;
    LeavesGroup group;
    for (const std::string& line : lines)
    {
        if (line.empty())
            continue;
        // A leading bracket marks a group line, so an expression cannot begin with a character
        // class. "[Oak]" opens the group "Oak"; "[" and "[]" are too short and ignored, and the
        // current group carries on.
        if (line[0] != '[')
            AddMatches(line, scene, group);
        else if (line.size() >= 3)
        {
            CloseGroup(group, groups);
            group.name = line.substr(1, line.size() - 2); // whatever the last character is
        }
    }
    // The last group has no following group line to close it.
    CloseGroup(group, groups);
    return groups;
}

void BindLeavesTuning(Leaves& leaves, TuningControl& tuning, const std::string& group)
{
    const std::string prefix = "Leaves." + group;
    BindVector(tuning, prefix + ".WaveDistortX", leaves.m_WaveDistortX);
    BindVector(tuning, prefix + ".WaveDistortY", leaves.m_WaveDistortY);
    BindVector(tuning, prefix + ".WaveDistortZ", leaves.m_WaveDistortZ);
    BindVector(tuning, prefix + ".WaveDirX", leaves.m_WaveDirX);
    BindVector(tuning, prefix + ".WaveDirY", leaves.m_WaveDirY);
    BindVector(tuning, prefix + ".WaveSpeed", leaves.m_WaveSpeed);
    BindVector(tuning, prefix + ".LightingWaveScale", leaves.m_LightingWaveScale);
    BindVector(tuning, prefix + ".LightingScaleBias", leaves.m_LightingScaleBias);
    tuning.Bind(prefix + ".WaveFrequency", [&leaves](float value) { leaves.m_WaveFrequency = value; });
    tuning.Bind3(prefix + ".Wind.ChangeFrequency", prefix + ".Wind.MaxScale", prefix + ".Wind.MinScale",
                 [&leaves](float frequency, float maxScale, float minScale) {
                     leaves.m_WindChangeFrequency = frequency;
                     leaves.m_WindMaxScale = maxScale;
                     leaves.m_WindMinScale = minScale;
                 });
    tuning.Bind(prefix + ".EnableLighting", [&leaves](float value) {
        // Any value other than 0 turns lighting on. The flag marks the change until Leaves::Render
        // next draws the object.
        leaves.m_EnableLighting = value != 0;
        leaves.m_SettingsChanged = true;
    });
}

void LoadLeavesGroups(const std::vector<std::string>& lines, Scene& scene, TuningControl& tuning,
                      LeavesManager& manager)
{
    // All groups are resolved before the first object is taken over, because AddObject removes
    // objects from the scene that the expressions search.
    for (const LeavesGroup& group : ReadLeavesGroups(lines, scene))
    {
        CLog::Print(&g_MainLog, "\tAdding group %s\n", group.name.c_str());
        for (GeomObject* object : group.objects)
        {
            CLog::Print(&g_MainLog, "\t\t%s\n", object->GetName().c_str());
            // Null means the manager took nothing over, so there is no record to bind; the blend
            // and effect changes below still apply to the object.
            if (Leaves* leaves = manager.AddObject(object->GetName()))
                BindLeavesTuning(*leaves, tuning, group.name);
            object->m_AlphaBlend.Set(FALSE);
            SwitchToWavingEffect(*object);
        }
        CLog::Print(&g_MainLog, "\tDone. %lu objects added.\n", static_cast<unsigned long>(group.objects.size()));
    }
}
