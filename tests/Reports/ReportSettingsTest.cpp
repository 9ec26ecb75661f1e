// The reports' settings: built-in defaults, stored texts, texts with line breaks refused, and
// addresses that are taken apart into scheme, host and port or refused (the default then
// stands; plain http only to this machine).
#include "Reports/ReportSettings.h"
#include "ReportsTestSupport.h"

#include <gtest/gtest.h>

// Each read follows a change to the key within the same process, so the test also requires the
// getters to take the stored value at every call and not keep an earlier one.
TEST(ReportSettings, MissingOrEmptyValuesGiveTheBuiltInDefaults)
{
    // Declared before the first change, so its destructor restores the earlier values when the
    // test ends, whether it passes or not.
    CMakerKeySnapshot key;
    // Deleting the values first keeps settings already stored on this machine out of the result.
    // The mail domain is then stored as an empty text, so the same expectations cover both an
    // absent and an empty value.
    for (const char* name : {"AnalyticsEndpoint", "AnalyticsOrigin", "CrashReportRecipient", "CrashReportSenderName",
                             "CrashReportMailDomain", "CrashReportMailServer"})
        key.Delete(name);
    key.SetText("CrashReportMailDomain", "");
    const SHttpEndpoint endpoint = GetAnalyticsEndpoint();
    EXPECT_TRUE(endpoint.m_Secure);
    EXPECT_EQ("www.google-analytics.com", endpoint.m_Host);
    EXPECT_EQ(443, endpoint.m_Port);
    EXPECT_EQ("https://www.korvane.example", GetAnalyticsOrigin());
    EXPECT_EQ("support@korvane.example", GetCrashReportRecipient());
    EXPECT_EQ("Duskmere 3D Screensaver", GetCrashReportSenderName());
    EXPECT_EQ("korvane.example", GetCrashReportMailDomain());
    EXPECT_EQ("mail.korvane.example", GetCrashReportMailServer());

    key.SetText("CrashReportRecipient", "crash@example.org");
    EXPECT_EQ("crash@example.org", GetCrashReportRecipient());
    // An unsupported scheme gives the default host, not an error to the caller.
    key.SetText("AnalyticsEndpoint", "ftp://127.0.0.1");
    EXPECT_EQ("www.google-analytics.com", GetAnalyticsEndpoint().m_Host);
    key.SetText("AnalyticsEndpoint", "http://127.0.0.1:8080");
    EXPECT_EQ("127.0.0.1", GetAnalyticsEndpoint().m_Host);
    EXPECT_FALSE(GetAnalyticsEndpoint().m_Secure);
    // Plain http is refused for a host that is not this machine. Host and security flag must both
    // come from the default, because a half-kept address would send to the right host without
    // encryption.
    key.SetText("AnalyticsEndpoint", "http://collect.example");
    EXPECT_EQ("www.google-analytics.com", GetAnalyticsEndpoint().m_Host);
    EXPECT_TRUE(GetAnalyticsEndpoint().m_Secure);
}

// Each setting is one line: a text with a line break would add header lines of its own to the
// request ("Origin: ...") or to the mail ("From: ..."); the built-in value stands instead.
TEST(ReportSettings, ALineBreakRefusesTheSetting)
{
    CMakerKeySnapshot key;
    // Each row pairs a value name with the function that reads it and the text expected after a
    // refusal, so the loops below run 4 settings times 4 texts, 16 combinations.
    const struct
    {
        const char* name;
        std::string (*read)();
        const char* builtIn;
    } settings[] = {
        {"AnalyticsOrigin", GetAnalyticsOrigin, "https://www.korvane.example"},
        {"CrashReportSenderName", GetCrashReportSenderName, "Duskmere 3D Screensaver"},
        {"CrashReportRecipient", GetCrashReportRecipient, "support@korvane.example"},
        {"CrashReportMailDomain", GetCrashReportMailDomain, "korvane.example"},
    };
    // The texts put the break in the middle as CR LF, in the middle as a lone LF, at the end as a
    // lone CR, and as the whole value. A reader that merely trimmed the ends would fail on the
    // first two.
    for (const auto& setting : settings)
        for (const char* text : {"a\r\nX-Injected: 1", "a\nb", "a\r", "\r\n"})
        {
            key.SetText(setting.name, text);
            EXPECT_EQ(setting.builtIn, setting.read()) << setting.name;
        }
    // A proper text must still be accepted; without this a getter that ignored the key altogether
    // would pass the loop.
    key.SetText("AnalyticsOrigin", "https://origin.example");
    EXPECT_EQ("https://origin.example", GetAnalyticsOrigin());
}

