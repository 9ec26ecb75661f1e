// Stands in for "Duskmere 3D Screensaver.exe" in the launcher's tests: appends its command line
// and its working folder to the file that DUSKMERE_DOUBLE_RECORD names, then ends with 0.
#include <windows.h>

#include <cstdio>

int main()
{
    char record[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("DUSKMERE_DOUBLE_RECORD", record, sizeof(record)))
        return 2;
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof(folder), folder);
    FILE* file = fopen(record, "ab");
    if (!file)
        return 3;
    fprintf(file, "%s\n%s\n", GetCommandLineA(), folder);
    fclose(file);
    return 0;
}
