/*
 * Handles the end of a crashed run: the filter runs the crash callback if one is set, and the
 * report logs each file name before exiting.
 */
#include "D3DApplication/CrashReportStandIn.h"

#include "D3DApplication/ReportCallbacks.h"
#include "Utils/Log.h"

LONG WINAPI CrashDumpExceptionFilter(EXCEPTION_POINTERS*)
{
    if (g_CrashCallback)
        g_CrashCallback();
    return EXCEPTION_EXECUTE_HANDLER;
}

void ShowCrashReportDialog(const std::vector<std::string>& files)
{
    for (const std::string& file : files)
        CLog::Print(&g_MainLog, "Crash report file: %s\n", file.c_str());
    ExitProcess(1);
}
