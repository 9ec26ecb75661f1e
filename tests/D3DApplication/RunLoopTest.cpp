// The frame limiter, one frame with device loss, the run loop's close on a failing frame, the
// cleanup, the full-screen fade and the testing mode's numbered screenshots.
#include "ApplicationTest.h"
#include "PicturesFolder.h"
#include "D3DApplication/FrameLimiter.h"
#include "D3DApplication/Screenshot.h"
#include "Graphics/RenderToTexture.h"

#include <d3dx9.h>

#include <cmath>

namespace {

// Checks the frame limiter with made-up clock values, then the frame loop on a real window whose
// device calls pass through a recording object. Those tests make an application, change its
// settings, call Create and then run frames one by one or through Run. An answer set with
// FailCalls stands until another replaces it, so a test moves the device from lost to usable
// itself. Drawing is judged by pixels copied from the back buffer, and screenshots by the files
// they leave. Testing-mode runs use a separate process and are judged by its exit code, output,
// log and pictures.
TEST(FrameLimiter, ThirtyFramesPerSecondKeepsTheRemainder)
{
    CFrameLimiter limiter;
    EXPECT_FALSE(limiter.IsDue(1000, 30)); // the first call starts the clock
    // One interval is 1/30 s, about 0.0333 s. The late call at 1380 finds 0.0133 + 0.3 = 0.3133 s
    // and keeps 0.0133 s after whole intervals are taken out. 1381 then stands at 0.0143 s and
    // 1390 at 0.0233 s, both too early, and 1401 reaches 0.0343 s and is due.
    const struct
    {
        uint32_t now;
        bool due;
    } steps[] = {
        {1050, true},  // 0.05 s: due, 0.0167 s kept
        {1070, true},  // 0.02 s later: 0.0367 s
        {1080, false}, // 0.01 s later: 0.0133 s
        {1380, true},  // a late frame: once, the missed intervals are dropped (0.0133 s kept)
        {1381, false},
        {1390, false},
        {1401, true},
    };
    for (const auto& step : steps)
        EXPECT_EQ(limiter.IsDue(step.now, 30), step.due) << step.now;
}

TEST(FrameLimiter, AverageRateHoldsWithoutDrift)
{
    CFrameLimiter limiter;
    int frames = 0;
    // Asks once per millisecond for a minute. At 25 frames per second that is 1500 frames; the
    // tolerance of one covers the start, while a small loss at each frame would add up to more.
    for (uint32_t now = 0; now <= 60000; now += 1)
        frames += limiter.IsDue(now, 25) ? 1 : 0;
    EXPECT_NEAR(frames, 1500, 1);
}

using RunLoopTest = CApplicationTest;

TEST_F(RunLoopTest, FrameRateLimitMustBePositiveAndFinite)
{
    CClearApplication& application = NewApplication();
    // NaN needs its own row because each ordered comparison with it is false, so a plain "not
    // above zero" check would let it through.
    for (float refused : {0.0f, -5.0f, NAN, INFINITY})
    {
        EXPECT_FALSE(application.SetFrameRateLimit(refused));
        // A refused value leaves the earlier limit in place; 100000 is what a new application
        // starts with.
        EXPECT_EQ(application.m_FrameRateLimit, 100000.0f);
    }
    EXPECT_NE(NewLogText().find("Frame-rate limit 0.000000 refused"), std::string::npos) << NewLogText();
    EXPECT_TRUE(application.SetFrameRateLimit(24.5f));
    EXPECT_EQ(application.m_FrameRateLimit, 24.5f);
}

TEST_F(RunLoopTest, LostDeviceNapsWithTheClockPausedAndResumesWithoutAReset)
{
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0);
    // Two good frames first, so that the clock is running and the frame count is known before the
    // device is lost.
    ASSERT_EQ(application.CheckDeviceAndRender(), 0);
    ASSERT_EQ(application.CheckDeviceAndRender(), 0);
    const int frames = application.m_RenderedFrames;
    // From here on each query reports the device as lost.
    Device()->FailCalls("TestCooperativeLevel", D3DERR_DEVICELOST);
    const double clock = application.m_GlobalTimer->GetTime();
    const DWORD start = GetTickCount();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(application.CheckDeviceAndRender(), 0);
    // The three calls must sleep, or a lost device would keep the processor busy. 280 ms in all is
    // a little over 93 ms a call, with some slack for the coarse tick count.
    EXPECT_GE(GetTickCount() - start, 280u);
    EXPECT_EQ(application.m_RenderedFrames, frames);
    // Exact equality is intended: a paused clock returns the same value, not a close one.
    EXPECT_EQ(application.m_GlobalTimer->GetTime(), clock);

