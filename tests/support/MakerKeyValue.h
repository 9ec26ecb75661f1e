// A value of the maker key HKLM "Software\Korvane" (64-bit view) set for a test's life and put
// back as it was afterwards (removed when there was none). The key is shared by every program of
// the Wine prefix, so only values that the other tests do not read are set this way.
#pragma once

#include <windows.h>

#include <string>

class CMakerKeyValue
{
public:
    CMakerKeyValue(const char* name, const std::string& text) : m_Name(name)
    {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Korvane", 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &m_Key, nullptr);
        char previous[1024] = {};
        DWORD size = sizeof(previous) - 1;
        m_HadValue = RegQueryValueExA(m_Key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(previous),
                                      &size) == ERROR_SUCCESS;
        m_Previous = previous;
        Set(text);
    }
    ~CMakerKeyValue()
    {
        if (m_HadValue)
            Set(m_Previous);
        else
            RegDeleteValueA(m_Key, m_Name.c_str());
        RegCloseKey(m_Key);
    }
    CMakerKeyValue(const CMakerKeyValue&) = delete;
    CMakerKeyValue& operator=(const CMakerKeyValue&) = delete;

    void Set(const std::string& text)
    {
        RegSetValueExA(m_Key, m_Name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    }

private:
    std::string m_Name;
    HKEY m_Key = nullptr;
    bool m_HadValue = false;
    std::string m_Previous;
};
