// The bytes of one resource of a module, read in place: the find, load, lock and size of the
// Win32 resource calls in one step. The bytes carry no terminating zero and stay valid while the
// module is loaded. Threading: any.
#pragma once

#include <windows.h>

#include <cstdint>

struct CResourceBytes
{
    const char* data = nullptr; // null when the resource is missing or cannot be loaded
    uint32_t size = 0;
    HGLOBAL handle = nullptr; // for FreeResource
    bool found = false;       // the module has the resource, loaded or not
};

// module null: the program's own executable.
CResourceBytes ReadResourceBytes(HMODULE module, LPCSTR name, LPCSTR type);