    Device()->FailCalls("TestCooperativeLevel", S_OK);
    // This sleep falls before the frame that resumes the clock, so the 30 ms must not appear in
    // the time checked below.
    Sleep(30);
    EXPECT_EQ(application.CheckDeviceAndRender(), 0);
    EXPECT_EQ(application.m_RenderedFrames, frames + 1);
    EXPECT_NEAR(application.m_GlobalTimer->GetTime(), clock, 0.005) << "the paused span does not count";
    Sleep(30);
    EXPECT_EQ(application.CheckDeviceAndRender(), 0);
    EXPECT_GT(application.m_GlobalTimer->GetTime(), clock + 0.02) << "the clock runs again";
    // The device went from lost straight to usable and never reported "not reset", so a Reset
    // would throw away resources for nothing.
    EXPECT_EQ(Device()->Count("Reset"), 0u);
}

TEST_F(RunLoopTest, NotResetDeviceIsResetAndDrawsAgain)
{
    // Makes the adapter claim two heads, so the multi-monitor path is taken on a machine with one.
    m_Direct3D->m_EditCaps = [](D3DCAPS9& caps) { caps.NumberOfAdaptersInGroup = 2; };
    CClearApplication& application = NewApplication();
    application.m_MultiMonitor = 1;
    // The first CreateDevice is refused, so Create has to succeed with a later attempt.
    m_Direct3D->FailNext("CreateDevice", {D3DERR_NOTAVAILABLE});
    ASSERT_EQ(Create(), 0);
    // Whether the extra swap chain can be made depends on the machine. The test notes what it got
    // and expects the same after the reset.
    const bool extraChain = application.m_AdditionalSwapChainCount == 1;
    printf("reset with an extra swap chain: %s, own depth surface: %s\n", extraChain ? "yes" : "no",
           application.m_MultiMonitorDepthSurface ? "yes" : "no");
    ASSERT_EQ(application.CheckDeviceAndRender(), 0);
    // D3DERR_DEVICENOTRESET means the device is back but has to be reset before use.
    Device()->FailCalls("TestCooperativeLevel", D3DERR_DEVICENOTRESET);
    EXPECT_EQ(application.CheckDeviceAndRender(), 0);
    EXPECT_EQ(application.m_RestoreCalls, 1);
    EXPECT_EQ(application.m_Resets, 1) << NewLogText();
    EXPECT_EQ(Device()->Count("Reset"), 1u);
    EXPECT_EQ(application.m_AdditionalSwapChainCount, extraChain ? 1u : 0u) << "made again after the reset";
    // The recorded answer does not change through the Reset itself, so the test must report the
    // device as usable before the next frame can be drawn.
    Device()->FailCalls("TestCooperativeLevel", S_OK);
    const int frames = application.m_RenderedFrames;
    EXPECT_EQ(application.CheckDeviceAndRender(), 0);
    EXPECT_EQ(application.m_RenderedFrames, frames + 1);
    EXPECT_EQ(application.PresentFrame(), 0);
}

