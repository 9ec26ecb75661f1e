// CPU use of the renderer as a wallpaper on the stand-in desktop, measured from outside (the
// process's Unix side, see below): drawing at its 25 frames per second, then paused by a
// screensaver start (the pause event, with the screensaver mutex held so that it stays paused).
// Both are printed against the floor of the same run: a bare window with a Direct3D 9 device
// waiting in GetMessage under the same Wine, the least a paused wallpaper can cost.
#include "BenchSupport.h"
#include "ChildProcess.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace
{
// Wine's GetProcessTimes of another process does not follow its running threads: the process's
// Unix side is read instead, found by its command line in /proc.
std::string ReadWhole(const std::string& path)
{
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

// User and system time of the process, from field 14 and 15 of its stat line (after the name).
double CpuMilliseconds(const std::string& statPath)
{
    const std::string stat = ReadWhole(statPath);
    const size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks * 10.0; // 100 clock ticks per second
}

// The stat file of the busiest Unix process whose command line names the program (Wine's loader
// steps leave short-lived namesakes).
std::string FindUnixProcess(const std::string& programName)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &entry);
    std::string found;
    double busiest = -1;
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do
    {
        const std::string name = entry.cFileName;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string folder = "Z:\\proc\\" + name + "\\";
        if (ReadWhole(folder + "cmdline").find(programName) == std::string::npos)
            continue;
        const double cpu = CpuMilliseconds(folder + "stat");
        if (cpu > busiest)
        {
            busiest = cpu;
            found = folder + "stat";
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

// CPU milliseconds per second of the process over the time.
double CpuPerSecond(const std::string& process, DWORD milliseconds)
{
    const double before = CpuMilliseconds(process);
    const double start = Bench::NowMilliseconds();
    Sleep(milliseconds);
    const double after = CpuMilliseconds(process);
    std::printf("  %s: %.0f -> %.0f ms\n", process.c_str(), before, after);
    return (after - before) / ((Bench::NowMilliseconds() - start) / 1000.0);
}

// The floor program's CPU milliseconds per second, measured as the renderer's are; negative when it
// did not start.
double FloorCpuPerSecond(DWORD milliseconds)
{
    const std::wstring path = WindowsPath(DUSKMERE_IDLE_FLOOR);
    CChildProcess floor(path, L"");
    HWND window = nullptr;
    for (int i = 0; i < 300 && !(window = FindWindowA("Duskmere Idle Floor", nullptr)); ++i)
        Sleep(100);
    const std::string process =
        window ? FindUnixProcess(std::string(path.begin(), path.end())) : std::string();
    if (process.empty())
        return -1;
    Sleep(3000); // past its start
    const double cpu = CpuPerSecond(process, milliseconds);
    PostMessageA(window, WM_CLOSE, 0, 0);
    floor.Wait(10000);
    return cpu;
}

HWND FindWallpaperWindow()
{
    for (HWND w = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr); w;
         w = FindWindowExA(nullptr, w, "WorkerW", nullptr))
        if (FindWindowExA(w, nullptr, "SHELLDLL_DefView", nullptr))
            if (HWND parent = FindWindowExA(nullptr, w, "WorkerW", nullptr))
                return FindWindowExA(parent, nullptr, "Direct3D Window", nullptr);
    return nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    const DWORD measure = Bench::IsQuick(argc, argv) ? 5000 : 10000;
    const double floor = FloorCpuPerSecond(measure);
    if (floor < 0)
    {
        Bench::Skip("Idle wallpaper", "the floor program did not start");
        return 0;
    }
    CChildProcess desktop(WindowsPath(DUSKMERE_DESKTOP_STAND_IN), L"");
    for (int i = 0; i < 400 && !FindWindowA("Progman", "Program Manager"); ++i)
        Sleep(10);
    const std::wstring rendererPath = WindowsPath(DUSKMERE_RENDERER);
    CChildProcess renderer(rendererPath, L"/w");
    HWND window = nullptr;
    for (int i = 0; i < 600 && !(window = FindWallpaperWindow()); ++i)
        Sleep(100);
    if (!window)
    {
        Bench::Skip("Idle wallpaper", "the wallpaper did not start on the stand-in desktop");
        return 0;
    }
    // By the whole path of this build's program: other checkouts may run their renderers meanwhile.
    const std::string process = FindUnixProcess(std::string(rendererPath.begin(), rendererPath.end()));
    if (process.empty())
    {
        Bench::Skip("Idle wallpaper", "the renderer's process was not found");
        return 0;
    }
    Sleep(3000); // past the loading and the first frames

    const double running = CpuPerSecond(process, measure);
    HANDLE screensaver = CreateMutexA(nullptr, TRUE, "Korvane Screensaver mutex");
    HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Korvane Animated Wallpaper pause event");
    if (pause)
        SetEvent(pause);
    Sleep(2000); // the pause is seen within 1001 ms
    const double paused = CpuPerSecond(process, measure);
    // CPU milliseconds per second of wall time: a share of one core in thousandths.
    const char* const floorName = "window + device waiting";
    Bench::Figure("Idle wallpaper", "paused by a screensaver", "CPU ms/s", paused, floorName, floor);
    Bench::Figure("Idle wallpaper", "running at 25 fps", "CPU ms/s", running, floorName, floor);

    PostMessageA(window, WM_COMMAND, 1001, 0);
    renderer.Wait(30000);
    if (pause)
        CloseHandle(pause);
    CloseHandle(screensaver);
    return 0;
}
