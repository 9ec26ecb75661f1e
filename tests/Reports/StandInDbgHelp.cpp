// A DBGHELP.DLL of the crash tests' own: it marks the dump file, so that a test can see that the
// copy in the program's folder was the one used.
#include <windows.h>

extern "C" __declspec(dllexport) BOOL WINAPI MiniDumpWriteDump(HANDLE, DWORD, HANDLE file, int, void*, void*, void*)
{
    static const char kMark[] = "STAND-IN DUMP";
    DWORD written = 0;
    return WriteFile(file, kMark, sizeof(kMark) - 1, &written, nullptr);
}
