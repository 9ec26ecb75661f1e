// The crash reports until they are built: an exception filter that runs the crash callback and
// a report "dialog" that logs the files it would offer and ends the process with code 1.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

LONG WINAPI CrashDumpExceptionFilter(EXCEPTION_POINTERS* pointers);
[[noreturn]] void ShowCrashReportDialog(const std::vector<std::string>& files);
