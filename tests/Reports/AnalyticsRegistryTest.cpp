// The usage statistics' registry values under the maker key: the opt-out by type, the client
// identifier (new, stored, empty) and the session count across stored texts that are no count.
#include "Reports/AnalyticsRegistry.h"
#include "Reports/ReportSettings.h"
#include "ReportsTestSupport.h"
#include "Utils/Registry.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
std::string Stored(const char* name)
{
    std::string text = "<none>";
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, text, true);
    return text;
}
} // namespace

TEST(AnalyticsRegistry, OnlyATextValueTurnsTheStatisticsOff)
{
    CMakerKeySnapshot key;
    key.Delete("DisableAnalytics");
    EXPECT_FALSE(IsAnalyticsDisabled());
    // A number of 1 doesn't switch anything off, while the texts "" and "0" below both do: type
    // and presence decide, not the content.
    key.SetRaw("DisableAnalytics", REG_DWORD, std::string("\1\0\0\0", 4));
    EXPECT_FALSE(IsAnalyticsDisabled());
    key.SetText("DisableAnalytics", "");
    EXPECT_TRUE(IsAnalyticsDisabled());
    key.SetText("DisableAnalytics", "0");
    EXPECT_TRUE(IsAnalyticsDisabled());
}

TEST(AnalyticsRegistry, ClientGuidIsMadeOnceAndThenRead)
{
    CMakerKeySnapshot key;
    key.Delete("ClientGuid");
    const SClientGuid created = GetClientGuid();
    EXPECT_TRUE(created.m_New);
    EXPECT_TRUE(std::regex_match(created.m_Id,
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << created.m_Id;
    EXPECT_EQ(created.m_Id, Stored("ClientGuid"));

    const SClientGuid again = GetClientGuid();
    EXPECT_FALSE(again.m_New);
    EXPECT_EQ(created.m_Id, again.m_Id);

    key.SetText("ClientGuid", "");
    const SClientGuid empty = GetClientGuid();
    EXPECT_EQ("", empty.m_Id); // statistics off, and the value is left as it is
    EXPECT_FALSE(empty.m_New);
    EXPECT_EQ("", Stored("ClientGuid"));
}

TEST(AnalyticsRegistry, SessionCountRestartsAtOneUnlessItIsACountInRange)
{
    CMakerKeySnapshot key;
    // 2147483646 is the last count that can still be raised within int32_t; one more restarts at 1
    // instead of overflowing. " 7" is refused as well, although the usual C number parsers skip
    // leading blanks.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"41", 42}, {"0", 1}, {"12a", 1}, {"-5", 1}, {"", 1}, {" 7", 1},
        {"2147483646", 2147483647}, {"2147483647", 1}, {"4294967296", 1}, {"99999999999", 1},
    };
    for (const auto& [stored, next] : cases)
    {
        key.SetText("SessionCount", stored);
        EXPECT_EQ(next, NextSessionCount()) << stored;
        EXPECT_EQ(std::to_string(next), Stored("SessionCount")) << stored;
    }
    key.Delete("SessionCount");
    EXPECT_EQ(1, NextSessionCount());
    // The second call reads what the first one stored, so a missing value is created and not
    // merely treated as 1.
    EXPECT_EQ(2, NextSessionCount());
}
