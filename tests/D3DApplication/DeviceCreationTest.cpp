// Device creation on the real adapter: the present parameters of every step of the fallback
// chains (CreateDevice failing on purpose), multisampling the adapter does not confirm, the
// adapter-group chain through edited capabilities, and the start-up failures that end the
// process (in the framework test program).
#include "ApplicationTest.h"
#include "MessageBoxWatcher.h"
#include "Graphics/StateManager.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

using DeviceCreationTest = CApplicationTest;

TEST_F(DeviceCreationTest, WindowedDeviceOnTheMainWindow)
{
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0) << NewLogText();
    EXPECT_EQ(application.m_Ready, 1);
    EXPECT_EQ(application.m_Active, 1);
    EXPECT_EQ(application.m_InitDeviceObjectsCalls, 1);
    // The limit has to fall back to 25 when the display mode gives no usable refresh rate.
    EXPECT_EQ(application.m_FrameRateLimit, 25.0f) << "Wine reports 0 Hz";
    ASSERT_EQ(m_Direct3D->DeviceRequests().size(), 1u);
    const auto& request = m_Direct3D->DeviceRequests()[0];
    const D3DPRESENT_PARAMETERS& p = request.parameters[0];
    EXPECT_TRUE(p.Windowed);
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    EXPECT_EQ(p.BackBufferWidth, UINT(application.m_ClientRect.right));
    EXPECT_EQ(p.BackBufferHeight, UINT(application.m_ClientRect.bottom));
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_TRUE(p.EnableAutoDepthStencil);
    EXPECT_NE(p.AutoDepthStencilFormat, D3DFMT_UNKNOWN);
    EXPECT_EQ(p.hDeviceWindow, application.m_MainWindow);
    EXPECT_EQ(p.PresentationInterval, UINT(D3DPRESENT_INTERVAL_ONE));
    EXPECT_EQ(request.behavior, DWORD(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
    EXPECT_EQ(CStateManager::Instance()->GetDevice(), application.m_pd3dDevice);
    EXPECT_EQ(application.m_BackBufferDesc.Width, p.BackBufferWidth);
    // The scale is relative to a width of 1024: a back buffer 1280 wide gives 1.25.
    EXPECT_FLOAT_EQ(application.m_ScreenScale[0], p.BackBufferWidth / 1024.0f);
    const std::string log = NewLogText();
    EXPECT_NE(log.find("Using device: HAL (hw vp): "), std::string::npos) << log;
    EXPECT_NE(log.find("Multimedia timer resolution: "), std::string::npos);
    EXPECT_NE(log.find("VertexShaderVersion = 3.0\n"), std::string::npos);
}

TEST_F(DeviceCreationTest, FullScreenFailureTriesWindowedNext)
{
    CClearApplication& application = NewApplication();
    // Read by the test application's InitSettings, which then clears m_Windowed, so it must be set
    // before Create.
    application.m_FullScreen = true;
    // One code in the list fails one call; the second CreateDevice reaches the real adapter.
    m_Direct3D->FailNext("CreateDevice", {D3DERR_NOTAVAILABLE});
    ASSERT_EQ(Create(), 0) << NewLogText();
    const auto& requests = m_Direct3D->DeviceRequests();
    ASSERT_EQ(requests.size(), 2u);
    // The expected size and format come from the adapter's current mode as the framework
    // enumerated it, so the test fits whatever display it runs on.
    const AdapterRecord& adapter = application.m_Adapters[0];
    const DisplayModeRecord& mode = adapter.devices[0].modes[adapter.devices[0].currentMode];
    EXPECT_FALSE(requests[0].parameters[0].Windowed);
    EXPECT_EQ(requests[0].parameters[0].BackBufferWidth, mode.width);
    EXPECT_EQ(requests[0].parameters[0].BackBufferFormat, mode.format);
    EXPECT_TRUE(requests[1].parameters[0].Windowed);
    // The windowed try keeps the width of the full-screen mode rather than taking the window's
    // client size.
    EXPECT_EQ(requests[1].parameters[0].BackBufferWidth, mode.width);
    EXPECT_NE(NewLogText().find("ERROR: Failed to create device D3DERR_NOTAVAILABLE\n"
                                ), std::string::npos);
    EXPECT_NE(NewLogText().find("Trying to create device in windowed mode\n"), std::string::npos);
}

// The best sample count the adapter confirms at or below the wanted one, 0 for none.
int BestSampleCount(IDirect3D9* direct3D, int wanted, const std::vector<int>& refused)
{
    // Halves the count on each step: from 8 it asks for 8, 4 and 2. With 8 and 4 refused, the
    // answer is 2 if the adapter confirms it, else 0. The loop stops before 1, which as a sample
    // type means the nonmaskable kind and not a count.
    for (int samples = wanted; samples > 1; samples /= 2)
        if (std::find(refused.begin(), refused.end(), samples) == refused.end() &&
            SUCCEEDED(direct3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                                           D3DMULTISAMPLE_TYPE(samples), nullptr)))
            return samples;
    return 0;
}

