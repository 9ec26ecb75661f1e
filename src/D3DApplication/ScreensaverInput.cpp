// The screensaver's side of the window procedure: keys, buttons and mouse movement close it
// (except hot keys, the free-fly camera's keys and Print Screen), the hot keys and their help
// as on-screen messages, the reload-settings message, the exit event of a newer instance, and
// the debug and tuning-panel keys a scene class may route.
#include "D3DApplication/OnScreenMessages.h"
#include "D3DApplication/ScreensaverApp.h"

#include "Scene/Camera.h"
#include "Scene/ControlledCamera.h"
#include "Sound/MusicPlayer.h"
#include "Sound/SoundObject.h"
#include "Utils/Log.h"

#include <cmath>

namespace
{

// GetKeyState sets the top bit while a key is down, and the mask includes that bit. The low toggle
// bit is left out, so an earlier press doesn't count.
bool IsControlHeld()
{
    const SHORT held = static_cast<SHORT>(0xF000);
    return (GetKeyState(VK_LCONTROL) & held) != 0 || (GetKeyState(VK_RCONTROL) & held) != 0;
}

// What ShowHotKeyHelp remembers between presses of F1: when the list was last started and the
// timing it ended with.
struct CHelpState
{
    CLocalTimer clock{GetGlobalTimer()};
    // True only until the first showing, which would otherwise have to wait for the clock to pass
    // 7 seconds.
    bool mayStart = true;
    float lastDelay = 0;
    float lastShowTime = 7.0f;
};

CHelpState& HelpState()
{
    static CHelpState* state = new CHelpState(); // kept until exit
    return *state;
}

} // namespace

// Marks the run inactive at once but posts WM_CLOSE, so the window closes from the message loop
// and not inside the handler that asked for it.
void CScreensaverApp::RequestClose(HWND window)
{
    m_Active = 0;
    PostMessageA(window, WM_CLOSE, 0, 0);
}

// Messages pass through in stages: loading, the wallpaper and tray handlers, the switch, the
// settings reload, then the base class. What OnKeyDown and OnMouseMove return is dropped here, so
// the base class sees those messages as well.
LRESULT CScreensaverApp::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_pd3dDevice)
        return DefWindowProcA(window, message, wParam, lParam);
    // One sent rather than posted reaches this procedure from the loading screen's message pump.
    if (m_Loading && (message == WM_CLOSE || message == WM_DESTROY))
        EndWhileLoading();
    if (m_WallpaperMode && m_DesktopOutputActive &&
        (HandleWallpaperMessage(message, wParam) == kMessageConsumed ||
         OnTrayMessage(window, message, wParam, lParam) == kMessageConsumed))
        return 0;
    if (m_BehindIconsMode)
    {
        if (message == WM_DESTROY)
            RequestClose(window);
    }
    else
        switch (message)
        {
        case WM_DESTROY:
            // A WM_CLOSE posted to a destroyed window is lost: the end of the main window cleans
            // up and ends the run loop itself (a second cleanup does nothing).
            m_Active = 0;
            if (window == m_MainWindow)
            {
                Cleanup();
                PostQuitMessage(0);
            }
            else
                PostMessageA(window, WM_CLOSE, 0, 0);
            break;
        case WM_ACTIVATEAPP:
            // A zero wParam means another application is taking over, which ends the screensaver
            // unless it runs as the desktop wallpaper.
            if (wParam == 0 && !(m_WallpaperMode && m_DesktopOutputActive))
            {
                char title[2048] = {};
                HWND foreground = GetForegroundWindow();
                if (foreground && GetWindowTextA(foreground, title, 2047) > 0)
                    CLog::Print(&g_MainLog, "WM_ACTIVATE received. New foreground window: %s\n", title);
                RequestClose(window);
            }
            break;
        case WM_SETCURSOR:
            if (!m_WallpaperMode && !m_CursorWhenFullscreen && !m_Windowed)
                SetCursor(nullptr);
            // TRUE ends cursor processing here; the default handling would bring the window's own
            // cursor back.
            return TRUE;
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (!m_WallpaperMode)
                OnKeyDown(window, message, wParam, lParam);
            break;
        case WM_SYSCOMMAND:
            // Swallowed so that Windows neither closes this window from its system menu nor starts
            // a screensaver over it. RequestClose is unaffected, as it posts WM_CLOSE directly.
            if (wParam == SC_CLOSE || wParam == SC_SCREENSAVE)
                return 0;
            break;
        case WM_MOUSEMOVE:
            if (!m_WallpaperMode)
                OnMouseMove(window, WM_MOUSEMOVE, wParam, lParam);
            break;
        case WM_USER:
            OnUserMessage(window, WM_USER, wParam, lParam);
            break;
        }
    // The test for 0 matters: WM_NULL is message 0 and would otherwise trigger a reload while no
    // message number is set.
    if (m_ReloadSettingsMessage != 0 && message == m_ReloadSettingsMessage)
    {
        // The dialog may have saved a new autostart choice: the end of the run writes this one.
        ReadSettings();
        ReadAutostart();
    }
    return CD3DApplication::HandleWindowMessage(window, message, wParam, lParam);
}

