/*
 * Defines the two hooks, both null until a function is installed.
 */
#include "Reports/ReportCallbacks.h"

ReportCallback g_CrashCallback = nullptr;
ReportCallback g_ReportSentCallback = nullptr;
