// The shell's thin window layer: a window-handle wrapper, window and dialog implementations whose
// messages go through a message map of small handlers, and the module object that keeps one
// message loop per thread. A window finds its object through a window property set from its
// creation parameter (no code thunks) and removed at WM_NCDESTROY, after which OnFinalMessage
// runs. Windows and dialogs belong to the thread that made them; only the loop map is locked.
#pragma once

#include <windows.h>

#include <map>

// Message maps: BEGIN_MSG_MAP ... END_MSG_MAP make ProcessWindowMessage, which is FALSE for a map
// id other than 0 and for every message no entry handles. A handler may clear bHandled to let the
// message fall through to the next entry and the default processing.
#define BEGIN_MSG_MAP(theClass)                                                                   \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                              DWORD dwMsgMapID = 0) override                                      \
    {                                                                                             \
        BOOL bHandled = TRUE;                                                                     \
        (void)hWnd, (void)uMsg, (void)wParam, (void)lParam, (void)lResult, (void)bHandled;        \
        if (dwMsgMapID != 0)                                                                      \
            return FALSE;

#define MESSAGE_HANDLER(msg, func)                                                                \
    if (uMsg == (msg))                                                                            \
    {                                                                                             \
        bHandled = TRUE;                                                                          \
        lResult = func(uMsg, wParam, lParam, bHandled);                                           \
        if (bHandled)                                                                             \
            return TRUE;                                                                          \
    }

#define COMMAND_HANDLER(id, code, func)                                                           \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (code))                 \
    {                                                                                             \
        bHandled = TRUE;                                                                          \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
        if (bHandled)                                                                             \
            return TRUE;                                                                          \
    }

// For a command that needs nothing of the message: func() runs and the result is 0.
#define COMMAND_CALL(id, code, func)                                                              \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id) && HIWORD(wParam) == (code))                 \
    {                                                                                             \
        func();                                                                                   \
        lResult = 0;                                                                              \
        return TRUE;                                                                              \
    }

#define NOTIFY_HANDLER(id, cd, func)                                                              \
    if (uMsg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->idFrom == (id) &&           \
        reinterpret_cast<const NMHDR*>(lParam)->code == static_cast<UINT>(cd))                    \
    {                                                                                             \
        bHandled = TRUE;                                                                          \
        lResult = func(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled);     \
        if (bHandled)                                                                             \
            return TRUE;                                                                          \
    }

#define END_MSG_MAP()                                                                             \
    return FALSE;                                                                                 \
    }

class CWindow
{
public:
    explicit CWindow(HWND window = nullptr) : m_hWnd(window) {}

    operator HWND() const { return m_hWnd; }

    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL DestroyWindow() { return ::DestroyWindow(m_hWnd); }
    BOOL GetClientRect(RECT* rect) const { return ::GetClientRect(m_hWnd, rect); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    BOOL SetWindowText(const char* text) { return ::SetWindowTextA(m_hWnd, text); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }

    HWND m_hWnd;
};

template <DWORD style, DWORD exStyle = 0>
struct CWinTraits
{
    static DWORD GetWndStyle(DWORD wanted) { return wanted ? wanted : style; }
    static DWORD GetWndExStyle(DWORD wanted) { return wanted ? wanted : exStyle; }
};

// What every window and dialog of the layer answers to.
class CMessageMap
{
public:
    virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId = 0) = 0;

protected:
    ~CMessageMap() = default;
};

namespace WindowLayer
{
// The window property that holds a window's object.
constexpr char kObjectProperty[] = "DuskmereWindowObject";

template <class T>
T* ObjectOf(HWND window)
{
    return static_cast<T*>(GetPropA(window, kObjectProperty));
}

// Links the object and the window at the first message that carries the creation parameter.
template <class T>
T* Attach(HWND window, void* object)
{
    T* attached = static_cast<T*>(object);
    attached->m_hWnd = window;
    SetPropA(window, kObjectProperty, attached);
    return attached;
}

// At WM_NCDESTROY the window lets go of its object; the object hears of it last.
template <class T>
void Detach(T* object, HWND window)
{
    RemovePropA(window, kObjectProperty);
    object->m_hWnd = nullptr;
    object->OnFinalMessage(window);
}
} // namespace WindowLayer

template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap
{
public:
    virtual ~CWindowImplRoot() = default;
    virtual void OnFinalMessage(HWND) {}
};