bool CScreensaverApp::OnKeyDown(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    // A hot key must match in both key and message, so a mouse click can't trigger one registered
    // for WM_KEYDOWN. An action returning false lets the key fall through to closing, as S does.
    // With Ctrl held the hot keys are skipped.
    if (!IsControlHeld())
        for (HotKey& hotKey : m_HotKeys)
            if (static_cast<WPARAM>(hotKey.key) == wParam && static_cast<UINT>(hotKey.message) == message &&
                hotKey.action(hotKey.userValue))
                return true;
    // The free-fly camera by what it is: a scene camera may carry its name.
    auto* freeFly = dynamic_cast<CControlledCamera*>(m_pMainScene ? m_pMainScene->m_CurrentCamera : nullptr);
    if (freeFly && freeFly->IsKeyHandled(static_cast<uint32_t>(wParam)))
        return true;
    // Input before the first frame is ignored, so a key pressed while loading doesn't end the run.
    if (!m_FrameDrawn)
        return true;
    if (wParam == VK_SNAPSHOT)
        return false;
    if (!(m_WallpaperMode && m_DesktopOutputActive))
        RequestClose(window);
    return false;
}

bool CScreensaverApp::OnMouseMove(HWND window, UINT, WPARAM, LPARAM lParam)
{
    if (!m_FrameDrawn)
        return true;
    if (SettingInt("DisableOnMouseActivate") != 0 || (m_WallpaperMode && m_DesktopOutputActive))
        return false;
    // The casts through int16_t keep the sign: on a monitor left of the primary one, 0xFFF6 is
    // -10, not 65526.
    const int32_t x = static_cast<int16_t>(LOWORD(lParam));
    const int32_t y = static_cast<int16_t>(HIWORD(lParam));
    // -1 means no position yet, so the first message only records one; Windows can send it without
    // real movement. Later ones are compared with that first position: after 400, 300 a repeat
    // does nothing, and 401, 300 closes.
    if (m_LastMouseX == -1)
        m_LastMouseX = x;
    if (m_LastMouseY == -1)
        m_LastMouseY = y;
    if (x != m_LastMouseX || y != m_LastMouseY)
        RequestClose(window);
    return false;
}

// The second parameter is ignored. userValue is stored as a bare pointer and never freed here, so
// what it points to must stay valid for as long as the hot key.
void CScreensaverApp::RegisterHotKey(int32_t key, int32_t, uint32_t message, const std::string& keyName,
                                     const std::string& helpText, std::function<bool(void*)> action,
                                     void* userValue)
{
    HotKey hotKey;
    hotKey.key = key;
    hotKey.message = static_cast<int32_t>(message);
    hotKey.action = std::move(action);
    hotKey.keyName = keyName;
    hotKey.helpText = helpText;
    hotKey.userValue = userValue;
    m_HotKeys.push_back(std::move(hotKey));
}

// Returning true consumes the key; false lets OnKeyDown go on, which normally closes the
// screensaver.
bool CScreensaverApp::HandleHotKey(int32_t key)
{
    switch (key)
    {
    case 0x46: // F
        if (m_FPSLocked)
            return false;
        // Makes DeleteResources write the new choice to the registry.
        m_ShowFPSChanged = true;
        m_ShowFPS = !m_ShowFPS;
        return true;
    case 0x4D: // M
        ToggleSoundsMute();
        ToggleMusicMute();
        return true;
    case 0x50: // P: the next frame drawn is saved before it is shown (the back buffer between
               // frames holds nothing defined)
        RequestScreenshot(std::string());
        return true;
    case 0x53: // S: not consumed, so the key also closes the screensaver
        m_ResetDeviceAtCleanup = true;
        m_OpenSettingsOnExit = true;
        return false;
    case 0x70: // F1
        ShowHotKeyHelp();
        return true;
    case 0x78: // F9
        return true;
    default:
        return false;
    }
}

