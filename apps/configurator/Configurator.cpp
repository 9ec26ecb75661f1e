// Configurator: opens the screensaver manager's settings and ends without waiting for it.
#include "ManagerCommand.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (!StartManager(BuildManagerCommandForThisSystem()))
        MessageBoxA(nullptr, "Can't find main file! Please reinstall manager.", "Error!", MB_ICONERROR | MB_OK);
    return 0;
}
