// The failure kit: a failed step is written to the main log and its result goes back to the
// caller, which decides what follows; nothing is retried here. It holds the source-line message,
// the logging checks of HRESULT calls, the gate for a failure that repeats with every call, and
// the release of a COM reference. A failure met again on every frame or draw is logged once for
// each text through CLogOnce (Utils/Log.h). Any thread (the log serialises its writes).
#pragma once

#include "Utils/Log.h"

#include <windows.h>

// Logs "Error in <sourceName>, line <line>\n": the source file and line that met a failure.
void LogErrorLine(const char* sourceName, unsigned line);

// Logs message as it stands and gives E_FAIL: a failed step with no result of its own.
HRESULT LogFailure(const char* message);

// Logs format with the symbolic name of result (GetErrorText) for its one %s; gives result.
HRESULT LogFailedCall(const char* format, HRESULT result) DUSKMERE_PRINTF_FORMAT(1, 0);

// True, with result logged in hexadecimal through format (its one %x), when the call failed.
bool FailedLogged(HRESULT result, const char* format) DUSKMERE_PRINTF_FORMAT(2, 0);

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

// Gives up a reference that may be null (a COM interface, a counted texture) and forgets it.
template <class T> void SafeRelease(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}
