// The built renderer program as tests run it under Wine: its path, its screenshots read back as
// pixels, the camera changes of its log, and a copy of it whose show starts with
// one chosen camera group (its built-in control file and groups file edited in the copy).
// The including test program defines DUSKMERE_RENDERER, the program's Unix path.
#pragma once

#include "ChildProcess.h"
#include "TestDevice.h"

#include <d3dx9tex.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

inline std::wstring RendererPath()
{
    return WindowsPath(DUSKMERE_RENDERER);
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

inline std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

inline bool ColoursClose(D3DCOLOR a, D3DCOLOR b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            tolerance)
            return false;
    return true;
}

// Pixels of two pictures of one size that differ by more than a JPEG's noise.
inline size_t CountChanged(const std::vector<D3DCOLOR>& a, const std::vector<D3DCOLOR>& b)
{
    size_t changed = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        changed += !ColoursClose(a[i], b[i], 24);
    return changed;
}

// A screenshot as it lies on disk and as pixels.
struct CShot
{
    std::string bytes;
    D3DXIMAGE_INFO info = {};
    std::vector<D3DCOLOR> pixels;
};

// With a name, a PNG copy of the picture goes to the test-output folder.
inline CShot LoadShot(CTestDevice& device, const std::string& file, const char* pngCopyName = nullptr)
{
    CShot shot;
    shot.bytes = ReadFile(file);
    if (SUCCEEDED(D3DXGetImageInfoFromFileA(file.c_str(), &shot.info)))
    {
        const CPixels picture = device.LoadPicture(file.c_str(), pngCopyName);
        shot.pixels.assign(picture.argb.begin(), picture.argb.end());
    }
    return shot;
}

// A camera change of the log: "Camera <name> (group <g>) at <t> s for <length> s".
struct CShotLine
{
    std::string camera;
    int group = 0;
    double atSeconds = 0;
    double lengthSeconds = 0;
};

inline std::vector<CShotLine> ShotLines(const std::string& log)
{
    static const std::regex line(R"(Camera (Camera_\d+_\d+) \(group (\d+)\) at ([\d.]+) s for ([\d.]+) s)");
    std::vector<CShotLine> shots;
    for (std::sregex_iterator match(log.begin(), log.end(), line), end; match != end; ++match)
        shots.push_back({(*match)[1], std::stoi((*match)[2]), std::stod((*match)[3]), std::stod((*match)[4])});
    return shots;
}

// The text of one of a program's resources; empty when it has none of that type and name.
inline std::string ResourceText(const std::wstring& program, LPCSTR type, LPCSTR name, WORD& language)
{
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    std::string text;
    if (HRSRC resource = module ? FindResourceA(module, name, type) : nullptr)
    {
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
        text.assign(bytes, SizeofResource(module, resource));
        EnumResourceLanguagesA(module, type, name,
                               [](HMODULE, LPCSTR, LPCSTR, WORD found, LONG_PTR into) -> BOOL {
                                   *reinterpret_cast<WORD*>(into) = found;
                                   return FALSE;
                               },
                               reinterpret_cast<LONG_PTR>(&language));
    }
    if (module)
        FreeLibrary(module);
    return text;
}

// Replaces the whole line that begins with the start by the new line.
inline std::string WithLine(std::string text, const std::string& start, const std::string& line)
{
    const size_t at = text.find(start);
    if (at != std::string::npos)
        text.replace(at, text.find_first_of("\r\n", at) - at, line);
    return text;
}

// Rewrites one line of a resource text in the program file.
inline bool EditResourceLine(const std::wstring& program, LPCSTR type, LPCSTR name, const std::string& start,
                             const std::string& line)
{
    WORD language = 0;
    const std::string before = ResourceText(program, type, name, language);
    if (before.find(start) == std::string::npos)
        return false;
    const std::string after = WithLine(before, start, line);
    if (after == before)
        return true;
    HANDLE update = BeginUpdateResourceW(program.c_str(), FALSE);
    if (!update)
        return false;
    const bool updated =
        UpdateResourceA(update, type, name, language, const_cast<char*>(after.data()), DWORD(after.size()));
    return EndUpdateResourceW(update, !updated) && updated;
}

// A renderer in the folder whose show starts with the one group: its built-in control file's
// "CameraSelector.InitialCameraGroup" and its groups file's start groups name only that group.
// With the sky and the list of unblended objects beside it, as beside the installed program.
inline std::wstring RendererFilmingGroup(const std::string& folder, int group)
{
    const std::wstring program = Wide(folder + "\\Duskmere 3D Screensaver.exe");
    const std::wstring installed = RendererPath().substr(0, RendererPath().find_last_of(L'\\') + 1);
    for (const wchar_t* beside : {L"Skybox.sss", L"alphablend_disable.txt"})
        if (!CopyFileW((installed + beside).c_str(), (Wide(folder + "\\") + beside).c_str(), FALSE))
            return std::wstring();
    const std::string number = std::to_string(group);
    if (!CopyFileW(RendererPath().c_str(), program.c_str(), FALSE) ||
        !EditResourceLine(program, "CONTROLFILE", MAKEINTRESOURCEA(108), "CameraSelector.InitialCameraGroup ",
                          "CameraSelector.InitialCameraGroup " + number + ".0000000000 <0.0000000000, "
                          "8.0000000000> (int)") ||
        !EditResourceLine(program, MAKEINTRESOURCEA(10), "CAMERAGROUPS.TXT", "Start groups:", "Start groups: " + number))
        return std::wstring();
    return program;
}
