// The preview: a child window that covers the client area of the window Windows gives (the
// small monitor of the display settings) with the stored forest picture, stretched to fit, until
// that window is destroyed or, checked on a timer, no longer exists. One per process; the picture
// is decoded once and released with the object. Main thread only.
#pragma once

#include "WindowLayer.h"

#include <olectl.h>

class CPreviewWnd : public CWindowImpl<CPreviewWnd, CWindow, CWinTraits<WS_CHILD | WS_VISIBLE>>
{
public:
    CPreviewWnd() = default;
    ~CPreviewWnd() override;
    CPreviewWnd(const CPreviewWnd&) = delete;
    CPreviewWnd& operator=(const CPreviewWnd&) = delete;

    BEGIN_MSG_MAP(CPreviewWnd)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    END_MSG_MAP()

    // Decodes the "JPEGFILE" resource 150 of the program; false (the window paints nothing but
    // its background) when any step fails.
    bool LoadPicture();

private:
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);

    IPicture* m_Picture = nullptr; // null until decoded
    OLE_XSIZE_HIMETRIC m_Width = 0;  // the picture's size in 0.01 mm
    OLE_YSIZE_HIMETRIC m_Height = 0;
};

// The preview mode: a CPreviewWnd inside parent until parent is gone; returns the exit code.
int RunPreview(HWND parent);
