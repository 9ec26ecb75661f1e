/*
 * Copies the back buffer into system memory and has D3DX write it as a JPEG file. TakeScreenshot
 * settles the file name first, so no surface is created when the numbers have run out. It then
 * fetches the back buffer, makes a memory surface of the same size and format, and fills it
 * through ReadBackBuffer. Both surfaces are released at the single exit after the attempt, whether
 * or not the picture was saved.
 */
#include "D3DApplication/Screenshot.h"

#include "Utils/Failure.h"
#include "Utils/Log.h"

#include <d3dx9.h>
#include <shlobj.h>

#include <cstdio>

namespace {

// A folder of that name counts as well, so its number is passed over too.
bool FileExists(const std::string& path)
{
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(path.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

// A multisampled back buffer cannot be read directly: it is resolved into a plain target.
HRESULT ReadBackBuffer(IDirect3DDevice9* device, IDirect3DSurface9* backBuffer, const D3DSURFACE_DESC& desc,
                       IDirect3DSurface9* memory)
{
    // GetRenderTargetData needs a source without multisampling and a system memory target of equal
    // size and format.
    if (desc.MultiSampleType == D3DMULTISAMPLE_NONE)
        return device->GetRenderTargetData(backBuffer, memory);
    IDirect3DSurface9* resolved = nullptr;
    HRESULT result = device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                &resolved, nullptr);
    // Each step runs only if the one before succeeded, so the first failure is what the caller
    // gets.
    if (SUCCEEDED(result))
        result = device->StretchRect(backBuffer, nullptr, resolved, nullptr, D3DTEXF_NONE);
    if (SUCCEEDED(result))
        result = device->GetRenderTargetData(resolved, memory);
    SafeRelease(resolved);
    return result;
}

} // namespace

// Without a pictures folder the name is placed in the root of drive C.
bool GetScreenshotFileName(std::string& path, const std::string& prefix)
{
    char folder[MAX_PATH] = {};
    std::string base = SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE) ? std::string(folder) + "\\"
                                                                                         : std::string("C:\\");
    base += prefix;
    // The lowest free number is taken, so gaps left by deleted pictures are filled again. The two
    // digits are a minimum width: 7 gives "07" and 100 gives "100".
    for (int n = 1; n <= 999; ++n)
    {
        char number[32];
        snprintf(number, sizeof(number), " Screenshot %02i.jpg", n);
        const std::string candidate = base + number;
        if (!FileExists(candidate))
        {
            path = candidate;
            return true;
        }
    }
    // A caller's old path does not survive a failure.
    path.clear();
    return false;
}

bool TakeScreenshot(uint32_t adapter, int32_t multiMonitor, IDirect3DDevice9* device, const char* prefix,
                    const char* fileName)
{
    if (!device)
    {
        LogFailure("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.\n");
        return false;
    }
    // Only a null file name asks for a numbered one; a given name is used as it is, and an
    // existing file is not checked for.
    std::string path = fileName ? fileName : "";
    if (!fileName && !GetScreenshotFileName(path, prefix ? prefix : ""))
    {
        LogFailure("Function \"Screenshot\": every screenshot number up to 999 is taken.\n");
        return false;
    }

    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* memory = nullptr;
    D3DSURFACE_DESC desc = {};
    HRESULT result = device->GetBackBuffer(multiMonitor ? adapter : 0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (SUCCEEDED(result))
    {
        // The memory surface must match this description, or the copy would be refused.
        backBuffer->GetDesc(&desc);
        result = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &memory,
                                                     nullptr);
    }
    // Only the last branch, reached when every step before it succeeded, sets this to true.
    bool saved = false;
    if (FAILED(result))
        LogFailure("Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.\n");
    else if (FAILED(ReadBackBuffer(device, backBuffer, desc, memory)))
        LogFailure("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.\n");
    else if (FAILED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, memory, nullptr, nullptr)))
        CLog::Print(&g_MainLog, "Function \"Screenshot\": The file \"%s\" could not be created.\n",
                    path.c_str());
    else
        saved = true;
    SafeRelease(memory);
    SafeRelease(backBuffer);
    return saved;
}
