/*
 * Passes an unhandled exception from the faulting thread to a waiting helper thread, through one
 * static SCrashHandler and two events. Installation fills in the handler and starts the helper. At
 * a crash the filter stores the exception and signals m_Crashed; the helper writes the dump, runs
 * the callback and signals m_Handled, after which the filter returns the stored result. The events
 * order the writes, so the shared fields need no lock.
 */
#include "Reports/CrashDumpExceptionFilter.h"

#include "Reports/ReportCallbacks.h"

#include <dbghelp.h>

namespace
{
using MiniDumpWriteDumpFunction = decltype(&MiniDumpWriteDump);

// What the helper thread prepared, and the crash it is handed.
struct SCrashHandler
{
    // Stays null when DbgHelp or its function is not found; WriteDump then gives up without
    // creating a file.
    MiniDumpWriteDumpFunction m_WriteDump = nullptr;
    char m_DumpPath[MAX_PATH + 16] = {};
    HANDLE m_Crashed = nullptr;   // set by the filter once the crash below is filled in
    HANDLE m_Handled = nullptr;   // set by the helper when the callback returned (or was unset)
    // 0 means there is no helper, and the filter does the work itself.
    DWORD m_HelperThreadId = 0;
    EXCEPTION_POINTERS* m_Pointers = nullptr;
    DWORD m_FaultingThreadId = 0;
    LONG m_Result = EXCEPTION_CONTINUE_SEARCH;
    volatile LONG m_Claimed = 0;  // the first exception takes the handler
};
SCrashHandler g_Handler;

HMODULE LoadDbgHelp()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // GetModuleFileNameA returns 0 on failure and the full buffer size when the path was cut off;
    // neither gives a usable folder.
    if (length > 0 && length < MAX_PATH)
    {
        char* slash = strrchr(path, '\\');
        // The length up to and including the backslash plus the name with its final zero must fit,
        // or strcpy would write past the buffer.
        if (slash && static_cast<size_t>(slash + 1 - path) + sizeof("DBGHELP.DLL") <= MAX_PATH)
        {
            strcpy(slash + 1, "DBGHELP.DLL");
            if (HMODULE library = LoadLibraryA(path))
                return library;
        }
    }
    return LoadLibraryA("DBGHELP.DLL");
}

void PrepareDump(SCrashHandler& handler)
{
    // Never freed: it is needed exactly when the process is going down.
    if (HMODULE dbgHelp = LoadDbgHelp())
        handler.m_WriteDump =
            reinterpret_cast<MiniDumpWriteDumpFunction>(reinterpret_cast<void*>(GetProcAddress(dbgHelp, "MiniDumpWriteDump")));
    const std::string path = CrashDumpPath();
    // Copied into a fixed buffer so that the helper needs no string work to find the path during a
    // crash.
    lstrcpynA(handler.m_DumpPath, path.c_str(), sizeof(handler.m_DumpPath));
}

LONG WriteDump(const SCrashHandler& handler)
{
    if (!handler.m_WriteDump)
        return EXCEPTION_CONTINUE_SEARCH;
    HANDLE file = CreateFileA(handler.m_DumpPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return EXCEPTION_CONTINUE_SEARCH;
    // The thread id has to be the one the filter saved, since the current thread is usually the
    // helper. FALSE says that the pointers belong to this process's own address space.
    MINIDUMP_EXCEPTION_INFORMATION exception = {handler.m_FaultingThreadId, handler.m_Pointers, FALSE};
    const BOOL written = handler.m_WriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                                             &exception, nullptr, nullptr);
    CloseHandle(file);
    return written ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

void HandleCrash(SCrashHandler& handler)
{
    handler.m_Result = WriteDump(handler);
    if (g_CrashCallback)
        g_CrashCallback();
}

DWORD WINAPI CrashHelperThread(void* parameter)
{
    auto& handler = *static_cast<SCrashHandler*>(parameter);
    WaitForSingleObject(handler.m_Crashed, INFINITE);
    HandleCrash(handler);
    // Not reached when the callback ends the process; the faulting thread then waits until that
    // happens.
    SetEvent(handler.m_Handled);
    return 0;
}
} // namespace

std::string CrashDumpPath()
{
    char folder[MAX_PATH + 1];
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    // GetTempPathA returns the size it needs when the buffer is too small, so a length of MAX_PATH
    // or more is treated like a failure.
    const std::string base = length > 0 && length < MAX_PATH ? folder : ".\\";
    return base + "minidump.dmp";
}

void InstallCrashDumpFilter()
{
    SCrashHandler& handler = g_Handler;
    // The event handle doubles as the mark that preparation is done: a further call only sets the
    // filter again and starts no second helper.
    if (!handler.m_Crashed)
    {
        PrepareDump(handler);
        handler.m_Crashed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        handler.m_Handled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, CrashHelperThread, &handler, 0, &handler.m_HelperThreadId);
        // Closing the handle does not stop the thread; it only gives up a reference that nobody
        // uses.
        if (thread)
            CloseHandle(thread);
        else
            handler.m_HelperThreadId = 0;
    }
    SetUnhandledExceptionFilter(CrashDumpExceptionFilter);
}

LONG WINAPI CrashDumpExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    SCrashHandler& handler = g_Handler;
    // A second crash, or one in the handling itself: one report, one relaunch at most.
    if (InterlockedExchange(&handler.m_Claimed, 1) != 0)
        TerminateProcess(GetCurrentProcess(), 1);
    handler.m_Pointers = pointers;
    handler.m_FaultingThreadId = GetCurrentThreadId();
    if (handler.m_HelperThreadId == 0)
    {
        // Installed without its helper: everything on this thread.
        PrepareDump(handler);
        HandleCrash(handler);
        return handler.m_Result;
    }
    // The pointers and thread id must be stored before this, because the helper reads them as soon
    // as it wakes.
    SetEvent(handler.m_Crashed);
    WaitForSingleObject(handler.m_Handled, INFINITE);
    return handler.m_Result;
}
