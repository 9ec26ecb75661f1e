// A stand-in for a program that another program starts: it writes the command line it was given
// to "<its own path>.txt" and ends. Tests copy it under the name the program under test looks for.
#include <windows.h>

#include <cstdio>
#include <string>

int main()
{
    char modulePath[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, modulePath, MAX_PATH);
    const std::string recordPath = std::string(modulePath) + ".txt";
    FILE* record = std::fopen(recordPath.c_str(), "wb");
    if (!record)
        return 1;
    std::fputs(GetCommandLineA(), record);
    std::fclose(record);
    return 0;
}
