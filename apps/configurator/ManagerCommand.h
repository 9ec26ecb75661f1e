// The Configurator's one job: start the screensaver manager's settings ("<system folder>\<manager
// file> /c") and end at once. The command is made from the drive's file-system name and the system
// folder by one function and started by another, so that tests can point it at their own folder.
// The manager is a separate program of the maker; nothing of it is linked here.
#pragma once

#include <string>

struct ManagerCommand
{
    std::string programPath; // the manager's ".scr", started as the application itself
    std::string commandLine; // the quoted path followed by " /c", as Windows starts screensavers
};

// The manager's file is "Korvane_Saverix.scr" on an NTFS drive C: (the name compared without regard
// to case), "Korvane Saverix.scr" on any other or unknown file system.
ManagerCommand BuildManagerCommand(const std::string& fileSystemName, const std::string& systemFolder);

// The command for this machine: the file system of "C:\" and the system folder as this 32-bit
// program sees it.
ManagerCommand BuildManagerCommandForThisSystem();

// Starts the manager without waiting for it; false when it could not be started.
bool StartManager(const ManagerCommand& command);
