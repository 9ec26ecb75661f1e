// The two process-wide slots through which the framework and the crash reports meet. The
// framework sets both once at start-up, before any other thread exists: the crash callback
// (called after the dump, and by the framework when a start-up check fails; it ends the process)
// and the pre-send callback (called just before a report is mailed; it records the date).
#pragma once

using CrashCallback = void (*)();

extern CrashCallback g_pCrashCallback;   // null until the framework sets it
extern CrashCallback g_pPreSendCallback; // null until the framework sets it
