#include "LeavesGroups.h"

#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"

#include <regex>

namespace
{
void CloseGroup(LeavesGroup& group, std::vector<LeavesGroup>& groups)
{
    if (!group.objects.empty())
        groups.push_back(std::move(group));
    group = LeavesGroup();
}

void AddMatches(const std::string& expression, const Scene& scene, LeavesGroup& group)
{
    try
    {
        const std::vector<GeomObject*> matches = scene.GeomObjectsMatching(expression);
        group.objects.insert(group.objects.end(), matches.begin(), matches.end());
    }
    catch (const std::regex_error& error)
    {
        CLog::Print(&g_MainLog, "Error: invalid expression \"%s\" in the leaves groups skipped: %s\n",
                    expression.c_str(), error.what());
    }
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
        if (line[0] != '[')
            AddMatches(line, scene, group);
        else if (line.size() >= 3)
        {
            CloseGroup(group, groups);
            group.name = line.substr(1, line.size() - 2); // whatever the last character is
        }
    }
    CloseGroup(group, groups);
    return groups;
}
