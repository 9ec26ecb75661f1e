// The registry side of the usage statistics, shared by the renderer and the shell: the user's
// opt-out, the client identifier and the count of starts, all REG_SZ under the maker key in the
// 64-bit view, so both programs see the same values. Threading: none; the last writer wins.
#pragma once

#include <cstdint>
#include <string>

// True when "DisableAnalytics" exists as REG_SZ (any text, also empty).
bool IsAnalyticsDisabled();

struct SClientGuid
{
    std::string m_Id; // empty: no statistics for this start
    bool m_New = false;
};

// The stored "ClientGuid", or a new GUID stored now ("%08X-%04X-..." without braces).
SClientGuid GetClientGuid();

// The stored "SessionCount" plus one, stored again; 1 when it is missing, not a plain decimal
// number, or would pass the signed 32-bit range.
int32_t NextSessionCount();
