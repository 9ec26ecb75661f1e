// The process-wide hooks between the framework and the crash reports: the crash callback (run
// by the exception filter after the dump and by a failed start-up check) and the report-sent
// callback (run when the user sends a crash report). The application installs both; either may
// be empty.
#pragma once

using ReportCallback = void (*)();

extern ReportCallback g_CrashCallback;
extern ReportCallback g_ReportSentCallback;
