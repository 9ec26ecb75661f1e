// What the shell's tests share: the real programs of the build (the .scr, the renderer double,
// the 64-bit settings reader), processes started and ended by handle, windows of another process
// found and read, the product's registry keys cleared around a test, and screen pictures.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The Windows path of a file of the build (given as a Unix path at compile time).
std::string BuildFile(const char* unixPath);
std::string ShellProgram(); // "Duskmere 3D Screensaver.scr"

// A process this test started; ended by its handle when the test did not see it end.
class CProcess
{
public:
    // commandLine in full (quoted program first); folder "" keeps the test's own.
    CProcess(const std::string& commandLine, const std::string& folder = "");
    // A process one of the test's programs started, taken over by its id.
    explicit CProcess(DWORD processId);
    ~CProcess();
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    bool Started() const { return m_Process != nullptr; }
    DWORD Id() const { return m_Id; }
    // The exit code once it ends within the time, pumping this thread's messages meanwhile;
    // STILL_ACTIVE when it runs on.
    DWORD WaitForExit(DWORD milliseconds);

private:
    HANDLE m_Process = nullptr;
    DWORD m_Id = 0;
};

// A plain window of the tests' own class (default processing only), for parents and owners.
HWND CreateTestWindow(DWORD style, int x, int y, int width, int height, HWND parent = nullptr, DWORD exStyle = 0);

// Dispatches this thread's messages for the time (windows of other processes may send to ours).
void PumpMessages(DWORD milliseconds);
// The first visible top-level window of the process with the class; waits pumping, null at the end.
HWND WaitForProcessWindow(DWORD processId, const char* className, DWORD milliseconds);
// Every visible top-level window of the process.
std::vector<HWND> ProcessWindows(DWORD processId);
// The texts of a window's direct children, in z-order.
std::vector<std::string> ChildTexts(HWND window);
std::string WindowText(HWND window);

// The product key, the uninstall keys and the Program Files folder of the product, removed when
// made and when destroyed, so that each test sees only what it sets.
class CProductKeys
{
public:
    CProductKeys();
    ~CProductKeys();
    CProductKeys(const CProductKeys&) = delete;
    CProductKeys& operator=(const CProductKeys&) = delete;

    static void Clear();
    // The product's folder in Program Files as a 32-bit process sees it (not made here).
    static std::string ProgramFilesFolder();
    static void SetAppPath(const std::string& folder);
    // "_is1" or " and Animated Wallpaper_is1"; 32-bit or 64-bit view.
    static void SetInstallLocation(const std::string& suffix, const std::string& folder, bool view64);
};

bool CopyBuildFile(const std::string& from, const std::string& to);
std::string ReadTextFile(const std::string& path);

// Pixels of the screen, 0x00RRGGBB each, rows top down.
struct CPicture
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
CPicture CaptureScreen(const RECT& rect);
// Draws with the device context of a memory bitmap of the size and returns its pixels.
template <class Draw>
CPicture DrawPicture(int width, int height, Draw draw);
CPicture PictureOfBitmap(HDC dc, HBITMAP bitmap, int width, int height);
// The mean absolute difference per colour channel, 0 to 255.
double MeanDifference(const CPicture& a, const CPicture& b);
// Saves the picture as a PNG in the folder of DUSKMERE_TEST_OUTPUT (when set).
void SavePicture(const CPicture& picture, const char* fileName);

template <class Draw>
CPicture DrawPicture(int width, int height, Draw draw)
{
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    draw(dc);
    SelectObject(dc, old);
    CPicture picture = PictureOfBitmap(dc, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return picture;
}
