// The camera groups file: which groups start the show, which play their cameras back and forth,
// which are cycled or static, and which groups may not follow each other. Lines starting with
// "#" and empty lines are skipped; a line under none of the headings is a lock list. Group
// numbers are 1-based.
#pragma once

#include <set>
#include <string>
#include <vector>

// Every maximal run of decimal digits of the line, left to right; a number too large for int
// is dropped (logged).
std::vector<int> ParseIntList(const std::string& line);

struct CameraGroups
{
    std::set<int> startGroups;
    std::set<int> reversiveGroups;
    std::set<int> staticGroups;
    std::set<int> cycledGroups;
    std::vector<std::vector<int>> lockLists; // file order

    // The kind of a group's cameras: static beats reversive, reversive beats cycled.
    int KindOf(int group) const;
};

CameraGroups ParseCameraGroups(const std::vector<std::string>& lines);
// The file through the main storage; a missing file gives no groups (the read logs it).
CameraGroups LoadCameraGroupsFile(const std::string& fileName);
