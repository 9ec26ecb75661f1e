// The process-wide effect manager: the effect-update observer list, created over the main
// storage on the first Instance call and deleted by Release (or at process exit).
// Main thread only.
#pragma once

#include "Engine/EffectUpdateManager.h"

namespace Storage
{
class IStorage;
}

class EffectManager : public EffectUpdateManager
{
public:
    // Creates the manager over the storage on the first call; later calls ignore the argument.
    static EffectManager* Instance(Storage::IStorage* storage);
    // The manager when one exists, else null; creates nothing.
    static EffectManager* Existing();
    // Deletes the manager (the process-wide pointer is cleared first); the next Instance call
    // creates a new one.
    static void Release();

    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

private:
    explicit EffectManager(Storage::IStorage* storage);
    ~EffectManager();

    Storage::IStorage* m_Storage; // the main storage; not owned
};
