/*
 * Shows 32-bit frames on the desktop through a DirectDraw hardware overlay. InitDirectDraw makes
 * the DirectDraw object and the primary surface, then CreateOverlaySurface checks the card's
 * abilities and makes a flipping overlay in a packed YUV format. Show puts the overlay over the
 * primary wherever the desktop has the key colour. CopyFrame locks the back buffer, packs each
 * pair of pixels into four bytes and flips.
 */
#include "D3DApplication/OverlayRenderer.h"

#include "D3DApplication/SystemInfo.h"
#include "Utils/Failure.h"
#include "Utils/Log.h"

namespace
{
// Y and the pixel's halves of U and V from B, G, R: products shifted by 7, sums kept to 8 bits.
uint8_t LumaOf(const uint8_t* p)
{
    // The weights add up to 110 of 128: black gives 16 and white 25 + 129 + 63 + 16 = 233, so the
    // byte never overflows.
    return static_cast<uint8_t>(((13 * p[0]) >> 7) + ((65 * p[1]) >> 7) + (p[2] >> 2) + 16);
}
uint8_t BlueDifferenceOf(const uint8_t* p)
{
    // The weights cancel for grey, which lands on 128 or 129; pure blue gives 111 + 128 = 239.
    return static_cast<uint8_t>(((56 * p[0]) >> 7) - ((37 * p[1]) >> 7) - ((19 * p[2]) >> 7) + 128);
}
uint8_t RedDifferenceOf(const uint8_t* p)
{
    return static_cast<uint8_t>(((56 * p[2]) >> 7) - ((47 * p[1]) >> 7) - ((9 * p[0]) >> 7) + 128);
}

// Packs two pixels into four bytes: each keeps its own Y and they share U and V. An order other
// than Uyvy is written as Y, U, Y, V.
void StoreWord(uint8_t* word, YuvOrder order, uint8_t y0, uint8_t u, uint8_t y1, uint8_t v)
{
    const uint8_t uyvy[4] = {u, y0, v, y1};
    const uint8_t yuy2[4] = {y0, u, y1, v};
    const uint8_t* bytes = order == YuvOrder::Uyvy ? uyvy : yuy2;
    for (int i = 0; i < 4; ++i)
        word[i] = bytes[i];
}

// Averages U and V over the pair in int, so the sum cannot overflow: 100 and 103 give 101.
void PackPair(const uint8_t* first, const uint8_t* second, bool inputIsYuv, YuvOrder order, uint8_t* word)
{
    if (inputIsYuv) // B = U, G = V, R = Y
        StoreWord(word, order, first[2], static_cast<uint8_t>((first[0] + second[0]) / 2), second[2],
                  static_cast<uint8_t>((first[1] + second[1]) / 2));
    else
        StoreWord(word, order, LumaOf(first),
                  static_cast<uint8_t>((BlueDifferenceOf(first) + BlueDifferenceOf(second)) / 2),
                  LumaOf(second),
                  static_cast<uint8_t>((RedDifferenceOf(first) + RedDifferenceOf(second)) / 2));
}

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}

// Restores a lost surface; false when the restore failed.
bool RestoreIfLost(IDirectDrawSurface7* surface, bool& restored)
{
    restored = false;
    // A missing surface passes as not lost, so the caller has to test for null itself.
    if (!surface || surface->IsLost() != DDERR_SURFACELOST)
        return true;
    restored = true;
    return SUCCEEDED(surface->Restore());
}
} // namespace

// The source has four bytes per pixel and no padding, the target two per pixel with rows pitch
// bytes apart: at width 640 a row reads 2560 bytes and writes 1280. The last pixel of an odd width
// is dropped.
void PackYuvRows(const uint8_t* pixels, int width, int height, bool inputIsYuv, YuvOrder order,
                 uint8_t* target, long pitch)
{
    for (int row = 0; row < height; ++row)
    {
        const uint8_t* source = pixels + static_cast<size_t>(row) * width * 4;
        uint8_t* word = target + static_cast<size_t>(row) * pitch;
        for (int pair = 0; pair < width / 2; ++pair, source += 8, word += 4)
            PackPair(source, source + 4, inputIsYuv, order, word);
    }
}

