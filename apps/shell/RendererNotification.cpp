/*
 * Walks the open windows to find the renderer and posts it a registered message. EnumWindows hands
 * top-level windows to VisitTopLevel, which has VisitChild go through the descendants of those
 * that are not the renderer's. Both write into one Search on the caller's stack and stop early
 * once the handles are known.
 */
#include "RendererNotification.h"

namespace
{
struct Search
{
    HWND defView = nullptr;
    HWND listView = nullptr;
    HWND renderer = nullptr;
};

bool HasClass(HWND window, const char* name)
{
    char className[1024];
    return window && GetClassNameA(window, className, sizeof(className)) > 0 && lstrcmpA(className, name) == 0;
}

BOOL CALLBACK VisitChild(HWND child, LPARAM context)
{
    Search& search = *reinterpret_cast<Search*>(context);
    if (HasClass(child, "SysListView32"))
    {
        const HWND parent = GetParent(child);
        if (HasClass(parent, "SHELLDLL_DefView"))
        {
            search.defView = parent;
            search.listView = child;
            // FALSE ends only this window's child enumeration; VisitTopLevel then tests the
            // handles again to end the outer one.
            return !search.renderer;
        }
    }
    else if (HasClass(child, kRendererWindowClass))
    {
        search.renderer = child;
        return !search.listView;
    }
    return TRUE;
}

BOOL CALLBACK VisitTopLevel(HWND window, LPARAM context)
{
    Search& search = *reinterpret_cast<Search*>(context);
    if (HasClass(window, kRendererWindowClass))
    {
        search.renderer = window;
        return !(search.defView && search.listView);
    }
    EnumChildWindows(window, VisitChild, context);
    return !(search.defView && search.listView && search.renderer);
}
} // namespace

void FindRendererWindow(HWND& progman, HWND& defView, HWND& listView, HWND& renderer)
{
    progman = FindWindowA("Progman", nullptr);
    Search search;
    EnumWindows(VisitTopLevel, reinterpret_cast<LPARAM>(&search));
    defView = search.defView;
    listView = search.listView;
    renderer = search.renderer;
}

void NotifyRendererSettingsChanged()
{
    HWND progman, defView, listView, renderer;
    FindRendererWindow(progman, defView, listView, renderer);
    // Registering the same string gives every program in the session the same number, so the
    // message works across processes.
    const UINT message = RegisterWindowMessageA(kReloadSettingsMessage);
    PostMessageA(renderer ? renderer : HWND_BROADCAST, message, 0, 0);
}
