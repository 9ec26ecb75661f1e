/*
 * Gives the shell tests their tools: starting and ending processes, finding and reading windows,
 * preparing registry keys, and taking, comparing and saving pictures. Waiting is built around
 * PumpMessages, so the test's own windows keep answering while another process works with them.
 * Time limits are kept as a GetTickCount end time and compared as a signed difference, which
 * survives the counter's wrap to zero. CProcess and CProductKeys clean up in their destructors, so
 * a test that leaves early still ends its process and removes its keys. Pictures are top-down
 * arrays of 32-bit pixels with the high byte cleared.
 */
#include "ShellTestSupport.h"

#include "CrossProgram.h"
#include "ProductNames.h"

#include <commctrl.h>
#include <shlobj.h>
#include <gtest/gtest.h>
#include <wincodec.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
// The shell initialises the common controls before it makes any window; the tests do the same
// (with the shell's manifest even "Static" windows come from them).
class CCommonControls : public testing::Environment
{
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);
    }
};
// Registering from a global's initialiser puts the environment in place before main runs the
// tests. Googletest owns the object and deletes it.
testing::Environment* const g_CommonControls = testing::AddGlobalTestEnvironment(new CCommonControls);

// Converts to the ANSI code page that the A functions expect. The measured length includes the
// terminator: "abc" gives 4, so the string gets 3 characters and the second call writes its zero
// over the string's own terminator.
std::string Narrow(const std::wstring& wide)
{
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
    return text;
}

// Only the common start of the key names; a suffix such as "_is1" is appended directly, without a
// backslash.
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Duskmere 3D Screensaver";

// Creates the key if needed. The view flag selects the 32-bit or 64-bit side of the registry, and
// a key that cannot be opened for writing, for instance without administrator rights, is left out
// silently.
void SetString(const std::string& keyPath, const char* name, const std::string& text, REGSAM view)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

void DeleteTree(const std::string& keyPath, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS)
        return;
    // With a null subkey this empties the key but leaves the key itself, so it is deleted by path
    // afterwards, in the same view.
    RegDeleteTreeA(key, nullptr);
    RegCloseKey(key);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), view, 0);
}

// The context is the pair made by ProcessWindows: the wanted process id and the list to fill.
// Returning TRUE keeps the enumeration going, so all matches are gathered.
BOOL CALLBACK CollectWindow(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search.first && IsWindowVisible(window))
        search.second.push_back(window);
    return TRUE;
}
} // namespace

std::string BuildFile(const char* unixPath)
{
    return Narrow(WindowsPath(unixPath));
}

std::string ShellProgram()
{
    return BuildFile(DUSKMERE_SHELL_PROGRAM);
}

CProcess::CProcess(const std::string& commandLine, const std::string& folder)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessA takes a writable command line, hence the copy. An empty folder means the new
    // process starts in the test's current directory.
    std::string line = commandLine;
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    {
        CloseHandle(process.hThread);
        m_Process = process.hProcess;
        m_Id = process.dwProcessId;
    }
}

// Attaches to a process that is already running. The rights cover waiting, terminating and reading
// the exit code. The id depends on the opened handle, so m_Process must be declared before m_Id in
// the class.
CProcess::CProcess(DWORD processId)
    : m_Process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId)),
      m_Id(m_Process ? processId : 0)
{
}

CProcess::~CProcess()
{
    if (!m_Process)
        return;
    if (WaitForSingleObject(m_Process, 0) == WAIT_TIMEOUT)
    {
        TerminateProcess(m_Process, 1);
        // TerminateProcess only begins the ending; the wait, at most five seconds, gives the
        // process time to be gone before the next test.
        WaitForSingleObject(m_Process, 5000);
    }
    CloseHandle(m_Process);
}

