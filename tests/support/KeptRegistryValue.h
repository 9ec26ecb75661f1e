// Keeps a REG_SZ value (or its absence) for a test and puts it back at the end, so that a test
// may change a real value of the user's or the machine's registry.
#pragma once

#include "Utils/Registry.h"

#include <windows.h>

#include <string>

class CKeptRegistryValue
{
public:
    CKeptRegistryValue(HKEY root, const char* key, const char* value, bool view64 = true)
        : m_Root(root), m_Key(key), m_Value(value), m_View64(view64)
    {
        m_Existed = SUCCEEDED(ReadRegistryString(root, key, value, m_Text, view64));
    }
    ~CKeptRegistryValue()
    {
        if (m_Existed)
            WriteRegistryString(m_Root, m_Key, m_Value, m_Text.c_str(), m_View64);
        else
            RegDeleteKeyValueA(m_Root, m_Key, m_Value);
    }
    CKeptRegistryValue(const CKeptRegistryValue&) = delete;
    CKeptRegistryValue& operator=(const CKeptRegistryValue&) = delete;

private:
    HKEY m_Root;
    const char* m_Key;
    const char* m_Value;
    bool m_View64;
    bool m_Existed = false;
    std::string m_Text;
};
