// A throw-away key under HKLM\Software, in the 64-bit registry view (the view the programs share
// under WOW64). Made empty on construction, deleted with everything below it on destruction.
#pragma once

#include <windows.h>

#include <string>

class CTempRegistryKey
{
public:
    CTempRegistryKey();
    ~CTempRegistryKey();
    CTempRegistryKey(const CTempRegistryKey&) = delete;
    CTempRegistryKey& operator=(const CTempRegistryKey&) = delete;

    // The key's path below HKLM, for example "Software\Duskmere Tests\1234-1".
    const std::string& Path() const { return m_Path; }
    HKEY Handle() const { return m_Key; }

    static constexpr REGSAM kView = KEY_WOW64_64KEY;

private:
    std::string m_Path;
    HKEY m_Key = nullptr;
};
