// The usage-statistics sender against the HTTP recorder on loopback: the query of each event
// (order, counters, page views, parameter kinds, encoding of every value), the request headers
// and the "end" sent by the destructor.
#include "QueryFields.h"
#include "Reports/GoogleAnalytics4.h"
#include "ReportsTestSupport.h"

#include <gtest/gtest.h>

#include <urlmon.h>

#include <algorithm>
#include <memory>

namespace
{
// Sends events to a local HTTP recorder and compares the queries that arrive. SendAndDestroy makes
// a sender, hands it to the test's lambda, destroys it and then waits for the given number of
// requests. The destructor sends "end", so that number is one more than the lambda's own requests.
// SetUp points the analytics at the recorder's port and has to do so before a sender exists.
// Values are compared in their encoded form, and key lists in the order of the query.
class AnalyticsSender : public testing::Test
{
protected:
    void SetUp() override
    {
        // Without a port nothing could be recorded; a failed ASSERT in SetUp also keeps the test
        // body from running.
        ASSERT_NE(0, m_Recorder.Port());
        PointAnalyticsAt(m_Key, m_Recorder.Port());
    }

    std::vector<QueryFields> Events(size_t count) { return RecordedEvents(m_Recorder, count); }

    std::vector<QueryFields> SendAndDestroy(const std::function<void(GoogleAnalytics4&)>& send, size_t count,
                                           const std::string& clientId = "0123ABCD-4567-89EF-0123-456789ABCDEF",
                                           bool firstVisit = false)
    {
        {
            // The inner block ends the sender's life before the wait; with the sender still alive,
            // "end" would be missing and the count would not be reached. The 7 is the session
            // count, seen later as sct.
            GoogleAnalytics4 sender(clientId, 7, firstVisit);
            send(sender);
        }
        return Events(count);
    }

    // Declared before the recorder, which is built with the folder and destroyed ahead of it.
    CTempFolder m_Folder;
    CRecorder m_Recorder{"http", m_Folder};
    CMakerKeySnapshot m_Key;
};

const std::vector<std::string> kBaseKeys = {"v", "tid", "cid", "seg"};

// The four base keys lead in a fixed order of their own; only the keys passed in are expected
// sorted.
std::vector<std::string> WithBase(std::vector<std::string> keys)
{
    keys.insert(keys.begin(), kBaseKeys.begin(), kBaseKeys.end());
    return keys;
}
} // namespace

TEST_F(AnalyticsSender, EventsCarryTheirKeysInSortedOrderAndEndComesFromTheDestructor)
{
    const auto events = SendAndDestroy(
        [](GoogleAnalytics4& sender) {
            sender.SetAppName("Duskmere");
            // The text decides the prefix: "2" is all digits and goes under upn., while
            // "10.0.19045" is not and goes under up.
            sender.SetUserProperty("screen_count", "2");
            sender.SetUserProperty("os_version", "10.0.19045");
            sender.SendEvent("start");
            sender.SendTiming(850);
        },
        3, "0123ABCD-4567-89EF-0123-456789ABCDEF", true);
    ASSERT_EQ(3u, events.size());

    const QueryFields& first = events[0];
    // The order is by byte: '_' comes before the letters, and "up." before "upn." because '.' is
    // lower than 'n'. _fv and _ss belong to the first request alone and are gone from the timing
    // below, where _s has risen to 2.
    EXPECT_EQ(WithBase({"_et", "_fv", "_p", "_s", "_ss", "en", "sct", "sid", "up.app_name", "up.os_version",
                        "upn.screen_count"}),
              Keys(first));
    // The client id of the stored form encodes to itself.
    EXPECT_FIELDS(first, {{"v", "2"}, {"tid", "G-QW4RT7ZP25"}, {"cid", "0123ABCD-4567-89EF-0123-456789ABCDEF"},
                          {"seg", "1"}, {"_fv", "1"}, {"_ss", "1"}, {"_s", "1"}, {"en", "start"}, {"sct", "7"},
                          {"up.app_name", "Duskmere"}, {"upn.screen_count", "2"}, {"up.os_version", "10.0.19045"}});

    // The second event of a process: the worked order.
    const QueryFields& timing = events[1];
    EXPECT_EQ(WithBase({"_et", "_p", "_s", "en", "epn.value", "sct", "sid", "up.app_name", "up.os_version",
                        "upn.screen_count"}),
              Keys(timing));
    EXPECT_FIELDS(timing, {{"_s", "2"}, {"en", "timing"}, {"epn.value", "850"}});
    EXPECT_EQ(Field(first, "sid"), Field(timing, "sid")); // one session for the object's life

    EXPECT_EQ("end", Field(events[2], "en"));
    EXPECT_EQ("3", Field(events[2], "_s"));
}

