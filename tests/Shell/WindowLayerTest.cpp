// The window layer: what a message map answers, a window class registered once per
// implementation with the object found through its window, the last message, a modal dialog's
// creation parameter and result, and the module's loops per thread.
#include "ShellResources.h"
#include "ShellTestSupport.h"
#include "WindowLayer.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <thread>

namespace
{
// Most tests drive the map by calling ProcessWindowMessage directly with a null window, so the
// handlers must not use a window handle. Each handler appends its digit to calls, which shows both
// which handlers ran and in what order.
class CMapWindow : public CWindowImpl<CMapWindow>
{
public:
    // WM_USER is listed twice on purpose. Entries are tried from top to bottom, so OnUserAgain
    // runs only when OnUser leaves the message unhandled.
    BEGIN_MSG_MAP(CMapWindow)
    MESSAGE_HANDLER(WM_USER, OnUser)
    MESSAGE_HANDLER(WM_USER, OnUserAgain)
    COMMAND_HANDLER(5, BN_CLICKED, OnClicked)
    NOTIFY_HANDLER(7, NM_CLICK, OnLinkClick)
    END_MSG_MAP()

    void OnFinalMessage(HWND window) override { finalWindow = window; }

    bool passOn = false;        // OnUser lets the message fall through
    int calls = 0;              // handler calls, in order, as digits
    HWND finalWindow = nullptr; // the handle OnFinalMessage was given

private:
    LRESULT OnUser(UINT, WPARAM wParam, LPARAM, BOOL& handled)
    {
        calls = calls * 10 + 1;
        // With passOn set this gives FALSE, the search goes on, and the 99 of OnUserAgain replaces
        // the result returned here.
        handled = !passOn;
        // The answer depends on wParam, so 4 sent and 5 received shows that both the parameter and
        // the result got through.
        return static_cast<LRESULT>(wParam) + 1;
    }
    LRESULT OnUserAgain(UINT, WPARAM, LPARAM, BOOL&)
    {
        calls = calls * 10 + 2;
        return 99;
    }
    LRESULT OnClicked(WORD code, WORD id, HWND, BOOL&)
    {
        calls = calls * 10 + 3;
        // BN_CLICKED is 0, so a click on control 5 gives 0 * 1000 + 5 = 5. Swapped arguments would
        // give 5000.
        return code * 1000 + id;
    }
    LRESULT OnLinkClick(int id, NMHDR*, BOOL&)
    {
        calls = calls * 10 + 4;
        return id;
    }
};

// Has no handlers. It exists as a second implementation, whose window class must differ from that
// of CMapWindow.
class CAnotherWindow : public CWindowImpl<CAnotherWindow>
{
public:
    BEGIN_MSG_MAP(CAnotherWindow)
    END_MSG_MAP()
};

class CEndingDialog : public CDialogImpl<CEndingDialog>
{
public:
    enum
    {
        // Borrows the template of the settings dialog. Its controls do not matter here, since the
        // dialog ends during its initialisation.
        IDD = IDD_SETTINGS
    };
    BEGIN_MSG_MAP(CEndingDialog)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    END_MSG_MAP()

    LPARAM initParam = 0;

private:
    LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&)
    {
        initParam = lParam;
        // Ending the dialog inside WM_INITDIALOG closes it before it is shown, so the test needs
        // no user input.
        EndDialog(42);
        return TRUE;
    }
};

// The style lacks WS_VISIBLE, so children created with WS_VISIBLE stay off the screen too.
HWND MakeParent()
{
    return CreateTestWindow(WS_POPUP, 0, 0, 100, 100);
}
} // namespace

