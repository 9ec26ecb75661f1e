// Stands in for the system's "MPR.DLL" in the password-change tests: PwdChangePasswordA writes
// its arguments to the file that DUSKMERE_PASSWORD_RECORD names.
#include <windows.h>

#include <cstdio>

extern "C" __declspec(dllexport) DWORD WINAPI PwdChangePasswordA(LPCSTR registryKey, HWND parent, DWORD reserved1,
                                                                 DWORD reserved2)
{
    char record[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("DUSKMERE_PASSWORD_RECORD", record, sizeof(record)))
        return ERROR_INVALID_FUNCTION;
    if (FILE* file = fopen(record, "ab"))
    {
        fprintf(file, "%s %p %lu %lu\n", registryKey ? registryKey : "(null)", static_cast<void*>(parent),
                reserved1, reserved2);
        fclose(file);
    }
    return ERROR_SUCCESS;
}
