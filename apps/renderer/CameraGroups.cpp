/*
 * Sorts lines of text into sets of group numbers and lock lists. LoadCameraGroupsFile reads the
 * lines and passes them to ParseCameraGroups, which takes the numbers from each with ParseIntList
 * and files them by the line's heading. KindOf answers from the finished sets. Whether a group has
 * cameras is not checked here.
 */
#include "CameraGroups.h"

#include "CameraControl.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace
{
// The heading starts the line (and the line is long enough to hold it).
bool StartsWith(const std::string& line, const char* heading)
{
    return line.find(heading) == 0;
}
} // namespace

std::vector<int> ParseIntList(const std::string& line)
{
    std::vector<int> numbers;
    for (size_t i = 0; i < line.size();)
    {
        if (!isdigit(static_cast<unsigned char>(line[i])))
        {
            // Whatever is not a digit only separates, a minus sign included: "3-7" gives 3 and 7.
            ++i;
            continue;
        }
        size_t end = i;
        while (end < line.size() && isdigit(static_cast<unsigned char>(line[end])))
            ++end;
        const std::string digits = line.substr(i, end - i);
        // strtoll leaves errno alone on success, so an old ERANGE would otherwise reject a good
        // number.
        errno = 0;
        const long long value = strtoll(digits.c_str(), nullptr, 10);
        if (errno == ERANGE || value > INT_MAX)
            CLog::Print(&g_MainLog, "Camera groups: number %s is too large; dropped\n", digits.c_str());
        else
            numbers.push_back(int(value));
        i = end;
    }
    return numbers;
}

int CameraGroups::KindOf(int group) const
{
    if (staticGroups.count(group))
        return CameraInfo::kNormal;
    if (reversiveGroups.count(group))
        return CameraInfo::kReversive;
    if (cycledGroups.count(group))
        return CameraInfo::kCycled;
    return CameraInfo::kNormal;
}

CameraGroups ParseCameraGroups(const std::vector<std::string>& lines)
{
    CameraGroups groups;
    const std::pair<const char*, std::set<int>*> headings[] = {
        {"Start groups:", &groups.startGroups},
        {"Reversive groups:", &groups.reversiveGroups},
        {"Static groups:", &groups.staticGroups},
        {"Cycled groups:", &groups.cycledGroups},
    };
    for (const std::string& line : lines)
    {
        // The fade line is skipped by name, since without a known heading it would end up as a
        // lock list.
        if (line.empty() || line[0] == '#' || StartsWith(line, "Groups with fade:"))
            continue;
        const std::vector<int> numbers = ParseIntList(line);
        bool headed = false;
        for (const auto& [heading, set] : headings)
        {
            if (StartsWith(line, heading))
            {
                // A heading may occur on several lines; their numbers are merged and duplicates
                // vanish.
                set->insert(numbers.begin(), numbers.end());
                headed = true;
                break;
            }
        }
        // A heading must start in the first column, or its line lands here. A line without digits
        // adds an empty list, which locks nothing.
        if (!headed)
            groups.lockLists.push_back(numbers);
    }
    return groups;
}

CameraGroups LoadCameraGroupsFile(const std::string& fileName)
{
    std::vector<std::string> lines;
    LoadTextLines(fileName, lines);
    return ParseCameraGroups(lines);
}
