/*
 * Builds the web link of the settings dialog and sends its page view. Addresses and the site name
 * are read through the report settings, with built-in values as defaults. The page view creates
 * the shared sender, describes the session on it and sends last; the sender then stays alive until
 * its holder is reset or replaced.
 */
#include "SettingsReports.h"

#include "Reports/AnalyticsProperties.h"
#include "Reports/AnalyticsRegistry.h"
#include "Reports/ReportSettings.h"

#include <cstdio>

namespace
{
constexpr char kAppName[] = "Duskmere"; // has no blank to become "_"
constexpr char kAppVersion[] = "1.1.2";
constexpr char kPageName[] = "Settings";
constexpr char kLinkQuery[] = "?source=duskmere&url=settings_more";

struct SiteSetting
{
    const char* languageTag; // null: any other language
    const char* valueName;
    const char* defaultAddress;
};

// The row with the null tag must stay last: it ends the search in MoreScreensaversAddress and
// serves every other language.
const SiteSetting kSites[] = {
    {"de", "WebSiteGerman", "https://de.korvane.example"},
    {"fr", "WebSiteFrench", "https://fr.korvane.example"},
    {"ru", "WebSiteRussian", "https://ru.korvane.example"},
    {nullptr, "WebSiteMain", "https://www.korvane.example"},
};
} // namespace

std::string MoreScreensaversAddress(const std::string& languageTag)
{
    const SiteSetting* site = kSites;
    while (site->languageTag && languageTag != site->languageTag)
        ++site;
    return ReadWebAddressSetting(site->valueName, site->defaultAddress) + kLinkQuery;
}

std::string WebSiteName()
{
    return ReadReportSetting("WebSiteName", "Korvane");
}

std::string WithLinkName(const std::string& linkText, const std::string& name)
{
    // The closing tag is searched for only after the opening one. Text without such a pair is
    // returned unchanged; otherwise "See <a>x</a>" with "Name" becomes "See <a>Name</a>".
    const size_t open = linkText.find("<a>");
    const size_t close = open == std::string::npos ? std::string::npos : linkText.find("</a>", open);
    if (close == std::string::npos)
        return linkText;
    return linkText.substr(0, open + 3) + name + linkText.substr(close);
}

std::shared_ptr<GoogleAnalytics4>& ShellSender()
{
    static std::shared_ptr<GoogleAnalytics4> sender;
    return sender;
}

void ReportSettingsPageView(const std::vector<RECT>& monitors, const std::string& language)
{
    if (IsAnalyticsDisabled())
        return;
    const SClientGuid client = GetClientGuid();
    if (client.m_Id.empty())
        return;
    // NextSessionCount is called only past both checks, so a disabled or unidentified client never
    // reaches it. A sender left from an earlier call is released by this assignment.
    ShellSender() = std::make_shared<GoogleAnalytics4>(client.m_Id, NextSessionCount(), client.m_New);
    GoogleAnalytics4& sender = *ShellSender();
    sender.SetAppName(kAppName);
    sender.SetAppVersion(kAppVersion);
    char resolution[32];
    snprintf(resolution, sizeof(resolution), "%ux%u", static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)),
             static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN)));
    sender.SetScreenResolution(resolution);
    sender.SetUserLanguage(language);
    sender.SetUserProperty("language", language);
    SetOsVersionProperty(sender);
    SetScreenProperties(sender, monitors);
    SetCountryAndLanguageProperties(sender);
    sender.SendScreenView(std::string(kAppName) + "/" + kPageName);
}
