/*
 * Keeps what analytics must remember between runs as strings under the maker's key in
 * HKEY_LOCAL_MACHINE. The client id is created once and read back afterwards, while the session
 * count moves on with each call. The opt-out is only read here.
 */
#include "Reports/AnalyticsRegistry.h"

#include "Reports/ReportSettings.h"
#include "Utils/Digits.h"
#include "Utils/Registry.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>

namespace
{
bool ReadValue(const char* name, std::string& text)
{
    return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, text, true));
}

bool WriteValue(const char* name, const std::string& text)
{
    return SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, text.c_str(), true));
}

std::string FormatGuid(const GUID& guid)
{
    // 32 hex digits, 4 hyphens and the final zero make 37.
    char text[37];
    snprintf(text, sizeof(text), "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
             static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
             guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}
} // namespace

bool IsAnalyticsDisabled()
{
    std::string text;
    // The value's presence decides, not its text: a stored "0" disables analytics too.
    return ReadValue("DisableAnalytics", text);
}

SClientGuid GetClientGuid()
{
    SClientGuid result;
    if (ReadValue("ClientGuid", result.m_Id))
        return result;
    GUID guid;
    if (FAILED(CoCreateGuid(&guid)))
        return result;
    const std::string id = FormatGuid(guid);
    // An id counts as new only once it is stored; an unstored one would make every start look like
    // another client.
    if (WriteValue("ClientGuid", id))
        result = {id, true};
    return result;
}

int32_t NextSessionCount()
{
    std::string text;
    int32_t count = 1;
    // Ten digits at most: anything longer is past the range anyway.
    if (ReadValue("SessionCount", text) && IsAllDigits(text) && text.size() <= 10)
    {
        const unsigned long long stored = strtoull(text.c_str(), nullptr, 10);
        // A stored "41" gives 42. A stored 2147483647 cannot be raised without overflow, so
        // counting starts again at 1, as it does for text that is not a number.
        if (stored < INT32_MAX)
            count = static_cast<int32_t>(stored + 1);
    }
    WriteValue("SessionCount", std::to_string(count));
    return count;
}
