// The start-up log of the machine under Wine, the Windows edition text by table, the format
// names and lists, the DirectDraw pixel-format description (by mask table and on a real primary
// surface), the application's video memory and the DirectInput mouse.
#include "ApplicationTest.h"
#include "D3DApplication/SystemInfo.h"
#include "Utils/Digits.h"
#include "D3DApplication/VideoMemory.h"
#include "Utils/DirectInput.h"

#include <cstdio>
#include <cstring>

namespace {

// Checks what the program finds out about the machine, against tables where the input can be made
// by hand and against the running system where it cannot. Version builds the records for the
// edition table: its defaults describe a 64-bit machine without service pack or suite, so a row
// spells out only what differs. The system, format and surface tests go through the real log,
// Direct3D and DirectDraw, and print what they found, since those answers depend on the machine.
// Tests that look at the log cut off the text that was there before.
WindowsVersionRecord Version(DWORD major, DWORD minor, DWORD build, BYTE productType, DWORD edition,
                             WORD architecture = PROCESSOR_ARCHITECTURE_AMD64, const char* servicePack = "",
                             WORD suite = 0)
{
    WindowsVersionRecord record = {};
    record.version.dwOSVersionInfoSize = sizeof(record.version);
    record.version.dwMajorVersion = major;
    record.version.dwMinorVersion = minor;
    record.version.dwBuildNumber = build;
    record.version.dwPlatformId = VER_PLATFORM_WIN32_NT;
    record.version.wProductType = productType;
    record.version.wSuiteMask = suite;
    lstrcpynA(record.version.szCSDVersion, servicePack, sizeof(record.version.szCSDVersion));
    // Two different product types meet in this record: wProductType tells workstation from server,
    // while productType carries the edition number.
    record.processorArchitecture = architecture;
    record.productType = edition;
    return record;
}

TEST(WindowsVersionText, EditionTable)
{
    const BYTE workstation = VER_NT_WORKSTATION, server = VER_NT_SERVER;
    // Windows 10 and 11 share version 10.0, so the build decides: 19045 is still 10, 22000 is
    // already 11. Edition 999 is not known and leaves its place empty, hence two blanks before the
    // bracket. The bitness is written for 6.0 and later only; the 5.x rows end after the build,
    // and there the suite mask picks Home or Enterprise.
    const struct
    {
        WindowsVersionRecord record;
        const char* expected;
    } cases[] = {
        {Version(10, 0, 22631, workstation, 48), "Microsoft Windows 11 Pro (build 22631), 64-bit"},
        {Version(10, 0, 22000, workstation, 101), "Microsoft Windows 11 Home (build 22000), 64-bit"},
        {Version(10, 0, 19045, workstation, 101), "Microsoft Windows 10 Home (build 19045), 64-bit"},
        {Version(10, 0, 19045, workstation, 999), "Microsoft Windows 10  (build 19045), 64-bit"},
        {Version(10, 0, 14393, workstation, 130), "Microsoft Windows 10 Enterprise 2015 LTSB N Evaluation (build 14393), 64-bit"},
        {Version(10, 0, 17763, server, 7), "Microsoft Windows Server 2016  (build 17763), 64-bit"},
        {Version(6, 2, 9200, server, 7), "Microsoft Windows Server 2012 Standard Edition (build 9200), 64-bit"},
        {Version(6, 3, 9600, server, 8), "Microsoft Windows Server 2012 R2 Datacenter Edition (build 9600), 64-bit"},
        {Version(6, 1, 7601, workstation, 1, PROCESSOR_ARCHITECTURE_INTEL, "Service Pack 1"),
         "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 32-bit"},
        {Version(6, 0, 6002, workstation, 3), "Microsoft Windows Vista Home Premium Edition (build 6002), 64-bit"},
        {Version(5, 1, 2600, workstation, 0, PROCESSOR_ARCHITECTURE_INTEL, "Service Pack 3", VER_SUITE_PERSONAL),
         "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
        {Version(5, 2, 3790, workstation, 0), "Microsoft Windows XP Professional x64 Edition (build 3790)"},
        {Version(5, 2, 3790, server, 0, PROCESSOR_ARCHITECTURE_INTEL, "", VER_SUITE_ENTERPRISE),
         "Microsoft Windows Server 2003, Enterprise Edition (build 3790)"},
        {Version(5, 0, 2195, workstation, 0, PROCESSOR_ARCHITECTURE_INTEL), "Microsoft Windows 2000 Professional (build 2195)"},
    };
    for (const auto& c : cases)
    {
        char text[256] = {};
        ASSERT_TRUE(BuildWindowsVersionText(c.record, text)) << c.expected;
        EXPECT_STREQ(text, c.expected);
    }
    char text[256] = {};
    // An NT version below 5 gets no text at all, and the caller learns it from the result.
    EXPECT_FALSE(BuildWindowsVersionText(Version(4, 0, 1381, workstation, 0), text));
    WindowsVersionRecord windows98 = Version(4, 10, 1998, workstation, 0);
    // Version stamps the NT platform on every record, so the 9x platform has to be put in
    // afterwards.
    windows98.version.dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    EXPECT_FALSE(BuildWindowsVersionText(windows98, text));
}

TEST(SystemLog, LinesUnderWine)
{
    // The log is global and may already hold text, so only what follows this position belongs to
    // the call.
    const size_t mark = g_MainLog.GetText().size();
    LogSystemInfo();
    const std::string log = g_MainLog.GetText().substr(mark);
    printf("%s", log.c_str());
    EXPECT_TRUE(ContainsInOrder(log, {"Local date/time: ", "CPU: ", "Microsoft Windows ", "User has administrative rights: ",
                                      "Screensaver active: ", "Screensaver timeout: "}))
        << log;
    EXPECT_NE(log.find(" features: FPU MMX SSE SSE2 "), std::string::npos);
    EXPECT_EQ(log.find("  (AuthenticAMD)"), std::string::npos) << "the brand's trailing blanks are cut";
    EXPECT_EQ(log.find("  (GenuineIntel)"), std::string::npos) << "the brand's trailing blanks are cut";
    // One of two forms must appear. With the detailed frequency line present the expression is 0,
    // which differs from npos and passes; without it the result of the search for the estimated
    // line decides.
    EXPECT_NE(log.find(" frequency: current ") == std::string::npos ? log.find("CPU ~ ") : 0, std::string::npos);
}

TEST(DigitsAndFormatNames, Tables)
{
    // An empty text does not count as digits, and neither a sign nor a leading blank is tolerated.
    const struct
    {
        const char* text;
        bool digits;
    } texts[] = {{"", false}, {"0123", true}, {"12a", false}, {"7", true}, {" 1", false}, {"-1", false}};
    for (const auto& t : texts)
        EXPECT_EQ(IsAllDigits(t.text), t.digits) << '"' << t.text << '"';

    // The names cover a subset: real formats such as D3DFMT_A2R10G10B10 get the same fallback text
    // as the meaningless 12345. D3DFMT_UNKNOWN has a name of its own, distinct from that fallback.
    const struct
    {
        D3DFORMAT format;
        const char* name;
    } formats[] = {{D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"}, {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"}, {D3DFMT_DXT5, "D3DFMT_DXT5"},
                   {D3DFMT_A2R10G10B10, "UNKNOWN FORMAT"}, {D3DFMT_D32F_LOCKABLE, "UNKNOWN FORMAT"},
                   {D3DFMT_L16, "D3DFMT_L16"},           {D3DFMT_CxV8U8, "D3DFMT_CxV8U8"},
                   {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8"}, {D3DFORMAT(84), "D3DFMT_D32_LOCKABLE"},
                   {D3DFORMAT(12345), "UNKNOWN FORMAT"}};
    for (const auto& f : formats)
        EXPECT_STREQ(GetDisplayFormatName(f.format), f.name) << f.format;
}

using FormatListTest = CApplicationTest;

TEST_F(FormatListTest, TextureAndDepthFormatsTheAdapterAccepts)
{
    CClearApplication& application = NewApplication();
    // The fixture's interface is only lent to the application for the three calls and taken back
    // right after them.
    application.m_pD3D = m_Direct3D;
    const int textures = LogSupportedFormats(application, 0, D3DFMT_X8R8G8B8);
    const int targets = LogSupportedFormats(application, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8);
    const int depths = LogDepthStencilFormats(application, D3DFMT_X8R8G8B8);
    application.m_pD3D = nullptr;
    const std::string log = NewLogText();
    printf("Wine accepts %d texture, %d render-target and %d depth formats\n", textures, targets, depths);
    // Both calls ask about the same number of formats, but compressed ones such as DXT1 can be
    // sampled and not rendered to, so fewer must pass as targets.
    EXPECT_GT(textures, targets);
    EXPECT_GT(depths, 0);
    EXPECT_NE(log.find("D3DFMT_DXT1\n"), std::string::npos);
    EXPECT_NE(log.find("D3DFMT_D24S8\n"), std::string::npos);
    // Each format costs one query: 28 as textures, the same number as render targets and 9 as
    // depth buffers, 65 in all. A format added to either list changes this number.
    EXPECT_EQ(m_Direct3D->Count("CheckDeviceFormat"), 28u * 2 + 9);
}

TEST(PixelFormat, ChannelsByMaskTable)
{
    // Shift is the position of a mask's lowest bit, maximum the mask moved down by it, loss the
    // bits missing to eight. Red 0xF800 starts at bit 11 and has five bits: shift 11, maximum 31,
    // loss 3. A channel without a mask gives 0, 0 and 8.
    const struct
    {
        DWORD bits, red, green, blue, alpha;
        uint8_t shift[4], maximum[4];
        int8_t loss[4];
    } cases[] = {
        {16, 0xF800, 0x07E0, 0x001F, 0, {11, 5, 0, 0}, {31, 63, 31, 0}, {3, 2, 3, 8}},
        {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, {16, 8, 0, 24}, {255, 255, 255, 255}, {0, 0, 0, 0}},
        {16, 0x7C00, 0x03E0, 0x001F, 0x8000, {10, 5, 0, 15}, {31, 31, 31, 1}, {3, 3, 3, 7}},
        {16, 0x0F00, 0x00F0, 0x000F, 0xF000, {8, 4, 0, 12}, {15, 15, 15, 15}, {4, 4, 4, 4}},
    };
    for (const auto& c : cases)
    {
        DDPIXELFORMAT format = {};
        format.dwSize = sizeof(format);
        // No alpha flag is set, yet the rows with an alpha mask expect that channel described, so
        // the mask alone has to be enough.
        format.dwFlags = DDPF_RGB;
        format.dwRGBBitCount = c.bits;
        format.dwRBitMask = c.red;
        format.dwGBitMask = c.green;
        format.dwBBitMask = c.blue;
        format.dwRGBAlphaBitMask = c.alpha;
        PixelFormatInfo info;
        DescribePixelFormat(format, info);
        EXPECT_EQ(info.bytesPerPixel, c.bits / 8);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(info.shift[i], c.shift[i]) << std::hex << c.red << " channel " << i;
            EXPECT_EQ(info.maximum[i], c.maximum[i]) << std::hex << c.red << " channel " << i;
            EXPECT_EQ(info.loss[i], c.loss[i]) << std::hex << c.red << " channel " << i;
        }
    }
}

TEST(PixelFormat, RealPrimarySurfaceAndLockForWriting)
{
    HMODULE ddraw = LoadLibraryA("ddraw.dll");
    ASSERT_NE(ddraw, nullptr);
    using CreateFunction = HRESULT(WINAPI*)(GUID*, LPVOID*, REFIID, IUnknown*);
    auto create = reinterpret_cast<CreateFunction>(reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
    IDirectDraw7* directDraw = nullptr;
    ASSERT_EQ(create(nullptr, reinterpret_cast<void**>(&directDraw), IID_IDirectDraw7, nullptr), S_OK);
    // DirectDraw creates no surface before a cooperative level is set; the normal level is the one
    // that accepts a null window.
    ASSERT_EQ(directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), S_OK);
    DDSURFACEDESC2 description = {};
    description.dwSize = sizeof(description);
    // A primary surface takes its size and format from the display mode, so only the capabilities
    // are marked as valid.
    description.dwFlags = DDSD_CAPS;
    description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface7* primary = nullptr;
    ASSERT_EQ(directDraw->CreateSurface(&description, &primary, nullptr), S_OK);
    PixelFormatInfo info;
    ASSERT_EQ(DescribeSurfacePixelFormat(primary, info), S_OK);
    printf("primary surface: %u bits, masks %lx %lx %lx\n", unsigned(info.format.dwRGBBitCount),
           static_cast<unsigned long>(info.format.dwRBitMask), static_cast<unsigned long>(info.format.dwGBitMask),
           static_cast<unsigned long>(info.format.dwBBitMask));
    // These values hold for a 32-bit desktop with red in the third byte; on another display mode
    // the test fails here.
    EXPECT_EQ(info.bytesPerPixel, 4);
    EXPECT_EQ(info.shift[0], 16);
    EXPECT_EQ(info.maximum[1], 255);

    DDSURFACEDESC2 plain = {};
    plain.dwSize = sizeof(plain);
    // No pixel format is requested, so the surface gets the display's, which makes a row at least
    // 64 * 4 = 256 bytes. The pitch may be larger through alignment.
    plain.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    plain.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    plain.dwWidth = 64;
    plain.dwHeight = 16;
    IDirectDrawSurface7* surface = nullptr;
    ASSERT_EQ(directDraw->CreateSurface(&plain, &surface, nullptr), S_OK);
    LONG pitch = 0;
    void* bits = LockSurfaceForWriting(surface, pitch);
    ASSERT_NE(bits, nullptr);
    EXPECT_GE(pitch, 64 * 4);
    // Fills exactly one row, padding included, to show that the pointer can be written through.
    memset(bits, 0x7F, pitch);
    surface->Unlock(nullptr);
    // Surfaces go before the object that made them, and the library last, because the code behind
    // these interfaces lives in it.
    surface->Release();
    primary->Release();
    directDraw->Release();
    FreeLibrary(ddraw);
}

TEST_F(FormatListTest, ApplicationVideoMemoryComesFromWmiElseDirectDraw)
{
    CClearApplication& application = NewApplication();
    application.m_VideoMemory = 256 << 20;
    EXPECT_EQ(GetDirectDrawVideoMemory(application), 256u << 20);
    // Both -1 and 0 mean that the memory is not known, so the answer has to fall back to
    // DirectDraw. It is compared with a fresh query and not with a number, which would hold on one
    // machine only.
    for (int32_t unknown : {-1, 0})
    {
        application.m_VideoMemory = unknown;
        EXPECT_EQ(GetDirectDrawVideoMemory(application), QueryDirectDrawVideoMemory());
    }
}

TEST(DirectInputMouse, OneRecordWithTheSystemMouse)
{
    DirectInputMouse* mouse = GetDirectInput();
    ASSERT_NE(mouse, nullptr);
    // A second call must return the same record and not create another device.
    EXPECT_EQ(GetDirectInput(), mouse);
    EXPECT_NE(mouse->device, nullptr);
    EXPECT_EQ(mouse->x, 0);
    EXPECT_EQ(mouse->wheel, 0);
    DIMOUSESTATE state = {};
    // Acquiring can fail for reasons outside the program, so the state is checked only once the
    // device is held.
    if (mouse->device && SUCCEEDED(mouse->device->Acquire()))
    {
        EXPECT_EQ(mouse->device->GetDeviceState(sizeof(state), &state), DI_OK);
    }
}

} // namespace
