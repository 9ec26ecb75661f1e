// The top-level exception filter: a minidump of the process to "minidump.dmp" in the temporary
// folder, then the crash callback (which relaunches the program to offer the report and ends the
// process). The dump and the callback run on a helper thread started when the filter is
// installed, which has found DbgHelp (the program's folder first), MiniDumpWriteDump and the
// dump path beforehand: a thread that overflowed its stack only hands over and waits. One crash
// is handled; a second exception meanwhile (another thread, the callback) ends the process with
// exit code 1. Threading: installed once at start-up, before other threads exist.
#pragma once

#include <windows.h>

#include <string>

// Starts the helper thread and makes CrashDumpExceptionFilter the unhandled-exception filter.
void InstallCrashDumpFilter();

// 1 (EXCEPTION_EXECUTE_HANDLER) when the dump was written, else 0 (EXCEPTION_CONTINUE_SEARCH); not
// reached when the crash callback ends the process.
LONG WINAPI CrashDumpExceptionFilter(EXCEPTION_POINTERS* pointers);

// The temporary folder (".\" without one) followed by "minidump.dmp".
std::string CrashDumpPath();
