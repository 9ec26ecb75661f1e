// The optional BASS audio library, "bass.dll", bound at run time: our own declarations of the
// sixteen functions the music player calls, looked up by name. BASS_ErrorGetCode and
// BASS_PluginLoad may be missing; any other missing function makes the library unusable. The
// library is loaded from one folder by its full path, never through the DLL search order, which
// would take a "bass.dll" planted in the current or another searched folder.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace Bass
{
using QWORD = uint64_t;
using HSTREAM = DWORD;
using HPLUGIN = DWORD;

const DWORD kConfigGlobalStreamVolume = 5; // 0..10000 for every stream at once
const DWORD kSampleLoop = 4;               // the channel flag of a looping stream
const DWORD kActivePlaying = 1;            // BASS_ChannelIsActive while a channel plays
const QWORD kUnknown = ~QWORD(0);          // a position or length that cannot be told
} // namespace Bass

struct CBassLibrary
{
    // Loads "bass.dll" from the folder (with its trailing "\\") and binds every function; false
    // (logged) when the library is missing, or freed again when it lacks a required function. A
    // usable library stays loaded; Unload frees it.
    bool Load(const std::string& folder);
    void Unload();
    // The program's own folder, with its trailing "\\": where the library is looked for.
    static std::string ProgramFolder();

    HMODULE module = nullptr;
    BOOL(WINAPI* BASS_Init)
    (int device, DWORD frequency, DWORD flags, HWND window, const void* clsid) = nullptr;
    BOOL(WINAPI* BASS_Free)() = nullptr;
    BOOL(WINAPI* BASS_SetConfig)(DWORD option, DWORD value) = nullptr;
    DWORD(WINAPI* BASS_GetConfig)(DWORD option) = nullptr;
    DWORD(WINAPI* BASS_GetVersion)() = nullptr;
    Bass::HSTREAM(WINAPI* BASS_StreamCreateFile)(BOOL memory, const void* file, Bass::QWORD offset,
                                                 Bass::QWORD length, DWORD flags) = nullptr;
    BOOL(WINAPI* BASS_StreamFree)(Bass::HSTREAM handle) = nullptr;
    BOOL(WINAPI* BASS_ChannelPlay)(DWORD handle, BOOL restart) = nullptr;
    BOOL(WINAPI* BASS_ChannelStop)(DWORD handle) = nullptr;
    int(WINAPI* BASS_ErrorGetCode)() = nullptr;
    DWORD(WINAPI* BASS_ChannelIsActive)(DWORD handle) = nullptr;
    DWORD(WINAPI* BASS_ChannelFlags)(DWORD handle, DWORD flags, DWORD mask) = nullptr;
    Bass::HPLUGIN(WINAPI* BASS_PluginLoad)(const char* file, DWORD flags) = nullptr;
    Bass::QWORD(WINAPI* BASS_ChannelGetPosition)(DWORD handle, DWORD mode) = nullptr;
    double(WINAPI* BASS_ChannelBytes2Seconds)(DWORD handle, Bass::QWORD position) = nullptr;
    Bass::QWORD(WINAPI* BASS_ChannelGetLength)(DWORD handle, DWORD mode) = nullptr;

    // The last error code, or -1 when the library cannot tell.
    int ErrorCode() const { return BASS_ErrorGetCode ? BASS_ErrorGetCode() : -1; }
};
