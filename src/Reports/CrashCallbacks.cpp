/*
 * Defines both callback slots, which start out as null pointers.
 */
#include "Reports/CrashCallbacks.h"

CrashCallback g_pCrashCallback = nullptr;
CrashCallback g_pPreSendCallback = nullptr;