TEST(WindowLayer, MessageMapAnswersOnlyWhatItHandles)
{
    CMapWindow window;
    LRESULT result = 0;
    EXPECT_TRUE(window.ProcessWindowMessage(nullptr, WM_USER, 4, 0, result));
    EXPECT_EQ(5, result);
    EXPECT_EQ(1, window.calls);
    // The last argument selects a message map. The entries belong to map 0, so map 1 finds none
    // and calls stays at 1.
    EXPECT_FALSE(window.ProcessWindowMessage(nullptr, WM_USER, 4, 0, result, 1)) << "another map id";
    EXPECT_FALSE(window.ProcessWindowMessage(nullptr, WM_USER + 1, 0, 0, result));
    EXPECT_EQ(1, window.calls);

    window.passOn = true; // the next entry for the message gets it
    window.calls = 0;
    EXPECT_TRUE(window.ProcessWindowMessage(nullptr, WM_USER, 4, 0, result));
    EXPECT_EQ(12, window.calls);
    EXPECT_EQ(99, result);

    window.calls = 0;
    EXPECT_TRUE(window.ProcessWindowMessage(nullptr, WM_COMMAND, MAKEWPARAM(5, BN_CLICKED), 0, result));
    EXPECT_EQ(5, result);
    EXPECT_FALSE(window.ProcessWindowMessage(nullptr, WM_COMMAND, MAKEWPARAM(5, BN_DOUBLECLICKED), 0, result));
    EXPECT_FALSE(window.ProcessWindowMessage(nullptr, WM_COMMAND, MAKEWPARAM(6, BN_CLICKED), 0, result));
    // The entry matches on both the control id and the code. NM_CLICK is a negative constant,
    // hence the cast to the unsigned field.
    NMHDR notify = {nullptr, 7, static_cast<UINT>(NM_CLICK)};
    EXPECT_TRUE(window.ProcessWindowMessage(nullptr, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&notify), result));
    notify.code = static_cast<UINT>(NM_RETURN);
    EXPECT_FALSE(window.ProcessWindowMessage(nullptr, WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&notify), result));
    // The click adds 3 and the notification 4. The other code, the other control and NM_RETURN add
    // no digit.
    EXPECT_EQ(34, window.calls);
}

TEST(WindowLayer, WindowsOfOneImplementationShareTheirClassAndFindTheirObject)
{
    const HWND parent = MakeParent();
    CMapWindow first, second;
    CAnotherWindow other;
    // These are edges, not a size: 31 - 1 = 30 wide and 42 - 2 = 40 high.
    const RECT rect = {1, 2, 31, 42};
    ASSERT_TRUE(parent);
    ASSERT_TRUE(first.Create(parent, rect));
    ASSERT_TRUE(second.Create(parent, rect));
    ASSERT_TRUE(other.Create(parent, rect));
    // The atom identifies a registered class, so equal atoms mean that the second Create reused
    // the first registration.
    EXPECT_EQ(GetClassLongPtrA(first, GCW_ATOM), GetClassLongPtrA(second, GCW_ATOM));
    EXPECT_NE(GetClassLongPtrA(first, GCW_ATOM), GetClassLongPtrA(other, GCW_ATOM));
    // WS_POPUP is in the mask so that the comparison also fails if that style is set.
    EXPECT_EQ(static_cast<LONG>(WS_CHILD | WS_VISIBLE), GetWindowLongA(first, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_POPUP));
    EXPECT_EQ(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, GetClassLongA(first, GCL_STYLE));
    RECT placed;
    GetWindowRect(first, &placed);
    EXPECT_EQ(30, placed.right - placed.left);
    EXPECT_EQ(40, placed.bottom - placed.top);

    EXPECT_EQ(5, SendMessageA(first, WM_USER, 4, 0)) << "the message reaches the object";
    EXPECT_EQ(0, second.calls);

    // Copied now because m_hWnd is null once the window is destroyed.
    const HWND handle = first;
    DestroyWindow(first);
    EXPECT_EQ(nullptr, first.m_hWnd);
    EXPECT_EQ(handle, first.finalWindow);
    EXPECT_EQ(nullptr, second.finalWindow);
    DestroyWindow(parent); // its children go with it
    EXPECT_EQ(nullptr, second.m_hWnd);
}

TEST(WindowLayer, DialogGetsItsParameterAndReturnsItsResult)
{
    CEndingDialog dialog;
    // 1234 arrives as the lParam of WM_INITDIALOG, and 42 comes back from EndDialog.
    EXPECT_EQ(42, dialog.DoModal(nullptr, 1234));
    EXPECT_EQ(1234, dialog.initParam);
    EXPECT_EQ(nullptr, dialog.m_hWnd);
}

TEST(WindowLayer, MessageLoopEndsWithTheQuitCodeAndIsKeptPerThread)
{
    CAppModule module;
    CMessageLoop loop;
    EXPECT_TRUE(module.AddMessageLoop(&loop));
    EXPECT_FALSE(module.AddMessageLoop(&loop)) << "one loop per thread";
    EXPECT_EQ(&loop, module.GetMessageLoop());
    // Starts non-null, so the null seen later must have been written by the other thread. The join
    // makes reading it afterwards free of a race.
    CMessageLoop* seen = &loop;
    std::thread([&] { seen = module.GetMessageLoop(); }).join();
    EXPECT_EQ(nullptr, seen) << "another thread has no loop";

    // The quit request waits in this thread's queue, so Run finds it and returns instead of
    // blocking.
    PostQuitMessage(7);
    EXPECT_EQ(7, loop.Run());
    module.RemoveMessageLoop();
    EXPECT_EQ(nullptr, module.GetMessageLoop());
}
