/*
 * Loads the BASS sound library at run time and fills a function pointer for each entry point the
 * program uses. Load opens the DLL from the given folder, looks the names up in table order and
 * gives everything back through Unload if a required one is missing. ProgramFolder supplies the
 * folder of the running executable in the form Load expects, with its closing backslash.
 */
#include "Sound/BassLibrary.h"

#include "Utils/Log.h"

#include <cstring>

namespace
{

struct SBinding
{
    const char* name;
    // A missing optional function does not fail Load but leaves its pointer null, so callers must
    // test that pointer before use.
    bool required;
};

// In the order the functions are looked up; the same order as the members.
const SBinding kBindings[] = {
    {"BASS_Init", true},
    {"BASS_Free", true},
    {"BASS_SetConfig", true},
    {"BASS_GetConfig", true},
    {"BASS_GetVersion", true},
    {"BASS_StreamCreateFile", true},
    {"BASS_StreamFree", true},
    {"BASS_ChannelPlay", true},
    {"BASS_ChannelStop", true},
    {"BASS_ErrorGetCode", false},
    {"BASS_ChannelIsActive", true},
    {"BASS_ChannelFlags", true},
    {"BASS_PluginLoad", false},
    {"BASS_ChannelGetPosition", true},
    {"BASS_ChannelBytes2Seconds", true},
    {"BASS_ChannelGetLength", true},
};

// Copies the bits of the address, since the slots are seen as data pointers here and the lookup
// returns a function pointer. An unknown name stores null, which Load checks for.
template <class F> void Bind(HMODULE module, const char* name, F*& slot)
{
    FARPROC address = GetProcAddress(module, name);
    static_assert(sizeof(address) == sizeof(slot), "function pointers of one size");
    memcpy(&slot, &address, sizeof(slot));
}

} // namespace

std::string CBassLibrary::ProgramFolder()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A return value of MAX_PATH means the path was cut off, so it is treated like a failure and
    // gives an empty string.
    const std::string program(path, length < MAX_PATH ? length : 0);
    // The backslash is kept: C:\Game\play.exe gives C:\Game\. Without a backslash the search
    // result plus one wraps to 0 and the folder is empty, which Load refuses.
    return program.substr(0, program.find_last_of('\\') + 1);
}

bool CBassLibrary::Load(const std::string& folder)
{
    // Its own imports are looked for beside it first.
    module = folder.empty()
                 ? nullptr
                 : LoadLibraryExA((folder + "bass.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
    {
        CLog::Print(&g_MainLog, "Loading bass library FAILED!\n");
        return false;
    }
    // One slot per binding, in the table's order.
    void** const slots[] = {
        reinterpret_cast<void**>(&BASS_Init),
        reinterpret_cast<void**>(&BASS_Free),
        reinterpret_cast<void**>(&BASS_SetConfig),
        reinterpret_cast<void**>(&BASS_GetConfig),
        reinterpret_cast<void**>(&BASS_GetVersion),
        reinterpret_cast<void**>(&BASS_StreamCreateFile),
        reinterpret_cast<void**>(&BASS_StreamFree),
        reinterpret_cast<void**>(&BASS_ChannelPlay),
        reinterpret_cast<void**>(&BASS_ChannelStop),
        reinterpret_cast<void**>(&BASS_ErrorGetCode),
        reinterpret_cast<void**>(&BASS_ChannelIsActive),
        reinterpret_cast<void**>(&BASS_ChannelFlags),
        reinterpret_cast<void**>(&BASS_PluginLoad),
        reinterpret_cast<void**>(&BASS_ChannelGetPosition),
        reinterpret_cast<void**>(&BASS_ChannelBytes2Seconds),
        reinterpret_cast<void**>(&BASS_ChannelGetLength),
    };
    static_assert(sizeof(slots) / sizeof(slots[0]) == sizeof(kBindings) / sizeof(kBindings[0]),
                  "one slot per binding");
    // The loop goes on after a missing function, so that BASS_GetVersion can still be bound and
    // reported below.
    bool complete = true;
    for (size_t i = 0; i < sizeof(kBindings) / sizeof(kBindings[0]); ++i)
    {
        Bind(module, kBindings[i].name, *slots[i]);
        if (!*slots[i] && kBindings[i].required)
            complete = false;
    }
    if (!complete)
    {
        // The version must be read before Unload, which frees the code this pointer leads to.
        if (BASS_GetVersion)
            CLog::Print(&g_MainLog, "Can't use bass library %x\n", static_cast<unsigned>(BASS_GetVersion()));
        Unload();
        return false;
    }
    return true;
}

void CBassLibrary::Unload()
{
    // Assigning a fresh object also drops the function pointers into the freed library. It has to
    // come second, because it overwrites the handle.
    if (module)
        FreeLibrary(module);
    *this = CBassLibrary();
}
