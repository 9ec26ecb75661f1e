/*
 * Reads and writes string values of the Windows registry, on request in the 64-bit view when the
 * program runs under WOW64. Each access opens the key, handles one value and closes the key again.
 * Failures give E_FAIL, and only the write logs them.
 */
#include "Utils/Registry.h"

#include "Utils/Log.h"

#include <cstring>
#include <vector>

namespace
{
bool AskIsWow64()
{
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Looked up at run time; a system without the function counts as not WOW64.
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}
// The view flag to add to a registry access mask for the wish.
REGSAM RegistryView(bool want64BitView)
{
    return want64BitView && IsWow64() ? KEY_WOW64_64KEY : 0;
}
} // namespace

bool IsWow64()
{
    static const bool wow64 = AskIsWow64();
    return wow64;
}

// Registry strings need not end in a zero: the text stops at the first zero or, without one, after
// size bytes. "ab" gives the same text with size 2 as with size 3 and a zero.
std::string RegistryText(const BYTE* data, DWORD size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = memchr(text, 0, size);
    return std::string(text, zero ? static_cast<const char*>(zero) - text : size);
}

HRESULT ReadRegistryString(HKEY root, const char* subKey, const char* valueName, std::string& text,
                           bool want64BitView)
{
    HKEY key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ | RegistryView(want64BitView), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = REG_NONE;
    DWORD size = 0;
    // This call only measures: size becomes the byte count of the stored data.
    LONG status = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
    std::vector<BYTE> data;
    if (status == ERROR_SUCCESS && type == REG_SZ)
    {
        data.resize(size);
        // Fails with ERROR_MORE_DATA when the value grew since it was measured.
        status = RegQueryValueExA(key, valueName, nullptr, &type, data.data(), &size);
    }
    const LONG closed = RegCloseKey(key);
    // The type is tested again because the value may have changed between the two queries.
    if (status != ERROR_SUCCESS || type != REG_SZ || closed != ERROR_SUCCESS)
        return E_FAIL;
    // A value of zero bytes succeeds but leaves the caller's text unchanged.
    if (size != 0)
        text = RegistryText(data.data(), size);
    return S_OK;
}

HRESULT WriteRegistryString(HKEY root, const char* subKey, const char* valueName, const char* text,
                            bool want64BitView)
{
    HKEY key;
    char noClass[] = "";
    if (RegCreateKeyExA(root, subKey, 0, noClass, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | RegistryView(want64BitView), nullptr, &key, nullptr) != ERROR_SUCCESS)
    {
        CLog::Print(&g_MainLog, "Error: Can't create the registry key \"%s\".\n", subKey);
        return E_FAIL;
    }
    const LONG status = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                       static_cast<DWORD>(strlen(text) + 1));
    // Runs whatever the status, so the key is closed after a failed write too.
    RegFlushKey(key);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
    {
        CLog::Print(&g_MainLog, "Error: Can't write the registry value \"%s\" of \"%s\".\n", valueName,
                    subKey);
        return E_FAIL;
    }
    return S_OK;
}
