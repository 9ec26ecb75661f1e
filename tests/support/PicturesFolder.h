// The user's pictures folder moved to a temporary folder for a test's life (the shell-folder
// value of the current user, put back as it was afterwards).
#pragma once

#include "TempFolder.h"

#include <windows.h>

#include <string>

class CPicturesFolder
{
public:
    CPicturesFolder()
    {
        RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_Key, nullptr);
        char value[MAX_PATH] = {};
        DWORD size = sizeof(value);
        // The type is kept with the text: a REG_EXPAND_SZ value put back as REG_SZ would no longer
        // have its variables expanded.
        m_HadValue = RegQueryValueExA(m_Key, "My Pictures", nullptr, &m_Type, reinterpret_cast<BYTE*>(value),
                                      &size) == ERROR_SUCCESS;
        // The size counts the closing null: "C:\Pics" is stored as 8 bytes and 7 are kept. The
        // test for 0 stops the subtraction from wrapping.
        m_Saved.assign(value, size ? size - 1 : 0);
        RegSetValueExA(m_Key, "My Pictures", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(m_Folder.Path().c_str()),
                       DWORD(m_Folder.Path().size() + 1));
    }
    ~CPicturesFolder()
    {
        if (m_HadValue)
            RegSetValueExA(m_Key, "My Pictures", 0, m_Type, reinterpret_cast<const BYTE*>(m_Saved.c_str()),
                           DWORD(m_Saved.size() + 1));
        else
            RegDeleteValueA(m_Key, "My Pictures");
        RegCloseKey(m_Key);
    }
    const CTempFolder& Folder() const { return m_Folder; }

private:
    static constexpr const char* kKey =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    // Declared first, so it exists before the constructor needs its path and is destroyed only
    // after the destructor has put the value back.
    CTempFolder m_Folder;
    HKEY m_Key = nullptr;
    bool m_HadValue = false;
    DWORD m_Type = REG_SZ;
    std::string m_Saved;
};
