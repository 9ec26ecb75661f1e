/*
 * Turns events into GA4 collect requests whose data travels entirely in the URL. The constructor
 * and two of the setters build up a fixed query prefix; user properties are kept in a map and
 * added to each hit. The public send methods all end in SendEventWithParams, which adds timing and
 * session fields, sorts the parameters into GA4's prefixes and posts the result. Hit count, last
 * event time and page location carry over from one event to the next, so the order of events
 * matters.
 */
#include "Reports/GoogleAnalytics4.h"

#include "Reports/ReportSettings.h"
#include "Utils/Digits.h"

#include <windows.h>
#include <mmsystem.h>
#include <urlmon.h>

#include <cstdlib>

namespace
{
const char* const kCollectPath = "/g/collect?";
// The GA4 measurement identifier, a build setting (src/Reports/CMakeLists.txt).
const char* const kMeasurementId = DUSKMERE_MEASUREMENT_ID;

HttpConnection* CreateConnection()
{
    const SHttpEndpoint endpoint = GetAnalyticsEndpoint();
    auto* connection = new HttpConnection;
    connection->m_Host = endpoint.m_Host;
    connection->m_Port = endpoint.m_Port;
    connection->m_Secure = endpoint.m_Secure;
    // These headers last only until the app name or version is set, when BuildRequestHeaders
    // replaces them.
    connection->m_Headers = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";
    return connection;
}

bool IsUnreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}
} // namespace

std::string UrlEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text)
    {
        // Without the cast a byte above 127 could be negative and index outside kHex. A space
        // becomes "%20", and UTF-8 text is encoded byte by byte.
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte))
        {
            encoded += c;
            continue;
        }
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 15];
    }
    return encoded;
}

GoogleAnalytics4::GoogleAnalytics4(const std::string& clientId, int32_t sessionNumber, bool firstVisit)
    : m_pConnection(CreateConnection()), m_ClientId(clientId), m_SessionNumber(sessionNumber),
      m_FirstVisit(firstVisit)
{
    // Computed while name and version are still empty.
    m_pConnection->m_UserAgent = GetUserAgent();
    // The stored client id is outside input: encoded, it can add no parameter.
    m_BaseQuery = std::string("v=2&tid=") + kMeasurementId + "&cid=" + UrlEncode(clientId) + "&seg=1";
    m_SessionId = rand() % 1000000001;
    // The first event's engagement time is measured from here.
    m_LastEventTime = timeGetTime();
}

GoogleAnalytics4::~GoogleAnalytics4()
{
    // Runs before the members are destroyed, so the connection, properties and page location are
    // still there for this last hit.
    SendEvent("end");
}

void GoogleAnalytics4::SetAppName(const std::string& name)
{
    m_AppName = name;
    SetUserProperty("app_name", name);
    // The user agent falls back to name and version, so the headers are rebuilt whenever either
    // changes.
    BuildRequestHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version)
{
    m_AppVersion = version;
    SetUserProperty("app_version", version);
    BuildRequestHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string& resolution)
{
    // Appended, not replaced: a second call would put "sr" into the query twice. The same goes for
    // the language below.
    m_BaseQuery += "&sr=" + UrlEncode(resolution);
}

void GoogleAnalytics4::SetUserLanguage(const std::string& language)
{
    m_BaseQuery += "&ul=" + UrlEncode(language);
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value)
{
    // A later value replaces an earlier one of the same name, and it stays on all following hits.
    m_UserProperties[name] = value;
}

std::string GoogleAnalytics4::GetUserAgent() const
{
    char agent[1024];
    DWORD size = sizeof(agent);
    if (SUCCEEDED(ObtainUserAgentString(0, agent, &size)))
        return agent;
    return m_AppName + "/" + m_AppVersion;
}

void GoogleAnalytics4::BuildRequestHeaders()
{
    // The length is 0 because the query string carries everything and the body is empty.
    m_pConnection->m_Headers = "User-Agent: " + GetUserAgent() +
                               "\n"
                               "Content-Length: 0\n"
                               "Content-Type: text/plain; charset=utf-8\n"
                               "Origin: " +
                               GetAnalyticsOrigin() +
                               "\n"
                               "sec-fetch-site: cross-site\n"
                               "sec-fetch-mode: no-cors\n"
                               "sec-fetch-dest: empty\n"
                               "Connection: close\n";
}

void GoogleAnalytics4::SendEvent(const std::string& name)
{
    // "supportSession" goes out as a page view without a location of its own, so it repeats the
    // page last viewed.
    SendEventWithParams(name == "supportSession" ? "page_view" : name, {});
}

void GoogleAnalytics4::SendScreenView(const std::string& name)
{
    const Parameters parameters = {{"page_location", name}, {"page_title", name}};
    // The page view has to come first: it stores the location that "ScreenView" then reports as
    // well.
    SendEventWithParams("page_view", parameters);
    SendEventWithParams("ScreenView", parameters);
}

void GoogleAnalytics4::SendTiming(uint32_t value)
{
    SendEventWithParams("timing", {{"value", std::to_string(value)}});
}

void GoogleAnalytics4::SendEventWithParams(const std::string& name, Parameters parameters)
{
    parameters["session_id"] = std::to_string(m_SessionId);
    const uint32_t now = timeGetTime();
    // Unsigned subtraction stays right when timeGetTime wraps after about 49.7 days: from
    // 4294967290 to 10 is 16 ms.
    parameters["engagement_time_msec"] = std::to_string(static_cast<uint32_t>(now - m_LastEventTime));
    m_LastEventTime = timeGetTime();

    std::map<std::string, std::string> query;
    // Marks one hit at most, the first this sender makes for a new client.
    if (m_FirstVisit)
    {
        query["_fv"] = "1";
        m_FirstVisit = false;
    }
    if (m_HitCount == 0)
    {
        // Marks the session's start, on the hit numbered 1 in "_s".
        query["_ss"] = "1";
        m_HitCount = 1;
    }
    else
        ++m_HitCount;
    query["sct"] = std::to_string(m_SessionNumber);
    query["_s"] = std::to_string(m_HitCount);
    query["_p"] = std::to_string(rand() % 2147483648LL);
    query["en"] = name;

    if (name == "page_view")
    {
        // A page view carries its location only: no session id, no engagement time.
        const auto location = parameters.find("page_location");
        // A page view without a location leaves the previous one in force.
        if (location != parameters.end())
            m_PageLocation = location->second;
    }
    else
    {
        // Numbers and texts get different prefixes: a timing of "1500" becomes "epn.value=1500",
        // while a page title goes under "ep.page_title".
        for (const auto& [key, value] : parameters)
        {
            if (key == "engagement_time_msec")
                query["_et"] = value;
            else if (key == "session_id")
                query["sid"] = value;
            else if (key == "debug_mode")
                query["_dbg"] = "1";
            else
                query[(IsAllDigits(value) ? "epn." : "ep.") + key] = value;
        }
    }
    if (!m_PageLocation.empty())
    {
        // The location also serves as the title, so a "page_title" given with a page view is not
        // used.
        query["dl"] = m_PageLocation;
        query["dt"] = m_PageLocation;
    }
    for (const auto& [property, value] : m_UserProperties)
        query[(IsAllDigits(value) ? "upn." : "up.") + property] = value;

    std::string path = kCollectPath + m_BaseQuery;
    // Only values are encoded here. Keys go in as they are, so event parameters and user
    // properties need names that fit a URL; m_BaseQuery was encoded when it was built.
    for (const auto& [key, value] : query)
        path += "&" + key + "=" + UrlEncode(value);
    HttpPost(*m_pConnection, path);
}
