// Child programs for the tests that run the real programs: starting one with a command line,
// waiting for its exit code, finding its message box (which under Wine waits for ever) and closing
// it, and the Windows path of a Unix path (the build trees' programs are named by Unix paths).
#pragma once

#include <windows.h>

#include <string>

// The Windows path of a Unix path, through Wine's own conversion; empty when not under Wine.
std::wstring WindowsPath(const std::string& unixPath);

class CChildProcess
{
public:
    static constexpr DWORD kNoExitCode = static_cast<DWORD>(-1);

    // Starts the program with the command line "\"program\" arguments"; see Started().
    CChildProcess(const std::wstring& program, const std::wstring& arguments);
    // A child still running is ended: a test never leaves one behind.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Started() const { return m_Process.hProcess != nullptr; }
    DWORD Id() const { return m_Process.dwProcessId; }
    // The exit code once the child ended within the time, else kNoExitCode.
    DWORD Wait(DWORD milliseconds);

private:
    PROCESS_INFORMATION m_Process = {};
};

// Runs the program to its end (at most the given time); its exit code or kNoExitCode.
DWORD RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD milliseconds = 120000);

// Runs the program in the folder with its standard output and error into the file, to its end
// (at most the given time, then it is ended); its exit code or CChildProcess::kNoExitCode, and
// what it wrote.
DWORD RunProgramInFolder(const std::wstring& program, const std::wstring& arguments,
                         const std::string& folder, const std::string& outputFile, std::string& output,
                         DWORD milliseconds = 120000);

// Runs the command line to its end (at most the given time, then it is ended) with its standard
// output and error written to the file; its exit code, or ~0 when it could not be started.
DWORD RunProgramWithOutput(std::string commandLine, const std::string& outputPath, DWORD milliseconds);

struct MessageBoxSeen
{
    std::string caption;
    std::string text;
};

// Waits for a message box of the process, reads caption and text and closes it with its default
// button; false when none appeared within the time.
bool CloseMessageBoxOf(DWORD processId, DWORD milliseconds, MessageBoxSeen& seen);

// The whole content of a file once it exists and has stopped growing, or false after the time.
bool WaitForFileContent(const std::string& path, DWORD milliseconds, std::string& content);
