// A 1 x 1 colour target in the back buffer's format with a depth buffer of the device's format:
// between Begin and End the device draws there, off the visible frame, so that what a first draw
// costs (uploads, shader translation) is paid before anyone sees a frame. Its surfaces are made on
// first use, released on device loss (a CDeviceObject) and made again when next needed. Main
// thread only; Begin and End come in pairs outside any other scene.
#pragma once

#include "Graphics/DeviceObject.h"

#include <d3d9.h>

class COffscreenTarget : public CDeviceObject
{
public:
    COffscreenTarget() = default;
    ~COffscreenTarget() override;

    // Makes the target the device's, with a 1 x 1 viewport, and begins a scene; false (logged,
    // the device untouched) when the surfaces cannot be made or set.
    bool Begin(IDirect3DDevice9* device);
    // Ends the scene and puts back the render target, depth buffer and viewport.
    void End();
    void OnLostDevice() override;

private:
    bool CreateSurfaces();
    void ReleaseSaved();

    IDirect3DDevice9* m_Device = nullptr;         // of the surfaces; not owned
    IDirect3DSurface9* m_Colour = nullptr;        // owned
    IDirect3DSurface9* m_Depth = nullptr;         // owned; null when the device draws without one
    IDirect3DSurface9* m_SavedColour = nullptr;   // one reference, from Begin to End
    IDirect3DSurface9* m_SavedDepth = nullptr;    // one reference, from Begin to End
    D3DVIEWPORT9 m_SavedViewport = {};
};
