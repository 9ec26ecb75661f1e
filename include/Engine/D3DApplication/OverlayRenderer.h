// The overlay output of the wallpaper mode: a flipping DirectDraw overlay in a packed YUV format
// ("UYVY", else "YUY2") that the display shows wherever the desktop has the key colour. Each
// frame arrives as 32-bit B, G, R, X pixels read back from the device, either still RGB
// (converted here with integer arithmetic) or already YUV from the overlay shader (Y in red, V in
// green, U in blue), and is packed two pixels to a 32-bit word. Main thread only.
#pragma once

#include <windows.h>

#include <ddraw.h>

#include <cstdint>

// Byte order of one packed pair of pixels in the overlay's format.
enum class YuvOrder
{
    Uyvy, // U, Y0, V, Y1
    Yuy2, // Y0, U, Y1, V
};

// Packs `height` rows of `width` 32-bit pixels (rows tightly packed) into rows of `pitch` bytes:
// width / 2 words per row, the odd last pixel of an odd width left out.
void PackYuvRows(const uint8_t* pixels, int width, int height, bool inputIsYuv, YuvOrder order,
                 uint8_t* target, long pitch);

// A renderer that shows the frames on the desktop.
class DesktopRenderer
{
public:
    virtual ~DesktopRenderer() = default;
    virtual HRESULT CopyFrame(const void* bits) = 0;
    virtual HRESULT Show(uint32_t keyColour) = 0;
    virtual bool IsInitialised() = 0;
    virtual void SetInputIsYuv(bool inputIsYuv) = 0;
};

class OverlayRenderer : public DesktopRenderer
{
public:
    ~OverlayRenderer() override { Release(); }

    HRESULT CopyFrame(const void* bits) override;
    HRESULT Show(uint32_t keyColour) override;
    bool IsInitialised() override { return m_Initialised; }
    void SetInputIsYuv(bool inputIsYuv) override { m_InputIsYuv = inputIsYuv; }

    HRESULT InitDirectDraw(int width, int height);
    HRESULT CreateOverlaySurface();
    HRESULT ConvertAndCopyFrame(const void* bits);
    HRESULT CopyYuvFrame(const void* bits);
    void Release();

    YuvOrder Order() const
    {
        return m_PixelFormat.dwFourCC == MAKEFOURCC('Y', 'U', 'Y', '2') ? YuvOrder::Yuy2 : YuvOrder::Uyvy;
    }

    bool m_Initialised = false;
    bool m_InputIsYuv = false;
    int32_t m_SourceWidth = 0;
    int32_t m_SourceHeight = 0;
    int32_t m_FullScreenWidth = 0;
    int32_t m_FullScreenHeight = 0;
    struct
    {
        bool overlay, stretch, sourceKey, destinationKey, overlayFourCC, overlayCannotClip;
        float minimumStretch, maximumStretch;
        bool alignSourceBoundary, alignSourceSize, alignDestinationBoundary, alignDestinationSize;
        DWORD destinationSizeAlignment;
    } m_Caps = {};
    DDPIXELFORMAT m_PixelFormat = {};
    IDirectDraw7* m_DirectDraw = nullptr;
    IDirectDrawSurface7* m_Primary = nullptr;
    IDirectDrawSurface7* m_Overlay = nullptr;
    IDirectDrawSurface7* m_BackBuffer = nullptr;
    float m_Scale = 1.0f;
    uint32_t m_KeyColour = 0;

private:
    // Restores lost surfaces (showing the overlay again), locks the back buffer, packs, flips.
    HRESULT PackIntoOverlay(const void* bits, bool inputIsYuv);
};