// Each step needs the one before it, and the first failure ends the set-up. Interfaces made until
// then stay in their members for Release.
HRESULT OverlayRenderer::InitDirectDraw(int width, int height)
{
    CLog::Print(&g_MainLog, "Initializing overlay desktop renderer.\n");
    m_SourceWidth = width;
    m_SourceHeight = height;
    m_FullScreenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    m_FullScreenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
    // Cleared first and set only after the overlay exists, so a failed second set-up does not
    // leave it true.
    m_Initialised = false;

    HMODULE library = LoadLibraryA("DDRAW.DLL");
    if (!library)
    {
        CLog::Print(&g_MainLog, "Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
        return E_FAIL;
    }
    using CreateFunction = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);
    auto create = reinterpret_cast<CreateFunction>(GetProcAddress(library, "DirectDrawCreateEx"));
    if (!create)
    {
        CLog::Print(&g_MainLog, "Error failed to load function DirectDrawCreateEx from dll.\n");
        return E_FAIL;
    }
    HRESULT result = create(nullptr, reinterpret_cast<void**>(&m_DirectDraw), IID_IDirectDraw7, nullptr);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "Error failed to creat IID_IDirectDraw7.\n");
        return result;
    }
    // DirectDraw wants a cooperative level before it creates surfaces; DDSCL_NORMAL leaves the
    // display mode to the desktop.
    result = m_DirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "Error failed to set cooperative level to DDSCL_NORMAL.\n");
        return result;
    }
    DDSURFACEDESC2 description = {};
    description.dwSize = sizeof(description);
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    result = m_DirectDraw->CreateSurface(&description, &m_Primary, nullptr);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "Failed to creat surface.\n");
        return result;
    }
    // DirectDraw checks dwSize, so it has to be filled in before the call. CreateOverlaySurface
    // later replaces this format with the overlay's.
    m_PixelFormat.dwSize = sizeof(m_PixelFormat);
    result = m_Primary->GetPixelFormat(&m_PixelFormat);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "Failed to get pixel format from surface.\n");
        return result;
    }
    CLog::Print(&g_MainLog, "Direct draw initialized correctly.\n");
    result = CreateOverlaySurface();
    if (FAILED(result))
        return result;
    CLog::Print(&g_MainLog, "Overlay initialized correctly.\n");
    m_Initialised = true;
    return result;
}

HRESULT OverlayRenderer::CreateOverlaySurface()
{
    DDCAPS caps = {};
    caps.dwSize = sizeof(caps);
    HRESULT result = m_DirectDraw->GetCaps(&caps, nullptr);
    if (FAILED(result))
    {
        CLog::Print(&g_MainLog, "Failed to get overlay caps.\n");
        return result;
    }
    m_Caps.overlay = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
    m_Caps.stretch = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
    m_Caps.sourceKey = (caps.dwCKeyCaps & DDCKEYCAPS_SRCOVERLAY) != 0;
    m_Caps.destinationKey = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
    m_Caps.overlayFourCC = (caps.dwCaps & DDCAPS_OVERLAYFOURCC) != 0;
    m_Caps.overlayCannotClip = (caps.dwCaps & DDCAPS_OVERLAYCANTCLIP) != 0;
    // The driver reports the factors times 1000, so 500 means 0.5.
    m_Caps.minimumStretch = caps.dwMinOverlayStretch / 1000.0f;
    m_Caps.maximumStretch = caps.dwMaxOverlayStretch / 1000.0f;
    m_Caps.alignSourceBoundary = (caps.dwCaps & DDCAPS_ALIGNBOUNDARYSRC) != 0;
    m_Caps.alignSourceSize = (caps.dwCaps & DDCAPS_ALIGNSIZESRC) != 0;
    m_Caps.alignDestinationBoundary = (caps.dwCaps & DDCAPS_ALIGNBOUNDARYDEST) != 0;
    m_Caps.alignDestinationSize = (caps.dwCaps & DDCAPS_ALIGNSIZEDEST) != 0;
    m_Caps.destinationSizeAlignment = caps.dwAlignSizeDest;
    // Show relies on these three: it stretches the frame over the whole primary and keys on the
    // desktop's colour. The other abilities are only recorded here.
    if (!m_Caps.overlay || !m_Caps.stretch || !m_Caps.destinationKey)
    {
        CLog::Print(&g_MainLog, "Bad overlay caps.\n");
        CLog::Print(&g_MainLog, "Overlay.Enabled (%s).\n", TrueFalse(m_Caps.overlay));
        CLog::Print(&g_MainLog, "Overlay.Stretch(%s).\n", TrueFalse(m_Caps.stretch));
        CLog::Print(&g_MainLog, "Overlay.DestCKey(%s).\n", TrueFalse(m_Caps.destinationKey));
        return E_FAIL;
    }

    // UYVY is preferred; YUY2 is tried only if no surface can be made in it.
    for (DWORD fourCC : {MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'U', 'Y', '2')})
    {
        DDSURFACEDESC2 description = {};
        description.dwSize = sizeof(description);
        description.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_BACKBUFFERCOUNT;
        description.dwWidth = m_SourceWidth;
        description.dwHeight = m_SourceHeight;
        // One back buffer gives a flipping pair, so a frame is written out of sight.
        description.dwBackBufferCount = 1;
        description.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
        description.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        description.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        description.ddpfPixelFormat.dwFourCC = fourCC;
        if (m_DirectDraw->CreateSurface(&description, &m_Overlay, nullptr) != DD_OK)
            continue;
        DDBLTFX fill = {};
        fill.dwSize = sizeof(fill);
        m_Overlay->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fill);
        m_PixelFormat = description.ddpfPixelFormat;
        DDSCAPS2 backBufferCaps = {};
        backBufferCaps.dwCaps = DDSCAPS_BACKBUFFER;
        return m_Overlay->GetAttachedSurface(&backBufferCaps, &m_BackBuffer);
    }
    CLog::Print(&g_MainLog, "Error while creating overlay no overlay formats support.\n");
    CLog::Print(&g_MainLog, "Failed to create overaly.\n");
    return E_FAIL;
}

