/*
 * Logs failed calls; all but LogErrorLine also return a value that the caller can pass on or test.
 */
#include "Utils/Failure.h"

#include "Utils/ErrorText.h"

void LogErrorLine(const char* sourceName, unsigned line)
{
    CLog::Print(&g_MainLog, "Error in %s, line %u\n", sourceName, line);
}

HRESULT LogFailure(const char* message)
{
    CLog::Print(&g_MainLog, "%s", message);
    return E_FAIL;
}

HRESULT LogFailedCall(const char* format, HRESULT result)
{
    CLog::Print(&g_MainLog, format, GetErrorText(result));
    return result;
}

// The format gets the code as an unsigned number, where LogFailedCall passes its text.
bool FailedLogged(HRESULT result, const char* format)
{
    if (SUCCEEDED(result))
        return false;
    CLog::Print(&g_MainLog, format, static_cast<unsigned>(result));
    return true;
}
