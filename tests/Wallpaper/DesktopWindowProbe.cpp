// Runs the search for the desktop window behind the icons once, as the renderer does at a
// wallpaper start, and prints what it found: the parent's class, whether it is "Progman" or the
// further "WorkerW", the layered flag, and whether the further "WorkerW" is still visible.
// A child program, so that the Windows version Wine reports can be set for it alone.
#include "../D3DApplication/ClearApplication.h"

#include <cstdio>

int main()
{
    CClearApplication application("");
    HWND parent = FindDesktopWorkerWindow(application);
    HWND progman = FindWindowA("Progman", "Program Manager");
    HWND iconHolder = nullptr;
    for (HWND w = FindWindowExA(nullptr, nullptr, "WorkerW", nullptr); w && !iconHolder;
         w = FindWindowExA(nullptr, w, "WorkerW", nullptr))
        if (FindWindowExA(w, nullptr, "SHELLDLL_DefView", nullptr))
            iconHolder = w;
    HWND further = iconHolder ? FindWindowExA(nullptr, iconHolder, "WorkerW", nullptr) : nullptr;
    char className[64] = "none";
    if (parent)
        GetClassNameA(parent, className, sizeof(className));
    std::printf("parent=%s progman=%d further=%d layered=%d furtherVisible=%d\n", className,
                parent && parent == progman, parent && parent == further, application.m_LayeredWindow ? 1 : 0,
                further && IsWindowVisible(further) ? 1 : 0);
    return parent ? 0 : 2;
}
