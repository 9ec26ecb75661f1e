/*
 * Creates a registry key named by process id and counter and removes it on destruction; a null
 * handle marks a failed creation.
 */
#include "TempRegistryKey.h"

#include <cstdio>

CTempRegistryKey::CTempRegistryKey()
{
    static int count = 0;
    char path[MAX_PATH];
    snprintf(path, sizeof(path), "Software\\Duskmere Tests\\%lu-%d", GetCurrentProcessId(), ++count);
    m_Path = path;
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, m_Path.c_str()); // a leftover of a killed run
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr, &m_Key,
                        nullptr) != ERROR_SUCCESS)
    {
        fprintf(stderr, "CTempRegistryKey: cannot create HKLM\\%s\n", path);
        m_Key = nullptr;
    }
}

CTempRegistryKey::~CTempRegistryKey()
{
    if (!m_Key)
        return;
    // A null subkey empties the key but keeps it, so it is deleted by path afterwards.
    RegDeleteTreeA(m_Key, nullptr);
    RegCloseKey(m_Key);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, m_Path.c_str(), kView, 0);
}