TEST_F(RunLoopTest, OtherDeviceErrorIsLoggedAndClosesTheRun)
{
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0);
    // An error that is neither "lost" nor "not reset" cannot be waited out or repaired by a reset,
    // so it is handed back to the caller.
    Device()->FailCalls("TestCooperativeLevel", D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(application.CheckDeviceAndRender(), D3DERR_DRIVERINTERNALERROR);
    EXPECT_NE(NewLogText().find("TestCooperativeLevel FAILED: D3DERR_DRIVERINTERNAL"), std::string::npos)
        << NewLogText().substr(NewLogText().size() > 300 ? NewLogText().size() - 300 : 0);
    // The failure still stands, so Run meets it in its own loop. It closes the application and
    // still returns 0.
    EXPECT_EQ(application.Run(), 0);
    EXPECT_EQ(application.m_Active, 0);
    EXPECT_EQ(application.m_FinalCleanupCalls, 1);
    EXPECT_EQ(application.m_pd3dDevice, nullptr);
    EXPECT_FALSE(IsWindow(application.m_MainWindow));
}

TEST_F(RunLoopTest, RunDrawsUntilTheApplicationClosesAndCleansUpOnce)
{
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0);
    application.m_CloseAfterFrames = 5;
    // Fetched before Run, because the application gives up its device pointer during cleanup while
    // the count is read afterwards.
    CRecordingDevice* device = Device();
    EXPECT_EQ(application.Run(), 0);
    EXPECT_EQ(application.m_RenderedFrames, 5);
    EXPECT_EQ(application.m_FrameCount, 5);
    // -1 means one Release more than AddRef, the one that gives up the reference from creation. A
    // second release would make it -2.
    EXPECT_EQ(device->References(), -1) << "the device is released exactly once";
    EXPECT_EQ(application.m_FinalCleanupCalls, 1);
    EXPECT_EQ(application.Cleanup(), 0);
    EXPECT_EQ(application.m_FinalCleanupCalls, 1) << "a second close releases nothing twice";
    EXPECT_EQ(device->References(), -1);
    const std::string log = NewLogText();
    // The device goes before the Direct3D object that made it, and the application's own
    // FinalCleanup comes last.
    EXPECT_TRUE(ContainsInOrder(log, {"Release m_pd3dDevice\n", "Release m_pD3D\n", "FinalCleanup\n"})) << log;
}

// The middle-row pixel at x = 5 of the application's back buffer.
DWORD BackBufferPixel(CClearApplication& application, UINT y)
{
    IDirect3DDevice9* device = application.m_pd3dDevice;
    const D3DSURFACE_DESC& desc = application.m_BackBufferDesc;
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* memory = nullptr;
    // Returned when a step below fails; the colour checks then fail on a recognisable value.
    DWORD pixel = 0xDEADBEEF;
    D3DLOCKED_RECT locked;
    // A back buffer is normally not lockable, so it is copied to a system-memory surface first.
    // GetRenderTargetData requires that surface to have the same size and format. The chain stops
    // at the first failure, so the surface is read only when the lock succeeded.
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &memory,
                                                      nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(backBuffer, memory)) &&
        SUCCEEDED(memory->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        // Pitch counts bytes and may exceed the row's width, so the row offset is added to a byte
        // pointer before the cast. Index 5 then steps in four-byte pixels.
        pixel = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[5];
        memory->UnlockRect();
    }
    // Either surface can be missing if the chain stopped early, so each is released on its own.
    if (memory)
        memory->Release();
    if (backBuffer)
        backBuffer->Release();
    return pixel;
}