TEST_F(DeviceCreationTest, UnconfirmedMultisamplingIsLoweredToTheBestConfirmed)
{
    // In mode 2 the level is the power of two of the wanted samples: level 1 wants 2, level 2
    // wants 4, level 3 wants 8. The refused counts are those the adapter is made to deny.
    const struct
    {
        int mode, level;
        std::vector<int> refused;
        int wanted;
    } cases[] = {{2, 3, {8}, 8}, {2, 3, {8, 4}, 8}, {2, 2, {4, 2}, 4}, {2, 1, {}, 2}};
    for (const auto& c : cases)
    {
        // The first case uses the SetUp already run for the test. Later ones need a new recorder,
        // or the refusals and device requests of the case before would still count.
        if (&c != &cases[0])
        {
            TearDown();
            SetUp();
        }
        CClearApplication& application = NewApplication();
        application.m_AntialiasingMode = c.mode;
        application.m_AntialiasingLevel = c.level;
        // The last argument limits the failure to queries for this sample count; other counts get
        // the adapter's real answer.
        for (int samples : c.refused)
            m_Direct3D->FailCalls("CheckDeviceMultiSampleType", D3DERR_NOTAVAILABLE, samples);
        // Computed with the refusals already in place and from the same adapter, so the
        // expectation holds on machines with different multisampling support.
        const int expected = BestSampleCount(m_Direct3D, c.wanted, c.refused);
        ASSERT_EQ(Create(), 0) << NewLogText();
        // Support is queried before the device is requested, so a refused count costs no failed
        // CreateDevice.
        EXPECT_EQ(m_Direct3D->DeviceRequests().size(), 1u) << "the first try succeeds";
        EXPECT_EQ(int(m_Direct3D->DeviceRequests()[0].parameters[0].MultiSampleType), expected) << c.wanted;
    }
}

TEST_F(DeviceCreationTest, QualityLevelsOfNoneMeanNoMultisampling)
{
    CClearApplication& application = NewApplication();
    // Mode 1 asks for nonmaskable multisampling, where the level is a quality and not a sample
    // count.
    application.m_AntialiasingMode = 1;
    application.m_AntialiasingLevel = 3;
    // With the nonmaskable type refused there is no lower quality to fall back to: both type and
    // quality must end at zero, and the log names the quality that was wanted.
    m_Direct3D->FailCalls("CheckDeviceMultiSampleType", D3DERR_NOTAVAILABLE, D3DMULTISAMPLE_NONMASKABLE);
    ASSERT_EQ(Create(), 0) << NewLogText();
    const D3DPRESENT_PARAMETERS& p = m_Direct3D->DeviceRequests()[0].parameters[0];
    EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(p.MultiSampleQuality, 0u);
    EXPECT_NE(NewLogText().find("Multisampling quality 3 is not supported"), std::string::npos);
}

