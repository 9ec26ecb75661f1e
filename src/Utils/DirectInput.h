// The process-wide DirectInput system mouse. Created on the first request and kept until the
// process ends; the free-fly camera reads relative movement from it and keeps running totals in
// the record. No cooperative level is set: the device is only read while the window has focus.
// Threading: main thread only.
#pragma once

#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>

#include <cstdint>

struct DirectInputMouse
{
    IDirectInputDevice8A* device = nullptr; // none when DirectInput or the mouse is missing
    int32_t x = 0;                          // running totals of the relative movement
    int32_t y = 0;
    int32_t wheel = 0;
};

// The module instance DirectInput is created for; the application sets it at start-up, before
// that the program's own module is used.
extern HINSTANCE g_ModuleInstance;

DirectInputMouse* GetDirectInput();