TEST(ReportSettings, EndpointsAreSchemeHostAndPort)
{
    struct SCase
    {
        const char* m_Url;
        bool m_Valid;
        bool m_Secure;
        const char* m_Host;
        uint16_t m_Port;
    };
    const SCase cases[] = {
        {"https://collect.example", true, true, "collect.example", 443},
        {"https://collect.example/", true, true, "collect.example", 443},
        {"http://127.0.0.1", true, false, "127.0.0.1", 80},
        {"http://127.0.0.1:4711", true, false, "127.0.0.1", 4711},
        {"http://127.254.3.1:8080", true, false, "127.254.3.1", 8080},
        {"http://localhost:8080", true, false, "localhost", 8080},
        {"http://collect.example", false, false, "", 0}, // the client id would travel in clear
        {"http://128.0.0.1", false, false, "", 0},
        {"http://127.0.0.1.example", false, false, "", 0},
        {"http://127.0.0", false, false, "", 0},
        {"http://127.0.0.256", false, false, "", 0},
        {"http://1270.0.0.1", false, false, "", 0},
        {"http://localhost.example", false, false, "", 0},
        {"https://h:65535", true, true, "h", 65535},
        {"https://h:0", false, false, "", 0},
        {"https://h:65536", false, false, "", 0},
        {"https://h:", false, false, "", 0},
        {"https://h:8x", false, false, "", 0},
        {"https://", false, false, "", 0},
        {"https://h/g/collect", false, false, "", 0},
        {"https://user@h", false, false, "", 0},
        {"HTTPS://h", false, false, "", 0},
        {"h:443", false, false, "", 0},
        {"", false, false, "", 0},
    };
    for (const SCase& c : cases)
    {
        SHttpEndpoint endpoint;
        // A marker that no case uses as its host, so a refused address that had already written
        // part of its result would show up.
        endpoint.m_Host = "unchanged";
        ASSERT_EQ(c.m_Valid, ParseHttpEndpoint(c.m_Url, endpoint)) << c.m_Url;
        // For a refused address the expected host and port in the table are only fillers, so the
        // loop goes on before comparing them.
        if (!c.m_Valid)
        {
            EXPECT_EQ("unchanged", endpoint.m_Host);
            continue;
        }
        EXPECT_EQ(c.m_Secure, endpoint.m_Secure) << c.m_Url;
        EXPECT_EQ(c.m_Host, endpoint.m_Host) << c.m_Url;
        EXPECT_EQ(c.m_Port, endpoint.m_Port) << c.m_Url;
    }
}

TEST(ReportSettings, MailServersAreHostAndPort)
{
    // A missing port gives 25, but a colon with nothing after it is refused, as is an empty host.
    const std::vector<std::tuple<std::string, bool, std::string, uint16_t>> cases = {
        {"mail.example", true, "mail.example", 25},
        {"127.0.0.1:2525", true, "127.0.0.1", 2525},
        {"mail.example:", false, "", 0},
        {":25", false, "", 0},
        {"mail.example/x", false, "", 0},
        {"mail.example:99999", false, "", 0},
    };
    for (const auto& [text, valid, host, port] : cases)
    {
        // Both outputs start with values that no valid case expects. They must change on success
        // and stay as they are on refusal.
        std::string parsedHost = "unchanged";
        uint16_t parsedPort = 1;
        ASSERT_EQ(valid, ParseMailServer(text, parsedHost, parsedPort)) << text;
        EXPECT_EQ(valid ? host : "unchanged", parsedHost) << text;
        EXPECT_EQ(valid ? port : 1, parsedPort) << text;
    }
}
