// The shell's dialogs under test: each runs modally on a thread of its own, as the shell's one
// thread runs it, while the test drives it with real messages from the test's thread and reads
// its controls back.
#pragma once

#include "ShellTestSupport.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

// Drives a dialog that runs modally on its own thread, as the shell's one thread runs it.
class CDialogDriver
{
public:
    explicit CDialogDriver(HWND dialog) : m_Dialog(dialog) {}

    HWND Control(int id) const { return GetDlgItem(m_Dialog, id); }
    void Click(int id) const { SendMessageA(Control(id), BM_CLICK, 0, 0); }
    void Slide(int id, int position) const
    {
        SendMessageA(Control(id), TBM_SETPOS, TRUE, position);
        SendMessageA(m_Dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                     reinterpret_cast<LPARAM>(Control(id)));
    }
    void Choose(int id, int item) const
    {
        SendMessageA(Control(id), CB_SETCURSEL, item, 0);
        SendMessageA(m_Dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(Control(id)));
    }
    bool Checked(int id) const { return SendMessageA(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
    int Position(int id) const { return static_cast<int>(SendMessageA(Control(id), TBM_GETPOS, 0, 0)); }
    std::string Text(int id) const { return WindowText(Control(id)); }
    int Selected(int id) const { return static_cast<int>(SendMessageA(Control(id), CB_GETCURSEL, 0, 0)); }
    std::wstring ItemText(int id, int item) const
    {
        wchar_t text[256] = {};
        SendMessageW(Control(id), CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text));
        return text;
    }
    int ItemCount(int id) const { return static_cast<int>(SendMessageA(Control(id), CB_GETCOUNT, 0, 0)); }
    std::string Caption() const { return WindowText(m_Dialog); }
    HWND Window() const { return m_Dialog; }

private:
    HWND m_Dialog;
};

// One dialog of type T, made with the arguments and run modally without owner on a thread of
// its own.
template <class T>
class CModalDialogRun
{
public:
    template <class... Arguments>
    explicit CModalDialogRun(Arguments&&... arguments)
        : m_Dialog(std::make_unique<T>(std::forward<Arguments>(arguments)...))
    {
        m_Thread = CreateThread(nullptr, 0, Run, m_Dialog.get(), 0, &m_ThreadId);
    }
    ~CModalDialogRun()
    {
        if (WaitForSingleObject(m_Thread, 0) == WAIT_TIMEOUT)
        {
            if (const HWND window = Window(0))
                PostMessageA(window, WM_CLOSE, 0, 0);
        }
        EXPECT_TRUE(Ended(20000)) << "the dialog did not close";
        CloseHandle(m_Thread);
    }

    // The dialog window once it is shown; null when it does not come.
    HWND Window(DWORD milliseconds = 20000) const
    {
        const DWORD end = GetTickCount() + milliseconds;
        do
        {
            HWND found = nullptr;
            EnumThreadWindows(m_ThreadId, FindDialog, reinterpret_cast<LPARAM>(&found));
            if (found && IsWindowVisible(found))
                return found;
            PumpMessages(20);
        } while (static_cast<LONG>(end - GetTickCount()) > 0);
        return nullptr;
    }
    // Another window of the dialog's thread, such as a message box it owns.
    HWND OwnedBox(HWND dialog, DWORD milliseconds = 20000) const
    {
        const DWORD end = GetTickCount() + milliseconds;
        do
        {
            std::pair<HWND, HWND> search(dialog, nullptr);
            EnumThreadWindows(m_ThreadId, FindOwned, reinterpret_cast<LPARAM>(&search));
            if (search.second)
                return search.second;
            PumpMessages(20);
        } while (static_cast<LONG>(end - GetTickCount()) > 0);
        return nullptr;
    }
    bool Ended(DWORD milliseconds)
    {
        const DWORD end = GetTickCount() + milliseconds;
        while (WaitForSingleObject(m_Thread, 0) == WAIT_TIMEOUT && static_cast<LONG>(end - GetTickCount()) > 0)
            PumpMessages(20);
        return WaitForSingleObject(m_Thread, 0) == WAIT_OBJECT_0;
    }
    T& Dialog() { return *m_Dialog; }

private:
    static DWORD WINAPI Run(void* dialog)
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        static_cast<T*>(dialog)->DoModal(nullptr, 0);
        CoUninitialize();
        return 0;
    }
    static BOOL CALLBACK FindDialog(HWND window, LPARAM found)
    {
        char name[64] = {};
        GetClassNameA(window, name, sizeof(name));
        if (lstrcmpA(name, "#32770") != 0 || GetWindow(window, GW_OWNER))
            return TRUE;
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    static BOOL CALLBACK FindOwned(HWND window, LPARAM context)
    {
        auto& search = *reinterpret_cast<std::pair<HWND, HWND>*>(context);
        if (GetWindow(window, GW_OWNER) != search.first || !IsWindowVisible(window))
            return TRUE;
        search.second = window;
        return FALSE;
    }

    std::unique_ptr<T> m_Dialog;
    HANDLE m_Thread = nullptr;
    DWORD m_ThreadId = 0;
};

