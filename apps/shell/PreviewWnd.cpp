#include "PreviewWnd.h"

#include "Utils/Failure.h"

#include "ShellModule.h"
#include "ShellResources.h"

#include <ocidl.h>

namespace
{
constexpr UINT kParentCheckMilliseconds = 500;

HWND g_PreviewParent = nullptr;

// Wine sends a child window nothing when the program that owns its parent ends without
// destroying that window: the preview also ends once its parent no longer exists.
void CALLBACK EndWhenParentIsGone(HWND, UINT, UINT_PTR, DWORD)
{
    if (!IsWindow(g_PreviewParent))
        PostQuitMessage(0);
}

// A stream over a movable copy of the resource's bytes, which frees the copy when released.
IStream* OpenResourceStream(const char* type, int id, DWORD& size)
{
    const HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
    const HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    size = resource ? SizeofResource(nullptr, resource) : 0;
    if (!bytes || size == 0)
        return nullptr;
    const HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    void* target = copy ? GlobalLock(copy) : nullptr;
    if (!target)
    {
        if (copy)
            GlobalFree(copy);
        return nullptr;
    }
    memcpy(target, bytes, size);
    GlobalUnlock(copy);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream)))
    {
        GlobalFree(copy);
        return nullptr;
    }
    return stream;
}
} // namespace

CPreviewWnd::~CPreviewWnd()
{
    SafeRelease(m_Picture);
}

bool CPreviewWnd::LoadPicture()
{
    DWORD size = 0;
    IStream* stream = OpenResourceStream(kPreviewPictureType, kPreviewPicture, size);
    if (!stream)
        return false;
    SafeRelease(m_Picture);
    const HRESULT loaded = OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                          reinterpret_cast<void**>(&m_Picture));
    SafeRelease(stream);
    if (FAILED(loaded) || !m_Picture)
    {
        m_Picture = nullptr;
        return false;
    }
    m_Width = 0;
    m_Height = 0;
    m_Picture->get_Width(&m_Width);
    m_Picture->get_Height(&m_Height);
    return true;
}

LRESULT CPreviewWnd::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(m_hWnd, &paint);
    RECT client;
    GetClientRect(&client);
    // The HIMETRIC source is read bottom-up, so the picture shows upright.
    if (m_Picture)
        m_Picture->Render(dc, 0, 0, client.right, client.bottom, 0, m_Height, m_Width, -m_Height, nullptr);
    EndPaint(m_hWnd, &paint);
    return 1;
}

LRESULT CPreviewWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL&)
{
    PostQuitMessage(0);
    return 1;
}

int RunPreview(HWND parent)
{
    static CPreviewWnd preview;
    CMessageLoop loop;
    g_Module.AddMessageLoop(&loop);
    RECT rect = {};
    GetClientRect(parent, &rect);
    AdjustWindowRect(&rect, WS_CHILD | WS_VISIBLE, FALSE);
    // A parent of 0 or a window that no longer exists fails here.
    if (!parent || !preview.Create(parent, rect, "", WS_CHILD | WS_VISIBLE, 0, 0))
    {
        g_Module.RemoveMessageLoop();
        return 0;
    }
    preview.LoadPicture();
    preview.ShowWindow(SW_SHOW);
    g_PreviewParent = parent;
    const UINT_PTR parentCheck = SetTimer(nullptr, 0, kParentCheckMilliseconds, EndWhenParentIsGone);
    loop.Run();
    KillTimer(nullptr, parentCheck);
    g_Module.RemoveMessageLoop();
    return 0;
}
