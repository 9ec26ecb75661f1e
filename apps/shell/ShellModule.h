// What the shell's modes share: the module object, the language table from the shell's own
// resources (language "en" and the first text block until a dialog selects its own), the COM
// set-up of the settings and preview modes, and the entry that runs one mode.
#pragma once

#include "WindowLayer.h"

#include <string>

extern CAppModule g_Module;

// Loads RCDATA 11 (never a file on disk) and makes "en" current; false (logged) when it fails.
bool LoadShellLanguageTable();

// COM in the multithreaded apartment with the process security that the WMI queries need;
// results are ignored.
void InitComSecurity();

// Loads folder\libraryName (the shell gives the system folder's MPR.DLL, never a search) and,
// when it has PwdChangePasswordA, runs the screensaver-password change.
void ChangeScreensaverPassword(const std::string& folder, const char* libraryName = "MPR.DLL");

// Runs the mode of the command line; the exit code is 0 in every case.
int ShellWinMain(HINSTANCE instance, const char* commandLine);