TEST_F(RunLoopTest, ScreenFadeBlendsItsColourOverTheFrame)
{
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0);
    IDirect3DDevice9* device = application.m_pd3dDevice;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 200), 1.0f, 0);
    // Red at half opacity over blue 200: red becomes 255 x 0.5, about 128, and blue 200 x 0.5 =
    // 100.
    const float colour[4] = {1.0f, 0.0f, 0.0f, 0.5f};
    const float width = float(application.m_BackBufferDesc.Width), height = float(application.m_BackBufferDesc.Height);
    DrawScreenFade(device, width, height, colour);
    // The top, middle and bottom rows together show that the fade spans the full height.
    for (UINT y : {0u, application.m_BackBufferDesc.Height / 2, application.m_BackBufferDesc.Height - 1})
    {
        const DWORD pixel = BackBufferPixel(application, y);
        EXPECT_NEAR(int(pixel >> 16 & 0xFF), 128, 2) << y;
        EXPECT_NEAR(int(pixel & 0xFF), 100, 2) << y;
    }

    // Drawn inside a frame's scene, it leaves that scene open for the rest of the frame.
    ASSERT_TRUE(SUCCEEDED(device->BeginScene()));
    DrawScreenFade(device, width, height, colour);
    // EndScene fails when no scene is open, so its success proves that the fade did not end the
    // caller's scene.
    EXPECT_TRUE(SUCCEEDED(device->EndScene())) << "the frame's scene was still open";
    // The second blend starts from the 128 of the first: 255 x 0.5 + 128 x 0.5 is about 191.
    EXPECT_NEAR(int(BackBufferPixel(application, 0) >> 16 & 0xFF), 191, 2) << "blended over the first fade";
}

TEST_F(RunLoopTest, SplashFadeDarkensTheFrameUntilItEnds)
{
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0);
    application.m_SplashAlpha = 0.25f; // the fade colour is black, three quarters opaque
    ASSERT_EQ(application.CheckDeviceAndRender(), 0);
    const D3DCOLOR frame = CClearApplication::ColourAt(application.m_GlobalTimer->GetTime());
    const DWORD pixel = BackBufferPixel(application, 10);
    // Compares the green channel: a black fade of 0.75 leaves a quarter of the frame's own colour.
    EXPECT_NEAR(int(pixel >> 8 & 0xFF), int((frame >> 8 & 0xFF) * 0.25), 2) << std::hex << pixel;
    EXPECT_NEAR(application.m_FadeColour[3], 0.75f, 1e-6);

    // The application takes ownership of this object and deletes it when the splash ends, so the
    // test must not.
    application.m_SplashTarget = new CRenderToTexture();
    // Just short of 1, and already enough to end the splash: the end does not wait for exactly 1.
    application.m_SplashAlpha = 0.9961f;
    ASSERT_EQ(application.CheckDeviceAndRender(), 0);
    EXPECT_EQ(application.m_SplashTarget, nullptr);
    EXPECT_NE(NewLogText().find("Deleting splash screen\n"), std::string::npos);
    const DWORD clear = BackBufferPixel(application, 10);
    const D3DCOLOR expected = CClearApplication::ColourAt(application.m_GlobalTimer->GetTime());
    // The top byte is masked off because an X8R8G8B8 surface does not define it.
    EXPECT_EQ(clear & 0xFFFFFF, expected & 0xFFFFFF) << "no fade once the splash ended";
}

// --- Screenshots -----------------------------------------------------------------------------

std::string ShotName(int n)
{
    char name[64];
    // The number is padded to at least two digits: 4 gives "04" and 100 gives "100".
    snprintf(name, sizeof(name), "Pine Screenshot %02i.jpg", n);
    return name;
}

