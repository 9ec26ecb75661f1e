// The reports' own settings: REG_SZ values under the maker key (HKLM "Software\Korvane", the key
// the renderer and the shell share), each with a built-in default used when the value is missing
// or unusable. Addresses carry their scheme and port so that a test can point them at loopback.
// Threading: none; every call reads the registry afresh.
#pragma once

#include <cstdint>
#include <string>

// The key of the usage-statistics values and of these settings, below HKEY_LOCAL_MACHINE.
extern const char* const kMakerKey;

// The setting's text, or the default (a refused text logged) when it is missing, empty, not
// REG_SZ or holds a line break.
std::string ReadReportSetting(const char* name, const char* defaultValue);
// The same for a web address that the system opens: only an http or https address is taken.
std::string ReadWebAddressSetting(const char* name, const char* defaultValue);

// An endpoint "scheme://host[:port]" taken apart; https, or plain http to a loopback host
// ("localhost", 127.0.0.0/8) only; no path.
struct SHttpEndpoint
{
    bool m_Secure = true; // https: the request goes over TLS
    std::string m_Host;
    uint16_t m_Port = 443;
};

// False, endpoint unchanged, when the text is not of that form.
bool ParseHttpEndpoint(const std::string& url, SHttpEndpoint& endpoint);

// A mail server "host[:port]"; false, unchanged, when it is not of that form.
bool ParseMailServer(const std::string& text, std::string& host, uint16_t& port);

// The settings and their defaults.
SHttpEndpoint GetAnalyticsEndpoint();       // "AnalyticsEndpoint", https on 443
std::string GetAnalyticsOrigin();           // "AnalyticsOrigin", the maker's web site
std::string GetCrashReportRecipient();      // "CrashReportRecipient", the support mailbox
std::string GetCrashReportSenderName();     // "CrashReportSenderName", shown in "From"
std::string GetCrashReportMailDomain();     // "CrashReportMailDomain", of the sender's address
std::string GetCrashReportMailServer();     // "CrashReportMailServer", "host[:port]" (25)
