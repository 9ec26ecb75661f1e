// Reads and closes the message boxes of this process: a thread looks for them every 20 ms,
// keeps the caption and text of each and presses its default button. Under Wine a box waits for
// ever, so code that shows one can only be tested with a watcher running.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CMessageBoxWatcher
{
public:
    struct CBox
    {
        std::string caption;
        std::string text;
    };

    CMessageBoxWatcher();
    ~CMessageBoxWatcher();
    CMessageBoxWatcher(const CMessageBoxWatcher&) = delete;
    CMessageBoxWatcher& operator=(const CMessageBoxWatcher&) = delete;

    std::vector<CBox> Boxes() const;
    // Called from the watcher thread for every box, before it is closed (for example to print it).
    void (*m_OnBox)(const CBox& box) = nullptr;

private:
    void Watch();
    static BOOL CALLBACK CloseBox(HWND window, LPARAM watcher);

    mutable std::mutex m_Mutex;
    std::vector<CBox> m_Boxes;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};
