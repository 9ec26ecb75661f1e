/*
 * Looks a sound up among the program's own resources, by number or, when that is 0, by name, so
 * that a reader knows whether to open a file instead.
 */
#include "Sound/SoundRead.h"

bool FindSoundResource(WORD resourceId, const char* name, SSoundResource* resource)
{
    *resource = SSoundResource();
    const char* key = resourceId ? MAKEINTRESOURCEA(resourceId) : name;
    if (!key || (!resourceId && !*name))
        return false;
    const HRSRC found = FindResourceA(nullptr, key, MAKEINTRESOURCEA(10)); // RT_RCDATA
    if (!found)
        return false;
    // The result stays true even if loading fails; data is then null and size 0.
    resource->handle = LoadResource(nullptr, found);
    resource->data = resource->handle ? LockResource(resource->handle) : nullptr;
    resource->size = resource->data ? SizeofResource(nullptr, found) : 0;
    return true;
}
