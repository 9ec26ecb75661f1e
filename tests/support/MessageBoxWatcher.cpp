/*
 * Closes this process's message boxes from a thread that lists the top-level windows again and
 * again until the destructor stops it. CloseBox gets the watcher through the callback's context
 * and adds to m_Boxes under the mutex that Boxes also takes.
 */
#include "MessageBoxWatcher.h"

#include <chrono>
#include <cstring>

CMessageBoxWatcher::CMessageBoxWatcher() : m_Thread(&CMessageBoxWatcher::Watch, this) {}

CMessageBoxWatcher::~CMessageBoxWatcher()
{
    // Must come before the join, which would otherwise wait for a loop that does not end.
    m_Stop = true;
    m_Thread.join();
}

std::vector<CMessageBoxWatcher::CBox> CMessageBoxWatcher::Boxes() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Boxes;
}

void CMessageBoxWatcher::Watch()
{
    while (!m_Stop)
    {
        EnumWindows(CloseBox, reinterpret_cast<LPARAM>(this));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

BOOL CALLBACK CMessageBoxWatcher::CloseBox(HWND window, LPARAM context)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[32] = {};
    GetClassNameA(window, className, sizeof(className));
    if (process != GetCurrentProcessId() || strcmp(className, "#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    CBox box;
    char text[4096] = {};
    GetWindowTextA(window, text, sizeof(text));
    box.caption = text;
    text[0] = 0;
    GetDlgItemTextA(window, 0xFFFF, text, sizeof(text)); // the static text control of a message box
    box.text = text;
    auto* watcher = reinterpret_cast<CMessageBoxWatcher*>(context);
    // Called before the mutex is taken, so the callback may itself call Boxes without a deadlock.
    if (watcher->m_OnBox)
        watcher->m_OnBox(box);
    {
        std::lock_guard<std::mutex> lock(watcher->m_Mutex);
        watcher->m_Boxes.push_back(box);
    }
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    // Hidden at once, so the next pass does not read it again while it closes.
    ShowWindow(window, SW_HIDE);
    return TRUE;
}
