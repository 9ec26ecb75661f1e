/*
 * Starts other test programs with extra environment variables and turns settings data into plain
 * text that two programs can compare. ReadTreeInProgram and ReadKeyInProgram both narrow down to
 * ReadFromProgram, which names a temporary file in a variable, runs one filtered test through
 * RunProgram and returns what that test wrote. DumpTree and DumpSettingsTable produce the text on
 * either side, so their format has to be the same in both programs.
 */
#include "CrossProgram.h"

#include "D3DApplication/SettingsTable.h"
#include "TempFolder.h"
#include "Utils/Settings.h"

#include <fstream>
#include <sstream>

DWORD RunProgram(const std::wstring& program, const std::wstring& arguments,
                 const std::vector<std::pair<std::string, std::string>>& variables, DWORD milliseconds)
{
    // Set before the child is constructed, since a process gets its environment when it starts.
    for (const auto& [name, value] : variables)
        SetEnvironmentVariableA(name.c_str(), value.c_str());
    CChildProcess child(program, arguments);
    // The child has its own copy by now, so the variables go before the wait and not after it.
    for (const auto& variable : variables)
        SetEnvironmentVariableA(variable.first.c_str(), nullptr);
    return child.Wait(milliseconds);
}

namespace
{
// An integer 5 named "Volume" in the node "Sound" becomes "Sound/Volume=2:5". A node adds no line
// of its own, so an empty one leaves no trace.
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
            // std::to_string writes six decimals, so smaller differences do not show.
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

namespace
{
std::string DefaultText(const SettingDefault& value)
{
    return std::to_string(static_cast<int>(value.rule)) + ":" + std::to_string(value.value);
}
} // namespace

std::string DumpSettingsTable()
{
    std::string text;
    for (const SettingRow& row : SettingsTable())
    {
        text +=
            std::string(row.name) + " kind " + std::to_string(static_cast<int>(row.kind)) + " shell " +
            DefaultText(row.shell) + " framework " + DefaultText(row.framework) + " renderer " +
            DefaultText(row.renderer) + " range " +
            (row.range.bounded ? std::to_string(row.range.minimum) + ".." + std::to_string(row.range.maximum)
                               : std::string("any")) +
            (row.live ? " live" : " at start") + "\n";
    }
    return text;
}

std::string ReadFromProgram(const std::wstring& program, const std::wstring& testFilter,
                            const std::vector<std::pair<std::string, std::string>>& variables,
                            const char* fileVariable)
{
    CTempFolder folder;
    const std::string file = folder.File("read.txt");
    std::vector<std::pair<std::string, std::string>> all = variables;
    all.emplace_back(fileVariable, file);
    // A timeout counts as a failure too, because kNoExitCode is not 0.
    if (RunProgram(program, L"--gtest_filter=" + testFilter + L" --gtest_brief=1", all) != 0)
        return "<the reading program failed>";
    // Read while folder still exists; a file that was not written gives an empty string.
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::string ReadKeyInProgram(const std::wstring& program, const std::wstring& testFilter,
                             const char* keyVariable, const std::string& keyPath, const char* fileVariable)
{
    return ReadFromProgram(program, testFilter, {{keyVariable, keyPath}}, fileVariable);
}

std::string ReadTreeInProgram(const std::wstring& program, const std::string& keyPath)
{
    return ReadKeyInProgram(program, L"SettingsAcrossPrograms.DumpTree", kDumpTreeKeyVariable, keyPath,
                            kDumpTreeFileVariable);
}