// Returns the exit code, or STILL_ACTIVE when there is no process, the time runs out or the wait
// fails. Messages are handled meanwhile, because a process that sends one to a window of this
// thread would otherwise block and never exit.
DWORD CProcess::WaitForExit(DWORD milliseconds)
{
    if (!m_Process)
        return STILL_ACTIVE;
    const DWORD end = GetTickCount() + milliseconds;
    for (;;)
    {
        const DWORD now = GetTickCount();
        // The signed test holds across the counter's wrap: with end 5 and now 0xFFFFFFFB, 10
        // milliseconds are left. A passed end gives 0 instead of a huge unsigned wait.
        const DWORD left = static_cast<LONG>(end - now) > 0 ? end - now : 0;
        const DWORD woken = MsgWaitForMultipleObjects(1, &m_Process, FALSE, left, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0)
        {
            DWORD code = STILL_ACTIVE;
            GetExitCodeProcess(m_Process, &code);
            return code;
        }
        // With one handle, the value after WAIT_OBJECT_0 means that messages have arrived; timeout
        // and failure both end here.
        if (woken != WAIT_OBJECT_0 + 1)
            return STILL_ACTIVE;
        PumpMessages(0);
    }
}

HWND CreateTestWindow(DWORD style, int x, int y, int width, int height, HWND parent, DWORD exStyle)
{
    // A class name can be registered once per module, so the static runs this on the first call
    // only. If it fails, each call returns null.
    static const ATOM windowClass = [] {
        WNDCLASSA plain = {};
        plain.lpfnWndProc = DefWindowProcA;
        plain.hInstance = GetModuleHandleA(nullptr);
        plain.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        plain.lpszClassName = "Duskmere Test Window";
        return RegisterClassA(&plain);
    }();
    return windowClass ? CreateWindowExA(exStyle, "Duskmere Test Window", "", style, x, y, width, height, parent,
                                         nullptr, GetModuleHandleA(nullptr), nullptr)
                       : nullptr;
}