template <class T, class TBase = CWindow, class TWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE>>
class CWindowImpl : public CWindowImplRoot<TBase>
{
public:
    // The class is registered at the first call for T; the window's object is this one.
    HWND Create(HWND parent, RECT rect, const char* name = nullptr, DWORD style = 0, DWORD exStyle = 0,
                UINT id = 0)
    {
        const char* windowClass = RegisterOnce();
        if (!windowClass)
            return nullptr;
        return CreateWindowExA(TWinTraits::GetWndExStyle(exStyle), windowClass, name ? name : "",
                               TWinTraits::GetWndStyle(style), rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                               GetModuleHandleA(nullptr), static_cast<T*>(this));
    }

private:
    // The class name, generated unique per implementation class and process; null when the
    // class cannot be registered.
    static const char* RegisterOnce()
    {
        static char name[64];
        static const bool registered = [] {
            wsprintfA(name, "Duskmere:%08lX", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(&WindowProc)));
            WNDCLASSEXA windowClass = {};
            windowClass.cbSize = sizeof(windowClass);
            windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
            windowClass.lpfnWndProc = WindowProc;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
            windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
            windowClass.lpszClassName = name;
            return RegisterClassExA(&windowClass) != 0;
        }();
        return registered ? name : nullptr;
    }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        T* object = WindowLayer::ObjectOf<T>(window);
        if (!object && message == WM_NCCREATE)
            object = WindowLayer::Attach<T>(window, reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        if (!object)
            return DefWindowProcA(window, message, wParam, lParam);
        LRESULT result = 0;
        if (!object->ProcessWindowMessage(window, message, wParam, lParam, result, 0))
            result = DefWindowProcA(window, message, wParam, lParam);
        if (message == WM_NCDESTROY)
            WindowLayer::Detach(object, window);
        return result;
    }
};

// A modal dialog on the template T::IDD of the program's resources.
template <class T, class TBase = CWindow>
class CDialogImpl : public CWindowImplRoot<TBase>
{
public:
    // The value given to EndDialog, or -1 when the dialog could not be made. initParam reaches
    // WM_INITDIALOG as its lParam.
    INT_PTR DoModal(HWND parent = GetActiveWindow(), LPARAM initParam = 0)
    {
        m_InitParam = initParam;
        return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(T::IDD), parent, DialogProc,
                               reinterpret_cast<LPARAM>(static_cast<T*>(this)));
    }
    BOOL EndDialog(INT_PTR result) { return ::EndDialog(this->m_hWnd, result); }

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        T* object = WindowLayer::ObjectOf<T>(window);
        if (!object && message == WM_INITDIALOG)
        {
            object = WindowLayer::Attach<T>(window, reinterpret_cast<void*>(lParam));
            lParam = object->m_InitParam;
        }
        if (!object)
            return FALSE;
        LRESULT result = 0;
        const BOOL handled = object->ProcessWindowMessage(window, message, wParam, lParam, result, 0);
        if (message == WM_NCDESTROY)
            WindowLayer::Detach(object, window);
        if (!handled)
            return FALSE;
        if (message == WM_INITDIALOG)
            return static_cast<INT_PTR>(result); // TRUE: the system sets the focus
        SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
        return TRUE;
    }

    LPARAM m_InitParam = 0;
};

class CMessageLoop
{
public:
    virtual ~CMessageLoop() = default;

    // Until WM_QUIT: idle processing while no message waits, then one message translated and
    // dispatched. Returns the quit message's code.
    int Run()
    {
        MSG message;
        for (;;)
        {
            while (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && OnIdle())
            {
            }
            const BOOL got = GetMessageA(&message, nullptr, 0, 0);
            if (got == -1)
                continue;
            if (!got)
                return static_cast<int>(message.wParam);
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // True while there is more idle work; there is none by default.
    virtual bool OnIdle() { return false; }
};

// The process's module: its instance handle and one message loop per thread id.
class CAppModule
{
public:
    CAppModule() { InitializeCriticalSection(&m_Lock); }
    ~CAppModule() { DeleteCriticalSection(&m_Lock); }
    CAppModule(const CAppModule&) = delete;
    CAppModule& operator=(const CAppModule&) = delete;

    HRESULT Init(HINSTANCE instance)
    {
        m_Instance = instance;
        return S_OK;
    }
    void Term()
    {
        EnterCriticalSection(&m_Lock);
        m_Loops.clear();
        LeaveCriticalSection(&m_Lock);
    }
    HINSTANCE GetModuleInstance() const { return m_Instance; }

    bool AddMessageLoop(CMessageLoop* loop)
    {
        EnterCriticalSection(&m_Lock);
        const bool added = m_Loops.emplace(GetCurrentThreadId(), loop).second;
        LeaveCriticalSection(&m_Lock);
        return added;
    }
    void RemoveMessageLoop()
    {
        EnterCriticalSection(&m_Lock);
        m_Loops.erase(GetCurrentThreadId());
        LeaveCriticalSection(&m_Lock);
    }
    CMessageLoop* GetMessageLoop(DWORD threadId = GetCurrentThreadId())
    {
        EnterCriticalSection(&m_Lock);
        const auto found = m_Loops.find(threadId);
        CMessageLoop* loop = found == m_Loops.end() ? nullptr : found->second;
        LeaveCriticalSection(&m_Lock);
        return loop;
    }

private:
    CRITICAL_SECTION m_Lock;
    std::map<DWORD, CMessageLoop*> m_Loops;
    HINSTANCE m_Instance = nullptr;
};