TEST(ScreenshotFileName, FirstFreeNumberInThePicturesFolder)
{
    CPicturesFolder pictures;
    const CTempFolder& folder = pictures.Folder();
    std::string path;
    // With 1, 2, 3 and 5 taken, the first free number is 4, not the one after the highest.
    for (int n : {1, 2, 3, 5})
        ASSERT_TRUE(folder.Write(ShotName(n), "x"));
    ASSERT_TRUE(GetScreenshotFileName(path, "Pine"));
    EXPECT_EQ(path, folder.File(ShotName(4)));

    // Number 4 is still free, since asking for a name creates no file. The answer 2 therefore
    // shows that the search starts from the lowest number each time.
    DeleteFileA(folder.File(ShotName(2)).c_str());
    ASSERT_TRUE(GetScreenshotFileName(path, "Pine"));
    EXPECT_EQ(path, folder.File(ShotName(2))) << "a gap is filled first";

    for (int n = 1; n <= 99; ++n)
        folder.Write(ShotName(n), "x");
    ASSERT_TRUE(GetScreenshotFileName(path, "Pine"));
    EXPECT_EQ(path, folder.File("Pine Screenshot 100.jpg"));

    // Used as a format string, "% P" would be read as a conversion. The number is 01 again because
    // the files of another prefix do not count.
    ASSERT_TRUE(GetScreenshotFileName(path, "100% Pine"));
    EXPECT_EQ(path, folder.File("100% Pine Screenshot 01.jpg")) << "the prefix is not a format";

    // With 1 to 999 all taken the search gives up and returns false instead of going to four
    // digits.
    for (int n = 100; n <= 999; ++n)
        folder.Write(ShotName(n), "x");
    EXPECT_FALSE(GetScreenshotFileName(path, "Pine"));
}

TEST_F(RunLoopTest, ScreenshotOfTheFrameAboutToBeShown)
{
    CPicturesFolder pictures;
    CClearApplication& application = NewApplication();
    ASSERT_EQ(Create(), 0);
    // A missing device is refused with a log line before anything is called on it.
    EXPECT_FALSE(TakeScreenshot(0, 0, nullptr, "Pine", nullptr));
    EXPECT_NE(NewLogText().find("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.\n"), std::string::npos);

    application.m_SceneName = "Pine";
    // This just leaves a request; the picture exists once the next frame has been drawn and
    // presented. It takes its name from the scene name set above.
    application.RequestScreenshot("");
    ASSERT_EQ(application.CheckDeviceAndRender(), 0);
    ASSERT_EQ(application.PresentFrame(), 0);
    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(D3DXGetImageInfoFromFileA(pictures.Folder().File(ShotName(1)).c_str(), &info), S_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Width, application.m_BackBufferDesc.Width);

    // The folder does not exist, so the file cannot be created. This call passes a full path and
    // no prefix, so no free number is searched for.
    const std::string missing = pictures.Folder().File("no such folder\\shot.jpg");
    EXPECT_FALSE(TakeScreenshot(0, 0, application.m_pd3dDevice, nullptr, missing.c_str()));
    EXPECT_NE(NewLogText().find("The file \"" + missing + "\" could not be created."), std::string::npos);
}

// The colour of the middle of a JPEG picture.
D3DCOLOR PictureColour(const std::string& path)
{
    IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DXIMAGE_INFO info = {};
    D3DCOLOR colour = 0;
    // The size is read first because the surface must match the picture; an unreadable file
    // returns 0.
    if (SUCCEEDED(D3DXGetImageInfoFromFileA(path.c_str(), &info)))
    {
        // A scratch surface needs no device: D3DX loads into it through a null device's surface.
        std::vector<DWORD> pixels(info.Width * info.Height);
        IDirect3DSurface9* surface = nullptr;
        // The device needs a window to belong to. This one lacks WS_VISIBLE and never appears.
        HWND window = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.Windowed = TRUE;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.hDeviceWindow = window;
        IDirect3DDevice9* device = nullptr;
        // The file is decoded into a lockable A8R8G8B8 surface of the picture's own size, so each
        // pixel can be read as a D3DCOLOR and nothing is scaled.
        if (SUCCEEDED(direct3D->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                             &device)) &&
            SUCCEEDED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                          &surface, nullptr)) &&
            SUCCEEDED(D3DXLoadSurfaceFromFileA(surface, nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                               nullptr)))
        {
            D3DLOCKED_RECT locked;
            surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
            // Evaluated from left to right, the height is halved before it is multiplied by the
            // pitch, so the offset lands on the start of a row. The column is then added in whole
            // pixels.
            colour = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                    info.Height / 2 * locked.Pitch)[info.Width / 2];
            surface->UnlockRect();
        }
        // The surface is released before its device, and the window is destroyed after both.
        if (surface)
            surface->Release();
        if (device)
            device->Release();
        DestroyWindow(window);
    }
    direct3D->Release();
    return colour;
}

