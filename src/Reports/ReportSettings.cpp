/*
 * Reads the report settings from the registry and replaces unusable ones with built-in values.
 * ReadReportSetting is the common source: it refuses missing, empty and multi-line text, and the
 * getters add only a name and a default. The parsers split addresses into host and port, and write
 * their outputs only on success, which lets GetAnalyticsEndpoint keep the built-in endpoint when
 * the setting is refused.
 */
#include "Reports/ReportSettings.h"

#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

const char* const kMakerKey = "Software\\Korvane";

namespace
{
const char* const kDefaultAnalyticsEndpoint = "https://www.google-analytics.com";

// "host[:port]" with a non-empty host and, when given, a port of 1 to 65535.
bool ParseHostAndPort(const std::string& text, std::string& host, uint16_t& port)
{
    // Without a colon this is npos and substr takes the whole text. The first colon splits, so
    // "::1" has an empty name and is refused.
    const size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    if (name.empty() || name.find_first_of("/?#@ \t") != std::string::npos)
        return false;
    // The caller's port is the default and stands when the text names none.
    uint16_t number = port;
    if (colon != std::string::npos)
    {
        const std::string digits = text.substr(colon + 1);
        // Five digits at most keep strtol far from overflow; "65536" passes here and fails the
        // range test below. Signs and spaces are refused as non-digits.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const long value = strtol(digits.c_str(), nullptr, 10);
        if (value < 1 || value > 65535)
            return false;
        number = static_cast<uint16_t>(value);
    }
    host = name;
    port = number;
    return true;
}

// "localhost", or an address of 127.0.0.0/8 as four decimal numbers of 0 to 255.
bool IsLoopbackHost(const std::string& host)
{
    if (_stricmp(host.c_str(), "localhost") == 0)
        return true;
    int parts[4];
    size_t at = 0;
    for (int i = 0; i < 4; ++i, ++at)
    {
        const size_t end = i < 3 ? host.find('.', at) : host.size();
        if (end == std::string::npos || end == at || end - at > 3 ||
            host.find_first_not_of("0123456789", at) < end)
            return false;
        parts[i] = atoi(host.substr(at, end - at).c_str());
        if (parts[i] > 255)
            return false;
        at = end;
    }
    return parts[0] == 127;
}
} // namespace

std::string ReadReportSetting(const char* name, const char* defaultValue)
{
    std::string text;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, text, true)) || text.empty())
        return defaultValue;
    // Each setting is one line: a line break would end a request's or a mail's header line and
    // start one of the text's own.
    if (text.find_first_of("\r\n") != std::string::npos)
    {
        CLog::Print(&g_MainLog, "Setting \"%s\" holds a line break: the built-in value is used\n", name);
        return defaultValue;
    }
    return text;
}

std::string ReadWebAddressSetting(const char* name, const char* defaultValue)
{
    // Only the scheme is checked, in either letter case; the rest of the address is returned as
    // stored.
    const std::string text = ReadReportSetting(name, defaultValue);
    for (const char* scheme : {"http://", "https://"})
        if (_strnicmp(text.c_str(), scheme, strlen(scheme)) == 0)
            return text;
    CLog::Print(&g_MainLog, "Setting \"%s\" is no http or https address: the built-in one is used\n", name);
    return defaultValue;
}

bool ParseHttpEndpoint(const std::string& url, SHttpEndpoint& endpoint)
{
    struct SScheme
    {
        const char* m_Prefix;
        bool m_Secure;
        uint16_t m_Port;
    };
    static const SScheme kSchemes[] = {{"https://", true, 443}, {"http://", false, 80}};
    for (const SScheme& scheme : kSchemes)
    {
        const std::string prefix = scheme.m_Prefix;
        if (url.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = url.substr(prefix.size());
        if (!rest.empty() && rest.back() == '/')
            rest.pop_back();
        SHttpEndpoint parsed;
        parsed.m_Secure = scheme.m_Secure;
        parsed.m_Port = scheme.m_Port;
        // Plain http sends the client id in clear: only to this machine (the tests' recorders).
        if (!ParseHostAndPort(rest, parsed.m_Host, parsed.m_Port) ||
            (!parsed.m_Secure && !IsLoopbackHost(parsed.m_Host)))
            return false;
        endpoint = parsed;
        return true;
    }
    return false;
}

bool ParseMailServer(const std::string& text, std::string& host, uint16_t& port)
{
    // Port 25, the standard SMTP port, applies when the text names none; the caller's incoming
    // port is not used as a default.
    uint16_t number = 25;
    std::string name;
    if (!ParseHostAndPort(text, name, number))
        return false;
    host = name;
    port = number;
    return true;
}

SHttpEndpoint GetAnalyticsEndpoint()
{
    SHttpEndpoint endpoint;
    // The built-in endpoint is filled in first, because a refused setting leaves endpoint as it
    // was.
    ParseHttpEndpoint(kDefaultAnalyticsEndpoint, endpoint);
    if (!ParseHttpEndpoint(ReadReportSetting("AnalyticsEndpoint", kDefaultAnalyticsEndpoint), endpoint))
        CLog::Print(&g_MainLog, "Setting \"AnalyticsEndpoint\" is no https address (plain http only to this "
                                "machine): the built-in one is used\n");
    return endpoint;
}

std::string GetAnalyticsOrigin()
{
    return ReadReportSetting("AnalyticsOrigin", "https://www.korvane.example");
}

std::string GetCrashReportRecipient()
{
    return ReadReportSetting("CrashReportRecipient", "support@korvane.example");
}

std::string GetCrashReportSenderName()
{
    return ReadReportSetting("CrashReportSenderName", "Duskmere 3D Screensaver");
}

std::string GetCrashReportMailDomain()
{
    return ReadReportSetting("CrashReportMailDomain", "korvane.example");
}

std::string GetCrashReportMailServer()
{
    // Returned as stored, without a check for the host[:port] form that ParseMailServer reads.
    return ReadReportSetting("CrashReportMailServer", "mail.korvane.example");
}
