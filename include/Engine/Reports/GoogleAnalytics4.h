// The usage-statistics sender: one object per process that turns each event into one POST of the
// GA4 measurement protocol, the whole event in the query string and an empty body. It keeps the
// client and session identity, the user properties and the fixed head of every query; the
// transport beneath is HttpTransport. Fire and forget: nothing reports a result or retries.
// Threading: one thread only (the renderer's main thread, the shell's dialog thread).
#pragma once

#include "Reports/HttpTransport.h"

#include <cstdint>
#include <map>
#include <string>

class GoogleAnalytics4
{
public:
    using Parameters = std::map<std::string, std::string>;

    GoogleAnalytics4(const std::string& clientId, int32_t sessionNumber, bool firstVisit);
    virtual ~GoogleAnalytics4(); // sends "end"
    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    void SetAppName(const std::string& name);
    void SetAppVersion(const std::string& version);
    // Each call appends one more pair to every later query.
    void SetScreenResolution(const std::string& resolution);
    void SetUserLanguage(const std::string& language);
    void SetUserProperty(const std::string& name, const std::string& value);

    void SendEvent(const std::string& name); // "supportSession" goes out as a page view
    void SendScreenView(const std::string& name);
    void SendTiming(uint32_t value);
    void SendEventWithParams(const std::string& name, Parameters parameters);

    // The system's browser user agent, else name/version.
    std::string GetUserAgent() const;
    void BuildRequestHeaders();

    // For tests: the transport record, which outlives the sender.
    const HttpConnection& Connection() const { return *m_pConnection; }

private:
    HttpConnection* m_pConnection;  // never freed: requests in flight outlive the sender
    std::string m_ClientId;
    std::string m_BaseQuery;        // "v=2&tid=...&cid=...&seg=1" and the sr and ul pairs
    std::string m_AppVersion;
    std::string m_AppName = "undefined";
    uint32_t m_LastEventTime;       // timeGetTime of the latest event, ms
    std::string m_PageLocation;     // of the latest page view that had one
    int32_t m_SessionNumber;
    int32_t m_SessionId;            // random, for the object's life
    int32_t m_HitCount = 0;         // events sent
    bool m_FirstVisit;              // cleared by the first event
    std::map<std::string, std::string> m_UserProperties;
};

// Percent-encoding of a query value: letters, digits and "-._~" stay, every other byte is %XX.
std::string UrlEncode(const std::string& text);
