// A stand-in for the shell's desktop: a "Progman" window titled "Program Manager" that, asked
// with message 0x52C, makes a "WorkerW" holding a "SHELLDLL_DefView" and a further "WorkerW"
// behind it, as the real desktop does. With "--no-workers" it answers the message and makes
// nothing; with "--record FILE" it appends each such message's "wParam lParam" as a line to FILE.
// Runs until it is closed or ended.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace
{
bool g_MakeWorkers = true;
bool g_WorkersMade = false;
const char* g_RecordPath = nullptr;

void RecordMessage(WPARAM wParam, LPARAM lParam)
{
    if (!g_RecordPath)
        return;
    if (FILE* record = fopen(g_RecordPath, "ab"))
    {
        fprintf(record, "%llu %lld\n", static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
        fclose(record);
    }
}

HWND MakeWindow(const char* className, HWND parent, DWORD style)
{
    return CreateWindowExA(parent ? 0 : WS_EX_NOACTIVATE, className, "", style, 0, 0, 4, 4, parent, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

void MakeWorkers()
{
    if (g_WorkersMade)
        return;
    g_WorkersMade = true;
    // A new window goes to the top: the further one first, so that it lies behind the other.
    MakeWindow("WorkerW", nullptr, WS_POPUP | WS_VISIBLE);
    HWND iconHolder = MakeWindow("WorkerW", nullptr, WS_POPUP | WS_VISIBLE);
    MakeWindow("SHELLDLL_DefView", iconHolder, WS_CHILD | WS_VISIBLE);
}

LRESULT CALLBACK DesktopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == 0x52C)
    {
        RecordMessage(wParam, lParam);
        if (g_MakeWorkers)
            MakeWorkers();
        return 0;
    }
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterClass(const char* name, WNDPROC procedure)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--no-workers") == 0)
            g_MakeWorkers = false;
        else if (strcmp(argv[i], "--record") == 0 && i + 1 < argc)
            g_RecordPath = argv[++i];
    RegisterClass("Progman", DesktopProc);
    RegisterClass("WorkerW", DefWindowProcA);
    RegisterClass("SHELLDLL_DefView", DefWindowProcA);
    if (!CreateWindowExA(WS_EX_NOACTIVATE, "Progman", "Program Manager", WS_POPUP, 0, 0, 4, 4, nullptr,
                         nullptr, GetModuleHandleA(nullptr), nullptr))
        return 1;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
