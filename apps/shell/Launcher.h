// The screensaver run: the shell finds the renderer program (beside itself, in the installation
// folder the installer recorded, in Program Files, in the current folder), starts it with no
// arguments and waits until it ends, so that Windows sees the screensaver running as long as the
// renderer runs. Failures are shown in a message box; the shell's exit code is 0 in every case.
#pragma once

#include "ProductNames.h"

#include <string>

// The full path of the first candidate that is a file; empty when there is none.
std::string FindRendererExecutable(const std::string& name);
// The path up to and including its last '\'; empty without one.
std::string GetFolderOfPath(const std::string& path);
// The installation folder: "AppPath" of the product key, else the 64-bit view's "InstallLocation"
// of the installer's uninstall entry; empty when neither holds one.
std::string GetInstallationFolder();
// The folder the renderer starts in: the first existing one of "AppPath", the 64-bit view's
// "InstallLocation" and the renderer's own folder.
std::string GetRendererWorkingFolder(const std::string& rendererPath);

// Finds, starts and waits for the renderer; returns the shell's exit code.
int RunRenderer();
