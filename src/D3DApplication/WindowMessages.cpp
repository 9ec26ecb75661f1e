// The framework's window procedure: user activity, cursor, system commands, power broadcasts
// and the close of the application.
#include "D3DApplication/D3DApplication.h"

#include "Utils/Log.h"

namespace {

// Tells a real first position from the initial 0, 0, which would otherwise make the first move
// look like user activity.
bool g_MouseSeen = false;
POINT g_LastMouse = {0, 0};

// The behind-icons window never activates and lets the mouse through to the icons.
bool HandleBehindIconsMessage(HWND window, UINT message, LPARAM lParam, LRESULT& result)
{
    switch (message)
    {
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_NCPAINT: result = 0; return true;
    // Without validation the area would stay marked as dirty and Windows would keep sending
    // WM_PAINT.
    case WM_PAINT: ValidateRect(window, nullptr); result = 0; return true;
    // The answer 1 claims that the background is erased, so no brush is painted over the
    // wallpaper.
    case WM_ERASEBKGND: result = 1; return true;
    case WM_MOUSEACTIVATE: result = MA_NOACTIVATE; return true;
    case WM_WINDOWPOSCHANGING:
        // The added flags cancel any change of the stacking order, which keeps the window behind
        // the icons.
        reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
        result = 0;
        return true;
    case WM_NCHITTEST: result = HTTRANSPARENT; return true;
    default: return false;
    }
}

} // namespace

LRESULT CALLBACK CD3DApplication::StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that arrive while no application object exists get the default handling.
    if (g_pD3DApp)
        return g_pD3DApp->HandleWindowMessage(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CD3DApplication::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_CLOSE goes on to the common clean-up below; other messages for a window behind the icons
    // never reach that switch.
    if (m_BehindIconsMode && message != WM_CLOSE)
    {
        LRESULT result = 0;
        if (HandleBehindIconsMessage(window, message, lParam, result))
            return result;
        return DefWindowProcA(window, message, wParam, lParam);
    }
    switch (message)
    {
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        OnUserActivity(window);
        break;
    case WM_MOUSEMOVE:
    {
        // The casts to short keep the sign, as coordinates can be negative: 0xFFFF means -1, not
        // 65535.
        const POINT position = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // The first move only tells where the mouse is: windows get one when they appear.
        if (g_MouseSeen && (position.x != g_LastMouse.x || position.y != g_LastMouse.y))
            OnUserActivity(window);
        g_MouseSeen = true;
        g_LastMouse = position;
        break;
    }
    case WM_SETCURSOR:
        if (m_Active && m_Ready && !m_Windowed)
        {
            if (!m_WallpaperMode && !m_CursorWhenFullscreen)
                SetCursor(nullptr);
            // TRUE ends the processing, so the default handler does not put the class cursor back.
            return TRUE;
        }
        break;
    case WM_NCHITTEST:
        if (!m_Windowed)
            return HTCLIENT;
        break;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits internally, so they are masked off: 0xF012 becomes
        // 0xF010, which is SC_MOVE.
        switch (wParam & 0xFFF0)
        {
        case SC_SIZE:
        case SC_MOVE:
        case SC_KEYMENU:
            if (!m_Windowed)
                return 1;
            break;
        case SC_MONITORPOWER:
            CLog::Print(&g_MainLog, "SC_MONITORPOWER received.\n");
            m_PowerOffCountdown = -1;
            break;
        }
        break;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND)
            return TRUE;
        if (wParam == PBT_APMRESUMESUSPEND)
        {
            OnResumeFromSuspend();
            return TRUE;
        }
        if (wParam == PBT_POWERSETTINGCHANGE)
        {
            const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
            // The GUID and the length are checked before the data is read as a DWORD, because
            // other power settings carry other data.
            if (setting && IsEqualGUID(setting->PowerSetting, GUID_MONITOR_POWER_ON) &&
                setting->DataLength >= sizeof(DWORD))
                OnMonitorPowerSetting(*reinterpret_cast<const DWORD*>(setting->Data));
        }
        break;
    case WM_CLOSE:
        // The clean-up runs while the window still exists, and the quit message that ends the loop
        // comes last.
        Cleanup();
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
