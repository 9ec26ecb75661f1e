#include "CrossProgram.h"

#include "TempFolder.h"
#include "Utils/Settings.h"

#include <fstream>
#include <sstream>

std::wstring WindowsPath(const char* unixPath)
{
    using Converter = WCHAR*(CDECL*)(const char*);
    const auto convert = reinterpret_cast<Converter>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_dos_file_name")));
    WCHAR* converted = convert ? convert(unixPath) : nullptr;
    if (!converted)
        return std::wstring();
    std::wstring path = converted;
    HeapFree(GetProcessHeap(), 0, converted);
    return path;
}

DWORD RunProgram(const std::wstring& program, const std::wstring& arguments,
                 const std::vector<std::pair<std::string, std::string>>& variables, DWORD milliseconds)
{
    for (const auto& [name, value] : variables)
        SetEnvironmentVariableA(name.c_str(), value.c_str());
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    for (const auto& variable : variables)
        SetEnvironmentVariableA(variable.first.c_str(), nullptr);
    if (!started)
        return static_cast<DWORD>(-1);
    DWORD exitCode = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &exitCode);
    else
        TerminateProcess(process.hProcess, exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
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

std::string ReadTreeInProgram(const std::wstring& program, const std::string& keyPath)
{
    CTempFolder folder;
    const std::string file = folder.File("tree.txt");
    if (RunProgram(program, L"--gtest_filter=SettingsAcrossPrograms.DumpTree --gtest_brief=1",
                   {{kDumpTreeKeyVariable, keyPath}, {kDumpTreeFileVariable, file}}) != 0)
        return "<the reading program failed>";
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}
