// What the settings dialog tells the outside: the maker's web site it opens from its link, in the
// interface language, and the usage statistics of the shell (a "Settings" page view when the
// dialog opens, the link's click). The site addresses and the link's site name are settings of
// the product under the maker key. Threading: the dialog's thread.
#pragma once

#include "Reports/GoogleAnalytics4.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// The site for the language tag ("de", "fr", "ru", else the main one) with the link's query.
std::string MoreScreensaversAddress(const std::string& languageTag);
// The site's name the link shows.
std::string WebSiteName();
// The link's text with the site's name between its "<a>" and "</a>".
std::string WithLinkName(const std::string& linkText, const std::string& name);

// The shell's one sender; empty until a page view was sent. Its release sends "end"; the shell
// releases it when its settings dialog has ended (else the static objects at exit do).
std::shared_ptr<GoogleAnalytics4>& ShellSender();
// The "Duskmere/Settings" page view with the screens of the monitor table; nothing when the
// statistics are off or there is no client identifier.
void ReportSettingsPageView(const std::vector<RECT>& monitors, const std::string& language);
