/*
 * Starts other programs for the tests and reports what they do: exit code, output file, message
 * box, finished file. CChildProcess holds one child for as long as the object lives and ends it in
 * the destructor, while the Run functions start a child, wait and return in one call. The two that
 * capture output share RunWithOutput and differ in how they turn its result into a return value.
 * The waits for a message box or a file poll at a fixed interval, so their time limit is the sum
 * of the sleeps and not a measured clock.
 */
#include "ChildProcess.h"

#include <fstream>
#include <sstream>

namespace
{
constexpr DWORD kPollMilliseconds = 50;

struct MessageBoxSearch
{
    DWORD processId;
    HWND found;
};

// Returning TRUE carries on the enumeration and FALSE ends it, so the first visible match wins and
// found stays null when there is none.
BOOL CALLBACK FindDialogOfProcess(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<MessageBoxSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // A longer class name is cut to 15 characters, which still cannot equal "#32770", the system's
    // dialog class.
    char className[16] = {};
    GetClassNameA(window, className, sizeof(className));
    if (owner != search->processId || std::string(className) != "#32770" || !IsWindowVisible(window))
        return TRUE;
    search->found = window;
    return FALSE;
}

std::string WindowText(HWND window)
{
    char text[4096] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

// A message box's text is its static control that has text (the icon's static has none).
BOOL CALLBACK FindTextStatic(HWND child, LPARAM parameter)
{
    char className[16] = {};
    GetClassNameA(child, className, sizeof(className));
    std::string text = WindowText(child);
    if (std::string(className) != "Static" || text.empty())
        return TRUE;
    *reinterpret_cast<std::string*>(parameter) = text;
    return FALSE;
}

// Leaves content untouched when the file cannot be opened; an empty file counts as read.
bool ReadWholeFile(const std::string& path, std::string& content)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    content = bytes.str();
    return true;
}
} // namespace

std::wstring WindowsPath(const std::string& unixPath)
{
    using Converter = WCHAR*(CDECL*)(const char*);
    // Only Wine's kernel32 exports this function; elsewhere the lookup gives null and the result
    // is an empty path.
    const auto convert = reinterpret_cast<Converter>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_dos_file_name")));
    WCHAR* converted = convert ? convert(unixPath.c_str()) : nullptr;
    if (!converted)
        return std::wstring();
    std::wstring path = converted;
    // The converted name comes from the process heap and belongs to the caller, so it is freed
    // once copied.
    HeapFree(GetProcessHeap(), 0, converted);
    return path;
}

CChildProcess::CChildProcess(const std::wstring& program, const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // CreateProcessW may write into the command line, hence the mutable data() of a local string.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &m_Process))
        m_Process = PROCESS_INFORMATION{};
}

CChildProcess::~CChildProcess()
{
    if (!Started())
        return;
    if (WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT)
    {
        // Termination is asynchronous: the wait after it gives the process up to 5 s to be really
        // gone before the handles close.
        TerminateProcess(m_Process.hProcess, kNoExitCode);
        WaitForSingleObject(m_Process.hProcess, 5000);
    }
    CloseHandle(m_Process.hThread);
    CloseHandle(m_Process.hProcess);
}

// kNoExitCode stands both for a child that did not start and for one still running when the time
// is up. The latter is not ended here, so a caller may wait again.
DWORD CChildProcess::Wait(DWORD milliseconds)
{
    DWORD exitCode = kNoExitCode;
    if (Started() && WaitForSingleObject(m_Process.hProcess, milliseconds) == WAIT_OBJECT_0)
        GetExitCodeProcess(m_Process.hProcess, &exitCode);
    return exitCode;
}

DWORD RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD milliseconds)
{
    // The child is destroyed on return, so a program that outlasts the time is ended here.
    CChildProcess child(program, arguments);
    return child.Wait(milliseconds);
}

namespace
{
struct CRunResult
{
    bool started = false;
    bool finished = false; // within the time; else it was ended with kTimedOutExitCode
    DWORD exitCode = CChildProcess::kNoExitCode;
};
constexpr DWORD kTimedOutExitCode = 999;

// One child with its standard output and error into the file, waited for at most the time.
CRunResult RunWithOutput(const wchar_t* program, std::wstring commandLine, const std::wstring& folder,
                         const std::string& outputFile, DWORD milliseconds)
{
    // The child can write to the file only if the handle is inheritable and CreateProcessW is told
    // to inherit handles.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE file = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file;
    startup.hStdError = file;
    PROCESS_INFORMATION process = {};
    CRunResult result;
    result.started = CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    folder.empty() ? nullptr : folder.c_str(), &startup, &process) != 0;
    if (result.started)
    {
        result.finished = WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0;
        if (!result.finished)
            TerminateProcess(process.hProcess, kTimedOutExitCode);
        // Returns at once for a child that finished; after a termination it lets the exit code
        // settle before it is read.
        WaitForSingleObject(process.hProcess, 5000);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(file);
    return result;
}
} // namespace

DWORD RunProgramInFolder(const std::wstring& program, const std::wstring& arguments,
                         const std::string& folder, const std::string& outputFile, std::string& output,
                         DWORD milliseconds)
{
    const std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    const CRunResult result =
        RunWithOutput(program.c_str(), commandLine, std::wstring(folder.begin(), folder.end()), outputFile, milliseconds);
    // Cleared first because a failed read would leave the caller's old text in place.
    output.clear();
    ReadWholeFile(outputFile, output);
    return result.finished ? result.exitCode : CChildProcess::kNoExitCode;
}

DWORD RunProgramWithOutput(std::string commandLine, const std::string& outputPath, DWORD milliseconds)
{
    const CRunResult result =
        RunWithOutput(nullptr, std::wstring(commandLine.begin(), commandLine.end()), L"", outputPath, milliseconds);
    // A timed-out program normally gives 999 here, where RunProgramInFolder gives kNoExitCode; all
    // bits set means it never started.
    return result.started ? result.exitCode : ~DWORD(0);
}

bool CloseMessageBoxOf(DWORD processId, DWORD milliseconds, MessageBoxSeen& seen)
{
    // Looks once before any sleep, so a limit of 0 still checks once; 60000 ms makes up to 1201
    // looks.
    for (DWORD waited = 0; waited <= milliseconds; waited += kPollMilliseconds)
    {
        MessageBoxSearch search = {processId, nullptr};
        EnumWindows(FindDialogOfProcess, reinterpret_cast<LPARAM>(&search));
        if (search.found)
        {
            // Caption and text are read before the box is told to close, since its windows vanish
            // with it.
            seen.caption = WindowText(search.found);
            seen.text.clear();
            EnumChildWindows(search.found, FindTextStatic, reinterpret_cast<LPARAM>(&seen.text));
            PostMessageA(search.found, WM_COMMAND, IDOK, 0);
            return true;
        }
        Sleep(kPollMilliseconds);
    }
    return false;
}

// Takes the file as complete when two successive reads, at least 50 ms apart, are equal: reads of
// "ab", "abcd", "abcd" return at the third. One read never suffices, so a limit below 50 ms always
// fails, and content is set only on success.
bool WaitForFileContent(const std::string& path, DWORD milliseconds, std::string& content)
{
    std::string previous;
    bool seenOnce = false;
    for (DWORD waited = 0; waited <= milliseconds; waited += kPollMilliseconds)
    {
        std::string now;
        if (ReadWholeFile(path, now))
        {
            if (seenOnce && now == previous)
            {
                content = now;
                return true;
            }
            previous = now;
            seenOnce = true;
        }
        Sleep(kPollMilliseconds);
    }
    return false;
}