HRESULT OverlayRenderer::CopyFrame(const void* bits)
{
    return m_InputIsYuv ? CopyYuvFrame(bits) : ConvertAndCopyFrame(bits);
}

HRESULT OverlayRenderer::ConvertAndCopyFrame(const void* bits)
{
    return PackIntoOverlay(bits, false);
}

HRESULT OverlayRenderer::CopyYuvFrame(const void* bits)
{
    return PackIntoOverlay(bits, true);
}

// Writes one frame to the back buffer and flips it into view. bits must hold four bytes for each
// pixel of the source size, 3,686,400 for 1280 by 720.
HRESULT OverlayRenderer::PackIntoOverlay(const void* bits, bool inputIsYuv)
{
    bool primaryRestored = false, overlayRestored = false, backBufferRestored = false;
    if (!RestoreIfLost(m_Primary, primaryRestored) || !RestoreIfLost(m_Overlay, overlayRestored) ||
        !RestoreIfLost(m_BackBuffer, backBufferRestored))
        return E_FAIL;
    // After a restore the overlay has to be shown again, with the key colour of the last Show.
    if (primaryRestored || overlayRestored || backBufferRestored)
        Show(m_KeyColour);
    if (!m_BackBuffer)
        return E_FAIL;

    LONG pitch = 0;
    auto* target = static_cast<uint8_t*>(LockSurfaceForWriting(m_BackBuffer, pitch));
    if (!target)
        return E_FAIL;
    PackYuvRows(static_cast<const uint8_t*>(bits), m_SourceWidth, m_SourceHeight, inputIsYuv, Order(), target,
                pitch);
    // A locked surface cannot be flipped, so the unlock comes first. The flip exchanges the memory
    // and not the interfaces, so m_BackBuffer stays the hidden one.
    m_BackBuffer->Unlock(nullptr);
    m_Overlay->Flip(nullptr, DDFLIP_WAIT);
    return 0;
}

// Equal low and high values make the key range a single colour, and the null destination rectangle
// stands for the whole primary.
HRESULT OverlayRenderer::Show(uint32_t keyColour)
{
    if (!m_Overlay || !m_Primary)
        return E_FAIL;
    RECT source = {0, 0, m_SourceWidth, m_SourceHeight};
    DDOVERLAYFX effects = {};
    effects.dwSize = sizeof(effects);
    effects.dckDestColorkey.dwColorSpaceLowValue = keyColour;
    effects.dckDestColorkey.dwColorSpaceHighValue = keyColour;
    const HRESULT result =
        m_Overlay->UpdateOverlay(&source, m_Primary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &effects);
    // Kept even if the update failed, for the repeat after a lost surface.
    m_KeyColour = keyColour;
    return result;
}

void OverlayRenderer::Release()
{
    SafeRelease(m_Overlay);
    SafeRelease(m_Primary);
    m_BackBuffer = nullptr;
    SafeRelease(m_DirectDraw);
}
