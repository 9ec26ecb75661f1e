#include "MaterialGroups.h"

#include "Effects/Material.h"
#include "Scene/Scene.h"
#include "Utils/TuningControl.h"

#include <boost/algorithm/string/join.hpp>

std::string MaterialGroupWord(const std::string& materialName)
{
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
        if (!word.empty())
            groups[word].insert(material);
    }
    return groups;
}

bool ReadColorRampLines(TuningControl& ramp, const std::vector<std::string>& lines)
{
    return ramp.LoadControlLines(boost::algorithm::join(lines, "\n"));
}