// Six requests come from four calls: SendScreenView makes two, a page_view and a ScreenView, the
// other three calls make one each, and the destructor adds "end".
TEST_F(AnalyticsSender, PageViewsCarryTheirLocationOnly)
{
    const auto events = SendAndDestroy(
        [](GoogleAnalytics4& sender) {
            sender.SendScreenView("Duskmere/Screensaver");
            sender.SendEvent("supportSession");
            // The title and the other parameter must both disappear. As no location is given, the
            // event falls back on the one from SendScreenView.
            sender.SendEventWithParams("page_view", {{"page_title", "kept out"}, {"other", "1"}});
            sender.SendEvent("SupportSession");
        },
        6);
    ASSERT_EQ(6u, events.size());
    const QueryFields& pageView = events[0];
    // _ss is here because this is the sender's first request, and _fv is not because firstVisit is
    // false. The session id and _et are left out of page views but present in the ScreenView that
    // follows.
    EXPECT_EQ(WithBase({"_p", "_s", "_ss", "dl", "dt", "en", "sct"}), Keys(pageView));
    EXPECT_EQ("page_view", Field(pageView, "en"));
    EXPECT_EQ("Duskmere%2FScreensaver", Field(pageView, "dl"));
    EXPECT_EQ("Duskmere%2FScreensaver", Field(pageView, "dt"));

    const QueryFields& screenView = events[1];
    EXPECT_EQ("ScreenView", Field(screenView, "en"));
    EXPECT_EQ("Duskmere%2FScreensaver", Field(screenView, "ep.page_location"));
    EXPECT_EQ("Duskmere%2FScreensaver", Field(screenView, "ep.page_title"));
    EXPECT_NE("<none>", Field(screenView, "sid"));
    EXPECT_NE("<none>", Field(screenView, "_et"));

    // The heartbeat and a page view without a location: the last location, nothing else.
    for (int index : {2, 3})
    {
        EXPECT_EQ(WithBase({"_p", "_s", "dl", "dt", "en", "sct"}), Keys(events[index])) << index;
        EXPECT_EQ("page_view", Field(events[index], "en"));
        EXPECT_EQ("Duskmere%2FScreensaver", Field(events[index], "dl"));
    }
    EXPECT_EQ("SupportSession", Field(events[4], "en")); // only the exact name is a heartbeat
}

