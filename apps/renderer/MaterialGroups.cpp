/*
 * Sorts the scene's materials into groups by the word their name begins with and binds each
 * group's tuning under shared paths; separately, it moves multimaterials to their own effect and
 * makes the colour ramp tunable. BuildMaterialGroups only widens the effect pattern, while
 * RegisterMaterialGroupTuning needs the technique itself and passes over a material that has none.
 * On the ramp side InitMultiMaterials binds the paths, and a bound change ends in
 * SetMaterialColorRamp, which looks the technique up afresh each time.
 */
#include "MaterialGroups.h"

#include "FeatureVariables.h"

#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/Scene.h"
#include "Utils/Pattern.h"
#include "Utils/TuningControl.h"

#include <boost/algorithm/string/join.hpp>

namespace
{
constexpr const char* kMultiMaterialPattern = "MultiMaterial.*";

bool IsMultiMaterial(Material& material)
{
    return material.GetMaterialEffect().IsPresent(MaterialEffect::kDiffuse2Slot) ||
           material.GetMaterialEffect().GetEffectPattern() == kMultiMaterialPattern;
}

void BindColorRamp(Material& material, TuningControl& ramp)
{
    const std::string prefix = "MultiMaterials." + material.m_Name + ".ColorRamp.";
    ramp.DeclareValue(prefix + "Min", 0);
    ramp.DeclareValue(prefix + "Max", 1);
    // The callback holds the material's life token, not a reference to the material: a ramp value
    // that changes after the material is gone fails to lock and does nothing.
    ramp.Bind2(prefix + "Min", prefix + "Max", [life = material.GetLifeToken()](float minimum, float maximum) {
        if (const std::shared_ptr<Material*> alive = life.lock())
            SetMaterialColorRamp(**alive, minimum, maximum);
    });
}
} // namespace

std::string MaterialGroupWord(const std::string& materialName)
{
    // "RockWall" gives "Rock", while "MossyRock" and the too short "Ro" give none. No word begins
    // another, so the order of the list does not matter.
    for (const char* word : {"Berry", "Mushroom", "Rock"})
        if (materialName.compare(0, std::char_traits<char>::length(word), word) == 0)
            return word;
    return std::string();
}

MaterialGroups BuildMaterialGroups(const Scene& scene)
{
    MaterialGroups groups;
    for (const auto& [name, material] : scene.GetMaterials())
    {
        const std::string word = MaterialGroupWord(name);
        if (word.empty())
            continue;
        SetEffectPattern(*material, ".*");
        groups[word].insert(material);
    }
    return groups;
}

void RegisterMaterialGroupTuning(const MaterialGroups& groups, TuningControl& tuning, std::set<Material*>& bound)
{
    // The technique is tested before the insert, so a material without one is not marked as bound
    // and a later call can still bind it.
    for (const auto& [word, materials] : groups)
        for (Material* material : materials)
            if (Technique* technique = material->GetEffect(); technique && bound.insert(material).second)
                technique->RegisterMaterialTuning(material, tuning, "Materials." + word + ".");
}

bool ReadColorRampLines(TuningControl& ramp, const std::vector<std::string>& lines)
{
    return ramp.LoadControlLines(boost::algorithm::join(lines, "\n"));
}

void InitMultiMaterials(Scene& scene, TuningControl& ramp)
{
    for (GeomObject* object : scene.GeomObjectsMatching(CPattern(".*")))
        for (Mesh* mesh : object->GetMeshes())
        {
            Material* material = mesh->m_Material;
            if (!material || !IsMultiMaterial(*material))
                continue;
            // Once per mesh, as the materials of several meshes are met again.
            if (Technique* technique = SetEffectPatternNow(*material, kMultiMaterialPattern);
                technique && technique->GetVariables().count("ColorRamp"))
                BindColorRamp(*material, ramp);
        }
}

void SetMaterialColorRamp(Material& material, float minimum, float maximum)
{
    if (Technique* technique = material.GetEffect(); technique && technique->GetVariables().count("ColorRamp"))
        technique->SetVectorVariable("ColorRamp", minimum, maximum, 1.0f, 1.0f);
}
