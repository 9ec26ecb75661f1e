/*
 * Collects facts about the machine and stores them as user properties on the sender passed in.
 * Nothing is sent from here: the sender adds its stored properties to the events that follow, so
 * these functions have to run before the first event that should carry them. A system lookup that
 * returns no size or no text leaves its property unset.
 */
#include "Reports/AnalyticsProperties.h"

#include <cstdio>
#include <string>

namespace
{
std::string SizeText(const RECT& rect)
{
    char text[32];
    // Only the extent counts, not the position: a second monitor from (1920, 0) to (3840, 1080)
    // gives "1920x1080".
    snprintf(text, sizeof(text), "%ix%i", static_cast<int>(rect.right - rect.left),
             static_cast<int>(rect.bottom - rect.top));
    return text;
}

// A text the system hands over in two calls: its size, then its characters with the final zero.
template <class Read> void SetSystemText(GoogleAnalytics4& sender, const char* property, Read read)
{
    const int size = read(nullptr, 0);
    if (size <= 0)
        return;
    std::string text(static_cast<size_t>(size), '\0');
    // The size counts the final zero, so it is cut off: "DE" is announced as 3 and stored as 2
    // characters.
    if (read(text.data(), size) > 0)
        sender.SetUserProperty(property, text.substr(0, static_cast<size_t>(size) - 1));
}
} // namespace

void SetOsVersionProperty(GoogleAnalytics4& sender)
{
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (!ntdll)
        return;
    // RtlGetVersion reports the real Windows version, where GetVersionEx depends on the program's
    // manifest. It is looked up at run time, and without it the property stays unset.
    const auto getVersion = reinterpret_cast<RtlGetVersionFunction>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (getVersion)
    {
        OSVERSIONINFOEXW version = {};
        version.dwOSVersionInfoSize = sizeof(version); // 284
        getVersion(&version);
        char text[48];
        snprintf(text, sizeof(text), "%i.%i.%i", static_cast<int>(version.dwMajorVersion),
                 static_cast<int>(version.dwMinorVersion), static_cast<int>(version.dwBuildNumber));
        sender.SetUserProperty("os_version", text);
    }
    FreeLibrary(ntdll);
}

void SetScreenProperties(GoogleAnalytics4& sender, const std::vector<RECT>& monitors)
{
    sender.SetUserProperty("screen_count", std::to_string(monitors.size()));
    // The first monitor's property has no number and the next one is "screen_size2".
    for (size_t i = 0; i < monitors.size(); ++i)
        sender.SetUserProperty(i == 0 ? "screen_size" : "screen_size" + std::to_string(i + 1), SizeText(monitors[i]));
}

void SetCountryAndLanguageProperties(GoogleAnalytics4& sender)
{
    const GEOID nation = GetUserGeoID(GEOCLASS_NATION);
    SetSystemText(sender, "country", [&](char* text, int size) { return GetGeoInfoA(nation, GEO_ISO2, text, size, 0); });
    const LANGID language = GetUserDefaultUILanguage();
    if (language == 0x1400)
        return;
    SetSystemText(sender, "os_language", [&](char* text, int size) {
        return GetLocaleInfoA(language, LOCALE_SISO639LANGNAME, text, size);
    });
}
