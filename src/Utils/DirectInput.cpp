/*
 * Creates the system mouse device on the first call of GetDirectInput and hands every caller the
 * same record; a failed attempt is kept too, and device then stays null.
 */
#include "Utils/DirectInput.h"

#include "Utils/Log.h"

HINSTANCE g_ModuleInstance = nullptr;

namespace {

IDirectInput8A* g_DirectInput = nullptr;

DirectInputMouse CreateMouse()
{
    DirectInputMouse mouse;
    HINSTANCE instance = g_ModuleInstance ? g_ModuleInstance : GetModuleHandleA(nullptr);
    if (FAILED(DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                  reinterpret_cast<void**>(&g_DirectInput), nullptr)))
    {
        g_DirectInput = nullptr;
        CLog::Print(&g_MainLog, "Failed to create DirectInput8\n");
        return mouse;
    }
    if (FAILED(g_DirectInput->CreateDevice(GUID_SysMouse, &mouse.device, nullptr)))
    {
        mouse.device = nullptr;
        return mouse;
    }
    mouse.device->SetDataFormat(&c_dfDIMouse);
    return mouse;
}

} // namespace

DirectInputMouse* GetDirectInput()
{
    // The initialiser runs once, so g_ModuleInstance has an effect only when it is set before the
    // first call.
    static DirectInputMouse mouse = CreateMouse();
    return &mouse;
}
