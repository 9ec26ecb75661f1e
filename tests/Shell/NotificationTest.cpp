// The reload message after a save: posted to the renderer's window where it is, a top-level
// window or a child beside the desktop's icon list, and broadcast when there is none. The test's
// own windows of the renderer's class stand in for the renderer.
#include "RendererNotification.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Counts the reload messages each window of this thread receives.
std::map<HWND, int> g_Received;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Registering the same string gives the same id throughout the session, so this matches the id
    // a sender gets by registering that name; the static keeps it to one call.
    static const UINT reload = RegisterWindowMessageA(kReloadSettingsMessage);
    // A reload message with any nonzero parameter is not counted, so the tests also check that
    // both are zero.
    if (message == reload && wParam == 0 && lParam == 0)
        ++g_Received[window];
    return DefWindowProcA(window, message, wParam, lParam);
}

// SetUp calls this before each test. From the second test on, registration fails because the class
// exists, and the result is ignored: the first registration already has CountingProc.
void RegisterClassNamed(const char* name)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
}

HWND Make(const char* className, HWND parent = nullptr)
{
    // Without a parent the window is a top-level popup, which a broadcast reaches; with one it is
    // a child, which a broadcast passes by.
    return CreateWindowExA(0, className, "", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, nullptr, nullptr,
                           nullptr);
}

class RendererNotification : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {kRendererWindowClass, "SHELLDLL_DefView", "SysListView32", "Test Listener"})
            RegisterClassNamed(name);
        g_Received.clear();
    }
    void TearDown() override
    {
        // Destroying a window destroys its children too, so only top-level windows go through
        // Keep. A renderer window left over would break the test that expects none.
        for (HWND window : m_Windows)
            DestroyWindow(window);
    }
    HWND Keep(HWND window)
    {
        m_Windows.push_back(window);
        return window;
    }

    std::vector<HWND> m_Windows;
};
} // namespace

TEST_F(RendererNotification, GoesToTheTopLevelRendererWindow)
{
    const HWND renderer = Keep(Make(kRendererWindowClass));
    const HWND listener = Keep(Make("Test Listener"));
    HWND progman, defView, listView, found;
    FindRendererWindow(progman, defView, listView, found);
    EXPECT_EQ(renderer, found);
    NotifyRendererSettingsChanged();
    // The posted message waits in this thread's queue, so the counts stay 0 until it is pumped.
    PumpMessages(200);
    EXPECT_EQ(1, g_Received[renderer]);
    EXPECT_EQ(0, g_Received[listener]) << "not broadcast";
}

TEST_F(RendererNotification, GoesToTheWallpaperChildBesideTheIconList)
{
    const HWND desktop = Keep(Make("Test Listener"));
    const HWND defView = Make("SHELLDLL_DefView", desktop);
    const HWND listView = Make("SysListView32", defView);
    // The renderer's parent is a second top-level window, so searching below the icon list's own
    // parent would not find it.
    const HWND worker = Keep(Make("Test Listener"));
    const HWND renderer = Make(kRendererWindowClass, worker);
    HWND progman, foundDefView, foundListView, found;
    FindRendererWindow(progman, foundDefView, foundListView, found);
    EXPECT_EQ(defView, foundDefView);
    EXPECT_EQ(listView, foundListView);
    EXPECT_EQ(renderer, found);
    // The test makes no such window, so both sides may be null.
    EXPECT_EQ(FindWindowA("Progman", nullptr), progman);
    NotifyRendererSettingsChanged();
    PumpMessages(200);
    EXPECT_EQ(1, g_Received[renderer]);
    EXPECT_EQ(0, g_Received[desktop]);
}

TEST_F(RendererNotification, IsBroadcastWithoutARenderer)
{
    const HWND listener = Keep(Make("Test Listener"));
    HWND progman, defView, listView, found;
    FindRendererWindow(progman, defView, listView, found);
    EXPECT_EQ(nullptr, found);
    NotifyRendererSettingsChanged();
    PumpMessages(200);
    EXPECT_EQ(1, g_Received[listener]);
}
