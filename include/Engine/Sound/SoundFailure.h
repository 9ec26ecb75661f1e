// The sound subsystem's failure reporting: each failing call is logged with its own message and
// the result goes back to the caller, which decides what follows; nothing is retried here. Also
// the gate that logs a failure repeating each frame once, and the release of a COM reference that
// may be null. Any thread (the log serialises its writes).
#pragma once

#include "Utils/Log.h"

#include <windows.h>

// Logs message (no arguments) and gives E_FAIL.
inline HRESULT LogFailure(const char* message)
{
    CLog::Print(&g_MainLog, "%s", message);
    return E_FAIL;
}

// True, with the result logged in hexadecimal through format, when the call failed.
inline bool FailedLogged(HRESULT result, const char* format) DUSKMERE_PRINTF_FORMAT(2, 0);
inline bool FailedLogged(HRESULT result, const char* format)
{
    if (SUCCEEDED(result))
        return false;
    CLog::Print(&g_MainLog, format, static_cast<unsigned>(result));
    return true;
}

// A call that fails again and again (a volume each frame applies anew) is logged once: IsNew is
// true only for the first failure after a success, or ever.
class CRepeatingFailure
{
public:
    bool IsNew(HRESULT result)
    {
        const bool first = FAILED(result) && !m_Failing;
        m_Failing = FAILED(result);
        return first;
    }

private:
    bool m_Failing = false;
};

template <class T> void ReleaseInterface(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}
