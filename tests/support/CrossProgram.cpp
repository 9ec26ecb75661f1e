#include "CrossProgram.h"

#include "TempFolder.h"
#include "Utils/Settings.h"

#include <fstream>
#include <sstream>

DWORD RunProgram(const std::wstring& program, const std::wstring& arguments,
                 const std::vector<std::pair<std::string, std::string>>& variables, DWORD milliseconds)
{
    for (const auto& [name, value] : variables)
        SetEnvironmentVariableA(name.c_str(), value.c_str());
    CChildProcess child(program, arguments);
    for (const auto& variable : variables)
        SetEnvironmentVariableA(variable.first.c_str(), nullptr);
    return child.Wait(milliseconds);
}

namespace
{
void DumpEntries(const Node& tree, const std::string& prefix, std::string& text)
{
    for (const auto& [name, entry] : tree.entries)
    {
        switch (entry.kind)
        {
        case SettingValue::kNode:
            DumpEntries(*entry.child, prefix + name + "/", text);
            continue;
        case SettingValue::kFloat:
            text += prefix + name + "=1:" + std::to_string(entry.floatValue) + "\n";
            continue;
        case SettingValue::kInteger:
            text += prefix + name + "=2:" + std::to_string(entry.intValue) + "\n";
            continue;
        case SettingValue::kText:
            text += prefix + name + "=3:" + entry.text + "\n";
            continue;
        default:
            text += prefix + name + "=4:\n";
        }
    }
}
} // namespace

std::string DumpTree(const Node& tree)
{
    std::string text;
    DumpEntries(tree, "", text);
    return text;
}

std::string ReadKeyInProgram(const std::wstring& program, const std::wstring& testFilter, const char* keyVariable,
                             const std::string& keyPath, const char* fileVariable)
{
    CTempFolder folder;
    const std::string file = folder.File("read.txt");
    if (RunProgram(program, L"--gtest_filter=" + testFilter + L" --gtest_brief=1",
                   {{keyVariable, keyPath}, {fileVariable, file}}) != 0)
        return "<the reading program failed>";
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::string ReadTreeInProgram(const std::wstring& program, const std::string& keyPath)
{
    return ReadKeyInProgram(program, L"SettingsAcrossPrograms.DumpTree", kDumpTreeKeyVariable, keyPath,
                            kDumpTreeFileVariable);
}
