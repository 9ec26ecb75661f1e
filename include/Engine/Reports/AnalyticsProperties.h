// User properties that the renderer's start-up and the shell's settings page view both report:
// the system's version, the screens and the user's country and interface language, each read
// from the system at the call. Threading: the sender's thread.
#pragma once

#include "Reports/GoogleAnalytics4.h"

#include <windows.h>

#include <vector>

// "os_version" from RtlGetVersion, left out when ntdll has none.
void SetOsVersionProperty(GoogleAnalytics4& sender);
// "screen_count", then "screen_size" for the first monitor and "screen_size<n>" for the n-th.
void SetScreenProperties(GoogleAnalytics4& sender, const std::vector<RECT>& monitors);
// "country" and "os_language", each left out when the system gives no text.
void SetCountryAndLanguageProperties(GoogleAnalytics4& sender);