// Handles messages for at least the given time. With 0 it empties the queue once and returns
// without waiting, as WaitForExit needs.
void PumpMessages(DWORD milliseconds)
{
    const DWORD end = GetTickCount() + milliseconds;
    do
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Sleeps up to 10 milliseconds but wakes early for new input, so the loop neither spins
        // nor delays messages.
        if (milliseconds)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

// EnumWindows visits top-level windows, so a window embedded as a child in another one is not in
// the result.
std::vector<HWND> ProcessWindows(DWORD processId)
{
    std::pair<DWORD, std::vector<HWND>> search(processId, {});
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// Looks at least once, even with a limit of 0, then again about every 50 milliseconds. Returns the
// first visible match, or null when the time is up.
HWND WaitForProcessWindow(DWORD processId, const char* className, DWORD milliseconds)
{
    const DWORD end = GetTickCount() + milliseconds;
    do
    {
        for (HWND window : ProcessWindows(processId))
        {
            char name[256] = {};
            GetClassNameA(window, name, sizeof(name));
            if (lstrcmpA(name, className) == 0)
                return window;
        }
        PumpMessages(50);
    } while (static_cast<LONG>(end - GetTickCount()) > 0);
    return nullptr;
}

// Text beyond 2047 characters is cut off.
std::string WindowText(HWND window)
{
    char text[2048] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

// Lists direct children only, topmost first in Z order. A child without text still adds an empty
// entry, so positions match the windows.
std::vector<std::string> ChildTexts(HWND window)
{
    std::vector<std::string> texts;
    for (HWND child = GetTopWindow(window); child; child = GetWindow(child, GW_HWNDNEXT))
        texts.push_back(WindowText(child));
    return texts;
}

CProductKeys::CProductKeys()
{
    // Clearing at the start as well removes what an interrupted earlier run left behind.
    Clear();
}

CProductKeys::~CProductKeys()
{
    Clear();
}

std::string CProductKeys::ProgramFilesFolder()
{
    char folder[MAX_PATH] = {};
    SHGetSpecialFolderPathA(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE);
    return std::string(folder) + "\\Duskmere 3D Screensaver";
}

// Works on the machine's real keys and Program Files folder. The file goes first because
// RemoveDirectoryA removes only an empty folder; a folder with other files in it stays.
void CProductKeys::Clear()
{
    DeleteFileA((ProgramFilesFolder() + "\\Duskmere 3D Screensaver.exe").c_str());
    RemoveDirectoryA(ProgramFilesFolder().c_str());
    DeleteTree(kProductKey, KEY_WOW64_64KEY);
    // Both views are cleared because SetInstallLocation can write to either.
    for (const char* suffix : {"_is1", " and Animated Wallpaper_is1"})
    {
        DeleteTree(std::string(kUninstallKey) + suffix, KEY_WOW64_32KEY);
        DeleteTree(std::string(kUninstallKey) + suffix, KEY_WOW64_64KEY);
    }
}

void CProductKeys::SetAppPath(const std::string& folder)
{
    SetString(kProductKey, "AppPath", folder, KEY_WOW64_64KEY);
}

void CProductKeys::SetInstallLocation(const std::string& suffix, const std::string& folder, bool view64)
{
    SetString(std::string(kUninstallKey) + suffix, "InstallLocation", folder,
              view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
}

bool CopyBuildFile(const std::string& from, const std::string& to)
{
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

// Binary mode keeps line ends as they are stored. A file that cannot be opened gives an empty
// string.
std::string ReadTextFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The bitmap must not be selected into a device context during the call, as GetDIBits requires.
// Rows of 32-bit pixels need no padding, so width times height entries are enough.
CPicture PictureOfBitmap(HDC dc, HBITMAP bitmap, int width, int height)
{
    CPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * height);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    GetDIBits(dc, bitmap, 0, height, picture.pixels.data(), &info, DIB_RGB_COLORS);
    // The high byte carries no colour and may differ between sources, so it is cleared to let
    // equal colours compare equal.
    for (uint32_t& pixel : picture.pixels)
        pixel &= 0xFFFFFF;
    return picture;
}

CPicture CaptureScreen(const RECT& rect)
{
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const HDC screen = GetDC(nullptr);
    CPicture picture = DrawPicture(width, height, [&](HDC dc) {
        BitBlt(dc, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    });
    ReleaseDC(nullptr, screen);
    return picture;
}

// Averages the difference over three colour channels per pixel: 0 for equal pictures, 255 for
// empty ones or different sizes. One pixel 0x102030 against 0x102036 differs by 6 in one channel,
// which gives 2.
double MeanDifference(const CPicture& a, const CPicture& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return 255;
    double sum = 0;
    for (size_t at = 0; at < a.pixels.size(); ++at)
    {
        for (int shift = 0; shift < 24; shift += 8)
            sum += abs(static_cast<int>((a.pixels[at] >> shift) & 0xFF) - static_cast<int>((b.pixels[at] >> shift) & 0xFF));
    }
    return sum / (a.pixels.size() * 3.0);
}

// Saves a PNG only when the environment variable names a folder. COM must already be initialised
// on this thread. A failure is printed and does not fail the test.
void SavePicture(const CPicture& picture, const char* fileName)
{
    const char* folder = getenv("DUSKMERE_TEST_OUTPUT");
    if (!folder || !*folder || picture.pixels.empty())
        return;
    CreateDirectoryA(folder, nullptr);
    const std::wstring path = WindowsPath((std::string(folder) + "/" + fileName).c_str());
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&factory));
    // Each step runs only if those before it succeeded, so the first error reaches the end and
    // later pointers stay null.
    if (SUCCEEDED(result))
        result = factory->CreateStream(&stream);
    if (SUCCEEDED(result))
        result = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
    if (SUCCEEDED(result))
        result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    if (SUCCEEDED(result))
        result = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(result))
        result = encoder->CreateNewFrame(&frame, nullptr);
    if (SUCCEEDED(result))
        result = frame->Initialize(nullptr);
    UINT width = picture.width, height = picture.height;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    if (SUCCEEDED(result))
        result = frame->SetSize(width, height);
    if (SUCCEEDED(result))
        result = frame->SetPixelFormat(&format);
    if (SUCCEEDED(result))
        result = frame->WritePixels(height, width * 4, width * height * 4,
                                    reinterpret_cast<BYTE*>(const_cast<uint32_t*>(picture.pixels.data())));
    // The frame has to be committed before its encoder, or the file is not completed.
    if (SUCCEEDED(result))
        result = frame->Commit();
    if (SUCCEEDED(result))
        result = encoder->Commit();
    // Released from the last made to the first, skipping the objects that were never created.
    for (IUnknown* object : std::initializer_list<IUnknown*>{frame, encoder, stream, factory})
    {
        if (object)
            object->Release();
    }
    if (FAILED(result))
        fprintf(stderr, "cannot save %s: 0x%08lx\n", fileName, result);
    else
        printf("picture saved: %s/%s\n", folder, fileName);
}