TEST_F(AnalyticsSender, ValuesGoUnderTheirKindAndAreEncoded)
{
    const auto events = SendAndDestroy(
        [](GoogleAnalytics4& sender) {
            sender.SetScreenResolution("1280x1024");
            // A second resolution is added to the first and doesn't replace it, hence the two sr
            // keys counted below.
            sender.SetScreenResolution("800x600");
            sender.SetUserLanguage("en US");
            sender.SetUserProperty("empty", "");
            // Left unencoded, the '&' and '=' would start a second en field and change the event's
            // name. The client id passed below tests the same for cid.
            sender.SetUserProperty("name", "a&en=x");
            // Digits alone make a number, with leading zeros kept; a decimal point or an empty
            // text makes it a plain ep. parameter. debug_mode becomes _dbg=1 even though its value
            // is "0", and doesn't appear under its own name.
            sender.SendEventWithParams("kinds", {{"zeros", "0042"},
                                                 {"decimal", "4.2"},
                                                 {"blank", ""},
                                                 {"debug_mode", "0"},
                                                 {"text", "\xC3\xA9 /"}});
        },
        2, "a&b=c d");
    ASSERT_EQ(2u, events.size());
    const QueryFields& kinds = events[0];
    EXPECT_EQ("a%26b%3Dc%20d", Field(kinds, "cid"));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"epn.zeros", "0042"}, {"ep.decimal", "4.2"}, {"ep.blank", ""},  {"_dbg", "1"},
        {"ep.text", "%C3%A9%20%2F"}, {"up.empty", ""},  {"up.name", "a%26en%3Dx"}, {"ul", "en%20US"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(value, Field(kinds, key)) << key;
    EXPECT_EQ("<none>", Field(kinds, "ep.debug_mode"));
    const auto keys = Keys(kinds);
    EXPECT_EQ(2, std::count(keys.begin(), keys.end(), "sr"));
    // Resolution, language and debug flag stand right behind the base keys, in this order and not
    // sorted: ul comes before _dbg.
    EXPECT_EQ(std::vector<std::string>({"v", "tid", "cid", "seg", "sr", "sr", "ul", "_dbg"}),
              std::vector<std::string>(keys.begin(), keys.begin() + 8));
}

// The lambda only sets properties, so the single request recorded is the destructor's "end".
TEST_F(AnalyticsSender, RequestsCarryTheBrowserHeadersAndNoBody)
{
    SendAndDestroy(
        [](GoogleAnalytics4& sender) {
            sender.SetAppName("Duskmere");
            sender.SetAppVersion("1.2.3");
        },
        1);
    const auto records = m_Recorder.WaitForRecords(1);
    ASSERT_EQ(1u, records.size());
    char agent[1024];
    DWORD size = sizeof(agent);
    // The expected text depends on the machine, so it is asked from the system instead of being
    // written down here.
    ASSERT_EQ(S_OK, ObtainUserAgentString(0, agent, &size));

    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& header : records[0]["headers"])
        headers.emplace_back(header[0].get<std::string>(), header[1].get<std::string>());
    // The lookup below returns the first match only, so a header sent twice would go unnoticed
    // without this count.
    const auto count = [&](const std::string& name) {
        return std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
    };
    const auto value = [&](const std::string& name) {
        for (const auto& header : headers)
            if (header.first == name)
                return header.second;
        return std::string("<none>");
    };
    EXPECT_EQ("POST", records[0]["method"]);
    // A position of 0 means that the path begins with this text; finding it further on would fail.
    EXPECT_EQ(0u, records[0]["path"].get<std::string>().find("/g/collect?v=2&"));
    EXPECT_EQ(agent, value("User-Agent"));
    EXPECT_EQ(1, count("User-Agent"));
    EXPECT_EQ("https://www.korvane.example", value("Origin"));
    EXPECT_EQ("cross-site", value("sec-fetch-site"));
    EXPECT_EQ("no-cors", value("sec-fetch-mode"));
    EXPECT_EQ("empty", value("sec-fetch-dest"));
    EXPECT_EQ("text/plain; charset=utf-8", value("Content-Type"));
    EXPECT_EQ(1, count("Content-Length"));
    EXPECT_EQ("0", value("Content-Length"));
    EXPECT_EQ("", records[0]["body"]);
}

TEST(UrlEncode, KeepsUnreservedCharactersAndEncodesEveryOtherByte)
{
    // A space becomes %20 and not '+', while a real '+' becomes %2B. Encoding goes by byte, so a
    // two-byte UTF-8 character gives two escapes. The last row passes its length because a zero
    // byte would otherwise end the text at once.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b/c", "a%20b%2Fc"},
        {"a&b=c+d%", "a%26b%3Dc%2Bd%25"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(encoded, UrlEncode(text)) << text;
}
