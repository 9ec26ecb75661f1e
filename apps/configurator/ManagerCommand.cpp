/*
 * Launches a screensaver file from the system folder under a name that depends on drive C:'s file
 * system. BuildManagerCommandForThisSystem asks Windows for both facts, BuildManagerCommand turns
 * them into a path and command line by string work alone, and StartManager runs the result. The
 * functions share no state, so a command can also be built from given strings and started later.
 */
#include "ManagerCommand.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace
{
constexpr DWORD kPathCapacity = 2048;

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Empty when the volume cannot be asked.
std::string FileSystemOfDriveC()
{
    char name[kPathCapacity] = {};
    if (!GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, name, kPathCapacity))
        return std::string();
    return name;
}

std::string SystemFolder()
{
    char folder[kPathCapacity] = {};
    // On success the call returns the length without the terminating zero; when the buffer is too
    // small it returns the size needed, and on failure 0. The comparison below therefore accepts
    // only a path that was really copied, and a failure gives an empty string.
    const UINT length = GetSystemDirectoryA(folder, kPathCapacity);
    return length < kPathCapacity ? std::string(folder, length) : std::string();
}
} // namespace

ManagerCommand BuildManagerCommand(const std::string& fileSystemName, const std::string& systemFolder)
{
    const bool ntfs = UpperCase(fileSystemName) == "NTFS";
    ManagerCommand command;
    command.programPath = systemFolder + (ntfs ? "\\Korvane_Saverix.scr" : "\\Korvane Saverix.scr");
    // Quoted, and also given as the application: an unquoted path with a blank would run
    // "...\Korvane.exe" where one exists.
    command.commandLine = "\"" + command.programPath + "\" /c";
    return command;
}

ManagerCommand BuildManagerCommandForThisSystem()
{
    return BuildManagerCommand(FileSystemOfDriveC(), SystemFolder());
}

bool StartManager(const ManagerCommand& command)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    // Windows reads wShowWindow only when this flag is set.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    std::string commandLine = command.commandLine; // CreateProcessA may write into it
    if (!CreateProcessA(command.programPath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return false;
    // A successful CreateProcessA hands both handles to the caller. Closing them does not end the
    // new process; it only gives up this program's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
