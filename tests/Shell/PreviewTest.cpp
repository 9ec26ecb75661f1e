// The preview through the real .scr: inside test parents of the picture's own size and of
// another size the child covers the client area with the picture stretched, as this test decodes
// it itself from the program's resources; destroying the parent ends the program with 0, and so
// does a parent left behind by its program's end; a parent of 0 or a dead handle ends it at once.
#include "ChildProcess.h"
#include "ShellResources.h"
#include "ShellTestSupport.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <olectl.h>

namespace
{
// The picture of the program's resource rendered at the size the way the preview does it.
CPicture DecodedPreview(int width, int height)
{
    const HMODULE program = LoadLibraryExA(ShellProgram().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const HRSRC resource = program ? FindResourceA(program, MAKEINTRESOURCEA(kPreviewPicture), kPreviewPictureType) : nullptr;
    const DWORD size = resource ? SizeofResource(program, resource) : 0;
    const void* bytes = resource ? LockResource(LoadResource(program, resource)) : nullptr;
    CPicture picture;
    if (bytes)
    {
        const HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
        memcpy(GlobalLock(copy), bytes, size);
        GlobalUnlock(copy);
        IStream* stream = nullptr;
        IPicture* decoded = nullptr;
        if (SUCCEEDED(CreateStreamOnHGlobal(copy, TRUE, &stream)) &&
            SUCCEEDED(OleLoadPicture(stream, size, FALSE, IID_IPicture, reinterpret_cast<void**>(&decoded))))
        {
            OLE_XSIZE_HIMETRIC pictureWidth = 0;
            OLE_YSIZE_HIMETRIC pictureHeight = 0;
            decoded->get_Width(&pictureWidth);
            decoded->get_Height(&pictureHeight);
            picture = DrawPicture(width, height, [&](HDC dc) {
                decoded->Render(dc, 0, 0, width, height, 0, pictureHeight, pictureWidth, -pictureHeight, nullptr);
            });
            decoded->Release();
        }
        if (stream)
            stream->Release();
    }
    if (program)
        FreeLibrary(program);
    return picture;
}

// A top-level window with the client size, standing in for the display settings' monitor.
HWND CreateParent(int width, int height)
{
    RECT rect = {0, 0, width, height};
    AdjustWindowRect(&rect, WS_POPUP | WS_BORDER, FALSE);
    return CreateTestWindow(WS_POPUP | WS_BORDER | WS_VISIBLE, 40, 40, rect.right - rect.left, rect.bottom - rect.top,
                            nullptr, WS_EX_TOPMOST);
}

HWND WaitForChild(HWND parent, DWORD milliseconds)
{
    const DWORD end = GetTickCount() + milliseconds;
    HWND child = nullptr;
    while (!(child = GetWindow(parent, GW_CHILD)) && static_cast<LONG>(end - GetTickCount()) > 0)
        PumpMessages(50);
    return child;
}

std::string Line(const std::string& arguments)
{
    return "\"" + ShellProgram() + "\" " + arguments;
}
} // namespace

class PreviewTest : public testing::Test
{
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(PreviewTest, PictureFillsTheParentStretchedUntilTheParentGoes)
{
    const SIZE sizes[] = {{152, 112}, {300, 200}};
    for (const SIZE& size : sizes)
    {
        const std::string name = std::to_string(size.cx) + " x " + std::to_string(size.cy);
        const HWND parent = CreateParent(size.cx, size.cy);
        ASSERT_TRUE(parent);
        CProcess shell(Line("/p " + std::to_string(reinterpret_cast<UINT_PTR>(parent))));
        const HWND child = WaitForChild(parent, 30000);
        ASSERT_TRUE(child) << name;
        RECT client;
        GetClientRect(child, &client);
        EXPECT_EQ(size.cx, client.right) << name;
        EXPECT_EQ(size.cy, client.bottom) << name;
        PumpMessages(500); // the child paints in its own process

        POINT origin = {0, 0};
        ClientToScreen(parent, &origin);
        const CPicture shown = CaptureScreen({origin.x, origin.y, origin.x + size.cx, origin.y + size.cy});
        const CPicture expected = DecodedPreview(size.cx, size.cy);
        ASSERT_FALSE(expected.pixels.empty()) << "the test cannot decode the picture";
        EXPECT_LT(MeanDifference(shown, expected), 3.0) << name;
        const CPicture background = DrawPicture(size.cx, size.cy, [&](HDC dc) {
            RECT all = {0, 0, size.cx, size.cy};
            FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
        });
        EXPECT_GT(MeanDifference(shown, background), 40.0) << name << ": nothing but the background";
        if (size.cx == 300)
            SavePicture(shown, "preview.png");

        // A resized parent keeps the child's first rectangle.
        SetWindowPos(parent, nullptr, 0, 0, size.cx + 50, size.cy + 50, SWP_NOMOVE | SWP_NOZORDER);
        PumpMessages(100);
        GetClientRect(child, &client);
        EXPECT_EQ(size.cx, client.right) << name;

        DestroyWindow(parent);
        EXPECT_EQ(0u, shell.WaitForExit(20000)) << name;
    }
}

TEST_F(PreviewTest, NoParentOrADeadOneEndsAtOnce)
{
    const HWND dead = CreateTestWindow(WS_POPUP, 0, 0, 10, 10);
    ASSERT_TRUE(dead);
    DestroyWindow(dead);
    for (const std::string& arguments : {std::string("/p 0"), std::string("/p"),
                                         "/p " + std::to_string(reinterpret_cast<UINT_PTR>(dead))})
    {
        CProcess shell(Line(arguments));
        EXPECT_EQ(0u, shell.WaitForExit(10000)) << arguments;
        EXPECT_TRUE(ProcessWindows(shell.Id()).empty()) << arguments;
    }
}

// Under Wine a child window is sent nothing when the program that owns its parent ends without
// destroying that window: the preview finds the parent gone on its timer and ends.
TEST_F(PreviewTest, AParentLeftBehindByItsEndedProgramEndsThePreview)
{
    CTempFolder folder;
    const std::string record = folder.File("parent.txt");
    const std::string endName = "Duskmere test: preview parent ends " + std::to_string(GetCurrentProcessId());
    const HANDLE end = CreateEventA(nullptr, TRUE, FALSE, endName.c_str());
    ASSERT_TRUE(end);
    CProcess owner("\"" + BuildFile(DUSKMERE_PREVIEW_PARENT_OWNER) + "\" \"" + record + "\" \"" + endName + "\"");
    std::string handle;
    ASSERT_TRUE(WaitForFileContent(record, 20000, handle));
    const HWND parent = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(handle)));
    CProcess shell(Line("/p " + handle));
    EXPECT_TRUE(WaitForChild(parent, 30000));
    SetEvent(end);
    EXPECT_EQ(0u, owner.WaitForExit(10000));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_EQ(0u, shell.WaitForExit(10000)) << "the preview ends when its parent is gone";
    CloseHandle(end);
}
