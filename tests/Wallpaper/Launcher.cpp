// Starts the rest of its command line as a child program, waits for its end and returns its exit
// code. Tests copy it under the name of the program that is to appear as the parent.
#include <windows.h>

int main()
{
    const char* line = GetCommandLineA();
    // Past this program's own name, quoted or not.
    if (*line == '"')
        for (++line; *line && *line != '"'; ++line)
        {
        }
    else
        while (*line && *line != ' ')
            ++line;
    if (*line == '"')
        ++line;
    while (*line == ' ')
        ++line;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    char command[4096] = {};
    lstrcpynA(command, line, sizeof(command));
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 200;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 201;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
