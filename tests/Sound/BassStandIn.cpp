// A stand-in for "bass.dll" that records every call as a line of text ("BASS_ChannelPlay 1 1").
// Its streams play for ten seconds of 44.1 kHz stereo from ChannelPlay until ChannelStop and
// report position 0. Variants: BASS_STANDIN_NO_CHANNEL_FLAGS lacks a required function,
// BASS_STANDIN_INIT_FAILS fails BASS_Init with error 23, BASS_STANDIN_PLAY_FAILS never starts a
// channel.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace
{
// Grows as long as the library stays loaded and is not cleared between calls, so a reader sees the
// whole history since loading.
std::string g_Calls;
std::map<DWORD, bool> g_Playing;
// Starts at 1 because 0 is what BASS_StreamCreateFile returns on failure.
DWORD g_NextHandle = 1;
DWORD g_Volume = 10000;
// The code of the latest failure. Successful calls do not reset it.
int g_Error = 0;

void Record(const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    // A line longer than the buffer is cut to 511 characters. The line break is added separately,
    // so it is kept even then.
    vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    g_Calls += line;
    g_Calls += "\n";
}
} // namespace

#define EXPORT extern "C" __declspec(dllexport)

// The pointer leads into the growing text, so a caller must copy it before the next recorded call
// or the unloading of the library.
EXPORT const char* StandInCalls()
{
    return g_Calls.c_str();
}

EXPORT BOOL WINAPI BASS_Init(int device, DWORD frequency, DWORD flags, HWND, const void*)
{
    Record("BASS_Init %d %lu %lu", device, frequency, flags);
#ifdef BASS_STANDIN_INIT_FAILS
    g_Error = 23;
    return FALSE;
#else
    return TRUE;
#endif
}

EXPORT BOOL WINAPI BASS_Free()
{
    Record("BASS_Free");
    return TRUE;
}

EXPORT BOOL WINAPI BASS_SetConfig(DWORD option, DWORD value)
{
    Record("BASS_SetConfig %lu %lu", option, value);
    // Only option 5 is remembered. Others are recorded and accepted, but read back as 0.
    if (option == 5)
        g_Volume = value;
    return TRUE;
}

EXPORT DWORD WINAPI BASS_GetConfig(DWORD option)
{
    Record("BASS_GetConfig %lu", option);
    return option == 5 ? g_Volume : 0;
}

EXPORT DWORD WINAPI BASS_GetVersion()
{
    return 0x02041100;
}

EXPORT DWORD WINAPI BASS_StreamCreateFile(BOOL memory, const void* file, uint64_t offset, uint64_t length,
                                          DWORD flags)
{
    // A memory stream is written as "-", since its pointer leads to sound data and not to a name
    // that could be printed.
    Record("BASS_StreamCreateFile %s %s %llu %llu %lu", memory ? "memory" : "file",
           memory ? "-" : static_cast<const char*>(file), static_cast<unsigned long long>(offset),
           static_cast<unsigned long long>(length), flags);
    // Only the existence of a file is checked; its contents are not read. A memory stream is
    // accepted as it is.
    if (!memory && GetFileAttributesA(static_cast<const char*>(file)) == INVALID_FILE_ATTRIBUTES)
    {
        g_Error = 2;
        return 0;
    }
    // The entry lets BASS_StreamFree recognise the handle. The first stream gets 1, the second 2.
    g_Playing[g_NextHandle] = false;
    return g_NextHandle++;
}

EXPORT BOOL WINAPI BASS_StreamFree(DWORD handle)
{
    Record("BASS_StreamFree %lu", handle);
    // erase returns the number of entries removed, so freeing the same handle twice gives TRUE,
    // then FALSE.
    return g_Playing.erase(handle) ? TRUE : FALSE;
}

EXPORT BOOL WINAPI BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    // Recorded before the outcome is decided, so failed attempts can be counted too.
    Record("BASS_ChannelPlay %lu %d", handle, restart);
#ifdef BASS_STANDIN_PLAY_FAILS
    g_Error = 9; // as when the output has gone
    return FALSE;
#else
    g_Playing[handle] = true;
    return TRUE;
#endif
}

EXPORT BOOL WINAPI BASS_ChannelStop(DWORD handle)
{
    Record("BASS_ChannelStop %lu", handle);
    g_Playing[handle] = false;
    return TRUE;
}

EXPORT int WINAPI BASS_ErrorGetCode()
{
    return g_Error;
}

EXPORT DWORD WINAPI BASS_ChannelIsActive(DWORD handle)
{
    // Not recorded, so that polling does not come between the lines a test compares. No time is
    // kept: a channel stays active until it is stopped or freed.
    return g_Playing[handle] ? 1 : 0;
}

#ifndef BASS_STANDIN_NO_CHANNEL_FLAGS
EXPORT DWORD WINAPI BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask)
{
    Record("BASS_ChannelFlags %lu %lu %lu", handle, flags, mask);
    // Returns only the bits named by the mask and stores nothing: flags 4 with mask 4 give 4.
    return flags & mask;
}
#endif

EXPORT DWORD WINAPI BASS_PluginLoad(const char* file, DWORD flags)
{
    Record("BASS_PluginLoad %s %lu", file, flags);
    g_Error = 2; // no plug-in is there
    return 0;
}

EXPORT uint64_t WINAPI BASS_ChannelGetPosition(DWORD, DWORD)
{
    return 0;
}

EXPORT double WINAPI BASS_ChannelBytes2Seconds(DWORD, uint64_t position)
{
    // 44100 frames * 2 channels * 2 bytes = 176400 bytes a second, so the length below comes out
    // as 10.0 seconds.
    return static_cast<double>(position) / 176400.0;
}

EXPORT uint64_t WINAPI BASS_ChannelGetLength(DWORD, DWORD)
{
    return 10 * 176400;
}
