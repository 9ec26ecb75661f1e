// Telling a running renderer (typically the wallpaper) to read its settings again: the shell
// posts "KorvaneReloadRegInfoMessage" to the renderer's "Direct3D Window", found among the
// top-level windows and inside the desktop's window hierarchy, or broadcasts it when there is
// none. Posted, never sent: the shell does not wait. No state; every call searches anew.
#pragma once

#include "D3DApplication/CrossProgramNames.h"

#include <windows.h>

// Each handle 0 when not found; a later match replaces an earlier one.
void FindRendererWindow(HWND& progman, HWND& defView, HWND& listView, HWND& renderer);

void NotifyRendererSettingsChanged();