// The first F1, or one more than 7 seconds after the last showing, lists the hot keys. One pressed
// while the list is fully visible sends it into its fade-out early, and one during a fade does
// nothing.
void CScreensaverApp::ShowHotKeyHelp()
{
    CHelpState& help = HelpState();
    OnScreenMessages& messages = OnScreenMessages::GetInstance();
    const float t = static_cast<float>(help.clock.GetTime());
    if (help.mayStart || t > 7.0f)
    {
        help.mayStart = false;
        // The layout is designed for 1024 by 768 and truncated to whole pixels. At 1920 by 1080
        // the keys start at x 69, the help texts at 106, the first line at y 140, and lines are 23
        // apart.
        const float sx = static_cast<float>(m_BackBufferDesc.Width) / 1024.0f;
        const float sy = static_cast<float>(m_BackBufferDesc.Height) / 768.0f;
        const float keyX = std::trunc(37.0f * sx);
        const float helpX = std::trunc(20.0f * sx + keyX);
        float y = std::trunc(100.0f * sy);
        const float step = std::trunc(2.0f * WidthClassFactor() + 15.0f * sy);
        auto channel = [this](const char* name)
        {
            TuningControl::CLeaf* leaf = m_TuningControl.GetLeaf(name);
            return static_cast<float>(static_cast<uint32_t>(static_cast<int64_t>(leaf->Value(0).current)) &
                                      0xFF) /
                   255.0f;
        };
        const D3DXCOLOR colour(channel("LogoColorR"), channel("LogoColorG"), channel("LogoColorB"), 1.0f);
        float delay = 0, showTime = 7.0f;
        for (const HotKey& hotKey : m_HotKeys)
        {
            if (hotKey.keyName.empty() || hotKey.helpText.empty())
                continue;
            messages.Add(hotKey.keyName, D3DXVECTOR2(keyX, y), colour, m_TextScale, delay, showTime);
            messages.Add(hotKey.helpText, D3DXVECTOR2(helpX, y), colour, m_TextScale, delay, showTime);
            y += step;
            // Each line starts a little later and gets a shorter time than the one above. After
            // six lines the stored values are a delay of 0.6 and a show time of 5.5.
            delay += 0.1f;
            showTime -= 0.25f;
        }
        help.lastDelay = delay;
        help.lastShowTime = showTime;
        help.clock.SetTime(0);
        return;
    }
    const float E = help.lastDelay, D = help.lastShowTime;
    if (t <= E + messages.m_FadeIn || t >= D + E - messages.m_FadeOut)
        return;
    // The time left until the fade-out. With E 0.6, D 5.5, both fades 0.5 and t 2.1, it is 5.5 -
    // 1.0 - 0.5 = 4.0.
    const float I = D - (t - (messages.m_FadeIn + E)) - messages.m_FadeOut;
    // Moving the start times back makes the messages that much older. This covers every message on
    // screen, not just the help lines.
    for (OnScreenMessage& message : messages.m_Messages)
        message.startTime -= I;
    // The clock jumps along, to 6.1 in that example, which is past the 5.6 limit above: another F1
    // is then ignored until 7 seconds.
    help.clock.SetTime(t + I);
}

uint32_t CScreensaverApp::GetCurrentMessageFlag()
{
    const std::vector<OnScreenMessage>& messages = OnScreenMessages::GetInstance().m_Messages;
    // The cast truncates, so any opacity below 1 gives 0, the same as an empty list. Only the
    // first message counts.
    return messages.empty() ? 0 : static_cast<uint32_t>(messages.front().opacity);
}

void CScreensaverApp::OnIdle()
{
    // A timeout of 0 polls the event without blocking the idle loop.
    if (m_ExitEvent && WaitForSingleObject(m_ExitEvent, 0) == WAIT_OBJECT_0)
        RequestClose(m_MainWindow);
    if (m_WallpaperMode)
        CheckWallpaperPause();
}

bool CScreensaverApp::HandleDebugKeys(HWND, UINT message, WPARAM key)
{
    if (message != WM_KEYDOWN || !m_pMainScene)
        return false;
    if (key == VK_F1)
    {
        const auto& objects = m_pMainScene->GetObjects();
        // Starts at the object named Camera01 and walks on to the first one of the camera kind,
        // which makes the cast valid. Without that name the loop doesn't run and the camera stays,
        // yet the key still counts as handled.
        for (auto it = objects.find("Camera01"); it != objects.end(); ++it)
            if (it->second->GetType() == kCameraKind)
            {
                m_pMainScene->m_CurrentCamera = static_cast<Camera*>(it->second);
                break;
            }
        return true;
    }
    if (key == VK_F2)
    {
        m_pMainScene->m_CurrentCamera = CControlledCamera::GetInstance(m_pMainScene->m_CurrentCamera);
        return true;
    }
    return false;
}

// While EnableControl is above 0 this claims every message, though only key presses have an
// effect.
bool CScreensaverApp::HandleTuningKeys(HWND window, UINT message, WPARAM key)
{
    if (m_TuningControl.GetLeaf("EnableControl")->Value(0).current <= 0)
        return false;
    if (message != WM_KEYDOWN)
        return true;
    if (key == VK_ESCAPE)
    {
        // Escape saves the values before asking to close, and only if some have changed.
        if (m_TuningControl.Root().HasChangedValues())
            m_TuningControl.Save("values.txt");
        RequestClose(window);
    }
    m_TuningControl.OnKey(static_cast<int>(key));
    return true;
}