void ExpectColourNear(D3DCOLOR actual, D3DCOLOR expected, const std::string& what)
{
    // Red, green and blue are compared one by one, as JPEG compression shifts each a little. Alpha
    // is left out.
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(int(actual >> shift & 0xFF), int(expected >> shift & 0xFF), 3)
            << what << std::hex << " actual " << actual << " expected " << expected;
}

TEST(TestingMode, TakesTheShotsOfFrames25And50AndEndsWithZero)
{
    CTempFolder folder;
    // The scene name carries the folder's path, so the pictures land in the temporary folder, with
    // 01.jpg and 02.jpg added to the name.
    const std::string scene = folder.File("Shot");
    const CFrameworkRun run = RunFramework("--scene=" + scene + " /s /TESTINGMODE=2,1,1 /x", folder);
    EXPECT_EQ(run.exitCode, 0u) << run.output << run.log;
    EXPECT_NE(run.output.find("EXIT 0"), std::string::npos);
    // The testing clock advances 1/25 s a frame, so frame 25 shows the colour of 1.0 s and frame
    // 50 that of 2.0 s, however fast the machine draws.
    ExpectColourNear(PictureColour(scene + "01.jpg"), CClearApplication::ColourAt(1.0), "frame 25");
    ExpectColourNear(PictureColour(scene + "02.jpg"), CClearApplication::ColourAt(2.0), "frame 50");
    EXPECT_NE(run.log.find("Local date/time: "), std::string::npos);
    EXPECT_NE(run.log.find("FinalCleanup\n"), std::string::npos);
}

TEST(TestingMode, UnwritableFolderGivesANonZeroResultAndTheFailureLine)
{
    CTempFolder folder;
    // The folder "missing" is never made, so saving the picture must fail, and the exit code has
    // to carry that out of the process.
    const std::string scene = folder.File("missing\\Shot");
    const CFrameworkRun run = RunFramework("--scene=" + scene + " /TESTINGMODE=1,1,1", folder);
    EXPECT_NE(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.log.find("Function \"Screenshot\": The file \"" + scene + "01.jpg\" could not be created."),
              std::string::npos)
        << run.log;
}

TEST(TestingMode, TheLimiterFollowsTheTestingClock)
{
    CTempFolder folder;
    // With --limiter the program sets the clock to each time, prints the answer and leaves before
    // Create, so no device is needed. The times are those of the limiter's own table without 1390,
    // and the same ones must be due.
    const CFrameworkRun run = RunFramework("/TESTINGMODE=0,0,0 --limiter=1000,1050,1070,1080,1380,1381,1401", folder);
    EXPECT_EQ(run.output, "DUE 1000 0\nDUE 1050 1\nDUE 1070 1\nDUE 1080 0\nDUE 1380 1\nDUE 1381 0\nDUE 1401 1\n");
}

TEST_F(RunLoopTest, TestingModeNeedsAllThreeNumbers)
{
    // The option is read when the application is constructed, so no Create is needed. Two numbers,
    // an empty second one and a letter after the third each leave the mode off: a partly readable
    // option does not count.
    EXPECT_FALSE(NewApplication("/TESTINGMODE=2,1").m_TestingMode);
    EXPECT_FALSE(NewApplication("/TESTINGMODE=2,,1").m_TestingMode);
    EXPECT_FALSE(NewApplication("/testingmode=2,1,1x").m_TestingMode);
}

} // namespace
