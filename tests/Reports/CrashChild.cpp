// The child of the crash tests: installs crash handling in the order the screensaver
// application's start-up does (pre-send callback, log, error mode, filter, crash callback), then
// faults as told. Its crash callback and date store stand in for the framework's: they keep
// "LastErrorReportTime" under the key named by DUSKMERE_CRASH_TEST_KEY and relaunch this program
// with " /SHOWEXCEPTION" at most until a report was sent that day. The test sets TEMP to its
// folder, so the dump, the log and the relaunched process id land there.
//   CrashChild main|worker|overflow [--no-callback | --crashing-callback]
//   CrashChild /SHOWEXCEPTION
#include "Reports/CrashDumpExceptionFilter.h"
#include "Reports/CrashReportDialog.h"
#include "Reports/ReportCallbacks.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
std::string TestKey()
{
    const char* key = getenv("DUSKMERE_CRASH_TEST_KEY");
    return key ? key : "Software\\Korvane\\Duskmere Crash Test";
}

std::string Today()
{
    char date[16] = {};
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", date, sizeof(date));
    return date;
}

std::string TempFile(const char* name)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

std::string LogPath()
{
    std::string folder;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, TestKey().c_str(), "LogsRootDir", folder, true)) ||
        folder.empty())
        return TempFile("CrashChild.log");
    return folder + "\\CrashChild.log";
}

void WriteTempFile(const char* name, const std::string& text)
{
    if (FILE* file = fopen(TempFile(name).c_str(), "wb"))
    {
        fputs(text.c_str(), file);
        fclose(file);
    }
}

void StoreReportDate()
{
    WriteRegistryString(HKEY_LOCAL_MACHINE, TestKey().c_str(), "LastErrorReportTime", Today().c_str(), true);
}

void RelaunchAfterCrash()
{
    std::string stored;
    ReadRegistryString(HKEY_LOCAL_MACHINE, TestKey().c_str(), "LastErrorReportTime", stored, true);
    char path[MAX_PATH];
    if (stored == Today() || !GetModuleFileNameA(nullptr, path, MAX_PATH))
        ExitProcess(1);
    g_MainLog.Close();
    std::string command = std::string("\"") + path + "\" /SHOWEXCEPTION";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        WriteTempFile("relaunch.pid", std::to_string(process.dwProcessId));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        ExitProcess(1);
    }
    ShowCrashReportDialog({LogPath(), CrashDumpPath()});
}

void Fault()
{
    WriteTempFile("fault-thread.txt", std::to_string(GetCurrentThreadId()));
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

volatile bool g_NeverTrue = false;

int Recurse(int depth)
{
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    if (g_NeverTrue)
        return block[0];
    return Recurse(depth + 1) + block[0];
}

void CrashingCallback()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 2;
}

DWORD WINAPI FaultingWorker(void*)
{
    Fault();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    g_ReportSentCallback = StoreReportDate;
    if (argc > 1 && strcmp(argv[1], "/SHOWEXCEPTION") == 0)
        ShowCrashReportDialog({LogPath(), CrashDumpPath()});

    OpenLogFile(LogPath().c_str());
    CLog::Print(&g_MainLog, "Crash child: %s\n", argc > 1 ? argv[1] : "main");
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    InstallCrashDumpFilter();
    const std::string option = argc > 2 ? argv[2] : "";
    if (option == "--crashing-callback")
        g_CrashCallback = CrashingCallback;
    else if (option != "--no-callback")
        g_CrashCallback = RelaunchAfterCrash;

    const std::string mode = argc > 1 ? argv[1] : "main";
    if (mode == "worker")
    {
        HANDLE worker = CreateThread(nullptr, 0, FaultingWorker, nullptr, 0, nullptr);
        WaitForSingleObject(worker, INFINITE);
    }
    else if (mode == "overflow")
    {
        WriteTempFile("fault-thread.txt", std::to_string(GetCurrentThreadId()));
        return Recurse(0);
    }
    else
        Fault();
    return 0;
}
