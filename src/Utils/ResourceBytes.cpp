/*
 * Each call needs the result of the one before; found without data means that the resource exists
 * but could not be loaded.
 */
#include "Utils/ResourceBytes.h"

CResourceBytes ReadResourceBytes(HMODULE module, LPCSTR name, LPCSTR type)
{
    CResourceBytes bytes;
    const HRSRC resource = FindResourceA(module, name, type);
    if (!resource)
        return bytes;
    bytes.found = true;
    bytes.handle = LoadResource(module, resource);
    bytes.data = bytes.handle ? static_cast<const char*>(LockResource(bytes.handle)) : nullptr;
    bytes.size = bytes.data ? SizeofResource(module, resource) : 0;
    return bytes;
}