TEST_F(DeviceCreationTest, AdapterGroupFallsBackToOneDeviceWithAnExtraSwapChain)
{
    // Makes the adapter claim to be the master of a group of two, which a machine with one monitor
    // would not report. It must be set before Create reads the capabilities.
    m_Direct3D->m_EditCaps = [](D3DCAPS9& caps) { caps.NumberOfAdaptersInGroup = 2; };
    CClearApplication& application = NewApplication();
    application.m_MultiMonitor = 1;
    // Fails only the group device; the single device after it is really created.
    m_Direct3D->FailNext("CreateDevice", {D3DERR_NOTAVAILABLE});
    ASSERT_EQ(Create(), 0) << NewLogText();
    const auto& requests = m_Direct3D->DeviceRequests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_TRUE(requests[0].behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
    // A group device takes one set of present parameters for each adapter of the group.
    EXPECT_EQ(requests[0].parameters.size(), 2u);
    EXPECT_FALSE(requests[0].parameters[0].EnableAutoDepthStencil) << "the group device makes its own";
    EXPECT_FALSE(requests[1].behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
    EXPECT_TRUE(requests[1].parameters[0].Windowed);
    EXPECT_FALSE(application.m_Vsync);
    const std::string log = NewLogText();
    EXPECT_NE(log.find("ERROR: Failed to create multihead device D3DERR_NOTAVAILABLE\n"), std::string::npos) << log;
    printf("Extra swap chains: %u, multi-monitor after creation: %d, requests: %zu\n",
           application.m_AdditionalSwapChainCount, application.m_MultiMonitor, requests.size());
    // Whether the extra swap chain can be made depends on the machine, so these checks run only
    // when it exists; the line printed above tells which way the run went.
    if (application.m_AdditionalSwapChainCount == 1)
    {
        EXPECT_EQ(requests.size(), 2u);
        EXPECT_EQ(application.m_MultiMonitor, 1);
        EXPECT_NE(application.m_MultiMonitorDepthSurface, nullptr);
        // Drops the calls recorded during creation, so the one StretchRect counted below is the
        // copy's own.
        Device()->Forget();
        m_Direct3D->m_AdapterCount = 2; // as a machine with the second monitor would report
        EXPECT_EQ(CopyToAdditionalMonitors(application), S_OK);
        EXPECT_EQ(Device()->Count("StretchRect"), 1u);
    }
}

// The crop keeps one source dimension whole and centres the other. 1920x1080 shown at 1280x1024
// (aspect 1.25) keeps the height: 1080 * 1.25 = 1350 wide, (1920 - 1350) / 2 = 285, so 285 to
// 1635. 1280x1024 shown at 1920x1080 keeps the width: 1280 * 9 / 16 = 720 high, from 152 to 872.
// Equal aspects return the whole source.
TEST(CenteredCropRect, CentreOfTheSourceWithTheTargetsAspect)
{
    const struct
    {
        float sw, sh, tw, th;
        RECT expected;
    } cases[] = {
        {1920, 1080, 1280, 1024, {285, 0, 1635, 1080}},
        {1280, 1024, 1920, 1080, {0, 152, 1280, 872}},
        {1024, 768, 800, 600, {0, 0, 1024, 768}},
        {800, 600, 1600, 600, {0, 150, 800, 450}},
    };
    for (const auto& c : cases)
    {
        const RECT rect = CenteredCropRect(c.sw, c.sh, c.tw, c.th);
        EXPECT_TRUE(EqualRect(&rect, &c.expected))
            << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th << ": " << rect.left << "," << rect.top << ","
            << rect.right << "," << rect.bottom;
    }
}

// --- Paths that end the process ----------------------------------------------------------------

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The next search starts one character after the last hit, so overlapping matches count too:
    // "aa" is found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The code is D3DERR_DEVICELOST. Other errors lead on to the windowed and 640x480 tries, but this
// one must stop after a single request, although only one failure was ordered and a second try
// could have succeeded.
TEST(StartupFailure, DeviceLostEndsTheChainAtOnce)
{
    CTempFolder folder;
    const CFrameworkRun run = RunFramework("--fullscreen --create=0x88760868", folder);
    EXPECT_NE(run.exitCode, 0u) << run.output;
    EXPECT_EQ(CountOf(run.output, "CreateDevice "), 1u) << run.output;
    EXPECT_NE(run.log.find("Can't CreateDevice: D3DERR_DEVICELOST!\n"), std::string::npos) << run.log;
    EXPECT_EQ(run.output.find("BOX "), std::string::npos) << "a lost device shows nothing";
}

TEST(StartupFailure, OutOfMemoryShowsItsTranslatedBoxAndExitsNonZero)
{
    CTempFolder folder;
    // Three failures, one for each step of the chain: full screen, windowed, 640x480x16. With
    // fewer, the last step would reach the real adapter and the box might not come up.
    const CFrameworkRun run = RunFramework("--fullscreen --create=0x8007000E,0x8007000E,0x8007000E", folder);
    EXPECT_NE(run.exitCode, 0u) << run.output;
    EXPECT_EQ(CountOf(run.output, "CreateDevice "), 3u) << run.output;
    // The program prints a box as caption, bar and text. Angle brackets mark texts that went
    // through TranslateText, which here wraps its key in them.
    EXPECT_NE(run.output.find("BOX D3D9 Application|<Not enough memory.>\n\n<This screensaver will now exit.>"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.log.find("Trying to create device in 640x480x16 mode"), std::string::npos);
}

// Two D3DERR_NOTAVAILABLE failures use up the first two steps; the third request is not made to
// fail. Antialiasing is asked for so that samples=0 shows the last step dropping it.
TEST(StartupFailure, LastTryIs640x480x16WithCopyAndNoMultisampling)
{
    CTempFolder folder;
    const CFrameworkRun run =
        RunFramework("--fullscreen --antialiasing=2,1 --create=0x8876086A,0x8876086A", folder);
    // Read from the inside out: the innermost search finds the first request, and each + 1 moves
    // past the start of the one before.
    const size_t third = run.output.find("CreateDevice ", run.output.find("CreateDevice ", run.output.find("CreateDevice ") + 1) + 1);
    ASSERT_NE(third, std::string::npos) << run.output;
    // A match at exactly this position means the third request itself has these values. Format 23
    // is D3DFMT_R5G6B5 and swap 3 is D3DSWAPEFFECT_COPY.
    EXPECT_EQ(run.output.find("CreateDevice windowed=1 size=640x480 format=23 swap=3 samples=0 quality=0 ", third), third)
        << run.output.substr(third);
    // Whether the third try succeeds is up to the machine, so its outcome is printed and not
    // checked.
    printf("640x480x16 try under Wine: exit %lu\n%s", static_cast<unsigned long>(run.exitCode), run.output.c_str());
}

TEST(StartupFailure, NoUsableAdapterListsTheAdaptersAndExitsNonZero)
{
    CTempFolder folder;
    const CFrameworkRun run = RunFramework("--no-devices", folder);
    EXPECT_NE(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.log.find("No hardware-accelerated Direct3D devices"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Device 0:"), std::string::npos);
    EXPECT_NE(run.log.find("Adapter description: "), std::string::npos);
    EXPECT_NE(run.output.find("BOX D3D9 Application|<No hardware-accelerated Direct3D devices were found.\nPlease refer to >"),
              std::string::npos)
        << run.output;
    // The start-up ends while choosing a device, before one is requested.
    EXPECT_EQ(CountOf(run.output, "CreateDevice "), 0u);
}

TEST(StartupFailure, FailingDeviceObjectsReleaseTheDeviceAndExitNonZero)
{
    CTempFolder folder;
    const CFrameworkRun run = RunFramework("--objects-fail", folder);
    EXPECT_NE(run.exitCode, 0u) << run.output;
    // The device itself was created, so the failure is not answered with another step of the
    // chain.
    EXPECT_EQ(CountOf(run.output, "CreateDevice "), 1u) << run.output;
    EXPECT_NE(run.log.find("Error: InitDeviceObjects FAILED!\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Error in src\\D3DApplication\\d3dapp, line "), std::string::npos) << run.log;
    // Wine prints this text for a crash; a non-zero exit code alone would not tell a crash from an
    // orderly exit.
    EXPECT_EQ(run.output.find("wine: Unhandled"), std::string::npos) << run.output;
}

// The child prints the result of Create, here 0x80004005 (E_FAIL). Settings are read before any
// device is requested, so no CreateDevice may appear.
TEST(StartupFailure, NegativeInitSettingsStopsTheStartUp)
{
    CTempFolder folder;
    const CFrameworkRun run = RunFramework("--settings-fails", folder);
    EXPECT_NE(run.output.find("CREATE 0x80004005"), std::string::npos) << run.output;
    EXPECT_NE(run.exitCode, 0u);
    EXPECT_EQ(CountOf(run.output, "CreateDevice "), 0u);
    EXPECT_NE(run.log.find("Error in src\\D3DApplication\\d3dapp, line "), std::string::npos) << run.log;
}

} // namespace

namespace {

TEST_F(DeviceCreationTest, StartupErrorBoxTexts)
{
    // Must exist before the first box: ShowStartupError shows a modal box, which would hold this
    // thread until something closes it.
    CMessageBoxWatcher watcher;
    CClearApplication& application = NewApplication();
    application.m_WindowTitle = "Pines";
    // Texts in angle brackets passed through TranslateText; those without are shown as written in
    // the code. Each entry is only the beginning of its box.
    const struct
    {
        HRESULT code;
        const char* text; // what comes before the closing line
    } cases[] = {
        {D3DAPPERR_NODIRECT3D, "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
                               "DirectX is correctly installed on your\nsystem"},
        {D3DAPPERR_NOCOMPATIBLEDEVICES, "<Could not find any compatible Direct3D devices.\nPlease refer to >http"},
        {D3DAPPERR_WALLPAPERFAILED, "<Could not initialize wallpaper mode. Please write us at >"},
        {D3DERR_OUTOFVIDEOMEMORY, "<Not enough video memory for selected mode.>"},
        {D3DAPPERR_RESETFAILED, "Could not reset the Direct3D device."},
        {E_FAIL, "Generic application error. Enable\ndebug output for detailed information."},
    };
    // The function hands back the code it was given, so a caller can show the box and return the
    // error in one step.
    for (const auto& c : cases)
        EXPECT_EQ(application.ShowStartupError(c.code), c.code);
    const auto boxes = watcher.Boxes();
    // Boxes and cases are paired by index below, so a missing or extra box has to end the test
    // here.
    ASSERT_EQ(boxes.size(), std::size(cases));
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        EXPECT_EQ(boxes[i].caption, "Pines");
        std::string text = boxes[i].text;
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        // Position 0 means the box begins with the expected text, not merely contains it.
        EXPECT_EQ(text.find(cases[i].text), 0u) << text;
        EXPECT_NE(text.find("\n\n<This screensaver will now exit.>"), std::string::npos) << text;
    }
}

TEST_F(DeviceCreationTest, DeviceCursorFromAColourAndAMonochromeCursor)
{
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0);
    // A colour icon: red with a transparent left half (the AND mask set there).
    std::vector<DWORD> colour(32 * 32, 0x00FF0000);
    // One bit per pixel: 32 * 32 / 8 = 128 bytes, 4 for each row. Setting bytes 0 and 1 of a row
    // covers its left 16 pixels.
    std::vector<BYTE> mask(32 * 32 / 8);
    for (int row = 0; row < 32; ++row)
        mask[row * 4] = mask[row * 4 + 1] = 0xFF;
    ICONINFO info = {};
    info.fIcon = FALSE;
    info.xHotspot = 3;
    info.yHotspot = 4;
    info.hbmMask = CreateBitmap(32, 32, 1, 1, mask.data());
    info.hbmColor = CreateBitmap(32, 32, 1, 32, colour.data());
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so they can be deleted before the icon is used.
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    ASSERT_NE(icon, nullptr);
    Device()->Forget();
    // The cursor image travels through one off-screen surface, which is why a single creation is
    // expected along with the one SetCursorProperties.
    EXPECT_EQ(SetDeviceCursorFromIcon(application.m_pd3dDevice, icon), S_OK);
    EXPECT_EQ(Device()->Count("SetCursorProperties"), 1u);
    EXPECT_EQ(Device()->Count("CreateOffscreenPlainSurface"), 1u);
    DestroyIcon(icon);

    // 32 pixels make 4 bytes a row. With both masks zero every pixel is opaque black; such a
    // cursor has no colour bitmap, so this takes the monochrome path.
    const BYTE andMask[32 * 4] = {}, xorMask[32 * 4] = {};
    HCURSOR monochrome = CreateCursor(GetModuleHandleA(nullptr), 0, 0, 32, 32, andMask, xorMask);
    ASSERT_NE(monochrome, nullptr);
    EXPECT_EQ(SetDeviceCursorFromIcon(application.m_pd3dDevice, monochrome), S_OK);
    // Counted since Forget, so the colour cursor's call is included.
    EXPECT_EQ(Device()->Count("SetCursorProperties"), 2u);
    DestroyCursor(monochrome);
    // A null icon is refused with E_FAIL.
    EXPECT_EQ(SetDeviceCursorFromIcon(application.m_pd3dDevice, nullptr), E_FAIL);
}

TEST(CursorPixels, AndMaskMakesTransparentRowsComeTopFirst)
{
    // 2 x 2 cursor. Bottom-up rows: the buffer's first row is the picture's last.
    const DWORD white = 0x00FFFFFF;
    // A white mask pixel becomes 0, fully transparent; a black one keeps its colour with alpha
    // 0xFF. The picture's top row is the second pair here: white gives 0 and black gives
    // 0xFFAABBCC, so these two lead the result.
    const DWORD colourMask[] = {0, white, /* top row: */ white, 0};
    const DWORD colour[] = {0x00112233, 0x00445566, /* top row: */ 0x00778899, 0x00AABBCC};
    EXPECT_EQ(CursorPixels(colourMask, colour, 2, 2),
              (std::vector<DWORD>{0, 0xFFAABBCC, 0xFF112233, 0}));

    // Monochrome: AND rows (upper half) then XOR rows (lower half), all bottom-up.
    const DWORD monochrome[] = {/* XOR bottom */ white, 0, /* XOR top */ 0, white,
                                /* AND bottom */ 0, 0, /* AND top */ white, 0};
    // The height of 4 covers both masks, so the picture is 2 x 2. Top row: AND white with XOR
    // black gives 0, AND black with XOR white gives opaque white. Bottom row: AND is black twice,
    // so XOR white gives 0xFFFFFFFF and XOR black gives 0xFF000000.
    EXPECT_EQ(CursorPixels(monochrome, nullptr, 2, 4), (std::vector<DWORD>{0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000}));
}

TEST_F(DeviceCreationTest, WallpaperFramesOnlyWhileTheMonitorIsOn)
{
    CClearApplication& application = NewApplication();
    // No device is created here: CanRender is decided by the mode, the monitor's state and the
    // system setting.
    EXPECT_TRUE(application.CanRender());
    application.m_WallpaperMode = true;
    application.m_MonitorOn = false;
    EXPECT_FALSE(application.CanRender());
    application.m_MonitorOn = true;
    // In wallpaper mode a running screen saver also stops the frames. The expected value is read
    // from the system, so the test holds whether or not one is running.
    BOOL running = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &running, 0);
    EXPECT_EQ(application.CanRender(), !running);
}

TEST(StartupFailure, WallpaperWithoutItsDesktopOutputEndsNonZero)
{
    CTempFolder folder;
    const CFrameworkRun run = RunFramework("--wallpaper", folder);
    EXPECT_NE(run.exitCode, 0u) << run.output;
    // The start has two ways to reach the desktop, and the machine decides which one is tried;
    // each fails with its own box, and either is accepted.
    const bool behindIcons = run.output.find("BOX D3D9 Application|<Could not initialize wallpaper mode") != std::string::npos;
    const bool overlay = run.output.find("BOX Error|Failed to setup wallpaper") != std::string::npos;
    EXPECT_TRUE(behindIcons || overlay) << run.output;
    // Only the overlay way logs this line, so it is not asked for when the other box appeared.
    if (overlay)
    {
        EXPECT_NE(run.log.find("Failed to initialize RenderToDesktop object"), std::string::npos) << run.log;
    }
    printf("wallpaper start under Wine: %s\n", behindIcons ? "behind the icons" : "overlay output");
}

} // namespace
